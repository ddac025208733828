# The web-process extension of the desktop runtime: a shared module that
# WebKit loads from lib/pagewren next to the program (build tree:
# build/lib/pagewren). Without it the page uses the bridge scheme alone.
if(PAGEWREN_GTK)
  pkg_check_modules(WEB_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
  set(PAGEWREN_WEB_EXTENSION_DIR ${CMAKE_BINARY_DIR}/lib/pagewren)
  add_library(pagewren_web_extension MODULE
    ${SHELL_SRC}/runtime/gtk/web_extension/fast_lane_extension.cpp
    ${SHELL_SRC}/base/whole_file.cpp
    ${SHELL_SRC}/base/bulk_memory.cpp
    ${SHELL_SRC}/base/os_error.cpp)
  target_include_directories(pagewren_web_extension PRIVATE ${SHELL_SRC})
  target_link_libraries(pagewren_web_extension PRIVATE PkgConfig::WEB_EXTENSION Threads::Threads)
  set_target_properties(pagewren_web_extension PROPERTIES
    OUTPUT_NAME pagewren-web-extension
    PREFIX lib
    LIBRARY_OUTPUT_DIRECTORY ${PAGEWREN_WEB_EXTENSION_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  # Whatever runs the runtime (the program, its tests, the benchmarks)
  # finds the extension built.
  add_dependencies(pagewren_gtk pagewren_web_extension)
endif()

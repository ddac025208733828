# The asset table: the generator turns a page build into a brotli blob
# (embedded with .incbin) and the C++ table that points into it.
enable_language(ASM)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)

set(PAGEWREN_TOOLS ${CMAKE_SOURCE_DIR}/shell/tools)

add_library(pagewren_asset_build STATIC ${PAGEWREN_TOOLS}/asset_table_builder.cpp)
target_include_directories(pagewren_asset_build PUBLIC ${PAGEWREN_TOOLS} ${SHELL_SRC})
target_link_libraries(pagewren_asset_build PUBLIC PkgConfig::BROTLI PkgConfig::LIBCRYPTO Threads::Threads)

add_executable(asset_table_generator ${PAGEWREN_TOOLS}/asset_table_generator.cpp)
target_link_libraries(asset_table_generator PRIVATE pagewren_asset_build)

# pagewren_add_asset_table(<target> <dist folder> <function name> DEPENDS <files...>)
# A static library defining `const EmbeddedAssetTable& pagewren::<function name>()`.
function(pagewren_add_asset_table target dist function)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "DEPENDS")
  set(out ${CMAKE_BINARY_DIR}/generated/${target})
  set(outputs ${out}/asset_table.cpp ${out}/asset_blob.S ${out}/asset_blob.bin)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND asset_table_generator ${dist} ${out} ${function}
    DEPENDS asset_table_generator ${arg_DEPENDS}
    COMMENT "Generating the asset table ${target} from ${dist}"
    VERBATIM)
  # The assembler sees .incbin only at build time: name the blob explicitly.
  set_source_files_properties(${out}/asset_blob.S PROPERTIES OBJECT_DEPENDS ${out}/asset_blob.bin)
  add_library(${target} STATIC ${out}/asset_table.cpp ${out}/asset_blob.S)
  target_link_libraries(${target} PUBLIC pagewren_core)
endfunction()

pagewren_add_asset_table(pagewren_assets ${PAGEWREN_ASSET_DIST} embedded_asset_table
  DEPENDS ${PAGEWREN_ASSET_DIST_DEPENDS})

# A table made from the fixture page, for the asset tests (shell/tests).
if(PAGEWREN_TESTS)
  file(GLOB_RECURSE fixture_dist_files CONFIGURE_DEPENDS ${PAGEWREN_FIXTURE_DIST}/*)
  pagewren_add_asset_table(pagewren_assets_fixture ${PAGEWREN_FIXTURE_DIST} fixture_asset_table
    DEPENDS ${fixture_dist_files})
endif()

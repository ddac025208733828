# Install rules: the program (with the page compiled in, it needs nothing
# from the build tree), a helper library it may load, and the desktop files:
# the entry, the icons and the document types.
include(GNUInstallDirs)
set(PAGEWREN_INSTALL_HELPERDIR lib/pagewren CACHE STRING "Where helper libraries of the program go")
set(PAGEWREN_DATA ${CMAKE_SOURCE_DIR}/data)
set(PAGEWREN_APP_ID org.pagewren.Pagewren)

if(TARGET pagewren)
  install(TARGETS pagewren RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET pagewren_web_extension)
  install(TARGETS pagewren_web_extension LIBRARY DESTINATION ${PAGEWREN_INSTALL_HELPERDIR})
endif()

install(FILES ${PAGEWREN_DATA}/${PAGEWREN_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${PAGEWREN_DATA}/${PAGEWREN_APP_ID}.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/mime/packages)
foreach(size 32 128 256)
  install(FILES ${PAGEWREN_DATA}/icons/${PAGEWREN_APP_ID}-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${PAGEWREN_APP_ID}.png)
endforeach()

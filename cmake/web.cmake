# The page: `npm ci` and `npm run build` in web/ produce web/dist, which the
# asset table embeds. Sets PAGEWREN_ASSET_DIST (the folder to embed) and
# PAGEWREN_ASSET_DIST_DEPENDS (what the table must be regenerated after).
set(PAGEWREN_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(PAGEWREN_FIXTURE_DIST ${CMAKE_SOURCE_DIR}/shell/tests/fixtures/dist)

if(PAGEWREN_BUILD_WEB AND EXISTS ${PAGEWREN_WEB_DIR}/package.json)
  find_program(NPM_EXECUTABLE npm REQUIRED)

  # Installing is slow: only when node_modules is missing or the lock file
  # changed. npm's own record of the install is the stamp, so an install by
  # scripts/deps.sh counts too.
  set(npm_install_stamp ${PAGEWREN_WEB_DIR}/node_modules/.package-lock.json)
  if(EXISTS ${PAGEWREN_WEB_DIR}/package-lock.json)
    set(npm_install ci)
    set(npm_install_inputs ${PAGEWREN_WEB_DIR}/package-lock.json ${PAGEWREN_WEB_DIR}/package.json)
  else()
    set(npm_install install)
    set(npm_install_inputs ${PAGEWREN_WEB_DIR}/package.json)
  endif()
  add_custom_command(
    OUTPUT ${npm_install_stamp}
    COMMAND ${NPM_EXECUTABLE} ${npm_install} --no-audit --no-fund
    COMMAND ${CMAKE_COMMAND} -E touch ${npm_install_stamp}
    DEPENDS ${npm_install_inputs}
    WORKING_DIRECTORY ${PAGEWREN_WEB_DIR}
    COMMENT "Installing the page's packages (npm ${npm_install})"
    VERBATIM)

  file(GLOB_RECURSE web_sources CONFIGURE_DEPENDS
    ${PAGEWREN_WEB_DIR}/src/*
    ${PAGEWREN_WEB_DIR}/public/*)
  file(GLOB web_configuration CONFIGURE_DEPENDS
    ${PAGEWREN_WEB_DIR}/index.html
    ${PAGEWREN_WEB_DIR}/package.json
    ${PAGEWREN_WEB_DIR}/vite.config.*
    ${PAGEWREN_WEB_DIR}/tsconfig*.json)

  set(web_build_stamp ${CMAKE_BINARY_DIR}/web/build.stamp)
  add_custom_command(
    OUTPUT ${web_build_stamp}
    COMMAND ${NPM_EXECUTABLE} run build
    COMMAND ${CMAKE_COMMAND} -E touch ${web_build_stamp}
    DEPENDS ${npm_install_stamp} ${web_sources} ${web_configuration}
    WORKING_DIRECTORY ${PAGEWREN_WEB_DIR}
    COMMENT "Building the page (npm run build)"
    VERBATIM)
  add_custom_target(pagewren_web DEPENDS ${web_build_stamp})

  set(PAGEWREN_ASSET_DIST ${PAGEWREN_WEB_DIR}/dist)
  set(PAGEWREN_ASSET_DIST_DEPENDS ${web_build_stamp})
else()
  if(PAGEWREN_BUILD_WEB)
    message(STATUS "No ${PAGEWREN_WEB_DIR}/package.json: the page is not built")
  endif()
  if(IS_DIRECTORY ${PAGEWREN_WEB_DIST})
    set(PAGEWREN_ASSET_DIST ${PAGEWREN_WEB_DIST})
  else()
    message(STATUS "No page build at ${PAGEWREN_WEB_DIST}: embedding the test page instead")
    set(PAGEWREN_ASSET_DIST ${PAGEWREN_FIXTURE_DIST})
  endif()
  # A file added or removed re-runs the configuration; a changed one the table.
  file(GLOB_RECURSE PAGEWREN_ASSET_DIST_DEPENDS CONFIGURE_DEPENDS ${PAGEWREN_ASSET_DIST}/*)
endif()

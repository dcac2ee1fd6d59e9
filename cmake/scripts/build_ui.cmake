# cmake -DUI_DIR=<ui> -DOUT_DIR=<dist> -DNPM=<npm> -P build_ui.cmake
cmake_minimum_required(VERSION 3.25)
# Builds the web interface into OUT_DIR with its own `npm run build`.
if(NOT EXISTS "${UI_DIR}/package.json")
  message(FATAL_ERROR "${UI_DIR}/package.json is missing; configure with -DZENNICK_BUILD_UI=OFF "
                      "to embed the placeholder page instead")
endif()
file(READ "${UI_DIR}/package.json" package_json)
string(JSON build_script ERROR_VARIABLE no_build GET "${package_json}" scripts build)
if(no_build)
  message(FATAL_ERROR "${UI_DIR}/package.json has no \"build\" script")
endif()
if(NOT IS_DIRECTORY "${UI_DIR}/node_modules")
  message(FATAL_ERROR "${UI_DIR}/node_modules is missing: run `npm ci` in ui/ first "
                      "(scripts/install-deps.sh does), or configure with -DZENNICK_BUILD_UI=OFF")
endif()
execute_process(
  COMMAND "${NPM}" run build -- --outDir "${OUT_DIR}" --emptyOutDir
  WORKING_DIRECTORY "${UI_DIR}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the web interface build (npm run build in ${UI_DIR}) failed: ${rc}")
endif()
if(NOT EXISTS "${OUT_DIR}/index.html")
  message(FATAL_ERROR "the web interface build wrote no ${OUT_DIR}/index.html")
endif()

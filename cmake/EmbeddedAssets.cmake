# Embedding of the web document into the window executable, and the build of the web interface.
#
# zennick_embed_folder(<out_var> C_NAME <name> PREFIX <resource prefix> DIR <folder> DEPENDS <files>)
#   Writes a GResource manifest listing every file under DIR (at build time, so a folder produced
#   by another build step works), compiles it with glib-compile-resources into a C source and
#   appends that source's path to <out_var>. The bundle is registered by hand:
#   <name>_get_resource() returns it.
#
# zennick_build_ui(<dist_dir_var> <stamp_var>)
#   Runs `npm run build` in ui/ into <build dir>/ui-dist whenever the interface's sources change.
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

set(ZENNICK_CMAKE_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/scripts)

function(zennick_embed_folder out_var)
  cmake_parse_arguments(arg "" "C_NAME;PREFIX;DIR" "DEPENDS" ${ARGN})
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/generated)
  set(manifest ${gen}/${arg_C_NAME}.gresource.xml)
  set(source ${gen}/${arg_C_NAME}.c)
  add_custom_command(
    OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DASSET_DIR=${arg_DIR} -DPREFIX=${arg_PREFIX} -DMANIFEST=${manifest}
            -P ${ZENNICK_CMAKE_SCRIPTS}/write_gresource_manifest.cmake
    COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir=${arg_DIR} --target=${source}
            --generate-source --manual-register --c-name=${arg_C_NAME} ${manifest}
    DEPENDS ${arg_DEPENDS} ${ZENNICK_CMAKE_SCRIPTS}/write_gresource_manifest.cmake
    COMMENT "Embedding ${arg_DIR} as ${arg_PREFIX}"
    VERBATIM)
  # Generated code: large byte arrays, not ours to keep warning-free.
  set_source_files_properties(${source} PROPERTIES GENERATED TRUE COMPILE_OPTIONS "-w")
  set(${out_var} ${${out_var}} ${source} PARENT_SCOPE)
endfunction()

function(zennick_build_ui dist_var stamp_var)
  find_program(NPM_EXECUTABLE npm)
  if(NOT NPM_EXECUTABLE)
    message(FATAL_ERROR "ZENNICK_BUILD_UI is ON but npm was not found "
                        "(install nodejs/npm, or configure with -DZENNICK_BUILD_UI=OFF)")
  endif()
  set(ui ${PROJECT_SOURCE_DIR}/ui)
  set(dist ${CMAKE_BINARY_DIR}/ui-dist)
  set(stamp ${CMAKE_BINARY_DIR}/ui-dist.stamp)
  file(GLOB_RECURSE ui_sources CONFIGURE_DEPENDS ${ui}/src/* ${ui}/public/*)
  # Top-level files only (a recursive pattern would reach into node_modules and dist).
  file(GLOB ui_top_files CONFIGURE_DEPENDS ${ui}/index.html ${ui}/package.json
    ${ui}/package-lock.json ${ui}/vite.config.* ${ui}/tsconfig*.json)
  list(APPEND ui_sources ${ui_top_files})
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DUI_DIR=${ui} -DOUT_DIR=${dist} -DNPM=${NPM_EXECUTABLE}
            -P ${ZENNICK_CMAKE_SCRIPTS}/build_ui.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${ui_sources} ${ZENNICK_CMAKE_SCRIPTS}/build_ui.cmake
    COMMENT "Building the web interface (npm run build in ui/)"
    USES_TERMINAL
    VERBATIM)
  set(${dist_var} ${dist} PARENT_SCOPE)
  set(${stamp_var} ${stamp} PARENT_SCOPE)
endfunction()

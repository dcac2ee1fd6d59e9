# The transport-free core: models, storage, crypto, account client, recognition, commands and dispatch.
# Each area adds its .cpp files to its own folder; the library picks them up.
file(GLOB ZENNICK_CORE_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/util/*.cpp
  ${PROJECT_SOURCE_DIR}/src/models/*.cpp
  ${PROJECT_SOURCE_DIR}/src/db/*.cpp
  ${PROJECT_SOURCE_DIR}/src/crypto/*.cpp
  ${PROJECT_SOURCE_DIR}/src/auth/*.cpp
  ${PROJECT_SOURCE_DIR}/src/ocr/*.cpp
  ${PROJECT_SOURCE_DIR}/src/backup/*.cpp
  ${PROJECT_SOURCE_DIR}/src/export/*.cpp
  ${PROJECT_SOURCE_DIR}/src/images/*.cpp
  ${PROJECT_SOURCE_DIR}/src/services/*.cpp
  ${PROJECT_SOURCE_DIR}/src/commands/*.cpp
  ${PROJECT_SOURCE_DIR}/src/app/*.cpp)

# Picture decoding and thumbnails (PNG and JPEG built in; WebP through the webp-pixbuf-loader
# module). The core itself decodes no picture: only the picture helper (tools/picture) and the
# test support link it.
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)

add_library(zennick_core STATIC ${ZENNICK_CORE_SOURCES})
# Backups: Argon2id and BLAKE2b from libsodium, zstd for the payload.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
target_include_directories(zennick_core PUBLIC ${PROJECT_SOURCE_DIR}/src)
# The résumé PDF is laid out with pango and drawn on cairo's PDF surface, with a private
# fontconfig configuration (pango's FreeType font map) that holds only the document fonts.
pkg_check_modules(PDF_TEXT REQUIRED IMPORTED_TARGET pangocairo pangoft2 cairo-pdf fontconfig)
target_link_libraries(zennick_core PUBLIC SQLite::SQLite3 OpenSSL::Crypto CURL::libcurl
  nlohmann_json::nlohmann_json Threads::Threads PkgConfig::SODIUM PkgConfig::ZSTD
  PRIVATE PkgConfig::PDF_TEXT)
configure_file(${PROJECT_SOURCE_DIR}/src/util/build_config.hpp.in
  ${PROJECT_BINARY_DIR}/generated/util/build_config.hpp @ONLY)
target_include_directories(zennick_core PUBLIC ${PROJECT_BINARY_DIR}/generated)

# The programs release heap memory through a wiping operator delete (src/util/heap): linked into
# each program, never into the core library, the tests or the sanitizer builds.
add_library(zennick_wiped_heap OBJECT ${PROJECT_SOURCE_DIR}/src/util/heap/wiped_heap.cpp)
function(zennick_use_wiped_heap target)
  if(NOT ZENNICK_SANITIZE AND NOT ZENNICK_BUILD_FUZZ)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:zennick_wiped_heap>)
  endif()
endfunction()

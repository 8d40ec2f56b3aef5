# zlib, libdeflate, the nlohmann JSON reader and GoogleTest, from Debian's packages
# (scripts/deps).

# zlib goes into the executable on both systems: the Linux build runs on other
# distributions too (SteamOS), which need not carry the same zlib.
set(ZLIB_USE_STATIC_LIBS ON)
if(ZLIB_LIBRARY_RELEASE AND NOT ZLIB_LIBRARY_RELEASE MATCHES "\\.a$")
  unset(ZLIB_LIBRARY_RELEASE CACHE) # a build folder configured before it was static
endif()
find_package(ZLIB REQUIRED)

# libdeflate decodes whole buffers at twice zlib's speed. Linux links Debian's
# static library; Debian has no MinGW build of it, so the Windows build compiles
# Debian's source of the same release, which scripts/deps fetches, with the flags
# of its own Makefile.
if(WIN32)
  set(LIBDEFLATE_SOURCE "${CMAKE_SOURCE_DIR}/build/deps/libdeflate-1.14" CACHE PATH
      "Debian's libdeflate source for the MinGW build (scripts/deps fetches it)")
  if(NOT EXISTS "${LIBDEFLATE_SOURCE}/libdeflate.h")
    message(FATAL_ERROR "no libdeflate source in ${LIBDEFLATE_SOURCE}: run scripts/deps")
  endif()
  add_library(libdeflate_static STATIC
    ${LIBDEFLATE_SOURCE}/lib/deflate_decompress.c
    ${LIBDEFLATE_SOURCE}/lib/deflate_compress.c
    ${LIBDEFLATE_SOURCE}/lib/utils.c
    ${LIBDEFLATE_SOURCE}/lib/x86/cpu_features.c
    ${LIBDEFLATE_SOURCE}/lib/adler32.c
    ${LIBDEFLATE_SOURCE}/lib/crc32.c
    ${LIBDEFLATE_SOURCE}/lib/zlib_decompress.c
    ${LIBDEFLATE_SOURCE}/lib/zlib_compress.c
  )
  target_include_directories(libdeflate_static SYSTEM PUBLIC "${LIBDEFLATE_SOURCE}")
  target_compile_options(libdeflate_static PRIVATE -O2 -fomit-frame-pointer -std=c99 -fvisibility=hidden -w)
  target_compile_definitions(libdeflate_static PRIVATE _ANSI_SOURCE)
else()
  find_path(LIBDEFLATE_INCLUDE libdeflate.h REQUIRED)
  find_library(LIBDEFLATE_LIBRARY NAMES libdeflate.a REQUIRED)
  add_library(libdeflate_static STATIC IMPORTED)
  set_target_properties(libdeflate_static PROPERTIES
    IMPORTED_LOCATION "${LIBDEFLATE_LIBRARY}" INTERFACE_INCLUDE_DIRECTORIES "${LIBDEFLATE_INCLUDE}")
endif()

# nlohmann-json is header-only. Only its own folder is put on the include path, so a
# cross build never sees the host's /usr/include.
find_path(NLOHMANN_JSON_ROOT nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(NLOHMANN_JSON_COPY "${CMAKE_BINARY_DIR}/deps/nlohmann-json")
file(COPY "${NLOHMANN_JSON_ROOT}/nlohmann" DESTINATION "${NLOHMANN_JSON_COPY}")
add_library(nlohmann_json_reader INTERFACE)
target_include_directories(nlohmann_json_reader SYSTEM INTERFACE "${NLOHMANN_JSON_COPY}")

if(RUS_TESTS)
  set(GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources shipped by Debian")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/deps/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

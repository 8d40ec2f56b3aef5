# zlib, the nlohmann JSON reader and GoogleTest, from Debian's packages (scripts/deps).

if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)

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

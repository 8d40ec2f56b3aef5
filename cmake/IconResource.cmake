# The executable's icon and version resource, for the Windows build.
#
# The icon is drawn at build time by our own generator (tools/icon). The generator
# has to run on the build machine; a cross build cannot make build-machine programs
# as ordinary targets, so there the host's C++ compiler builds it by a custom
# command. A native build uses the ordinary rus-icongen target from tools/.

set(RUS_ICON_TOOL_SOURCES
  "${CMAKE_SOURCE_DIR}/tools/icon/IconArt.cpp"
  "${CMAKE_SOURCE_DIR}/tools/icon/IconFile.cpp"
  "${CMAKE_SOURCE_DIR}/tools/icon/main.cpp")
set(RUS_ICON_TOOL_HEADERS
  "${CMAKE_SOURCE_DIR}/tools/icon/IconArt.h"
  "${CMAKE_SOURCE_DIR}/tools/icon/IconFile.h"
  "${CMAKE_SOURCE_DIR}/src/base/Error.h"
  "${CMAKE_SOURCE_DIR}/src/window/Palette.h")

# Adds the resource script RC_FILE, which names the icon "rusifikator.ico", to TARGET.
function(rus_add_icon_resource target rcFile)
  if(CMAKE_CROSSCOMPILING)
    find_program(RUS_HOST_CXX NAMES c++ g++ NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    set(hostDir "${CMAKE_BINARY_DIR}/host")
    set(generator "${hostDir}/rus-icongen")
    add_custom_command(OUTPUT "${generator}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${hostDir}"
      COMMAND "${RUS_HOST_CXX}" -std=gnu++23 -O2 -Wall -Wextra
              "-I${CMAKE_SOURCE_DIR}/src" "-I${CMAKE_SOURCE_DIR}/tools"
              ${RUS_ICON_TOOL_SOURCES} -lz -o "${generator}"
      DEPENDS ${RUS_ICON_TOOL_SOURCES} ${RUS_ICON_TOOL_HEADERS}
      COMMENT "Building the icon generator for the build machine"
      VERBATIM)
    set(generatorDepends "${generator}")
  else()
    set(generator "$<TARGET_FILE:rus-icongen>")
    set(generatorDepends rus-icongen)
  endif()

  set(iconDir "${CMAKE_BINARY_DIR}/icon")
  set(icon "${iconDir}/rusifikator.ico")
  add_custom_command(OUTPUT "${icon}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${iconDir}"
    COMMAND "${generator}" --ico "${icon}"
    DEPENDS ${generatorDepends}
    COMMENT "Drawing the program's icon"
    VERBATIM)

  # windres looks for the files that a script names in its include folders; the
  # object depends on the icon so that a new drawing relinks the executable.
  set_source_files_properties("${rcFile}" PROPERTIES
    INCLUDE_DIRECTORIES "${iconDir}"
    OBJECT_DEPENDS "${icon}")
  target_sources(${target} PRIVATE "${rcFile}")
endfunction()

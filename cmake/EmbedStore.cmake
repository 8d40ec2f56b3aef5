# Builds the read-only payload store into the executable: manifest.json and every
# payload it names are placed in a read-only section with .incbin, so neither the
# compiler nor the linker ever holds a payload as source text, and the program
# reads them in place. Identical payload files are stored once. The generated table
# names each file with its check value (src/patch/StoreDigest.h), which the
# program checks the bytes against; the build machine's tool rus-storesums
# (tools/storesums) computes it.
#
# Both functions write the store's two sources at build time, by running this
# file as a script, so that a changed payload writes its table anew:
#   cmake -DRUS_STORE_DIR=DATA -DRUS_STORE_OUT=DIR -DRUS_STORE_WINDOWS=ON|OFF
#         -DRUS_STORE_SUMS=TOOL -P EmbedStore.cmake
# rus_embed_store reads the manifest when the build is configured, for the files
# to depend on; rus_embed_built_store is for patch data that the build itself
# makes, and depends on its manifest alone.

# Looks up member KEY of the JSON object at the given path of JSON: an exact key
# first, then one that differs only in letter case, as the program's reader does.
function(_rus_json_member out json)
  set(path ${ARGN})
  list(POP_BACK path key)
  string(JSON kind ERROR_VARIABLE err TYPE "${json}" ${path})
  if(err OR NOT kind STREQUAL "OBJECT")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  string(JSON count LENGTH "${json}" ${path})
  string(TOLOWER "${key}" wanted)
  set(found "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON name MEMBER "${json}" ${path} ${i})
      if(name STREQUAL key)
        set(found "${name}")
        break()
      endif()
      string(TOLOWER "${name}" lowered)
      if(lowered STREQUAL wanted)
        set(found "${name}")
      endif()
    endforeach()
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Collects the "patch" values of every entry of every variant.
function(_rus_manifest_payloads out manifest)
  file(READ "${manifest}" json)
  string(JSON kind ERROR_VARIABLE err TYPE "${json}")
  if(err OR NOT kind STREQUAL "OBJECT")
    message(FATAL_ERROR "manifest does not parse as a JSON object: ${manifest}\n${err}")
  endif()
  _rus_json_member(variantsKey "${json}" variants)
  set(names "")
  if(variantsKey)
    string(JSON variantCount LENGTH "${json}" "${variantsKey}")
    if(variantCount GREATER 0)
      math(EXPR lastVariant "${variantCount} - 1")
      foreach(v RANGE ${lastVariant})
        string(JSON variant MEMBER "${json}" "${variantsKey}" ${v})
        string(JSON entryCount ERROR_VARIABLE err LENGTH "${json}" "${variantsKey}" "${variant}")
        if(err OR entryCount EQUAL 0)
          continue()
        endif()
        math(EXPR lastEntry "${entryCount} - 1")
        foreach(e RANGE ${lastEntry})
          _rus_json_member(patchKey "${json}" "${variantsKey}" "${variant}" ${e} patch)
          if(patchKey)
            string(JSON patch GET "${json}" "${variantsKey}" "${variant}" ${e} "${patchKey}")
            list(APPEND names "${patch}")
          endif()
        endforeach()
      endforeach()
    endif()
  endif()
  list(REMOVE_DUPLICATES names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Sets filesOut to the files of the store of the patch data in dir (the manifest
# first, then every payload it names, once each) and namesOut to their names.
function(_rus_store_files dir filesOut namesOut)
  set(manifest "${dir}/manifest.json")
  if(NOT EXISTS "${manifest}")
    message(FATAL_ERROR "patch data: manifest not found: ${manifest}")
  endif()
  _rus_manifest_payloads(payloads "${manifest}")
  set(files "${manifest}")
  set(names "patchdata/manifest.json")
  foreach(payload IN LISTS payloads)
    set(path "${dir}/${payload}")
    if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
      message(FATAL_ERROR "patch data: payload named in ${manifest} not found: ${path}")
    endif()
    list(APPEND files "${path}")
    list(APPEND names "patchdata/${payload}")
  endforeach()
  set(${filesOut} "${files}" PARENT_SCOPE)
  set(${namesOut} "${names}" PARENT_SCOPE)
endfunction()

# Sets out to the check values of files, in their order, from the tool sums.
function(_rus_store_digests out sums files)
  execute_process(COMMAND "${sums}" ${files} OUTPUT_VARIABLE text ERROR_VARIABLE err RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "patch data: ${sums} failed: ${err}")
  endif()
  string(STRIP "${text}" text)
  string(REPLACE "\n" ";" digests "${text}")
  list(LENGTH files fileCount)
  list(LENGTH digests digestCount)
  if(NOT fileCount EQUAL digestCount)
    message(FATAL_ERROR "patch data: ${sums} gave ${digestCount} values for ${fileCount} files")
  endif()
  set(${out} "${digests}" PARENT_SCOPE)
endfunction()

# Writes outDir/EmbeddedStore.S and outDir/EmbeddedStore.cpp for the patch data in
# dir, with the check values from the tool sums.
function(_rus_write_store dir outDir windows sums)
  _rus_store_files("${dir}" files names)
  _rus_store_digests(digests "${sums}" "${files}")

  # One blob per distinct content: files of equal size and check value are
  # compared byte for byte, since a check value may be shared by chance.
  set(asm "")
  set(table "")
  set(externs "")
  set(blobCount 0)
  set(blobKeys "")
  list(LENGTH files fileCount)
  math(EXPR lastFile "${fileCount} - 1")
  foreach(i RANGE ${lastFile})
    list(GET files ${i} path)
    list(GET names ${i} name)
    list(GET digests ${i} digest)
    file(SIZE "${path}" size)
    set(key "")
    foreach(candidate IN LISTS blobKeys)
      if(candidate MATCHES "^${size}:[0-9]+:${digest}:")
        string(REGEX REPLACE "^[0-9]+:([0-9]+):([0-9a-f]+):(.*)$" "\\1" otherKey "${candidate}")
        string(REGEX REPLACE "^[0-9]+:([0-9]+):([0-9a-f]+):(.*)$" "\\3" otherPath "${candidate}")
        execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${path}" "${otherPath}" RESULT_VARIABLE differ)
        if(NOT differ)
          set(key "${otherKey}")
          break()
        endif()
      endif()
    endforeach()
    if(key STREQUAL "")
      set(key ${blobCount})
      math(EXPR blobCount "${blobCount} + 1")
      list(APPEND blobKeys "${size}:${key}:${digest}:${path}")
      string(REPLACE "\\" "\\\\" asmPath "${path}")
      string(REPLACE "\"" "\\\"" asmPath "${asmPath}")
      string(APPEND asm "  .balign 16\n  .globl rusStoreBlob${key}\nrusStoreBlob${key}:\n  .incbin \"${asmPath}\"\n  .globl rusStoreBlob${key}End\nrusStoreBlob${key}End:\n")
      string(APPEND externs "extern \"C\" const unsigned char rusStoreBlob${key}[], rusStoreBlob${key}End[];\n")
    endif()
    string(REPLACE "\\" "\\\\" cName "${name}")
    string(REPLACE "\"" "\\\"" cName "${cName}")
    string(APPEND table "    {\"${cName}\", blob(rusStoreBlob${key}, rusStoreBlob${key}End), 0x${digest}u},\n")
  endforeach()

  if(windows)
    set(section ".section .rdata,\"dr\"")
    set(stackNote "")
  else()
    set(section ".section .rodata.russtore,\"a\"")
    set(stackNote ".section .note.GNU-stack,\"\",@progbits\n")
  endif()
  file(CONFIGURE OUTPUT "${outDir}/EmbeddedStore.S" CONTENT "${section}\n${asm}${stackNote}" @ONLY)
  file(CONFIGURE OUTPUT "${outDir}/EmbeddedStore.cpp" CONTENT
"// Generated from ${dir}/manifest.json; do not edit.
#include \"patch/Store.h\"

${externs}
namespace {
std::span<const std::byte> blob(const unsigned char* begin, const unsigned char* end)
{
    return {reinterpret_cast<const std::byte*>(begin), static_cast<std::size_t>(end - begin)};
}
} // namespace

const Store& embeddedStore()
{
    static const StoreFile files[] = {
${table}    };
    static const Store store{files};
    return store;
}
" @ONLY)
  # A rewritten table is as good as a new one: what depends on it is made again.
  file(TOUCH "${outDir}/EmbeddedStore.S" "${outDir}/EmbeddedStore.cpp")
endfunction()

# The build machine's rus-storesums (tools/storesums): sets RUS_STORE_SUMS to its
# path and RUS_STORE_SUMS_DEPENDS to what a command that runs it depends on. A
# cross build cannot make build-machine programs as ordinary targets, so there the
# host's C++ compiler builds it by a custom command, with the host's libdeflate
# (the same release, from Debian's libdeflate-dev).
function(_rus_store_sums_tool)
  set(source "${CMAKE_SOURCE_DIR}/tools/storesums/main.cpp")
  set(header "${CMAKE_SOURCE_DIR}/src/patch/StoreDigest.h")
  if(CMAKE_CROSSCOMPILING)
    set(tool "${CMAKE_BINARY_DIR}/host/rus-storesums")
    if(NOT TARGET rus_storesums_host)
      find_program(RUS_HOST_CXX NAMES c++ g++ NO_CMAKE_FIND_ROOT_PATH REQUIRED)
      add_custom_command(OUTPUT "${tool}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/host"
        COMMAND "${RUS_HOST_CXX}" -std=gnu++23 -O2 -Wall -Wextra "-I${CMAKE_SOURCE_DIR}/src"
                "${source}" -ldeflate -o "${tool}"
        DEPENDS "${source}" "${header}"
        COMMENT "Building the store's check-value tool for the build machine"
        VERBATIM)
      add_custom_target(rus_storesums_host DEPENDS "${tool}")
    endif()
    set(RUS_STORE_SUMS "${tool}" PARENT_SCOPE)
    set(RUS_STORE_SUMS_DEPENDS rus_storesums_host "${tool}" PARENT_SCOPE)
  else()
    if(NOT TARGET rus-storesums)
      add_executable(rus-storesums "${source}")
      target_include_directories(rus-storesums PRIVATE "${CMAKE_SOURCE_DIR}/src")
      target_link_libraries(rus-storesums PRIVATE libdeflate_static)
      set_target_properties(rus-storesums PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
    endif()
    set(RUS_STORE_SUMS "$<TARGET_FILE:rus-storesums>" PARENT_SCOPE)
    set(RUS_STORE_SUMS_DEPENDS rus-storesums PARENT_SCOPE)
  endif()
endfunction()

# The library target of the store of the patch data in dir, its sources written
# by a command that depends on `depends` (the files whose change rewrites them).
function(_rus_store_library target dir depends)
  set(outDir "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  set(windows OFF)
  if(WIN32)
    set(windows ON)
  endif()
  _rus_store_sums_tool()
  add_custom_command(OUTPUT "${outDir}/EmbeddedStore.S" "${outDir}/EmbeddedStore.cpp"
    COMMAND "${CMAKE_COMMAND}" "-DRUS_STORE_DIR=${dir}" "-DRUS_STORE_OUT=${outDir}"
            "-DRUS_STORE_WINDOWS=${windows}" "-DRUS_STORE_SUMS=${RUS_STORE_SUMS}"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    DEPENDS ${depends} ${RUS_STORE_SUMS_DEPENDS} "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    COMMENT "Writing the store of ${dir}"
    VERBATIM)
  add_library(${target} STATIC "${outDir}/EmbeddedStore.S" "${outDir}/EmbeddedStore.cpp")
  target_link_libraries(${target} PUBLIC rus_patch)
  # .incbin names the files: the assembler's output depends on them.
  set_source_files_properties("${outDir}/EmbeddedStore.S" PROPERTIES OBJECT_DEPENDS "${depends}")
endfunction()

# The store of the patch data in dir, as the library target.
function(rus_embed_store target dir)
  get_filename_component(dir "${dir}" ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${dir}/manifest.json")
  _rus_store_files("${dir}" files names)
  _rus_store_library(${target} "${dir}" "${files}")
endfunction()

# The store of patch data that the build makes: dir/manifest.json is the output of
# a custom command, and the store's sources are written once it exists. The
# command that makes the data must rewrite the manifest whenever a payload changes.
function(rus_embed_built_store target dir)
  _rus_store_library(${target} "${dir}" "${dir}/manifest.json")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED RUS_STORE_DIR)
  _rus_write_store("${RUS_STORE_DIR}" "${RUS_STORE_OUT}" "${RUS_STORE_WINDOWS}" "${RUS_STORE_SUMS}")
endif()

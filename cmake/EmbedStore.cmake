# Builds the read-only payload store into the executable: manifest.json and every
# payload it names are placed in a read-only section with .incbin, so neither the
# compiler nor the linker ever holds a payload as source text, and the program
# reads them in place. Identical payload files are stored once. The generated table
# names each file with its SHA-256, which the program checks the bytes against.
#
# rus_embed_store reads the manifest when the build is configured. For patch data
# that the build itself makes, rus_embed_built_store writes the same two sources
# at build time, by running this file as a script:
#   cmake -DRUS_STORE_DIR=DATA -DRUS_STORE_OUT=DIR -DRUS_STORE_WINDOWS=ON|OFF -P EmbedStore.cmake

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

# Writes outDir/EmbeddedStore.S and outDir/EmbeddedStore.cpp for the patch data in
# dir; sets filesOut to the files they embed.
function(_rus_write_store dir outDir windows filesOut)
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

  # One blob per distinct content: equal sizes are compared by digest.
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
    file(SIZE "${path}" size)
    # The digest goes into the table too: the program checks every file it reads
    # against it before the first change.
    file(SHA256 "${path}" digest)
    set(key "")
    foreach(candidate IN LISTS blobKeys)
      if(candidate MATCHES "^${size}:")
        string(REGEX REPLACE "^[0-9]+:([0-9]+):([0-9a-f]+):(.*)$" "\\2" otherDigest "${candidate}")
        if(digest STREQUAL otherDigest)
          string(REGEX REPLACE "^[0-9]+:([0-9]+):.*$" "\\1" key "${candidate}")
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
    string(APPEND table "    {\"${cName}\", blob(rusStoreBlob${key}, rusStoreBlob${key}End), \"${digest}\"},\n")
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
"// Generated from ${manifest}; do not edit.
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
  set(${filesOut} "${files}" PARENT_SCOPE)
endfunction()

# The store of the patch data in dir, as the library target.
function(rus_embed_store target dir)
  get_filename_component(dir "${dir}" ABSOLUTE)
  set(outDir "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${dir}/manifest.json")
  _rus_write_store("${dir}" "${outDir}" "${WIN32}" files)
  # The table holds every file's digest: a payload changed alone writes it anew.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${files})
  add_library(${target} STATIC "${outDir}/EmbeddedStore.S" "${outDir}/EmbeddedStore.cpp")
  target_link_libraries(${target} PUBLIC rus_patch)
  set_source_files_properties("${outDir}/EmbeddedStore.S" PROPERTIES OBJECT_DEPENDS "${files}")
endfunction()

# The store of patch data that the build makes: dir/manifest.json is the output of
# a custom command, and the store's sources are written once it exists. The
# command that makes the data must rewrite the manifest whenever a payload changes.
function(rus_embed_built_store target dir)
  set(outDir "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  set(windows OFF)
  if(WIN32)
    set(windows ON)
  endif()
  add_custom_command(OUTPUT "${outDir}/EmbeddedStore.S" "${outDir}/EmbeddedStore.cpp"
    COMMAND "${CMAKE_COMMAND}" "-DRUS_STORE_DIR=${dir}" "-DRUS_STORE_OUT=${outDir}"
            "-DRUS_STORE_WINDOWS=${windows}" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    DEPENDS "${dir}/manifest.json" "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    COMMENT "Writing the store of ${dir}"
    VERBATIM)
  add_library(${target} STATIC "${outDir}/EmbeddedStore.S" "${outDir}/EmbeddedStore.cpp")
  target_link_libraries(${target} PUBLIC rus_patch)
  set_source_files_properties("${outDir}/EmbeddedStore.S" PROPERTIES OBJECT_DEPENDS "${dir}/manifest.json")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED RUS_STORE_DIR)
  _rus_write_store("${RUS_STORE_DIR}" "${RUS_STORE_OUT}" "${RUS_STORE_WINDOWS}" files)
endif()

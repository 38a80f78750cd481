# Resource embedder, run at build time with `cmake -P`:
#   -DRC=resources/zelk.rc -DTABLE_OUT=embedded_files.cpp [-DDATA_OUT=embedded_resources.cpp]
# Reads the FILES entries of the resource script, the one source of both targets, and writes
#  - TABLE_OUT: the file layer's table (name, resource id, length), the lengths taken from the files
#    themselves so they can never disagree with what is embedded;
#  - DATA_OUT (Linux only; windres does this for Windows): every FILES resource as a byte array.
cmake_minimum_required(VERSION 3.25)

get_filename_component(rc_dir "${RC}" DIRECTORY)
file(STRINGS "${RC}" rc_lines REGEX "^[ \t]*[0-9]+[ \t]+FILES[ \t]")

set(table "")
set(data "")
set(data_index "")
set(count 0)
foreach(line IN LISTS rc_lines)
  if(NOT line MATCHES "^[ \t]*([0-9]+)[ \t]+FILES[ \t]+\"([^\"]+)\"")
    message(FATAL_ERROR "${RC}: cannot read FILES line: ${line}")
  endif()
  set(id "${CMAKE_MATCH_1}")
  set(path "${rc_dir}/${CMAKE_MATCH_2}")
  get_filename_component(short "${path}" NAME)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${RC}: resource ${id} names a missing file: ${path}")
  endif()
  file(SIZE "${path}" size)
  string(APPEND table "    {\"Files\\\\${short}\", ${id}, ${size}u},\n")
  if(DATA_OUT)
    file(READ "${path}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
    # Break the array into lines of 32 bytes (160 characters) to keep the generated file readable.
    string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" hex "${hex}")
    string(APPEND data "// ${short}\nstatic const unsigned char resource${id}[] = {\n${hex}0};\n\n")
    string(APPEND data_index "    {\"FILES\", ${id}, resource${id}, ${size}u},\n")
  endif()
  math(EXPR count "${count} + 1")
endforeach()

if(count EQUAL 0)
  message(FATAL_ERROR "${RC}: no FILES resources")
endif()

set(header "// Generated from ${RC} by tools/embed/embed_resources.cmake; do not edit.\n")
file(WRITE "${TABLE_OUT}.tmp"
  "${header}#include \"files/embedded_files.h\"\n\nnamespace zelk {\n\n"
  "const EmbeddedFile kEmbeddedFiles[] = {\n${table}};\n"
  "const int kEmbeddedFileCount = ${count};\n\n}  // namespace zelk\n")
file(COPY_FILE "${TABLE_OUT}.tmp" "${TABLE_OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${TABLE_OUT}.tmp")

if(DATA_OUT)
  file(WRITE "${DATA_OUT}.tmp"
    "${header}#include \"platform/sdl/embedded_resources.h\"\n\nnamespace plat {\n\n${data}"
    "const EmbeddedResource kEmbeddedResources[] = {\n${data_index}};\n"
    "const int kEmbeddedResourceCount = ${count};\n\n}  // namespace plat\n")
  file(COPY_FILE "${DATA_OUT}.tmp" "${DATA_OUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${DATA_OUT}.tmp")
endif()

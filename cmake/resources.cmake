# The embedded files: resources/zelk.rc is the single source. windres compiles it for Windows; for both
# targets the file layer's table (names, ids, lengths) is generated from it, and for Linux also the bytes
# and the dialog templates.
set(ZELK_RC ${CMAKE_SOURCE_DIR}/resources/zelk.rc)
set(ZELK_GENERATED ${CMAKE_BINARY_DIR}/generated)
file(GLOB ZELK_RESOURCE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*)
set(ZELK_FILE_TABLE ${ZELK_GENERATED}/embedded_files.cpp)
set(embed_outputs ${ZELK_FILE_TABLE})
set(embed_args -DRC=${ZELK_RC} -DTABLE_OUT=${ZELK_FILE_TABLE})
if(NOT WIN32)
  set(ZELK_RESOURCE_DATA ${ZELK_GENERATED}/embedded_resources.cpp)
  set(ZELK_DIALOG_DATA ${ZELK_GENERATED}/embedded_dialogs.cpp)
  list(APPEND embed_outputs ${ZELK_RESOURCE_DATA} ${ZELK_DIALOG_DATA})
  list(APPEND embed_args -DDATA_OUT=${ZELK_RESOURCE_DATA} -DDIALOG_OUT=${ZELK_DIALOG_DATA})
endif()
add_custom_command(
  OUTPUT ${embed_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZELK_GENERATED}
  COMMAND ${CMAKE_COMMAND} ${embed_args} -P ${CMAKE_SOURCE_DIR}/tools/embed/embed_resources.cmake
  DEPENDS ${ZELK_RESOURCE_FILES} ${CMAKE_SOURCE_DIR}/tools/embed/embed_resources.cmake
  COMMENT "Embedding the files of resources/zelk.rc"
  VERBATIM)
add_custom_target(zelk_embed DEPENDS ${embed_outputs})

# Windows: the compiled resource script, one object linked into the demo and the tests that read it.
if(WIN32)
  add_library(zelk_resources OBJECT ${ZELK_RC})
  set_source_files_properties(${ZELK_RC} PROPERTIES OBJECT_DEPENDS "${ZELK_RESOURCE_FILES}")
endif()

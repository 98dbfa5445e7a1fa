# Embeds the asset files into the executable's read-only data at build time: a generated assembly
# file pulls each file in with .incbin, and a generated header gives the C++ side its symbols and
# sizes. Both are regenerated whenever one of the files changes.
include(${CMAKE_SOURCE_DIR}/assets/asset_list.cmake)

set(KELVARAN_ASSET_SOURCES "")
list(LENGTH KELVARAN_EMBEDDED_ASSETS KELVARAN_ASSET_LENGTH)
foreach(KELVARAN_ASSET_AT RANGE 1 ${KELVARAN_ASSET_LENGTH} 2)
  list(GET KELVARAN_EMBEDDED_ASSETS ${KELVARAN_ASSET_AT} KELVARAN_ASSET_SOURCE)
  set(KELVARAN_ASSET_FILE ${CMAKE_SOURCE_DIR}/${KELVARAN_ASSET_SOURCE})
  if(NOT EXISTS ${KELVARAN_ASSET_FILE})
    message(FATAL_ERROR
      "${KELVARAN_ASSET_FILE} is missing. The front-end packages are embedded into the "
      "executable: install them with `npm ci` (scripts/install-deps does) and build again.")
  endif()
  list(APPEND KELVARAN_ASSET_SOURCES ${KELVARAN_ASSET_FILE})
endforeach()

set(KELVARAN_ASSET_OUTPUT ${CMAKE_BINARY_DIR}/generated/assets)
file(MAKE_DIRECTORY ${KELVARAN_ASSET_OUTPUT})
add_custom_command(
  OUTPUT ${KELVARAN_ASSET_OUTPUT}/embedded_files.S ${KELVARAN_ASSET_OUTPUT}/embedded_files.hpp
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT_DIR=${KELVARAN_ASSET_OUTPUT}
          -P ${CMAKE_SOURCE_DIR}/assets/embed.cmake
  DEPENDS ${KELVARAN_ASSET_SOURCES}
          ${CMAKE_SOURCE_DIR}/assets/asset_list.cmake ${CMAKE_SOURCE_DIR}/assets/embed.cmake
  COMMENT "Embedding the asset files"
  VERBATIM)
# .incbin is invisible to the assembler's dependency scan, so name the files here as well.
set_source_files_properties(${KELVARAN_ASSET_OUTPUT}/embedded_files.S PROPERTIES
  OBJECT_DEPENDS "${KELVARAN_ASSET_SOURCES}")
target_sources(kelvaran_core PRIVATE
  ${KELVARAN_ASSET_OUTPUT}/embedded_files.S ${KELVARAN_ASSET_OUTPUT}/embedded_files.hpp)

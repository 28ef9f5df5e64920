# The release archive: the shipped DLLs, blockhost in a folder of its own,
# each block's reference scenario and outputs as examples, the pin reference,
# a short README.txt, the licence and a SHA256SUMS of them (packed by
# cmake/pack_release.cmake). The pin reference and the README's sections on
# the blocks are written from the block folders and the DLLs
# (cmake/block_docs.cmake); the target readme puts the latter in README.md.
get_property(libraries GLOBAL PROPERTY BLOCK_LIBRARIES)
set(BLOCKS_RELEASE_NAME blocks-${PROJECT_VERSION}-win32)
set(BLOCKS_ARCHIVE ${PROJECT_BINARY_DIR}/${BLOCKS_RELEASE_NAME}.zip)
set(BLOCKS_DOCS_DIR ${PROJECT_BINARY_DIR}/docs)
set(archive ${BLOCKS_ARCHIVE})
set(staging ${PROJECT_BINARY_DIR}/release/${BLOCKS_RELEASE_NAME})
set(docs ${BLOCKS_DOCS_DIR})

# README.txt's list of the DLLs, from each library's description: the name,
# then the description wrapped to 76 columns beside it.
set(width 0)
foreach(lib ${libraries})
  string(LENGTH "${lib}.dll" n)
  if(n GREATER width)
    set(width ${n})
  endif()
endforeach()
math(EXPR indent "${width} + 6")
string(REPEAT " " ${indent} hanging)
set(BLOCK_LIST "")
foreach(lib ${libraries})
  block_library(${lib} DESCRIPTION description)
  string(LENGTH "${lib}.dll" n)
  math(EXPR pad "${indent} - 4 - ${n}")
  string(REPEAT " " ${pad} gap)
  set(line "    ${lib}.dll${gap}")
  set(fresh TRUE)
  string(REPLACE " " ";" words "${description}")
  foreach(word ${words})
    string(LENGTH "${line} ${word}" n)
    if(fresh)
      string(APPEND line "${word}")
      set(fresh FALSE)
    elseif(n GREATER 76)
      string(APPEND BLOCK_LIST "${line}\n")
      set(line "${hanging}${word}")
    else()
      string(APPEND line " ${word}")
    endif()
  endforeach()
  string(APPEND BLOCK_LIST "${line}\n")
endforeach()
string(STRIP "${BLOCK_LIST}" BLOCK_LIST)
string(PREPEND BLOCK_LIST "    ")
configure_file(${PROJECT_SOURCE_DIR}/docs/README.txt.in ${PROJECT_BINARY_DIR}/release/README.txt @ONLY)

# The pin reference and the README's sections on the blocks, from what
# blockhost info says of each DLL.
set(rows "")
set(fragments "")
foreach(lib ${libraries})
  block_library(${lib} FOLDER folder)
  list(APPEND rows "${lib}|${folder}|$<TARGET_FILE:${lib}>")
  list(APPEND fragments ${folder}/pins.md)
endforeach()
list(REMOVE_DUPLICATES fragments)
add_custom_command(
  OUTPUT ${docs}/PINS.md ${docs}/README.blocks.md
  COMMAND ${CMAKE_COMMAND} -DRUN=${PROJECT_SOURCE_DIR}/cmake/wine-run.sh -DBLOCKHOST=$<TARGET_FILE:blockhost>
          "-DLIBRARIES=${rows}" -DTEMPLATE=${PROJECT_SOURCE_DIR}/docs/pins.md.in -DPINS=${docs}/PINS.md
          -DREADME_SECTION=${docs}/README.blocks.md -DWORK=${docs}/info -P ${PROJECT_SOURCE_DIR}/cmake/block_docs.cmake
  VERBATIM
  DEPENDS ${libraries} blockhost ${fragments} ${PROJECT_SOURCE_DIR}/docs/pins.md.in
          ${PROJECT_SOURCE_DIR}/cmake/block_docs.cmake
  COMMENT "Writing the pin reference from the DLLs")

set(files "")
foreach(lib ${libraries})
  list(APPEND files "$<TARGET_FILE:${lib}>=${lib}.dll")
endforeach()
# Each block's reference scenario and the outputs blockhost run writes for
# it, as examples of the scenario format.
set(examples "")
foreach(lib ${libraries})
  block_library(${lib} SCENARIO scenario)
  block_library(${lib} EXPECTED expected)
  list(APPEND files "${scenario}=examples/${lib}.scenario.csv" "${expected}=examples/${lib}.expected.csv")
  list(APPEND examples ${scenario} ${expected})
endforeach()
list(APPEND files "$<TARGET_FILE:blockhost>=blockhost/blockhost.exe" "${docs}/PINS.md=PINS.md"
     "${PROJECT_SOURCE_DIR}/LICENSE=LICENSE" "${PROJECT_BINARY_DIR}/release/README.txt=README.txt")
add_custom_command(
  OUTPUT ${archive}
  COMMAND ${CMAKE_COMMAND} -DSTAGING=${staging} -DARCHIVE=${archive} -DEPOCH=${BLOCKS_SOURCE_DATE_EPOCH}
          "-DFILES=${files}" -P ${PROJECT_SOURCE_DIR}/cmake/pack_release.cmake
  VERBATIM
  DEPENDS ${libraries} blockhost ${docs}/PINS.md ${PROJECT_SOURCE_DIR}/LICENSE
          ${PROJECT_BINARY_DIR}/release/README.txt ${PROJECT_SOURCE_DIR}/cmake/pack_release.cmake ${examples}
  COMMENT "Packing ${BLOCKS_RELEASE_NAME}.zip")
add_custom_target(release ALL DEPENDS ${archive})

add_custom_target(readme
                  COMMAND ${CMAKE_COMMAND} -DMODE=write -DREADME=${PROJECT_SOURCE_DIR}/README.md
                          -DSECTION=${docs}/README.blocks.md -P ${PROJECT_SOURCE_DIR}/cmake/readme_section.cmake
                  DEPENDS ${docs}/README.blocks.md COMMENT "Writing the blocks' sections of README.md" VERBATIM)

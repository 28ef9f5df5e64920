# add_block_library(NAME DESCRIPTION SOURCE [DEFINITIONS...] [NOT_SHIPPED])
# Builds one block library DLL from a library source and the frame: the seven
# exports at their ordinals from the module-definition file written from
# frame/abi.h, the C and C++ runtimes linked statically, and a version
# resource. The DLLs are collected in ${BLOCKS_DLL_DIR}; the native build only
# records the name. For the tests, each library is also built twice more
# with a form of the frame's byte moves and lanes forced when it is
# compiled: the plain forms (FRAME_TEST_PLAIN_FORMS), as a processor without
# SSE2 runs it, into ${BLOCKS_PLAIN_DLL_DIR}, and the SSE2 forms
# (FRAME_TEST_SSE2_FORMS), as one without AVX2 runs it, into
# ${BLOCKS_SSE2_DLL_DIR}. The shipped DLL chooses from the processor alone.
#
# A shipped library is listed in the global properties BLOCK_LIBRARIES (its
# name) and BLOCK_LIBRARY_ROWS ("NAME=FOLDER|SOURCE|DEFINITIONS", FOLDER
# holding its reference scenario and expected outputs); every test over the
# shipped libraries takes them from there. NOT_SHIPPED builds a library for
# the tests alone, into ${BLOCKS_UNSHIPPED_DLL_DIR}: it stays out of both
# lists (and so out of dist/, the release and those tests).
set(BLOCKS_DLL_DIR ${PROJECT_BINARY_DIR}/dlls)
set(BLOCKS_PLAIN_DLL_DIR ${PROJECT_BINARY_DIR}/dlls-plain)
set(BLOCKS_SSE2_DLL_DIR ${PROJECT_BINARY_DIR}/dlls-sse2)
set(BLOCKS_UNSHIPPED_DLL_DIR ${PROJECT_BINARY_DIR}/unshipped)
set_property(GLOBAL PROPERTY BLOCK_LIBRARIES "")
set_property(GLOBAL PROPERTY BLOCK_LIBRARY_ROWS "")

# block_library_folders(VAR) sets VAR to "NAME=FOLDER" for each shipped
# library, FOLDER holding its reference scenario and expected outputs.
function(block_library_folders var)
  get_property(rows GLOBAL PROPERTY BLOCK_LIBRARY_ROWS)
  set(folders "")
  foreach(row ${rows})
    string(REGEX REPLACE "\\|.*" "" name_and_folder "${row}")
    list(APPEND folders ${name_and_folder})
  endforeach()
  set(${var} ${folders} PARENT_SCOPE)
endfunction()

# add_version_resource(NAME FILE_NAME DESCRIPTION TYPE) makes NAME.rc, the
# version resource of a shipped file (TYPE VFT_DLL or VFT_APP), and returns
# its path in NAME_rc.
function(add_version_resource name file_name description type)
  set(VERSION_NAME ${name})
  set(VERSION_FILE_NAME ${file_name})
  set(VERSION_DESCRIPTION ${description})
  set(VERSION_FILE_TYPE ${type})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc @ONLY)
  set(${name}_rc ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc PARENT_SCOPE)
endfunction()

function(add_block_library name description source)
  # A block uses the frame and its own folder, nothing of blockhost or the
  # tests: checked once for each folder of blocks.
  get_directory_property(checked BLOCK_INCLUDES_CHECKED)
  if(NOT checked)
    set_directory_properties(PROPERTIES BLOCK_INCLUDES_CHECKED TRUE)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(MAKE_C_IDENTIFIER ${folder} id)
    include_check_sources(block_sources ${CMAKE_CURRENT_SOURCE_DIR})
    add_include_check(${id}_includes AREA ${folder}/ FILES ${block_sources} MAY_USE frame/ ${folder}/)
  endif()
  set(definitions ${ARGN})
  set(shipped_folder ${BLOCKS_DLL_DIR})
  set(plain_folder ${BLOCKS_PLAIN_DLL_DIR})
  set(sse2_folder ${BLOCKS_SSE2_DLL_DIR})
  if("NOT_SHIPPED" IN_LIST definitions)
    list(REMOVE_ITEM definitions NOT_SHIPPED)
    set(shipped_folder ${BLOCKS_UNSHIPPED_DLL_DIR})
    set(plain_folder ${BLOCKS_UNSHIPPED_DLL_DIR}-plain)
    set(sse2_folder ${BLOCKS_UNSHIPPED_DLL_DIR}-sse2)
  else()
    set_property(GLOBAL APPEND PROPERTY BLOCK_LIBRARIES ${name})
    string(REPLACE ";" "," joined_definitions "${definitions}")
    set_property(GLOBAL APPEND PROPERTY BLOCK_LIBRARY_ROWS
                 "${name}=${CMAKE_CURRENT_SOURCE_DIR}|${CMAKE_CURRENT_SOURCE_DIR}/${source}|${joined_definitions}")
  endif()
  if(NOT WIN32)
    return()
  endif()
  add_version_resource(${name} ${name}.dll "${description}" VFT_DLL)
  foreach(variant "" _plain _sse2)
    set(target ${name}${variant})
    add_library(${target} SHARED ${source} ${BLOCKS_EXPORTS_DEF} ${${name}_rc})
    target_link_libraries(${target} PRIVATE frame)
    target_compile_definitions(${target} PRIVATE ${definitions})
    target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++ -s)
    set(folder ${shipped_folder})
    if(variant STREQUAL "_plain")
      target_compile_definitions(${target} PRIVATE FRAME_TEST_PLAIN_FORMS)
      set(folder ${plain_folder})
    elseif(variant STREQUAL "_sse2")
      target_compile_definitions(${target} PRIVATE FRAME_TEST_SSE2_FORMS)
      set(folder ${sse2_folder})
    endif()
    set_target_properties(${target} PROPERTIES
      PREFIX ""
      OUTPUT_NAME ${name}
      RUNTIME_OUTPUT_DIRECTORY ${folder}
      LIBRARY_OUTPUT_DIRECTORY ${folder}
      ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/import${variant})
  endforeach()
endfunction()

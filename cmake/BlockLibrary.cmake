# add_block_folder(FOLDER) adds one block family: FOLDER's CMakeLists.txt
# (its add_block_library lines) and the unit tests beside it (every
# *_test.cpp in FOLDER, which the native unit tests compile). The top
# CMakeLists.txt lists the families, one line each.
#
# add_block_library(NAME DESCRIPTION SOURCE [SCENARIO FILE] [DEFINITIONS...] [NOT_SHIPPED])
# Builds one block library DLL from a library source and the frame: the seven
# exports at their ordinals from the module-definition file written from
# frame/abi.h, the C and C++ runtimes linked statically, and a version
# resource whose description is DESCRIPTION. The DLLs are collected in
# ${BLOCKS_DLL_DIR}; the native build only records the library. For the
# tests, each library is also built twice more with a form of the frame's
# byte moves and lanes forced when it is compiled: the plain forms
# (FRAME_TEST_PLAIN_FORMS), as a processor without SSE2 runs it, into
# ${BLOCKS_PLAIN_DLL_DIR}, and the SSE2 forms (FRAME_TEST_SSE2_FORMS), as one
# without AVX2 runs it, into ${BLOCKS_SSE2_DLL_DIR}; the target NAME builds
# all three. The shipped DLL chooses from the processor alone.
#
# A library's reference scenario is FILE in its folder (scenario.csv unless
# SCENARIO says otherwise) and its expected outputs NAME.expected.csv beside
# it. A shipped library is listed in the global property BLOCK_LIBRARIES,
# and its facts are read with block_library(NAME FIELD VAR); every test, the
# docs and the release take the libraries from there. NOT_SHIPPED builds a
# library for the tests alone, into ${BLOCKS_UNSHIPPED_DLL_DIR}: it stays out
# of that list (and so out of dist/, the release, the docs and those tests).
set(BLOCKS_DLL_DIR ${PROJECT_BINARY_DIR}/dlls)
set(BLOCKS_PLAIN_DLL_DIR ${PROJECT_BINARY_DIR}/dlls-plain)
set(BLOCKS_SSE2_DLL_DIR ${PROJECT_BINARY_DIR}/dlls-sse2)
set(BLOCKS_UNSHIPPED_DLL_DIR ${PROJECT_BINARY_DIR}/unshipped)
set_property(GLOBAL PROPERTY BLOCK_LIBRARIES "")
set_property(GLOBAL PROPERTY BLOCK_UNIT_TESTS "")
# The fields block_library() reads, each a global property per library.
set(BLOCK_LIBRARY_FIELDS FOLDER SOURCE DEFINITIONS DESCRIPTION SCENARIO EXPECTED)

function(add_block_folder folder)
  add_subdirectory(${folder})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
  set_property(GLOBAL APPEND PROPERTY BLOCK_UNIT_TESTS ${tests})
endfunction()

# block_library(NAME FIELD VAR) sets VAR to one fact of a shipped library:
# FOLDER (absolute), SOURCE, SCENARIO and EXPECTED (absolute paths),
# DEFINITIONS (a list) or DESCRIPTION.
function(block_library name field var)
  if(NOT field IN_LIST BLOCK_LIBRARY_FIELDS)
    message(FATAL_ERROR "block_library: no field ${field}; there are ${BLOCK_LIBRARY_FIELDS}")
  endif()
  get_property(known GLOBAL PROPERTY BLOCK_LIBRARY_${field}_${name} SET)
  if(NOT known)
    message(FATAL_ERROR "block_library: no shipped library ${name}")
  endif()
  get_property(value GLOBAL PROPERTY BLOCK_LIBRARY_${field}_${name})
  set(${var} "${value}" PARENT_SCOPE)
endfunction()

# block_library_examples(VAR) sets VAR to "NAME=SCENARIO=EXPECTED" for each
# shipped library, the form the scripts and test programs take on their
# command line.
function(block_library_examples var)
  get_property(libraries GLOBAL PROPERTY BLOCK_LIBRARIES)
  set(rows "")
  foreach(name ${libraries})
    block_library(${name} SCENARIO scenario)
    block_library(${name} EXPECTED expected)
    list(APPEND rows "${name}=${scenario}=${expected}")
  endforeach()
  set(${var} ${rows} PARENT_SCOPE)
endfunction()

# write_block_manifest() writes those rows, one a line, to
# ${PROJECT_BINARY_DIR}/block_libraries.txt, for the scripts run outside the
# build (scripts/draw_plots.sh).
function(write_block_manifest)
  block_library_examples(rows)
  list(JOIN rows "\n" text)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/block_libraries.txt CONTENT "${text}\n" @ONLY)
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
  # tests; its unit tests beside it may use the tests' harness too: checked
  # once for each folder of blocks.
  get_directory_property(checked BLOCK_INCLUDES_CHECKED)
  if(NOT checked)
    set_directory_properties(PROPERTIES BLOCK_INCLUDES_CHECKED TRUE)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(MAKE_C_IDENTIFIER ${folder} id)
    include_check_sources(block_sources ${CMAKE_CURRENT_SOURCE_DIR})
    set(block_tests ${block_sources})
    list(FILTER block_sources EXCLUDE REGEX "_test\\.cpp$")
    list(FILTER block_tests INCLUDE REGEX "_test\\.cpp$")
    add_include_check(${id}_includes AREA ${folder}/ FILES ${block_sources} MAY_USE frame/ ${folder}/)
    if(block_tests)
      add_include_check(${id}_test_includes AREA "the tests in ${folder}/" FILES ${block_tests}
                        MAY_USE frame/ ${folder}/ tests/harness.h)
    endif()
  endif()
  cmake_parse_arguments(PARSE_ARGV 3 arg "NOT_SHIPPED" "SCENARIO" "")
  set(definitions ${arg_UNPARSED_ARGUMENTS})
  if(NOT arg_SCENARIO)
    set(arg_SCENARIO scenario.csv)
  endif()
  set(shipped_folder ${BLOCKS_DLL_DIR})
  set(plain_folder ${BLOCKS_PLAIN_DLL_DIR})
  set(sse2_folder ${BLOCKS_SSE2_DLL_DIR})
  if(arg_NOT_SHIPPED)
    set(shipped_folder ${BLOCKS_UNSHIPPED_DLL_DIR})
    set(plain_folder ${BLOCKS_UNSHIPPED_DLL_DIR}-plain)
    set(sse2_folder ${BLOCKS_UNSHIPPED_DLL_DIR}-sse2)
  else()
    set(folder ${CMAKE_CURRENT_SOURCE_DIR})
    foreach(file ${arg_SCENARIO} ${name}.expected.csv)
      if(NOT EXISTS ${folder}/${file})
        message(FATAL_ERROR "${folder}: ${name} is shipped, so the folder needs ${file} (its reference "
                            "scenario, or the outputs worked out for it by hand)")
      endif()
    endforeach()
    set_property(GLOBAL APPEND PROPERTY BLOCK_LIBRARIES ${name})
    set_property(GLOBAL PROPERTY BLOCK_LIBRARY_FOLDER_${name} ${folder})
    set_property(GLOBAL PROPERTY BLOCK_LIBRARY_SOURCE_${name} ${folder}/${source})
    set_property(GLOBAL PROPERTY BLOCK_LIBRARY_DEFINITIONS_${name} "${definitions}")
    set_property(GLOBAL PROPERTY BLOCK_LIBRARY_DESCRIPTION_${name} "${description}")
    set_property(GLOBAL PROPERTY BLOCK_LIBRARY_SCENARIO_${name} ${folder}/${arg_SCENARIO})
    set_property(GLOBAL PROPERTY BLOCK_LIBRARY_EXPECTED_${name} ${folder}/${name}.expected.csv)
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
  # Building a library builds its twins too, which the tests run beside it.
  add_dependencies(${name} ${name}_plain ${name}_sse2)
endfunction()

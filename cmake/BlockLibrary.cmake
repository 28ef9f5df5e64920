# add_block_library(NAME DESCRIPTION SOURCE [DEFINITIONS...])
# Builds one block library DLL from a library source and the frame: the seven
# exports at their ordinals from the shared module-definition file, the C and
# C++ runtimes linked statically, and a version resource. The DLLs are
# collected in ${BLOCKS_DLL_DIR}; the native build only records the name.
set(BLOCKS_DLL_DIR ${PROJECT_BINARY_DIR}/dlls)
set_property(GLOBAL PROPERTY BLOCK_LIBRARIES "")

function(add_block_library name description source)
  set_property(GLOBAL APPEND PROPERTY BLOCK_LIBRARIES ${name})
  if(NOT WIN32)
    return()
  endif()
  set(BLOCK_NAME ${name})
  set(BLOCK_DESCRIPTION ${description})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc @ONLY)
  add_library(${name} SHARED ${source} ${PROJECT_SOURCE_DIR}/frame/exports.def
                             ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
  target_link_libraries(${name} PRIVATE frame)
  target_compile_definitions(${name} PRIVATE ${ARGN})
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
  target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++ -s)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    RUNTIME_OUTPUT_DIRECTORY ${BLOCKS_DLL_DIR}
    LIBRARY_OUTPUT_DIRECTORY ${BLOCKS_DLL_DIR})
endfunction()

# add_block_library(NAME DESCRIPTION SOURCE [DEFINITIONS...])
# Builds one block library DLL from a library source and the frame: the seven
# exports at their ordinals from the shared module-definition file, the C and
# C++ runtimes linked statically, and a version resource. The DLLs are
# collected in ${BLOCKS_DLL_DIR}; the native build only records the name.
set(BLOCKS_DLL_DIR ${PROJECT_BINARY_DIR}/dlls)
set_property(GLOBAL PROPERTY BLOCK_LIBRARIES "")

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
  set_property(GLOBAL APPEND PROPERTY BLOCK_LIBRARIES ${name})
  if(NOT WIN32)
    return()
  endif()
  add_version_resource(${name} ${name}.dll "${description}" VFT_DLL)
  add_library(${name} SHARED ${source} ${PROJECT_SOURCE_DIR}/frame/exports.def ${${name}_rc})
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

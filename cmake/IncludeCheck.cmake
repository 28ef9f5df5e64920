# The include check (check_includes.cmake) as part of every build: each
# area of the project declares what it may use, and an include of anything
# else fails the build.

# include_check_sources(VAR FOLDER...) sets VAR to the C, C++ and assembly
# sources under the folders, found anew when one is added.
function(include_check_sources var)
  set(patterns "")
  foreach(folder ${ARGN})
    foreach(extension h hpp inc c cpp S)
      list(APPEND patterns ${folder}/*.${extension})
    endforeach()
  endforeach()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${patterns})
  set(${var} ${files} PARENT_SCOPE)
endfunction()

# add_include_check(TARGET AREA name FILES file... MAY_USE prefix...) adds
# TARGET to the default build: it checks FILES whenever one of them changes.
# A prefix is a folder of the project ending in / or one file.
function(add_include_check target)
  cmake_parse_arguments(C "" "AREA" "FILES;MAY_USE" ${ARGN})
  if(NOT C_FILES)
    message(FATAL_ERROR "the include check of ${C_AREA} has no files")
  endif()
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.checked)
  string(REPLACE ";" "|" files "${C_FILES}")
  string(REPLACE ";" "|" may_use "${C_MAY_USE}")
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DAREA=${C_AREA} -DROOT=${PROJECT_SOURCE_DIR} -DMAY_USE=${may_use} -DFILES=${files}
            -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    DEPENDS ${C_FILES} ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    COMMENT "Checking the includes of ${C_AREA}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${stamp})
endfunction()

# Writes OUTPUT, a header defining BLOCKS_BUILD as "commit SHA", "commit SHA,
# modified" for a tree with changes of its own, or "commit unknown" outside
# a git checkout; the file is rewritten only when that changes.
#   cmake -DSOURCE=dir -DOUTPUT=file -P build_info.cmake
cmake_minimum_required(VERSION 3.25)
set(build "commit unknown")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${SOURCE}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse HEAD WORKING_DIRECTORY ${SOURCE}
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(rc EQUAL 0 AND commit)
    set(build "commit ${commit}")
    execute_process(COMMAND ${GIT_EXECUTABLE} status --porcelain --untracked-files=normal WORKING_DIRECTORY ${SOURCE}
                    OUTPUT_VARIABLE changes ERROR_QUIET)
    if(changes)
      string(APPEND build ", modified")
    endif()
  endif()
endif()
set(content "#define BLOCKS_BUILD \"${build}\"\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL content)
  file(WRITE ${OUTPUT} "${content}")
endif()

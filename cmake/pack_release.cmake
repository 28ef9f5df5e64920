# Packs the release archive so that the same sources give the same bytes:
# files in a fixed order, each with the time of SOURCE_DATE_EPOCH and fixed
# permissions, no owner or extra time fields, and a SHA256SUMS of them all.
# Every file but the programs (.dll, .exe) is text and gets Windows line
# ends (CR LF), SHA256SUMS included.
#   cmake -DSTAGING=dir -DARCHIVE=file.zip -DEPOCH=seconds "-DFILES=src=dest;..." -P pack_release.cmake
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE ${STAGING})
file(REMOVE ${ARCHIVE})
get_filename_component(top ${STAGING} NAME)
get_filename_component(parent ${STAGING} DIRECTORY)
set(entries "")
foreach(pair ${FILES})
  string(REPLACE "=" ";" parts ${pair})
  list(GET parts 0 source)
  list(GET parts 1 destination)
  get_filename_component(folder ${STAGING}/${destination} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  if(destination MATCHES "\\.(dll|exe)$")
    file(COPY_FILE ${source} ${STAGING}/${destination})
  else()
    file(READ ${source} head LIMIT 8192 HEX)
    string(REGEX REPLACE "(..)" "\\1," head "${head}")
    if(head MATCHES "(^|,)00,")
      message(FATAL_ERROR "${source} holds a NUL byte: it is not a text file, as ${destination} must be")
    endif()
    # Text as CMake reads it: lines without their CR.
    file(READ ${source} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${STAGING}/${destination} "${text}")
  endif()
  list(APPEND entries ${destination})
endforeach()
list(SORT entries)

set(sums "")
foreach(entry ${entries})
  file(SHA256 ${STAGING}/${entry} hash)
  string(APPEND sums "${hash}  ${entry}\r\n")
endforeach()
file(WRITE ${STAGING}/SHA256SUMS "${sums}")
list(APPEND entries SHA256SUMS)
list(SORT entries)

set(paths "")
foreach(entry ${entries})
  file(CHMOD ${STAGING}/${entry} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND paths ${top}/${entry})
endforeach()
execute_process(COMMAND touch -d @${EPOCH} ${paths} WORKING_DIRECTORY ${parent} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot set the file times in ${STAGING}")
endif()
# -X: no owner or extra time fields; -D: no folder entries. Zip keeps local
# times, so the time zone is fixed.
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC LC_ALL=C zip -X -D -q ${ARCHIVE} ${paths}
                WORKING_DIRECTORY ${parent} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot pack ${ARCHIVE}")
endif()

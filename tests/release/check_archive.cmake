# Unpacks the release archive and checks what it holds: the files a user
# needs, their SHA256SUMS, and the unpacked DLLs' version and conformance.
file(REMOVE_RECURSE ${UNPACK})
file(MAKE_DIRECTORY ${UNPACK})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ARCHIVE} WORKING_DIRECTORY ${UNPACK} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${ARCHIVE}")
endif()
file(GLOB_RECURSE found RELATIVE ${UNPACK} ${UNPACK}/*)
list(SORT found)
set(expected ${RELEASE_NAME}/LICENSE ${RELEASE_NAME}/PINS.md ${RELEASE_NAME}/README.txt ${RELEASE_NAME}/SHA256SUMS
             ${RELEASE_NAME}/blockhost/blockhost.exe)
foreach(lib ${LIBRARIES})
  list(APPEND expected ${RELEASE_NAME}/${lib}.dll ${RELEASE_NAME}/examples/${lib}.scenario.csv
       ${RELEASE_NAME}/examples/${lib}.expected.csv)
endforeach()
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "archive holds\n  ${found}\nexpected\n  ${expected}")
endif()
execute_process(COMMAND sha256sum -c --strict SHA256SUMS WORKING_DIRECTORY ${UNPACK}/${RELEASE_NAME}
                OUTPUT_VARIABLE sums RESULT_VARIABLE rc)
string(REGEX MATCHALL ": OK" oks "${sums}")
list(LENGTH oks checked)
list(LENGTH expected files)
math(EXPR listed "${files} - 1")
if(NOT rc EQUAL 0 OR NOT checked EQUAL listed)
  message(FATAL_ERROR "SHA256SUMS does not check the unpacked files (${checked} of ${listed}):\n${sums}")
endif()
execute_process(COMMAND ${EMULATOR} ${TESTS} --gtest_filter=Release.*:Libraries/* ${UNPACK}/${RELEASE_NAME}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the unpacked DLLs fail their checks")
endif()
execute_process(COMMAND ${EMULATOR} ${UNPACK}/${RELEASE_NAME}/blockhost/blockhost.exe validate --only-failed
                        ${UNPACK}/${RELEASE_NAME}/LimitHold16.dll RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the unpacked blockhost does not validate a DLL beside it:\n${out}")
endif()
# Each example replays, as README.txt says, to the outputs beside it.
foreach(lib ${LIBRARIES})
  set(examples ${UNPACK}/${RELEASE_NAME}/examples)
  execute_process(COMMAND ${EMULATOR} ${UNPACK}/${RELEASE_NAME}/blockhost/blockhost.exe run
                          ${UNPACK}/${RELEASE_NAME}/${lib}.dll ${examples}/${lib}.scenario.csv -o ${UNPACK}/${lib}.out.csv
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${UNPACK}/${lib}.out.csv ${examples}/${lib}.expected.csv
                  RESULT_VARIABLE differ)
  if(NOT rc EQUAL 0 OR NOT differ EQUAL 0)
    message(FATAL_ERROR "examples/${lib}.scenario.csv does not replay to examples/${lib}.expected.csv:\n${err}")
  endif()
endforeach()
message(STATUS "release archive: ${RELEASE_NAME}, six DLLs, their examples, blockhost, PINS.md, README.txt, LICENSE, SHA256SUMS")

# Run by ctest (see QuorTestSuites.cmake): lists the test suites of PROGRAM and writes OUTPUT, a
# ctest file with one test per suite.
#   PROGRAM      the test program
#   OUTPUT       the file to write
#   TIMEOUT      seconds one case may take; a suite gets it once and a fraction for each further case
#   ENVIRONMENT  var=value|... for each suite's run
#   ALONE        suites whose cases each need a process of their own (they check what a process has
#                loaded, say): each case of theirs is a test
#   LONG         suite=seconds|... : the COST of suites known to take long, so that ctest starts
#                them first even before it has timings of its own; such a suite's time limit is at
#                least twice its seconds

cmake_policy(VERSION 3.20)
string(REPLACE "|" ";" ENVIRONMENT "${ENVIRONMENT}")
string(REPLACE "|" ";" ALONE "${ALONE}")
string(REPLACE "|" ";" LONG "${LONG}")
foreach(entry IN LISTS LONG)
  if(entry MATCHES "^(.+)=([0-9]+)$")
    set("cost_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
  endif()
endforeach()
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${errors}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  # A suite's line starts at the margin and ends its name with a dot; its cases are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT DEFINED cases_${suite})
      list(APPEND suites "${suite}")
      set(cases_${suite} 0)
    endif()
  elseif(suite AND line MATCHES "^  ([^ ]+)")
    math(EXPR cases_${suite} "${cases_${suite}} + 1")
    list(APPEND names_${suite} "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT suites)
  message(FATAL_ERROR "${PROGRAM} lists no test suite")
endif()

set(content "")
macro(add_one name filter timeout)
  string(APPEND content "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n")
  string(APPEND content "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${timeout}"
                        " ENVIRONMENT [==[${ENVIRONMENT}]==])\n")
  if(DEFINED "cost_${name}")
    string(APPEND content "set_tests_properties([==[${name}]==] PROPERTIES COST ${cost_${name}})\n")
  endif()
endmacro()
foreach(suite IN LISTS suites)
  if(suite IN_LIST ALONE)
    foreach(name IN LISTS names_${suite})
      add_one("${suite}.${name}" "${suite}.${name}" ${TIMEOUT})
    endforeach()
    continue()
  endif()
  math(EXPR timeout "${TIMEOUT} + (${cases_${suite}} - 1) * ${TIMEOUT} / 3")
  # A suite known to take long may take twice its time on a quiet machine.
  if(DEFINED "cost_${suite}")
    math(EXPR least "2 * ${cost_${suite}}")
    if(timeout LESS least)
      set(timeout ${least})
    endif()
  endif()
  add_one("${suite}" "${suite}.*" ${timeout})
endforeach()
file(WRITE "${OUTPUT}" "${content}")

# One ctest test per GoogleTest test suite of a test program: `ctest` runs a suite's cases in one
# process (`--gtest_filter=Suite.*`) instead of one process per case. Starting a sanitized test
# program costs most of a second (dynamic relocations, the sanitizers' set-up and the leak check at
# exit), which over some 1,500 cases was the larger part of the suite's time on a small machine.
#
# As gtest_discover_tests(... DISCOVERY_MODE PRE_TEST) does, the suites are listed when ctest runs,
# from the program as built: a file beside the program says which suites it has, made anew when the
# program is newer than it. With QUOR_TESTS_PER_CASE=ON each case is a test of its own again, for
# a developer who wants ctest to pick single cases.

option(QUOR_TESTS_PER_CASE "Register every GoogleTest case as a ctest test of its own" OFF)
set(QUOR_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QuorTestSuitesList.cmake)

# quor_discover_test_suites(<target> [TIMEOUT <s>] [ENVIRONMENT <var=value>...] [ALONE <suite>...]
#                           [LONG <suite>=<seconds>...])
#   ALONE: suites whose cases each need a process of their own (they check what the process has
#   loaded, or set up what only a fresh process has); their cases stay tests of their own.
#   LONG: suites known to take long, with their seconds: ctest's first run starts them first.
function(quor_discover_test_suites target)
  cmake_parse_arguments(arg "" "TIMEOUT" "ENVIRONMENT;ALONE;LONG" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  if(QUOR_TESTS_PER_CASE)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}" TIMEOUT ${arg_TIMEOUT})
    return()
  endif()
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  # Lists cross to the listing script with "|" between their elements.
  string(REPLACE ";" "|" environment "${arg_ENVIRONMENT}")
  string(REPLACE ";" "|" alone "${arg_ALONE}")
  string(REPLACE ";" "|" long "${arg_LONG}")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"if(NOT EXISTS \"${list_file}\" OR \"$<TARGET_FILE:${target}>\" IS_NEWER_THAN \"${list_file}\"
   OR \"${include_file}\" IS_NEWER_THAN \"${list_file}\")
  execute_process(COMMAND \"${CMAKE_COMMAND}\"
    -D \"PROGRAM=$<TARGET_FILE:${target}>\"
    -D \"OUTPUT=${list_file}\"
    -D \"TIMEOUT=${arg_TIMEOUT}\"
    -D \"ENVIRONMENT=${environment}\"
    -D \"ALONE=${alone}\"
    -D \"LONG=${long}\"
    -P \"${QUOR_TEST_SUITES_SCRIPT}\"
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    add_test(${target}_NOT_LISTED \"${target}_NOT_LISTED\")
    return()
  endif()
endif()
include(\"${list_file}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

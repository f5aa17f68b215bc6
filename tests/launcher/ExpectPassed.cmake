# Runs a GoogleTest program on a filter and passes only when it exits with 0 and says that at least
# one test passed and none was skipped or failed: a skip, an empty selection, or a fault after the
# last test (a leak report, a crash at exit) fails.
#   cmake -DPROGRAM=<test program> -DFILTER=<gtest filter> -P ExpectPassed.cmake
execute_process(COMMAND "${PROGRAM}" "--gtest_filter=${FILTER}" OUTPUT_VARIABLE output ERROR_VARIABLE output
                RESULT_VARIABLE status)
message("${output}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${status}")
endif()
if(NOT output MATCHES "\\[  PASSED  \\] [1-9][0-9]* tests?\\." OR output MATCHES "SKIPPED|FAILED")
  message(FATAL_ERROR "not every test of ${FILTER} ran and passed")
endif()

# Runs the GL test program with no display to connect to: the tests that need a window must
# fail with the fixture's message, and the program must end normally with a failure status.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY ${TEST_PROGRAM}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result STREQUAL "1")
  message(FATAL_ERROR "expected exit status 1 without a display, got '${result}':\n${output}")
endif()
if(NOT output MATCHES "no OpenGL window \\(is DISPLAY set\\?\\)")
  message(FATAL_ERROR "the missing window was not reported:\n${output}")
endif()
string(REGEX MATCH "([0-9]+) tests? from [0-9]+ test suites? ran" ran "${output}")
if(NOT ran)
  message(FATAL_ERROR "the program did not finish its run:\n${output}")
endif()

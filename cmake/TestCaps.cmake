# The one factor of the tests' wall-clock caps. A cap is there to end a test
# that hangs, not to measure speed: every CTest timeout and every cap inside
# the tests (testsupport::cap, tests/support/caps.h) is written as a time
# that holds on the two-core CI machine and multiplied by this factor, so a
# machine loaded with other work stretches a correct run without failing it,
# and a real hang still ends (at the cap times the factor).
set(VARUNE_TEST_CAP_SCALE 3 CACHE STRING
    "Factor of every test timeout and wall-clock cap (a whole number, 1 or more)")
if(NOT VARUNE_TEST_CAP_SCALE MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "VARUNE_TEST_CAP_SCALE must be a whole number of 1 or more, not \"${VARUNE_TEST_CAP_SCALE}\"")
endif()

# varune_test_cap(<out> <seconds>): the seconds times the factor.
function(varune_test_cap out seconds)
  math(EXPR scaled "${seconds} * ${VARUNE_TEST_CAP_SCALE}")
  set(${out} ${scaled} PARENT_SCOPE)
endfunction()

# varune_cap_directory_tests(<seconds> [<test> <seconds>]...): every test of
# the current folder without a timeout of its own gets the seconds (times
# the factor), a named test its own seconds. Called at the folder's end.
function(varune_cap_directory_tests seconds)
  set(own ${ARGN})
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT timeout)
    if(timeout)
      continue()
    endif()
    set(base ${seconds})
    list(FIND own ${test} at)
    if(at GREATER -1)
      math(EXPR at "${at} + 1")
      list(GET own ${at} base)
    endif()
    varune_test_cap(timeout ${base})
    set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout})
  endforeach()
endfunction()

# Registers one CTest test per GoogleTest test suite of a test program, so
# that the tests of a suite share one process (the OpenGL and SDL start-up
# are paid once per suite, not once per test).
#
# varune_gtest_suites(<target> <prefix> <workdir> <timeout> [<batch>]) writes,
# at configure time, a CTest include file that lists the program's suites when
# CTest starts (re-listing only when the program changed) and adds a test
# "<prefix>.<suite>" running `<program> --gtest_filter=<suite>.*`. With a
# batch above 1, that many neighbouring suites share one test and one process,
# named "<prefix>.<suite>,<suite>,...": a process start of a sanitized program
# costs about as much as a small suite, so programs whose suites are small and
# independent of one another run batched. The timeout is in seconds on the
# two-core CI machine: CTest's is that times VARUNE_TEST_CAP_SCALE
# (cmake/TestCaps.cmake).
function(varune_gtest_suites target prefix workdir timeout)
  set(batch 1)
  if(ARGC GREATER 4)
    set(batch ${ARGV4})
  endif()
  set(template "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.in")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_${batch}_x${VARUNE_TEST_CAP_SCALE}.cmake")
  file(WRITE "${template}"
    "set(exe \"$<TARGET_FILE:${target}>\")\n"
    "set(list_file \"${list_file}\")\n"
    "if(NOT EXISTS \"\${exe}\")\n"
    "  add_test(${prefix}.NOT_BUILT \"\${exe}\")\n"
    "else()\n"
    "  if(NOT EXISTS \"\${list_file}\" OR \"\${exe}\" IS_NEWER_THAN \"\${list_file}\"\n"
    "     OR \"${VARUNE_ROOT}/tests/test_costs.cmake\" IS_NEWER_THAN \"\${list_file}\")\n"
    "    execute_process(COMMAND \"${CMAKE_COMMAND}\" -DEXE=\${exe} -DOUT=\${list_file} -DPREFIX=${prefix}\n"
    "      \"-DWORKDIR=${workdir}\" -DTIMEOUT=${timeout} -DSCALE=${VARUNE_TEST_CAP_SCALE} -DBATCH=${batch}\n"
    "      \"-DCOSTS=${VARUNE_ROOT}/tests/test_costs.cmake\" -P \"${VARUNE_ROOT}/cmake/GTestSuitesList.cmake\"\n"
    "      RESULT_VARIABLE rc)\n"
    "    if(NOT rc EQUAL 0)\n"
    "      message(WARNING \"${target}: listing the test suites failed\")\n"
    "    endif()\n"
    "  endif()\n"
    "  include(\"\${list_file}\")\n"
    "endif()\n")
  # The file holds a generator expression; write the evaluated copy.
  file(GENERATE OUTPUT "${include_file}" INPUT "${template}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# Lists the suites of a GoogleTest program (EXE) and writes OUT with one
# add_test per suite. Run by the include file of varune_gtest_suites().
execute_process(COMMAND "${EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKDIR}"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(WRITE "${OUT}" "add_test(${PREFIX}.LIST_FAILED \"${EXE}\" --gtest_list_tests)\n")
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}):\n${err}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(body "")
foreach(line IN LISTS lines)
  # Suite lines start in the first column: "Suite." or "Suite.  # TypeParam = ...".
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND body
      "add_test([=[${PREFIX}.${suite}]=] \"${EXE}\" [=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[${PREFIX}.${suite}]=] PROPERTIES WORKING_DIRECTORY \"${WORKDIR}\" TIMEOUT ${TIMEOUT})\n")
  endif()
endforeach()
file(WRITE "${OUT}" "${body}")

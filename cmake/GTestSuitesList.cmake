# Lists the suites of a GoogleTest program (EXE) and writes OUT with one
# add_test per suite, or per BATCH neighbouring suites. Run by the include
# file of varune_gtest_suites(). TIMEOUT is in seconds on the two-core CI
# machine; each test's is that times SCALE (VARUNE_TEST_CAP_SCALE).
execute_process(COMMAND "${EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKDIR}"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(WRITE "${OUT}" "add_test(${PREFIX}.LIST_FAILED \"${EXE}\" --gtest_list_tests)\n")
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}):\n${err}")
endif()
if(NOT BATCH OR BATCH LESS 1)
  set(BATCH 1)
endif()
if(NOT SCALE OR SCALE LESS 1)
  set(SCALE 1)
endif()
# Without timings of an earlier run CTest starts the costlier tests first: the
# seconds of the long tests come from COSTS (tests/test_costs.cmake); of the
# others, the suites of the programs that open windows and devices run
# longest.
if(PREFIX STREQUAL "app")
  set(default_cost 20)  # whole program runs
elseif(BATCH EQUAL 1)
  set(default_cost 10)
else()
  set(default_cost 1)
endif()
if(COSTS AND EXISTS "${COSTS}")
  include("${COSTS}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(suites "")
foreach(line IN LISTS lines)
  # Suite lines start in the first column: "Suite." or "Suite.  # TypeParam = ...".
  if(line MATCHES "^([^ #][^ ]*)\\.")
    list(APPEND suites "${CMAKE_MATCH_1}")
  endif()
endforeach()
set(body "")
set(names "")
set(filter "")
set(count 0)
list(LENGTH suites total)
set(index 0)
foreach(suite IN LISTS suites)
  math(EXPR index "${index} + 1")
  if(count EQUAL 0)
    set(names "${suite}")
    set(filter "${suite}.*")
  else()
    string(APPEND names ",${suite}")
    string(APPEND filter ":${suite}.*")
  endif()
  math(EXPR count "${count} + 1")
  if(count EQUAL BATCH OR index EQUAL total)
    # A suite that plays the whole program on a display of its own keeps a
    # core busy for the game, its software rasteriser and the display
    # server: CTest counts two, so that a run on few cores does not slow
    # the games' frames until keys and waits are lost. The gallery's
    # golden pictures (every scene drawn by the rasteriser) likewise.
    set(processors "")
    if(PREFIX STREQUAL "app" AND names MATCHES "(Run|^StoryBattle[A-Za-z]*|^StoryKeys|^ShowcaseGolden)$")
      set(processors " PROCESSORS 2")
    endif()
    # The window-manager runs start and stop X servers, a window manager and
    # screen modes in turn; beside a full run of other displays the manager
    # sometimes fails to open its new server. They run alone.
    if(PREFIX STREQUAL "app" AND names STREQUAL "WindowManagerRun")
      set(processors " PROCESSORS 2 RUN_SERIAL TRUE")
    endif()
    # The whole demo played, and the demo battle saved and loaded, are
    # tests of several minutes; their own waits allow 420 s. Both times the
    # cap factor (SCALE).
    set(timeout ${TIMEOUT})
    if(PREFIX STREQUAL "app" AND (names STREQUAL "DemoPlayRun" OR names STREQUAL "BattleSaveRun"))
      set(timeout 600)
    endif()
    math(EXPR timeout "${timeout} * ${SCALE}")
    set(cost ${default_cost})
    if(DEFINED "cost_${PREFIX}.${names}")
      set(cost "${cost_${PREFIX}.${names}}")
    endif()
    string(APPEND body
      "add_test([=[${PREFIX}.${names}]=] \"${EXE}\" [=[--gtest_filter=${filter}]=])\n"
      "set_tests_properties([=[${PREFIX}.${names}]=] PROPERTIES WORKING_DIRECTORY \"${WORKDIR}\" TIMEOUT ${timeout}"
      " COST ${cost}${processors})\n")
    set(count 0)
  endif()
endforeach()
file(WRITE "${OUT}" "${body}")

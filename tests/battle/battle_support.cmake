# The battle's test support (unit doubles, the recording presentation, the
# port fakes, the order dump and the text goldens). That every battle header
# compiles on its own is checked by the clang check (cmake/HeaderCheck.cmake).
add_library(battle_test_support STATIC
  support/battle_world.cpp support/rec_presentation.cpp support/port_fakes.cpp
  support/order_dump.cpp support/golden.cpp support/battle_sim.cpp
  support/lower_world.cpp support/test_actions.cpp support/resolve_sim.cpp
  support/floor_sim.cpp support/step_sim.cpp support/floor_battle.cpp
  support/bridge_sim.cpp support/battle_frames.cpp)
# The NPC movement harness (its decisions' transcript and bench_ai_moves).
target_sources(battle_test_support PRIVATE support/move_sim.cpp)
# The AI soak: whole battles decided by the real deciders.
target_sources(battle_test_support PRIVATE support/ai_soak.cpp)
varune_unity(battle_test_support)
target_link_libraries(battle_test_support PUBLIC test_support battle fake_input tools_common)
# The generated-floor run can forward its calls to the real presentation.
target_link_libraries(battle_test_support PUBLIC interface)

# The headless battle harness as a tool: a script in, a frame transcript out.
add_executable(battle_sim ${VARUNE_ROOT}/tools/battle_sim/main.cpp)
target_link_libraries(battle_sim PRIVATE battle_test_support)
# The order player plays the --orders scenarios.
target_link_libraries(battle_sim PRIVATE interface)
# The resolution scenario through the tool itself: its output equals the
# golden.
add_test(NAME battle_sim.resolve_basic
         COMMAND sh -c "$<TARGET_FILE:battle_sim> --resolve ${VARUNE_ROOT}/tests/fixtures/battle/scenarios/resolve_basic.txt | diff -u ${VARUNE_ROOT}/tests/battle/golden/resolve_basic.txt -")
# The attack scenarios (the real attack and condition classes), and one
# skill row of every effect kind with a class.
foreach(scenario attack_basic attack_area_conditions reactions_costs warp_steal_capture
                 movement_knockback summon_call_bomb view_walk traps_alert every_kind)
  add_test(NAME battle_sim.${scenario}
           COMMAND sh -c "$<TARGET_FILE:battle_sim> --resolve ${VARUNE_ROOT}/tests/fixtures/battle/scenarios/${scenario}.txt | diff -u ${VARUNE_ROOT}/tests/battle/golden/${scenario}.txt -")
endforeach()
# The AI soak's first 8 seeds: each battle's end and its order counts equal
# the golden (the checks of every turn pass); one battle run twice gives
# one transcript.
add_test(NAME battle_sim.ai_soak
         COMMAND sh -c "$<TARGET_FILE:battle_sim> --ai-soak-summary 8 | diff -u ${VARUNE_ROOT}/tests/battle/golden/ai_soak.txt -")
add_test(NAME battle_sim.ai_soak_twice
         COMMAND sh -c "a=$($<TARGET_FILE:battle_sim> --ai-soak 101) && b=$($<TARGET_FILE:battle_sim> --ai-soak 101) && [ \"$a\" = \"$b\" ]")
# The generated-floor battle: its dump equals the golden; three seeds give
# three dumps, one seed run twice one dump.
set(mixed_floor ${VARUNE_ROOT}/tests/fixtures/battle/scenarios/mixed_floor.txt)
add_test(NAME battle_sim.mixed_floor
         COMMAND sh -c "$<TARGET_FILE:battle_sim> --floor ${mixed_floor} | diff -u ${VARUNE_ROOT}/tests/battle/golden/mixed_floor.txt -")
# The heap's free blocks turned around first: the same bytes.
add_test(NAME battle_sim.mixed_floor_reversed_heap
         COMMAND sh -c "$<TARGET_FILE:battle_sim> --floor --reversed-heap ${mixed_floor} | diff -u ${VARUNE_ROOT}/tests/battle/golden/mixed_floor.txt -")
add_test(NAME battle_sim.mixed_floor_seeds
         COMMAND sh ${VARUNE_ROOT}/tests/battle/floor_seeds.sh $<TARGET_FILE:battle_sim> ${mixed_floor})
# Whole unit steps with the scripted NPCs: the dump equals the golden.
add_test(NAME battle_sim.unit_steps
         COMMAND sh -c "$<TARGET_FILE:battle_sim> --battle ${VARUNE_ROOT}/tests/fixtures/battle/scenarios/unit_steps.txt | diff -u ${VARUNE_ROOT}/tests/battle/golden/unit_steps.txt -")
# The step bridges and two presses on the battle scene: the transcript
# equals the golden.
add_test(NAME battle_sim.bridges
         COMMAND sh -c "$<TARGET_FILE:battle_sim> --bridges ${VARUNE_ROOT}/tests/fixtures/battle/scenarios/bridges.txt ${VARUNE_ROOT}/tests/fixtures/battle/scenarios/bridges.cmd | diff -u ${VARUNE_ROOT}/tests/battle/golden/bridges.txt -")
# Floor items and a trap under the player's feet through the bridges and
# the after-action phases: two runs give the same transcript, which equals
# the golden.
set(keys_items "${VARUNE_ROOT}/tests/fixtures/battle/keys_items.txt ${VARUNE_ROOT}/tests/fixtures/battle/keys_items.cmd")
add_test(NAME battle_sim.keys_items
         COMMAND sh -c "a=$($<TARGET_FILE:battle_sim> --bridges ${keys_items}) && b=$($<TARGET_FILE:battle_sim> --bridges ${keys_items}) && [ \"$a\" = \"$b\" ] && printf '%s\\n' \"$a\" | diff -u ${VARUNE_ROOT}/tests/battle/golden/keys_items.txt -")
# The whole battle on the real presentation: the dump (orders, the calls
# with their parents, the frames per step) equals the golden; a second run
# gives the same bytes and the log names no unbuilt operation.
set(presentation_demo ${VARUNE_ROOT}/tests/fixtures/battle/scenarios/presentation_demo.txt)
add_test(NAME battle_sim.presentation_demo
         COMMAND sh ${VARUNE_ROOT}/tests/battle/presentation_demo.sh $<TARGET_FILE:battle_sim> ${presentation_demo}
                 ${VARUNE_ROOT}/tests/battle/golden/presentation_demo.txt)
# The same battle drawn on the OpenGL device headless through the tool:
# frames 1, 120 and the last equal the golden images, the dump the golden
# (CI runs it in the optimised build too: scripts/test.sh --optimised).
add_test(NAME battle_sim.presentation_demo_frames
         COMMAND sh ${VARUNE_ROOT}/tests/battle/presentation_frames.sh $<TARGET_FILE:battle_sim> ${presentation_demo}
                 ${VARUNE_ROOT}/tests/battle/golden/presentation_demo.txt)
# The goldens made on the recording alone, forwarded to the real
# presentation: their order lines stay.
add_test(NAME battle_sim.forwarded_mixed_floor
         COMMAND sh ${VARUNE_ROOT}/tests/battle/forwarded_orders.sh $<TARGET_FILE:battle_sim>
                 ${VARUNE_ROOT}/tests/battle/golden/mixed_floor.txt ${mixed_floor})
add_test(NAME battle_sim.forwarded_unit_steps
         COMMAND sh ${VARUNE_ROOT}/tests/battle/forwarded_orders.sh $<TARGET_FILE:battle_sim>
                 ${VARUNE_ROOT}/tests/battle/golden/unit_steps.txt
                 --battle ${VARUNE_ROOT}/tests/fixtures/battle/scenarios/unit_steps.txt)
add_test(NAME battle_sim.forwarded_bridges
         COMMAND sh ${VARUNE_ROOT}/tests/battle/forwarded_orders.sh $<TARGET_FILE:battle_sim>
                 ${VARUNE_ROOT}/tests/battle/golden/bridges.txt
                 --bridges ${VARUNE_ROOT}/tests/fixtures/battle/scenarios/bridges.txt
                 ${VARUNE_ROOT}/tests/fixtures/battle/scenarios/bridges.cmd)
add_test(NAME battle_sim.forwarded_keys_items
         COMMAND sh ${VARUNE_ROOT}/tests/battle/forwarded_orders.sh $<TARGET_FILE:battle_sim>
                 ${VARUNE_ROOT}/tests/battle/golden/keys_items.txt
                 --bridges ${VARUNE_ROOT}/tests/fixtures/battle/keys_items.txt
                 ${VARUNE_ROOT}/tests/fixtures/battle/keys_items.cmd)

# A defeat and a victory on the battle scene: the transcripts equal the
# goldens, and forwarded to the real presentation they keep their order
# lines.
foreach(ending defeat victory)
  add_test(NAME battle_sim.${ending}
           COMMAND sh -c "$<TARGET_FILE:battle_sim> --bridges ${VARUNE_ROOT}/tests/fixtures/battle/scenarios/endings.txt ${VARUNE_ROOT}/tests/fixtures/battle/scenarios/${ending}.cmd | diff -u ${VARUNE_ROOT}/tests/battle/golden/${ending}.txt -")
  add_test(NAME battle_sim.forwarded_${ending}
           COMMAND sh ${VARUNE_ROOT}/tests/battle/forwarded_orders.sh $<TARGET_FILE:battle_sim>
                   ${VARUNE_ROOT}/tests/battle/golden/${ending}.txt
                   --bridges ${VARUNE_ROOT}/tests/fixtures/battle/scenarios/endings.txt
                   ${VARUNE_ROOT}/tests/fixtures/battle/scenarios/${ending}.cmd)
endforeach()
# The range table's cells and landing places on an ASCII floor.
add_executable(range_dump ${VARUNE_ROOT}/tools/range_dump/main.cpp)
target_link_libraries(range_dump PRIVATE battle_test_support)

if(TARGET tests_battle)
  # The scene core's tests pack their difficulty rows with the fldpack encoder.
  target_link_libraries(tests_battle PRIVATE battle_test_support tools_common)
  # The battle sort's twin, built optimised whatever the test program's level.
  set_source_files_properties(battle/step/sort_variant.cpp PROPERTIES
    COMPILE_OPTIONS "-O2" SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
endif()

# The order player's tests (interface/act) play orders on the recording
# presentation.
if(TARGET tests_interface)
  target_link_libraries(tests_interface PRIVATE battle_test_support)
endif()

# Every battle_sim test first builds the tool (a fresh build folder runs
# `ctest -R battle_sim` without building it by hand). It waits while
# scripts/build.sh builds in the folder: two builds at once can leave objects
# that no header change rebuilds.
add_test(NAME battle_sim.build
         COMMAND flock ${CMAKE_BINARY_DIR}/.build.lock ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target battle_sim)
set_tests_properties(battle_sim.build PROPERTIES FIXTURES_SETUP battle_sim_tool)
get_property(varune_dir_tests DIRECTORY PROPERTY TESTS)
foreach(test ${varune_dir_tests})
  if(test MATCHES "^battle_sim\\." AND NOT test STREQUAL "battle_sim.build")
    set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED battle_sim_tool)
  endif()
endforeach()

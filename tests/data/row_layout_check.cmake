# Compiles scratch copies of data/row_layouts.h, each with one probe field
# put into one of its lists: a probe on a byte or a flag bit that a field
# already takes must not compile, one on free bytes or bits must. So the
# overlap check cannot let everything through, nor refuse everything.
# cmake -DCXX=<compiler> -DROOT=<source root> -DWORK=<scratch folder> -P row_layout_check.cmake
cmake_policy(SET CMP0007 NEW)
if(NOT CXX OR NOT ROOT OR NOT WORK)
  message(FATAL_ERROR "row_layout_check.cmake: give -DCXX=..., -DROOT=... and -DWORK=...")
endif()

file(READ ${ROOT}/data/row_layouts.h header)

# list|probe|expected: the probe goes first into the list that starts with
# the given field; "view:" names the first field of a view of the skill's
# effect parameters.
set(cases
  "creature::id|span_t{36, 4, 0}|refuse"
  "creature::id|span_t{35, 1, 0}|refuse"
  "creature::id|span_t{60, 4, 0}|refuse"
  "creature::id|span_t{70, 1, 0x02}|refuse"
  "creature::id|span_t{74, 4, 0}|refuse"
  "creature::id|span_t{4, 4, 0}|accept"
  "creature::id|span_t{70, 1, 0x40}|accept"
  "creature::id|span_t{69, 1, 0x20}|refuse"
  "creature::id|span_t{69, 1, 0x08}|accept"
  "creature::id|span_t{68, 1, 0x04}|refuse"
  "creature::id|span_t{68, 1, 0x80}|refuse"
  "creature::id|span_t{68, 1, 0x20}|accept"
  "item::id|span_t{68, 1, 0x04}|refuse"
  "item::id|span_t{68, 1, 0x10}|accept"
  "passive::owner_id|span_t{44, 1, 0x04}|refuse"
  "passive::owner_id|span_t{44, 1, 0x08}|accept"
  "level_row::defeat_bonus|span_t{4, 4, 0}|refuse"
  "object::id|span_t{71, 1, 0x04}|refuse"
  "object::id|span_t{71, 1, 0x02}|accept"
  "item::id|span_t{24, 4, 0}|refuse"
  "skill::id|span_t{84, 1, 0x80}|refuse"
  "skill::id|span_t{40, 4, 0}|refuse"
  "skill::id|span_t{85, 1, 0x40}|accept"
  "difficulty::id|span_t{194, 1, 0}|refuse"
  "difficulty::id|span_t{24, 4, 0}|accept"
  "floor_row::id|span_t{92, 1, 0}|refuse"
  "floor_row::id|span_t{96, 4, 0}|accept"
  "floor_row::id|span_t{69, 1, 0}|refuse"
  "skill::id|span_t{74, 1, 0}|refuse"
  "skill::id|span_t{81, 1, 0x20}|refuse"
  "skill::id|span_t{81, 1, 0x40}|accept"
  "difficulty::id|span_t{150, 4, 0}|refuse"
  "difficulty::id|span_t{172, 4, 0}|accept"
  "condition::id|span_t{51, 1, 0x80}|refuse"
  "condition::id|span_t{46, 2, 0}|refuse"
  "condition::id|span_t{51, 1, 0x08}|accept"
  "passive::owner_id|span_t{28, 1, 0}|refuse"
  "passive::owner_id|span_t{45, 1, 0}|accept"
  "image::id|span_t{60, 4, 0}|refuse"
  "race_number::unit|span_t{8, 4, 0}|refuse"
  "goods::group|span_t{16, 4, 0}|refuse"
  "reminiscence::floor|span_t{12, 4, 0}|refuse"
  "view:e_summon_params::unit|span_t{52, 4, 0}|refuse"
  "view:e_summon_params::unit|span_t{64, 4, 0}|accept"
  "view:call_params::count|span_t{72, 4, 0}|refuse"
  "view:refresh_params::condition|span_t{40, 1, 0}|refuse"
  "view:refresh_params::condition|span_t{44, 4, 0}|accept"
  "view:combine_params::merges|span_t{64, 1, 0}|refuse"
  "view:combine_params::merges|span_t{48, 4, 0}|accept"
  "view:bomb_params::bomb|span_t{50, 2, 0}|refuse"
  "view:trap_ring_params::while_hidden|span_t{33, 1, 0}|refuse"
)

set(n 0)
set(failures "")
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 first)
  list(GET parts 1 probe)
  list(GET parts 2 expected)
  if(first MATCHES "^view:(.*)$")
    set(first ${CMAKE_MATCH_1})
    set(call "view_is_own(skill::params, {")
  else()
    set(call "spans_are_own({")
  endif()
  set(marker "${call}${first},")
  string(FIND "${header}" "${marker}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "row_layout_check.cmake: no list starts with ${first}")
  endif()
  string(REPLACE "${marker}" "${call}${probe}, ${first}," probed "${header}")
  set(dir ${WORK}/case${n})
  file(MAKE_DIRECTORY ${dir}/data)
  file(WRITE ${dir}/data/row_layouts.h "${probed}")
  file(WRITE ${dir}/probe.cpp "#include \"data/row_layouts.h\"\n")
  execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -I${dir} ${dir}/probe.cpp
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE err)
  if(expected STREQUAL "refuse" AND result EQUAL 0)
    string(APPEND failures "  ${probe} in the list of ${first} compiled\n")
  elseif(expected STREQUAL "accept" AND NOT result EQUAL 0)
    string(APPEND failures "  ${probe} in the list of ${first} did not compile:\n${err}\n")
  endif()
  math(EXPR n "${n} + 1")
endforeach()

if(failures)
  message(FATAL_ERROR "The row layout check is wrong:\n${failures}")
endif()
message(STATUS "row layout check: ${n} cases as expected")

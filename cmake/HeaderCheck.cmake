# Every battle header compiles on its own: one generated translation unit
# each, included twice (the guard holds), built as an object library of its
# own without precompiled headers, so that a header must include every
# header, project or standard, that it needs. The clang check
# (scripts/fuzz.sh --check) turns it on and only parses; the sanitizer
# build leaves it out.
file(GLOB_RECURSE battle_headers CONFIGURE_DEPENDS ${VARUNE_ROOT}/battle/*.h)
list(APPEND battle_headers ${VARUNE_ROOT}/vlib/fmath.h)
set(header_units "")
foreach(header ${battle_headers})
  file(RELATIVE_PATH relative ${VARUNE_ROOT} ${header})
  string(REPLACE "/" "__" unit_name ${relative})
  set(unit ${CMAKE_BINARY_DIR}/header_check/${unit_name}.cpp)
  file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${relative}\"\n#include \"${relative}\"\n")
  list(APPEND header_units ${unit})
endforeach()
add_library(battle_header_check OBJECT ${header_units})
target_link_libraries(battle_header_check PRIVATE battle)
set_target_properties(battle_header_check PROPERTIES UNITY_BUILD OFF)

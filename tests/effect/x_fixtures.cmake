# The projectiles' meshes tests/data/effect/<name>.x in the binary encoding,
# written by the project's xconv at build time into
# <build>/tests/effect_xbin/<name>.x (VARUNE_EFFECT_X_BINARY_DIR in tests_effect).
if(TARGET tests_effect AND TARGET xconv)
  set(effect_x_outputs "")
  foreach(name arrow01 kunai syuriken rock01)
    set(text ${CMAKE_CURRENT_SOURCE_DIR}/data/effect/${name}.x)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/effect_xbin/${name}.x)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/effect_xbin
      COMMAND xconv ${text} ${out}
      DEPENDS xconv ${text}
      COMMENT "Writing the binary effect mesh fixture ${name}")
    list(APPEND effect_x_outputs ${out})
  endforeach()
  add_custom_target(effect_x_fixtures DEPENDS ${effect_x_outputs})
  add_dependencies(tests_effect effect_x_fixtures)
  target_compile_definitions(tests_effect PRIVATE VARUNE_EFFECT_X_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}/effect_xbin")
endif()

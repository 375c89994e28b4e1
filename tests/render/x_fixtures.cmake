# The binary X fixtures: every tests/data/render/x/<name>.x written in the
# binary encoding by the project's xconv at build time, into
# <build>/tests/xbin/<name>.x (testsupport::binary_path("xbin")).
if(TARGET tests_render AND TARGET xconv)
  file(GLOB x_texts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/render/x/*.x)
  set(x_outputs "")
  foreach(text ${x_texts})
    get_filename_component(name ${text} NAME)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/xbin/${name})
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/xbin
      COMMAND xconv ${text} ${out}
      DEPENDS xconv ${text}
      COMMENT "Writing the binary X fixture ${name}")
    list(APPEND x_outputs ${out})
  endforeach()
  add_custom_target(x_fixtures DEPENDS ${x_outputs})
  add_dependencies(tests_render x_fixtures)
endif()

# The effect tests' X fixtures: every tests/data/effect/x/<name>.x and the
# projectiles' meshes tests/data/effect/<name>.x in the binary encoding, into
# <build>/tests/effect_xbin/<name>.x (testsupport::binary_path("effect_xbin")).
if(TARGET tests_effect AND TARGET xconv)
  file(GLOB effect_x_texts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/effect/x/*.x
       ${CMAKE_CURRENT_SOURCE_DIR}/data/effect/*.x)
  set(effect_x_outputs "")
  foreach(text ${effect_x_texts})
    get_filename_component(name ${text} NAME)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/effect_xbin/${name})
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/effect_xbin
      COMMAND xconv ${text} ${out}
      DEPENDS xconv ${text}
      COMMENT "Writing the binary effect X fixture ${name}")
    list(APPEND effect_x_outputs ${out})
  endforeach()
  add_custom_target(effect_x_fixtures DEPENDS ${effect_x_outputs})
  add_dependencies(tests_effect effect_x_fixtures)
  target_compile_definitions(tests_effect PRIVATE VARUNE_EFFECT_X_FIXTURES)
endif()

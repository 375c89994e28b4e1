# The field stage fixture tests/data/field/stage01.x in the binary encoding,
# written by the project's xconv at build time into
# <build>/tests/field_xbin/stage01.x (testsupport::binary_path("field_xbin")).
if(TARGET tests_field AND TARGET xconv)
  set(field_text ${CMAKE_CURRENT_SOURCE_DIR}/data/field/stage01.x)
  set(field_binary ${CMAKE_CURRENT_BINARY_DIR}/field_xbin/stage01.x)
  add_custom_command(OUTPUT ${field_binary}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/field_xbin
    COMMAND xconv ${field_text} ${field_binary}
    DEPENDS xconv ${field_text}
    COMMENT "Writing the binary field stage fixture")
  add_custom_target(field_x_fixtures DEPENDS ${field_binary})
  add_dependencies(tests_field field_x_fixtures)
  target_compile_definitions(tests_field PRIVATE VARUNE_FIELD_X_FIXTURES)
endif()

# The walk-mesh fixtures tests/data/field/walk/<name>.x in the binary
# encoding, written by xconv into <build>/tests/field_xbin/walk/<name>.x
# (testsupport::binary_path("field_xbin/walk")).
if(TARGET tests_field AND TARGET xconv)
  file(GLOB walk_texts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/field/walk/*.x)
  set(walk_outputs "")
  foreach(text ${walk_texts})
    get_filename_component(name ${text} NAME)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/field_xbin/walk/${name})
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/field_xbin/walk
      COMMAND xconv ${text} ${out}
      DEPENDS xconv ${text}
      COMMENT "Writing the binary walk-mesh fixture ${name}")
    list(APPEND walk_outputs ${out})
  endforeach()
  add_custom_target(walk_x_fixtures DEPENDS ${walk_outputs})
  add_dependencies(tests_field walk_x_fixtures)
  target_compile_definitions(tests_field PRIVATE VARUNE_WALK_X_FIXTURES)
endif()

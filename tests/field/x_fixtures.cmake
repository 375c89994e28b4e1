# The field stage fixture tests/data/field/stage01.x in the binary encoding,
# written by the project's xconv at build time into
# <build>/tests/field_xbin/stage01.x (VARUNE_FIELD_X_BINARY_DIR in tests_field).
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
  target_compile_definitions(tests_field PRIVATE VARUNE_FIELD_X_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}/field_xbin")
endif()

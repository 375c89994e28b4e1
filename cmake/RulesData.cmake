# The shared tables of the item and unit rules (tests/data/rules): row
# descriptions (*.fld) packed by fldpack and documents (*.val) by valpack
# into rules_data/<name>.dat, where the data tests copy them from. Not beside
# the program: loose files there are read before the archives and would hide
# the demo's own tables. The .dat files committed beside the sources are
# the same bytes (tools.DataTools checks them, as it does every fixture).
set(VARUNE_RULES_DATA_DIR ${CMAKE_BINARY_DIR}/rules_data)
file(GLOB rules_sources CONFIGURE_DEPENDS ${VARUNE_ROOT}/tests/data/rules/*.fld ${VARUNE_ROOT}/tests/data/rules/*.val)
set(rules_outputs)
foreach(src ${rules_sources})
  get_filename_component(stem ${src} NAME_WE)
  get_filename_component(ext ${src} EXT)
  set(out ${VARUNE_RULES_DATA_DIR}/${stem}.dat)
  if(ext STREQUAL ".fld")
    set(tool fldpack)
  else()
    set(tool valpack)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VARUNE_RULES_DATA_DIR}
    COMMAND ${tool} ${src} ${out}
    DEPENDS ${tool} ${src}
    COMMENT "Packing the rules table ${stem}")
  list(APPEND rules_outputs ${out})
endforeach()
add_custom_target(rules_data ALL DEPENDS ${rules_outputs})

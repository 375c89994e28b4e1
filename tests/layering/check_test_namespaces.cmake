# Test files are compiled in unity batches: each keeps its helpers in
# `namespace VARUNE_TEST_NS { ... }`, a namespace of its own per file, never in
# an anonymous namespace, which would be shared by the files of its batch.
file(GLOB_RECURSE files RELATIVE ${ROOT}/tests ${ROOT}/tests/*.cpp)
set(bad "")
foreach(f ${files})
  if(f MATCHES "^support/" OR f STREQUAL "platform/wave_fixtures.cpp")
    continue()
  endif()
  file(STRINGS ${ROOT}/tests/${f} lines REGEX "^namespace {")
  list(FILTER lines EXCLUDE REGEX "// on purpose")
  if(lines)
    string(APPEND bad "  tests/${f}\n")
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "These test files open an anonymous namespace; use `namespace VARUNE_TEST_NS {` instead:\n${bad}")
endif()

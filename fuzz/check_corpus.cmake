# Every fuzz target (fuzz/<name>.cpp) has its seeds in fuzz/corpus/<name>/
# (see fuzz/README.md). Run as: cmake -DFUZZ=<fuzz folder> -P check_corpus.cmake
file(GLOB sources ${FUZZ}/*.cpp)
set(seedless "")
foreach(src ${sources})
  get_filename_component(name ${src} NAME_WE)
  file(GLOB seeds ${FUZZ}/corpus/${name}/*)
  if(NOT seeds)
    list(APPEND seedless ${name})
  endif()
endforeach()
if(seedless)
  message(FATAL_ERROR "fuzz targets without seeds in fuzz/corpus/: ${seedless} "
                      "(build-test/bin/fuzz_<name> --write-seeds=fuzz/corpus/<name> writes them)")
endif()
list(LENGTH sources count)
message(STATUS "every one of the ${count} fuzz targets has seeds")

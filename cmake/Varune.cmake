find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(tinyxml2 REQUIRED)
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.1)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile vorbis ogg)

# Project headers are included with quotes and found through -iquote, so
# that sys/file.h and friends never shadow the system's <sys/...> headers.
set(VARUNE_INCLUDE "-iquote${VARUNE_ROOT}")

# varune_library(<folder> DEPS ...): one static library per folder, made of the
# folder's sources (subfolders included). A folder without sources yet is an
# interface library, so that dependents link the same way before and after.
function(varune_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${VARUNE_ROOT}/${name}/*.cpp ${VARUNE_ROOT}/${name}/*.c)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_compile_options(${name} PUBLIC ${VARUNE_INCLUDE})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_compile_options(${name} INTERFACE ${VARUNE_INCLUDE})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(tinyxml2 REQUIRED)
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.1)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile vorbis ogg)

# varune_library(<folder> DEPS ...): one static library per folder, made of the
# folder's sources (subfolders included). A folder without sources yet is an
# interface library, so that dependents link the same way before and after.
function(varune_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${VARUNE_ROOT}/${name}/*.cpp ${VARUNE_ROOT}/${name}/*.c)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${VARUNE_ROOT})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${VARUNE_ROOT})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(tinyxml2 REQUIRED)
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.1)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile vorbis ogg)

# Project headers are included with quotes and found through -iquote, so
# that sys/file.h and friends never shadow the system's <sys/...> headers.
set(VARUNE_INCLUDE "-iquote${VARUNE_ROOT}")

# Library sources are compiled several at a time (unity batches). A file's
# batch is fixed by a hash of its path, and the number of batches is the
# largest power of two not above a library's file count / 8: as a library
# grows, batches only ever split, so a name clash can only come with a file
# that is new or changed. Names at namespace scope, in anonymous namespaces
# and `static` ones too, must not clash within a batch.
function(varune_unity target)
  if(NOT VARUNE_UNITY)
    return()
  endif()
  get_target_property(srcs ${target} SOURCES)
  list(LENGTH srcs count)
  set(groups 1)
  math(EXPR limit "${count} / 8")
  while(groups LESS limit)
    math(EXPR next "${groups} * 2")
    if(next GREATER limit)
      break()
    endif()
    set(groups ${next})
  endwhile()
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(src ${srcs})
    get_filename_component(src ${src} ABSOLUTE BASE_DIR ${dir})
    file(RELATIVE_PATH rel ${VARUNE_ROOT} ${src})
    string(MD5 hash "${rel}")
    string(SUBSTRING "${hash}" 0 6 head)
    math(EXPR group "0x${head} % ${groups}")
    set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${target}_${group}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# varune_library(<folder> DEPS ...): one static library per folder, made of the
# folder's sources (subfolders included). A folder without sources yet is an
# interface library, so that dependents link the same way before and after.
function(varune_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${VARUNE_ROOT}/${name}/*.cpp ${VARUNE_ROOT}/${name}/*.c)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    varune_unity(${name})
    target_compile_options(${name} PUBLIC ${VARUNE_INCLUDE})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_compile_options(${name} INTERFACE ${VARUNE_INCLUDE})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

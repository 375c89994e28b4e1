# Runs the layering check over small scratch trees, each with one include
# that the check must refuse (or accept), so that a check that lets
# everything through fails here.
# cmake -DCHECK=<check_includes.cmake> -DWORK=<scratch folder> -P check_includes_test.cmake
cmake_policy(SET CMP0007 NEW)
if(NOT CHECK OR NOT WORK)
  message(FATAL_ERROR "check_includes_test.cmake: give -DCHECK=... and -DWORK=...")
endif()

# Every tree has the project's sys/file.h, so that a <sys/file.h> include
# shares its name with a project file.
set(cases
  "refuse|platform/bad.cpp|#include <sys/file.h>|POSIX/Linux header outside sys/: sys/file.h"
  "refuse|render/bad.h|#include <SDL2/SDL.h>|SDL header outside sys/"
  "refuse|app/bad.cpp|#include \"GL/gl.h\"|OpenGL/EGL header outside sys/"
  "refuse|vlib/bad.cpp|  #  include <ft2build.h>|FreeType header outside sys/"
  "refuse|data/bad.cpp|#include <curl/curl.h>|curl header outside sys/"
  "refuse|script/bad.cpp|#include <imgui.h>|Dear ImGui header outside sys/"
  "refuse|battle/bad.cpp|#include <stb/stb_image.h>|stb header outside sys/"
  "refuse|platform/bad.cpp|#include <mpg123.h>|mpg123 header outside sys/"
  "refuse|main/bad.cpp|#include <X11/Xlib.h>|X11 header outside sys/"
  "refuse|tools/x/bad.cpp|#include <alsa/asoundlib.h>|ALSA header outside sys/"
  "refuse|platform/bad.cpp|#include <iconv.h>|iconv header outside sys/"
  "refuse|platform/bad.cpp|#include <fontconfig/fontconfig.h>|fontconfig header outside sys/"
  "refuse|platform/bad.cpp|#include <unistd.h>|POSIX/Linux header outside sys/"
  "refuse|platform/bad.cpp|#include <somelib/thing.h>|somelib/thing.h is neither a project header"
  "refuse|platform/bad.cpp|#include <platform/log.h>|platform/log.h is neither a project header"
  "refuse|sys/bad.cpp|#include \"platform/log.h\"|sys/ includes platform/log.h from a layer above"
  "refuse|render/bad.cpp|#include \"app/services.h\"|render/ includes app/services.h from a layer above"
  "refuse|battle/bad.cpp|#include \"script/story_state.h\"|battle/ includes script/story_state.h outside the script bindings"
  "refuse|interface/act/bad.cpp|#include \"script/story_state.h\"|interface/ includes script/story_state.h outside the script bindings"
  "accept|sys/ok.cpp|#include <sys/file.h>|"
  "accept|sys/ok.cpp|#include <SDL2/SDL.h>|"
  "accept|platform/ok.cpp|#include \"sys/file.h\"|"
  "accept|platform/ok.cpp|#include <zlib.h>|"
  "accept|platform/ok.cpp|#include <vorbis/vorbisfile.h>|"
  "accept|puppet/ok.cpp|#include <tinyxml2.h>|"
  "accept|script/ok.cpp|#include <lua.hpp>|"
  "accept|script/ok.cpp|#include <tolua++.h>|"
  "accept|render/ok.cpp|#include <unordered_map>|"
  "accept|render/ok.cpp|#include <stdint.h>|"
  "accept|app/ok.cpp|#include \"render/texture.h\"|"
)

# Two trees: one with every refused include (each in a file of its own, so
# that the report must name each one), one with every accepted include.
set(failures "")
file(REMOVE_RECURSE ${WORK})
foreach(tree refuse accept)
  file(WRITE ${WORK}/${tree}/sys/file.h "#pragma once\n")
  file(WRITE ${WORK}/${tree}/platform/log.h "#pragma once\n")
  file(WRITE ${WORK}/${tree}/app/services.h "#pragma once\n")
  file(WRITE ${WORK}/${tree}/render/texture.h "#pragma once\n")
  file(WRITE ${WORK}/${tree}/script/story_state.h "#pragma once\n")
endforeach()
set(n 0)
set(expected "")
foreach(entry IN LISTS cases)
  math(EXPR n "${n} + 1")
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 expect)
  list(GET parts 1 file)
  list(GET parts 2 line)
  list(GET parts 3 message)
  string(REGEX REPLACE "\\.([a-z]+)$" "${n}.\\1" file "${file}")
  file(WRITE ${WORK}/${expect}/${file} "// scratch\n${line}\n")
  if(expect STREQUAL "refuse")
    list(APPEND expected "${file}|${line}|${message}")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK}/refuse -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  string(APPEND failures "the tree of bad includes passed the check\n")
endif()
foreach(entry IN LISTS expected)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 file)
  list(GET parts 1 line)
  list(GET parts 2 message)
  string(FIND "${err}" "/refuse/${file}: ${message}" at)
  if(at EQUAL -1)
    string(APPEND failures "'${line}' in ${file}: no \"${message}\" in the report\n")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK}/accept -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE accept_err)
if(NOT result EQUAL 0)
  string(APPEND failures "the tree of sound includes was refused:\n${accept_err}\n")
endif()
if(failures)
  message(FATAL_ERROR "The layering check is wrong:\n${failures}\nIts report:\n${err}")
endif()
file(REMOVE_RECURSE ${WORK})
message(STATUS "layering check: ${n} cases as expected")

# Checks two rules over the sources (cmake -DROOT=<checkout> -P check_includes.cmake):
#  1. Only sys/ includes platform headers. Outside it, the libraries, main/
#     and tools/ include project headers ("folder/name.h", found in the
#     checkout), the C++ and C standard headers, and the libraries the game's
#     formats are read with: zlib, libogg/libvorbis, tinyxml2, Lua 5.1 and
#     tolua++. Anything else, in particular SDL, OpenGL/EGL, FreeType,
#     fontconfig, curl, iconv, Dear ImGui, stb, mpg123, X11, ALSA and the
#     POSIX and Linux headers, is refused. An include in <...> is never taken
#     for a project header, even where the checkout has a file of that name
#     (<sys/file.h> is the system's, "sys/file.h" ours).
#  2. A library never includes a header of a library in a higher layer.
#  3. The battle and its presentation reach the script layer only through
#     their binding files; every other file goes through the battle's ports.
if(NOT ROOT)
  message(FATAL_ERROR "check_includes.cmake: give -DROOT=<checkout>")
endif()

set(layer_sys 1)
set(layer_platform 2)
set(layer_vlib 2)
set(layer_render 3)
set(layer_data 4)
set(layer_script 4)
set(layer_stratum 4)
set(layer_battle 5)
set(layer_widget 6)
set(layer_puppet 6)
set(layer_effect 6)
set(layer_interface 7)
set(layer_camp 8)
set(layer_rig2d 8)
set(layer_adv 8)
set(layer_sysmenu 8)
set(layer_field 8)
set(layer_app 9)
set(folders sys platform vlib render data script stratum battle widget puppet effect interface
    camp rig2d adv sysmenu field app)
# The files of battle/ and interface/ that may include script/ headers.
set(script_bindings battle/script/script_port.cpp battle/script/data_script_port.cpp battle/main/script_globals.cpp
    interface/hud/hud_services.cpp)
# Folders held to rule 1 only.
set(top_folders main tools)

# Libraries only sys/ may include: <name>|<regex of the header path>.
set(platform_libraries
  "SDL|^SDL2?(/|_|\\.|$)"
  "OpenGL/EGL|^(GL|GLES[0-9]*|EGL|KHR|glad|epoxy)/"
  "FreeType|^(ft2build\\.h|freetype2?/)"
  "fontconfig|^fontconfig/"
  "curl|^curl/"
  "iconv|^iconv\\.h$"
  "Dear ImGui|^imgui"
  "stb|^stb[_/]"
  "mpg123|^(mpg123|out123|fmt123|syn123)\\.h$"
  "X11|^(X11|xcb|xkbcommon)/"
  "Wayland|^wayland-"
  "ALSA|^alsa/"
  "PulseAudio|^pulse/"
  "D-Bus|^dbus/"
  "libsecret|^libsecret/"
  "POSIX/Linux|^(sys|linux|asm|asm-generic|bits|gnu|arpa|netinet|net|scsi|mtd)/"
  "POSIX/Linux|^(unistd|fcntl|dirent|dlfcn|pthread|spawn|poll|termios|pwd|grp|syslog|sched|semaphore|aio|netdb|ifaddrs|link|elf|execinfo|malloc|langinfo|nl_types|fnmatch|glob|wordexp|regex|ftw|fts|libgen|mntent|paths|utmp|utmpx|ucontext|endian|byteswap|err|error|features|alloca|sysexits|ulimit|utime|mqueue|search|strings|tar|cpio|dlfcn|shadow|crypt)\\.h$"
)
# The C++ standard library, the C standard headers, the compiler's own
# headers, and the libraries every layer may read its formats with.
set(std_cxx "algorithm|any|array|atomic|barrier|bit|bitset|cassert|cctype|cerrno|cfenv|cfloat|charconv|chrono|cinttypes|climits|clocale|cmath|codecvt|compare|complex|concepts|condition_variable|coroutine|csetjmp|csignal|cstdarg|cstddef|cstdint|cstdio|cstdlib|cstring|ctime|cuchar|cwchar|cwctype|deque|exception|execution|expected|filesystem|format|forward_list|fstream|functional|future|initializer_list|iomanip|ios|iosfwd|iostream|istream|iterator|latch|limits|list|locale|map|memory|memory_resource|mutex|new|numbers|numeric|optional|ostream|print|queue|random|ranges|ratio|regex|scoped_allocator|semaphore|set|shared_mutex|source_location|span|spanstream|sstream|stack|stacktrace|stdexcept|stop_token|streambuf|string|string_view|strstream|syncstream|system_error|thread|tuple|type_traits|typeindex|typeinfo|unordered_map|unordered_set|utility|valarray|variant|vector|version")
set(std_c "assert|complex|ctype|errno|fenv|float|inttypes|iso646|limits|locale|math|setjmp|signal|stdalign|stdarg|stdbool|stddef|stdint|stdio|stdlib|string|tgmath|time|uchar|wchar|wctype")
set(allowed_headers
  "^(${std_cxx})$"
  "^(${std_c})\\.h$"
  "^(cxxabi\\.h|sanitizer/[a-z_]+\\.h)$"
  "^(zlib|zconf)\\.h$"
  "^(ogg|vorbis)/"
  "^tinyxml2\\.h$"
  "^(lua|lualib|lauxlib|luaconf)\\.h$|^lua\\.hpp$"
  "^tolua\\+\\+\\.h$"
)

set(errors "")
foreach(folder ${folders} ${top_folders})
  file(GLOB_RECURSE files ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.hpp ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.c)
  foreach(f ${files})
    get_filename_component(here ${f} DIRECTORY)
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"].*$" "\\1" delimiter "${line}")
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" inc "${line}")
      # Only a quoted include names a project header, and only when the
      # checkout (or the including file's folder) has it.
      set(own FALSE)
      if(delimiter STREQUAL "\"" AND (EXISTS ${ROOT}/${inc} OR EXISTS ${here}/${inc}))
        set(own TRUE)
      endif()
      if(NOT own AND NOT folder STREQUAL "sys")
        set(library "")
        foreach(entry IN LISTS platform_libraries)
          string(FIND "${entry}" "|" bar)
          string(SUBSTRING "${entry}" 0 ${bar} name)
          math(EXPR start "${bar} + 1")
          string(SUBSTRING "${entry}" ${start} -1 pattern)
          if(inc MATCHES "${pattern}")
            set(library "${name}")
            break()
          endif()
        endforeach()
        set(allowed FALSE)
        foreach(pattern IN LISTS allowed_headers)
          if(inc MATCHES "${pattern}")
            set(allowed TRUE)
          endif()
        endforeach()
        if(library)
          string(APPEND errors "${f}: ${library} header outside sys/: ${inc}\n")
        elseif(NOT allowed)
          string(APPEND errors "${f}: ${inc} is neither a project header nor a standard or allowed library header "
                               "(platform headers belong in sys/)\n")
        endif()
      endif()
      if(own AND inc MATCHES "^([a-z0-9]+)/")
        set(target ${CMAKE_MATCH_1})
        if(DEFINED layer_${folder} AND DEFINED layer_${target} AND NOT target STREQUAL folder)
          if(layer_${target} GREATER layer_${folder} OR
             (layer_${target} EQUAL layer_${folder} AND NOT (folder STREQUAL "script" AND target STREQUAL "data")
              AND NOT (folder STREQUAL "stratum" AND target STREQUAL "data")
              AND NOT (folder STREQUAL "vlib" AND target STREQUAL "platform")
              AND NOT (folder STREQUAL "adv" AND target STREQUAL "rig2d")
              AND NOT (folder STREQUAL "sysmenu" AND target STREQUAL "adv")))
            string(APPEND errors "${f}: ${folder}/ includes ${inc} from a layer above or beside it\n")
          endif()
        endif()
        if(target STREQUAL "script" AND (folder STREQUAL "battle" OR folder STREQUAL "interface"))
          file(RELATIVE_PATH rel ${ROOT} ${f})
          list(FIND script_bindings "${rel}" binding)
          if(binding EQUAL -1)
            string(APPEND errors "${f}: ${folder}/ includes ${inc} outside the script bindings\n")
          endif()
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()
if(errors)
  # One line each, unwrapped, then the failure.
  message(NOTICE "Layering violations:\n${errors}")
  message(FATAL_ERROR "layering: the includes above break the rules")
endif()
message(STATUS "layering: ok")

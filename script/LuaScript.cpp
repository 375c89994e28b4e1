/*
 * Owns the program's single Lua state and the C functions installed in it: print, the panic
 * handler and a coroutine resume that reports a call stack on failure. create_script_stack makes
 * the holder, open_script_libraries then fills it with a fresh state, and reset_script_stack
 * closes that state while keeping the holder. Opening always resets first, so values from an
 * earlier state must not be used afterwards.
 */
#include "script/LuaScript.h"

#include <cstdio>
#include <cstring>

#include "platform/log.h"
#include "script/errors.h"
#include "script/script_host_port.h"
#include "vlib/lua_call.h"

namespace {

ScriptStack* g_script_stack = nullptr;

// Asked through a query function rather than stored once, so the caller sees the current handler,
// and null after a reset or when no stack exists.
lua_CFunction runner_error_handler() { return g_script_stack ? g_script_stack->error_handler : nullptr; }

}  // namespace

ScriptStack::ScriptStack() {
  varune::lua::set_error_handler_query(&runner_error_handler);
  register_script_host_port();
}

ScriptStack::~ScriptStack() {
  if (state) lua_close(state);
}

// Without a hook the answer is 1, whatever the event and result are.
int ScriptStack::send_event(int event, int result) {
  return script_event_hook ? script_event_hook(this, event, result, hook_data) : 1;
}

ScriptStack* script_stack() { return g_script_stack; }

ScriptStack& create_script_stack() {
  if (!g_script_stack) g_script_stack = new ScriptStack;
  return *g_script_stack;
}

void destroy_script_stack() {
  if (!g_script_stack) return;
  reset_script_stack();
  delete g_script_stack;
  g_script_stack = nullptr;
}

// Closing the state comes with dropping the handler, frames and loaded script records, since they
// belong to that state. The next open starts from nothing.
void reset_script_stack() {
  ScriptStack* s = g_script_stack;
  if (!s) return;
  if (s->state) lua_close(s->state);
  s->state = nullptr;
  s->error_handler = nullptr;
  s->frames.clear();
  s->loaded_scripts.clear();
}

bool open_script_libraries() {
  ScriptStack* s = g_script_stack;
  // Having no holder counts as success here, so a true result doesn't prove that a state exists.
  if (!s) return true;
  reset_script_stack();
  script_error_count = 0;
  s->state = luaL_newstate();
  if (lua_State* L = s->state) {
    luaL_openlibs(L);
    s->error_handler = &script_error_handler;
    // Must follow luaL_openlibs, which would otherwise put the standard print back.
    lua_pushcfunction(L, &script_print);
    lua_setglobal(L, "print");
    lua_atpanic(L, &script_panic);
    register_bit_libraries(L);
    lua_pushcfunction(L, &coroutine_resume);
    lua_setglobal(L, "coroutine_resume");
    register_game_bindings(L);
  }
  // reset_script_stack leaves these fields alone, so a hook from the previous session is removed
  // here, even if luaL_newstate returned null.
  s->script_event_hook = nullptr;
  s->hook_data = 0;
  s->outermost = true;
  return true;
}

// Doubles run at 53-bit precision on this platform already, so the
// precision changes around calls into Lua have nothing to do.

int script_print(lua_State* L) {
  const int n = lua_gettop(L);
  lua_getglobal(L, "tostring");
  // An absolute index, because the buffer may keep pieces on the stack above it and relative
  // indices would shift.
  const int tostring = n + 1;
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 1; i <= n; ++i) {
    if (i > 1) luaL_addchar(&b, '\t');
    lua_pushvalue(L, tostring);
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    if (lua_isstring(L, -1)) {
      luaL_addvalue(&b);
    } else {
      lua_pop(L, 1);
    }
  }
  luaL_addlstring(&b, "\r\n", 2);
  luaL_pushresult(&b);
  LogWriteA(lua_tostring(L, -1));
  return 0;
}

// No Lua call here: a failing "tostring" or a memory error would reach this
// function again.
int script_panic(lua_State* L) {
  char line[4096];
  std::size_t used = 0;
  auto add = [&](const char* text, std::size_t length) {
    // Text is cut to fit: used can reach 4093 at most, leaving the last three of the 4096 bytes
    // for CR, LF and the zero.
    const std::size_t room = sizeof(line) - 3 - used;  // CR LF and the zero
    if (length > room) length = room;
    std::memcpy(line + used, text, length);
    used += length;
  };
  const int n = lua_gettop(L);
  for (int i = 1; i <= n; ++i) {
    if (i > 1) add("\t", 1);
    char number[64];
    switch (lua_type(L, i)) {
      // Only real strings go through lua_tolstring. On a number it would convert the value in
      // place and allocate, so numbers are formatted with snprintf instead.
      case LUA_TSTRING: {
        std::size_t length = 0;
        const char* s = lua_tolstring(L, i, &length);
        add(s, strnlen(s, length));
        break;
      }
      case LUA_TNUMBER: {
        const int k = std::snprintf(number, sizeof(number), LUA_NUMBER_FMT, static_cast<double>(lua_tonumber(L, i)));
        add(number, k > 0 ? static_cast<std::size_t>(k) : 0);
        break;
      }
      default: {
        const char* name = luaL_typename(L, i);
        add(name, std::strlen(name));
        break;
      }
    }
  }
  line[used++] = '\r';
  line[used++] = '\n';
  line[used] = '\0';
  LogWriteA(line);  // every log text is written through at once
  return 0;         // Lua then ends the process
}

// Returns the number of values moved to the caller, or -1 with one error message on top of the
// caller's stack.
int resume_coroutine(lua_State* caller, lua_State* co, int count) {
  const char* status;
  if (co == caller) {
    status = "running";
  } else {
    switch (lua_status(co)) {
      case LUA_YIELD:
        status = "suspended";
        break;
      case 0: {
        lua_Debug ar;
        // A status of 0 covers three cases: an active frame means the coroutine has itself resumed
        // another, an empty stack means it has finished, and otherwise its function is waiting to
        // start.
        if (lua_getstack(co, 0, &ar) > 0) {
          status = "normal";
        } else {
          status = lua_gettop(co) == 0 ? "dead" : "suspended";
        }
        break;
      }
      default:
        status = "dead";
        break;
    }
  }
  if (!lua_checkstack(co, count)) luaL_error(caller, "too many arguments to resume");
  if (std::strcmp(status, "suspended") != 0) {
    lua_pushfstring(caller, "cannot resume %s coroutine", status);
    return -1;
  }
  lua_xmove(caller, co, count);
  // Carries over the count of nested C calls, so that coroutines resuming one another still meet
  // Lua's limit instead of exhausting the C stack.
  lua_setlevel(caller, co);
  const int result = lua_resume(co, count);
  if (result == 0 || result == LUA_YIELD) {
    const int values = lua_gettop(co);
    // The extra slot is for the boolean that coroutine_resume pushes.
    if (!lua_checkstack(caller, values + 1)) luaL_error(caller, "too many results to resume");
    lua_xmove(co, caller, values);
    return values;
  }
  // The failed coroutine's stack isn't unwound, so its calls can still be listed. The raw message
  // is then replaced by the report.
  lua_xmove(co, caller, 1);
  {
    std::string report = dump_lua_call_stack(caller, co);
    lua_pop(caller, 1);
    lua_pushlstring(caller, report.data(), report.size());
  }
  return -1;
}

int coroutine_resume(lua_State* L) {
  lua_State* co = lua_tothread(L, 1);
  luaL_argcheck(L, co, 1, "coroutine expected");
  const int r = resume_coroutine(L, co, lua_gettop(L) - 1);
  if (r < 0) {
    lua_pushboolean(L, 0);
    lua_insert(L, -2);
    return 2;
  }
  lua_pushboolean(L, 1);
  // Slides true beneath the results: with two values the stack v1, v2, true becomes true, v1, v2,
  // and 3 is returned.
  lua_insert(L, -(r + 1));
  return r + 1;
}

/*
 * Binds the scripts' own utilities and then a table supplied by other layers into a Lua state,
 * with a mark in the state guarding the table. Set the table before registering, as a marked state
 * skips it afterwards.
 */
#include "script/bind/utility_globals.h"

#include "script/bind/registry.h"

namespace varune::bind {

namespace detail_utility {

std::span<const UtilityGlobal>& table() {
  static std::span<const UtilityGlobal> globals;
  return globals;
}

constexpr const char* kMark = "_varune::bind_to_global_for_lua";

// The mark is the address of this static byte, so an ordinary script value under the same global
// name is not mistaken for it.
void* marker() {
  static char mark;
  return &mark;
}

}  // namespace detail_utility

void set_utility_globals(std::span<const UtilityGlobal> globals) { detail_utility::table() = globals; }

std::span<const UtilityGlobal> utility_globals() { return detail_utility::table(); }

void register_utility_globals(Registrar& r) {
  lua_State* L = r.state();
  const int top = lua_gettop(L);
  r.begin_family("script utilities");
  for (const UtilityGlobal& g : script_utilities()) r.function(g.name, g.fn);
  lua_getglobal(L, detail_utility::kMark);
  const bool marked = lua_touserdata(L, -1) == detail_utility::marker();
  lua_pop(L, 1);
  if (!marked) {
    lua_pushlightuserdata(L, detail_utility::marker());
    lua_setglobal(L, detail_utility::kMark);
    r.begin_family("utility globals");
    for (const UtilityGlobal& g : detail_utility::table())
      if (g.fn) r.function(g.name, g.fn);
  }
  lua_settop(L, top);
}

}  // namespace varune::bind

#include "script/bind/utility_globals.h"

#include "script/bind/registry.h"

namespace varune::bind {

namespace detail_utility {

std::span<const UtilityGlobal>& table() {
  static std::span<const UtilityGlobal> globals;
  return globals;
}

constexpr const char* kMark = "_varune::bind_to_global_for_lua";

}  // namespace detail_utility

void set_utility_globals(std::span<const UtilityGlobal> globals) { detail_utility::table() = globals; }

std::span<const UtilityGlobal> utility_globals() { return detail_utility::table(); }

void register_utility_globals(Registrar& r) {
  lua_State* L = r.state();
  lua_getglobal(L, detail_utility::kMark);
  const bool marked = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  if (marked) return;
  r.begin_family("utility globals");
  for (const UtilityGlobal& g : detail_utility::table())
    if (g.fn) r.function(g.name, g.fn);
  lua_pushboolean(L, 1);
  lua_setglobal(L, detail_utility::kMark);
}

}  // namespace varune::bind

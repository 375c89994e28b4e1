#pragma once
// The utility globals: global functions whose bodies belong to layers above
// the script host (the battle registers its table at start-up). They are
// registered once per Lua state, after the families; the state is then
// marked with the global "_varune::bind_to_global_for_lua". They raise
// plain Lua errors, so the surplus-argument sweep does not cover them.
#include <lua.hpp>

#include <span>

namespace varune::bind {

class Registrar;

struct UtilityGlobal {
  const char* name;
  lua_CFunction fn;
};

// The table to register (empty: nothing); kept by reference.
void set_utility_globals(std::span<const UtilityGlobal> globals);
std::span<const UtilityGlobal> utility_globals();
// Registers the table under the family "utility globals" unless the state
// is marked already; marks it.
void register_utility_globals(Registrar& r);

}  // namespace varune::bind

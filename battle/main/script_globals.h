#pragma once
// The battle's utility globals: one table in their registration order,
// handed to the script host at start-up.
#include <lua.hpp>

namespace varune::battle {

// Hands the table to the script host (install_script_port runs it).
void install_script_globals();

// BTL_AddInitialStopSp(spec): with a battle, scatters stoppers over
// ratio % of the free room cells; spec = {ratio, entry, ...}, an entry a
// row id or {row id, weight}. Entries are picked in turn, not at random.
int BTL_AddInitialStopSp(lua_State* L);

}  // namespace varune::battle

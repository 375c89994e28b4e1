// The utility globals of the battle, in their registration order. Rows
// without a body yet are left out of the registration.
#include "battle/main/script_globals.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "battle/lifecycle.h"
#include "battle/system.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"
#include "platform/log.h"
#include "script/bind/utility_globals.h"
#include "stratum/floor.h"

namespace varune::battle {

namespace detail_script_globals {

// The integer of a Lua number as the script functions read one.
std::int32_t to_int(lua_Number v) {
  if (!(v >= -2147483648.0 && v < 2147483648.0)) return static_cast<std::int32_t>(0x80000000u);
  return static_cast<std::int32_t>(v);
}

void battle_error(const char* text, int index) {
  LogPrintf("battle\\btSystem(-1): error: %s[%d]", text, index);
}

constexpr bind::UtilityGlobal kGlobals[] = {
    {"BTL_GetZakoLevel", nullptr},
    {"_DAT_Camp", nullptr},
    {"BTL_GetValets", nullptr},
    {"BTL_GetBuildUpCost", nullptr},
    {"BTL_ResetDisableZako", nullptr},
    {"BTL_AddInitialStopSp", &BTL_AddInitialStopSp},
    {"BTL_AddValet", nullptr},
    {"BTL_GetCannotImportItems", nullptr},
    {"_BTL_GetDungeonReminiscences", nullptr},
    {"_BTL_GetReminiscenceNumbers", nullptr},
    {"BTL_TrySetValetYourikiRank", nullptr},
    {"BTL_TryAddValetYourikiRank", nullptr},
};

// Weights by row id (ascending) from the spec table at index 1.
std::map<std::int32_t, double> read_weights(lua_State* L) {
  std::map<std::int32_t, double> weights;
  const int n = static_cast<int>(lua_objlen(L, 1));
  for (int i = 2; i <= n; ++i) {
    lua_rawgeti(L, 1, i);
    if (lua_istable(L, -1)) {
      const int m = static_cast<int>(lua_objlen(L, -1));
      if (m == 0) {
        battle_error("BTL_AddInitialStopSp: empty x", i);
      } else {
        lua_rawgeti(L, -1, 1);
        const std::int32_t id = lua_type(L, -1) == LUA_TNUMBER ? to_int(lua_tonumber(L, -1)) : 0;
        lua_pop(L, 1);
        if (id != 0) {
          double w = 1.0;
          if (m >= 2) {
            lua_rawgeti(L, -1, 2);
            if (lua_type(L, -1) == LUA_TNUMBER) w = lua_tonumber(L, -1);
            lua_pop(L, 1);
          }
          weights[id] += w;
        }
      }
    } else if (lua_type(L, -1) == LUA_TNUMBER) {
      const std::int32_t id = to_int(lua_tonumber(L, -1));
      if (id != 0) weights[id] += 1.0;
    } else {
      battle_error("BTL_AddInitialStopSp: unknown x", i);
    }
    lua_pop(L, 1);
  }
  return weights;
}

}  // namespace detail_script_globals

void install_script_globals() { bind::set_utility_globals(detail_script_globals::kGlobals); }

int BTL_AddInitialStopSp(lua_State* L) {
  system_t* system = current_system();
  if (!system) {
    lua_settop(L, 0);
    return 0;
  }
  if (!lua_istable(L, 1)) {
    LogPrintf("battle\\btSystem(-1): error: BTL_AddInitialStopSp: spec is not a table");
    lua_settop(L, 0);
    return 0;
  }
  lua_rawgeti(L, 1, 1);
  const double ratio = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : 0.0;
  lua_pop(L, 1);
  if (!(ratio > 0.0)) {
    lua_settop(L, 0);
    return 0;
  }
  // Rows and their repeat counts, in id order; the list itself is made
  // only as far as the attempts can reach.
  std::vector<std::pair<const info::unitinf_t*, double>> runs;
  double total = 0.0;
  for (const auto& [id, weight] : detail_script_globals::read_weights(L)) {
    if (!(weight >= 1.0)) continue;
    if (const info::unitinf_t* row = info::unit_table().find(id)) {
      const double reps = std::floor(std::min(weight, 2147483647.0));
      runs.emplace_back(row, reps);
      total += reps;
    }
  }
  lua_settop(L, 0);
  if (runs.empty()) return 0;
  std::vector<std::int32_t> candidates = system->placement_cells(1, false, false, true, nullptr);
  std::vector<std::int32_t> covered;
  if (system->stratum && *system->stratum) {
    const stratum::implement_t& floor = *system->stratum->get();
    for (const auto& [id, object] : system->units)
      if (const unit::area_t* a = object ? object->area() : nullptr)
        for (std::int32_t y = a->y0; y < a->y1; ++y)
          for (std::int32_t x = a->x0; x < a->x1; ++x) covered.push_back(floor.cell_of({x, y}));
  }
  std::erase_if(candidates, [&](std::int32_t c) { return std::find(covered.begin(), covered.end(), c) != covered.end(); });
  auto count = static_cast<std::int64_t>(std::floor(static_cast<double>(candidates.size()) * ratio / 100.0));
  count = std::min<std::int64_t>(count, static_cast<std::int64_t>(candidates.size()));
  const std::int64_t attempts = 2 * count;
  std::vector<const info::unitinf_t*> pick;
  const auto wanted = static_cast<std::size_t>(std::min<double>(total, static_cast<double>(attempts)));
  pick.reserve(wanted);
  for (const auto& [row, reps] : runs) {
    for (double k = 0; k < reps && pick.size() < wanted; k += 1.0) pick.push_back(row);
    if (pick.size() >= wanted) break;
  }
  const double size = total;  // the whole list's length for the round robin
  for (std::int64_t j = 0; j < attempts && count >= 1 && !candidates.empty(); ++j) {
    const auto at = static_cast<std::size_t>(std::fmod(static_cast<double>(j), size));
    const info::unitinf_t& row = *pick[at];
    stratum::int_point_t position = stratum::unset_point;
    std::uint32_t dir = 4;
    if (!system->choose_placement_cell(row, position, dir, candidates, 0.0)) continue;
    const system_t::made_lower_t made = system->add_lower(row, position, 0, 0, nullptr, 0);
    if (!made.object) continue;
    const std::int32_t cell = system->stratum->get()->cell_of(position);
    if (auto it = std::find(candidates.rbegin(), candidates.rend(), cell); it != candidates.rend())
      candidates.erase(std::next(it).base());
    --count;
  }
  return 0;
}

}  // namespace varune::battle

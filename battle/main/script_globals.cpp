// The utility globals of the battle, in their registration order.
#include "battle/main/script_globals.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "battle/scene/lifecycle.h"
#include "battle/ports/camp.h"
#include "battle/scene/system.h"
#include "battle/unit/unit.h"
#include "data/config_rules.h"
#include "data/game_record.h"
#include "data/game_state_calls.h"
#include "data/info_tables.h"
#include "data/reminiscence.h"
#include "data/valets.h"
#include "platform/log.h"
#include "script/bind/utility_globals.h"
#include "stratum/floor.h"
#include "vlib/convert.h"

namespace varune::battle {

namespace detail_script_globals {

// The integer of a Lua number as the script functions read one.
std::int32_t to_int(lua_Number v) {
  // Written as a negated range test so that NaN fails it too. Casting an out-of-range double to an
  // integer is undefined, so such values become the lowest 32-bit integer: 3.9 gives 3, while 3e9
  // gives -2147483648.
  if (!(v >= -2147483648.0 && v < 2147483648.0)) return static_cast<std::int32_t>(0x80000000u);
  return static_cast<std::int32_t>(v);
}

void battle_error(const char* text, int index) {
  LogPrintf("battle\\btSystem(-1): error: %s[%d]", text, index);
}

// An optional integer argument: a present non-number raises the standard
// argument error; the number converts without undefined cases.
std::int32_t opt_int(lua_State* L, int index, std::int32_t fallback) {
  // Nil counts as absent and gives the fallback, and a string that converts to a number is
  // accepted.
  return varune::to_i32(luaL_optnumber(L, index, fallback));
}

// Pushes a list as table[1], table[2], ...
void push_list(lua_State* L, const std::vector<std::int32_t>& list) {
  // The table stays on top of the stack as the result. An empty list leaves an empty table, not
  // nil.
  lua_newtable(L);
  for (std::size_t i = 0; i < list.size(); ++i) {
    lua_pushnumber(L, static_cast<lua_Number>(list[i]));
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
}

int zako_level(lua_State* L) {
  lua_settop(L, 0);
  lua_pushnumber(L, 0);
  lua_pushnumber(L, 0);
  return 2;
}

int do_nothing(lua_State* L) {
  lua_settop(L, 0);
  return 0;
}

// An id of 0 or none lists every valet in the section. Another id gives a list of just that id, or
// an empty table when the section lacks it.
int valets(lua_State* L) {
  const std::int32_t id = opt_int(L, 1, 0);
  lua_settop(L, 0);
  std::vector<std::int32_t> ids;
  const auto& section = data::dvalet_section();
  if (id != 0) {
    if (section.contains(id)) ids.push_back(id);
  } else {
    for (const auto& entry : section) ids.push_back(entry.first);
  }
  push_list(L, ids);
  return 1;
}

int build_up_cost(lua_State* L) {
  const std::int32_t id = opt_int(L, 1, 0);
  const bool flag = lua_toboolean(L, 2) != 0;
  lua_settop(L, 0);
  std::vector<std::int32_t> costs = id != 0 ? data::valet_build_costs(id, flag) : std::vector<std::int32_t>{};
  // The first cost is left out of what the script sees: {0, 100, 250} becomes {100, 250}. The
  // check matters because erasing from an empty vector is undefined.
  if (!costs.empty()) costs.erase(costs.begin());
  push_list(L, costs);
  return 1;
}

// Returns the stack height as the result count, which is 4 only because the callers clear the
// stack first.
int push_rank(lua_State* L, const data::youriki_rank_check_t& r) {
  lua_pushnumber(L, r.direction);
  lua_pushnumber(L, r.target);
  lua_pushnumber(L, r.requirement);
  lua_pushnumber(L, r.cost);
  return lua_gettop(L);
}

int set_rank(lua_State* L) {
  const std::int32_t id = opt_int(L, 1, 0);
  const std::int32_t rank = opt_int(L, 2, 0);
  lua_settop(L, 0);
  // An id of 0 skips the rank call and returns the fields of a default-constructed check.
  return push_rank(L, id != 0 ? data::do_BTL_TrySetValetYourikiRank(id, rank) : data::youriki_rank_check_t{});
}

int add_rank(lua_State* L) {
  const std::int32_t id = opt_int(L, 1, 0);
  const std::int32_t step = opt_int(L, 2, 1);
  lua_settop(L, 0);
  return push_rank(L, id != 0 ? data::check_youriki_rank_add(id, step) : data::youriki_rank_check_t{});
}

int add_valet(lua_State* L) {
  const std::int32_t id = opt_int(L, 1, 0);
  lua_settop(L, 0);
  const auto [got, added] = data::game_state_calls_t::add_valet(id);
  lua_pushnumber(L, got);
  lua_pushboolean(L, added);
  return 2;
}

// The floor whose reminiscences a script asks for: a number (0 for
// anything else), a stage id standing for its first floor.
std::optional<std::int32_t> reminiscence_floor(lua_State* L) {
  // Tests the Lua type itself, so a numeric string counts as 0 here, unlike in opt_int.
  const std::int32_t id = lua_type(L, 1) == LUA_TNUMBER ? varune::to_i32(lua_tonumber(L, 1)) : 0;
  return data::reminiscence_floor_of(id);
}

int dungeon_reminiscences(lua_State* L) {
  const std::optional<std::int32_t> floor = reminiscence_floor(L);
  const data::reminiscence_counts_t counts = floor ? data::reminiscence_counts(*floor) : data::reminiscence_counts_t{};
  lua_settop(L, 0);
  lua_pushnumber(L, counts.held);
  lua_pushnumber(L, counts.total);
  return 2;
}

int reminiscence_numbers(lua_State* L) {
  const std::optional<std::int32_t> floor = reminiscence_floor(L);
  const std::vector<std::int32_t> numbers = floor ? data::reminiscence_numbers(*floor) : std::vector<std::int32_t>{};
  lua_settop(L, 0);
  push_list(L, numbers);
  return 1;
}

// Only kinds 2 and 6 read a second argument, either one id or a table of ids. The other kinds keep
// the request's default ids and mode.
int camp_facility(lua_State* L) {
  facility_request_t request;
  request.kind = opt_int(L, 1, 0);
  if (request.kind == 2 || request.kind == 6) {
    if (lua_istable(L, 2)) {
      // In order from 1 while the entries are numbers.
      for (int i = 1;; ++i) {
        lua_rawgeti(L, 2, i);
        const bool number = lua_type(L, -1) == LUA_TNUMBER;
        if (number) request.ids.push_back(varune::to_i32(lua_tonumber(L, -1)));
        lua_pop(L, 1);
        // The first entry that is not a number ends the list, so {10, 11, "x", 12} gives 10 and
        // 11. The pop comes before the break to keep the stack balanced.
        if (!number) break;
      }
    } else if (lua_type(L, 2) == LUA_TNUMBER) {
      request.ids.push_back(varune::to_i32(lua_tonumber(L, 2)));
    }
    request.mode = request.kind == 2 ? 0 : 2;
  }
  lua_settop(L, 0);
  const bool known = request.kind >= 1 && request.kind <= 7;
  // A kind outside 1 to 7 returns false without calling the camp.
  lua_pushboolean(L, known && camp().open_facility(request));
  return 1;
}

constexpr bind::UtilityGlobal kGlobals[] = {
    {"BTL_GetZakoLevel", &zako_level},
    {"_DAT_Camp", &camp_facility},
    {"BTL_GetValets", &valets},
    {"BTL_GetBuildUpCost", &build_up_cost},
    {"BTL_ResetDisableZako", &do_nothing},
    {"BTL_AddInitialStopSp", &BTL_AddInitialStopSp},
    {"BTL_AddValet", &add_valet},
    {"BTL_GetCannotImportItems", &do_nothing},
    {"_BTL_GetDungeonReminiscences", &dungeon_reminiscences},
    {"_BTL_GetReminiscenceNumbers", &reminiscence_numbers},
    {"BTL_TrySetValetYourikiRank", &set_rank},
    {"BTL_TryAddValetYourikiRank", &add_rank},
};

// Weights by row id (ascending) from the spec table at index 1.
std::map<std::int32_t, double> read_weights(lua_State* L) {
  // Entries are an id or a pair {id, weight}, and repeated ids add up. With the ratio in first
  // place, {50, 3, {3, 2}, 8} gives weight 3 to id 3 and weight 1 to id 8.
  std::map<std::int32_t, double> weights;
  const int n = static_cast<int>(lua_objlen(L, 1));
  // Starts at 2 because entry 1 is the ratio, which the caller reads.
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
          // A pair without a numeric second value weighs 1, the same as a bare id.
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
    // Drops the entry fetched at the top of the loop, whichever branch ran.
    lua_pop(L, 1);
  }
  return weights;
}

}  // namespace detail_script_globals

void install_script_globals() { bind::set_utility_globals(detail_script_globals::kGlobals); }

// Fills a percentage of the free placement cells with lower units, taking the rows in turn by
// weight. No path returns a value to the script.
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
  // The negated test turns away NaN along with zero and negative ratios.
  if (!(ratio > 0.0)) {
    lua_settop(L, 0);
    return 0;
  }
  // Rows and their repeat counts, in id order; the list itself is made
  // only as far as the attempts can reach.
  std::vector<std::pair<const info::unitinf_t*, double>> runs;
  double total = 0.0;
  for (const auto& [id, weight] : detail_script_globals::read_weights(L)) {
    // Weights below 1 and NaN are dropped, and the rest round down, so 2.7 gives two repeats. Ids
    // without a row in the unit table do not count towards total either.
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
    // Collects the cells under each unit's area, with x1 and y1 exclusive, so that no new unit is
    // placed on them.
    for (const auto& [id, object] : system->units)
      if (const unit::area_t* a = object ? object->area() : nullptr)
        for (std::int32_t y = a->y0; y < a->y1; ++y)
          for (std::int32_t x = a->x0; x < a->x1; ++x) covered.push_back(floor.cell_of({x, y}));
  }
  // Done before the count is worked out, so the ratio applies to the free cells only.
  std::erase_if(candidates, [&](std::int32_t c) { return std::find(covered.begin(), covered.end(), c) != covered.end(); });
  // Rounds down: 40 cells at 10 percent give 4 units, while 9 cells give none.
  auto count = static_cast<std::int64_t>(std::floor(static_cast<double>(candidates.size()) * ratio / 100.0));
  // Matters for ratios above 100: 40 cells at 150 percent would ask for 60 units and are held to
  // 40.
  count = std::min<std::int64_t>(count, static_cast<std::int64_t>(candidates.size()));
  // Twice the target leaves room for attempts that find no cell or make no unit.
  const std::int64_t attempts = 2 * count;
  std::vector<const info::unitinf_t*> pick;
  // Keeps the list short when the weights are huge: a total of 1000 with 8 attempts stores 8 rows.
  const auto wanted = static_cast<std::size_t>(std::min<double>(total, static_cast<double>(attempts)));
  pick.reserve(wanted);
  for (const auto& [row, reps] : runs) {
    for (double k = 0; k < reps && pick.size() < wanted; k += 1.0) pick.push_back(row);
    if (pick.size() >= wanted) break;
  }
  const double size = total;  // the whole list's length for the round robin
  for (std::int64_t j = 0; j < attempts && count >= 1 && !candidates.empty(); ++j) {
    // The index stays inside pick. If total is below attempts, pick holds the whole list and the
    // index wraps, so a total of 3 gives 0, 1, 2, 0, 1; otherwise j never reaches total and stays
    // below attempts, the length of pick.
    const auto at = static_cast<std::size_t>(std::fmod(static_cast<double>(j), size));
    const info::unitinf_t& row = *pick[at];
    stratum::int_point_t position = stratum::unset_point;
    std::uint32_t dir = 4;
    // A failed attempt is used up without lowering count, and the next attempt moves on to the
    // next row.
    if (!system->choose_placement_cell(row, position, dir, candidates, 0.0)) continue;
    const system_t::made_lower_t made = system->add_lower(row, position, 0, 0, nullptr, 0);
    if (!made.object) continue;
    const std::int32_t cell = system->stratum->get()->cell_of(position);
    // Takes the used cell out so that later attempts cannot choose it again. The search runs from
    // the back, and std::next(it).base() is the forward iterator to the element found.
    if (auto it = std::find(candidates.rbegin(), candidates.rend(), cell); it != candidates.rend())
      candidates.erase(std::next(it).base());
    // Only a unit that was really made counts towards the target.
    --count;
  }
  return 0;
}

}  // namespace varune::battle

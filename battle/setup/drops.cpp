// Kotodama, youkon and youriki rolls.
#include "battle/setup/drops.h"

#include <algorithm>

#include "data/game_ports.h"
#include "battle/records/btText.h"
#include "battle/floor/floor_select.h"
#include "battle/setup/populate.h"
#include "battle/records/reward_ids.h"
#include "battle/unit/type_word.h"
#include "battle/unit/unit.h"
#include "data/config_rules.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "vlib/lua_call.h"
#include "vlib/script_host_port.h"

namespace varune::battle {

namespace detail_drops {

constexpr std::uint32_t kMutant = 0x800u;
constexpr std::uint32_t kRank = unit::foe_boss;

// A chance on the dungeon record's generator, the record marked changed.
bool dungeon_drop(double p) {
  // A certain drop still goes through dungeon_chance, while a p of 0 or below, or one that is not
  // a number, returns false without calling it.
  if (p >= 1.0) {
    dungeon_chance(1.0);
    return true;
  }
  return p > 0.0 && dungeon_chance(p);
}

}  // namespace detail_drops

bool has_event_flag(const unit::unit_t& unit) { return (unit.general & 0x01) != 0; }

// Nullopt means there was no usable answer (no Lua state, a failed call, no result), which callers
// must keep apart from a real 0.0. The lua_type test is strict, so a numeric string is refused as
// well.
std::optional<double> get_opened_kotodama(std::int32_t group) {
  lua_State* state = script_host::state();
  if (!state) return std::nullopt;
  lua::stack_guard guard(state);
  lua::call_t call(state, "BTL_GetOpenedKotodama");
  call.arg(static_cast<lua_Number>(group));
  const lua::call_result result = call.call();
  if (!result.ok || result.results < 1 || lua_type(state, result.base + 1) != LUA_TNUMBER) return std::nullopt;
  return lua_tonumber(state, result.base + 1);
}

std::uint32_t roll_kotodama(system_t& system, std::int32_t group, bool boss) {
  // Integer division drops the last digit, so groups 1230 to 1239 all ask for 1230.
  const std::int32_t g = (group / 10) * 10;
  const std::optional<double> opened = get_opened_kotodama(g);
  if (!opened || (*opened != 0.0 && *opened != 1.0)) return 0;
  // The script's 0 or 1 becomes variant 1 or 2 of the id; any other answer has already ended the
  // roll.
  const std::uint32_t id = make_kotodama_id(static_cast<std::uint32_t>(g), static_cast<std::uint32_t>(*opened) + 1u);
  const text_handle_t* name = id ? bt_text_find(1, static_cast<std::int32_t>(id)) : nullptr;
  if (!name || name->empty()) return 0;
  // A boss needs only its switch and gives the id without a roll; other enemies need theirs and
  // then win the configured chance.
  if (boss) return system.boss_grab_enabled_a ? id : 0;
  if (!system.zako_kotodama_enabled) return 0;
  return dungeon_chance(data::config_real(43, 0.0)) ? id : 0;
}

std::int32_t roll_youkon(system_t& system, bool boss, bool second_rate) {
  const std::int32_t limit = std::max(data::config_int(179, 999), 0);
  // At or above the limit nothing drops, and this is tested before any chance is drawn.
  if (data::get_ivalue(4) >= limit) return 0;
  if (!(boss ? system.boss_grab_enabled_b : system.zako_youkon_enabled)) return 0;
  const info::floorinf_t* row = reward_table_row(system);
  if (!row) return 0;
  // Rates are percentages: 25 gives p = 0.25, and a boss's fixed 100 gives 1.0, the certain branch
  // of dungeon_drop. The result, 1 or 2, is the kind youkon_amount takes.
  const double p = (boss ? 100.0 : static_cast<double>(row->get(second_rate ? info::fields::floor_row::youkon_rate_b : info::fields::floor_row::youkon_rate))) * 0.01;
  return detail_drops::dungeon_drop(p) ? (boss ? 2 : 1) : 0;
}

std::int32_t youkon_amount(system_t& system, std::int32_t kind) {
  if (kind == 0) return 0;
  const info::floorinf_t* row = reward_table_row(system);
  // Without a reward row a drop still counts as 1, whereas a negative count in a row is raised to
  // 0.
  if (!row) return 1;
  return std::max<std::int32_t>(0, row->get(kind == 2 ? info::fields::floor_row::youkon_count_b : info::fields::floor_row::youkon_count));
}

// Lets the last living member of a group win, once per group. Units without a youriki group win at
// once and record nothing. A win is stored in system.lyriki, so asking again for the same group
// gives false.
bool wins_group_youriki(system_t& system, const unit::unit_t& unit) {
  if (!has_event_flag(unit)) return false;
  const info::unitinf_t* row = unit.current_row;
  if (!row || !row->has(info::fields::creature::youriki_group)) return true;
  const std::int32_t group = row->id() / 10 * 10;
  if (system.lyriki.count(group)) return false;
  for (const auto& [id, object] : system.units) {
    const auto* other = dynamic_cast<const unit::unit_t*>(object.get());
    if (!other || other == &unit || !other->current_row) continue;
    // Bosses do not hold the group back, and neither do units whose life is below 1.
    if ((other->type & detail_drops::kRank) != 0) continue;
    if (other->current_row->id() / 10 * 10 != group) continue;
    if (other->life() >= 1.0) return false;
  }
  system.lyriki.insert(group);
  return true;
}

std::int32_t roll_youriki(system_t& system, std::int32_t id, const unit::unit_t& unit, bool second_rate) {
  const info::unitinf_t* row = id != 0 ? info::unit_table().find(id) : nullptr;
  if (!row || row->has(info::fields::creature::inherits)) return 0;
  const data::id_map_t& counts = data::keyed_section_t::entries(data::game_record().cvalet);
  const auto seen = counts.find(id);
  if ((seen == counts.end() ? 0 : seen->second) >= data::youriki_limit()) return 0;
  const bool big = (unit.type & (detail_drops::kMutant | detail_drops::kRank)) != 0;
  // The short circuit matters: a mutant or boss is kind 2 without calling wins_group_youriki, so
  // it does not use up its group's single win.
  const std::int32_t kind = big || wins_group_youriki(system, unit) ? 2 : 1;
  if (!(kind == 2 ? system.boss_grab_enabled_c : system.zako_youriki_enabled)) return 0;
  const info::floorinf_t* extra = extra_table_row(system);
  if (!extra) return 0;
  const double p = (kind == 2 ? 100.0 : static_cast<double>(extra->get(second_rate ? info::fields::floor_row::youkon_rate_b : info::fields::floor_row::youkon_rate))) * 0.01;
  return detail_drops::dungeon_drop(p) ? kind : 0;
}

Interface::node_ptr present_item_drop(system_t& system, const Interface::node_ptr& command, const unit::litem_t& item,
                                      std::weak_ptr<const void> watched, double delay) {
  // Without a command or an interface nothing is queued and the result is null; otherwise it is
  // the last node, so callers can chain after the item has come down.
  if (!command || !system.interface) return nullptr;
  Interface::interface_t& view = *system.interface;
  const Interface::node_ptr lifted = command->push(view.set_height(item.id, 2.0f));
  view.watch_chain(lifted);
  return lifted->push(view.make_wait_watch(std::move(watched)))
      ->push(view.make_wait_time(delay))
      ->push(view.subside(item.id, 1.0));
}

}  // namespace varune::battle

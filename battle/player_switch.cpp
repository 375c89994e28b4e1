/*
 * Changes which party member is played, puts the player on the floor and adds single units for
 * scripts. Integer value 0 of the game record names the current member; the switching calls read
 * or repair it and then act on the running battle. Stepping to the next member goes through the
 * plain switch, which in turn uses the general entry routine. Failures come back as an empty
 * result, false or 0.
 */
#include "battle/player_switch.h"

#include "battle/lifecycle.h"
#include "battle/ports/camp.h"
#include "battle/system.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"
#include "data/info_tables.h"

namespace varune::battle {

// The camp hears of the change after it has succeeded, and that includes a switch made without a
// battle.
switch_result_t switch_active_player(std::int32_t member_id) {
  if (member_id == 0) return {};
  switch_result_t result = enter_active_player({1, false}, member_id);
  if (!result.ok) return {};
  if (camp().camp_open()) camp().player_switched(member_id);
  return result;
}

// Without a battle just the member id is recorded, and the result is ok with a null unit, so
// callers must not take ok as proof of a unit.
switch_result_t enter_active_player(const enter_request_t& request, std::int32_t member_id) {
  system_t* system = current_system();
  if (!system) {
    data::set_ivalue(0, member_id);
    return {nullptr, true};
  }
  const bool ready = system->can_command();
  if (!request.forced && !ready && !camp().camp_open()) return {};
  const std::shared_ptr<unit::unit_t> player = system->active_player();
  if (!player) {
    // The unset point: a room centre, or a clean failure without rooms.
    const system_t::set_player_result_t entered = system->set_player(member_id, stratum::unset_point, 4, 0);
    if (!entered.ok) return {};
    return {entered.player, true};
  }
  // The new unit takes over the old one's corner cell and direction. The autosave follows once it
  // has entered, so a refused entry saves nothing.
  const system_t::entered_unit_t entered =
      system->enter_player_unit(member_id, {player->area()->x0, player->area()->y0}, player->dir, request.mode);
  if (!entered.unit) return {};
  battle_autosave(false, false, false);
  return {entered.unit, true};
}

// Steps through the set in its order and wraps round: with 1, 4, 7, member 4 leads to 7 and 7 to
// 1. A current id outside the set also leads to the first; a lone current member gives an empty
// result.
next_player_t do_BTL_NextActivePlayer() {
  const data::id_set_t& members = data::exist_section();
  if (members.empty()) return {};
  const std::int32_t current = data::get_ivalue(0);
  std::int32_t next = *members.begin();
  if (auto found = members.find(current); found != members.end() && std::next(found) != members.end())
    next = *std::next(found);
  if (next == current) return {};
  const switch_result_t switched = switch_active_player(next);
  if (!switched.ok) return {};
  return {true, switched.unit, next};
}

std::int32_t do_BTL_AddAnyUnit(std::int32_t row_id, std::int32_t x, std::int32_t z, std::int32_t dir,
                               std::int32_t level, std::int32_t flags) {
  system_t* system = current_system();
  const info::unitinf_t* row = info::unit_table().find(row_id);
  if (!system || !row) return 0;
  stratum::int_point_t position{script_to_cell(x), script_to_cell(z)};
  const std::int32_t kind = row->type();
  const bool object_kind = kind == 3 || kind == 4 || kind == 5 || kind == 12;
  const std::int32_t sub_kind = row->get(info::fields::object::sub_kind);
  std::int32_t margin = 0;
  bool avoid_player_room = false;
  if (object_kind && sub_kind >= 2 && sub_kind <= 4) {
    // Bits 16 to 23 of the floor word decide: 0x00010005 holds 1 there and gives margin 6,
    // 0x00020005 gives 0.
    margin = ((static_cast<std::uint32_t>(system->floor_entry.floor_word) >> 16) & 0xFFu) == 1 ? 6 : 0;
    avoid_player_room = true;
  } else if (object_kind) {
    margin = 6;
  }
  auto d = static_cast<std::uint32_t>(dir);
  bool placed = false;
  // placement_cells already shrinks the margin when cells are few; this loop covers a list whose
  // cells were all refused. A random direction is drawn in the first round and kept, since d is
  // then below 8.
  for (std::int32_t m = margin; m >= 0 && !placed; --m)
    placed = system->place_in_random_room_cell(*row, position, d, m, avoid_player_room, 0.0);
  if (!placed) return 0;
  if (kind == 0 || kind == 2) return 0;
  if (kind == 1) {
    const system_t::entered_unit_t made = system->make_npc_unit(*row, position, static_cast<std::int32_t>(d), 1, level,
                                                                (flags & 1) != 0, (flags & 2) != 0, false, nullptr, 0, 0);
    return made.unit ? made.unit->id : 0;
  }
  return system->add_lower(*row, position, level, flags, nullptr, 0).handle;
}

bool do_BTL_SetPlayer(std::int32_t x, std::int32_t z, std::int32_t dir) {
  const data::id_set_t& members = data::exist_section();
  std::int32_t member = data::get_ivalue(0);
  // The stored member is repaired before the battle is looked up, so the record is corrected even
  // when no battle runs.
  if (!members.count(member)) {
    if (members.empty()) {
      data::set_ivalue(0, 0);
      return false;
    }
    member = *members.begin();
    data::set_ivalue(0, member);
  }
  system_t* system = current_system();
  if (!system) return false;
  const system_t::set_player_result_t result =
      system->set_player(member, {script_to_cell(x), script_to_cell(z)}, dir, 1);
  if (!result.ok) return false;
  system->finish_set_player(result.command, result.valets);
  return true;
}

// Gives the id of the player's current information row, not the unit's own id; 0 without a battle,
// player or row.
std::int32_t active_player_info_id() {
  system_t* system = current_system();
  if (!system) return 0;
  const std::shared_ptr<unit::unit_t> player = system->active_player();
  return player && player->current_row ? player->current_row->id() : 0;
}

}  // namespace varune::battle

/*
 * Carries out one NPC action and keeps the shared step block up to date. act_unit_once picks the
 * mode and calls npc_action_phase, which first brings in a parked summon, then records positions,
 * asks the AI for a decision and compares the positions afterwards. Units that moved lead to
 * follow-ups, a possible marker refresh and the trap test for the player's unit. The order
 * matters, since each stage reads what the one before it left in the block.
 */
#include "battle/turn/npc_phase.h"

#include "battle/act/action.h"
#include "battle/logic/arrivals.h"
#include "battle/unit/controllers.h"
#include "battle/ports/ai.h"
#include "battle/ports/turn_step.h"
#include "battle/logic/view_refresh.h"
#include "battle/scene/system.h"
#include "battle/unit/lower.h"
#include "battle/unit/unit.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"

namespace varune::battle::step {

act_once_t act_unit_once(step_block_t& block, const row_context_t& row, const std::shared_ptr<unit::unit_t>& unit,
                         std::int32_t kind, bool first_action) {
  std::int32_t mode = 0;
  // The side decides first; the unit's own passives matter only on other sides.
  if (row.side == 1 || row.side == 3) mode = 2;
  else if (unit->compare_passives_27_28() != 0) mode = 1;
  act_once_t out;
  out.result = npc_action_phase(block, unit, mode, kind, first_action, 1);
  // Counted from the start of the row, not of this unit: with 10 orders before the row and 2 added
  // by the first unit, a second unit that adds none still reports true.
  out.added = block.orders->size() > row.orders_before;
  return out;
}

std::shared_ptr<unit::unit_t> consume_pending_summon(system_t& system, act::order_list_t& orders,
                                                     act::action_t* current) {
  data::dungeon_t& stored = data::dungeon_store_t::body(data::dungeon_store());
  if (!stored.level_state) return nullptr;
  data::dungeon_t& d = data::dungeon_store_t::body_for_change(data::dungeon_store());
  // Copied out before the reset destroys it. The record is cleared before the join, so one parked
  // summon cannot be performed twice.
  const std::array<std::int32_t, 8> parked = *d.level_state;
  d.level_state.reset();
  // {x0, y0, dir, level, highest, experience, race, skill}
  logic::join_request_t request;
  request.preferred = {parked[0], parked[1]};
  request.levels = {parked[3], parked[4], parked[5]};
  request.extra_id = parked[6];
  request.selection_id = parked[7];
  return logic::join_pending_valet(system, orders, request, current);
}

bool player_on_trap(system_t& system, const unit::unit_t& player) {
  const unit::area_t& a = player.has_area_t::area;
  const auto is_trap = [](const unit::lower_t& object) { return is_trap_object(object); };
  // The upper edges are exclusive, so x0 = 4 and x1 = 5 is one cell wide.
  if (a.x1 - a.x0 == 1 && a.y1 - a.y0 == 1) return system.lowers.any_at_cell(unit_cell(player), is_trap);
  return system.lowers.any_in_rect(a, is_trap);
}

std::int32_t npc_action_phase(step_block_t& block, const std::shared_ptr<unit::unit_t>& unit, std::int32_t mode,
                              std::int32_t kind, bool first_action, std::int32_t final_flag) {
  system_t& system = *block.system;
  act::order_list_t& orders = *block.orders;
  block.current = unit;
  if (std::shared_ptr<unit::unit_t> summoned = consume_pending_summon(system, orders, block.player_action.get()))
    block.current = summoned;
  // Taken after the summon and before the decision, so the moves found later are those made since
  // this point.
  refresh_position_snapshot(block.snapshot, system);
  const bool ai_flag = block.reaction_flag && (unit->type_word().friend_flags() & 0x02) != 0;
  // The decision is the unit's own, even when a summon took the actor's
  // place.
  const std::int32_t r = ai().decide_npc_action(orders, 0, *unit, mode, block.player ? block.player->id : 0, kind,
                                                first_action, final_flag != 0, ai_flag);
  // A verdict of 0 leaves the bookkeeping alone: the unit does not join the acted set and the
  // reaction flag stays.
  if (r != 0) {
    block.reaction_flag = false;
    logic::ai_t& ai = logic::npc_controller(*unit);
    if (r < 0) {
      ai.passed() = true;
      ai.passed_again() = true;
    } else {
      // This may be the summoned unit, while the acted set below receives the id of the unit that
      // decided.
      block.last_actor = block.current;
      ai.acted() = true;
    }
    ai.per_action_count = 0;
    block.acted.insert(unit->id);
  }
  bool player_moved = false;
  moved_units_t moved = moved_units_since(block.snapshot);
  if (!moved.cells.empty()) {
    for (const auto& entry : moved.cells)
      if ((entry.first->type_word().friend_flags() & 0x01) != 0) player_moved = true;
    // Follow-ups join the player's action when there is one, otherwise the order list. An answer
    // of -1 requests a refresh, 1 withdraws it, and other values keep the earlier request.
    const std::int32_t follow =
        block.player_action ? follow_moved_units_with_action(*block.player_action, moved.cells, moved.relocated, false)
                            : follow_moved_units(orders, moved.cells, moved.relocated, false);
    if (follow == -1) block.refresh_request = -1;
    else if (follow == 1) block.refresh_request = 0;
  }
  // Only a unit that acted triggers the pending refresh. After a pass, or without an active
  // player, the request stays at -1 for a later call.
  if (r > 0 && block.refresh_request == -1) {
    if (std::shared_ptr<unit::unit_t> player = system.active_player()) {
      turn_step().refresh_player_markers(orders, block.player_action.get(), *player, unit_cell(*player), 0, false);
      block.refresh_request = 0;
    }
  }
  if (player_moved) {
    if (std::shared_ptr<unit::unit_t> player = system.active_player()) {
      // A player's unit that ended on its recorded cell does not stop the step, even if a trap
      // lies there.
      if (unit_cell(*player) != system.player_cell && player_on_trap(system, *player)) block.stop = true;
    }
  }
  return r;
}

}  // namespace varune::battle::step

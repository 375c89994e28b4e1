/*
 * Runs one real use of a skill or an equipped item through perform_action, with the bookkeeping
 * around it. execute_action is the common path: the fresh and scoped forms clear the per-action
 * marks and then call it, while a direct caller keeps the marks of earlier uses. use_equipped_item
 * calls perform_action itself, so it gets neither the mark reset nor the follow-up of moved units.
 */
#include "battle/logic/entry.h"

#include <map>

#include "battle/act/action.h"
#include "battle/records/decision_serial.h"
#include "battle/logic/reactions.h"
#include "battle/logic/resolve.h"
#include "battle/logic/rules.h"
#include "battle/ports/driver.h"
#include "battle/logic/view_refresh.h"
#include "battle/logic/position_snapshot.h"
#include "battle/scene/system.h"
#include "battle/unit/player.h"
#include "battle/unit/unit.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/store_list.h"

namespace varune::battle {

void system_t::clear_action_marks() { logic::reset_action_marks(active_player().get()); }

}  // namespace varune::battle

namespace varune::battle::logic {

void reset_action_marks(unit::unit_t* player) {
  data::dung2_t& d = data::dung2_store();
  // Added as unsigned, so that a serial at the int32 maximum wraps around instead of overflowing a
  // signed value, which is undefined.
  d.player_serial() = static_cast<std::int32_t>(static_cast<std::uint32_t>(d.player_serial()) + 1u);
  d.companion_serial() = static_cast<std::int32_t>(static_cast<std::uint32_t>(d.companion_serial()) + 1u);
  d.footprint_set() = false;
  d.companion_footprints().clear();
  // The cast gives null for a null player and for a unit of another class; the shared marks above
  // are reset all the same.
  if (auto* p = dynamic_cast<unit::player_unit_t*>(player)) p->action_ids.clear();
}

std::int32_t execute_action(act::order_list_t& orders, unit::unit_t& actor, skill_use_t& use,
                            const std::array<std::uint8_t, 2>* roll, std::unique_ptr<walk_request_t>* out_extra,
                            std::uint8_t turned) {
  advance_decision_serial();
  use.live_use = 1;
  treatment_scope_t scope;
  if ((actor.type_word().friend_flags() & 0x01) && use.first_row && use.first_row->has(info::fields::skill::reach_near))
    scope = include_meddling_units();
  const std::int32_t x0 = actor.has_area_t::area.x0;
  const std::int32_t y0 = actor.has_area_t::area.y0;
  step::position_snapshot_t snapshot;
  // Taken before the use, since the moved units are found by comparing with it afterwards.
  if (actor.system) snapshot = step::take_position_snapshot(*actor.system);
  std::shared_ptr<act::action_t> out_order;
  perform_options_t options;
  options.turned = turned;
  options.roll = roll;
  options.forced = 1;
  options.flags = 0x03;
  options.out_extra = out_extra;
  const std::int32_t result = perform_action(orders, out_order, actor, use, options);
  // Closed by hand: left to the end of the function, the scope would also cover the follow-up of
  // moved units below.
  scope.reset();
  if (actor.system) {
    const step::moved_units_t moved = step::moved_units_since(snapshot);
    if (!moved.cells.empty()) {
      // The player's view follows at once when only NPCs moved.
      if (out_order) {
        step::follow_moved_units_with_action(*out_order, moved.cells, moved.relocated, true);
      } else {
        step::follow_moved_units(orders, moved.cells, moved.relocated, true);
      }
    }
  }
  // A move outranks the result: an actor gone from (3,4) to (3,5) gives -1 even when
  // perform_action returned 0. One that ends on its starting cell counts as unmoved.
  if (actor.has_area_t::area.x0 != x0 || actor.has_area_t::area.y0 != y0) return -1;
  return result != 0 ? 1 : 0;
}

std::int32_t execute_action_fresh(act::order_list_t& orders, unit::unit_t& player, skill_use_t& use,
                                  std::unique_ptr<walk_request_t>* out_extra, std::uint8_t turned) {
  reset_action_marks(&player);
  return execute_action(orders, player, use, nullptr, out_extra, turned);
}

std::int32_t execute_action_scoped(act::order_list_t& orders, unit::unit_t& actor, std::int32_t object_id,
                                   const info::unitinf_t* source_row, const info::skillinf_t* skill_row,
                                   std::uint8_t outcome_flag) {
  skill_use_t use(skill_row, 0, 0, nullptr, 0);
  use.spare_word = object_id;
  use.free_use = source_row;
  use.outcome_in_free_use = outcome_flag;
  use.bag_slot = kNoBagSlot;
  use.use_message = 0;
  reset_action_marks(&actor);
  return execute_action(orders, actor, use, nullptr, nullptr, 0);
}

bool use_equipped_item(act::order_list_t& orders, unit::unit_t& unit) {
  const std::size_t slot = equipped_item_slot(unit);
  const std::int32_t dir = unit.dir;
  // The opposite of eight directions; the second modulo keeps a negative sum in range, so 6 gives
  // 2 and -6 gives 6.
  unit.dir = ((dir + 4) % 8 + 8) % 8;
  advance_decision_serial();
  bool answer = false;
  const auto& slots = data::item_store_t::slots(data::game_record().items);
  // With no equipped item the index is one past the last slot, 20 for 20 slots, and
  // prepare_item_use decides what comes of it.
  const auto index = static_cast<std::int32_t>(slot == data::item_list_t::npos ? slots.size() : slot);
  // The io makes the worn item a floor object and its use a throw of it.
  if (const std::unique_ptr<skill_use_t> use = driver().prepare_item_use(index, -1)) {
    std::shared_ptr<act::action_t> out_order;
    perform_options_t options;
    options.forced = 1;
    options.flags = 0x03;
    answer = perform_action(orders, out_order, unit, *use, options) != 0;
  }
  // Restored whether or not an item was prepared; a turn made during the use is overwritten.
  unit.dir = dir;
  return answer;
}

}  // namespace varune::battle::logic

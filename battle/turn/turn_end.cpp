/*
 * Brackets a unit step and runs the work at its end. A step_scope_t resets the player's noted
 * action on opening; on closing it advances the turn counters by its two flags and appends the
 * turn end order. run_step_end runs the floor timers before the reserve countdown, and refreshes
 * the player's markers on either side of them when asked to.
 */
#include "battle/turn/turn_end.h"

#include <limits>
#include <set>

#include "battle/act/order.h"
#include "battle/unit/controllers.h"
#include "battle/ports/turn_step.h"
#include "battle/logic/parked_units.h"
#include "battle/logic/position_snapshot.h"
#include "battle/turn/spawning.h"
#include "battle/scene/system.h"
#include "battle/unit/unit.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "vlib/log_stream.h"

namespace varune::battle::step {

// Does nothing without an active player. Fetching the controller may throw, which is why close()
// wraps this call.
void reset_player_action(system_t& system) {
  std::shared_ptr<unit::unit_t> player = system.active_player();
  if (!player) return;
  logic::pc_t& pc = logic::unit_controller(*player);
  pc.last_action_set = false;
  pc.last_action_a = 0;
  pc.last_action_b = 0;
  pc.last_action_record = nullptr;
}

// A step closed with step_flag but without turn_flag leaves the turn open: from 7 and 7 the
// counters go to 8 and 7. The comparison is unsigned.
bool turn_left_open(const system_t& system) {
  return static_cast<std::uint32_t>(system.turn_second) < static_cast<std::uint32_t>(system.turn_first);
}

step_scope_t::step_scope_t(system_t& system, act::order_list_t& orders)
    : system_(&system), orders_(&orders), turnend_(std::make_shared<act::turnend_t>()) {
  // A fifth more room than there are units: 50 units reserve 60 orders.
  const std::size_t wanted = system.units.size() * 120 / 100;
  if (orders.capacity() < wanted) orders.reserve(wanted);
  // Guarantees at least one free slot, so that an otherwise unused list takes the turn end order
  // without allocating.
  if (orders.capacity() == orders.size()) orders.reserve(orders.size() + 1);
  reset_player_action(system);
}

// Leaving the scope early, even by an exception, still closes the step; closed_ makes a second
// close harmless.
step_scope_t::~step_scope_t() { close(); }

void step_scope_t::close() noexcept {
  if (closed_) return;
  closed_ = true;
  if (step_flag) {
    ++system_->turn_first;
    // The step counter of the floor milestones and the status refresh.
    ++system_->turn_total;
  }
  if (turn_flag) {
    ++system_->turn_second;
    try {
      reset_player_action(*system_);
    } catch (...) {
      // The player's controller could not be made: its fields stay.
    }
  }
  // The flags are read only now, so the step may set them at any time before the close.
  turnend_->first_flag = step_flag;
  turnend_->reset_rhythm = turn_flag;
  // The room was reserved at the opening; the step's own orders may have
  // used it up, and then only this append can fail.
  try {
    orders_->push_back(std::move(turnend_));
  } catch (...) {
    try {
      LOG::logstream() << "unit step: no room for the turn end order" << LOG::log_end_line;
    } catch (...) {
    }
  }
}

void count_down_reserves(system_t& system, act::order_list_t& orders, std::int32_t spare,
                         const std::shared_ptr<unit::unit_t>& actor) {
  auto& pending = data::dung2_store().pending;
  // Records already counted and kept: a walk that goes on from a fired
  // entry's key skips them.
  std::set<const data::reserve_t<0>*> kept;
  auto it = pending.begin();
  while (it != pending.end()) {
    if (!it->second) {
      it = pending.erase(it);
      continue;
    }
    data::reserve_t<0>& record = *it->second;
    // A count of 4 runs out after two steps, or after four while the owner's passive comparison is
    // not 0. An owner missing from the unit map leaves the faster pace.
    std::int32_t decrement = 2;
    auto owner = system.units.find(record.id);
    if (owner != system.units.end()) {
      const auto* unit = dynamic_cast<const unit::unit_t*>(owner->second.get());
      if (unit && unit->compare_passives_28_27() != 0) decrement = 1;
    }
    // A saved count near INT_MIN stays due instead of wrapping.
    const std::int64_t left = std::int64_t{record.second} - decrement;
    record.second = left < std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::min()
                                                                     : static_cast<std::int32_t>(left);
    if (record.second > 0) {
      kept.insert(&record);
      ++it;
      continue;
    }
    const std::int32_t key = it->first;
    // Taking the node out keeps the record alive while it fires and lets the handlers change the
    // map freely.
    auto node = pending.extract(it);
    if (node.mapped()->kind == 1 || node.mapped()->kind == 2)
      turn_step().perform_reserve(*node.mapped(), orders, system, spare, actor);
    else if (const auto* parked = dynamic_cast<const data::reserve_t<3>*>(node.mapped().get()))
      logic::bring_back_parked_unit(*parked, {orders, nullptr}, system, nullptr);
    // The search starts again from the key because firing may have added or removed entries, which
    // could leave a saved iterator dangling.
    it = pending.lower_bound(key);
    while (it != pending.end() && it->first == key && it->second && kept.count(it->second.get())) ++it;
  }
}

void run_step_end(system_t& system, act::order_list_t& orders, const std::shared_ptr<unit::unit_t>& current,
                  act::action_t* player_action, bool skip, std::int32_t& refresh_request) {
  // Serves a request that was already waiting, with the player's action at hand. Without an active
  // player it stays at -1 and is tried again below.
  if (refresh_request == -1) {
    if (std::shared_ptr<unit::unit_t> player = system.active_player()) {
      turn_step().refresh_player_markers(orders, player_action, *player, unit_cell(*player), 0, true);
      refresh_request = 0;
    }
  }
  run_floor_timers(system, orders, current, skip, refresh_request);
  count_down_reserves(system, orders, 0, current);
  // Catches a request raised by the timers or still unserved; this refresh carries no player
  // action.
  if (refresh_request == -1) {
    if (std::shared_ptr<unit::unit_t> player = system.active_player()) {
      turn_step().refresh_player_markers(orders, nullptr, *player, unit_cell(*player), 0, true);
      refresh_request = 0;
    }
  }
}

}  // namespace varune::battle::step

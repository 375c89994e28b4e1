/*
 * Turns the floor's timed records into orders at the step start. The world stop and the loss state
 * share one path: a record in the system's floor state is counted down, cleared when it runs out,
 * and followed by a closing order and a log line on the caller's list. The darkness has no count
 * and goes by who holds passive 131. Trap respawn keeps its due turn in the dungeon store instead
 * of the floor state, and puts the traps down at once, so its order only carries the new objects.
 */
#include "battle/logic/timed_states.h"

#include <algorithm>
#include <climits>
#include <set>
#include <utility>

#include "battle/act/orders.h"
#include "battle/act/suborders.h"
#include "battle/records/btText.h"
#include "battle/records/decision_serial.h"
#include "battle/floor/floor_select.h"
#include "battle/setup/populate.h"
#include "battle/step/order_makers.h"
#include "battle/step/passive_callbacks.h"
#include "battle/logic/view_refresh.h"
#include "battle/scene/system.h"
#include "battle/unit/lower.h"
#include "battle/unit/names.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"

namespace varune::battle::step {

namespace detail_timed_states {

constexpr std::int32_t kWorldStopText = 241;
constexpr std::int32_t kLossText = 197;
constexpr std::int32_t kTrapRespawnPassive = 14;
constexpr std::int32_t kDarknessPassive = 131;

// The expanded text and the unit's name go through one builder, text first, and are narrowed at
// the end for the log order's text field.
text_t unit_line(std::int32_t id, const unit::unit_t& unit) {
  text_builder_t b;
  expand_text_tags(b, id, 0);
  unit::unit_colored_name(b, unit);
  return to_narrow_text(b.text);
}

// The partner alone, or nobody.
void name_partner(act::toppable_t& order, const unit::unit_t* partner) {
  if (partner)
    set_subject_form(order, *partner);
  else
    set_bare_form(order);
}

// The order closing a timed state, then its log line (wait 0).
template <class Order>
void push_state_end(act::order_list_t& orders, const unit::unit_t& unit, const unit::unit_t* partner,
                    std::int32_t text_id) {
  // The closing order is queued ahead of the log line. Both take the partner as subject, while the
  // text itself is about the unit, so the two arguments must not be swapped.
  auto end = std::make_shared<Order>();
  name_partner(*end, partner);
  orders.push_back(std::move(end));
  auto log = std::make_shared<act::log_t>();
  log->serial = decision_serial();
  log->text = unit_line(text_id, unit);
  log->delay = 0.0;
  name_partner(*log, partner);
  orders.push_back(std::move(log));
}

// Whether the state's remaining steps ran out now.
bool count_down(std::int32_t& steps) {
  // A count already at INT_MIN stays there rather than wrapping.
  if (steps != INT_MIN) --steps;
  // A count of 3 gives 2, 1 and then 0, so the third call ends the state. A count already at 0 or
  // below ends it at the next call.
  return steps <= 0;
}

// Entries of the unit map that are not units, null ones included, fail the cast and are passed
// over.
bool someone_holds_darkness(const system_t& system) {
  for (const auto& [id, object] : system.units) {
    const auto* u = dynamic_cast<const unit::unit_t*>(object.get());
    if (u && u->has_passive(kDarknessPassive)) return true;
  }
  return false;
}

std::int32_t count_traps(const system_t& system) {
  std::int32_t n = 0;
  for (const auto& entry : system.lowers.entries)
    if (entry.object && is_trap_object(*entry.object)) ++n;
  return n;
}

// Word 6 of the dungeon store holds the turn of the next respawn, with 0 for none scheduled. Use
// this accessor only to write, since it takes the record for change; reading goes through
// next_respawn_turn.
std::int32_t& next_respawn_turn_for_change() {
  return data::dungeon_store_t::body_for_change(data::dungeon_store()).ints[6];
}

std::int32_t next_respawn_turn() { return data::dungeon_store_t::body(data::dungeon_store()).ints[6]; }

}  // namespace detail_timed_states

void end_world_stop_step(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* partner) {
  namespace d = detail_timed_states;
  if (!unit.system) return;
  auto& stw = unit.system->floor_state.stw;
  // The count is touched only while a record exists, and the record is dropped before the orders
  // are pushed, so a state closes once.
  if (!stw || !d::count_down(stw->turns)) return;
  stw.reset();
  d::push_state_end<act::restore_the_world_t>(orders, unit, partner, d::kWorldStopText);
}

void end_loss_step(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* partner) {
  namespace d = detail_timed_states;
  if (!unit.system) return;
  auto& loss = unit.system->floor_state.loss;
  if (!loss || !d::count_down(*loss)) return;
  loss.reset();
  d::push_state_end<act::show_loss_t>(orders, unit, partner, d::kLossText);
}

// False covers two cases: there was no darkness, or a unit still holds the passive. In both
// nothing is queued and the floor state stays as it was.
bool push_show_dark(system_t& system, act::order_list_t& orders, const unit::unit_t* partner, bool single) {
  if (!system.floor_state.dkfh || detail_timed_states::someone_holds_darkness(system)) return false;
  system.floor_state.dkfh.reset();
  auto dark = std::make_shared<act::show_dark_t>();
  set_bare_form(*dark);
  // The order keeps its bare form even with a partner; only the unit id is filled in.
  if (partner) dark->unit = partner->id;
  dark->wait_idle = single;
  dark->density = 0.0f;
  dark->dark_mode = 1;
  orders.push_back(std::move(dark));
  return true;
}

// The same test and clearing as push_show_dark, but the result joins the suborders of an order
// under construction, which owns it. Whichever of the two runs first clears the record, so the
// other then returns false.
bool push_show_dark_so(system_t& system, act::action_t& order) {
  if (!system.floor_state.dkfh || detail_timed_states::someone_holds_darkness(system)) return false;
  system.floor_state.dkfh.reset();
  auto dark = std::make_unique<act::show_dark_so>();
  dark->density = 0.0f;
  dark->dark_mode = 1;
  order.suborders.push_back(std::move(dark));
  return true;
}

void push_discard(act::order_list_t& orders, std::vector<std::shared_ptr<void>> objects) {
  auto discard = std::make_shared<act::discard_t>();
  set_bare_form(*discard);
  discard->objects = std::move(objects);
  orders.push_back(std::move(discard));
}

// The returned function holds references to the three counters, so it must not outlive them. With
// 2 traps down, a row of amount 3 and limit 4 has room for 2: traps becomes 4 and add 2. A
// following row with limit 4 finds no room and adds nothing.
std::function<bool(const info::passiveinf_t&)> count_trap_respawn(std::int32_t& traps, std::int32_t& add,
                                                                  std::int32_t& interval) {
  return [&traps, &add, &interval](const info::passiveinf_t& row) {
    const std::int32_t amount = ivalue(row, 0);
    // The subtraction is done in 64 bits because an extreme limit could overflow 32. Room is
    // negative when the floor already exceeds this row's limit, and then nothing is taken.
    const std::int64_t room = static_cast<std::int64_t>(ivalue(row, 1)) - traps;
    std::int64_t taken = 0;
    if (amount <= room)
      taken = std::max<std::int64_t>(amount, 0);
    else
      taken = std::max<std::int64_t>(room, 0);
    // Both stay within the limit's range: taken never exceeds limit - traps.
    traps = static_cast<std::int32_t>(traps + taken);
    add = static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(add) + taken, INT_MAX));
    // A row shortens the interval even when it had no room to add a trap.
    interval = std::min(interval, ivalue(row, 2));
    return false;
  };
}

void respawn_traps(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t*) {
  namespace d = detail_timed_states;
  if (!unit.system) return;
  system_t& system = *unit.system;
  if (!unit.has_passive(d::kTrapRespawnPassive)) {
    // Written (and so marked changed) even when nothing was scheduled.
    d::next_respawn_turn_for_change() = 0;
    return;
  }
  // With interval 5, a first call at turn 10 finds 0, lays nothing and schedules turn 15. The call
  // at turn 15 lays traps and schedules turn 20.
  const std::int32_t scheduled = d::next_respawn_turn();
  const std::int32_t now = system.turn_second;
  if (scheduled > now) return;
  std::int32_t traps = d::count_traps(system);
  std::int32_t add = 0;
  std::int32_t interval = INT_MAX;
  unit.has_passive_if(d::kTrapRespawnPassive, count_trap_respawn(traps, add, interval));
  if (interval == INT_MAX) interval = 1;
  if (add > 0 && scheduled != 0) {
    // The new traps are found by comparing the floor's objects before and after the call, so this
    // snapshot has to be taken before add_initial_trap runs.
    std::set<const unit::lower_t*> before;
    for (const auto& entry : system.lowers.entries) before.insert(entry.object.get());
    add_initial_trap(system, nullptr, add, true, INT_MIN, false, true);
    std::vector<std::shared_ptr<void>> placed;
    for (const auto& entry : system.lowers.entries)
      if (entry.object && before.count(entry.object.get()) == 0) placed.push_back(entry.object);
    push_discard(orders, std::move(placed));
  }
  // max(interval, 1) + now, saturated, and at least 1.
  const std::int64_t next = static_cast<std::int64_t>(std::max(interval, 1)) + now;
  // The lower bound of 1 keeps a scheduled turn from reading as 0, which would make the next call
  // skip laying traps.
  d::next_respawn_turn_for_change() =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(next, 1, INT_MAX));
}

}  // namespace varune::battle::step

/*
 * Adds units to the floor at intervals and counts down its two timed states, appending the
 * resulting orders to the caller's list. run_floor_timers drives this: the spawn step goes first,
 * so a state in its last turn still affects that turn's interval and cap, and then each state is
 * counted down. Both states share one expiry routine, which differs only in the order type and the
 * text. When the second state ends, the condition display of the floor's units is rebuilt.
 */
#include "battle/step/spawning.h"

#include <climits>
#include <cmath>

#include "battle/btText.h"
#include "battle/floor_state.h"
#include "battle/logic/controllers.h"
#include "battle/logic/dungeon_random.h"
#include "battle/logic/order_makers.h"
#include "battle/ports/turn_step.h"
#include "battle/step/order_makers.h"
#include "battle/system.h"
#include "battle/unit/unit.h"

namespace varune::battle::step {

namespace detail_spawning {

// Bit 1 of the row's kind flags: a unit that never counts.
bool never_counts(const unit::object_t& object) {
  return object.current_row && object.current_row->has(info::fields::creature::standing);
}

bool alive(const std::shared_ptr<unit::unit_t>& unit) { return unit && unit->life() >= 1.0; }

// The subject of the step-end orders: the current actor while alive.
void set_subject(act::toppable_t& order, const std::shared_ptr<unit::unit_t>& current) {
  order.unit = alive(current) ? current->id : 0;
  order.units.clear();
  order.follow_chain = false;
  order.wait_idle = true;
}

template <class Show>
bool expire_state(const std::shared_ptr<unit::unit_t>& current, act::order_list_t& orders,
                  std::unique_ptr<alert_state_t>& slot, std::int32_t text_id) {
  if (!slot) return false;
  // The count drops before the test, so a state with 1 turn left ends on this call and one with 3
  // ends on the third.
  if (--slot->turns >= 1) return false;
  slot.reset();
  auto show = std::make_shared<Show>(0);
  set_subject(*show, current);
  // The order carries the off state, so it ends the display rather than starting it.
  show->on = false;
  orders.push_back(std::move(show));
  text_builder_t b;
  expand_text_tags(b, text_id, 0);
  text_t text = to_narrow_text(b.text);
  // Null or empty text only suppresses the log line; the show order is already queued and the
  // expiry is still reported.
  if (text.c_str() && *text.c_str()) {
    if (alive(current))
      orders.push_back(make_unit_log(*current, text));
    else
      push_log(orders, text);
  }
  return true;
}

}  // namespace detail_spawning

namespace dsp = detail_spawning;

std::int32_t uniform_int_in_range(std::int32_t lo, std::int32_t hi, xorshift64_t& engine) {
  // An empty or single-value range returns without a draw, leaving the engine untouched.
  if (hi <= lo) return lo;
  return uniform_int(engine, lo, hi);
}

std::int32_t spawn_period(std::int32_t interval, double factor, bool hasted) {
  const double product = static_cast<double>(interval) * factor;
  std::int32_t n = interval;
  // Converting a NaN or out-of-range double to an integer is undefined, so NaN keeps the plain
  // interval and values beyond the limits are clamped.
  if (!std::isnan(product)) {
    if (product >= static_cast<double>(INT_MAX))
      n = INT_MAX;
    else if (product <= static_cast<double>(INT_MIN))
      n = INT_MIN;
    else
      n = static_cast<std::int32_t>(product);
  }
  if (n < 1) n = 1;
  // Halving truncates but never goes below 1. An interval of 30 with factor 1.5 gives 45, and 22
  // when hasted.
  if (hasted) n = n / 2 < 1 ? 1 : n / 2;
  return n;
}

bool spawn_turn_due(std::int32_t turn, std::int32_t period, bool hasted) {
  std::uint32_t t = static_cast<std::uint32_t>(turn);
  // The turn count is halved to match the halved period. Truncation maps 44 and 45 both to 22, so
  // with a period of 22 both are due. A count of 0 is due for every period of at least 1.
  if (hasted) t /= 2;
  return period >= 1 && t % static_cast<std::uint32_t>(period) == 0;
}

void spawn_step(system_t& system, act::order_list_t& orders, const std::shared_ptr<unit::unit_t>& current,
                std::int32_t& refresh_request) {
  // The cast reads the entry as a signed 16-bit number, so a value with the top bit set is
  // negative and turns spawning off.
  const std::int32_t interval = static_cast<std::int16_t>(system.spawn_record[kSpawnInterval]);
  if (!system.spawning || interval <= 0) return;
  const floor_state_t& fs = system.floor_state;
  double factor = 1.0;
  // The rates add up rather than multiply: two states at 0.5 each give a factor of 2.0.
  if (fs.alert) factor += fs.alert->rate;
  if (fs.anacoustic) factor += fs.anacoustic->rate;
  const std::shared_ptr<unit::unit_t> player = system.active_player();
  const bool hasted = player && player->compare_passives_27_28() != 0;
  const std::int32_t n = spawn_period(interval, factor, hasted);
  if (!spawn_turn_due(system.turn_second, n, hasted)) return;
  const std::int32_t lower = static_cast<std::int8_t>(system.spawn_record[kSpawnLower]);
  const std::int32_t upper = static_cast<std::int8_t>(system.spawn_record[kSpawnUpper]);
  // Unless the lower bound is below the upper one, it is used as it stands and the dungeon engine
  // is not advanced.
  std::int32_t cap = lower;
  if (lower < upper) {
    xorshift64_t engine;
    engine.x = logic::dungeon_engine_state();
    // A xorshift state of 0 stays 0 for ever, so it is replaced by the standard seed before
    // drawing.
    if (engine.x == 0) engine.x = 0x0139408DCBBF7A44ull;
    cap = uniform_int_in_range(lower, upper, engine);
    logic::set_dungeon_engine_state(engine.x);  // marks the record changed
  }
  // A negative cap stops the step before the extras are added, so they cannot lift it: -1 with an
  // extra of 3 spawns nothing. A cap that goes negative only through the extras becomes 0 instead.
  if (cap < 0) return;
  if (fs.alert) cap += fs.alert->extra;
  if (fs.anacoustic) cap += fs.anacoustic->extra;
  if (cap < 0) cap = 0;
  std::int32_t count = 0;
  for (const auto& [id, object] : system.units) {
    // The map also holds objects that are not units; the cast gives null for them and they are not
    // counted.
    const auto* u = dynamic_cast<const unit::unit_t*>(object.get());
    if (u && u->type_word().foe_flags() != 0 && !dsp::never_counts(*u) && u->life() >= 1.0) ++count;
  }
  // A count equal to the cap still goes ahead: with a cap of 3, three counted units allow a spawn
  // and four do not.
  if (count > cap) return;
  const auto added = turn_step().spawn_units(system, INT_MIN, INT_MIN, 4, 1, 0, 0);
  for (const std::shared_ptr<unit::unit_t>& unit : added) {
    if (!unit) continue;
    auto order = std::make_shared<act::add_unit_actor_t>(0);
    dsp::set_subject(*order, dsp::alive(current) ? current : nullptr);
    static_cast<act::base_add_unit_actor_t&>(*order) = act::base_add_unit_actor_t(unit);
    order->appearance = 1;
    orders.push_back(std::move(order));
    // Requested only once a unit has really been added; an empty result leaves the caller's value
    // alone.
    refresh_request = -1;
  }
}

bool expire_alert(const std::shared_ptr<unit::unit_t>& current, act::order_list_t& orders,
                  std::unique_ptr<alert_state_t>& slot) {
  return dsp::expire_state<act::show_alert_t>(current, orders, slot, 144);
}

bool expire_anacoustic(const std::shared_ptr<unit::unit_t>& current, act::order_list_t& orders,
                       std::unique_ptr<alert_state_t>& slot) {
  return dsp::expire_state<act::show_anacoustic_t>(current, orders, slot, 259);
}

std::shared_ptr<act::actor_condition_t> make_actor_condition(const unit::unit_t* subject, gameid::UNIT_ID unit_id,
                                                             std::vector<std::int32_t>&& conditions,
                                                             std::vector<std::int32_t>&& passive_conditions) {
  auto order = std::make_shared<act::actor_condition_t>(0);
  order->unit = subject ? subject->id : 0;
  order->follow_chain = false;
  order->wait_idle = true;
  order->target = unit_id;
  order->conditions = std::move(conditions);
  order->extra = std::move(passive_conditions);
  return order;
}

// Shared conditions are dropped once before the walk, and each unit's records are released just
// before its lists are built. Each order has the same subject but its own target, and a null
// subject is written as id 0.
void refresh_condition_actors(system_t& system, act::order_list_t& orders, const unit::unit_t* current) {
  unit::drop_shared_append_conditions();
  for (const auto& [id, object] : system.units) {
    auto* u = dynamic_cast<unit::unit_t*>(object.get());
    if (!u) continue;
    u->release_records();
    auto [conditions, passives] = logic::condition_display_lists(*u);
    orders.push_back(make_actor_condition(current, u->id, std::move(conditions), std::move(passives)));
  }
}

void run_floor_timers(system_t& system, act::order_list_t& orders, const std::shared_ptr<unit::unit_t>& current,
                      bool skip, std::int32_t& refresh_request) {
  // skip and stw hold back only the spawning; both states below still count down.
  if (!skip && !system.floor_state.stw) spawn_step(system, orders, current, refresh_request);
  if (expire_alert(current, orders, system.floor_state.alert)) {
    // Once the alert ends, each unit with foe flags loses the trail held in its controller.
    for (const auto& [id, object] : system.units) {
      auto* u = dynamic_cast<unit::unit_t*>(object.get());
      if (u && u->type_word().foe_flags() != 0) logic::npc_controller(*u).trail.clear();
    }
  }
  if (expire_anacoustic(current, orders, system.floor_state.anacoustic))
    refresh_condition_actors(system, orders, dsp::alive(current) ? current.get() : nullptr);
}

}  // namespace varune::battle::step

#pragma once
// The end-of-step spawning of new enemies, and the run-down of the alert
// and silence states that speed it up while they last.
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/act/order.h"
#include "battle/act/orders.h"
#include "vlib/rng.h"

namespace varune::battle {
class system_t;
struct alert_state_t;
}  // namespace varune::battle
namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::step {

// The floor's spawn values in system_t::spawn_record.
inline constexpr std::size_t kSpawnInterval = 0;  // turns between spawns
inline constexpr std::size_t kSpawnLower = 1;     // population bounds
inline constexpr std::size_t kSpawnUpper = 2;

// A uniform integer in [lo, hi] by the rejection rule over 32-bit outputs;
// lo when hi <= lo, nothing drawn.
std::int32_t uniform_int_in_range(std::int32_t lo, std::int32_t hi, xorshift64_t& engine);

// The spawn period: interval × factor toward zero (saturating; a factor
// that is not a number gives the interval), at least 1; halved (at least 1)
// for a hasted player.
std::int32_t spawn_period(std::int32_t interval, double factor, bool hasted);
// Whether the turn counter falls on the period (halved for a hasted player).
bool spawn_turn_due(std::int32_t turn, std::int32_t period, bool hasted);

// The spawn of one step end: new units get their add_unit_actor_t orders
// (the current actor as subject while alive) and the refresh request
// becomes -1. The caller skips it for a skipped step or a stopped world.
void spawn_step(system_t& system, act::order_list_t& orders, const std::shared_ptr<unit::unit_t>& current,
                std::int32_t& refresh_request);

// One step of a state's count; at 0 the state ends: the slot is emptied,
// its show order (shown 0) and its end text (btText 144 for the alert, 259
// for the silence) are appended. True when it ended now.
bool expire_alert(const std::shared_ptr<unit::unit_t>& current, act::order_list_t& orders,
                  std::unique_ptr<alert_state_t>& slot);
bool expire_anacoustic(const std::shared_ptr<unit::unit_t>& current, act::order_list_t& orders,
                       std::unique_ptr<alert_state_t>& slot);

std::shared_ptr<act::actor_condition_t> make_actor_condition(const unit::unit_t* subject, gameid::UNIT_ID unit_id,
                                                             std::vector<std::int32_t>&& conditions,
                                                             std::vector<std::int32_t>&& passive_conditions);
// After the silence: every unit (unit-map order) shows its conditions
// again, with the current actor as subject (none when null).
void refresh_condition_actors(system_t& system, act::order_list_t& orders, const unit::unit_t* current);

// The end-of-step part of the timed floor states: spawning (unless
// skipped or the world stands still), the alert's expiry (which clears
// every enemy controller's records), the silence's with its refresh.
void run_floor_timers(system_t& system, act::order_list_t& orders, const std::shared_ptr<unit::unit_t>& current,
                      bool skip, std::int32_t& refresh_request);

}  // namespace varune::battle::step

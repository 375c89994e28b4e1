#pragma once
// The floor-wide timed states at the player's step start: the world stop
// and the loss state count down and end with a log line and an order, the
// darkness lifts once nobody holds its source (passive 131), and a player
// with passive 14 gets traps back on the floor at its interval.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "battle/act/action.h"
#include "battle/act/order.h"

namespace varune::info {
struct passiveinf_t;
}
namespace varune::battle {
class system_t;
}
namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::step {

// The world stop (text 241, restore_the_world_t) and the loss state (text
// 197, show_loss_t) lose one step; at 0 the record goes and the order and
// the log line follow, both naming the partner alone or nobody.
void end_world_stop_step(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* partner);
void end_loss_step(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* partner);

// Lifts the darkness unless a unit of the unit map holds passive 131: a
// show_dark_t naming the partner (single-subject mode only when `single`),
// or a show_dark_so in the order being built. True when it lifted.
bool push_show_dark(system_t& system, act::order_list_t& orders, const unit::unit_t* partner, bool single);
bool push_show_dark_so(system_t& system, act::action_t& order);

// One discard_t that keeps the objects until it is reached.
void push_discard(act::order_list_t& orders, std::vector<std::shared_ptr<void>> objects);

// The kind-14 walk: per record (amount, limit, interval) the traps that
// fit below the limit are added to `traps` and `add`; the least interval
// is kept. Answers false, so every record is visited.
std::function<bool(const info::passiveinf_t&)> count_trap_respawn(std::int32_t& traps, std::int32_t& add,
                                                                  std::int32_t& interval);

// The trap respawn of the player's step start. A unit without passive 14
// clears a scheduled respawn. Traps are laid only when the scheduled turn
// has come and one was scheduled; the next one is always scheduled.
void respawn_traps(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* partner);

}  // namespace varune::battle::step

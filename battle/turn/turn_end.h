#pragma once
// The bracket of one unit step: opening it clears the player's action
// fields; closing it counts the step and the turn as its flags say and
// appends the one turnend_t order, last in the step's orders, also while
// the step unwinds from an exception. Between the two, the step end counts
// the pending effects down.
#include <cstdint>
#include <memory>

#include "battle/act/order.h"

namespace varune::battle {
class system_t;
}
namespace varune::battle::unit {
class unit_t;
}
namespace varune::battle::act {
class action_t;
}

namespace varune::battle::step {

// Clears the active player's last action (flag and both words).
void reset_player_action(system_t& system);

// A step was counted whose turn was not (an item stop, a stopped step): the
// turn stays open until a continuing step ends it.
bool turn_left_open(const system_t& system);

class step_scope_t {
 public:
  // Reserves room for the step's orders (units × 120 / 100) and the turn
  // end order itself, then clears the player's action.
  step_scope_t(system_t& system, act::order_list_t& orders);
  ~step_scope_t();
  step_scope_t(const step_scope_t&) = delete;
  step_scope_t& operator=(const step_scope_t&) = delete;

  // Counts and appends the turn end once; later calls do nothing. Never
  // throws: the order was made when the scope opened.
  void close() noexcept;

  bool step_flag = true;  // false: the step continues a turn
  bool turn_flag = true;  // false: the turn stays open

 private:
  system_t* system_;
  act::order_list_t* orders_;
  std::shared_ptr<act::turnend_t> turnend_;
  bool closed_ = false;
};

// Counts the pending effects of the second dungeon record down (by 2, by 1
// for an owner on the floor that is slowed) and fires the due ones of kinds
// 1 and 2; entries without a record go. A firing may call off or add
// entries: the walk goes on after the fired entry's key in the map as it
// is then, so called-off entries never fire and entries added further on
// are met.
void count_down_reserves(system_t& system, act::order_list_t& orders, std::int32_t spare,
                         const std::shared_ptr<unit::unit_t>& actor);

// The step end after the phase rows: the deferred marker refresh (request
// -1), spawning and the timed floor states, the pending effects, and a
// second refresh when spawning asked for one. The request ends at 0 when
// there is an active player.
void run_step_end(system_t& system, act::order_list_t& orders, const std::shared_ptr<unit::unit_t>& current,
                  act::action_t* player_action, bool skip, std::int32_t& refresh_request);

}  // namespace varune::battle::step

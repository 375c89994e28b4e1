#pragma once
// Companions joining and leaving between actions: the waiting companion
// brought in by the turn step, and companions sent away. The orders go
// into the step's order list, or become parts of the order being built
// when the caller passes one.
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/act/action.h"
#include "battle/act/order.h"
#include "data/levels.h"
#include "stratum/grid.h"

namespace varune::battle {
class system_t;
}
namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::logic {

// A companion waiting to join: where it would like to stand, its level
// triple, the id it must not be (extra) and the row list it comes from.
struct join_request_t {
  stratum::int_point_t preferred{};
  info::level_state_t levels{};
  std::int32_t extra_id = 0;
  std::int32_t selection_id = 0;
};

// The dungeon record's join generator (marked changed first).
std::uint32_t& join_random_state();

// Makes or finds the companion's record: 0 without one; 1 when its row
// carries the inherit flag and took the triple; else -1.
std::int32_t inherit_valet_state(std::int32_t valet_id, const info::level_state_t& triple);

// Brings in a companion drawn for the request; null when nobody came.
std::shared_ptr<unit::unit_t> join_pending_valet(battle::system_t& system, act::order_list_t& orders,
                                                 const join_request_t& request, act::action_t* current);
// Places the companion and appends its arrival (hold, singly 35, cockpit,
// message).
std::shared_ptr<unit::unit_t> place_joining_valet(battle::system_t& system, act::order_list_t& orders,
                                                  std::int32_t valet_id, std::int32_t skill_id,
                                                  stratum::int_point_t preferred, std::int32_t extra_id,
                                                  act::action_t* current);

// A holder of passive 134 loses its condition 0x2400002b.
void strip_follower_conditions(unit::unit_t& unit);
// Sends a companion away: life 0, text 233, its departure and body, and
// the darkness lifted when it may be.
void dismiss_unit(unit::unit_t& unit, act::order_list_t& orders);
// The same for each unit; a hugged one loses its hug condition first, the
// change logged.
void dismiss_unit_list(const std::vector<std::shared_ptr<unit::unit_t>>& units, act::order_list_t& orders);

}  // namespace varune::battle::logic

#pragma once
// The NPC decision: one numbered decision per call, handed to the enemy or
// the valet decider by the unit's class, and the movement steps the
// deciders take (defined with the step machinery).
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/act/order.h"
#include "stratum/grid.h"

namespace varune::battle::unit {
class unit_t;
struct area_t;
}  // namespace varune::battle::unit

namespace varune::battle::logic {

class ai_t;

// Picks the decider of a unit and numbers the decisions. The deciders are
// the class's own; a derived class may replace them (tests do).
class npc_dispatch_t {
 public:
  virtual ~npc_dispatch_t() = default;

  // Raises the decision serial by one, then: an enemy's decision (both
  // reaction plans settled after a nonzero verdict, the side step first),
  // a valet's decision, or 0 for any other unit. Without a main target the
  // serial is still raised and the answer is 0 (the player may have fallen
  // earlier in the same step). Verdict: above 0 acted, -1 passed, 0 nothing.
  std::int32_t decide(act::order_list_t& orders, std::int32_t step, unit::unit_t& unit, std::int32_t mode,
                      unit::unit_t* main_target, std::int32_t phase, bool may_use_skill, bool may_move,
                      bool follow_flag);

 private:
  // Not built yet: both answer 0 (nothing done).
  virtual std::int32_t decide_enemy_action(act::order_list_t& orders, std::int32_t step, unit::unit_t& unit,
                                           std::int32_t mode, unit::unit_t& main_target, std::int32_t phase,
                                           bool may_use_skill, bool may_move);
  virtual std::int32_t decide_valet_action(act::order_list_t& orders, std::int32_t step, unit::unit_t& unit,
                                           std::int32_t mode, unit::unit_t& main_target, std::int32_t phase,
                                           bool may_use_skill, bool may_move, bool follow_flag);
};

// The program's dispatch (npc_dispatch_t::decide).
std::int32_t decide_npc_action(act::order_list_t& orders, std::int32_t step, unit::unit_t& unit, std::int32_t mode,
                               unit::unit_t* main_target, std::int32_t phase, bool may_use_skill, bool may_move,
                               bool follow_flag);

// --- the movement steps of the deciders ---
// `mode` is the decision's mode (0..2); steps made go into `orders`
// through make_move_order. Results: 1 a step, -1 staying chosen, 0 nothing.

struct step_candidate_t;
struct position_guard_t;

// The unit's eight neighbour positions, shuffled with stream 0.
std::vector<step_candidate_t> shuffled_step_candidates(unit::unit_t& unit);
// Tries the candidates in order: a stay candidate answers -1, the first
// allowed direction is taken (1), none 0.
std::int32_t try_step_candidates(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode,
                                 std::int32_t avoid_marked, const std::vector<step_candidate_t>& candidates,
                                 std::int32_t area_flags);
bool try_step_candidates_in_mode(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode,
                                 std::int32_t avoid_marked, const std::vector<step_candidate_t>& candidates);
// A step that keeps off the cells the unit just left; 0 with an empty trail.
std::int32_t trail_step(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode);

std::int32_t step_toward_area(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode,
                              std::int32_t must_move, std::int32_t avoid_marked, const unit::area_t& goal);
bool step_toward_cell(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode, std::int32_t must_move,
                      std::int32_t avoid_marked, stratum::int_point_t cell_point);
std::int32_t approach_area(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode, std::int32_t must_move,
                           std::int32_t engage, bool weigh_neighbours, std::int32_t room, const unit::area_t& goal,
                           bool* out_blocked);

bool step_away_from_points(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode,
                           const std::vector<stratum::float_point_t>& points);
bool step_away_from_unit(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode,
                         const unit::unit_t& other);
bool room_wander_step(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode, std::int32_t room);
bool room_retreat_step(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode, std::int32_t room,
                       const unit::unit_t& other);

// The unit placed on its reserved position for one decision (empty guard
// when it has none), and the release that puts it back.
std::unique_ptr<position_guard_t> reserved_position_guard(unit::unit_t& unit);
void release_position_guard(std::unique_ptr<position_guard_t>& holder);

}  // namespace varune::battle::logic

#pragma once
// The single steps of computer-controlled units: a step candidate (one of
// the eight neighbour positions, or staying), the shuffled list of all
// eight, the loop that takes the first candidate the rules allow, and the
// trail step that walks on without going back over the cells just left.
// Every draw comes from stream 0 of the unit's controller, through the
// rules' shuffle (shuffle_values, vlib/rng.h).
#include <cstdint>
#include <vector>

#include "battle/act/order.h"
#include "stratum/grid.h"

namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::logic {

class log_t;

struct step_candidate_t {
  std::int32_t direction = -1;  // 0..7, -1 stays
  std::int32_t x = 0;           // the area origin after the step
  std::int32_t y = 0;
  std::int32_t cell = -1;       // -1 off the floor
};
using step_candidate_list_t = std::vector<step_candidate_t>;

// The rules' area flags for a decision mode: 3 in mode 2, else 0.
inline std::int32_t step_area_flags(std::int32_t mode) { return mode == 2 ? 3 : 0; }

// origin moved one cell in `direction` (-1 and 8 or more: not moved).
step_candidate_t make_step_candidate(stratum::int_point_t origin, std::int32_t direction);
// The eight candidates around the unit's area origin, directions 0..7
// shuffled with stream 0 of its controller (made on first use).
step_candidate_list_t shuffled_step_candidates(unit::unit_t& unit);
// Tries the candidates in order: a stay candidate ends with -1 (no order);
// the first direction `area_in_direction` allows with `area_flags` is
// walked through make_move_order and gives 1; none gives 0.
std::int32_t try_step_candidates(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode,
                                 std::int32_t avoid_marked, const step_candidate_list_t& candidates,
                                 std::int32_t area_flags);
// The same with the mode's area flags; true for a step and for a stay.
bool try_step_candidates_in_mode(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode,
                                 std::int32_t avoid_marked, const step_candidate_list_t& candidates);
// Stable: cells off the trail first, then trail cells from the one left
// longest ago to the newest.
void sort_by_trail(step_candidate_list_t& candidates, const log_t& controller);
// 0 with an empty trail (nothing touched); otherwise the goal cell is
// dropped and the shuffled candidates sorted by the trail are tried: 1
// after a step, -1 when none was possible.
std::int32_t trail_step(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode);

}  // namespace varune::battle::logic

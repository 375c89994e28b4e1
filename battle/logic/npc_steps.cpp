/*
 * Chooses single steps for NPC units: the neighbour positions are built as candidates, shuffled
 * with the unit's own generator, optionally ordered by its trail, and tried until one is open. The
 * step itself is made by make_move_order, so the direction walked can still differ from the
 * candidate taken.
 */
#include "battle/logic/npc_steps.h"

#include <algorithm>
#include <cstddef>

#include "battle/unit/controllers.h"
#include "battle/logic/move_order.h"
#include "battle/step/steps.h"
#include "battle/unit/unit.h"
#include "vlib/rng.h"

namespace varune::battle::logic {

step_candidate_t make_step_candidate(stratum::int_point_t origin, std::int32_t direction) {
  step_candidate_t c;
  c.direction = direction;
  // A negative direction stands for staying, so the candidate keeps the origin cell.
  const stratum::int_point_t o = direction < 0 ? stratum::int_point_t{0, 0} : stratum::dir_offset(direction);
  c.x = origin.x + o.x;
  c.y = origin.y + o.y;
  c.cell = stratum::to_grid_no({c.x, c.y});
  return c;
}

step_candidate_list_t shuffled_step_candidates(unit::unit_t& unit) {
  const unit::area_t& a = unit.has_area_t::area;
  step_candidate_list_t candidates;
  candidates.reserve(8);
  for (std::int32_t d = 0; d < 8; ++d) candidates.push_back(make_step_candidate({a.x0, a.y0}, d));
  // The shuffle starts from directions 0 to 7 in order; building them differently would change the
  // outcome for the same seed.
  shuffle_values(npc_controller(unit).seeds[0], candidates.begin(), candidates.end());
  return candidates;
}

std::int32_t try_step_candidates(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode,
                                 std::int32_t avoid_marked, const step_candidate_list_t& candidates,
                                 std::int32_t area_flags) {
  for (const step_candidate_t& c : candidates) {
    // Staying ends the search, so candidates behind it are not tried.
    if (c.direction == -1) return -1;
    if (!area_in_direction(unit, c.direction, area_flags)) continue;
    // The step may stray or be lost, yet the answer is 1 either way.
    make_move_order(orders, unit, mode, avoid_marked, c.direction, false);
    return 1;
  }
  return 0;
}

bool try_step_candidates_in_mode(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode,
                                 std::int32_t avoid_marked, const step_candidate_list_t& candidates) {
  // Staying (-1) also counts as true.
  return try_step_candidates(orders, unit, mode, avoid_marked, candidates, step_area_flags(mode)) != 0;
}

void sort_by_trail(step_candidate_list_t& candidates, const log_t& controller) {
  const cell_queue_t& trail = controller.trail;
  auto position = [&](std::int32_t cell) {
    // A cell not in the trail gets the trail's length, the highest position, and so sorts first.
    // With trail 40, 41, 42 the order is unknown cells, 42, 41, 40; the stable sort keeps the
    // shuffled order among equals.
    return static_cast<std::size_t>(std::find(trail.begin(), trail.end(), cell) - trail.begin());
  };
  std::stable_sort(candidates.begin(), candidates.end(), [&](const step_candidate_t& a, const step_candidate_t& b) {
    return position(a.cell) > position(b.cell);
  });
}

std::int32_t trail_step(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode) {
  ai_t& ai = npc_controller(unit);
  if (ai.trail.empty()) return 0;
  ai.goal_cell = -1;
  step_candidate_list_t candidates = shuffled_step_candidates(unit);
  sort_by_trail(candidates, ai);
  // The list has no stay candidate, so a failed search gives 0, turned here into -1: the unit
  // stays.
  return try_step_candidates(orders, unit, mode, 0, candidates, step_area_flags(mode)) == 1 ? 1 : -1;
}

}  // namespace varune::battle::logic

/*
 * Picks one movement decision for a computer-controlled unit and hands it to the shared step
 * routines, which receive the order list. Stepping away ranks the eight directions itself and
 * passes them on as candidates; wandering and retreating choose a doorway of the room and pass its
 * cell on as the target area. The choices share the controller's goal cell: stepping away clears
 * it, wandering reuses it while it is still a doorway of the given room, and a retreat overwrites
 * it. Random picks here draw from the controller's first seed.
 */
#include "battle/logic/room_steps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "battle/logic/ai_helpers.h"
#include "battle/logic/approach.h"
#include "battle/unit/controllers.h"
#include "battle/logic/npc_steps.h"
#include "battle/logic/reach.h"
#include "battle/scene/system.h"
#include "battle/unit/unit.h"
#include "stratum/floor.h"
#include "vlib/rng.h"

namespace varune::battle::logic {

namespace detail_room_steps {

using stratum::cell_rect_t;
using stratum::float_point_t;
using stratum::grid_no;

// Checks the system, the holder it points to and the floor inside that holder in turn, so null
// means any of them is absent. The result is borrowed, not owned.
const stratum::implement_t* floor_of(const unit::unit_t& u) {
  if (!u.system || !u.system->stratum || !*u.system->stratum) return nullptr;
  return u.system->stratum->get();
}

// The room's doorway cells, ascending (none without a floor or room).
std::vector<grid_no> room_cells(const unit::unit_t& u, std::int32_t room) {
  const stratum::implement_t* floor = floor_of(u);
  if (!floor || room < 0) return {};
  // The cells are copied, which lets room_wander_step shuffle its list without disturbing the
  // floor's own.
  const std::vector<grid_no>& cells = floor->room_exit_cells(static_cast<std::uint32_t>(room));
  return {cells.begin(), cells.end()};
}

float_point_t centre_of(const unit::unit_t& u) { return stratum::rect_center(rect_of(u.has_area_t::area)); }

// One cell as a half-open rectangle: the cell at (3, 4) becomes {3, 4, 4, 5}.
unit::area_t cell_area(grid_no cell) {
  const stratum::int_point_t p = stratum::from_grid_no(cell);
  return {p.x, p.y, p.x + 1, p.y + 1};
}

}  // namespace detail_room_steps

bool step_away_from_points(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode,
                           const std::vector<stratum::float_point_t>& points) {
  using namespace detail_room_steps;
  // Leaves before the goal cell or the seed is touched.
  if (points.empty()) return false;
  const unit::area_t& a = unit.has_area_t::area;
  const stratum::implement_t* floor = floor_of(unit);
  // The corner cell x0, y0 decides between room and corridor, while distances below start from the
  // centre of the area. A negative cell number must not reach room_of_cell.
  const grid_no here = stratum::to_grid_no({a.x0, a.y0});
  const bool in_room = floor && here >= 0 && floor->room_of_cell(here) != -1;
  const float_point_t u = centre_of(unit);
  struct entry_t {
    std::int32_t direction = 0;
    float value = 0.0f;
  };
  std::array<entry_t, 8> entries;
  for (std::int32_t d = 0; d < 8; ++d) entries[static_cast<std::size_t>(d)].direction = d;
  for (const float_point_t& p : points) {
    for (entry_t& e : entries) {
      const stratum::int_point_t o = stratum::dir_offset(e.direction);
      const float dx = std::fabs(u.x + static_cast<float>(o.x) - p.x);
      const float dy = std::fabs(u.y + static_cast<float>(o.y) - p.y);
      // With the unit's centre at (3.5, 3.5), the offset (1, 0) and a point at (1.5, 2.5), dx is 3
      // and dy is 1: the distance is 3 in a room and 4 in a corridor.
      const float dist = in_room ? std::max(dx, dy) : dx + dy;
      // Only the farthest point counts for a direction: distances 2 and 5 give 5.
      e.value = std::max(e.value, dist);
    }
  }
  ai_t& ai = npc_controller(unit);
  // The shuffle has to come before the stable sort: directions of equal value then keep their
  // shuffled order, so ties fall at random.
  shuffle_values(ai.seeds[0], entries.begin(), entries.end());
  std::stable_sort(entries.begin(), entries.end(), [](const entry_t& l, const entry_t& r) { return l.value > r.value; });
  // Cleared before the attempt, so the doorway goal is gone even when no step results.
  ai.goal_cell = -1;
  step_candidate_list_t candidates;
  candidates.reserve(entries.size());
  for (const entry_t& e : entries) candidates.push_back(make_step_candidate({a.x0, a.y0}, e.direction));
  return try_step_candidates(orders, unit, mode, 0, candidates, step_area_flags(mode)) != 0;
}

bool step_away_from_unit(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode, const unit::unit_t& other) {
  // The centre of the other unit is in the list from the start; without a system it is the only
  // point.
  std::vector<stratum::float_point_t> points{detail_room_steps::centre_of(other)};
  if (unit.system) valet_centres(*unit.system, points);
  return step_away_from_points(orders, unit, mode, points);
}

bool room_wander_step(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode, std::int32_t room) {
  using namespace detail_room_steps;
  std::vector<grid_no> cells = room_cells(unit, room);
  if (cells.empty()) return false;
  ai_t& ai = npc_controller(unit);
  grid_no goal = ai.goal_cell;
  // The binary search needs the ascending order of room_cells, so it must run before the shuffle
  // below.
  if (goal != -1 && !std::binary_search(cells.begin(), cells.end(), goal)) ai.goal_cell = goal = -1;
  if (goal == -1) {
    if (ai.entrances.empty()) {
      goal = cells[static_cast<std::size_t>(uniform_below(ai.seeds[0], static_cast<std::int32_t>(cells.size())))];
    } else {
      shuffle_values(ai.seeds[0], cells.begin(), cells.end());
      // Index of the first mention in entrances; a doorway that is not listed gets the list's
      // size, which beats every listed one.
      auto position = [&](grid_no c) {
        return static_cast<std::size_t>(std::find(ai.entrances.begin(), ai.entrances.end(), c) - ai.entrances.begin());
      };
      std::size_t best = 0;
      // With entrances {40, 12} and doorways 12, 40 and 77 the positions are 1, 0 and 2, so 77
      // wins. The strict comparison keeps the first of equals, which the shuffle has made a random
      // one.
      for (std::size_t i = 1; i < cells.size(); ++i)
        if (position(cells[i]) > position(cells[best])) best = i;
      goal = cells[best];
    }
    ai.goal_cell = goal;
  }
  const std::int32_t r = step_toward_area(orders, unit, mode, 0, 1, cell_area(goal));
  // Written again after the step call, so the chosen doorway remains the goal whatever that call
  // left in the field, also when no step was made.
  ai.goal_cell = goal;
  return r != 0;
}

bool room_retreat_step(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode, std::int32_t room,
                       const unit::unit_t& other) {
  using namespace detail_room_steps;
  const std::vector<grid_no> cells = room_cells(unit, room);
  if (cells.empty()) return false;
  const float_point_t a = centre_of(unit);
  const float_point_t b = centre_of(other);
  // Squared distances are enough here, since they are only compared with each other.
  float best = std::numeric_limits<float>::max();
  grid_no chosen = -1;
  for (grid_no c : cells) {
    const stratum::int_point_t p = stratum::from_grid_no(c);
    if (p == stratum::unset_point) continue;
    const auto x = static_cast<float>(p.x);
    const auto y = static_cast<float>(p.y);
    const float da = (a.x - x) * (a.x - x) + (a.y - y) * (a.y - y);
    const float db = (b.x - x) * (b.x - x) + (b.y - y) * (b.y - y);
    // Both comparisons are strict. With da 4 and db 4 the doorway is passed over; with da 4 and db
    // 9 it qualifies, and a later one must have da below 4 to replace it.
    if (da < best && db > da) {
      best = da;
      chosen = c;
    }
  }
  if (chosen == -1) return false;
  const std::int32_t r = step_toward_area(orders, unit, mode, 0, 0, cell_area(chosen));
  npc_controller(unit).goal_cell = chosen;
  return r != 0;
}

}  // namespace varune::battle::logic

/*
 * Chooses the next step that brings a unit nearer to a goal area and hands it over as ranked
 * candidates. approach_area can first weigh the neighbouring positions by distance and by how many
 * units could strike there; if that yields no step, follow_routes tries a cell on the route, then
 * a cell along a shared passage, then the goal itself, each through step_toward_area. Both
 * rankings shuffle the directions with the controller's first seed and then sort stably, so ties
 * fall at random. A nonzero result from try_step_candidates ends the search.
 */
#include "battle/logic/approach.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "battle/unit/controllers.h"
#include "battle/logic/move_order.h"
#include "battle/logic/npc_steps.h"
#include "battle/logic/reach.h"
#include "battle/logic/rules.h"
#include "battle/step/steps.h"
#include "battle/step/geometry.h"
#include "battle/scene/system.h"
#include "battle/unit/unit.h"
#include "stratum/floor.h"
#include "vlib/rng.h"

namespace varune::battle::logic {

namespace detail_approach {

using stratum::cell_rect_t;
using stratum::float_point_t;
using stratum::grid_no;
using stratum::int_point_t;

const stratum::implement_t* floor_of(const unit::unit_t& u) {
  if (!u.system || !u.system->stratum || !*u.system->stratum) return nullptr;
  return u.system->stratum->get();
}

// A missing floor or a negative cell gives -1, the same answer as a cell outside the rooms, so
// callers then use the corridor rules.
std::int32_t room_at(const unit::unit_t& u, grid_no cell) {
  const stratum::implement_t* floor = floor_of(u);
  return floor && cell >= 0 ? floor->room_of_cell(cell) : -1;
}

cell_rect_t shifted(const cell_rect_t& a, std::int32_t d) {
  const int_point_t o = stratum::dir_offset(d);
  return {a.x0 + o.x, a.y0 + o.y, a.x1 + o.x, a.y1 + o.y};
}

unit::area_t one_cell(int_point_t p) { return {p.x, p.y, p.x + 1, p.y + 1}; }

float euclid(float_point_t p, float_point_t q) {
  const float dx = p.x - q.x;
  const float dy = p.y - q.y;
  return std::sqrt(dx * dx + dy * dy);
}

// Options of step_toward_area.
struct goal_option_t {
  // Straight-line distance between the centres, the last tie-break.
  float e = 0.0f;
  std::int32_t m = 0;
  // The main distance: step::rect_distance inside a room, the Manhattan distance elsewhere.
  std::int32_t c = 0;
  std::int32_t marked = 0;
  // -1 stands for staying put.
  std::int32_t direction = -1;
};

// Options of approach_area.
struct approach_option_t {
  std::int32_t threats = 0;
  std::int32_t m = 0;
  std::int32_t c = 0;
  // Low corner the unit would have after the step; count_threats builds the trial area from it.
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t direction = -1;
};

bool is_inert(const unit::unit_t& u) { return u.is_static() || u.static_condition(); }

const unit::unit_t* as_unit(const std::shared_ptr<unit::object_t>& object) {
  return dynamic_cast<const unit::unit_t*>(object.get());
}

// Adds to each option the units whose basic attack would cover the unit
// standing there. The unit's area is moved for the tests and put back.
void count_threats(unit::unit_t& unit, std::vector<approach_option_t>& options) {
  if (!unit.system) return;
  unit::area_t& area = unit.has_area_t::area;
  const unit::area_t kept = area;
  for (const auto& [id, object] : unit.system->units) {
    const unit::unit_t* v = as_unit(object);
    if (!v || v == &unit || is_inert(*v)) continue;
    const info::skillinf_t* row = v->basic_skill_record().row;
    if (!row) continue;
    // The previous round left the area at its last trial position. The reach test has to see the
    // real one, so it is reset for each attacker.
    area = kept;
    if (!unit_reach_test(*v, unit, reach_mode(*row))) continue;
    const point_list_t cells = attack_range_cells_all(*v);
    const bool line = line_flag(*row);
    for (approach_option_t& o : options) {
      // Trial areas are squares of unit.size. The cells and the line flag depend on the attacker
      // alone, so they are worked out once, outside this loop.
      area = {o.x, o.y, o.x + unit.size, o.y + unit.size};
      if (range_covers_area(*v, rect_of(area), line, cells)) ++o.threats;
    }
  }
  area = kept;
}

// A unit of the map whose area holds the cell and which the unit's basic
// attack strikes in direction d.
bool hittable_unit_at(const unit::unit_t& unit, const info::skillinf_t& row, int_point_t cell, std::int32_t d) {
  for (const auto& [id, object] : unit.system->units) {
    const unit::unit_t* v = as_unit(object);
    if (!v || v == &unit) continue;
    const unit::area_t& a = v->has_area_t::area;
    if (cell.x < a.x0 || cell.x >= a.x1 || cell.y < a.y0 || cell.y >= a.y1) continue;
    // A unit that holds the cell but is not struck does not end the search; another one may share
    // the cell.
    if (skill_reaches_unit(unit, *v, row, d)) return true;
  }
  return false;
}

// The route fallback of approach_area.
std::int32_t follow_routes(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode, std::int32_t must_move,
                           std::int32_t engage, std::int32_t room, const unit::area_t& goal, grid_no target) {
  const stratum::implement_t* floor = floor_of(unit);
  if (floor && unit.system) {
    const cell_rect_t area = rect_of(unit.has_area_t::area);
    const grid_no here = stratum::to_grid_no({area.x0, area.y0});
    const std::vector<std::int32_t>& blocked = unit.system->blocking_cells();
    // room is the caller's value, not looked up here; -1 skips the route, as does a target in that
    // same room.
    if (room != -1 && room != floor->room_of_cell(target)) {
      for (grid_no c : floor->route(here, target, blocked)) {
        // Passes over the start, cells of kind 1 and cells that belong to a room, so the aim is
        // the first corridor cell on the way. Only that one is tried: the break below gives up on
        // the route if no step toward it succeeds.
        if (c == here || floor->cell_at(c).kind == 1 || floor->room_of_cell(c) != -1) continue;
        const std::int32_t r = step_toward_area(orders, unit, mode, must_move, 0, one_cell(floor->point_of(c)));
        if (r != 0) return r;
        break;
      }
    }
    const passage_segment_t segment = passage_segment(*floor, here, target, blocked);
    if (segment.found && segment.cells.size() >= 2) {
      // The cells run in passage order, so the one nearest the unit is at the back when the unit
      // moves against it. In a passage 10, 11, 12, 13, 14, going from 14 to 11 gives cells 12, 13
      // and next = 13.
      grid_no next = segment.reversed ? segment.cells.back() : segment.cells.front();
      if (segment.reversed && (next == here || next == target)) next = segment.cells[segment.cells.size() - 2];
      if (next >= 0) {
        const std::int32_t r = step_toward_area(orders, unit, mode, must_move, 0, one_cell(floor->point_of(next)));
        if (r != 0) return r;
      }
    }
  }
  // With engage set, the unit gets 0 here instead of a plain step toward the goal.
  return engage == 0 ? step_toward_area(orders, unit, mode, must_move, 0, goal) : 0;
}

}  // namespace detail_approach

// Finds a passage that holds both cells with nothing blocked strictly between them. Both ends must
// lie outside the rooms, and blocked must be sorted ascending because it is searched by bisection.
// The returned cells are a view into the floor's own passage list, so they must not outlive it or
// a change to it.
passage_segment_t passage_segment(const stratum::implement_t& floor, stratum::grid_no from, stratum::grid_no to,
                                  std::span<const stratum::grid_no> blocked) {
  passage_segment_t out;
  if (from < 0 || to < 0 || floor.room_of_cell(from) != -1 || floor.room_of_cell(to) != -1) return out;
  for (const stratum::corridor_t& passage : floor.room_links) {
    // The sorted list answers membership quickly; the positions must come from cells, which keeps
    // the order along the passage.
    if (!std::binary_search(passage.sorted.begin(), passage.sorted.end(), from) ||
        !std::binary_search(passage.sorted.begin(), passage.sorted.end(), to))
      continue;
    const auto& cells = passage.cells;
    const auto i_from = static_cast<std::size_t>(std::find(cells.begin(), cells.end(), from) - cells.begin());
    const auto i_to = static_cast<std::size_t>(std::find(cells.begin(), cells.end(), to) - cells.begin());
    if (i_from == cells.size() || i_to == cells.size()) continue;
    const bool reversed = i_from > i_to;
    const std::size_t lo = std::min(i_from, i_to), hi = std::max(i_from, i_to);
    // For positions 2 and 6 this is subspan(3, 3), positions 3 to 5. The guard matters when both
    // ends are the same cell: hi - lo - 1 would wrap around in size_t.
    const std::span<const stratum::grid_no> between =
        hi > lo + 1 ? std::span<const stratum::grid_no>(cells).subspan(lo + 1, hi - lo - 1)
                    : std::span<const stratum::grid_no>();
    const bool clear = std::none_of(between.begin(), between.end(), [&](stratum::grid_no c) {
      return std::binary_search(blocked.begin(), blocked.end(), c);
    });
    // A block in this passage does not settle the matter, since a later one may also hold both
    // cells.
    if (!clear) continue;
    out.found = true;
    out.reversed = reversed;
    // found can be true with no cells: from 10 to 12 leaves just 11 between, which is too short to
    // be given. Callers have to check the size before using front or back.
    if (between.size() >= 2) out.cells = between;
    return out;
  }
  return out;
}

std::int32_t step_toward_area(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode,
                              std::int32_t must_move, std::int32_t avoid_marked, const unit::area_t& goal_area) {
  using namespace detail_approach;
  const cell_rect_t goal = rect_of(goal_area);
  const float_point_t g = stratum::rect_center(goal);
  const cell_rect_t area = rect_of(unit.has_area_t::area);
  const float_point_t u = stratum::rect_center(area);
  const bool in_room = room_at(unit, stratum::to_grid_no({area.x0, area.y0})) != -1;
  std::vector<goal_option_t> options;
  options.reserve(9);
  // Staying put competes as an option of its own unless the unit must move.
  if (must_move == 0) {
    const std::int32_t m = step::rect_manhattan_distance(area, goal);
    options.push_back({euclid(u, g), m, in_room ? step::rect_distance(area, goal) : m, 0, -1});
  }
  const auto first_direction = static_cast<std::ptrdiff_t>(options.size());
  const bool mark = avoid_marked == 1 && marked_cells_listed(unit.system);
  // Inside a room the eight directions count; elsewhere only 0, 2, 4 and 6.
  for (std::int32_t d = 0; d < 8; d += in_room ? 1 : 2) {
    const cell_rect_t a = shifted(area, d);
    const int_point_t o = stratum::dir_offset(d);
    const float_point_t moved{u.x + static_cast<float>(o.x), u.y + static_cast<float>(o.y)};
    const std::int32_t m = step::rect_manhattan_distance(a, goal);
    options.push_back({euclid(moved, g), m, in_room ? step::rect_distance(a, goal) : m,
                       mark && area_has_marked_cell(*unit.system, a) ? 1 : 0, d});
  }
  ai_t& ai = npc_controller(unit);
  // The staying option is left out of the shuffle and remains in front, so the stable sort prefers
  // it over a step that is equally good.
  shuffle_values(ai.seeds[0], options.begin() + first_direction, options.end());
  // Marks outweigh distance: an unmarked step with c = 3 goes before a marked one with c = 1.
  std::stable_sort(options.begin(), options.end(), [](const goal_option_t& a, const goal_option_t& b) {
    if (a.marked != b.marked) return a.marked < b.marked;
    if (a.c != b.c) return a.c < b.c;
    if (a.m != b.m) return a.m < b.m;
    return a.e < b.e;
  });
  // Cleared before the candidates are tried, so the old goal cell is gone even if no step
  // succeeds.
  ai.goal_cell = -1;
  step_candidate_list_t candidates;
  candidates.reserve(options.size());
  for (const goal_option_t& o : options) candidates.push_back(make_step_candidate({area.x0, area.y0}, o.direction));
  return try_step_candidates(orders, unit, mode, avoid_marked, candidates, step_area_flags(mode));
}

bool step_toward_cell(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode, std::int32_t must_move,
                      std::int32_t avoid_marked, stratum::int_point_t cell_point) {
  return step_toward_area(orders, unit, mode, must_move, avoid_marked, detail_approach::one_cell(cell_point)) != 0;
}

std::int32_t approach_area(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode, std::int32_t must_move,
                           std::int32_t engage, bool weigh_neighbours, std::int32_t room,
                           const unit::area_t& goal_area, bool* out_blocked) {
  using namespace detail_approach;
  const cell_rect_t goal = rect_of(goal_area);
  // Reset on entry, so the caller reads false also when the neighbours are not weighed.
  if (out_blocked) *out_blocked = false;
  const grid_no target = stratum::to_grid_no({goal.x0, goal.y0});
  const std::int32_t flags = step_area_flags(mode);
  if (weigh_neighbours) {
    const cell_rect_t area = rect_of(unit.has_area_t::area);
    std::vector<approach_option_t> options;
    options.reserve(9);
    if (must_move == 0) {
      const std::int32_t m = step::rect_manhattan_distance(goal, area);
      options.push_back({0, m, room != -1 ? step::rect_distance(goal, area) : m, area.x0, area.y0, -1});
    }
    const auto first_direction = static_cast<std::ptrdiff_t>(options.size());
    const info::skillinf_t* attack = unit.basic_skill_record().row;
    if (room != -1) {
      for (std::int32_t d = 0; d < 8; ++d) {
        const cell_rect_t a = shifted(area, d);
        // Positions the unit cannot take are dropped before ranking, so no threats are counted for
        // them.
        if (!unit_can_stand(unit, flags, a)) continue;
        options.push_back(
            {0, step::rect_manhattan_distance(goal, a), step::rect_distance(goal, a), a.x0, a.y0, d});
      }
    } else {
      // Looks for a unit in the way that the basic attack could strike; this applies just outside
      // rooms, to a unit that must move and is to engage.
      const bool watch_blockers = must_move == 1 && engage == 1 && attack && unit.system;
      bool blocked = false;
      for (std::int32_t d = 0; d < 8; d += 2) {
        const cell_rect_t a = shifted(area, d);
        if (unit_can_stand(unit, flags, a)) {
          const std::int32_t m = step::rect_manhattan_distance(goal, a);
          options.push_back({0, m, m, a.x0, a.y0, d});
        } else if (watch_blockers && rect_all_open(*unit.system, a) &&
                   hittable_unit_at(unit, *attack, {a.x0, a.y0}, d)) {
          blocked = true;
        }
      }
      if (blocked) {
        const std::int32_t now = step::rect_manhattan_distance(goal, area);
        // With a strikable blocker ahead, keep only steps that really get closer: at a present
        // distance of 4, options at 4 or 5 go and one at 3 stays. This can empty the list.
        std::erase_if(options, [now](const approach_option_t& o) { return o.c >= now; });
        if (out_blocked) *out_blocked = true;
      }
    }
    // A single option needs no ranking, so the threat count is skipped and the seed is not used.
    if (options.size() >= 2) {
      count_threats(unit, options);
      shuffle_values(npc_controller(unit).seeds[0], options.begin() + first_direction, options.end());
      const bool threats_first = unit.type_word().friend_flags() != 0;
      // After the main distance, units with friend flags put fewer threats before m and the others
      // do the reverse. At equal c, an option with 0 threats and m = 5 beats one with 2 threats
      // and m = 4 for the former and loses for the latter.
      std::stable_sort(options.begin(), options.end(), [threats_first](const approach_option_t& a,
                                                                       const approach_option_t& b) {
        if (a.c != b.c) return a.c < b.c;
        if (threats_first) {
          if (a.threats != b.threats) return a.threats < b.threats;
          return a.m < b.m;
        }
        if (a.m != b.m) return a.m < b.m;
        return a.threats < b.threats;
      });
    }
    npc_controller(unit).goal_cell = -1;
    step_candidate_list_t candidates;
    candidates.reserve(options.size());
    for (const approach_option_t& o : options) candidates.push_back(make_step_candidate({area.x0, area.y0}, o.direction));
    const std::int32_t r = try_step_candidates(orders, unit, mode, 0, candidates, flags);
    if (r != 0) return r;
  }
  // Also the direct path when weigh_neighbours is false.
  return follow_routes(orders, unit, mode, must_move, engage, room, goal_area, target);
}

}  // namespace varune::battle::logic

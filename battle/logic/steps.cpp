/*
 * Turns an index along a square spiral into a grid offset, and decides whether a footprint may
 * occupy a rectangle of the floor. The placement tests share a pattern: open floor comes first,
 * then the system's units are walked, with a kind number selecting which of them block. Stepping
 * adds a corner rule for diagonals, and sliding tries other directions when the wanted step is
 * barred. Cell searches carry a row id, size and kind in a record and call the placement test
 * back. Rectangles are half-open, so x1 and y1 lie just outside.
 */
#include "battle/logic/steps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "battle/logic/predicates.h"

namespace varune::battle::logic {

namespace detail_steps {

using stratum::int_point_t;
using stratum::unset_point;

// The neighbours 1..8 before turning: for an even turned direction, then for
// an odd one.
constexpr int_point_t orthogonal[9] = {{0, 0}, {0, 1}, {-1, 0}, {1, 0}, {0, -1}, {-1, 1}, {1, -1}, {1, 1}, {-1, -1}};
constexpr int_point_t diagonal[9] = {{0, 0}, {-1, 1}, {-1, -1}, {1, -1}, {1, 1}, {-1, 0}, {1, 0}, {0, 1}, {0, -1}};

// The ring arithmetic is narrowed here without loss: even for the largest int32 index the half
// side h is 23170.
int_point_t point(std::int64_t x, std::int64_t y) { return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}; }

// Index i >= 9 on its ring, before turning.
int_point_t ring_offset(std::int32_t index, bool even) {
  // The root of the smallest double above the index, so that an exact
  // square is not rounded down.
  auto f = static_cast<std::int32_t>(
      std::sqrt(std::nextafter(static_cast<double>(index), std::numeric_limits<double>::infinity())));
  // Ring k starts at index (2k - 1) squared, so the root has to be odd. Index 20 has root 4, which
  // becomes 3: its ring starts at 9 and the cell is 11 steps along.
  if (f % 2 == 0) --f;
  // In 64 bits: f * f passes the int range for the largest indexes.
  std::int64_t m = static_cast<std::int64_t>(index) - static_cast<std::int64_t>(f) * f;
  // For ring k, s is 2k, the steps along one side, and h is k. The ring has 4s cells, so m starts
  // between 0 and 4s - 1.
  const std::int64_t s = f + 1;
  const std::int64_t h = s / 2;
  // An even direction starts in the middle of a side: half a side, three whole ones, then the
  // remaining half. Taking s off m leaves it negative before the next middle, so index 12 with m =
  // 3 becomes -1 and gives (-2, 1).
  if (even) {
    if (m <= h) return point(-m, h);
    m -= s;
    if (m <= h) return point(-h, -m);
    m -= s;
    if (m <= h) return point(m, -h);
    m -= s;
    if (m <= h) return point(h, m);
    m -= s;
    if (m <= h) return point(-m, h);
    return unset_point;
  }
  // An odd direction starts on a corner and walks four whole sides. Index 14 has m = 5 and s = 4,
  // so it is step 1 of the second side, (-1, -2).
  if (m <= s) return point(-h, h - m);
  m -= s;
  if (m <= s) return point(m - h, -h);
  m -= s;
  if (m <= s) return point(h, m - h);
  m -= s;
  if (m <= s) return point(h - m, h);
  return unset_point;
}

}  // namespace detail_steps

stratum::int_point_t spiral_offset(std::int32_t index, std::int32_t d) {
  using detail_steps::int_point_t;
  if (d > 8 || index < 0) return detail_steps::unset_point;
  if (index == 0) return {0, 0};
  // The patterns face direction 4, hence the shift. The double modulo also wraps a negative d: -1
  // gives 3, the same as 7.
  const std::int32_t a = ((d + 4) % 8 + 8) % 8;
  const bool even = a % 2 == 0;
  const int_point_t p = index <= 8 ? (even ? detail_steps::orthogonal : detail_steps::diagonal)[index]
                                   : detail_steps::ring_offset(index, even);
  // The unset point leaves unturned, as swapping or negating its coordinates could hide it from
  // the test in spiral_point.
  if (p == detail_steps::unset_point || p == int_point_t{0, 0}) return p;
  // Quarter turns; the odd eighth is already in the diagonal pattern. For index 1, d = 2 gives a =
  // 6 and turns (0, 1) into (1, 0), while d = 1 gives a = 5 and turns (-1, 1) into (1, -1).
  switch (a / 2) {
    case 1: return {-p.y, p.x};
    case 2: return {-p.x, -p.y};
    case 3: return {p.y, -p.x};
    default: return p;
  }
}

stratum::int_point_t spiral_point(stratum::int_point_t point, std::int32_t index, std::int32_t d) {
  const stratum::int_point_t offset = spiral_offset(index, d);
  if (offset.x == stratum::unset_coord || offset.y == stratum::unset_coord) return stratum::unset_point;
  // Unset or far-off centres wrap rather than overflow.
  return {static_cast<std::int32_t>(static_cast<std::uint32_t>(point.x) + static_cast<std::uint32_t>(offset.x)),
          static_cast<std::int32_t>(static_cast<std::uint32_t>(point.y) + static_cast<std::uint32_t>(offset.y))};
}

}  // namespace varune::battle::logic

// ---- placement fit ----

#include "battle/logic/controllers.h"
#include "battle/logic/reach.h"
#include "battle/step/geometry.h"
#include "battle/system.h"
#include "battle/unit/hug.h"
#include "battle/unit/lower.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"
#include "stratum/floor.h"
#include "vlib/fmath.h"

namespace varune::battle::logic {

namespace detail_steps {

bool static_row(const info::unitinf_t* row) { return row && row->has(info::fields::creature::standing); }
// Byte-73 bit 7: static units do not block this row.
bool passes_static(const info::unitinf_t* row) { return row && row->has(info::fields::creature::passes_standing); }

// Rectangles that merely share an edge, such as x 0..1 and x 1..2, do not overlap.
bool overlaps(const unit::area_t& a, const stratum::cell_rect_t& r) {
  return a.x0 < r.x1 && r.x0 < a.x1 && a.y0 < r.y1 && r.y0 < a.y1;
}

stratum::cell_rect_t moved(const unit::area_t& a, std::int32_t d) {
  const stratum::int_point_t o = stratum::dir_offset(d);
  return {a.x0 + o.x, a.y0 + o.y, a.x1 + o.x, a.y1 + o.y};
}

std::uint32_t friend_flags(const unit::unit_t& u) { return u.type_word().friend_flags(); }

// A companion with no hug link and no live hug partner.
bool free_companion(const unit::unit_t& v) {
  return (friend_flags(v) & 0x02) != 0 && !v.hug && v.hug_partner.expired();
}

// The unit's controller moved flag, read without making a controller.
bool controller_moved(const unit::unit_t& v) {
  // Stays null when the unit has no controller of its class, which then reads as not moved.
  const logic::log_t* c = nullptr;
  if (unit::is_npc_class(v.unit_class)) {
    c = v.ai_controller.get();
  } else if (v.unit_class == unit::unit_class_t::player) {
    c = v.pc_controller.get();
  } else {
    c = v.log_controller.get();
  }
  return c && c->moved;
}

bool first_step_flag(const unit::unit_t& v) {
  return unit::is_npc_class(v.unit_class) && v.ai_controller && v.ai_controller->step_flags[0];
}

// Equal ranks: u does not come first.
bool comes_before(const unit::unit_t& u, const unit::unit_t& v) { return party_rank_of(u) < party_rank_of(v); }

// Whether u may enter cells that v occupies. The strict rank comparison keeps two units from both
// being allowed into each other's place.
bool may_pass(const unit::unit_t& u, const unit::unit_t& v) {
  return free_companion(v) && !controller_moved(v) && !first_step_flag(v) && comes_before(u, v);
}

// Stops at the first unit for which the visitor answers false and returns false. True means that
// no unit objected, which is also the answer when u has no system.
template <typename Visit>
bool each_other_unit(const unit::unit_t& u, Visit&& visit) {
  if (!u.system) return true;
  for (const auto& [id, object] : u.system->units) {
    const auto* v = dynamic_cast<const unit::unit_t*>(object.get());
    if (!v || v == &u) continue;
    if (!visit(*v)) return false;
  }
  return true;
}

// The slide rule: the direction n steps to the side of the input's
// deviation from d, when that step is free; -1 within one degree.
std::int32_t slide_rule(const unit::unit_t& u, std::int32_t d, float angle, std::int32_t n) {
  if (std::isnan(angle)) return -1;
  constexpr float pi = 3.14159265358979323846f;
  constexpr float two_pi = 2.0f * pi;
  const float own = d >= 0 && d <= 7 ? static_cast<float>(d) * two_pi * 0.125f : std::nanf("");
  // Both angles are wrapped around zero, so the deviation is the shorter way round. For d = 2 (90
  // degrees) an input of 100 degrees deviates by +10 and picks the side n directions higher; 80
  // degrees picks the lower side.
  float a = wrap_to_period(angle + pi, two_pi) - pi;
  const float b = wrap_to_period(own + pi, two_pi) - pi;
  if (a < b) a += two_pi;
  const float deviation = wrap_to_period(a - b + pi, two_pi) - pi;
  if (!(std::fabs(deviation) > 0.017453292f)) return -1;
  const std::int32_t candidate = stratum::turn_dir(d, deviation >= 0.0f ? n : -n);
  if (candidate < 0) return -1;
  return rect_free_for_unit(u, 1, moved(u.has_area_t::area, candidate)) ? candidate : -1;
}

}  // namespace detail_steps

// Units play no part here. Without a floor, a rectangle that has cells is refused.
bool rect_all_open(const system_t& system, const stratum::cell_rect_t& rect) {
  if (!system.stratum || !*system.stratum) return rect.x0 >= rect.x1 || rect.y0 >= rect.y1;
  const stratum::implement_t& floor = *system.stratum->get();
  for (std::int32_t y = rect.y0; y < rect.y1; ++y)
    for (std::int32_t x = rect.x0; x < rect.x1; ++x)
      if (floor.cell_at(stratum::int_point_t{x, y}).walkable == 0) return false;
  return true;
}

// Once the floor is open, kind picks who blocks. Kind 2 ignores units, 1 ignores unattached
// companions, and 0 lets a unit with friend flags in where may_pass agrees. Otherwise overlapping
// units block, except static ones when the row of u passes them.
bool rect_free_for_unit(const unit::unit_t& u, std::int32_t kind, const stratum::cell_rect_t& r) {
  if (!u.system || !rect_all_open(*u.system, r)) return false;
  using namespace detail_steps;
  if (kind == 2) return true;
  if (kind == 1) {
    return each_other_unit(u, [&](const unit::unit_t& v) { return free_companion(v) || !overlaps(*v.area(), r); });
  }
  if (kind == 0 && friend_flags(u) != 0) {
    return each_other_unit(u, [&](const unit::unit_t& v) { return !overlaps(*v.area(), r) || may_pass(u, v); });
  }
  const bool skip_static = passes_static(u.current_row);
  return each_other_unit(u, [&](const unit::unit_t& v) {
    if (skip_static && static_row(v.current_row)) return true;
    return !overlaps(*v.area(), r);
  });
}

bool can_step(const unit::unit_t& u, const stratum::cell_rect_t& r, std::int32_t d, std::int32_t mode) {
  // Apart from mode 3, the mode has no effect: friend flag 0x01 gives kind 1 and its absence kind
  // 0.
  const std::int32_t kind = mode == 3 ? 3 : static_cast<std::int32_t>(detail_steps::friend_flags(u) & 0x01);
  if (!rect_free_for_unit(u, kind, r)) return false;
  if (d % 2 == 0) return true;
  const unit::area_t& a = u.has_area_t::area;
  // A diagonal step must not cut a corner of the floor, so both straight neighbours have to be
  // open: directions 0 and 2 for d = 1. Units standing there do not bar it.
  return rect_all_open(*u.system, detail_steps::moved(a, ((d - 1) % 8 + 8) % 8)) &&
         rect_all_open(*u.system, detail_steps::moved(a, stratum::turn_dir(d, 1)));
}

bool area_in_direction(const unit::unit_t& u, std::int32_t d, std::int32_t mode) {
  return can_step(u, detail_steps::moved(u.has_area_t::area, d), d, mode);
}

bool unit_can_stand(const unit::unit_t& u, std::int32_t area_flags, const stratum::cell_rect_t& r) {
  // Direction 0 leaves the corner test out, since nothing is stepped across.
  return can_step(u, r, 0, area_flags);
}

bool can_stand_at(const unit::unit_t& u, stratum::int_point_t p, std::int32_t kind) {
  const unit::area_t& a = u.has_area_t::area;
  return rect_free_for_unit(u, kind, {p.x, p.y, p.x + (a.x1 - a.x0), p.y + (a.y1 - a.y0)});
}

// Returns d when that step is free, another direction to slide along the obstacle, or -1 when
// there is no way on.
std::int32_t slide_step_direction(const unit::unit_t& u, std::int32_t d, float angle) {
  using namespace detail_steps;
  if (d > 7 || d < 0) return -1;
  if (area_in_direction(u, d, 1)) return d;
  const unit::area_t& a = u.has_area_t::area;
  const stratum::cell_rect_t ahead = moved(a, d);
  // The walk answers false when a visitor objects, so the negation means that a unit without
  // friend flag 0x02 overlaps the cells ahead.
  const bool unit_ahead = !each_other_unit(u, [&](const unit::unit_t& v) {
    return (friend_flags(v) & 0x02) != 0 || !overlaps(*v.area(), ahead);
  });
  if (unit_ahead) return -1;  // units are not slid around
  // A barred straight step slides at a right angle, two directions over; a diagonal one falls back
  // to a straight neighbour, one over.
  if (d % 2 == 0) return slide_rule(u, d, angle, 2);
  const std::int32_t d1 = stratum::turn_dir(d, 1);
  const std::int32_t d2 = stratum::turn_dir(d, -1);
  const stratum::cell_rect_t r1 = moved(a, d1);
  const stratum::cell_rect_t r2 = moved(a, d2);
  const bool ok1 = rect_free_for_unit(u, 1, r1);
  const bool ok2 = rect_free_for_unit(u, 1, r2);
  if (ok1 && ok2) {
    const std::int32_t slid = slide_rule(u, d, angle, 1);
    if (slid != -1) return slid;
    if (u.size > 1) return -1;
    const bool p1 = cell_is_blocked(u.system, {r1.x0, r1.y0});
    const bool p2 = cell_is_blocked(u.system, {r2.x0, r2.y0});
    const bool pu = cell_is_blocked(u.system, {a.x0, a.y0});
    // The input gives no side, so the cell_is_blocked answers break the tie. The side whose answer
    // differs from the unit's own cell is tried: with p1 true and both pu and p2 false, that is
    // d1.
    if (p1 == p2) return -1;
    if (pu != p1 && area_in_direction(u, d1, 0)) return d1;
    if (pu == p2) return -1;
    return area_in_direction(u, d2, 0) ? d2 : -1;
  }
  if (ok1) return area_in_direction(u, d1, 0) ? d1 : -1;
  if (ok2) return area_in_direction(u, d2, 0) ? d2 : -1;
  return -1;
}

step::cell_search_t row_cell_search(system_t& system, const info::unitinf_t& row, std::int32_t search_kind) {
  step::cell_search_t search;
  search.kind = search_kind;
  search.a = row.id();
  // A size of 0 is raised to 1, because an empty rectangle would pass the open-floor test
  // anywhere.
  search.b = std::max(row.get(info::fields::placed::size), 1);
  search.c = row.type();
  search.system = &system;
  search.accepts = [](const step::cell_search_t& s, stratum::int_point_t at) {
    return can_place(*s.system, at, s.a, s.b, s.c, false);
  };
  return search;
}

bool can_place(system_t& system, stratum::int_point_t p, std::int32_t row_id, std::int32_t size, std::int32_t kind,
               bool keep_doorways) {
  return can_place(system, p, row_id, size, kind, keep_doorways, {});
}

bool can_place(system_t& system, stratum::int_point_t p, std::int32_t row_id, std::int32_t size, std::int32_t kind,
               bool keep_doorways, const std::function<bool(const unit::lower_t&)>& blocks) {
  const stratum::cell_rect_t r{p.x, p.y, p.x + size, p.y + size};
  if (!rect_all_open(system, r)) return false;
  if (kind == 1) {
    bool looked_up = false;
    bool passes_static = false;
    for (const auto& [id, object] : system.units) {
      const auto* v = dynamic_cast<const unit::unit_t*>(object.get());
      if (!v) continue;
      if (detail_steps::static_row(v->current_row)) {
        // The row is looked up at the first static unit met and the answer is kept for the rest of
        // the walk.
        if (!looked_up) {
          looked_up = true;
          passes_static = detail_steps::passes_static(info::unit_table().find(row_id));
        }
        if (passes_static) continue;
      }
      if (detail_steps::overlaps(*v->area(), r)) return false;
    }
  } else if (kind >= 3 && kind <= 12) {
    const unit::area_t rect{r.x0, r.y0, r.x1, r.y1};
    // The predicate, when given, decides which floor objects count as blocking.
    if (blocks ? system.lowers.occupied_if(rect, blocks) : system.lowers.occupied(rect)) return false;
    for (const auto& [id, object] : system.units) {
      const auto* v = dynamic_cast<const unit::unit_t*>(object.get());
      if (v && detail_steps::static_row(v->current_row) && detail_steps::overlaps(*v->area(), r)) return false;
    }
  }
  // The doorway rule looks at p alone, even when the footprint is larger.
  if (keep_doorways && system.stratum && *system.stratum) {
    const stratum::implement_t& floor = *system.stratum->get();
    const std::int32_t room = floor.room_of_cell(floor.cell_of(p));
    if (room < 0) {
      for (std::int32_t d = 0; d < 8; ++d) {
        const stratum::int_point_t o = stratum::dir_offset(d);
        if (floor.room_of_cell(floor.cell_of({p.x + o.x, p.y + o.y})) != -1) return false;
      }
    } else {
      for (stratum::grid_no exit : floor.room_exit_cells(static_cast<std::uint32_t>(room))) {
        const stratum::int_point_t e = floor.point_of(exit);
        // Refuses the doorway and its four straight neighbours; a diagonal neighbour is at
        // distance 2 and passes.
        if (std::abs(e.x - p.x) + std::abs(e.y - p.y) < 2) return false;
      }
    }
  }
  return true;
}

step::cell_found_t nearest_free_cell_for_unit(const unit::object_t& object, stratum::int_point_t point,
                                              std::int32_t d) {
  step::cell_search_t search;
  const info::unitinf_t* row = object.current_row;
  search.kind = 0;
  // The id comes from the initial row, but size and kind from the current one. Without a current
  // row, kind 0 asks for open floor alone.
  search.a = object.initial_row ? object.initial_row->id() : 0;
  // A floor object's row may carry size 0: it still takes its one cell.
  search.b = row ? std::max(row->get(info::fields::placed::size), 1) : 1;
  search.c = row ? row->type() : 0;
  search.system = object.system;
  search.accepts = [](const step::cell_search_t& s, stratum::int_point_t p) {
    return s.system && can_place(*s.system, p, s.a, s.b, s.c, false);
  };
  return step::nearest_free_cell(point, d, search, 0, std::nullopt);
}

}  // namespace varune::battle::logic

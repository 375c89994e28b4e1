/*
 * Measures half-open cell areas against each other and picks cells and units by such measures.
 * Distances are worked out in 64 bits and narrowed only on return, so coordinates at the ends of
 * the int range do not wrap. The distance functions compare single cells directly and take larger
 * areas by their corner cells. The spiral search hands its candidates to the caller's placement
 * test, and the list functions at the end rearrange the caller's vector in place.
 */
#include "battle/step/geometry.h"

#include <algorithm>
#include <array>
#include <limits>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "battle/step/steps.h"
#include "battle/step/orderings.h"
#include "battle/unit/unit.h"
#include "stratum/direction.h"
#include "vlib/fmath.h"

namespace varune::battle::step {

namespace detail_geometry {

// Differences in 64 bits: coordinates far apart (or unset) do not overflow.
std::int64_t span(std::int32_t a, std::int32_t b) { return std::llabs(static_cast<std::int64_t>(a) - b); }

// Only the upper end is capped, because callers pass sums or maxima of absolute differences, which
// are not negative. A span of 4294967295 comes back as 2147483647.
std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(v, std::numeric_limits<std::int32_t>::max()));
}

// The corner cells of an area: (x0, y0), (x1 - 1, y0), (x0, y1 - 1),
// (x1 - 1, y1 - 1).
std::array<int_point_t, 4> corners(const cell_rect_t& r) {
  // The subtraction is unsigned, so an x1 at the lowest int wraps instead of being undefined
  // signed overflow. An ordinary x1 of 5 gives last column 4.
  const std::int32_t xl = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.x1) - 1u);
  const std::int32_t yl = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.y1) - 1u);
  return {int_point_t{r.x0, r.y0}, int_point_t{xl, r.y0}, int_point_t{r.x0, yl}, int_point_t{xl, yl}};
}

std::int64_t chebyshev(int_point_t p, int_point_t q) { return std::max(span(p.x, q.x), span(p.y, q.y)); }

// Edges and interior do not count. For the area (0,0)-(5,5) the cell (2,2) lies inside, yet the
// result is 2, its distance to each corner cell.
std::int64_t cell_to_corners(const cell_rect_t& area, int_point_t cell) {
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for (const int_point_t& c : corners(area)) best = std::min(best, chebyshev(c, cell));
  return best;
}

// The best column and best row are chosen separately. That equals the nearest of the four corners,
// since every column pairs with every row. Cell (6,2) against (0,0)-(5,5) gives 2 + 2 = 4.
std::int64_t manhattan_cell_to_area(const cell_rect_t& area, int_point_t cell) {
  const std::int32_t xl = static_cast<std::int32_t>(static_cast<std::uint32_t>(area.x1) - 1u);
  const std::int32_t yl = static_cast<std::int32_t>(static_cast<std::uint32_t>(area.y1) - 1u);
  return std::min(span(cell.x, area.x0), span(cell.x, xl)) + std::min(span(cell.y, area.y0), span(cell.y, yl));
}

bool unset(int_point_t p) { return p.x == stratum::unset_coord || p.y == stratum::unset_coord; }

// Widened before subtracting, so the differences fit. No root is taken, as the result is only
// compared with other squares.
std::int64_t distance_sq(int_point_t p, int_point_t q) {
  const std::int64_t dx = static_cast<std::int64_t>(p.x) - q.x;
  const std::int64_t dy = static_cast<std::int64_t>(p.y) - q.y;
  return dx * dx + dy * dy;
}

// The unset test comes first so that the placement test never sees such a cell. An empty
// std::function would throw when called, so it is checked and rejects the candidate instead.
bool passes(const cell_search_t& search, int_point_t candidate) {
  return !unset(candidate) && search.accepts && search.accepts(search, candidate);
}

}  // namespace detail_geometry

bool rect_touches(const cell_rect_t& a, const cell_rect_t& b) {
  using detail_geometry::span;
  const bool sa = is_single_cell(a);
  const bool sb = is_single_cell(b);
  // Widening is done in 64 bits: an area at the edge of the int range
  // still compares correctly.
  const auto x0a = static_cast<std::int64_t>(a.x0), y0a = static_cast<std::int64_t>(a.y0);
  const auto x1a = static_cast<std::int64_t>(a.x1), y1a = static_cast<std::int64_t>(a.y1);
  const auto x0b = static_cast<std::int64_t>(b.x0), y0b = static_cast<std::int64_t>(b.y0);
  const auto x1b = static_cast<std::int64_t>(b.x1), y1b = static_cast<std::int64_t>(b.y1);
  // Equal cells touch as well as neighbours: (3,3) touches (4,4) but not (5,3).
  if (sa && sb) return span(a.x0, b.x0) <= 1 && span(a.y0, b.y0) <= 1;
  // The cell must lie in b widened by one on each side. With b spanning x 2 to 4 (half-open),
  // columns 1 to 4 are accepted.
  if (sa) return x0b - 1 <= x0a && x0a < x1b + 1 && y0b - 1 <= y0a && y0a < y1b + 1;
  if (sb) return x0a - 1 <= x0b && x0b < x1a + 1 && y0a - 1 <= y0b && y0b < y1a + 1;
  // With a covering columns 0 to 2 (x1 = 3), a b starting at column 3 touches it and one starting
  // at 4 does not.
  return x0a - 1 < x1b && x0b < x1a + 1 && y0a - 1 < y1b && y0b < y1a + 1;
}

std::int32_t cell_distance(int_point_t p, int_point_t q) {
  return detail_geometry::clamp32(detail_geometry::chebyshev(p, q));
}

std::int32_t cell_rect_distance(const cell_rect_t& area, int_point_t cell) {
  if (is_single_cell(area)) return cell_distance({area.x0, area.y0}, cell);
  return detail_geometry::clamp32(detail_geometry::cell_to_corners(area, cell));
}

// Compares all sixteen corner pairs, so an area inside another can still be some cells away. For
// (0,0)-(9,9) and (4,4)-(6,6) the closest corners are (8,8) and (5,5), which gives 3.
std::int32_t rect_distance(const cell_rect_t& a, const cell_rect_t& b) {
  const bool sa = is_single_cell(a);
  const bool sb = is_single_cell(b);
  if (sa && sb) return cell_distance({a.x0, a.y0}, {b.x0, b.y0});
  if (sa) return cell_rect_distance(b, {a.x0, a.y0});
  if (sb) return cell_rect_distance(a, {b.x0, b.y0});
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for (const int_point_t& c : detail_geometry::corners(a))
    best = std::min(best, detail_geometry::cell_to_corners(b, c));
  return detail_geometry::clamp32(best);
}

std::int32_t rect_manhattan_distance(const cell_rect_t& a, const cell_rect_t& b) {
  using detail_geometry::span;
  const bool sa = is_single_cell(a);
  const bool sb = is_single_cell(b);
  if (sa && sb) return detail_geometry::clamp32(span(a.x0, b.x0) + span(a.y0, b.y0));
  if (sa) return detail_geometry::clamp32(detail_geometry::manhattan_cell_to_area(b, {a.x0, a.y0}));
  if (sb) return detail_geometry::clamp32(detail_geometry::manhattan_cell_to_area(a, {b.x0, b.y0}));
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  // The helper already covers the corners of b, so walking those of a covers every pair.
  for (const int_point_t& c : detail_geometry::corners(a))
    best = std::min(best, detail_geometry::manhattan_cell_to_area(b, c));
  return detail_geometry::clamp32(best);
}

// Areas that only share an edge do not overlap: (0,0)-(3,3) and (3,0)-(5,3) fail on 3 < 3.
bool rects_overlap(const cell_rect_t& a, const cell_rect_t& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

cell_found_t nearest_free_cell(int_point_t center, std::int32_t direction, const cell_search_t& search,
                               std::uint8_t start, std::optional<int_point_t> reference) {
  std::int32_t next = start;
  // From index 9 on the reference plays no part, and the spiral order alone decides.
  if (reference && start < 9) {
    std::optional<int_point_t> best;
    std::int64_t best_distance = 0;
    for (std::int32_t i = start; i <= 8; ++i) {
      const int_point_t candidate = logic::spiral_point(center, i, direction);
      if (!detail_geometry::passes(search, candidate)) continue;
      const std::int64_t d = detail_geometry::distance_sq(candidate, *reference);
      if (!best || d < best_distance) {
        best = candidate;
        best_distance = d;
      }
    }
    if (best) return {*best, true};
    // The indices up to 8 have all just failed, so the plain scan resumes at 9 instead of running
    // the placement test on them again.
    next = 9;
  }
  // A start above 199 skips this loop, and the search reports nothing found.
  for (std::int32_t i = next; i <= spiral_last_index; ++i) {
    const int_point_t candidate = logic::spiral_point(center, i, direction);
    if (detail_geometry::passes(search, candidate)) return {candidate, true};
  }
  // The centre is only a filler here and may itself have failed the test, so callers must look at
  // `found` before using the cell.
  return {center, false};
}

cell_found_t find_free_cell_around(int_point_t center, std::int32_t direction, const cell_search_t& search) {
  return nearest_free_cell(center, direction, search, 0, std::nullopt);
}

unit_list_t::iterator keep_units_in_rect(unit_list_t& units, const cell_rect_t& area) {
  auto out = units.begin();
  for (auto& u : units) {
    // Null entries fail here and are dropped with the units outside the area.
    if (u && rects_overlap(to_rect(*u->area()), area)) {
      if (&*out != &u) *out = std::move(u);
      ++out;
    }
  }
  // Dropped units that no kept one overwrote still sit in the tail. Keeping only A of [A, B, C]
  // leaves B and C there, and the reset releases those references at once.
  for (auto it = out; it != units.end(); ++it) it->reset();
  return out;
}

std::int32_t direction_index_of(float dx, float dy) {
  // atan2 + pi/2 (the float 1.5707964); NaN for (0, 0) and NaN input.
  return stratum::angle_to_direction(stratum::heading_of({dx, dy}));
}

std::vector<int_point_t>::iterator partition_cells_facing(std::vector<int_point_t>& cells, float_point_t reference,
                                                          const unit::unit_t& unit) {
  const std::int32_t facing = unit.dir;
  return std::partition(cells.begin(), cells.end(), [&](const int_point_t& c) {
    if (detail_geometry::unset(c)) return false;
    const std::int32_t d =
        direction_index_of(static_cast<float>(c.x) - reference.x, static_cast<float>(c.y) - reference.y);
    // The d >= 0 test keeps the -1 of a zero offset from matching a unit whose own dir is -1.
    return d >= 0 && d == facing;
  });
}

float unit_distance_sq(const unit::unit_t& unit, float_point_t point) {
  const float_point_t c = stratum::rect_center(to_rect(*unit.area()));
  const float dx = c.x - point.x;
  const float dy = c.y - point.y;
  return dx * dx + dy * dy;
}

void order_units_by_distance(unit_list_t& units, float_point_t point) {
  // Empty entries count as farthest.
  const auto key = [&](const std::shared_ptr<unit::unit_t>& u) {
    return u ? unit_distance_sq(*u, point) : std::numeric_limits<float>::infinity();
  };
  // Two empty entries compare as equal at infinity, which keeps the ordering valid. The key is
  // worked out anew for each comparison, so units must not move during the sort.
  battle_sort(units.begin(), units.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
}

// The tail is not reset as in keep_units_in_rect. [player, A, null] becomes [A, null] with the
// returned end at index 2, and whatever lies beyond it is leftover for the caller to erase.
unit_list_t::iterator drop_flagged_units(unit_list_t& units) {
  auto out = units.begin();
  for (auto& u : units) {
    if (u && u->type_word().is_player()) continue;
    if (&*out != &u) *out = std::move(u);
    ++out;
  }
  return out;
}

}  // namespace varune::battle::step

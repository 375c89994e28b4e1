#pragma once
// Cell and area geometry of the battle rules: contact and distances between
// areas (measured corner to corner), the search for a free cell near a
// point, and the list filters over candidate cells and units. Pure: units
// and cells are read, never changed.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "battle/unit/object.h"
#include "stratum/grid.h"

namespace varune::battle {
class system_t;
}
namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::step {

using stratum::cell_rect_t;
using stratum::float_point_t;
using stratum::int_point_t;

inline cell_rect_t to_rect(const unit::area_t& a) { return {a.x0, a.y0, a.x1, a.y1}; }
inline bool is_single_cell(const cell_rect_t& r) { return r.x1 == r.x0 + 1 && r.y1 == r.y0 + 1; }

// Overlap or 8-neighbourhood somewhere: a widened by one cell overlaps b.
bool rect_touches(const cell_rect_t& a, const cell_rect_t& b);
// King-move distance of two cells.
std::int32_t cell_distance(int_point_t p, int_point_t q);
// From the cell to the area's nearest corner cell (the cell itself for a
// single-cell area).
std::int32_t cell_rect_distance(const cell_rect_t& area, int_point_t cell);
// Chebyshev distance, corner cell to corner cell.
std::int32_t rect_distance(const cell_rect_t& a, const cell_rect_t& b);
// The same cases with the Manhattan measure.
std::int32_t rect_manhattan_distance(const cell_rect_t& a, const cell_rect_t& b);
// Strict overlap of two half-open areas.
bool rects_overlap(const cell_rect_t& a, const cell_rect_t& b);

// The parameters of a free-cell search, handed unchanged to the placement
// test. `accepts` is that test (the battle's placement rule, or a test's
// own); a search without one finds nothing.
struct cell_search_t {
  std::uint8_t kind = 0;
  std::int32_t a = 0;
  std::int32_t b = 0;
  std::int32_t c = 0;
  system_t* system = nullptr;
  std::function<bool(const cell_search_t&, int_point_t)> accepts;
};
struct cell_found_t {
  int_point_t cell;
  bool found = false;
};
// The spiral's last index.
inline constexpr std::int32_t spiral_last_index = 199;

// From spiral index `start`: with a reference cell and start below 9 the
// passing neighbour (indices start..8) nearest the reference (squared
// Euclidean distance; the earlier index on a tie); else, or when none of
// them passes, the first passing cell of the spiral up to index 199. None:
// the centre, found false. A candidate whose offset is unset is never
// formed or tested.
cell_found_t nearest_free_cell(int_point_t center, std::int32_t direction, const cell_search_t& search,
                               std::uint8_t start, std::optional<int_point_t> reference);
// The first passing spiral cell from index 0 (the centre first).
cell_found_t find_free_cell_around(int_point_t center, std::int32_t direction, const cell_search_t& search);

using unit_list_t = std::vector<std::shared_ptr<unit::unit_t>>;

// Units overlapping `area` first, in their former order; returns the end of
// that run (the rest is left empty for the caller to erase).
unit_list_t::iterator keep_units_in_rect(unit_list_t& units, const cell_rect_t& area);
// The 8-way direction of an offset in single precision (atan2 + pi/2 in
// eighths of a turn, rounded half to even, wrapped into 0..7); -1 for a
// zero or not-a-number offset.
std::int32_t direction_index_of(float dx, float dy);
// Cells whose direction from `reference` equals the unit's facing first
// (not order-preserving); returns the split point. The reference cell
// itself and cells with an unset coordinate never match.
std::vector<int_point_t>::iterator partition_cells_facing(std::vector<int_point_t>& cells, float_point_t reference,
                                                          const unit::unit_t& unit);
// Squared distance (float) of the unit's area centre to the point.
float unit_distance_sq(const unit::unit_t& unit, float_point_t point);
// Sorts ascending by that distance.
void order_units_by_distance(unit_list_t& units, float_point_t point);
// Removes units whose flag bit 0 is set, keeping the order of the rest
// (empty pointers stay); returns the new end.
unit_list_t::iterator drop_flagged_units(unit_list_t& units);

}  // namespace varune::battle::step

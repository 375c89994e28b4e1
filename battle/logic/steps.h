#pragma once
// Steps and placement on the floor grid: the search spiral around a cell.
#include <cstdint>

#include "stratum/grid.h"

namespace varune::battle {
class system_t;
}

namespace varune::battle::logic {

// The offset of spiral index i for the 8-way direction d (0..8; 8 as 0):
// 0 the centre, 1..8 the neighbours (ahead first), then the rings at
// Chebyshev distance 2, 3, ... each from the cell straight ahead, clockwise
// (ring k holds 8k cells). d above 8 gives the unset point.
stratum::int_point_t spiral_offset(std::int32_t index, std::int32_t d);
// point + spiral_offset; the unset point when the offset is unset.
stratum::int_point_t spiral_point(stratum::int_point_t point, std::int32_t index, std::int32_t d);

// Every cell of the rectangle is open (walkable); an empty one is.
bool rect_all_open(const system_t& system, const stratum::cell_rect_t& rect);
// May a thing of the row (id, footprint size, placement kind) stand at the
// point? Kind 1: open cells and no unit in the way (static units do not
// block a row with flag byte 73 bit 7); kinds 3..12: open cells, no floor
// object and no static unit; others: open cells. keep_doorways also refuses
// a passage cell next to a room and a room cell within Manhattan distance 1
// of its doorway.
bool can_place(system_t& system, stratum::int_point_t point, std::int32_t row_id, std::int32_t size,
               std::int32_t kind, bool keep_doorways);

}  // namespace varune::battle::logic

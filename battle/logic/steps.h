#pragma once
// Steps and placement on the floor grid: the search spiral around a cell.
#include <cstdint>

#include "stratum/grid.h"

namespace varune::battle::logic {

// The offset of spiral index i for the 8-way direction d (0..8; 8 as 0):
// 0 the centre, 1..8 the neighbours (ahead first), then the rings at
// Chebyshev distance 2, 3, ... each from the cell straight ahead, clockwise
// (ring k holds 8k cells). d above 8 gives the unset point.
stratum::int_point_t spiral_offset(std::int32_t index, std::int32_t d);
// point + spiral_offset; the unset point when the offset is unset.
stratum::int_point_t spiral_point(stratum::int_point_t point, std::int32_t index, std::int32_t d);

}  // namespace varune::battle::logic

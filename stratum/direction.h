#pragma once
// The nearest of the eight floor directions (0 up, clockwise) of a heading.
#include <cstdint>

namespace varune::stratum {

// The heading in radians (0 up, growing clockwise) wrapped into [0, 2pi)
// with the float 2pi 6.2831855, times 8, divided by 2pi, rounded half to
// even, taken into 0..7; -1 for NaN.
std::int32_t angle_to_direction(float angle);

}  // namespace varune::stratum

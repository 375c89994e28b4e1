#pragma once
// Small numeric helpers shared across the game.
#include <cmath>

namespace varune {

// Nearest integer as a float, ties to even (2.5 -> 2, -2.5 -> -2, 3.5 -> 4),
// whatever the floating-point rounding mode. NaN and infinities pass through.
inline float round_half_even(float x) {
  if (!std::isfinite(x)) return x;
  const double d = x;
  const double lower = std::floor(d);
  const double diff = d - lower;  // exact in double
  if (diff < 0.5) return static_cast<float>(lower);
  if (diff > 0.5) return static_cast<float>(lower + 1.0);
  return static_cast<float>(std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0);
}

}  // namespace varune

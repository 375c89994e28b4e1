/*
 * Maps an animation's time to a curve value. title_curve() checks the index, uses shape() directly
 * for the one-way curves and feeds it the folded time from tri() for most of the others.
 */
#include "sysmenu/title/curves.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varune::sysmenu::title {

namespace {

// π and π/2 as single-precision values, multiplied in double.
constexpr double kPi = static_cast<double>(3.14159274f);
constexpr double kHalfPi = static_cast<double>(1.57079637f);

// Rises from 0 to 1 at t = 0.5 and falls back: 0.25 and 0.75 both give 0.5.
double tri(double t) { return static_cast<float>(2.0 * std::min(t, 1.0 - t)); }

double shape(int index, double t) {
  switch (index) {
    case 0: return 1.0;
    case 1: return t;
    case 2: return std::sin(t * kHalfPi);
    case 3: return (std::cos((1.0 - t) * kPi) + 1.0) * 0.5;
    case 4: return std::sqrt(t);
    case 5: return std::sqrt(std::sqrt(t));
    case 6: return std::sqrt(std::sqrt(std::sqrt(t)));
    case 7: return std::sqrt(std::sqrt(std::sqrt(std::sqrt(t))));
    // One to any power is 1, so this curve is constant like curve 0.
    case 8: return std::pow(1.0, t);
    case 9: return t * t;
    case 10: return t * t * t;
    case 11: return (t * t) * (t * t);
  }
  return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

float title_curve(int index, double t) {
  if (!title_curve_valid(index)) return std::numeric_limits<float>::quiet_NaN();
  if (index < 12) return static_cast<float>(shape(index, t));
  const double u = tri(t);
  // All three are 0 at both ends and 1 in the middle.
  switch (index) {
    case 12: return static_cast<float>(u);
    case 13: return static_cast<float>(std::sin(t * kPi));
    case 14: return static_cast<float>((std::cos((2.0 * t - 1.0) * kPi) + 1.0) * 0.5);
  }
  // 15..22: the shapes 4..11 over tri(t).
  return static_cast<float>(shape(index - 11, u));
}

}  // namespace varune::sysmenu::title

/*
 * Shapes a life fraction t into a strength, mostly from constants that mark where a curve rises,
 * holds and falls. The functions are pure and do not clamp t: the square-root rises need t of at
 * least 0, and the curves that fall to 0 at t = 1 go negative beyond it.
 */
#include "effect/shared/easings.h"

#include <cmath>

namespace efEffect {

namespace detail_easings {

// With k 0.2, t 0.05 gives √0.25 = 0.5.
float sqrt_first(double t, double k) { return t < k ? static_cast<float>(std::sqrt(t / k)) : 1.0f; }

}  // namespace detail_easings

float EaseSqrtFirst20(double t) { return detail_easings::sqrt_first(t, 0.2); }
float EaseSqrtFirst25(double t) { return detail_easings::sqrt_first(t, 0.25); }
float EaseSqrtFirst30(double t) { return detail_easings::sqrt_first(t, 0.3); }
float EaseSqrtFirst40(double t) { return detail_easings::sqrt_first(t, 0.4); }
float EaseQuickRise(double t) { return detail_easings::sqrt_first(t, 0.15); }

float EaseSquareRise(double t) { return t < 0.5 ? static_cast<float>(4.0 * t * t) : 1.0f; }

float EaseRiseHoldFall(double t) {
  if (t < 0.15) return static_cast<float>(std::sqrt(t / 0.15));
  if (t < 0.6) return 1.0f;
  return static_cast<float>(1.0 - (t - 0.6) / 0.4);
}

float EaseStrikePulse(double t) {
  if (t < 0.5) return static_cast<float>(2.0 * t);
  if (t > 0.85) return static_cast<float>((1.0 - t) / 0.15);
  return 1.0f;
}

float EaseBeamPulse(double t) {
  if (t < 0.05) return static_cast<float>(t / 0.05);
  if (t > 0.9) return static_cast<float>((1.0 - t) / 0.1);
  return 1.0f;
}

// In double: in float the phase 10πt loses the curve's last digits.
float EaseAbsSin5(double t) { return static_cast<float>(std::fabs(std::sin(31.415926535897931 * t))); }

// The pop-ups' curves.
float EasePopupBounce(double x) {
  constexpr float kPi = 3.1415927f;
  if (x < 0.3) {
    const double u = x / 0.3;
    const float v = std::fabs(std::sin(static_cast<float>(u) * kPi));
    // Rises from 0 to 1 at x = 0.15, then falls only to 0.5 at x = 0.3, where the next branch
    // takes over without a jump; that one peaks at 0.75 at x = 0.4.
    return u < 0.5 ? v : 0.5f + 0.5f * v;
  }
  if (x < 0.5) return 0.5f + 0.25f * std::fabs(std::sin(static_cast<float>((x - 0.3) / 0.2) * kPi));
  return 0.5f;
}

float EaseRamp30(double x) { return x < 0.3 ? static_cast<float>(x / 0.3) : 1.0f; }

float EaseSquareRamp20(double x) {
  if (x >= 0.2) return 1.0f;
  const double u = x / 0.2;
  return static_cast<float>(u * u);
}

}  // namespace efEffect

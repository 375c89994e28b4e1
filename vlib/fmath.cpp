/*
 * Computes in double and rounds to float on return, except pow_wrapper, which returns the double,
 * and wrap_to_period, which stays in float. to_polar and polar_to_vector undo each other, apart
 * from rounding. random_unit_float advances the program-wide generator, so a call shifts the
 * values later callers draw.
 */
#include "vlib/fmath.h"

#include <cmath>
#include <cstring>

#include "vlib/global_xorshift.h"
#include "vlib/program_constants.h"

namespace varune {

float cos_float(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
float sin_float(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
float asin_float(float x) { return static_cast<float>(std::asin(static_cast<double>(x))); }

float_triple_t transform_origin(float yaw, float pitch, float distance) {
  const float c = cos_float(pitch);
  float_triple_t out;
  out.x = distance * c * sin_float(yaw);
  out.y = -distance * sin_float(pitch);
  out.z = distance * c * cos_float(yaw);
  return out;
}

double pow_wrapper(float x, int n) { return std::pow(static_cast<double>(x), static_cast<double>(n)); }

float sqrt_float(float x, float y) {
  const float squares = x * x + y * y;
  return static_cast<float>(std::sqrt(static_cast<double>(squares)));
}

void to_polar(float out[2], const float v[2]) {
  out[0] = static_cast<float>(std::atan2(static_cast<double>(v[1]), static_cast<double>(v[0])));
  out[1] = sqrt_float(v[0], v[1]);
}

float random_unit_float(const float_range_t& range) {
  std::uint32_t w = 0;
  // The comparison picks the kind reported to the observer; the value drawn is the same for both
  // kinds.
  const bool belowOne = range.lo == 0.0f && range.hi == largest_float_below_one;
  global_xorshift_draw(belowOne ? xorshift_draw_t::unit_float_below_one : xorshift_draw_t::unit_float, &w, 1);
  const float u = static_cast<float>(w) / 4294967296.0f;
  return (range.hi - range.lo) * u + range.lo;
}

float wrap_to_period(float x, const float& period) {
  if (std::isnan(x) || std::isnan(period)) return NAN;
  // Tested before the infinity check, so a period of -inf gives 0 and not NaN.
  if (period <= 0.0f) return 0.0f;
  if (std::isinf(period)) return NAN;
  if (std::isinf(x)) return x > 0.0f ? period : 0.0f;
  // Lifts x by whole periods first: -7 with period 3 becomes -7 + 9 = 2. An exact multiple such as
  // -6 lands on 3, which the fmod brings to 0.
  if (x < 0.0f) return std::fmod(x + period * (std::floor(-x / period) + 1.0f), period);
  return std::fmod(x, period);
}

double next_down(double x) {
  if (std::isnan(x) || x == -HUGE_VAL) return x;
  // Zero needs its own case: adding 1 to the bits of +0.0 would step up.
  if (x == 0.0) return -4.9406564584124654e-324;
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  bits = x > 0.0 ? bits - 1 : bits + 1;  // +inf steps down to the largest finite
  std::memcpy(&x, &bits, sizeof bits);
  return x;
}

float_pair_t polar_to_vector(float angle, float length) {
  return {length * cos_float(angle), length * sin_float(angle)};
}

}  // namespace varune

#pragma once
// Float helpers of the effect and presentation code, and the angle and
// rounding helpers the battle logic shares with them. Float forms compute in
// double underneath and round once, so results match on every machine.
#include <cmath>
#include <cstdint>

namespace varune {

// The bounds of a uniform float draw; lo above hi is allowed.
struct float_range_t {
  float lo = 0.0f;
  float hi = 1.0f;
};

float cos_float(float x);
float sin_float(float x);
float asin_float(float x);
// x to the power n in double precision (not rounded to float).
double pow_wrapper(float x, int n);
// The length of (x, y): the squares summed in float, the root in double.
float sqrt_float(float x, float y);
// out[0] = atan2(v[1], v[0]), out[1] = the length of v.
void to_polar(float out[2], const float v[2]);
// One step of the program-wide xorshift128; (hi - lo) * u + lo in float,
// where u = float(w) / 2^32 can round to exactly 1.
float random_unit_float(const float_range_t& range);
// x brought into [0, period): NaN for a NaN x or period, 0 for a period of
// 0 or less, NaN for an infinite period, period for +inf and 0 for -inf.
float wrap_to_period(float x, const float& period);
// The next double below x: NaN stays NaN, -inf stays, both zeros give the
// smallest negative subnormal.
double next_down(double x);
// (length * cos_float(angle), length * sin_float(angle)).
struct float_pair_t {
  float x = 0.0f;
  float y = 0.0f;
};
float_pair_t polar_to_vector(float angle, float length);

// The point at `distance` from the origin along the forward axis (+z)
// turned by `pitch` about x, then by `yaw` about y:
// (d cos(pitch) sin(yaw), -d sin(pitch), d cos(pitch) cos(yaw)).
struct float_triple_t {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};
float_triple_t transform_origin(float yaw, float pitch, float distance);

// Nearest integer as a float, ties to even: x + 0.5 (or - 0.5) in single
// precision, floored (or ceiled) in double, then one step towards zero when
// x lay exactly halfway and the result is odd. The single-precision sum
// rounds first: 0.49999997f gives 1. From 2^23 on every float is whole and
// comes back as it is (the sum would round odd values up); NaN and
// infinities pass through.
inline float round_half_even(float x) {
  if (!(std::fabs(x) < 8388608.0f)) return x;
  const float half = x < 0.0f ? -0.5f : 0.5f;
  const float y = x + half;
  double r = y < 0.0f ? std::ceil(static_cast<double>(y)) : std::floor(static_cast<double>(y));
  const float fraction = x - static_cast<float>(std::floor(static_cast<double>(x)));
  if (fraction == 0.5f && static_cast<std::int64_t>(r) % 2 != 0) r += x >= 0.0f ? -1.0 : 1.0;
  return static_cast<float>(r);
}

}  // namespace varune

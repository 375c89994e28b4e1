#include "vlib/global_xorshift.h"

#include <cmath>

namespace varune {

namespace detail_global_xorshift {

xorshift128_t& state() {
  static xorshift128_t s;  // the published start words
  return s;
}

}  // namespace detail_global_xorshift

std::uint32_t global_xorshift_next() { return detail_global_xorshift::state().next(); }

void global_xorshift_seed(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t w) {
  xorshift128_t& s = detail_global_xorshift::state();
  s.x = x;
  s.y = y;
  s.z = z;
  s.w = w;
}

void global_xorshift_reseed() { seed128_t::seed(detail_global_xorshift::state(), take_seed_record()); }

xorshift128_t global_xorshift_state() { return detail_global_xorshift::state(); }

std::int32_t global_int_draw() {
  return static_cast<std::int32_t>(detail_global_xorshift::state().next() & 0x7FFFFFFFu);
}

float global_float_draw(float lower, float upper) {
  const double u = static_cast<double>(detail_global_xorshift::state().next()) / 4294967296.0;
  const float v = static_cast<float>(static_cast<double>(lower) + (static_cast<double>(upper) - lower) * u);
  if (v >= upper && upper > lower) return std::nextafter(upper, lower);
  return v;
}

float global_unit_draw() { return global_float_draw(0.0f, 0.99999994f); }

}  // namespace varune

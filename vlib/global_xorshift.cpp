#include "vlib/global_xorshift.h"

#include <cmath>

namespace varune {

namespace {
xorshift128_t g_state;  // the published start words
}  // namespace

std::uint32_t global_xorshift_next() { return g_state.next(); }

void global_xorshift_seed(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t w) {
  g_state.x = x;
  g_state.y = y;
  g_state.z = z;
  g_state.w = w;
}

xorshift128_t global_xorshift_state() { return g_state; }

std::int32_t global_int_draw() { return static_cast<std::int32_t>(g_state.next() & 0x7FFFFFFFu); }

float global_float_draw(float lower, float upper) {
  const double u = static_cast<double>(g_state.next()) / 4294967296.0;
  const float v = static_cast<float>(static_cast<double>(lower) + (static_cast<double>(upper) - lower) * u);
  if (v >= upper && upper > lower) return std::nextafter(upper, lower);
  return v;
}

float global_unit_draw() { return global_float_draw(0.0f, 0.99999994f); }

}  // namespace varune

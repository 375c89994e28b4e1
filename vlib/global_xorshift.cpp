/*
 * Holds the one generator state of the program and the observer told of its draws. Single draws
 * step the state in place through take, while global_xorshift_draw steps a local copy and writes
 * it back. Both report after the state is stored, so an observer that reads the state sees it past
 * the draw. Seeding is not reported.
 */
#include "vlib/global_xorshift.h"

#include <cmath>

namespace varune {

namespace detail_global_xorshift {

xorshift128_t g_state;  // the published start words
xorshift_observer_t g_observer = nullptr;

xorshift128_t& state() { return g_state; }

xorshift_observer_t& observer() { return g_observer; }

std::uint32_t take(xorshift_draw_t kind) {
  const std::uint32_t v = state().next();
  if (observer()) observer()(kind);
  return v;
}

}  // namespace detail_global_xorshift

std::uint32_t global_xorshift_next() { return detail_global_xorshift::take(xorshift_draw_t::next); }

void global_xorshift_draw(xorshift_draw_t kind, std::uint32_t* out, int count) {
  // Must return here: global_xorshift_draw2 already steps the state and reports, so falling
  // through would do both twice.
  if (count == 2) {
    global_xorshift_draw2(kind, out);
    return;
  }
  xorshift128_t s = detail_global_xorshift::g_state;
  for (int i = 0; i < count; ++i) out[i] = s.next();
  detail_global_xorshift::g_state = s;
  if (detail_global_xorshift::g_observer) detail_global_xorshift::g_observer(kind);
}

const char* xorshift_draw_name(xorshift_draw_t kind) {
  switch (kind) {
    case xorshift_draw_t::next: return "global_xorshift_next";
    case xorshift_draw_t::int_draw: return "global_int_draw";
    case xorshift_draw_t::float_draw: return "global_float_draw";
    case xorshift_draw_t::unit_float: return "random_unit_float";
    case xorshift_draw_t::effect_random: return "EffectRandom";
    case xorshift_draw_t::unit_float_below_one: return "random_unit_float";
  }
  return "?";
}

xorshift_observer_t set_xorshift_observer(xorshift_observer_t o) {
  const xorshift_observer_t old = detail_global_xorshift::observer();
  detail_global_xorshift::observer() = o;
  return old;
}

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
  return static_cast<std::int32_t>(detail_global_xorshift::take(xorshift_draw_t::int_draw) & 0x7FFFFFFFu);
}

float global_float_draw(float lower, float upper) {
  // In double u stays below 1, so it is the rounding to float that can reach `upper`. Over [0, 1)
  // the output 0xFFFFFFFF rounds to 1.0f and is returned as 0.99999994f.
  const double u = static_cast<double>(detail_global_xorshift::take(xorshift_draw_t::float_draw)) / 4294967296.0;
  const float v = static_cast<float>(static_cast<double>(lower) + (static_cast<double>(upper) - lower) * u);
  // The second test leaves reversed bounds alone: with lower 5 and upper 1, values at or above
  // `upper` are the normal result.
  if (v >= upper && upper > lower) return std::nextafter(upper, lower);
  return v;
}

float global_unit_draw() { return global_float_draw(0.0f, 0.99999994f); }

}  // namespace varune

#include "vlib/global_xorshift.h"

#include <cmath>

namespace varune {

namespace detail_global_xorshift {

xorshift128_t& state() {
  static xorshift128_t s;  // the published start words
  return s;
}

xorshift_observer_t& observer() {
  static xorshift_observer_t o = nullptr;
  return o;
}

std::uint32_t take(xorshift_draw_t kind) {
  const std::uint32_t v = state().next();
  if (observer()) observer()(kind);
  return v;
}

}  // namespace detail_global_xorshift

std::uint32_t global_xorshift_next() { return detail_global_xorshift::take(xorshift_draw_t::next); }

void global_xorshift_draw(xorshift_draw_t kind, std::uint32_t* out, int count) {
  // Stepped in a local copy: the words stay in registers between the steps.
  xorshift128_t& state = detail_global_xorshift::state();
  xorshift128_t s = state;
  if (count == 2) {  // the effects' draw, unrolled
    out[0] = s.next();
    out[1] = s.next();
  } else {
    for (int i = 0; i < count; ++i) out[i] = s.next();
  }
  state = s;
  if (detail_global_xorshift::observer()) detail_global_xorshift::observer()(kind);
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
  const double u = static_cast<double>(detail_global_xorshift::take(xorshift_draw_t::float_draw)) / 4294967296.0;
  const float v = static_cast<float>(static_cast<double>(lower) + (static_cast<double>(upper) - lower) * u);
  if (v >= upper && upper > lower) return std::nextafter(upper, lower);
  return v;
}

float global_unit_draw() { return global_float_draw(0.0f, 0.99999994f); }

}  // namespace varune

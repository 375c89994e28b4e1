#pragma once
// The program-wide xorshift128 generator shared by the scripts, the effects
// and the floor generator (whose `floor_random` it is). No lock: main thread
// only.
#include <cstdint>

#include "vlib/rng.h"

namespace varune {

// The next 32-bit value: t = x ^ (x << 11); x, y, z = y, z, w;
// w = w ^ (w >> 19) ^ t ^ (t >> 8); returns the new w.
std::uint32_t global_xorshift_next();

// Sets the four state words; the start-up code seeds it from one random
// record (global_xorshift_reseed). Until then the generator runs from the
// published start words 123456789, 362436069, 521288629, 88675123.
void global_xorshift_seed(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t w);
inline void global_xorshift_seed(const xorshift128_t& s) { global_xorshift_seed(s.x, s.y, s.z, s.w); }

// Fills the state with one record of the program-wide random source (words
// in order: x, y, z, w).
void global_xorshift_reseed();

// The four state words as they are now.
xorshift128_t global_xorshift_state();

// The scripts' integer draw: uniform in [0, 2147483647]. 2^31 divides 2^32,
// so one output always serves: its low 31 bits.
std::int32_t global_int_draw();

// A float draw in [lower, upper) (lower < upper) from one output u:
// lower + (upper - lower) * u / 2^32; a sum that rounds up to `upper` gives
// the float just below it. The scripts' unit draw is [0, 0.99999994).
float global_float_draw(float lower, float upper);
float global_unit_draw();

// The kinds of draw that take values from the generator.
enum class xorshift_draw_t : std::uint8_t {
  next,           // global_xorshift_next (a raw value or a coin)
  int_draw,       // global_int_draw
  float_draw,     // global_float_draw, global_unit_draw
  unit_float,     // random_unit_float
  effect_random,  // EffectRandom (two values)
  unit_float_below_one,  // random_unit_float over [0, 0.99999994) (named as unit_float)
};
const char* xorshift_draw_name(xorshift_draw_t kind);

// `count` values (1 or 2) for one draw of that kind, reported once to the
// observer after they were taken.
void global_xorshift_draw(xorshift_draw_t kind, std::uint32_t* out, int count);

// Test seam: told of every draw, once per draw. Null stops it; returns the
// previous observer.
using xorshift_observer_t = void (*)(xorshift_draw_t kind);

namespace detail_global_xorshift {
extern xorshift128_t g_state;
extern xorshift_observer_t g_observer;
}  // namespace detail_global_xorshift

// The two-value draw, inline for the effects' hot loops (stepped in a local
// copy so the words stay in registers between the steps).
inline void global_xorshift_draw2(xorshift_draw_t kind, std::uint32_t* out) {
  xorshift128_t s = detail_global_xorshift::g_state;
  out[0] = s.next();
  out[1] = s.next();
  detail_global_xorshift::g_state = s;
  if (detail_global_xorshift::g_observer) [[unlikely]] detail_global_xorshift::g_observer(kind);
}
xorshift_observer_t set_xorshift_observer(xorshift_observer_t observer);

}  // namespace varune

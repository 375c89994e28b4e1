#pragma once
// The random engines of the game rules and their draws. Every draw is a
// fixed function of the engine state (never a standard distribution), so a
// saved state continues the same sequence on every machine.
//
//   xorshift32_t            one 32-bit word; shifts 13, 17, 5; outputs x >> 1
//   Xorshift::xorshift_t<64> one 64-bit word; shifts 13, 7, 17; outputs the
//                           low 32 bits
//   xorshift128_t           four 32-bit words; shifts 11, 8, 19; outputs w
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace varune {

class packed_value_t;

// One seed record of the program-wide random source: four non-zero words.
struct seed_record_t {
  std::uint32_t words[4];
};

// An entry of a weighted pick: a weight and an 8-byte payload.
struct weighted_entry_t {
  double weight;
  std::uint64_t payload;
};

struct xorshift32_t {
  static constexpr double output_range = 2147483648.0;  // 2^31 outputs

  std::uint32_t x = 0;

  void step() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
  }
  // One step; 31 bits (0 to 2147483647).
  std::uint32_t next() {
    step();
    return x >> 1;
  }
  void discard(std::uint64_t n) {
    for (; n; --n) step();
  }
  // (g1 + g2 * 2^31) / 2^62, in [0, 1).
  double draw_unit();
  // p >= 1: true, p <= 0: false, both without a draw; else p > draw_unit().
  bool chance(double p);
};

namespace Xorshift {

template <unsigned Bits>
struct xorshift_t;

template <>
struct xorshift_t<64> {
  static constexpr double output_range = 4294967296.0;  // 2^32 outputs

  std::uint64_t x = 0;

  // The saved form: two 32-bit words, low word first.
  std::uint32_t low() const { return static_cast<std::uint32_t>(x); }
  std::uint32_t high() const { return static_cast<std::uint32_t>(x >> 32); }
  void set_words(std::uint32_t low_word, std::uint32_t high_word) {
    x = (static_cast<std::uint64_t>(high_word) << 32) | low_word;
  }

  void step() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
  }
  // One step; the low 32 bits of the new state.
  std::uint32_t next() {
    step();
    return static_cast<std::uint32_t>(x);
  }
  void discard(std::uint64_t n) {
    for (; n; --n) step();
  }
  // (g1 + g2 * 2^32) / 2^64, in [0, 1).
  double draw_unit();
  bool chance(double p);
  // Draws u, x = u * total, walks the entries: the first whose weight >= x
  // (else x -= weight); past the end the last entry. An empty list gives a
  // zero payload (after the draw).
  std::uint64_t pick_weighted(std::span<const weighted_entry_t> entries, double total);
};

}  // namespace Xorshift

using xorshift64_t = Xorshift::xorshift_t<64>;

struct xorshift128_t {
  std::uint32_t x = 123456789u;
  std::uint32_t y = 362436069u;
  std::uint32_t z = 521288629u;
  std::uint32_t w = 88675123u;

  std::uint32_t next() {
    const std::uint32_t t = x ^ (x << 11);
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    return w;
  }
};

// Free forms of the draws.
inline double draw_unit(xorshift32_t& engine) { return engine.draw_unit(); }
inline double draw_unit(xorshift64_t& engine) { return engine.draw_unit(); }
// The weights summed first.
std::uint64_t pick_weighted_total(xorshift64_t& engine, std::span<const weighted_entry_t> entries);
// A uniform integer in [a, b] (b >= a) by rejection over 32-bit outputs;
// the full range [INT_MIN, INT_MAX] is a + one output.
std::int32_t uniform_int(xorshift64_t& engine, std::int32_t a, std::int32_t b);
// The floor generator's draw: a uniform integer in [lo, hi] by the same
// rejection, except that a span of one value (lo == hi) takes no step. The
// span is hi - lo in unsigned arithmetic, so a reversed pair wraps.
std::int32_t rogue_draw(xorshift128_t& engine, std::int32_t lo, std::int32_t hi);

// Seeding from one record of the program-wide source.
struct random_engine_t {
  // state = word 0 * 2^32 + word 1.
  static void seed(xorshift64_t& engine, const seed_record_t& record);
  static void reseed(xorshift64_t& engine, const seed_record_t& record) { seed(engine, record); }
};
struct seed128_t {
  static void seed(xorshift128_t& state, const seed_record_t& record);
};

// The seed derivation of the dungeon record: one call per derived seed.
struct seed_state_t {
  std::uint32_t s[4] = {0, 0, 0, 0};
};
std::uint32_t derive_seed_word(seed_state_t& state);

// The probability curve of the streak-limited chance: replaces p by the
// linear map of its band and answers whether a run of length n may force
// an outcome.
bool reshape_probability(double& p, std::int32_t run);

// A Bernoulli trial that keeps unlikely outcomes from repeating and
// near-even chances from long runs.
struct streak_chance_t {
  xorshift64_t engine;
  bool last = false;
  std::int32_t run = 0;

  bool roll(double p);
};

// The game record's "rdrp" section: its two drop-chance generators.
struct rdrp_t {
  streak_chance_t first;
  streak_chance_t second;
};

// One record of the program-wide random source (GetRandomValue).
seed_record_t take_seed_record();
// Seeds the engine from one record of the program-wide source.
void seed_from_program_source(xorshift64_t& engine);

// The program-wide drop-chance generators, each seeded from one record on
// first use (last outcome false, run 0).
rdrp_t& drop_chances();
// Seeds both again from two fresh records and clears their runs.
void reseed_drop_chances(rdrp_t& chances);

// Reads an optional shared engine from a decoded list at `index` (advanced
// past the element read): nil clears the holder; an integer becomes the
// state of the holder's engine (made with a zero state when missing).
// False when no element is left or the element is not an integer.
bool read_optional_engine(const packed_value_t& list, std::size_t& index, std::shared_ptr<xorshift64_t>& holder);

}  // namespace varune

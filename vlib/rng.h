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
#include <utility>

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

// The roulette walk of every weighted pick: x = draw * total; the first
// entry whose weight >= x (else x -= weight); past the end the last entry.
// Null for an empty list.
const weighted_entry_t* roulette_entry(std::span<const weighted_entry_t> entries, double x);
// The weighted picks by their users' names: the xorshift64 member itself,
// with the stored total (r <= weight takes the entry) or the weights summed.
inline std::uint64_t pick_weighted_entry(xorshift64_t& engine, std::span<const weighted_entry_t> entries,
                                         double total) {
  return engine.pick_weighted(entries, total);
}
inline std::uint64_t pick_weighted_of(xorshift64_t& engine, std::span<const weighted_entry_t> entries,
                                      double total) {
  return engine.pick_weighted(entries, total);
}
inline std::uint64_t pick_weighted(xorshift64_t& engine, std::span<const weighted_entry_t> entries) {
  return pick_weighted_total(engine, entries);
}
// The same walk on a xorshift32 engine: the chosen entry's payload slot, or
// null for an empty list (after the draw).
const std::uint64_t* weighted_pick(xorshift32_t& engine, std::span<const weighted_entry_t> entries, double total);
// The weights of a range summed in order.
double sum_weights(std::span<const weighted_entry_t> entries);

// [min, max] over unsigned 64-bit values; the span max - min wraps.
struct uint64_range_t {
  std::uint64_t min = 0;
  std::uint64_t max = 0;
};
// A uniform value of the range from 32-bit outputs, first output in the
// high half. The full range takes two outputs; otherwise outputs are
// gathered until they cover the span and the incomplete top part is drawn
// again; a span of 0 draws nothing.
std::uint64_t uniform_int64_draw(const uint64_range_t& range, xorshift64_t& engine);

// Draws of `bits` bits each on a xorshift128 engine (an output above
// 2^bits - 1 is drawn again), gathered into 32-bit values.
class uniform_bits32_t {
 public:
  // bits is kept within 1..32.
  uniform_bits32_t(xorshift128_t& engine, int bits);
  // At least 32 bits gathered, the earliest draw highest.
  std::uint32_t all_bits();
  // Uniform below n by rejection of the incomplete top part; n <= 1 gives
  // 0 without a draw.
  std::uint32_t below(std::uint32_t n);

 private:
  std::uint32_t draw();
  std::uint32_t gather(std::uint32_t v, std::uint32_t bits) const {
    return ((v << (bits_ - 1)) << 1) | bits;
  }

  xorshift128_t& engine_;
  int bits_;
  std::uint32_t mask_;
};

// Shuffles of the battle rules: for i = 1 .. n-1 swap element i with a
// uniform j in [0, i] (when they differ). A j below d is drawn by rejection:
// accept r when r / d < m / d or m mod d = d - 1 (m the largest output),
// then j = r mod d.
template <class Engine>
std::uint32_t uniform_index(Engine& engine, std::uint32_t d, std::uint32_t largest) {
  const std::uint32_t limit = largest / d;
  const bool exact = largest % d == d - 1u;
  for (;;) {
    const std::uint32_t r = engine.next();
    if (r / d < limit || exact) return r % d;
  }
}
// On a xorshift64 engine (32-bit outputs).
template <class It>
void shuffle_values(xorshift64_t& engine, It first, It last) {
  const std::ptrdiff_t n = last - first;
  for (std::ptrdiff_t i = 1; i < n; ++i) {
    const auto j = static_cast<std::ptrdiff_t>(uniform_index(engine, static_cast<std::uint32_t>(i + 1), 0xFFFFFFFFu));
    if (j != i) std::swap(first[i], first[j]);
  }
}
// The placement rules' names: a uniform integer in [0, n) (n >= 1), and
// the shuffle of shuffle_values with the range first.
inline std::int32_t uniform_below(xorshift64_t& engine, std::int32_t n) { return uniform_int(engine, 0, n - 1); }
template <class It>
void shuffle_with(It first, It last, xorshift64_t& engine) {
  shuffle_values(engine, first, last);
}
// On a bare xorshift32 state (31-bit outputs); a range of one element
// draws nothing.
template <class It>
void shuffle_xs32(std::uint32_t& state, It first, It last) {
  xorshift32_t engine{state};
  const std::ptrdiff_t n = last - first;
  for (std::ptrdiff_t i = 1; i < n; ++i) {
    const auto j = static_cast<std::ptrdiff_t>(uniform_index(engine, static_cast<std::uint32_t>(i + 1), 0x7FFFFFFFu));
    if (j != i) std::swap(first[i], first[j]);
  }
  state = engine.x;
}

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

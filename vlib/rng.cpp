/*
 * Turns raw engine outputs into unit doubles, bounded integers, weighted picks and streak-limited
 * chances, and seeds the engines. A draw steps the engine passed in, so the number of outputs
 * taken is part of the saved sequence: adding or dropping one shifts the draws after it. Bounded
 * draws reject the incomplete top part of the output range before taking a remainder, which keeps
 * them uniform. Weighted picks scale a unit double by the total and walk the entries. Seeds come
 * from the platform's random source, one record of four words at a time.
 */
#include "vlib/rng.h"

#include "platform/random.h"
#include "vlib/packed_value.h"

namespace varune {

namespace {

template <class Engine>
double unit_of(Engine& engine) {
  // k = ceil(53 / log2(R)) = 2 outputs for both engines.
  const double g1 = static_cast<double>(engine.next());
  // The two outputs are read in separate statements to fix their order: the first is the low part,
  // the second the high part.
  const double g2 = static_cast<double>(engine.next());
  constexpr double r = Engine::output_range;
  return (g1 + g2 * r) / (r * r);
}

template <class Engine>
bool chance_of(Engine& engine, double p) {
  // The certain cases return before the draw and leave the engine where it was. A NaN passes both
  // tests, takes a draw and gives false.
  if (p >= 1.0) return true;
  if (p <= 0.0) return false;
  return p > engine.draw_unit();
}

constexpr std::uint32_t rotl1(std::uint32_t v) { return (v << 1) | (v >> 31); }
constexpr std::uint32_t rotr1(std::uint32_t v) { return (v >> 1) | (v << 31); }

}  // namespace

double xorshift32_t::draw_unit() { return unit_of(*this); }
bool xorshift32_t::chance(double p) { return chance_of(*this, p); }

namespace Xorshift {

double xorshift_t<64>::draw_unit() { return unit_of(*this); }
bool xorshift_t<64>::chance(double p) { return chance_of(*this, p); }

std::uint64_t xorshift_t<64>::pick_weighted(std::span<const weighted_entry_t> entries, double total) {
  // Data-driven lists can be empty: nothing to pick.
  const weighted_entry_t* chosen = roulette_entry(entries, draw_unit() * total);
  // A payload of 0 can also belong to a real entry, so the result alone does not tell an empty
  // list.
  return chosen ? chosen->payload : 0;
}

}  // namespace Xorshift

std::uint64_t pick_weighted_total(xorshift64_t& engine, std::span<const weighted_entry_t> entries) {
  double total = 0.0;
  for (const weighted_entry_t& e : entries) total += e.weight;
  return engine.pick_weighted(entries, total);
}

// With weights 1, 2, 3 and x = 2.5 the first entry fails and leaves x = 1.5, which the second
// covers. The result points into the caller's entries and lives no longer than they do.
const weighted_entry_t* roulette_entry(std::span<const weighted_entry_t> entries, double x) {
  if (entries.empty()) return nullptr;
  for (const weighted_entry_t& e : entries) {
    if (e.weight >= x) return &e;
    x -= e.weight;
  }
  // Reached when x exceeds the sum of the weights, for instance through rounding or a stored total
  // that is too large.
  return &entries.back();
}

const std::uint64_t* weighted_pick(xorshift32_t& engine, std::span<const weighted_entry_t> entries, double total) {
  const weighted_entry_t* chosen = roulette_entry(entries, engine.draw_unit() * total);
  return chosen ? &chosen->payload : nullptr;
}

double sum_weights(std::span<const weighted_entry_t> entries) {
  double total = 0.0;
  for (const weighted_entry_t& e : entries) total += e.weight;
  return total;
}

std::uint64_t uniform_int64_draw(const uint64_range_t& range, xorshift64_t& engine) {
  const std::uint64_t r = range.max - range.min;
  // Here r + 1 would wrap to 0 and the divisions below would fail.
  if (r == ~std::uint64_t{0}) {
    const std::uint64_t high = engine.next();
    return range.min + ((high << 32) | engine.next());
  }
  const std::uint64_t n = r + 1;
  for (;;) {
    std::uint64_t v = 0;
    std::uint64_t mask = 0;
    // One output covers spans up to 0xFFFFFFFF, two cover the rest. For r = 0 the loop is skipped
    // and the test below accepts at once.
    while (mask < r) {
      v = (v << 32) | engine.next();
      mask = (mask << 32) | 0xFFFFFFFFu;
    }
    // For six values and one output, mask / 6 is 715827882 and mask % 6 is 3, so the four outputs
    // from 4294967292 up are drawn again.
    if (v / n < mask / n || mask % n == n - 1) return range.min + v % n;
  }
}

uniform_bits32_t::uniform_bits32_t(xorshift128_t& engine, int bits)
    : engine_(engine), bits_(bits < 1 ? 1 : bits > 32 ? 32 : bits),
      mask_(bits_ == 32 ? 0xFFFFFFFFu : (1u << bits_) - 1u) {}

std::uint32_t uniform_bits32_t::draw() {
  for (;;) {
    const std::uint32_t v = engine_.next();
    if (v <= mask_) return v;
  }
}

std::uint32_t uniform_bits32_t::all_bits() {
  std::uint32_t v = 0;
  // With 12 bits three draws give 36, and the top 4 of the first are shifted out.
  for (int gathered = 0; gathered < 32; gathered += bits_) v = gather(v, draw());
  return v;
}

std::uint32_t uniform_bits32_t::below(std::uint32_t n) {
  // n = 0 would divide by zero below: nothing to draw from.
  if (n <= 1) return 0;
  for (;;) {
    std::uint32_t v = 0;
    std::uint32_t mask = 0;
    // Example: n = 100 with 4-bit draws gathers twice, mask = 255. Values 0 to 199 are accepted
    // and 200 to 255 start over.
    while (mask < n - 1) {
      v = gather(v, draw());
      mask = gather(mask, mask_);
    }
    if (v / n < mask / n || mask % n == n - 1) return v % n;
  }
}

std::int32_t uniform_int(xorshift64_t& engine, std::int32_t a, std::int32_t b) {
  // Unsigned arithmetic keeps wide ranges from overflowing: a = -2, b = 3 gives a span of 5, and
  // an output of 10 then yields -2 + 4 = 2. Unlike rogue_draw, a span of 0 still takes one output.
  const std::uint32_t span = static_cast<std::uint32_t>(b) - static_cast<std::uint32_t>(a);
  if (span == 0xFFFFFFFFu) return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + engine.next());
  const std::uint32_t n = span + 1u;
  const std::uint32_t limit = 0xFFFFFFFFu / n;
  const bool exact = 0xFFFFFFFFu % n == n - 1u;
  for (;;) {
    const std::uint32_t r = engine.next();
    if (r / n < limit || exact) return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + r % n);
  }
}

std::int32_t rogue_draw(xorshift128_t& engine, std::int32_t lo, std::int32_t hi) {
  const std::uint32_t span = static_cast<std::uint32_t>(hi) - static_cast<std::uint32_t>(lo);
  if (span == 0xFFFFFFFFu) return static_cast<std::int32_t>(static_cast<std::uint32_t>(lo) + engine.next());
  if (span == 0) return lo;
  const std::uint32_t n = span + 1u;
  const std::uint32_t limit = 0xFFFFFFFFu / n;
  const bool exact = 0xFFFFFFFFu % n == n - 1u;
  for (;;) {
    const std::uint32_t r = engine.next();
    if (r / n < limit || exact) return static_cast<std::int32_t>(static_cast<std::uint32_t>(lo) + r % n);
  }
}

void random_engine_t::seed(xorshift64_t& engine, const seed_record_t& record) {
  // Word 0 becomes the high half; words 2 and 3 of the record are not used.
  engine.x = (static_cast<std::uint64_t>(record.words[0]) << 32) | record.words[1];
}

void seed128_t::seed(xorshift128_t& state, const seed_record_t& record) {
  state.x = record.words[0];
  state.y = record.words[1];
  state.z = record.words[2];
  state.w = record.words[3];
}

seed_record_t take_seed_record() {
  RandomSeed4 seed;
  GetRandomValue(seed);
  return seed_record_t{{seed.word[0], seed.word[1], seed.word[2], seed.word[3]}};
}

void seed_from_program_source(xorshift64_t& engine) { random_engine_t::seed(engine, take_seed_record()); }

void reseed_drop_chances(rdrp_t& chances) {
  for (streak_chance_t* c : {&chances.first, &chances.second}) {
    seed_from_program_source(c->engine);
    c->last = false;
    c->run = 0;
  }
}

rdrp_t& drop_chances() {
  static rdrp_t chances = [] {
    rdrp_t c;
    reseed_drop_chances(c);
    return c;
  }();
  return chances;
}

// Steps the four words in place and returns the first. The zero repairs run in order, so a later
// one sees the words already repaired; s[0] = 1, for example, becomes 0 and is replaced by the XOR
// of the other three. The result is never 0.
std::uint32_t derive_seed_word(seed_state_t& state) {
  std::uint32_t* s = state.s;
  s[0] = rotl1(s[0] - 1u);
  s[1] = s[1] + 1u;
  s[2] = s[2] - 1u;
  s[3] = rotr1(s[3] + 1u);
  if (s[0] == 0) {
    s[0] = s[3] ^ s[2] ^ s[1];
    if (s[0] == 0) s[0] = 123456789u;
  }
  if (s[1] == 0) {
    s[1] = s[2] ^ s[3] ^ s[0];
    if (s[1] == 0) s[1] = 362436069u;
  }
  if (s[2] == 0) {
    s[2] = s[3] ^ s[1] ^ s[0];
    if (s[2] == 0) s[2] = 521288629u;
  }
  if (s[3] == 0) {
    s[3] = s[2] ^ s[1] ^ s[0];
    if (s[3] == 0) s[3] = 88675123u;
  }
  return s[0];
}

// The tests go from the outer bands inwards, so each relies on the earlier ones having failed. For
// example p = 0.1 becomes about 0.117 and may be forced after a run of 1. Between 0.45 and 0.55 p
// stays as it is and the run must reach 3.
bool reshape_probability(double& p, std::int32_t run) {
  if (p <= 0.15) {
    p = 0.175 * p / 0.15;
    return run >= 1;
  }
  if (p >= 0.85) {
    p = 0.825 + 0.176 * (p - 0.85) / 0.15;
    return run >= 1;
  }
  if (p <= 0.3) {
    p = 0.149 + 0.176 * (p - 0.15) / 0.15;
    return run >= 2;
  }
  if (p >= 0.7) {
    p = 0.675 + 0.176 * (p - 0.7) / 0.15;
    return run >= 2;
  }
  if (p <= 0.45) {
    p = 0.299 + 0.176 * (p - 0.3) / 0.15;
    return false;
  }
  if (p >= 0.55) {
    p = 0.525 + 0.176 * (p - 0.55) / 0.15;
    return false;
  }
  return run >= 3;
}

bool streak_chance_t::roll(double p) {
  bool outcome;
  if (p <= 0.0) {
    outcome = false;
  } else if (p >= 1.0) {
    outcome = true;
  } else {
    double shaped = p;
    const bool forced = reshape_probability(shaped, run);
    // An unlikely true has used up its run, so false follows without a draw. With p = 0.1 a true
    // is followed by a forced false. The next block mirrors this for likely outcomes.
    if (forced && shaped <= 0.45 && last) {
      run = 1;
      last = false;
      return false;
    }
    if (forced && shaped >= 0.55 && !last) {
      run = 1;
      last = true;
      return true;
    }
    if (forced && shaped > 0.45 && shaped < 0.55)
      outcome = !last;
    else
      outcome = shaped > engine.draw_unit();
  }
  if (outcome != last) {
    run = 1;
    last = outcome;
  } else {
    ++run;
  }
  return outcome;
}

bool read_optional_engine(const packed_value_t& list, std::size_t& index, std::shared_ptr<xorshift64_t>& holder) {
  const packed_value_t* element = list.at(index);
  if (!element) return false;
  // The index moves on before the type check, so it is past the element even when a wrong type
  // gives false.
  ++index;
  if (element->type() == packed_null) {
    holder.reset();
    return true;
  }
  const unsigned type = element->type();
  if (type != packed_int && type != packed_uint) return false;
  const auto value = element->as_uint64();
  if (!value.ok) return false;
  // An existing engine is overwritten in place, so other owners of it see the new state too.
  if (!holder) holder = std::make_shared<xorshift64_t>();
  holder->x = value.value;
  return true;
}

}  // namespace varune

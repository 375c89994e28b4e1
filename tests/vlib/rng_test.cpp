/*
 * Checks the random engines, and the draws built on them, against outputs fixed in advance. Many
 * tests give a second engine the same state, step it by hand and compare the states afterwards,
 * which shows how many outputs a draw consumed as well as what it returned. The same method
 * carries through integer ranges, weighted picks, streak-limited chances and the floor draws with
 * their rejected values. The program-wide generator is shared state, so its test seeds it before
 * use and puts the default state back at the end.
 */
#include "vlib/rng.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "vlib/fmath.h"
#include "vlib/global_xorshift.h"
#include "vlib/packed_value.h"
#include "vlib/packed_writer.h"

namespace varune {
namespace VARUNE_TEST_NS {

// Golden outputs from fixed seeds (computed independently of this code).
TEST(RandomEngines, GoldenOutputsFromFixedSeeds) {
  xorshift32_t a{2463534242u};
  const std::vector<std::uint32_t> want32 = {361735857u, 1248683453u, 1032072400u, 1004022591u, 1766152304u};
  for (std::uint32_t w : want32) EXPECT_EQ(a.next(), w);
  // The last output, 1766152304, is this state shifted right by one: the engine gives 31 bits and
  // drops the lowest.
  EXPECT_EQ(a.x, 3532304609u);

  xorshift64_t b{88172645463325252ull};
  const std::vector<std::uint32_t> want64 = {4225635760u, 2922169755u, 659725008u, 1126861797u, 655787954u};
  for (std::uint32_t w : want64) EXPECT_EQ(b.next(), w);
  EXPECT_EQ(b.x, 0x71dd0913271687b2ull);
  // The low word is also the last output above, 655787954.
  EXPECT_EQ(b.low(), 0x271687b2u);
  EXPECT_EQ(b.high(), 0x71dd0913u);

  xorshift128_t c;
  const std::vector<std::uint32_t> want128 = {3701687786u, 458299110u, 2500872618u, 3633119408u, 516391518u};
  for (std::uint32_t w : want128) EXPECT_EQ(c.next(), w);
}

TEST(RandomEngines, RealDrawsTakeTwoOutputs) {
  xorshift64_t b{88172645463325252ull};
  // The second output supplies the high part: 2922169755 / 2^32 is 0.68037066, and the first
  // output only adds digits far behind that.
  EXPECT_DOUBLE_EQ(b.draw_unit(), 0.6803706651515927);
  xorshift64_t twice{88172645463325252ull};
  twice.discard(2);
  EXPECT_EQ(b.x, twice.x);

  xorshift32_t a{2463534242u};
  // The outputs have 31 bits here, so the leading part is 1248683453 / 2^31 = 0.58146354.
  EXPECT_DOUBLE_EQ(draw_unit(a), 0.5814635442422919);
}

TEST(RandomEngines, DiscardZeroAndSetWords) {
  xorshift64_t e{12345};
  e.discard(0);
  EXPECT_EQ(e.x, 12345u);
  // The low word comes first here, whereas random_engine_t::seed takes the high word first.
  e.set_words(0x89abcdefu, 0x01234567u);
  EXPECT_EQ(e.x, 0x0123456789abcdefull);
  xorshift32_t s{7};
  s.discard(0);
  EXPECT_EQ(s.x, 7u);
}

// A chance of 0 or less fails and one of 1 or more succeeds without touching the state, so certain
// rolls do not shift the sequence of later ones.
TEST(RandomEngines, ChanceAtTheEdgesDrawsNothing) {
  for (double p : {0.0, -1.0, 1.0, 2.0}) {
    xorshift64_t e{99};
    EXPECT_EQ(e.chance(p), p >= 1.0);
    EXPECT_EQ(e.x, 99u) << p;
    xorshift32_t s{99};
    EXPECT_EQ(s.chance(p), p >= 1.0);
    EXPECT_EQ(s.x, 99u) << p;
  }
  xorshift64_t e{88172645463325252ull};
  // A roll succeeds when the unit draw is below p: 0.68037 is under 0.69 but not under 0.68. The
  // failed roll below has still used its two outputs.
  EXPECT_TRUE(e.chance(0.69));  // u = 0.68037...
  xorshift64_t f{88172645463325252ull};
  EXPECT_FALSE(f.chance(0.68));
  xorshift64_t two{88172645463325252ull};
  two.discard(2);
  EXPECT_EQ(f.x, two.x);
}

TEST(RandomEngines, UniformIntegers) {
  xorshift64_t e{88172645463325252ull};
  std::vector<int> got;
  for (int i = 0; i < 8; ++i) got.push_back(uniform_int(e, 1, 6));
  // Each value is 1 + output % 6. The first output, 4225635760, leaves 4 and gives 5; the second,
  // 2922169755, leaves 3 and gives 4.
  EXPECT_EQ(got, (std::vector<int>{5, 4, 1, 4, 3, 2, 6, 6}));

  xorshift64_t same{5};
  EXPECT_EQ(uniform_int(same, 42, 42), 42);
  xorshift64_t one{5};
  one.step();
  EXPECT_EQ(same.x, one.x) << "a single value still takes one draw";

  xorshift64_t full{88172645463325252ull};
  // The span covers all 2^32 values, so the output is added whole: 4225635760 - 2^31 = 2078152112.
  EXPECT_EQ(uniform_int(full, INT_MIN, INT_MAX), 2078152112);
  xorshift64_t raw{88172645463325252ull};
  EXPECT_EQ(static_cast<std::uint32_t>(uniform_int(raw, INT_MIN + 1, INT_MIN)),
            0x80000001u + 4225635760u) << "a wrapped span of 2^32 values is a + one output";

  xorshift64_t wide{3};
  for (int i = 0; i < 1000; ++i) {
    const int v = uniform_int(wide, -5, 3);
    ASSERT_GE(v, -5);
    ASSERT_LE(v, 3);
  }
}

TEST(RandomEngines, WeightedPicks) {
  const weighted_entry_t entries[] = {{1.0, 10}, {2.0, 20}, {3.0, 30}};
  xorshift64_t e{88172645463325252ull};
  std::vector<std::uint64_t> got;
  for (int i = 0; i < 6; ++i) got.push_back(pick_weighted_total(e, entries));
  // The unit draw is scaled by the total: 0.68 x 6 = 4.08 lies beyond 1 + 2 = 3, so the first pick
  // is the third entry.
  EXPECT_EQ(got, (std::vector<std::uint64_t>{30, 20, 10, 30, 20, 30}));

  // A total above the sum: draws past the end take the last entry.
  xorshift64_t past{88172645463325252ull};  // u = 0.68
  // 0.68 x 100 = 68 lies far past the real sum of 6.
  EXPECT_EQ(past.pick_weighted(entries, 100.0), 30u);
  const weighted_entry_t small[] = {{0.25, 1}, {0.25, 2}};
  xorshift64_t last{88172645463325252ull};
  // Here the point is 0.68 and the weights end at 0.5.
  EXPECT_EQ(last.pick_weighted(small, 1.0), 2u);

  // An empty list gives a zero payload.
  xorshift64_t none{88172645463325252ull};
  EXPECT_EQ(none.pick_weighted({}, 1.0), 0u);
  EXPECT_EQ(pick_weighted_total(none, {}), 0u);
}

TEST(RandomEngines, SeedsAndSeedDerivation) {
  xorshift64_t e;
  random_engine_t::seed(e, {{0x01234567u, 0x89abcdefu, 3, 4}});
  // The first word of the record becomes the high half, and the words 3 and 4 do not appear in the
  // state.
  EXPECT_EQ(e.x, 0x0123456789abcdefull);
  xorshift128_t s;
  seed128_t::seed(s, {{1, 2, 3, 4}});
  EXPECT_EQ(s.x, 1u);
  EXPECT_EQ(s.w, 4u);

  seed_state_t zero;
  EXPECT_EQ(derive_seed_word(zero), 0xFFFFFFFFu);
  EXPECT_EQ(zero.s[0], 0xFFFFFFFFu);
  EXPECT_EQ(zero.s[1], 1u);
  EXPECT_EQ(zero.s[2], 0xFFFFFFFFu);
  EXPECT_EQ(zero.s[3], 0x80000000u);

  // Every word comes out 0: s0 takes its default, s1 = s2 ^ s3 ^ s0 (the new
  // s0), s2 = s3 ^ s1 ^ s0 = 0 takes its default, s3 = s2 ^ s1 ^ s0.
  seed_state_t fallback{{1, 0xFFFFFFFFu, 1, 0xFFFFFFFFu}};
  EXPECT_EQ(derive_seed_word(fallback), 123456789u);
  EXPECT_EQ(fallback.s[1], 123456789u);
  EXPECT_EQ(fallback.s[2], 521288629u);
  // s1 and s0 are equal by now and cancel each other, which leaves s2.
  EXPECT_EQ(fallback.s[3], 521288629u);
}

TEST(RandomEngines, ReshapedProbabilityBands) {
  struct row_t {
    double p;
    int run;
    double want;
    bool forced;
  };
  // In these rows p moves 0.025 towards one half, and one half itself stays. The run that forces
  // the next roll is 1 at 0.15 and 0.85, 2 at 0.3 and 0.7, and 3 at 0.5, while at 0.45 and 0.55
  // even a run of 9 forces nothing.
  const row_t rows[] = {
      {0.15, 1, 0.175, true},          {0.15, 0, 0.175, false},
      {0.85, 1, 0.825, true},          {0.3, 2, 0.325, true},
      {0.3, 1, 0.325, false},          {0.7, 2, 0.675, true},
      {0.45, 9, 0.475, false},         {0.55, 9, 0.525, false},
      {0.5, 3, 0.5, true},             {0.5, 2, 0.5, false},
  };
  for (const row_t& r : rows) {
    // A copy, because the call writes the reshaped value back through its argument.
    double p = r.p;
    EXPECT_EQ(reshape_probability(p, r.run), r.forced) << r.p << " " << r.run;
    EXPECT_NEAR(p, r.want, 1e-12) << r.p;
  }
}

// The longest run of equal outcomes (value v) in a sequence of rolls.
int longest_run(const std::vector<bool>& outcomes, bool v) {
  int best = 0, cur = 0;
  for (bool o : outcomes) {
    // The other outcome breaks the run, so cur starts again from 0; an empty sequence gives 0.
    cur = o == v ? cur + 1 : 0;
    best = std::max(best, cur);
  }
  return best;
}

TEST(RandomEngines, StreakLimitedChanceOverManyRolls) {
  struct case_t {
    double p;
    int max_successes;
    int max_failures;
  };
  // A limit of 1 << 30 is far above the 100000 rolls and so stands for no limit on that side.
  const case_t cases[] = {{0.1, 1, 1 << 30}, {0.5, 3, 3}, {0.9, 1 << 30, 1}, {0.25, 2, 1 << 30}, {0.75, 1 << 30, 2}};
  for (const case_t& c : cases) {
    streak_chance_t g;
    g.engine.x = 0x9E3779B97F4A7C15ull;
    std::vector<bool> outcomes;
    int successes = 0;
    for (int i = 0; i < 100000; ++i) {
      const bool o = g.roll(c.p);
      outcomes.push_back(o);
      successes += o;
    }
    EXPECT_LE(longest_run(outcomes, true), c.max_successes) << c.p;
    EXPECT_LE(longest_run(outcomes, false), c.max_failures) << c.p;
    EXPECT_GT(successes, 0) << c.p;
    EXPECT_LT(successes, 100000) << c.p;
  }
}

TEST(RandomEngines, StreakRollsGoldenAndForcedRollsDrawNothing) {
  streak_chance_t g;
  g.engine.x = 88172645463325252ull;
  std::string got;
  for (int i = 0; i < 40; ++i) got += g.roll(0.3) ? '1' : '0';
  EXPECT_EQ(got, "0110010000000000000100100010010000000011");
  // The final state also pins how many outputs the 40 rolls consumed, which the string alone would
  // not show.
  EXPECT_EQ(g.engine.x, 0xdfd3a0870f60e072ull);

  streak_chance_t after_success;
  after_success.engine.x = 777;
  after_success.last = true;
  after_success.run = 1;
  // One success has used up the run allowed at 0.1, so this roll is forced to fail without a draw.
  // The run then restarts at 1 for the new outcome.
  EXPECT_FALSE(after_success.roll(0.1));
  EXPECT_EQ(after_success.engine.x, 777u);
  EXPECT_EQ(after_success.run, 1);
  EXPECT_FALSE(after_success.last);

  streak_chance_t sure;
  sure.engine.x = 777;
  EXPECT_TRUE(sure.roll(1.0));
  EXPECT_TRUE(sure.roll(1.5));
  EXPECT_EQ(sure.run, 2);
  EXPECT_FALSE(sure.roll(0.0));
  EXPECT_EQ(sure.run, 1);
  EXPECT_EQ(sure.engine.x, 777u);
}

TEST(RandomEngines, OptionalEnginesFromADecodedList) {
  value_writer_t w = value_writer_t::array();
  w.write_null();
  w.write(std::uint64_t{0x123456789ull});
  w.write(5);
  w.write("text");
  const std::vector<std::uint8_t> bytes = w.finish();
  const std::uint8_t* cursor = bytes.data();
  const packed_value_t list = packed_parse(cursor, bytes.data() + bytes.size());

  // The holder starts with an engine, so that reading the null entry can be seen to empty it.
  auto holder = std::make_shared<xorshift64_t>();
  std::size_t i = 0;
  EXPECT_TRUE(read_optional_engine(list, i, holder));
  EXPECT_FALSE(holder);
  EXPECT_TRUE(read_optional_engine(list, i, holder));
  ASSERT_TRUE(holder);
  // A number in the list becomes the engine's whole state.
  EXPECT_EQ(holder->x, 0x123456789ull);
  const xorshift64_t* kept = holder.get();
  EXPECT_TRUE(read_optional_engine(list, i, holder));
  EXPECT_EQ(holder.get(), kept) << "an engine already held is reused";
  EXPECT_EQ(holder->x, 5u);
  EXPECT_FALSE(read_optional_engine(list, i, holder)) << "a text is no engine state";
  EXPECT_FALSE(read_optional_engine(list, i, holder)) << "nothing left";
}

// The floor generator's draws over four-word engines.
TEST(RandomEngines, RogueDrawRejectsTheUnevenTopAndSkipsSingleValues) {
  // Against the engine's own outputs: values from 4294967292 on are drawn
  // again, the rest give lo + r % 7.
  struct Case {
    std::int32_t lo, hi;
  };
  for (const Case c : {Case{0, 6}, Case{-3, 3}, Case{10, 16}}) {
    xorshift128_t e{1, 2, 3, 4};
    xorshift128_t outputs = e;
    for (int i = 0; i < 2000; ++i) {
      std::uint32_t r;
      do {
        // 2^32 leaves 4 when divided by 7, so the top four outputs, 4294967292 to 4294967295,
        // would make the remainders 0 to 3 slightly more likely.
        r = outputs.next();
      } while (r >= 4294967292u);
      EXPECT_EQ(rogue_draw(e, c.lo, c.hi), c.lo + static_cast<std::int32_t>(r % 7));
      // w holds the latest output, so equal words mean that both engines have taken the same
      // number of steps. Once they differ every later draw is off, hence the assertion.
      ASSERT_EQ(e.w, outputs.w);
    }
  }
  // x = 0 and w = 0xFFFFE003 give the output 4294967292: rejected, so the
  // draw takes a second step.
  {
    xorshift128_t e{0, 0, 0, 0xFFFFE003u};
    xorshift128_t probe = e;
    ASSERT_EQ(probe.next(), 4294967292u);
    const std::uint32_t second = probe.next();
    EXPECT_EQ(rogue_draw(e, 0, 6), static_cast<std::int32_t>(second % 7));
    EXPECT_EQ(e.w, probe.w) << "two steps";
    // With x = 0 the output is w ^ (w >> 19). The shifted part is 0x1FFF, so this word gives
    // 0xFFFFFFFB, one below the first rejected value.
    xorshift128_t below{0, 0, 0, 0xFFFFE004u};
    xorshift128_t one = below;
    ASSERT_EQ(one.next(), 4294967291u);
    EXPECT_EQ(rogue_draw(below, 0, 6), static_cast<std::int32_t>(4294967291u % 7));
    EXPECT_EQ(below.w, one.w) << "4294967291 is kept";
  }

  // A random number: n = 2^31 divides 2^32, the low 31 bits of one step.
  xorshift128_t e;
  xorshift128_t copy = e;
  EXPECT_EQ(rogue_draw(e, 0, INT_MAX), static_cast<std::int32_t>(copy.next() & 0x7FFFFFFF));
  EXPECT_EQ(e.w, copy.w);
  // One value: no step.
  EXPECT_EQ(rogue_draw(e, 5, 5), 5);
  EXPECT_EQ(rogue_draw(e, INT_MIN, INT_MIN), INT_MIN);
  EXPECT_EQ(e.w, copy.w);
  // The full span: the step whole, added to lo.
  const std::uint32_t whole = copy.next();
  EXPECT_EQ(rogue_draw(e, INT_MIN, INT_MAX), static_cast<std::int32_t>(0x80000000u + whole));
  EXPECT_EQ(e.w, copy.w);
  // A reversed pair wraps to a huge span (callers order their ends).
  xorshift128_t r{9, 9, 9, 9};
  const std::int32_t v = rogue_draw(r, 3, 1);
  // 1 - 3 + 1 wraps to 2^32 - 1 values counted up from 3, so 2 is the one result that cannot come
  // out.
  EXPECT_TRUE(v >= 3 || v <= 1) << v;
}

TEST(RandomEngines, RoundHalfToEven) {
  const struct {
    float in, out;
  } cases[] = {{2.5f, 2.0f}, {-2.5f, -2.0f}, {3.5f, 4.0f}, {0.49f, 0.0f}, {-0.5f, 0.0f}, {1.5f, 2.0f},
               {-1.5f, -2.0f}, {0.50000006f, 1.0f}, {-3.7f, -4.0f}, {8388609.0f, 8388609.0f}, {1e20f, 1e20f}};
  // -0.0f compares equal to 0.0f, so the sign of a zero result is not checked. 0.50000006f is the
  // next float above one half and goes up, and 8388609, beyond 2^23, has no fraction left to
  // round.
  for (const auto& c : cases) EXPECT_EQ(round_half_even(c.in), c.out) << c.in;
  // NaN equals nothing, itself included, so it needs a check of its own.
  EXPECT_TRUE(std::isnan(round_half_even(std::nanf(""))));
  EXPECT_EQ(round_half_even(INFINITY), INFINITY);
}

TEST(RandomEngines, ProgramWideDraws) {
  // These four words are the engine's default state, which is why a default xorshift128_t serves
  // as the reference below.
  global_xorshift_seed(123456789u, 362436069u, 521288629u, 88675123u);
  EXPECT_EQ(global_int_draw(), static_cast<std::int32_t>(3701687786u & 0x7FFFFFFFu));
  const xorshift128_t s = global_xorshift_state();
  xorshift128_t expected;
  expected.next();
  EXPECT_EQ(s.x, expected.x);
  EXPECT_EQ(s.w, expected.w);
  // Floats stay below their upper end even where the sum rounds up.
  for (int i = 0; i < 10000; ++i) {
    const float f = global_float_draw(1.0f, 2.0f);
    ASSERT_GE(f, 1.0f);
    ASSERT_LT(f, 2.0f);
    const float u = global_unit_draw();
    ASSERT_GE(u, 0.0f);
    ASSERT_LT(u, 0.99999994f);
  }
  // An all-ones output: 1 + (2^32 - 1) / 2^32 rounds to 2 as a float and
  // gives the float below it instead.
  global_xorshift_seed(0, 0, 0, 0xFFFFE000u);
  EXPECT_EQ(global_float_draw(1.0f, 2.0f), std::nextafter(2.0f, 1.0f));
  global_xorshift_seed(0, 0, 0, 0);
  EXPECT_EQ(global_float_draw(1.0f, 2.0f), 1.0f) << "a zero output gives the lower end";
  // An all-zero state would go on giving zeros, so the generator must not be left in it for later
  // users.
  global_xorshift_seed(xorshift128_t{});
}

}  // namespace
}  // namespace varune

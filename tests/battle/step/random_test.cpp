/*
 * Pins the random draws of the battle step to fixed numbers, so a change in the shift rules, in
 * the order of outputs or in the count of draws shows up. Most checks copy an engine, let the copy
 * or an independent oracle predict the result, and then compare both the value and the state left
 * behind. The later tests follow engines that live on units and their controllers, including how
 * they are made, continued and stirred. Stirring reads a global counter and the clock, so that
 * fixture fixes both.
 */
#include "battle/step/random.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/unit/controllers.h"
#include "battle/unit/type_word.h"
#include "stratum/grid.h"
#include "sys/clock.h"
#include "tests/support/allocation_count.h"
#include "tests/support/battle_world.h"
#include "tests/support/rng_oracle.h"
#include "vlib/rng.h"

namespace VARUNE_TEST_NS {

namespace vs = varune::battle::step;
using varune::uint64_range_t;
using varune::weighted_entry_t;
using varune::xorshift128_t;
using varune::xorshift32_t;
using varune::xorshift64_t;

// Expected values: the engines' formulas worked by hand (a Python session
// over the three shift rules), not runs of this code.
TEST(BattleRandom, KnownAnswersOfTheSourcesAndDraws) {
  vs::random_source_t source;
  vs::reset_random_source(source, 7);
  EXPECT_EQ(source.kind, 7);
  EXPECT_EQ(source.engine.x, 0x0139408DCBBF7A44ull);
  {
    // Both engines are copies, so each starts from the state just reset. The unit draw takes two
    // outputs with the second as the high half: 2922169755 / 2^32 is about 0.68037, and 4225635760
    // only adds far digits.
    xorshift64_t e = source.engine;
    for (std::uint32_t want : {4225635760u, 2922169755u, 659725008u, 1126861797u}) EXPECT_EQ(e.next(), want);
    xorshift64_t r = source.engine;
    EXPECT_DOUBLE_EQ(r.draw_unit(), 0.6803706651515927);
  }
  vs::reset_random_source(source, 0);
  // Zero is a fixed point of xorshift: an engine in this state gives 0 for good.
  EXPECT_EQ(source.engine.x, 0u);

  // [1, 2^64 - 1]: two outputs, high half first, plus 1.
  xorshift64_t wide{vs::standard_seed};
  // The outputs 4225635760 and 2922169755 are 0xFBDE15B0 and 0xAE2CC59B; joined and raised by the
  // lower bound 1 they end in 9C. Here the first output is the high half, the reverse of
  // draw_unit.
  EXPECT_EQ(varune::uniform_int64_draw(uint64_range_t{1, ~std::uint64_t{0}}, wide), 0xFBDE15B0AE2CC59Cull);
  xorshift64_t after_two{vs::standard_seed};
  after_two.discard(2);
  EXPECT_EQ(wide.x, after_two.x);
  // A span of 0 draws nothing.
  xorshift64_t one{vs::standard_seed};
  EXPECT_EQ(varune::uniform_int64_draw(uint64_range_t{5, 5}, one), 5u);
  EXPECT_EQ(one.x, vs::standard_seed);
  // The full range: (o1 << 32 | o2) + min, wrapping.
  xorshift64_t full{vs::standard_seed};
  // Here max - min is 2 - 3, which wraps to 2^64 - 1, so all 64 bits are used as drawn and only
  // the lower bound is added.
  EXPECT_EQ(varune::uniform_int64_draw(uint64_range_t{3, 2}, full), 0xFBDE15B0AE2CC59Bull + 3);

  // An output is the new state shifted right by one: the seed steps to 723471715, the state
  // shuffle_xs32 leaves below, and 723471715 >> 1 is 361735857.
  xorshift32_t x32{2463534242u};
  for (std::uint32_t want : {361735857u, 1248683453u, 1032072400u}) EXPECT_EQ(x32.next(), want);
  xorshift32_t r32{2463534242u};
  // With 31-bit outputs the second one counts over 2^31: 1248683453 / 2147483648 is about 0.58146.
  EXPECT_DOUBLE_EQ(r32.draw_unit(), 0.5814635442422919);

  std::vector<std::int32_t> values = {0, 1, 2, 3, 4};
  xorshift64_t shuffler{vs::standard_seed};
  varune::shuffle_values(shuffler, values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<std::int32_t>{3, 0, 4, 2, 1}));
}

// The walk takes the first entry whose running sum reaches x. Weights 1, 2, 1 give the spans up to
// 1, up to 3 and up to 4, each with its end included, so x = 3.0 still takes the second entry.
// When x lies beyond the sum, as 3.6 does for weights 0.5 and 0.5, the last entry is taken.
TEST(BattleRandom, RouletteWalkAndBoundedDraws) {
  struct case_t {
    const char* name;
    std::vector<weighted_entry_t> list;
    double x;  // draw * total
    std::uint64_t want;
  };
  const std::vector<case_t> cases = {
      {"a zero first weight still takes a zero draw", {{0.0, 1}, {2.0, 2}}, 0.0, 1},
      {"a draw past the end takes the last", {{1.0, 1}, {1.0, 2}}, 5.0, 2},
      {"the end of the first span is the first's", {{1.0, 1}, {2.0, 2}, {1.0, 3}}, 1.0, 1},
      {"the end of the second span is the second's", {{1.0, 1}, {2.0, 2}, {1.0, 3}}, 3.0, 2},
      {"just past a span is the next", {{1.0, 1}, {2.0, 2}, {1.0, 3}}, 3.0000001, 3},
      {"weights below the total: the last", {{0.5, 1}, {0.5, 2}}, 0.9 * 4.0, 2},
  };
  for (const case_t& c : cases) {
    const weighted_entry_t* chosen = varune::roulette_entry(c.list, c.x);
    ASSERT_NE(chosen, nullptr) << c.name;
    EXPECT_EQ(chosen->payload, c.want) << c.name;
  }
  EXPECT_EQ(varune::roulette_entry({}, 0.0), nullptr);

  // The engine picks walk the same list with their own draw.
  const std::vector<weighted_entry_t> list = {{1.0, 10}, {2.0, 20}, {3.0, 30}};
  for (std::uint64_t seed = 1; seed < 9; ++seed) {
    xorshift64_t a{seed * vs::standard_seed};
    // The copy makes the one unit draw that the pick should make; equal states afterwards show
    // that the pick drew no more and no less.
    xorshift64_t draw = a;
    const double x = draw.draw_unit() * 6.0;
    EXPECT_EQ(varune::pick_weighted_entry(a, list, 6.0), varune::roulette_entry(list, x)->payload);
    EXPECT_EQ(a.x, draw.x);
    // The product is cut to 32 bits. The constant is twice an odd number, so seeds 1 to 8 cannot
    // give the zero state.
    xorshift32_t b{static_cast<std::uint32_t>(seed * 2463534242u)};
    xorshift32_t draw32 = b;
    const double x32 = draw32.draw_unit() * 6.0;
    EXPECT_EQ(*varune::weighted_pick(b, list, 6.0), varune::roulette_entry(list, x32)->payload);
  }
  // A total of 0 always takes the first; an empty list chooses nothing.
  xorshift32_t zero{2463534242u};
  EXPECT_EQ(*varune::weighted_pick(zero, list, 0.0), 10u);
  EXPECT_EQ(varune::weighted_pick(zero, {}, 6.0), nullptr);
  xorshift64_t none{vs::standard_seed};
  // This form returns the payload by value, so its 0 for an empty list looks the same as an entry
  // whose payload is 0; weighted_pick returns a pointer and can tell them apart.
  EXPECT_EQ(varune::pick_weighted_of(none, {}, 6.0), 0u);
  EXPECT_DOUBLE_EQ(varune::sum_weights(list), 6.0);

  // 32-bit draws on the standard xorshift128 seed.
  xorshift128_t seeds;
  varune::uniform_bits32_t all(seeds, 32);
  EXPECT_EQ(all.all_bits(), 3701687786u);
  xorshift128_t seeds_b;
  varune::uniform_bits32_t below(seeds_b, 32);
  // The bound is applied as a remainder: the first output, 3701687786, leaves 6 when divided by 7.
  EXPECT_EQ(below.below(7), 6u);
  EXPECT_EQ(below.below(7), 3u);
  // The state is copied here because bounds of 1 and 0 must return 0 without moving the engine.
  const xorshift128_t before = seeds_b;
  EXPECT_EQ(below.below(1), 0u);
  EXPECT_EQ(below.below(0), 0u);  // no division by zero
  EXPECT_EQ(seeds_b.w, before.w);
  EXPECT_EQ(seeds_b.x, before.x);

  // One element: no draw; two: one draw.
  std::uint32_t state = 2463534242u;
  std::vector<int> single = {5};
  varune::shuffle_xs32(state, single.begin(), single.end());
  EXPECT_EQ(state, 2463534242u);
  std::vector<int> pair = {1, 2};
  varune::shuffle_xs32(state, pair.begin(), pair.end());
  EXPECT_EQ(state, 723471715u);
}

TEST(BattleRandom, RouteCellsBecomePoints) {
  // The conversion needs the floor width: with 10 columns and 5 rows, cell 23 is column 23 mod 10
  // = 3, row 23 / 10 = 2. Cells run from 0 to 49, so -1 and 50 become INT_MIN points. The result
  // is appended, which is why {7, 7} stays in front.
  varune::stratum::set_floor_size(10, 5);
  const std::vector<varune::stratum::grid_no> route = {-1, 0, 23, 49, 50};
  std::vector<varune::stratum::int_point_t> points = {{7, 7}};
  vs::grid_cells_to_points(route, points);
  const std::vector<varune::stratum::int_point_t> want = {
      {7, 7}, {INT_MIN, INT_MIN}, {0, 0}, {3, 2}, {9, 4}, {INT_MIN, INT_MIN}};
  EXPECT_EQ(points, want);
  // The floor size is global and would otherwise carry over into later tests.
  varune::stratum::set_floor_size(0, 0);
}

// The per-unit engine's values: the seeds advanced 4 steps by the oracle,
// then the two outputs of each draw (high half first) plus 1.
std::uint64_t oracle_draw(std::uint64_t& x) {
  // The state is taken by reference, so a second call goes on where the first stopped, as the
  // unit's engine does.
  x = testsupport::oracle::xorshift64(x);
  const std::uint64_t high = x & 0xFFFFFFFFu;
  x = testsupport::oracle::xorshift64(x);
  return ((high << 32) | (x & 0xFFFFFFFFu)) + 1;
}

TEST(BattleRandom, PerUnitEngineIsMadeOnceAndContinued) {
  testsupport::battle_world_t world;
  auto unit = world.add(0x100, 0, 1, 1);
  unit->seeds.x = 0x0123456789ABCDEFull;
  vs::random_source_t source;
  // The first call makes the private engine from the unit's seeds and seeds the source with one
  // 64-bit draw from it. Later calls only draw again, so the source gets a new state each time
  // while the engine object stays the same.
  vs::seed_unit_random_source(source, vs::unit_engine_kind, *unit);
  EXPECT_EQ(source.engine.x, 0xB873C40ED97FE007ull);
  std::uint64_t oracle = testsupport::oracle::xorshift64_steps(0x0123456789ABCDEFull, 4);
  EXPECT_EQ(oracle, 0xBDC162A6BF8906C3ull);
  EXPECT_EQ(oracle_draw(oracle), 0xB873C40ED97FE007ull);
  auto& slot = unit->controller().private_seeds;
  ASSERT_TRUE(slot);
  const xorshift64_t* engine = slot.get();
  vs::seed_unit_random_source(source, vs::unit_engine_kind, *unit);
  EXPECT_EQ(source.engine.x, 0x77B9DE46E61DFC7Bull);
  EXPECT_EQ(oracle_draw(oracle), 0x77B9DE46E61DFC7Bull);
  EXPECT_EQ(unit->controller().private_seeds.get(), engine);
  EXPECT_EQ(unit->seeds.x, 0x0123456789ABCDEFull);  // the unit's own seeds do not move
  // The second kind continues the same engine.
  vs::seed_unit_random_source(source, vs::unit_engine_kind_b, *unit);
  EXPECT_EQ(source.engine.x, oracle_draw(oracle));
  EXPECT_EQ(source.kind, vs::unit_engine_kind_b);

  // Other kinds: the standard seed and no engine; kind 0: state 0.
  auto other = world.add(0x100, 0, 2, 2);
  vs::seed_unit_random_source(source, 0x22000001, *other);
  EXPECT_EQ(source.engine.x, vs::standard_seed);
  EXPECT_FALSE(other->controller().private_seeds);
  vs::seed_unit_random_source(source, 0, *other);
  EXPECT_EQ(source.engine.x, 0u);
  EXPECT_FALSE(other->controller().private_seeds);
}

TEST(BattleRandom, ControllersAreMadeOnceInTheirOwnSlot) {
  testsupport::battle_world_t world;
  auto npc = world.add(0x100, varune::battle::unit::foe_class1, 1, 1);
  npc->unit_class = varune::battle::unit::unit_class_t::enemy;
  varune::battle::logic::ai_t* first = &varune::battle::logic::npc_controller(*npc);
  // Counting allocations shows that the second request finds the controller already made, not
  // merely an equal one.
  const std::uint64_t before = testsupport::AllocationCount();
  EXPECT_EQ(&varune::battle::logic::npc_controller(*npc), first);
  EXPECT_EQ(testsupport::AllocationCount(), before);
  EXPECT_EQ(&npc->controller(), first);

  auto player = world.add(0x100, varune::battle::unit::friend_player, 2, 2);
  player->unit_class = varune::battle::unit::unit_class_t::player;
  varune::battle::logic::log_t& controller = player->controller();
  EXPECT_NE(dynamic_cast<varune::battle::logic::pc_t*>(&controller), nullptr);
  EXPECT_EQ(&controller, &varune::battle::logic::unit_controller(*player));
  // A player's controller lives in a slot of its own, so asking for it leaves this one empty.
  EXPECT_FALSE(player->log_controller);
}

class fixed_clock_t : public sys::ClockSource {
 public:
  // At 1000 ticks a second the counter is in milliseconds, so all three methods report the same
  // time from ms.
  bool frequency(std::int64_t* f) override {
    *f = 1000;
    return true;
  }
  bool counter(std::int64_t* c) override {
    *c = ms;
    return true;
  }
  std::uint32_t milliseconds() override { return ms; }
  std::uint32_t ms = 0;
};

class BattleStir : public ::testing::Test {
 protected:
  void SetUp() override {
    clock.ms = 1100;
    // The clock source is a global pointer to a member of this fixture, so TearDown must take it
    // back before the fixture is destroyed. The stir counter is global too and is zeroed on both
    // sides.
    sys::SetClockSource(&clock);
    vs::seed_stir_counter = 0;
  }
  void TearDown() override {
    sys::SetClockSource(nullptr);
    vs::seed_stir_counter = 0;
  }
  static std::uint64_t advanced(std::uint64_t x, int n) {
    return testsupport::oracle::xorshift64_steps(x, static_cast<std::uint64_t>(n));
  }
  fixed_clock_t clock;
  testsupport::battle_world_t world;
};

TEST_F(BattleStir, AStirAdvancesByTheCounterAndTheClock) {
  vs::seed_stir_counter = 5;
  auto unit = world.add(0x100, 0, 1, 1);
  const std::uint64_t before = unit->seeds.x;
  unit->has_seeds_t::stir_seeds();
  EXPECT_EQ(unit->seeds.x, advanced(before, 12));  // (5 + 1100 / 55) mod 13
  EXPECT_EQ(vs::seed_stir_counter, 6u);
}

TEST_F(BattleStir, OnlyABossStirsItsSeedsAndItsStreams) {
  auto enemy = world.add(0x100, varune::battle::unit::foe_class1, 1, 1);
  enemy->unit_class = varune::battle::unit::unit_class_t::enemy;
  const std::uint64_t enemy_seeds = enemy->seeds.x;
  // For a unit without the boss bit the call ends without effects: the seeds stay, no AI
  // controller is made and the counter does not move.
  vs::stir_boss_seeds(*enemy);
  EXPECT_EQ(enemy->seeds.x, enemy_seeds);
  EXPECT_FALSE(enemy->ai_controller);
  EXPECT_EQ(vs::seed_stir_counter, 0u);

  auto boss = world.add(0x100, varune::battle::unit::foe_boss, 2, 2);
  boss->unit_class = varune::battle::unit::unit_class_t::enemy;
  varune::battle::logic::ai_t& ai = varune::battle::logic::npc_controller(*boss);
  ai.extra_seeds = xorshift64_t{0x55ull};
  const std::uint64_t seeds = boss->seeds.x;
  std::array<std::uint64_t, 4> streams;
  for (std::size_t i = 0; i < 4; ++i) streams[i] = ai.seeds[i].x;
  // Each stir raises the counter by one, so the order is part of the result: first the unit's own
  // seeds, then the four streams, then the extra seeds. With 20 from the clock that makes 7, then
  // 8 to 11, then 12 steps; changing the order would change every engine.
  vs::stir_boss_seeds(*boss);
  // n = (counter + 20) mod 13 with the counter at 0, 1, ..., 5.
  EXPECT_EQ(boss->seeds.x, advanced(seeds, 7));
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(ai.seeds[i].x, advanced(streams[i], 8 + static_cast<int>(i))) << i;
  EXPECT_EQ(ai.extra_seeds->x, advanced(0x55ull, 12));
  EXPECT_EQ(vs::seed_stir_counter, 6u);
}

}  // namespace VARUNE_TEST_NS

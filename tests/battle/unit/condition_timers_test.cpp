// The turn advance of conditions: the timers of every unit, and the
// player's turn counts, timed traps and detection sources.
#include <cmath>
#include <string>

#include "battle/unit/controllers.h"
#include "battle/unit/condition_timers.h"
#include "battle/unit/lower.h"
#include "data/game_record.h"
#include "tests/battle/logic/action_base_fixture.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
namespace vs = varune::battle::step;
namespace vi = varune::info;

// Runs single turn advances on units built by hand and checks what is left of their conditions,
// then what the player's advance adds: turn counts, script variable 32, timed traps and detection
// sources. The fixture loads a six-row condition table before each test; entries go straight into
// a unit's map, one advance runs, and the test reads back both the map and the returned result.
// The second fixture derives from the first, so it works on the same table and adds only trap
// building.
constexpr std::int32_t kPlain = 0x24000001;
// While a unit holds this one, its other conditions lose 0.5 a turn instead of 1.0; kUnhalved
// still loses the full 1.0.
constexpr std::int32_t kHalving = 0x24000009;
constexpr std::int32_t kUnhalved = 0x24000004;
constexpr std::int32_t kEndless = 0x24000002;  // no time limit (byte 50 bit 0x20)
constexpr std::int32_t kKept = 0x24000003;     // kept on valets (byte 52 bit 0x04)
constexpr std::int32_t kKept2 = 0x24000005;

class ConditionTimerTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    conditions({row(kPlain, 0, 0), row(kHalving, 0, 0), row(kUnhalved, 0, 0), row(kEndless, 0x20, 0),
                row(kKept, 0, 0x04), row(kKept2, 0, 0x04)});
  }
  // Describes a row as text: the id first, then three bytes from offset 50, with byte 51 fixed at
  // 0. row(kEndless, 0x20, 0) gives "i32:603979778 at:50 u8:32 u8:0 u8:0".
  static std::string row(std::int32_t id, int b50, int b52) {
    return "i32:" + std::to_string(id) + " at:50 u8:" + std::to_string(b50) + " u8:0 u8:" + std::to_string(b52);
  }
  // Puts condition `id` into the unit's map with its remaining turns.
  static void hold(testsupport::unit_double_t& u, std::int32_t id, double remaining, std::int32_t value = 1) {
    // Every entry goes in under key 0, so tests that hold several conditions rely on the map
    // keeping equal keys. The table row is looked up here, so the table must be loaded first.
    u.condition_map.emplace(0, vu::condition_entry_t{id, value, nullptr, vi::condition_table().find(id), remaining});
  }
  static double remaining(const testsupport::unit_double_t& u, std::int32_t id) {
    // The entry's value field is the remaining turns, not the `value` argument of hold. With
    // repeated ids the first match wins.
    for (const auto& [kind, e] : u.condition_map)
      if (e.id == id) return e.value;
    // NaN means "not held": zero and small negative numbers are valid remaining turns, so they
    // could not mark a missing entry.
    return NAN;
  }
  static std::shared_ptr<vl::advance_conditions_result_t> advance(testsupport::unit_double_t& u) {
    return u.advance_conditions();
  }
};

TEST_F(ConditionTimerTest, RunsOutBelowMinusOneTenthAndDropsEndedValues) {
  struct case_t {
    std::int32_t id;
    double remaining;
    std::int32_t value;
    // Adds kHalving to the unit. The numbers make the rate visible: 0.45 would end at the full
    // rate (-0.55), and kUnhalved at 0.5 would stay if halved (0.0).
    bool halved;
    bool gone;
    double after;  // when kept
    const char* what;
  } cases[] = {
      {kPlain, 0.0, 1, false, true, 0, "0.0 - 1.0 = -1.0 < -0.1"},
      {kPlain, 0.9, 1, false, false, -0.1, "landing on -0.1 exactly stays"},
      {kPlain, 1.0, 1, true, false, 0.5, "halved: loses 0.5"},
      {kPlain, 0.45, 1, true, false, -0.05, "halved: 0.45 - 0.5 stays"},
      {kUnhalved, 0.5, 1, true, true, 0, "0x24000004 is never halved"},
      {kEndless, 0.0, 1, false, false, 0.0, "no time limit: unchanged"},
      {kEndless, 5.0, 0, false, true, 0, "value 0 goes even without a time limit"},
  };
  for (const case_t& c : cases) {
    auto u = put(0x100, 1, 1);
    hold(*u, c.id, c.remaining, c.value);
    // 100 turns keep the halving condition itself from running out, which would set `changed` and
    // spoil the check.
    if (c.halved) hold(*u, kHalving, 100.0);
    auto r = advance(*u);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(std::isnan(remaining(*u, c.id)), c.gone) << c.what;
    EXPECT_EQ(r->changed, c.gone) << c.what;
    if (!c.gone) {
      // In doubles 0.9 - 1.0 is about -0.09999999999999998, not the literal -0.1, so the
      // comparison has to allow a few units in the last place.
      EXPECT_DOUBLE_EQ(remaining(*u, c.id), c.after) << c.what;
      EXPECT_TRUE(r->before.empty()) << c.what;
    } else {
      EXPECT_TRUE(std::binary_search(r->before.begin(), r->before.end(), c.id)) << c.what;
    }
  }
}

TEST_F(ConditionTimerTest, KeptOnValetsStandsOnValetsCountsOnEnemiesIsReportedForThePlayer) {
  auto valet = put(vu::friend_valet, 1, 1);
  auto enemy = put(0x100, 2, 1);
  auto player = put(vu::friend_player, 3, 1);
  for (auto* u : {valet.get(), enemy.get(), player.get()}) {
    // The higher id goes in first, so the sorted lists expected below cannot come from insertion
    // order.
    hold(*u, kKept2, 0.0);
    hold(*u, kKept, 0.0);
  }
  hold(*player, kKept, 0.0);  // a second entry of the same id
  EXPECT_FALSE(advance(*valet)->changed);
  // Anywhere else 0.0 would drop to -1.0 and end; on a valet the timer does not move.
  EXPECT_DOUBLE_EQ(remaining(*valet, kKept), 0.0);
  auto e = advance(*enemy);
  EXPECT_TRUE(e->changed);
  EXPECT_TRUE(e->reported.empty()) << "only the player's unit reports";
  auto p = vs::advance_player_conditions(*player);
  EXPECT_EQ(p->reported, (std::vector<std::int32_t>{kKept, kKept2})) << "sorted, no repeats";
  EXPECT_EQ(p->before, (std::vector<std::int32_t>{kKept, kKept2}));
}

TEST_F(ConditionTimerTest, Kind56FactorsRaiseTheRateInSinglePrecision) {
  passive_rows({testsupport::passive_row(0x2C000009, 56, kPlain, 0, 0.1f)});
  auto u = put(0x100, 1, 1);
  for (int i = 0; i < 3; ++i) give(*u, passive_of_kind(56));  // the same row counted three times
  hold(*u, kPlain, 5.0);
  advance(*u);
  // In single precision the product rounds to about 0.3000000119, in double it is about
  // 0.3000000045. The exact EXPECT_EQ below tells them apart, leaving about 3.69999999 turns.
  const double term = static_cast<double>(3.0f * 0.1f);
  EXPECT_EQ(remaining(*u, kPlain), 5.0 - (1.0 + term)) << "3 x 0.1f formed as a float";
  EXPECT_NE(term, 3 * static_cast<double>(0.1f));
}

TEST_F(ConditionTimerTest, AnEmptyMapStillFlipsTheAlternationWord) {
  passive_rows({testsupport::passive_row(0x2C000009, 28, 0)});
  auto u = put(0x100, 1, 1);
  give(*u, passive_of_kind(28));
  std::vector<std::int32_t> words;
  for (int i = 0; i < 3; ++i) {
    auto r = advance(*u);
    EXPECT_FALSE(r->changed);
    EXPECT_TRUE(r->before.empty());
    words.push_back(u->controller().alternation_word);
  }
  const std::int32_t v = u->compare_passives_28_27();
  // With v at 0 the expected words would all be 0 and the alternation could not be seen.
  ASSERT_NE(v, 0);
  EXPECT_EQ(words, (std::vector<std::int32_t>{v, 0, v}));
  u->passives.clear();
  advance(*u);
  EXPECT_EQ(u->controller().alternation_word, 0) << "no passive pair: 0";
}

class PlayerAdvanceTest : public ConditionTimerTest {
 protected:
  // Registers a trap in the system's list and also returns it, so a test can still compare it
  // after the list has dropped it. The serial gives each trap its own id.
  std::shared_ptr<vu::ltrap_t> trap(std::int32_t count, std::int32_t x) {
    vu::object_init_t init;
    init.system = system.get();
    init.id = varune::gameid::unit_id_of_serial(world.serial++);
    init.row = world.rows.find(0x100);
    init.x = x;
    init.z = 0;
    init.seeds[1] = static_cast<std::uint32_t>(count);
    auto t = std::make_shared<vu::ltrap_t>(init);
    // Set directly, so the countdown starts from `count` whatever the constructor does with the
    // seed.
    t->rem = count;
    system->lowers.add(t);
    return t;
  }
};

TEST_F(PlayerAdvanceTest, CountsTurnsAndTheScriptVariable) {
  auto p = put(vu::friend_player, 1, 1);
  system->player_turns = 4;
  system->stopped_turns = 2;
  varune::data::set_ivalue(32, 7);
  // Writing index 32 must have made the list long enough, so this test covers the existing-slot
  // case.
  ASSERT_GT(varune::data::ivalue_values().size(), 32u);
  vs::advance_player_conditions(*p);
  EXPECT_EQ(system->player_turns, 5);
  EXPECT_EQ(system->stopped_turns, 2) << "not stopped";
  EXPECT_EQ(varune::data::get_ivalue(32), 8);
  // The presence of this state is what stops the world; player_turns still rises, and
  // stopped_turns now rises with it.
  system->floor_state.stw = std::make_unique<vb::stw_state_t>();
  vs::advance_player_conditions(*p);
  EXPECT_EQ(system->player_turns, 6);
  EXPECT_EQ(system->stopped_turns, 3) << "stopped";
}

TEST_F(PlayerAdvanceTest, TheTurnVariableStartsFromZeroOnAShortList) {
  auto p = put(vu::friend_player, 1, 1);
  varune::data::set_ivalue(3, 1);
  // Slot 32 must not exist yet, or the 1 below would not show a missing variable counting from 0.
  ASSERT_LE(varune::data::ivalue_values().size(), 32u);
  vs::advance_player_conditions(*p);
  EXPECT_EQ(varune::data::get_ivalue(32), 1);
}

TEST_F(PlayerAdvanceTest, TrapsTickOutsideAWorldStopDetectionAlways) {
  auto p = put(vu::friend_player, 1, 1);
  auto one = trap(1, 5);
  auto two = trap(2, 6);
  auto endless = trap(vu::kTrapNoCount, 7);
  system->lowers.version = -1;  // the next bump skips 0
  system->floor_state.flags[1] = 0x100;
  // Pairs of remaining turns and detection bits. The two at 0 end on the first advance; the one at
  // 3 goes to 2, then to 1 on the second.
  system->floor_state.gacnd = {{0, 0x01}, {3, 0x04}, {0, 0x10}};
  // The flags and sources were written directly, so the combined value has to be rebuilt by hand.
  system->floor_state.recompute_flags();
  auto r = vs::advance_player_conditions(*p);
  EXPECT_TRUE(r->traps_expired);
  ASSERT_EQ(r->expired_traps.size(), 1u);
  EXPECT_EQ(r->expired_traps[0], one);
  ASSERT_EQ(r->running_traps.size(), 1u) << "a trap without a limit is not listed";
  EXPECT_EQ(r->running_traps[0], two);
  EXPECT_EQ(two->rem, 1);
  EXPECT_EQ(endless->rem, vu::kTrapNoCount);
  EXPECT_EQ(system->lowers.size(), 2u);
  EXPECT_EQ(system->lowers.version, 1) << "0 is skipped";
  EXPECT_TRUE(r->detect_expired);
  // 0x01 | 0x04 | 0x10, the sources alone without the 0x100 from flags[1], even though two of them
  // end in this advance.
  EXPECT_EQ(r->detect_bits_before, 0x15u) << "taken before the first removal";
  ASSERT_EQ(system->floor_state.gacnd.size(), 1u);
  // 0x100 from flags[1] plus 0x04 from the surviving source.
  EXPECT_EQ(system->floor_state.combined_flags(), 0x104u);

  system->floor_state.stw = std::make_unique<vb::stw_state_t>();
  r = vs::advance_player_conditions(*p);
  // One more tick would have brought it to 0 and expired it.
  EXPECT_EQ(two->rem, 1) << "no trap ticks while the world is stopped";
  EXPECT_TRUE(r->running_traps.empty());
  EXPECT_EQ(system->floor_state.gacnd[0].first, 1) << "detection sources do";
  EXPECT_FALSE(r->detect_expired);
}

}  // namespace VARUNE_TEST_NS

// The NPC usage-rate check and the AI's memoised per-row checks: rates by
// life, distance, side and traps from the parameter table, one draw per
// check, one check per target and cache.
#include <string>

#include "battle/unit/controllers.h"
#include "battle/logic/usage_rate.h"
#include "battle/unit/factory.h"
#include "battle/unit/lower.h"
#include "battle/unit/unit.h"
#include "data/param_store.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/battle/logic/rule_fixture.h"
#include "tests/support/rng_oracle.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace vl = varune::battle::logic;
namespace vu = varune::battle::unit;
using varune::info::skillinf_t;

constexpr std::uint64_t kState = 0x0139408DCBBF7A44ull;  // its first draw: 0.6804...

const std::vector<std::string> kRoom = {
    "##############", "#111111111111#", "#111111111111#", "#111111111111#",
    "#111111111111#", "#111111111111#", "#111111111111#", "##############",
};

// Gives one NPC in a 12 x 6 room a random engine with a known state, so a test can work out the
// draw for a rate and see from the state how many draws a check made.
class UsageRateTest : public ruletest::RuleTest {
 protected:
  void SetUp() override {
    RuleTest::SetUp();
    floor(kRoom);
    factory = std::make_shared<vu::unit_factory_t>();
    vb::install_unit_factory(factory);
    write_data("btLevel.dat", testsupport::fld_table(12, {"i32:0", "at:8 i32:0"}));
    // Three types matter here: 1 for the imp, 4 for the trap that the rates count, and 3 for a
    // floor object that they must pass over.
    write_data("btUnit.dat", testsupport::fld_table(76, {
        "i32:0x300 at:12 i32:1 i32:1 at:44 f32:100 f32:0 f32:0 f32:0",
        "i32:0x500 at:12 i32:4 i32:1 at:71 u8:1",
        "i32:0x501 at:12 i32:3 i32:1 at:71 u8:1",
    }));
    // Comes after the factory and the unit table, as enemy() needs both. The seed is set last, on
    // the controller that enemy() has made sure of.
    npc = enemy(6, 3);
    vl::npc_controller(*npc).seeds[0].x = kState;
  }
  void TearDown() override {
    vb::install_unit_factory(nullptr);
    varune::data::set_param_store(nullptr);
    RuleTest::TearDown();
  }
  // Also used for the extra units on the NPC's side. They join system->units, which is why a test
  // that counts them has to erase them again.
  std::shared_ptr<vu::unit_t> enemy(std::int32_t x, std::int32_t y) {
    vu::object_init_t init =
        vu::unit_init_from_parameters(*system, varune::info::unit_table().find(0x300), x, y, 4, 0x100, nullptr);
    auto e = std::dynamic_pointer_cast<vu::unit_t>(vb::unit_factory().make_enemy(init, 10, 0));
    EXPECT_NE(e, nullptr);
    if (!e->ai_controller) e->ai_controller = std::make_shared<vl::ai_t>(*e);
    system->units[e->id] = e;
    return e;
  }
  // The usage-rate table of the row 0x10800065 (its record: 0x10000065).
  void rates(const std::string& table) {
    // An empty text writes a file without the record, while "{}" writes the record with an empty
    // table, so a test can reach both cases. The NPC's engine is left as it is: a test that needs
    // the first draw again must set the seed itself.
    const std::vector<std::uint8_t> bytes =
        ruletest::pack(table.empty() ? std::string("{}") : R"({"268435557": {"usage-rate": )" + table + "}}");
    write_data("btParam.dat", std::string(bytes.begin(), bytes.end()));
    varune::data::set_param_store(nullptr);
  }
  // Passes no target. Mode 0 is the real check; the other modes are settled without a draw.
  std::int32_t check(std::int32_t mode = 0) { return vl::usage_rate_allows(*npc, nullptr, row, mode); }
  std::uint64_t state() const { return vl::npc_controller(*npc).seeds[0].x; }

  std::shared_ptr<vu::unit_factory_t> factory;
  std::shared_ptr<vu::unit_t> npc;
  skillinf_t row = actiontest::skill(0x10800065, 65);
};

TEST_F(UsageRateTest, WithoutATableGrantsAndModesShortCut) {
  rates("");
  EXPECT_EQ(check(), vl::kRowGrants);
  rates("{}");
  EXPECT_EQ(check(), vl::kRowGrants) << "an empty table";
  rates("{distance: 1.0}");
  EXPECT_EQ(check(1), vl::kRowGrants);
  EXPECT_EQ(check(2), vl::kRowRefuses);
  EXPECT_EQ(check(-1), vl::kRowRefuses);
  // The state is compared after both checks without rates too, so those made no draw either.
  EXPECT_EQ(state(), kState) << "the modes draw nothing";
  // A distance entry alone is only a factor. With nothing for it to scale, the check still makes
  // its draw and then refuses.
  EXPECT_EQ(check(), vl::kRowRefuses) << "no rate grants";
  EXPECT_EQ(state(), testsupport::oracle::xorshift64(kState));
}

TEST_F(UsageRateTest, OneDrawForEveryChance) {
  // The draw 0.68: friendly 0.5 fails, ignited 0.7 passes.
  rates(R"({"friendly-unit": 0.5, "ignited-trap": 0.7})");
  EXPECT_EQ(check(), vl::kRowGrants);
  // Two chances were tested and the engine moved one step: both are compared with the same draw. A
  // draw for each would leave it two steps on.
  EXPECT_EQ(state(), testsupport::oracle::xorshift64(kState));
  vl::npc_controller(*npc).seeds[0].x = kState;
  // The same draw of 0.68 is above both rates now. The seed was set back first, or the check would
  // use the second draw.
  rates(R"({"friendly-unit": 0.5, "ignited-trap": 0.6})");
  EXPECT_EQ(check(), vl::kRowRefuses);
  // The distance factor scales every rate: 0.5 x 2 = 1.
  vl::npc_controller(*npc).seeds[0].x = kState;
  rates(R"({"friendly-unit": 0.5, distance: 2.0})");
  EXPECT_EQ(check(), vl::kRowGrants);
  // Trap 0.3 grants when the draw is 0.3 or above; trap 1.0 never grants.
  vl::npc_controller(*npc).seeds[0].x = kState;
  // This rate works the other way round from the rest, as a chance to refuse, so the same 0.68
  // passes against 0.3.
  rates(R"({trap: 0.3})");
  EXPECT_EQ(check(), vl::kRowGrants);
  rates(R"({trap: 1.0, distance: 1.0})");
  // The engine runs on between the rounds, so seven different draws are tried. A draw stays below
  // 1, so none can reach the rate.
  for (int step = 0; step < 7; ++step) EXPECT_EQ(check(), vl::kRowRefuses) << step;
}

TEST_F(UsageRateTest, LifeRefusesFirst) {
  // The second rate would grant on any draw, so a refusal here can only come from the life entry.
  rates(R"({life: 0.5, "friendly-unit": 1.0})");
  EXPECT_EQ(check(), vl::kRowRefuses) << "full life is at or above 0.5";
  EXPECT_EQ(state(), testsupport::oracle::xorshift64(kState)) << "the engine moves all the same";
  // Keeps a quarter of the life at 1 or more, so the NPC still counts as living when the check
  // runs again.
  ASSERT_GE(npc->max_life(), 4.0);
  npc->set_life(npc->max_life() / 4, false);
  EXPECT_EQ(check(), vl::kRowGrants);
}

TEST_F(UsageRateTest, ListsAreIndexedByTheirMeasure) {
  struct case_t {
    const char* table;
    int enemies;  // besides the NPC
    std::int32_t want;
  };
  const case_t cases[] = {
      {R"({"friendly-unit": [0, 0, 1.0]})", 0, vl::kRowRefuses},  // one living foe: index 1
      {R"({"friendly-unit": [0, 0, 1.0]})", 1, vl::kRowGrants},   // two: index 2
      {R"({"friendly-unit": [0, 1.0]})", 4, vl::kRowGrants},      // past the end: the last
      {R"({"ignited-trap": [0, 1.0]})", 0, vl::kRowRefuses},      // no ignited trap of type 4
  };
  // The seed isn't reset between cases and needn't be: the rates are 0 or 1, so the answer is the
  // same for any draw. With four extra units the measure is 5, beyond the list [0, 1.0], and the
  // last entry is used.
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.table);
    std::vector<std::shared_ptr<vu::unit_t>> more;
    for (int i = 0; i < c.enemies; ++i) more.push_back(enemy(2 + i, 5));
    rates(c.table);
    EXPECT_EQ(check(), c.want);
    // The next case must start again from the NPC alone, which counts itself as the one living
    // unit of its side.
    for (const auto& u : more) system->units.erase(u->id);
  }
  // Traps: only rows of type 4 count; the ignited ones for "ignited-trap".
  const auto* spike = varune::info::unit_table().find(0x500);
  const auto* other = varune::info::unit_table().find(0x501);
  system->add_lower(*spike, {2, 2}, 0, 0, nullptr, 0);   // hidden
  system->add_lower(*spike, {3, 2}, 0, 1, nullptr, 0);   // ignited
  system->add_lower(*other, {4, 2}, 0, 1, nullptr, 0);   // ignited, type 3
  // One trap is both ignited and of type 4, so index 1 grants. Counting the hidden one or the type
  // 3 one as well would give index 2 and a rate of 0.
  rates(R"({"ignited-trap": [0, 1.0, 0]})");
  EXPECT_EQ(check(), vl::kRowGrants);
  // Hidden and ignited traps both count here, which makes 2. Because a trap rate refuses, a wrong
  // count of 1 or 3 would read 0 and grant, so the refusal shows that the count is right.
  rates(R"({trap: [0, 0, 1.0, 0]})");
  EXPECT_EQ(check(), vl::kRowRefuses) << "two traps: rate 1.0 never grants";
}

TEST_F(UsageRateTest, TheMeasureRunsOnlyForLists) {
  rates(R"({a: 0.25, b: [0.5, 0.75], c: "text"})");
  const auto table = varune::data::param_subtable(varune::data::param_table_for(0x10000065), "usage-rate");
  int calls = 0;
  auto measure = [&calls] {
    ++calls;
    return 1u;
  };
  // 9.0 is the fallback and appears nowhere in the table, so a returned 9.0 can only mean that the
  // entry was missing or of no usable type. The plain number comes back without a call to the
  // measure, which may have to scan the floor.
  EXPECT_EQ(vl::rate_by_key(table, "a", 9.0, measure), 0.25);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(vl::rate_by_key(table, "b", 9.0, measure), 0.75);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(vl::rate_by_key(table, "c", 9.0, measure), 9.0);
  EXPECT_EQ(vl::rate_by_key(table, "none", 9.0, measure), 9.0);
  EXPECT_EQ(calls, 1);
}

TEST_F(UsageRateTest, CachedChecksRunOncePerTarget) {
  rates(R"({"friendly-unit": 0.5})");
  auto target = enemy(8, 3);
  int calls = 0;
  // Wraps the real check to count its calls. Together with the engine state this shows that the
  // second answer comes from the cache and not from a check that happened to agree.
  const vl::row_check_t counted = [&calls](vu::unit_t& n, vu::unit_t* t, const skillinf_t& r, std::int32_t mode) {
    ++calls;
    return vl::usage_rate_allows(n, t, r, mode);
  };
  vl::row_check_cache_t cache;
  const vl::row_check_context_t context{npc.get(), 7};
  const vl::row_candidate_t candidate{target, false};
  const std::int32_t first = vl::cached_row_check(context, candidate, row, cache, counted, 0);
  const std::uint64_t after = state();
  EXPECT_EQ(vl::cached_row_check(context, candidate, row, cache, counted, 0), first);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(state(), after) << "the second call draws nothing";
  // No target, or a row whose mask takes only the player: 3, no call.
  EXPECT_EQ(vl::cached_row_check(context, {nullptr, false}, row, cache, counted, 0), vl::kRowNotForTarget);
  skillinf_t player_only = row;
  varune::fld_detail::store_u32(player_only.bytes + 72, 0x03);
  // A new cache, since the old one already holds an answer for this target under the same key 7
  // and could hide the mask check.
  vl::row_check_cache_t fresh;
  EXPECT_EQ(vl::cached_row_check(context, candidate, player_only, fresh, counted, 0), vl::kRowNotForTarget);
  EXPECT_EQ(calls, 1);
}

TEST_F(UsageRateTest, RowCheckStepAnswers) {
  auto target = enemy(8, 3);
  struct case_t {
    std::int32_t code;
    bool answer;
    bool usable;
    bool deferred;
  };
  // Code 0 keeps the candidate as usable, 1 keeps it and notes the key 7 as deferred, 2 keeps it
  // as not usable, and 3 alone answers false, which drops it.
  for (const case_t c : {case_t{0, true, true, false}, case_t{1, true, false, true}, case_t{2, true, false, false},
                         case_t{3, false, false, false}}) {
    SCOPED_TRACE(c.code);
    const vl::row_check_t fixed = [&c](vu::unit_t&, vu::unit_t*, const skillinf_t&, std::int32_t mode) {
      EXPECT_EQ(mode, 0);
      return c.code;
    };
    // Caches are new for each code and for the second call below; a stored answer would keep the
    // fixed check from being asked.
    vl::row_check_cache_t cache;
    std::set<std::int32_t> deferred;
    vl::row_candidate_t candidate{target, false};
    EXPECT_EQ(vl::row_check_step({npc.get(), 7}, candidate, row, cache, fixed, &deferred), c.answer);
    EXPECT_EQ(candidate.usable, c.usable);
    EXPECT_EQ(deferred.count(7) == 1, c.deferred);
    // Without a set a refusal still keeps the candidate.
    vl::row_check_cache_t again;
    // The deferred set is optional: code 1 gives the same answer with a null pointer, and only the
    // note is lost.
    EXPECT_EQ(vl::row_check_step({npc.get(), 7}, candidate, row, again, fixed, nullptr), c.answer);
  }
}

}  // namespace VARUNE_TEST_NS

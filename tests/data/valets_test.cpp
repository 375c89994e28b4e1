/*
 * Exercises the rules for hiring valets, their experience and levels, the paid build-up and the
 * youkon counters, all against the game record that the fixture provides. Settings and info tables
 * supply limits, prices and thresholds; hire_valet creates the record, and the later calls change
 * it. Battle experience and level live in that record while build-up experience lives apart in
 * bexp, and several tests check that moving one leaves the other alone. Some values are read once
 * and cached, so a test sets its limits before the first call that needs them, and the caches are
 * emptied around each fixture test.
 */
#include "data/valets.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>

#include "data/info_tables.h"
#include "tests/data/rules_fixture.h"

namespace varune::data {
namespace VARUNE_TEST_NS {

// kRaced has a row in btRaceNo that leads to kRace, and stored builds are kept under the race, not
// under the valet's id.
constexpr std::int32_t kCompanion = 0x11, kRaced = 0x12, kRace = 0x500;

class Valets : public testsupport::RulesFixture {
 protected:
  // The caches are emptied last, once the tables are in place, so nothing read under an earlier
  // test's data survives into this one.
  void SetUp() override {
    RulesFixture::SetUp();
    use_rules({"btUnit", "btRaceNo"});
    write_data("btLevel.dat", testsupport::read_text_file(testsupport::source_path("data/info/btLevel.dat")));
    reset_valet_caches();
  }
  // Emptied before the base class tears down, so no cached value outlives the data it came from.
  void TearDown() override {
    reset_valet_caches();
    RulesFixture::TearDown();
  }
};

TEST_F(Valets, HiringTwiceKeepsTheFirstRecord) {
  // The requested level acts as an upper bound here: 3 gives the minimum level 2, while a request
  // for 1 gives 1 in a later test.
  auto [first, created] = hire_valet(kRaced, 3);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(created);
  EXPECT_EQ(first->level, 2) << "hired at its minimum level";
  first->experience = 250;
  // Planted after the first hiring, so its disappearance shows that a repeated hiring erases the
  // entry too, even though it creates nothing.
  keyed_section_t::entries(game_record().cvalet)[kRaced] = 4;
  auto [again, created_again] = hire_valet(kRaced, 1);
  EXPECT_EQ(again, first);
  EXPECT_FALSE(created_again);
  EXPECT_EQ(again->level, 2);
  EXPECT_EQ(again->experience, 250);
  EXPECT_TRUE(keyed_section_t::entries(game_record().cvalet).empty()) << "hiring erases the cvalet entry";
  // Id 0 and an id without an information row both give a null record, and the refused hiring
  // leaves no record behind.
  EXPECT_EQ(hire_valet(0, 1).first, nullptr);
  EXPECT_EQ(hire_valet(0x7777, 1).first, nullptr) << "no information row";
  EXPECT_FALSE(dvalet_exists(0x7777));
}

TEST_F(Valets, AStoredBuildIsRestoredWithinTheYoukonLimit) {
  set_int(180, 50);
  // The first three numbers go to bexp, vyriki and ryriki, the last three to the youkon counters 1
  // to 3. The counters are filled in order until the limit of 50 is spent: 30 fits, then 20 of the
  // second 30, then nothing.
  build_section()[kRace] = stored_build_t{500, 0, 7, 1234, {30, 30, 30}};
  // An older value, there to show that a stored 0 removes it rather than leaving 9 in place.
  keyed_section_t::entries(game_record().vyriki)[kRaced] = 9;
  auto [r, created] = hire_valet(kRaced, 5);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(created);
  EXPECT_EQ(r->youkon[0], 0);
  EXPECT_EQ(r->youkon[1], 30);
  EXPECT_EQ(r->youkon[2], 20);
  EXPECT_EQ(r->youkon[3], 0);
  // Field 4 is the sum of the three counters, 30 + 20 + 0.
  EXPECT_EQ(dvalet_field(kRaced, 4), 50);
  EXPECT_FALSE(keyed_section_t::entries(game_record().vyriki).count(kRaced)) << "a stored 0 erases the entry";
  EXPECT_EQ(keyed_section_t::entries(game_record().ryriki)[kRaced], 7);
  EXPECT_EQ(bexp_value(kRaced), 500);
  EXPECT_TRUE(build_section().empty()) << "the stored build is used up";
}

// One race row written byte by byte: the code, then the unit id, then the
// race, little-endian after the table header. A table with the two key
// words the other way round gives no race.
TEST_F(Valets, TheRaceRowIsCodeThenUnitThenRace) {
  const auto table = [](std::array<std::uint8_t, 12> row) {
    const std::uint8_t header[16] = {'F', 'L', 'D', '1', 28, 0, 0, 0, 12, 0, 0, 0, 1, 0, 0, 0};
    // The length is passed because the bytes contain zeros, at which a string built from a bare
    // pointer would end. The result is 28 bytes, 16 of header and 12 of row.
    std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
    bytes.append(reinterpret_cast<const char*>(row.data()), row.size());
    return bytes;
  };
  write_data("btRaceNo.dat", table({0x12, 0, 0, 0, 0x08, 0, 0x01, 0, 0x00, 0x05, 0, 0}));
  // Without the unload, the lookup could answer from the table loaded earlier and the new file
  // would go untested.
  info::raceno_table().unload();
  std::int32_t race = 0;
  EXPECT_FALSE(valet_race_key(kRaced, race)) << "unit id first is not the layout";

  // Read as little-endian words: 0x00010008 is the code, 0x12 the unit and 0x0500 the race.
  write_data("btRaceNo.dat", table({0x08, 0, 0x01, 0, 0x12, 0, 0, 0, 0x00, 0x05, 0, 0}));
  info::raceno_table().unload();
  ASSERT_TRUE(valet_race_key(kRaced, race));
  EXPECT_EQ(race, kRace);
  const info::racenoinf_t& row = info::raceno_table().rows()[0];
  EXPECT_EQ(row.code(), 0x10008);
  EXPECT_EQ(row.unit(), kRaced);
  // The unit takes the high half of the key and the code the low half, here 0x1200010008, so rows
  // ordered by key are grouped by unit.
  EXPECT_EQ(row.key(), (std::uint64_t{kRaced} << 32) | 0x10008u);

  // The build is found through the race from the row just written, so hiring proves the layout end
  // to end.
  build_section()[kRace] = stored_build_t{500, 3, 7, 0, {4, 5, 6}};
  valet_record_t* r = hire_valet(kRaced, 5).first;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->youkon[1], 4);
  EXPECT_EQ(r->youkon[3], 6);
  EXPECT_EQ(keyed_section_t::entries(game_record().vyriki)[kRaced], 3);
  EXPECT_TRUE(build_section().empty()) << "the stored build is restored on hiring";
}

TEST_F(Valets, HiredBelowTheMinimumLevelKeepsItsExperienceAsBuildUp) {
  auto [r, created] = hire_valet(kRaced, 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->level, 1);
  EXPECT_EQ(r->experience, 0);
  // The highest level starts at the minimum level 2 although the battle level is 1, which later
  // decides how a rise to level 2 is reported.
  EXPECT_EQ(r->highest_level, 2);
  EXPECT_EQ(bexp_value(kRaced), 100) << "the minimum level's experience";
}

TEST_F(Valets, ExperienceAndLevels) {
  // Has to come before the first max_level call, since the value is cached; the later change to 50
  // has no effect.
  set_int(7, 3);
  valet_record_t* r = hire_valet(kRaced, 1).first;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(max_level(), 3);
  EXPECT_EQ(do_BTL_GetRemainExp(kRaced), 100);
  auto up = valet_rules_t::add_exp(*r, 150);
  EXPECT_EQ(r->level, 2);
  // Kind 1 is a rise that sets no new highest level, 2 is one that does, -1 is a fall and 0 is no
  // change. With thresholds of 100 and 300, the 150 points reach level 2 and leave 150 to go.
  EXPECT_EQ(up.kind, 1) << "the highest level was already 2";
  EXPECT_EQ(do_BTL_GetRemainExp(kRaced), 150);
  // Experience stops at 0 and the level follows it down.
  valet_rules_t::add_exp(*r, -1000);
  EXPECT_EQ(r->experience, 0);
  EXPECT_EQ(r->level, 1);
  valet_rules_t::add_exp(*r, 100000);
  EXPECT_EQ(r->level, 3);
  EXPECT_EQ(r->highest_level, 3);
  EXPECT_EQ(do_BTL_GetRemainExp(kRaced), 0) << "at the cap";
  EXPECT_EQ(do_BTL_GetRemainExp(0x7777), 0);
  set_int(7, 50);
  EXPECT_EQ(max_level(), 3) << "read once";

  const auto fell = valet_rules_t::assign(*r, 1, 3, 0);
  EXPECT_EQ(fell.kind, -1);
  const auto same = valet_rules_t::assign(*r, 1, 3, 10);
  EXPECT_EQ(same.kind, 0);
  // The 10 points above the threshold of level 1, which is 0, are returned and taken off the
  // record.
  EXPECT_EQ(valet_rules_t::clamp_exp(*r, 1), 10);
  EXPECT_EQ(r->experience, 0);
}

TEST_F(Valets, StatAndCounters) {
  EXPECT_EQ(valet_stat(0x7777), 1.0) << "no row";
  EXPECT_EQ(valet_stat(kRaced), 1.0) << "a growth value of 0 counts as 1";
  EXPECT_EQ(valet_stat(0x22000003), 4.0) << "the row's own value without a growth row";
  // Reading the fields of a valet that was never hired gives zeros.
  EXPECT_EQ(dvalet_info(kCompanion)[1], 0);
  valet_record_t* r = hire_valet(kCompanion, 1).first;
  ASSERT_NE(r, nullptr);
  r->youkon[1] = 4;
  r->youkon[3] = 2;
  EXPECT_EQ(dvalet_info(kCompanion)[1], 4);
  EXPECT_EQ(dvalet_field(kCompanion, 3), 2);
  // Field 4 adds up the counters, 4 + 0 + 2, and an index beyond it reads as 0.
  EXPECT_EQ(dvalet_field(kCompanion, 4), 6);
  EXPECT_EQ(dvalet_field(kCompanion, 5), 0);
}

TEST_F(Valets, LifeAndActiveEntries) {
  // Without a stored life the valet counts as having the largest double, and so as alive. Being
  // above zero is not enough to be alive: 0.5 already fails.
  EXPECT_EQ(valet_life(kCompanion), std::numeric_limits<double>::max());
  EXPECT_TRUE(valet_alive(kCompanion));
  set_valet_life(kCompanion, 0.5);
  EXPECT_EQ(valet_life(kCompanion), 0.5);
  EXPECT_FALSE(valet_alive(kCompanion));
  // With false the entry is merely looked up; with true it is created, holding the valet's own id.
  EXPECT_EQ(active_valet_entry(kCompanion, false), nullptr);
  ASSERT_NE(active_valet_entry(kCompanion, true), nullptr);
  EXPECT_EQ(*active_valet_entry(kCompanion, false), kCompanion);
}

TEST_F(Valets, YoukonCountersStayWithinTheLimit) {
  set_int(180, 50);
  valet_record_t* r = hire_valet(kCompanion, 1).first;
  ASSERT_NE(r, nullptr);
  r->youkon[1] = 20;
  r->youkon[2] = 20;
  // Counter 3 has the room the others leave, 50 - 20 - 20 = 10, while index 4 answers with the
  // whole limit.
  EXPECT_EQ(do_BTL_GetValetYoukonLimit(kCompanion, 3), 10);
  EXPECT_EQ(do_BTL_GetValetYoukonLimit(kCompanion, 4), 50);
  // The return value is the change really made, not the one asked for: 15 is cut to 10 by the
  // limit, and -30 to -20 because a counter stops at 0.
  EXPECT_EQ(add_valet_youkon(kCompanion, 3, 15), 10);
  EXPECT_EQ(r->youkon[3], 10);
  EXPECT_EQ(add_valet_youkon(kCompanion, 1, -30), -20);
  EXPECT_EQ(r->youkon[1], 0);
  EXPECT_EQ(add_valet_youkon(kCompanion, 4, 5), 0) << "index 4 is read-only";
  EXPECT_EQ(add_valet_youkon(0x7777, 1, 5), 0);
}

// Entry n is the total price of going n steps up from the start: the first is 0 and each next one
// adds the price of the level reached. The flag ends the list at the first sum above the money; an
// exact match still fits. It uses no fixture, and GoogleTest does not let TEST and TEST_F share a
// suite name.
TEST(ValetBuildUp, CumulativeCosts) {
  const std::vector<std::int32_t> prices = {0, 10, 20, 40};
  using list = std::vector<std::int32_t>;
  EXPECT_EQ(build_costs(prices, 0, 3, false, 0), (list{0, 10, 30, 70}));
  EXPECT_EQ(build_costs(prices, 0, 3, true, 25), (list{0, 10})) << "the sum 30 exceeds the money";
  EXPECT_EQ(build_costs(prices, 0, 3, true, 30), (list{0, 10, 30}));
  EXPECT_EQ(build_costs(prices, 3, 2, false, 0), list{});
  EXPECT_EQ(build_costs(prices, -5, 2, false, 0), (list{0, 10, 30})) << "a negative start counts as 0";
  EXPECT_EQ(build_costs(prices, 1, 99, false, 0), (list{0, 20, 60})) << "cut at the table";
  EXPECT_EQ(build_costs({}, 0, 3, false, 0), list{});
}

TEST_F(Valets, BuildUpReachingTheCapStopsAtItsThreshold) {
  set_int(7, 3);
  ASSERT_GE(level_value_table().size(), 4u);
  valet_record_t* r = hire_valet(kRaced, 1).first;  // level 1, build-up experience 100 (level 2)
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(valet_build_level_of(kRaced), 2);
  const std::vector<std::int32_t> costs = valet_build_costs(kRaced, false);
  // Build-up stands at level 2 and the cap is 3, so the list holds staying put and one step.
  ASSERT_EQ(costs.size(), 2u);
  const std::int32_t price = costs[1];
  // Setting 3 is the money. One short of the price is refused, and the later price + 7 leaves
  // exactly 7.
  set_ivalue(3, price - 1);
  EXPECT_FALSE(dvalet_advance(kRaced, 1).second) << "too little money";
  EXPECT_FALSE(dvalet_advance(kRaced, 2).second) << "past the list";
  EXPECT_FALSE(dvalet_advance(kRaced, 0).second);
  set_ivalue(3, price + 7);
  const auto [result, done] = dvalet_advance(kRaced, 1);
  EXPECT_TRUE(done);
  EXPECT_EQ(result.kind, 2);
  EXPECT_EQ(result.highest_before, 2);
  EXPECT_EQ(result.highest_after, 3);
  EXPECT_EQ(money(), 7);
  EXPECT_EQ(bexp_value(kRaced), 300) << "the threshold of the cap";
  EXPECT_EQ(valet_build_level_of(kRaced), 3);
  EXPECT_EQ(r->level, 1) << "the battle level is untouched";
  EXPECT_EQ(r->experience, 0);
}

TEST_F(Valets, BuildUpOverTheCumulativeList) {
  // Prices 10, 20, 40 for levels 2 to 4 (prices round down to tens): from
  // build-up level 1 the list is [0, 10, 30, 70].
  set_int(10, 4);
  set_int(11, 40);
  set_real(12, 0.5f);
  set_int(13, 0);
  // The cap of 9 lies beyond the price table, so here the end of the table bounds the list at
  // level 4.
  set_int(7, 9);
  ASSERT_EQ(level_value_table(), (std::vector<std::int32_t>{0, 0, 10, 20, 40}));
  valet_record_t* r = hire_valet(kCompanion, 1).first;
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(valet_build_level_of(kCompanion), 1);
  using list = std::vector<std::int32_t>;
  EXPECT_EQ(valet_build_costs(kCompanion, false), (list{0, 10, 30, 70}));
  set_ivalue(3, 25);
  EXPECT_EQ(valet_build_costs(kCompanion, true), (list{0, 10}));
  EXPECT_FALSE(dvalet_advance(kCompanion, 2).second) << "30 is more than the money";
  set_ivalue(3, 1000);
  EXPECT_FALSE(dvalet_advance(kCompanion, 4).second) << "the list has 4 entries";
  EXPECT_EQ(money(), 1000);
  // The second argument is an index into the cost list: two steps cost 30, not 20, and lift
  // build-up from level 1 to 3.
  EXPECT_TRUE(dvalet_advance(kCompanion, 2).second);
  EXPECT_EQ(money(), 970);
  EXPECT_EQ(valet_build_level_of(kCompanion), 3);
  EXPECT_EQ(r->level, 1) << "the battle level is untouched";
}

TEST_F(Valets, BuildUpKeepsTheCarryOverAndThePreviewRestores) {
  set_int(7, 9);
  valet_record_t* r = hire_valet(kCompanion, 1).first;
  ASSERT_NE(r, nullptr);
  r->experience = 20;
  keyed_section_t::entries(game_record().bexp)[kCompanion] = 150;  // level 2 and 50 over its threshold
  {
    // While it lives, the preview puts the build-up experience into the record, so code that reads
    // the record sees 150 and level 2. Leaving the block restores the 20; with false as second
    // argument the 280 is dropped instead of going back to bexp.
    exp_preview_t preview(kCompanion, false);
    EXPECT_EQ(r->experience, 150);
    EXPECT_EQ(r->level, 2);
    r->experience = 280;
  }
  EXPECT_EQ(r->experience, 20) << "the battle experience returns";
  EXPECT_EQ(bexp_value(kCompanion), 150) << "not kept";

  // Large enough to pay the price and still within a signed 32-bit integer.
  set_ivalue(3, 2000000000);
  ASSERT_TRUE(dvalet_advance(kCompanion, 1).second);
  EXPECT_EQ(bexp_value(kCompanion), 350) << "level 3 (300) plus the 50 carried over";
  EXPECT_EQ(valet_build_level_of(kCompanion), 3);
  EXPECT_EQ(r->experience, 20);
}

TEST_F(Valets, YoukonStockAndCosts) {
  set_ivalue(4, 10);
  // Returns the change after clamping: the stock goes from 10 to 0, so -10 and not -15. Before
  // setting 179 is given, the upper bound is 999; at 20 it forces 20 - 999 = -979.
  EXPECT_EQ(set_youkon_stock(-5), -10);
  EXPECT_EQ(youkon_stock(), 0);
  EXPECT_EQ(set_youkon_stock(1200), 999);
  EXPECT_EQ(youkon_stock(), 999);
  set_int(179, 20);
  EXPECT_EQ(set_youkon_stock(1200), -979);

  set_int(180, 50);
  set_int(181, 100);
  valet_record_t* r = hire_valet(kCompanion, 1).first;
  ASSERT_NE(r, nullptr);
  r->youkon[1] = 25;
  r->youkon[2] = 20;
  // The counters hold 45 of 50, so 5 of the 8 points asked for fit, at 100 each.
  EXPECT_EQ(do_BTL_ComputeAddYoukonCost(kCompanion, 3, 8), 500) << "room for 5";
  EXPECT_EQ(do_BTL_ComputeAddYoukonCost(kCompanion, 3, 0), 0);
  EXPECT_EQ(do_BTL_ComputeAddYoukonCost(kCompanion, 1, -10), 0) << "the counter would not grow";
  EXPECT_EQ(do_BTL_ComputeAddYoukonCost(kCompanion, 4, 3), 0);
  EXPECT_EQ(youkon_add_cost(*r, 2, -20), 0);
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::data

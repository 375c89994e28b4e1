/*
 * Runs the game_state_calls_t functions on the shared game record and checks what they leave in
 * it: companions, experience and levels, dungeon data, shortcuts and the test presets. Variable 0
 * holds the active member, and the fixture sets it to kHero; tests that loop over cases reset the
 * record and, where it matters, set the variable again. Two tests without the fixture cover
 * reading byte runs out of a packed object and the amounts of growth_rule_t.
 */
#include "data/game_state_calls.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "data/valets.h"
#include "tests/data/rules_fixture.h"
#include "tools/common/fldpack.h"
#include "vlib/packed_writer.h"

namespace varune::data {
namespace VARUNE_TEST_NS {

constexpr std::int32_t kHero = 0x10, kCompanion = 0x11, kRaced = 0x12;

class GameStateCalls : public testsupport::RulesFixture {
 protected:
  void SetUp() override {
    RulesFixture::SetUp();
    use_rules({"btUnit", "btRaceNo"});
    write_data("btLevel.dat", testsupport::read_text_file(testsupport::source_path("data/info/btLevel.dat")));
    // Dropped before and after each test, so that nothing cached under one test's data files is
    // seen by the next; TestPresets replaces btUnit.dat with rows of its own.
    reset_valet_caches();
    set_ivalue(0, kHero);
  }
  void TearDown() override {
    reset_valet_caches();
    RulesFixture::TearDown();
  }
};

TEST_F(GameStateCalls, AddingACompanion) {
  const std::uint64_t changes = game_data_change_count();
  // The pair is the id and whether it was newly added. A companion already present gives its id
  // with false, while id 0 and an id without a row both give 0 with false.
  EXPECT_EQ(game_state_calls_t::add_valet(0), std::make_pair(0, false));
  EXPECT_TRUE(dvalet_section().empty());
  EXPECT_EQ(game_data_change_count(), changes) << "id 0 leaves the record alone";
  EXPECT_EQ(game_state_calls_t::add_valet(kCompanion), std::make_pair(kCompanion, true));
  EXPECT_EQ(game_state_calls_t::add_valet(kCompanion), std::make_pair(kCompanion, false));
  EXPECT_EQ(game_state_calls_t::add_valet(0x7777), std::make_pair(0, false)) << "no information row";
  EXPECT_TRUE(dvalet_exists(kCompanion));
  EXPECT_FALSE(dvalet_exists(0x7777));
}

TEST_F(GameStateCalls, ResettingTheStatus) {
  // Both modes start from the same record and share the checks up to the last block. Each pass
  // must rebuild everything, since the first one has already removed kRaced and changed the
  // levels.
  for (bool full : {true, false}) {
    reset_record_state();
    set_ivalue(0, kHero);
    pc_record_t& pc = pc_section_for_change();
    pc.level = 3;
    pc.master_level = 3;
    // The player's best is stored under key 0 as 120, so the current 150 replaces it. For
    // kCompanion it is the other way round: the stored 500 beats the current 400 and stays.
    pc.experience = 150;
    auto& valets = dvalet_section_for_change();
    valets[kCompanion] = valet_record_t{kCompanion, {0, 0, 0, 0}, 0, 30, 30, 400};
    valets[kRaced] = valet_record_t{kRaced, {0, 0, 0, 0}, 1, 2, 2, 900};  // marked for removal
    keyed_section_t::entries(game_record().bexp)[kCompanion] = 500;
    keyed_section_t::entries(game_record().bexp)[0] = 120;
    keyed_section_t::entries_b(game_record().avalet).insert(kCompanion);
    status_store().hit_points = 5;

    EXPECT_TRUE(game_state_calls_t::reset_status(full));

    const id_map_t& bexp = keyed_section_t::entries(game_record().bexp);
    EXPECT_EQ(bexp.at(0), 150) << "the larger experience is kept, under the player's key";
    EXPECT_FALSE(bexp.count(kHero)) << "not under the active member";
    EXPECT_EQ(bexp.at(kCompanion), 500);
    EXPECT_FALSE(bexp.count(kRaced)) << "a marked companion leaves nothing";
    EXPECT_FALSE(dvalet_exists(kRaced));
    EXPECT_EQ(game_record().status, nullptr);
    EXPECT_TRUE(keyed_section_t::entries_b(game_record().avalet).empty());
    const valet_record_t& c = dvalet_section().at(kCompanion);
    if (full) {
      EXPECT_EQ(pc_section().level, 1);
      EXPECT_EQ(pc_section().experience, 0);
      EXPECT_EQ(pc_section().master_level, 3);
      EXPECT_EQ(c.level, 1);
      EXPECT_EQ(c.experience, 0);
      EXPECT_EQ(c.highest_level, 30);
    } else {
      EXPECT_EQ(pc_section().experience, 150);
      // Without full, the level is worked out again from the experience kept. Level 2 starts at
      // 100 and level 3 at 300, so 150 gives level 2 and the companion's 500 gives level 3, down
      // from the 30 it was given.
      EXPECT_EQ(pc_section().level, 2) << "150 experience reaches level 2 of the table";
      EXPECT_EQ(c.experience, 500) << "raised to its best";
      EXPECT_EQ(c.level, 3);
    }
  }
}

// An entry under the active member's id (records of earlier builds) is the
// player's best only while key 0 is absent; a companion keeps its own.
TEST_F(GameStateCalls, ThePlayersBestFromAnEarlierRecord) {
  struct case_t {
    const char* what;
    id_map_t before;
    std::int32_t member;
    id_map_t after;
    std::int32_t experience;  // after _BTL_ResetStatus (false)
  };
  // The player has 100 experience in each case, and the result is the larger of that and the best
  // found. In the first row the 400 moves from kHero to key 0; in the second, key 0 is present, so
  // 300 counts and the 400 under kHero is left unused.
  const case_t cases[] = {
      {"taken over once", {{kHero, 400}}, kHero, {{0, 400}}, 400},
      {"key 0 wins", {{0, 300}, {kHero, 400}}, kHero, {{0, 300}, {kHero, 400}}, 300},
      {"another member's entry", {{kRaced, 400}}, kHero, {{0, 100}, {kRaced, 400}}, 100},
      {"a companion's entry stays", {{kCompanion, 400}}, kCompanion, {{0, 400}, {kCompanion, 400}}, 400},
      {"member 0", {}, 0, {{0, 100}}, 100},
  };
  for (const case_t& c : cases) {
    reset_record_state();
    set_ivalue(0, c.member);
    pc_section_for_change() = {1, 1, 100};
    // Having a companion record is what sets the fourth row apart from the first: the 400 is
    // copied to key 0, but the entry under the companion's own id must stay.
    if (c.member == kCompanion) dvalet_section_for_change()[kCompanion] = valet_record_t{kCompanion, {0, 0, 0, 0}, 0, 1, 1, 0};
    keyed_section_t::entries(game_record().bexp) = c.before;
    EXPECT_TRUE(game_state_calls_t::reset_status(false));
    EXPECT_EQ(keyed_section_t::entries(game_record().bexp), c.after) << c.what;
    EXPECT_EQ(pc_section().experience, c.experience) << c.what;
  }
}

TEST_F(GameStateCalls, ResettingTheDungeonData) {
  game_record().rem.value[4] = 5;
  set_ivalue(39, 8);
  dungeon_store();
  dung2_store();
  ASSERT_TRUE(game_state_calls_t::reset_dungeon_data());
  // Variables 8 to 11 receive new values at each reset. They are saved here so that the second
  // reset can be compared with the first; one difference among the four is enough, so a single
  // repeated value does not fail the test.
  std::int32_t first[4];
  for (int i = 0; i < 4; ++i) first[i] = get_ivalue(8 + i);
  EXPECT_EQ(game_record().dungeon, nullptr);
  EXPECT_EQ(game_record().dung2, nullptr);
  EXPECT_EQ(get_ivalue(39), 0);
  EXPECT_TRUE(game_record().rem.value.empty());
  EXPECT_EQ(game_record().rem.decoded, 1u);
  EXPECT_EQ(game_record().rem.saved_valid, 0u);
  ASSERT_TRUE(game_state_calls_t::reset_dungeon_data());
  bool differ = false;
  for (int i = 0; i < 4; ++i) differ |= get_ivalue(8 + i) != first[i];
  EXPECT_TRUE(differ);
  EXPECT_NE(first[0], first[1]);
}

TEST_F(GameStateCalls, ShortcutsExistAndActiveCompanions) {
  struct case_t {
    shortcut_target_t target;
    bool answer;
    int entry;
  };
  // With row 0 the page has no influence: page 5, index 3 still lands in entry 3. With row 10,
  // page 0 is accepted and pages 1 and 3 are refused. The index must lie in 0 to 9. An entry of -1
  // equals no i in the loop below, so a refused call must leave all ten entries at 0.
  const case_t cases[] = {
      {{0, 0, 9}, true, 9},  {{0, 5, 3}, true, 3},   {{10, 0, 4}, true, 4}, {{10, 1, 0}, false, -1},
      {{10, 3, 2}, false, -1}, {{0, 0, 10}, false, -1}, {{0, 0, -1}, false, -1},
  };
  for (const case_t& c : cases) {
    reset_record_state();
    // Set to 1 by hand so that the effect shows: a stored shortcut marks the saved copy as
    // outdated, and a refused one must not touch it.
    game_record().shortcut.saved_valid = 1;
    EXPECT_EQ(game_state_calls_t::set_shortcut(c.target, {0x21000001, 2}), c.answer) << c.entry;
    const shortcut_row_t& row = shortcut_section();
    // An entry packs the pair into 64 bits, the second number in the high half and the id in the
    // low half: {0x21000001, 2} becomes 0x0000000221000001.
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(row[static_cast<std::size_t>(i)], i == c.entry ? (std::int64_t{2} << 32 | 0x21000001) : 0)
          << c.target.row << "/" << c.target.page << "/" << c.target.index;
    EXPECT_EQ(game_record().shortcut.saved_valid, c.answer ? 0u : 1u);
  }

  exist_section().insert(kHero);
  EXPECT_TRUE(game_state_calls_t::is_existing(kHero));
  EXPECT_FALSE(game_state_calls_t::is_existing(kCompanion));

  keyed_section_t::entries_b(game_record().avalet).insert(kCompanion);
  game_record().avalet.saved_valid = 1;
  game_state_calls_t::reset_active_valets();
  EXPECT_TRUE(keyed_section_t::entries_b(game_record().avalet).empty());
  EXPECT_EQ(game_record().avalet.saved_valid, 0u);
  EXPECT_EQ(game_record().avalet.decoded, 1u);
}

TEST_F(GameStateCalls, TestPresets) {
  std::vector<std::uint8_t> bytes;
  std::string message;
  // The float at byte 44 is the full life that the ratios are taken of: 50 x 0.5 gives the
  // player's 25, and 80 x 0.25 gives each companion 20.
  ASSERT_TRUE(fldpack::Encode("format FLD1\nrow_size 76\nrow i32:10 at:12 i32:1 at:44 f32:50\n"
                              "row i32:0x11 at:12 i32:1 at:44 f32:80\nrow i32:0x13 at:12 i32:1 at:44 f32:80\n"
                              "row i32:0x14 at:12 i32:1 at:44 f32:80\nrow i32:0x15 at:12 i32:1 at:44 f32:80\n",
                              &bytes, &message))
      << message;
  write_data("btUnit.dat", std::string(bytes.begin(), bytes.end()));
  // A ratio of 1 is stored as the largest double, not as 50 or 80.
  const double full = std::numeric_limits<double>::max();
  auto& valets = dvalet_section_for_change();
  for (std::int32_t id : {0x11, 0x13, 0x14, 0x15}) valets[id] = valet_record_t{id, {0, 0, 0, 0}, 0, 3, 3, 350};
  // This companion starts below the preset level 2 and the others above it, so the preset has to
  // raise as well as lower.
  valets[0x15].level = 1;
  valets[0x15].experience = 0;

  test_status_t v;
  v.level = 3;
  v.ratio = 0.5;
  v.second = 7;
  v.third = 8;
  v.fourth = 1.5f;
  v.valet_level = 2;
  v.valet_ratio = 0.25;
  game_state_calls_t::test_status(v);
  EXPECT_EQ(pc_section().level, 3);
  EXPECT_EQ(pc_section().experience, 300) << "the start of level 3";
  EXPECT_EQ(status_store().hit_points, 25.0);
  EXPECT_EQ(status_store().second, 7);
  EXPECT_EQ(status_store().skill_gauge, 8);
  EXPECT_EQ(status_store().fourth, 1.5f);
  for (const auto& [id, r] : dvalet_section()) {
    EXPECT_EQ(r.level, 2) << id;
    EXPECT_EQ(r.experience, 100) << id;
    EXPECT_EQ(valet_life(id), 20.0) << id;
  }
  v.valet_ratio = 1.0;
  game_state_calls_t::test_status(v);
  EXPECT_EQ(valet_life(0x11), full);

  // test_status2 adds 0.5 for the player only: 50 x 0.2 + 0.5 = 10.5, but 80 x 0.5 = 40 for a
  // companion. The three ratios go to the companions in id order, 0x11, 0x13, 0x14. The fourth,
  // 0x15, keeps its life of 3, and its level 4 shows that valet_level, still 2, is not applied
  // here.
  v.ratio = 0.2;
  v.valet_ratios[0] = 1.0;
  v.valet_ratios[1] = 0.5;
  v.valet_ratios[2] = 0.0;
  dvalet_section_for_change()[0x15].level = 4;
  set_valet_life(0x15, 3);
  game_state_calls_t::test_status2(v);
  EXPECT_EQ(status_store().hit_points, 10.5) << "V x ratio + 0.5";
  EXPECT_EQ(valet_life(0x11), full);
  EXPECT_EQ(valet_life(0x13), 40.0);
  EXPECT_EQ(valet_life(0x14), 1.0) << "at least 1";
  EXPECT_EQ(valet_life(0x15), 3.0) << "only the first three";
  EXPECT_EQ(dvalet_section().at(0x15).level, 4) << "levels stay";
  v.ratio = 1.0;
  game_state_calls_t::test_status2(v);
  EXPECT_EQ(status_store().hit_points, full);
}

TEST(KeyedReads, PairAndVector) {
  value_writer_t w = value_writer_t::object();
  const std::uint8_t sixteen[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  w.write(string_t("pair"));
  w.write_binary(sixteen, sixteen + 16);
  w.write(string_t("short"));
  // One byte fewer than a pair needs. The pair read must refuse it without writing to its output,
  // while the vector read accepts it with its 15 bytes.
  w.write_binary(sixteen, sixteen + 15);
  w.member("number", 5);
  const std::vector<std::uint8_t> bytes = w.finish();
  const std::uint8_t* cursor = bytes.data();
  const packed_value_t root = packed_parse(cursor, bytes.data() + bytes.size());
  ASSERT_TRUE(root.is_object());
  const packed_value_t::object_t& map = *root.object();

  std::uint8_t out[16] = {};
  EXPECT_TRUE(read_keyed_pair(map, string_t("pair"), out));
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 16), std::vector<std::uint8_t>(sixteen, sixteen + 16));
  std::uint8_t untouched[16] = {};
  EXPECT_FALSE(read_keyed_pair(map, string_t("short"), untouched)) << "15 bytes";
  EXPECT_FALSE(read_keyed_pair(map, string_t("number"), untouched));
  EXPECT_FALSE(read_keyed_pair(map, string_t("absent"), untouched));
  EXPECT_EQ(untouched[0], 0);
  EXPECT_EQ(read_keyed_vector(map, string_t("short")).size(), 15u);
  EXPECT_TRUE(read_keyed_vector(map, string_t("number")).empty());
  EXPECT_TRUE(read_keyed_vector(map, string_t("absent")).empty());
}

TEST(GrowthRule, Amounts) {
  struct case_t {
    growth_rule_t rule;
    std::int32_t level;
    std::int32_t amount;
  };
  // Kind 0 gives the value and kind 1 gives rate x level, both at least 1: -3 becomes 1, 1.5 x 3 =
  // 4.5 becomes 5, and 0.1f x 10 must come out as 1 and not 2. Kind 2 gives 0 whatever its other
  // numbers are.
  const case_t cases[] = {
      {{0, 7, 0}, 5, 7},    {{0, 0, 0}, 5, 1},      {{0, -3, 0}, 5, 1}, {{1, 0, 1.5f}, 3, 5},
      {{1, 0, 0.1f}, 10, 1}, {{1, 0, 0.25f}, 8, 2}, {{1, 0, 0}, 10, 1}, {{2, 9, 9}, 10, 0},
  };
  for (const case_t& c : cases)
    EXPECT_EQ(c.rule.amount(c.level), c.amount) << c.rule.kind << " " << c.rule.value << " " << c.rule.rate;
}

TEST_F(GameStateCalls, ReplacingTheStatusRecord) {
  auto fresh = std::make_unique<status_t>();
  fresh->hit_points = 12;
  status_store().hit_points = 3;
  // The call takes ownership of the new record, and the old one with 3 hit points is gone. Passing
  // null leaves the game record without a status.
  game_state_calls_t::replace_status_record(std::move(fresh));
  EXPECT_EQ(status_store().hit_points, 12);
  game_state_calls_t::replace_status_record(nullptr);
  EXPECT_EQ(game_record().status, nullptr);
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::data

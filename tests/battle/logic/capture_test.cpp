// Capturing enemies as companions, returning companions, and the automatic
// capture after a defeat.
#include <cmath>

#include "battle/logic/actions/capture.h"
#include "battle/logic/hit_tests.h"
#include "battle/unit/valet.h"
#include "data/config_rules.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/valets.h"
#include "stratum/grid.h"
#include "tests/battle/logic/item_action_fixture.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;

// Each race leads through its btCapture row to a companion of its own. The rates of both rows are
// 0, so the attempt number alone decides the captures by skill and they need no seed.
constexpr std::int32_t kRace = 0x300;      // captured after 3 attempts at rate 0
constexpr std::int32_t kEasyRace = 0x301;  // captured at the first attempt
constexpr std::int32_t kValet = 0x350;
constexpr std::int32_t kEasyValet = 0x351;

// Lets one player's unit use capture on freshly made enemies. SetUp writes the tables before it
// builds the hero, foe makes a target and capture performs one use on it. Attempt counts and owned
// companions are stored outside these battle objects, so later uses in a test see what earlier
// ones left.
class CaptureActionTest : public ItemActionTest {
 protected:
  void SetUp() override {
    ItemActionTest::SetUp();
    // Row n holds at byte 8 the experience that level n needs: 0 for level 1, 100 for level 2 and
    // 300 for level 3.
    write_data("btLevel.dat", testsupport::fld_table(12, {"i32:0", "at:8 i32:0", "at:8 i32:100", "at:8 i32:300"}));
    unit_rows({"i32:" + std::to_string(kValet) + " at:12 i32:1 i32:1 at:33 i8:1",
               "i32:" + std::to_string(kEasyValet) + " at:12 i32:1 i32:1 at:33 i8:1"});
    // id, valet, attempts, first and last rate, full-life and pinch
    // factors, auto rate.
    write_data("btCapture.dat",
               testsupport::fld_table(32, {"i32:" + std::to_string(kRace) + " i32:" + std::to_string(kValet) +
                                               " i32:3 f32:0 f32:0 f32:1 f32:1 f32:0.5",
                                           "i32:" + std::to_string(kEasyRace) + " i32:" +
                                               std::to_string(kEasyValet) + " i32:1 f32:0 f32:0 f32:1 f32:1 f32:0"}));
    hero_unit = unit(hero, vu::friend_player, 2, 3, 100.0, vu::unit_class_t::player);
    hero_c = combatant(hero_unit);
  }
  // life replaces the current life after the unit is built with 30: the default leaves it full, 5
  // puts it in a pinch, and 0 makes it a defeated unit for the automatic capture.
  std::shared_ptr<testsupport::unit_double_t> foe(const unit_row_t& row, double life = 30.0) {
    auto e = unit(row, vu::foe_class1, 5, 5, 30.0, vu::unit_class_t::enemy);
    e->life_value = life;
    return e;
  }
  // One capture use on the target: the answer, the part and the text ids.
  struct use_t {
    bool ok = false;
    vb::act::unit_t part;
    std::vector<int> ids;
    std::vector<std::string> lines;
  };
  // Outcome 2 marks the part as hit and 1 as missed. The action, combatant and part are new in
  // each call, so a verdict kept by capture_t cannot carry over and a second call is a second
  // attempt.
  use_t capture(const std::shared_ptr<vu::unit_t>& target, std::int32_t outcome = 2) {
    vl::combatant_t at(target);
    vb::act::action_t local;
    const skillinf_t row = skill(0x100000B0, 11);
    vl::capture_t a(&local, hero_c.get(), &pool, nullptr, &row, nullptr);
    use_t out;
    out.part = vb::act::unit_t(*target);
    out.part.outcome = outcome;
    out.ok = a.apply(out.part, at);
    out.ids = text_ids(local);
    out.lines = log_lines(local);
    return out;
  }
  // Counts are keyed by companion id, not by race. A missing entry reads as 0, so an untried race
  // and a count erased by success look the same.
  static std::int32_t attempts(std::int32_t valet) {
    const auto& m = vd::keyed_section_t::entries(vd::game_record().cvalet);
    const auto it = m.find(valet);
    return it == m.end() ? 0 : it->second;
  }
  unit_row_t hero{0x200, 11};
  unit_row_t race{kRace, 90};
  unit_row_t easy{kEasyRace, 91};
  std::shared_ptr<testsupport::unit_double_t> hero_unit;
  std::unique_ptr<vl::combatant_t> hero_c;
};

TEST_F(CaptureActionTest, TheNthAttemptSucceedsAcrossBattlesAndEndsTheCount) {
  const std::int32_t revision = vu::valet_revision();
  use_t first = capture(foe(race));
  EXPECT_FALSE(first.ok);
  EXPECT_EQ(first.ids, (std::vector<int>{93, 250})) << "failed above the pinch";
  EXPECT_EQ(attempts(kValet), 1);
  // Another enemy of the same race, another use.
  use_t second = capture(foe(race, 5.0));
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.ids, std::vector<int>{93}) << "failed in a pinch";
  EXPECT_EQ(attempts(kValet), 2);
  // The count stands at 2, so this use is attempt 3 and reaches the number in the row. At rate 0
  // the target's full life makes no difference.
  auto third_foe = foe(race);
  use_t third = capture(third_foe);
  ASSERT_TRUE(third.ok);
  EXPECT_EQ(third.ids, std::vector<int>{178});
  EXPECT_EQ(third.part.removal_count, vl::kCaptureNew);
  EXPECT_EQ(attempts(kValet), 0) << "the count is erased";
  EXPECT_TRUE(vd::dvalet_exists(kValet));
  EXPECT_EQ(vu::valet_revision(), revision + 1);
  const auto& list = vd::dung2_store().captures;
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].first, kValet);
  EXPECT_EQ(list[0].second, static_cast<std::uint32_t>(varune::stratum::to_grid_no({2, 3})))
      << "the player's centre cell";
}

TEST_F(CaptureActionTest, CapturesOffTheSummonBlockAndAMissedPart) {
  system->capture_enabled = false;
  use_t off = capture(foe(race));
  EXPECT_FALSE(off.ok);
  EXPECT_EQ(off.ids, std::vector<int>{251});
  EXPECT_EQ(attempts(kValet), 0) << "no attempt counted";
  system->capture_enabled = true;
  // A missed part: text 93 although the verdict was a capture.
  use_t missed = capture(foe(easy), 1);
  EXPECT_FALSE(missed.ok);
  EXPECT_EQ(missed.ids, std::vector<int>{93});
  // The missed part must not build the companion, or the next use on this race would find it owned
  // and log nothing instead of text 215.
  EXPECT_FALSE(vd::dvalet_exists(kEasyValet));
  // While summons are blocked a new companion logs text 215.
  system->summon_block = true;
  use_t blocked = capture(foe(easy));
  ASSERT_TRUE(blocked.ok);
  EXPECT_EQ(blocked.ids, std::vector<int>{215});
  // The acting unit itself and units without a capture row cannot be taken.
  unit_row_t nobody{0x3FF, 92};
  EXPECT_EQ(capture(foe(nobody)).ids, std::vector<int>{90});
}

TEST_F(CaptureActionTest, OwnedCompanionsAndCompanionTargets) {
  // Building the companion first makes this a capture of an owned one: it succeeds without a text,
  // a new revision or an entry in the captures list.
  ASSERT_TRUE(vd::dvalet_build(kEasyValet, 1).first);
  const std::int32_t revision = vu::valet_revision();
  use_t owned = capture(foe(easy));
  ASSERT_TRUE(owned.ok);
  EXPECT_TRUE(owned.ids.empty());
  EXPECT_EQ(owned.part.removal_count, vl::kCaptureOwned);
  EXPECT_EQ(vu::valet_revision(), revision);
  EXPECT_TRUE(vd::dung2_store().captures.empty());
  // A companion is always hit and goes back.
  auto companion = unit(hero, vu::friend_valet, 6, 6, 40.0, vu::unit_class_t::valet);
  companion->current_row = varune::info::unit_table().find(kEasyValet);
  use_t back = capture(companion);
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.ids, std::vector<int>{233});
  EXPECT_EQ(back.part.removal_count, vl::kCaptureReturned);
  EXPECT_TRUE(back.part.returned_valet);
  // The player's unit never.
  EXPECT_EQ(capture(hero_unit).ids, std::vector<int>{90});
}

// Both calls go through one capture_t, unlike the capture helper, which makes a new one for each
// use. If apply computed the verdict again, the count would read 2.
TEST_F(CaptureActionTest, TheVerdictIsAskedOncePerTarget) {
  auto target = foe(race);
  vl::combatant_t at(target);
  const skillinf_t row = skill(0x100000B0, 11);
  vl::capture_t a(&order, hero_c.get(), &pool, nullptr, &row, nullptr);
  EXPECT_FALSE(a.is_hit(at));
  vb::act::unit_t part(*target);
  part.outcome = 2;
  EXPECT_FALSE(a.apply(part, at));
  EXPECT_EQ(attempts(kValet), 1) << "is_hit and apply share one roll";
}

// Runs a table of kills, then three refusals. Damage of at least the maximum life is settled
// without a draw: it captures when sure is set and refuses otherwise. Damage 29 against a maximum
// of 30 falls below that and draws at rate 0.5.
TEST_F(CaptureActionTest, AutoCaptureAfterADefeat) {
  struct case_t {
    const char* name;
    bool sure;
    double damage;
    std::uint32_t seed;
    bool expect;
  };
  // The auto rate 0.5 decides the kills by less than the maximum life.
  const auto [low_draw, after_low] = oracle_chance(11u, 0.5);
  const auto [high_draw, after_high] = oracle_chance(12u, 0.5);
  (void)after_low;
  (void)after_high;
  const case_t cases[] = {
      {"the player's own overkill", true, 30.0, 1u, true},
      {"a companion's overkill never", false, 45.0, 1u, false},
      {"less damage, first seed", true, 29.0, 11u, low_draw},
      {"less damage, second seed", true, 29.0, 12u, high_draw},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // A successful case leaves the companion owned, which would make the following case refuse, so
    // it is erased before each one.
    vd::dvalet_section_for_change().erase(kValet);
    state(vl::dungeon_random_t::capture) = c.seed;
    auto target = foe(race, 0.0);
    target->max_life_value = 30.0;
    vl::combatant_t at(target);
    at.max_life = 30.0;
    at.damage_taken = c.damage;
    vb::act::action_t local;
    vl::auto_capture_t a(&local, hero_c.get(), &pool, nullptr, &vl::extra_action_row(vl::kAutoCaptureKind), nullptr,
                         c.sure);
    vb::act::unit_t part(*target);
    part.outcome = 2;
    EXPECT_EQ(a.apply(part, at), c.expect);
    EXPECT_EQ(vd::dvalet_exists(kValet), c.expect);
    if (c.damage >= 30.0) {
      EXPECT_EQ(state(vl::dungeon_random_t::capture), c.seed) << "no draw";
    }
    if (c.expect) {
      EXPECT_EQ(part.removal_count, vl::kCaptureAuto);
      EXPECT_EQ(text_ids(local), std::vector<int>{237});
    }
  }
  // A living target, an owned companion, or a blocked floor: nothing.
  vb::act::action_t local;
  vl::auto_capture_t a(&local, hero_c.get(), &pool, nullptr, &vl::extra_action_row(vl::kAutoCaptureKind), nullptr, true);
  auto alive = foe(race, 10.0);
  vl::combatant_t at(alive);
  vb::act::unit_t part(*alive);
  EXPECT_FALSE(a.apply(part, at));
  ASSERT_TRUE(vd::dvalet_build(kEasyValet, 1).first);
  auto owned = foe(easy, 0.0);
  vl::combatant_t owned_c(owned);
  owned_c.damage_taken = 100.0;
  EXPECT_FALSE(a.apply(part, owned_c));
  system->capture_enabled = false;
  // The last case above may have left this companion owned; once erased, it cannot be the reason
  // for the refusal.
  vd::dvalet_section_for_change().erase(kValet);
  auto blocked = foe(race, 0.0);
  vl::combatant_t blocked_c(blocked);
  blocked_c.damage_taken = 100.0;
  EXPECT_FALSE(a.apply(part, blocked_c));
}

TEST_F(CaptureActionTest, UnlockedSkillsAndTheRememberedExperience) {
  // A party skill unlocked by one companion, and a difficulty whose flag
  // byte has bit 0x08.
  write_data("btDeviltry.dat", testsupport::fld_table(28, {"i32:0x10000201 at:6 u16:1 at:12 i32:1"}));
  skill_rows({"i32:0x10000201 at:28 i32:2"});
  write_data("btDifficulty.dat", testsupport::fld_table(196, {"i32:0 at:192 u8:8"}));
  // The rule tables were just rewritten, so values cached from the old ones are dropped before the
  // capture. The call at the end does the same for whatever runs afterwards.
  varune::data::reset_rule_caches();
  // Experience stored before the capture passes to the new record: 300 meets the third step of
  // btLevel, hence level 3 and not 1.
  vd::keyed_section_t::entries(vd::game_record().bexp)[kEasyValet] = 300;
  use_t got = capture(foe(easy));
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.ids, (std::vector<int>{235, 178}));
  const vd::valet_record_t* record = vd::dvalet_find_const(kEasyValet);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->experience, 300);
  EXPECT_EQ(record->level, 3) << "the level of 300 experience";
  EXPECT_NE(got.lines.at(0).find("[ff80ff]Rally"), std::string::npos) << got.lines.at(0);
  varune::data::reset_rule_caches();
}

}  // namespace VARUNE_TEST_NS

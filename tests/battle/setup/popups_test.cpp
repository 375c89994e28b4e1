// The battle presentation family: kotodama and youkon pop-ups over the
// player with their log lines, the stop-the-world question and the fixed
// answers of the inert functions, the announcement of newly unlocked
// summon skills and the stored floor music number.
#include <gtest/gtest.h>

#include <algorithm>

#include "battle/setup/amounts.h"
#include "battle/records/btText.h"
#include "battle/logic/dungeon_random.h"
#include "battle/setup/popups.h"
#include "battle/unit/factory.h"
#include "battle/unit/valet.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/levels.h"
#include "tests/battle/entry_battle_fixture.h"
#include "vlib/packed_writer.h"

namespace VARUNE_TEST_NS {

using namespace entrytest;
namespace vu = varune::battle::unit;

// Runs script snippets against an in-process battle and compares the text they return with the
// presentation calls a recorder has captured. The fixture loads a small text table, and most tests
// then build a room, with or without a player, and clear the recorder so that only the script's
// own calls remain. The recorder and the battle are shared state within a test, so the order of
// setup, clearing, running and checking matters. The derived fixture adds skill tables and
// companion records, whose computed skill set is cached behind a revision counter.
class PopupsTest : public EntryBattleTest {
 protected:
  void SetUp() override {
    EntryBattleTest::SetUp();
    // Group "2" holds the log templates and group "1" the skill names, keyed by the decimal form
    // of the skill id. Each group object sits in its own block, so it has gone out of scope before
    // the next one starts and before finish() is called.
    varune::value_writer_t w = varune::value_writer_t::object();
    {
      auto group = w.member_object("2");
      group.member("206", "got <item>");
      group.member("207", "one youkon");
      group.member("208", "<num> youkon");
      group.member("235", "<skill> answers");
    }
    {
      auto group = w.member_object("1");
      group.member("268435969", "Rally");  // 0x10000201
      group.member("268435970", "Storm");  // 0x10000202
    }
    const std::vector<std::uint8_t> bytes = w.finish();
    varune::bt_text_load_from(bytes.data(), bytes.size());
  }
  void TearDown() override {
    varune::bt_text_reset();
    EntryBattleTest::TearDown();
  }
  // A battle with the player at (3, 2).
  void with_player() {
    // The battle must exist first, because the unit parameters are built from its system. The
    // player is entered in the unit map under its own id, and the recorder is cleared last so that
    // calls made during setup don't count in the tests.
    vb::system_t& s = battle(kSmallRoom);
    auto init = vu::unit_init_from_parameters(s, &row(0x10), 3, 2, 4, vu::friend_player, nullptr);
    auto player = vu::make_player_unit(init);
    s.units[player->id] = player;
    rec->calls.clear();
  }
  // Gives an empty list while there is no recorder, so it can be used before a battle is built.
  // The two helpers below dereference the recorder directly and need one to exist.
  std::vector<std::string> labels() const { return rec ? rec->labels() : std::vector<std::string>{}; }
  // What each call was pushed after ("main": the main container itself).
  std::vector<std::string> parents() const {
    std::vector<std::string> out;
    for (const auto& call : rec->calls) out.push_back(call.parent);
    return out;
  }
  // Keeps call order and returns one entry per matching call, so its size also tells how often the
  // label was recorded. Check the size before indexing, as an unrecorded label gives an empty
  // vector.
  std::vector<std::string> args_of(const std::string& label) const {
    std::vector<std::string> out;
    for (const auto& call : rec->calls)
      if (call.label == label) out.push_back(call.args);
    return out;
  }
};

TEST_F(PopupsTest, KotodamaIdsArePackedAndTheLogIsOptional) {
  with_player();
  EXPECT_EQ(run("_BTL_PopupKotodama(1234567, 3, false)"), "");
  EXPECT_EQ(labels(), std::vector<std::string>{"popup_kotodama"});
  ASSERT_EQ(args_of("popup_kotodama").size(), 1u);
  // The recorded number is 137549440 in decimal, not the 1234567 passed by the script, which shows
  // that the id is converted before it reaches the pop-up.
  EXPECT_NE(args_of("popup_kotodama")[0].find(std::to_string(0x832D680)), std::string::npos) << args_of("popup_kotodama")[0];

  rec->calls.clear();
  // The log flag is true here, yet with an amount of 0 neither the pop-up nor the log line
  // appears.
  EXPECT_EQ(run("_BTL_PopupKotodama(5, 0, true)"), "");
  EXPECT_TRUE(labels().empty());

  EXPECT_EQ(run("_BTL_PopupKotodama(1234567, 3, true)"), "");
  EXPECT_EQ(labels(), (std::vector<std::string>{"popup_kotodama", "make_wait_time", "post_log"}));
  // Matches only the fixed start of template 206, since <item> is replaced before the line is
  // posted.
  EXPECT_NE(args_of("post_log")[0].find("got "), std::string::npos);
  // The line waits 0.25 s after the pop-up.
  EXPECT_EQ(parents(), (std::vector<std::string>{"main", "main", "make_wait_time"}));
  EXPECT_EQ(args_of("make_wait_time"), std::vector<std::string>{"seconds=0.25"});
}

TEST_F(PopupsTest, YoukonTextsFollowTheAmount) {
  with_player();
  EXPECT_EQ(run("_BTL_PopupYoukon(0, false)"), "");
  EXPECT_TRUE(labels().empty());
  EXPECT_EQ(run("_BTL_PopupYoukon(1, false)"), "");
  EXPECT_EQ(labels(), std::vector<std::string>{"popup_youkon"});
  // Amount 1 selects text 207, which has no placeholder. Amount 2 selects text 208, where <num>
  // becomes 2 and gives "2 youkon".
  for (const auto& [amount, text] : {std::pair{1, "one youkon"}, std::pair{2, "2 youkon"}}) {
    rec->calls.clear();
    EXPECT_EQ(run("_BTL_PopupYoukon(" + std::to_string(amount) + ", true)"), "");
    EXPECT_EQ(labels(), (std::vector<std::string>{"popup_youkon", "make_wait_time", "post_log"}));
    // The pop-up and the wait both hang on the main container, while the log line hangs on the
    // wait. Labels alone would not show this, as they give only the order of the calls.
    EXPECT_EQ(parents(), (std::vector<std::string>{"main", "main", "make_wait_time"}));
    ASSERT_EQ(args_of("post_log").size(), 1u);
    EXPECT_NE(args_of("post_log")[0].find(text), std::string::npos) << args_of("post_log")[0];
  }
}

TEST_F(PopupsTest, WithoutABattleOrAPlayerNothingIsShown) {
  // All three calls share one script, so the final "false" also proves that the two pop-up calls
  // did not stop it with an error.
  EXPECT_EQ(run("_BTL_PopupYoukon(3, true) _BTL_PopupKotodama(10, 1, true) return BTL_IsStopTheWorld()"), "false");
  // This battle has no player unit, so the pop-ups have nothing to appear over and the log lines
  // are dropped with them.
  battle(kSmallRoom);
  rec->calls.clear();
  EXPECT_EQ(run("_BTL_PopupYoukon(3, true) _BTL_PopupKotodama(10, 1, true)"), "");
  EXPECT_TRUE(labels().empty());
}

TEST_F(PopupsTest, StopTheWorldAndTheFixedAnswers) {
  vb::system_t& s = battle(kSmallRoom);
  EXPECT_EQ(run("return BTL_IsStopTheWorld()"), "false");
  // An empty state object is enough: the answer depends on whether the pointer is set, not on what
  // it holds.
  s.floor_state.stw = std::make_unique<vb::stw_state_t>();
  EXPECT_EQ(run("return BTL_IsStopTheWorld()"), "true");

  // The type is checked too, so that a change from the number 0 to a boolean would be noticed.
  EXPECT_EQ(run("return type(BTL_CanRescue()), BTL_CanRescue()"), "number,0");
  EXPECT_EQ(run("return BTL_GetCurseRate(), BTL_GetMutantRate(), BTL_GetMutantLevel(), BTL_GetRescueID()"), "0,0,0,0");
  EXPECT_EQ(run("return BTL_GetDebugCameraAtX(), BTL_GetDebugCameraAtY(), BTL_GetDebugCameraAtZ()"), "0,0,0");
  EXPECT_EQ(run("return BTL_RequestRescue(4), BTL_SucceedRescue(4), BTL_IsSucceedRescue(), BTL_RescueIDtoEnemyRace(9)"),
            "false,false,false,0");
  EXPECT_EQ(run("BTL_SetCurseRate(3) BTL_SetMutantRate(1) BTL_SetMutantLevel(2) BTL_SetDebugCameraAt(1, 2, 3)"), "");
  // A nil prints as empty text, so two nil results leave just the comma between them. An explicit
  // nil is accepted as the second argument, but leaving that argument out, as in the next call,
  // raises an error.
  EXPECT_EQ(run("return RequestGameServer('a', nil), RequestGameServer(1, 2)"), ",");
  EXPECT_NE(run("return RequestGameServer('a')").find("error"), std::string::npos);

  // Fills the store and its saved copy beforehand, so the checks can tell a real clearing from a
  // store that was empty all along. The call answers false but still drops the items, the saved
  // bytes and the valid mark.
  varune::data::item_store_t& delivery = varune::data::game_record().delivery;
  delivery.value.resize(2);
  delivery.value[0].id = 0x200;
  delivery.saved_bytes = {1, 2, 3};
  delivery.saved_valid = 1;
  EXPECT_EQ(run("return BTL_CollectRescue()"), "false");
  EXPECT_TRUE(delivery.value.empty());
  EXPECT_EQ(delivery.saved_valid, 0u);
  EXPECT_TRUE(delivery.saved_bytes.empty());
}

// Two party skills: "Rally" with one companion, "Storm" with two.
class AddedSummonsTest : public PopupsTest {
 protected:
  void SetUp() override {
    PopupsTest::SetUp();
    // Unloads both tables before writing the files, so that rows loaded earlier are not used in
    // place of the ones written here.
    varune::info::deviltry_table().unload();
    varune::info::skill_table().unload();
    root.write("program/data/btDeviltry.dat",
               testsupport::fld_table(28, {"i32:0x10000201 at:6 u16:1 at:12 i32:1",
                                           "i32:0x10000202 at:6 u16:2 at:12 i32:1"}));
    root.write("program/data/btSkill.dat",
               testsupport::fld_table(88, {"i32:0x10000201 at:28 i32:2", "i32:0x10000202 at:28 i32:3"}));
    // Kind 0 counts as a present companion and kind 1 as an erased one. The party therefore starts
    // with one companion, enough for Rally but not for Storm.
    auto& dvalet = varune::data::dvalet_section_for_change();
    dvalet[11].kind = 0;
    dvalet[12].kind = 1;  // erased
    ++vu::valet_revision();  // no set cached from other tables
  }
  void TearDown() override {
    ++vu::valet_revision();  // the cached set points into the tables unloaded here
    varune::info::deviltry_table().unload();
    varune::info::skill_table().unload();
    PopupsTest::TearDown();
  }
  static std::vector<std::int32_t> skill_ids(const varune::info::skill_set_t& set) {
    std::vector<std::int32_t> ids;
    // A set element without a table entry is listed as 0, so it shows up in a comparison instead
    // of being skipped or dereferenced.
    for (const auto& e : set.skills) ids.push_back(e.entry ? e.entry->skill_id() : 0);
    return ids;
  }
};

TEST_F(AddedSummonsTest, OnlySkillsTheNewSetAddsAreLoggedAndTheCounterAlwaysMoves) {
  with_player();
  vb::system_t& s = *vb::current_system();
  // The counter is read just before each call, because the check is on a step of exactly one and
  // not on an absolute value.
  std::int32_t revision = vu::valet_revision();
  EXPECT_EQ(run("BTL_AddedSummons()"), "");
  EXPECT_TRUE(labels().empty()) << "the party did not change";
  EXPECT_EQ(vu::valet_revision(), revision + 1);
  EXPECT_EQ(skill_ids(vb::valet_skill_set(s)), std::vector<std::int32_t>{0x10000201}) << "the erased record not counted";

  // A companion comes back: the remembered set stays until the counter moves.
  varune::data::dvalet_section_for_change()[12].kind = 0;
  // This stale set is what the call compares against. It holds Rally alone, and the set rebuilt
  // after the counter moves holds Rally and Storm, so only Storm is announced.
  EXPECT_EQ(skill_ids(vb::valet_skill_set(s)), std::vector<std::int32_t>{0x10000201});
  revision = vu::valet_revision();
  EXPECT_EQ(run("BTL_AddedSummons()"), "");
  EXPECT_EQ(vu::valet_revision(), revision + 1);
  EXPECT_EQ(labels(), std::vector<std::string>{"post_log"}) << "one line, no wait";
  ASSERT_EQ(args_of("post_log").size(), 1u);
  // The colour code must stand directly before the name, which comes from text group "1" and fills
  // <skill> in template 235.
  EXPECT_NE(args_of("post_log")[0].find("[ff80ff]Storm"), std::string::npos) << args_of("post_log")[0];
  EXPECT_EQ(args_of("post_log")[0].find("Rally"), std::string::npos);
  EXPECT_EQ(skill_ids(vb::valet_skill_set(s)), (std::vector<std::int32_t>{0x10000201, 0x10000202}));
}

TEST_F(AddedSummonsTest, WithoutABattleNothingHappens) {
  const std::int32_t revision = vu::valet_revision();
  EXPECT_EQ(run("BTL_AddedSummons()"), "");
  // Without a battle even the counter stays still, unlike the call above that found no new skill
  // but moved it all the same.
  EXPECT_EQ(vu::valet_revision(), revision);
}

TEST_F(PopupsTest, PreloadAsksForTheRowsPictureOnlyWithABattleAndARow) {
  EXPECT_EQ(run("BTL_PreLoad(0x10)"), "");
  battle(kSmallRoom);
  rec->calls.clear();
  EXPECT_EQ(run("BTL_PreLoad(0x10)"), "");  // picture id 0
  EXPECT_EQ(run("BTL_PreLoad(0x16)"), "");  // its own id
  EXPECT_EQ(run("BTL_PreLoad(0x777)"), "");  // no such row
  // Row 0x10 asks for picture 0 and row 0x16 for its own id, 22 in decimal. The missing row 0x777
  // adds no entry and raises no error.
  EXPECT_EQ(args_of("prepare_actor"), (std::vector<std::string>{"row=0", "row=22"}));
  EXPECT_NE(run("BTL_PreLoad()"), "") << "the id is required";
}

TEST_F(PopupsTest, TheMusicNumberGoesIntoTheDungeonRecordWithABattle) {
  varune::data::dungeon_t& record = varune::data::dungeon_store_t::body(varune::data::dungeon_store());
  record.saved_valid = 1;
  // Remembers the current word instead of assuming zero, so the check holds whatever the record
  // contained before.
  const std::uint32_t before = record.uints[vb::logic::kDungeonMusicWord];
  EXPECT_EQ(run("_BTL_StoreMusicNo(12)"), "");
  EXPECT_EQ(record.uints[vb::logic::kDungeonMusicWord], before) << "no battle";
  EXPECT_EQ(record.saved_valid, 1u);
  battle(kSmallRoom);
  EXPECT_EQ(run("_BTL_StoreMusicNo(12)"), "");
  EXPECT_EQ(record.uints[vb::logic::kDungeonMusicWord], 12u);
  EXPECT_EQ(record.saved_valid, 0u) << "marked changed";
  EXPECT_EQ(run("_BTL_StoreMusicNo(-1)"), "");
  // The word is unsigned, so -1 is stored as its 32-bit pattern with all bits set and is not
  // rejected or clamped to 0.
  EXPECT_EQ(record.uints[vb::logic::kDungeonMusicWord], 0xFFFFFFFFu);
}

}  // namespace VARUNE_TEST_NS

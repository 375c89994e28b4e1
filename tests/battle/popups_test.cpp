// The battle presentation family: kotodama and youkon pop-ups over the
// player with their log lines, the stop-the-world question and the fixed
// answers of the inert functions.
#include <gtest/gtest.h>

#include <algorithm>

#include "battle/btText.h"
#include "battle/popups.h"
#include "battle/unit/factory.h"
#include "tests/battle/entry_battle_fixture.h"
#include "vlib/packed_writer.h"

namespace VARUNE_TEST_NS {

using namespace entrytest;
namespace vu = varune::battle::unit;

// Calls the script functions through run(), which gives back the returned values as text joined by
// commas, or an empty string when there are none. What the functions showed is read from the
// recorder in `rec`.
class PopupsTest : public EntryBattleTest {
 protected:
  void SetUp() override {
    EntryBattleTest::SetUp();
    varune::value_writer_t w = varune::value_writer_t::object();
    {
      // 206 is the kotodama log line, 207 the line for a single youkon and 208 the one for larger
      // amounts, where <num> is replaced.
      auto group = w.member_object("2");
      group.member("206", "got <item>");
      group.member("207", "one youkon");
      group.member("208", "<num> youkon");
    }
    const std::vector<std::uint8_t> bytes = w.finish();
    varune::bt_text_load_from(bytes.data(), bytes.size());
  }
  void TearDown() override {
    // The texts are program-wide, so they are dropped before the next test can read them.
    varune::bt_text_reset();
    EntryBattleTest::TearDown();
  }
  // A battle with the player at (3, 2).
  void with_player() {
    vb::system_t& s = battle(kSmallRoom);
    auto init = vu::unit_init_from_parameters(s, &row(0x10), 3, 2, 4, vu::friend_player, nullptr);
    auto player = vu::make_player_unit(init);
    // The pop-ups need a player in the battle, so the new unit has to be entered in `units`.
    s.units[player->id] = player;
    // Building the battle and the player may record calls too; clearing them leaves the tests with
    // their own.
    rec->calls.clear();
  }
  // Without a battle `rec` can be null, which reads as no calls. args_of() has no such check and
  // needs a battle first.
  std::vector<std::string> labels() const { return rec ? rec->labels() : std::vector<std::string>{}; }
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
  // 1234567 goes down to 1234560, which is 0x12D680. Or-ed with kind 3 at bit 20 (0x300000) and
  // with 0x08000000 it gives 0x0832D680. The recorder writes the id in decimal, hence to_string.
  EXPECT_NE(args_of("popup_kotodama")[0].find(std::to_string(0x832D680)), std::string::npos) << args_of("popup_kotodama")[0];

  rec->calls.clear();
  // Kind 0 makes no valid id, so neither the pop-up nor the requested log line appears.
  EXPECT_EQ(run("_BTL_PopupKotodama(5, 0, true)"), "");
  EXPECT_TRUE(labels().empty());

  EXPECT_EQ(run("_BTL_PopupKotodama(1234567, 3, true)"), "");
  EXPECT_EQ(labels(), (std::vector<std::string>{"popup_kotodama", "make_wait_time", "post_log"}));
  // Looks for the fixed words before <item>, as the name put in there isn't set by this fixture.
  EXPECT_NE(args_of("post_log")[0].find("got "), std::string::npos);
}

TEST_F(PopupsTest, YoukonTextsFollowTheAmount) {
  with_player();
  EXPECT_EQ(run("_BTL_PopupYoukon(0, false)"), "");
  EXPECT_TRUE(labels().empty());
  EXPECT_EQ(run("_BTL_PopupYoukon(1, false)"), "");
  EXPECT_EQ(labels(), std::vector<std::string>{"popup_youkon"});
  // Amount 1 takes text 207 unchanged; amount 2 takes 208 with <num> replaced, giving "2 youkon".
  for (const auto& [amount, text] : {std::pair{1, "one youkon"}, std::pair{2, "2 youkon"}}) {
    rec->calls.clear();
    EXPECT_EQ(run("_BTL_PopupYoukon(" + std::to_string(amount) + ", true)"), "");
    EXPECT_EQ(labels(), (std::vector<std::string>{"popup_youkon", "make_wait_time", "post_log"}));
    ASSERT_EQ(args_of("post_log").size(), 1u);
    EXPECT_NE(args_of("post_log")[0].find(text), std::string::npos) << args_of("post_log")[0];
  }
}

TEST_F(PopupsTest, WithoutABattleOrAPlayerNothingIsShown) {
  // The three calls share one script, so the answer "false" also shows that neither pop-up raised
  // an error without a battle.
  EXPECT_EQ(run("_BTL_PopupYoukon(3, true) _BTL_PopupKotodama(10, 1, true) return BTL_IsStopTheWorld()"), "false");
  battle(kSmallRoom);
  rec->calls.clear();
  EXPECT_EQ(run("_BTL_PopupYoukon(3, true) _BTL_PopupKotodama(10, 1, true)"), "");
  EXPECT_TRUE(labels().empty());
}

TEST_F(PopupsTest, StopTheWorldAndTheFixedAnswers) {
  vb::system_t& s = battle(kSmallRoom);
  EXPECT_EQ(run("return BTL_IsStopTheWorld()"), "false");
  // Having the state at all is what stops the world; its contents are left at their defaults.
  s.floor_state.stw = std::make_unique<vb::stw_state_t>();
  EXPECT_EQ(run("return BTL_IsStopTheWorld()"), "true");

  // The type is asked for as well, to tell the number 0 from false or nil.
  EXPECT_EQ(run("return type(BTL_CanRescue()), BTL_CanRescue()"), "number,0");
  EXPECT_EQ(run("return BTL_GetCurseRate(), BTL_GetMutantRate(), BTL_GetMutantLevel(), BTL_GetRescueID()"), "0,0,0,0");
  EXPECT_EQ(run("return BTL_GetDebugCameraAtX(), BTL_GetDebugCameraAtY(), BTL_GetDebugCameraAtZ()"), "0,0,0");
  EXPECT_EQ(run("return BTL_RequestRescue(4), BTL_SucceedRescue(4), BTL_IsSucceedRescue(), BTL_RescueIDtoEnemyRace(9)"),
            "false,false,false,0");
  EXPECT_EQ(run("BTL_SetCurseRate(3) BTL_SetMutantRate(1) BTL_SetMutantLevel(2) BTL_SetDebugCameraAt(1, 2, 3)"), "");
  // Two nils print as two empty strings, which leaves just the comma. With a single argument the
  // call is an error instead.
  EXPECT_EQ(run("return RequestGameServer('a', nil), RequestGameServer(1, 2)"), ",");
  EXPECT_NE(run("return RequestGameServer('a')").find("error"), std::string::npos);

  // Items and saved bytes are both filled, so the checks show that the call empties the whole
  // delivery although it answers false.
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

}  // namespace VARUNE_TEST_NS

// The facade's HUD commands on the stage's cockpit: the log's skip flag,
// the MP, TP and DP gauges, the valet links, the kotodama picture, the
// music modes and the alert that is switched off.
#include <memory>

#include "data/game_record.h"
#include "battle/script/script_port.h"
#include "interface/core/implement.h"
#include "interface/hud/alerts.h"
#include "interface/hud/battle_log.h"
#include "interface/hud/gauges.h"
#include "interface/hud/popups.h"
#include "interface/hud/status.h"
#include "script/story_sound.h"
#include "script/story_state.h"
#include "tests/interface/support/hud_fixture.h"

namespace VARUNE_TEST_NS {

namespace vi = varune::Interface;

inline varune::basic_string_t<char> T(const char* text) { return varune::basic_string_t<char>(text); }

class HudOperations : public testsupport::HudTest {
 protected:
  vi::implement_t& core() { return stage->core(); }
  void Run(const vi::node_ptr& command) {
    core().blocking_node()->push(command);
    Step();
  }
};

TEST_F(HudOperations, ShowLogSkipsOnlyWhenItsFlagIsTrue) {
  Run(core().show_log(1, T("one"), {}, nullptr));
  Run(core().show_log(2, T("two"), {}, std::make_shared<bool>(false)));
  Run(core().show_log(3, T("three"), {}, std::make_shared<bool>(true)));
  Run(core().post_log(4, T("four")));
  ASSERT_EQ(cockpit().log_history().size(), 3u);
}

TEST_F(HudOperations, GaugesTakeTheirValuesWhenTheCommandRuns) {
  // Without the player's drawers nothing happens (and nothing breaks).
  Run(core().set_mp(5, 8, true));
  Run(core().set_tp(0, 50, 100, false));
  Run(core().set_hp(10, 20, true));
  Run(core().set_dp(30, true));
  EXPECT_EQ(cockpit().dp_value, 30);

  SetupPlayer();
  ASSERT_TRUE(cockpit().mp);
  const auto pips = cockpit().mp->pips;
  Run(core().set_mp(3, 8, true));  // unchanged: the pips stay
  EXPECT_EQ(cockpit().mp->pips, pips);
  Run(core().set_mp(5, -3, true));
  EXPECT_EQ(cockpit().mp->max_mp, 0);
  EXPECT_EQ(cockpit().mp->mp, 0);
  EXPECT_TRUE(cockpit().mp->pips.empty());

  Run(core().set_tp(0, 120, 100, false));
  EXPECT_EQ(cockpit().tp->shown_tp.target, 100);

  Run(core().set_level(30));
  EXPECT_EQ(cockpit().pc->level, 30);
  Run(core().set_face(2));
  EXPECT_EQ(cockpit().pc->face_id, 2);
}

// The floor entry's cockpit set-up shows the TP it is handed (limited by
// its maximum), as it shows HP and MP.
TEST_F(HudOperations, TheCockpitSetUpShowsTheTpItIsGiven) {
  const vi::cockpit_values_t shown{10.0, 20.0, 3, 8, 45, 100};
  core().setup_cockpit(5, 1, shown, shown, 2);
  ASSERT_TRUE(cockpit().tp);
  EXPECT_EQ(cockpit().tp->shown_tp.value(), 45);
  ASSERT_TRUE(cockpit().mp);
  EXPECT_EQ(cockpit().mp->mp, 3);
  EXPECT_EQ(cockpit().mp->max_mp, 8);
  core().setup_cockpit(5, 1, {10.0, 20.0, 3, 8, 150, 100}, shown, 2);
  EXPECT_EQ(cockpit().tp->shown_tp.value(), 100);
}

TEST_F(HudOperations, UpdateValetWithIdZeroUnlinksItsKey) {
  SetupPlayer();
  Run(core().update_valet(3, 5, 4, 10.0, 20.0, vi::valet_order_t{1, false}, true));
  ASSERT_EQ(cockpit().links.count(3), 1u);
  EXPECT_EQ(cockpit().find_linked_valet(3), cockpit().find_valet(5));
  Run(core().set_linked_valet_level(3, 9));
  EXPECT_EQ(cockpit().find_valet(5)->level, 9);
  Run(core().update_valet(3, 0, 4, 10.0, 20.0, vi::valet_order_t{1, false}, true));
  EXPECT_EQ(cockpit().links.count(3), 0u);
}

TEST_F(HudOperations, KotodamaPicturesFollowBitsTwentyToTwentyThree) {
  struct row_t {
    std::int32_t id;
    std::int32_t image;
  };
  for (const row_t& r : {row_t{0, 1015}, row_t{0x00300000, 1018}, row_t{0x00F00000, 1030}, row_t{0x01000007, 1015},
                         row_t{static_cast<std::int32_t>(0xFFFFFFFFu), 1030}})
    EXPECT_EQ(vi::kotodama_image(r.id), r.image) << std::hex << r.id;
}

TEST_F(HudOperations, MusicModesStoreStopAndReplay) {
  namespace story = varune::story;
  // The music goes through the camp port to the story's.
  varune::battle::install_script_story_access();
  varune::data::reset_game_record();
  // Mode 0 keeps the script's music number in the dungeon record.
  story::variables().script.set_int("MusicNo", 7);
  Run(core().music(0));
  ASSERT_TRUE(varune::data::game_record().dungeon);
  EXPECT_EQ(varune::data::dungeon_store_t::body(*varune::data::game_record().dungeon).uints[3], 7u);

  // Mode 2 without a remembered number only stops the music.
  varune::data::dungeon_store_t::body_for_change(varune::data::dungeon_store()).uints[3] = 0;
  const std::int32_t plays = story::sound_state().music_plays;
  Run(core().music(2));
  EXPECT_EQ(story::variables().script.get_int("MusicNo"), 0);
  EXPECT_EQ(story::sound_state().music_plays, plays);
  varune::data::reset_game_record();
}

TEST_F(HudOperations, AlertOffWithoutAnAlertDoesNothing) {
  const std::size_t owned = stage->scene->owned.size();
  Run(core().show_alert(false));
  EXPECT_TRUE(cockpit().alert.expired());
  EXPECT_EQ(stage->scene->owned.size(), owned);
  Run(core().show_alert(true));
  ASSERT_FALSE(cockpit().alert.expired());
  EXPECT_TRUE(cockpit().alert.lock()->active);
  Run(core().show_alert(false));
  EXPECT_FALSE(cockpit().alert.lock()->active);
}

}  // namespace VARUNE_TEST_NS

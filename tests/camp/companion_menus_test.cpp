// The barn's companion menus: the build-up list with its level menu (what
// can be paid for, the previews, the messages, the build-up itself and
// what reaches the saved game); the youkon list and its sub-menu (the
// take-back with its question, notice, previews and the pool's cap, the
// way into the distribute grid).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camp/buildup_effect.h"
#include "camp/buildup_menu.h"
#include "camp/distribute_menu.h"
#include "camp/facilities.h"
#include "camp/item_texts.h"
#include "camp/solid_flash.h"
#include "camp/youkon_menus.h"
#include "data/config_rules.h"
#include "data/game_record.h"
#include "effect/engine/effect.h"
#include "interface/hud/msgbox.h"
#include "tests/camp/companion_fixture.h"
#include "tests/support/recording_catalog.h"
#include "widget/menu2/widgets.h"

namespace VARUNE_TEST_NS {

using namespace companiontest;

// Fixture for the build-up tests. It fixes the price table through the config cells and gives the
// wolf build-up experience to match battle level 2. A test reaches the level menu in two steps:
// OpenList with a sum of money, then OpenLevels on the wolf's row.
class Buildup : public UnitCard {
 protected:
  void SetUp() override {
    UnitCard::SetUp();
    // Levels cost (by the level reached) 0, 180, 260, 420, 600, 1000.
    config.cells[10] = varune::variant_t(static_cast<std::int32_t>(5));
    config.cells[11] = varune::variant_t(static_cast<std::int32_t>(1000));
    config.cells[12] = varune::variant_t(0.5f);
    config.cells[13] = varune::variant_t(static_cast<std::int32_t>(100));
    // The rules are read through caches, so the cells written above only count for certain after
    // this reset. Without it the table read next could come from values cached earlier.
    vd::reset_rule_caches();
    costs = vd::level_value_table();
    // The tests index this table by the level reached. costs[3] = 420 is the price of going from
    // level 2 to 3, and costs[4] = 600 that of going from 3 to 4.
    ASSERT_EQ(costs.size(), 6u);
    // The wolf (level 2) with as much build-up experience as battle
    // experience.
    vd::keyed_section_t::entries(vd::game_record().bexp)[kWolf] = 100;
    Text(0, 52, "Build up");
    Text(0, 142, "Level");
    Text(0, 116, "%d levels");
    Text(0, 109, "Too dear");
    Text(0, 160, "At the top");
    // Running effects are state shared between tests, so they are cleared here and again in
    // TearDown. One left over would spoil the check that confirming starts an effect.
    ClearEffects();
    vc::reset_effect_camera();
  }
  void TearDown() override {
    ClearEffects();
    UnitCard::TearDown();
  }
  // The barn's build-up list with `money`.
  std::shared_ptr<vc::itemlike_menu_t> OpenList(std::int32_t money) {
    // The money has to be set before the menus open, because the number of levels on offer depends
    // on it.
    vd::set_ivalue(3, money);
    return OpenBarnList(vc::kBuildupCommand);
  }
  // Decides the wolf's row; the level menu it opened.
  std::shared_ptr<vc::buildup_menu_t> OpenLevels(vc::itemlike_menu_t& list) {
    sounds.clear();
    DecideLine(list, LineOf(list, "Wolf"));
    // The result is null when the node on top is of another type. Later checks use this to show
    // that the level menu has closed.
    return TopNode<vc::buildup_menu_t>();
  }
  // The money change the panel previews now, if any.
  std::optional<std::int32_t> MoneyPreview() {
    // The queue holds weak pointers with the newest preview at the back. Walking it backwards
    // skips entries whose owner is gone and returns the newest live one. The result is empty both
    // for another kind of panel and when no preview is alive.
    auto* panel = dynamic_cast<vc::dynamic_money_viewer_t*>(Scene()->money_viewer.get());
    if (!panel) return std::nullopt;
    for (auto it = panel->queue.rbegin(); it != panel->queue.rend(); ++it) {
      if (auto live = it->lock()) return live->value;
    }
    return std::nullopt;
  }

  std::vector<std::int32_t> costs;
  testsupport::RecordingCatalog catalog;
};

TEST_F(Buildup, TheLevelMenuOffersWhatTheMoneyPaysForAndPreviewsIt) {
  // 420 + 600 = 1020 pays for levels 3 and 4 exactly. Level 5 would take another 1000, so the menu
  // must stop at two levels.
  auto list = OpenList(costs[3] + costs[4]);
  ASSERT_TRUE(list);
  EXPECT_EQ(RowLines(*list), (std::vector<line_t>{{"Wolf", "2", vc::kRowWhite}}));
  auto levels = OpenLevels(*list);
  ASSERT_TRUE(levels && levels->menu);
  EXPECT_EQ(sounds, std::vector<std::string>{"se001"});
  EXPECT_EQ(Lines(*list)[static_cast<std::size_t>(LineOf(*list, "Wolf"))].colour, 0xFF40FF80u)
      << "the decided row is green while the level menu is open";
  std::vector<std::string> texts;
  for (const line_t& l : Lines(*levels)) texts.push_back(l.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"2 levels", "1 levels", "Leave"}));
  EXPECT_EQ(levels->current_entry(), levels->menu->grid->GetItem({0, 1})) << "the cursor starts on one level";
  // Hovering two levels: their price and the card two levels up.
  vc::attachments_t shown;
  levels->on_cursor(levels->menu->grid->GetItem({0, 0}), shown);
  EXPECT_EQ(MoneyPreview(), -(costs[3] + costs[4]));
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(At(Texts(shown.back()), 13, 15), vc::rgb_tag(0x3F7FFF) + "4");
  shown.clear();
  // Left and right page through the counts.
  EXPECT_EQ(levels->filter_input(menu2::Input_Left, false, false), menu2::Input_PageDown);
  EXPECT_EQ(levels->filter_input(menu2::Input_Right, false, false), menu2::Input_PageUp);
  EXPECT_EQ(levels->filter_input(menu2::Input_Up, false, false), 0);
}

TEST_F(Buildup, ConfirmingRaisesPaysFlashesAndReports) {
  // The 7 on top shows that exactly the price is taken: 1027 - 1020 leaves 7.
  auto list = OpenList(costs[3] + costs[4] + 7);
  ASSERT_TRUE(list);
  auto levels = OpenLevels(*list);
  ASSERT_TRUE(levels && levels->menu);
  sounds.clear();
  DecideLine(*levels, 0);
  EXPECT_EQ(vd::valet_build_level_of(kWolf), 4);
  EXPECT_EQ(vd::dvalet_section().at(kWolf).level, 2) << "the battle level stays";
  EXPECT_EQ(vd::get_ivalue(3), 7);
  EXPECT_EQ(TopNode<vc::buildup_menu_t>(), nullptr) << "the level menu closes";
  EXPECT_EQ(catalog.Builders(), "CUpper CUpper") << "one build-up effect";
  EXPECT_NE(vc::current_effects_node(), nullptr);
  EXPECT_TRUE(NoticeShown()) << "the change is reported";
  // Five frames make a quarter of a second, which shows that the report does not go away after a
  // frame or two by itself.
  for (int i = 0; i < 5; ++i) Frame(0.05);
  EXPECT_TRUE(NoticeShown()) << "the report stays until it is answered";
  EXPECT_TRUE(sounds.empty()) << "the effect plays the sounds";
  EXPECT_EQ(RowLines(*list).at(0).right, "2") << "the list stays as it was behind the report";
  camptest::answer_box(*Scene(), 1);
  // The list refreshes its rows once the report is answered, so a frame has to run before they are
  // read again.
  Frame(0.05);
  EXPECT_EQ(RowLines(*list), (std::vector<line_t>{{"Wolf", "4", vc::kRowWhite}})) << "then shows the new level";
  // The change reaches the saved game.
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(vd::write_game_record(bytes));
  // The record is emptied between writing and reading, so the level and money checked below can
  // only have come from the bytes.
  vd::reset_game_record();
  const std::uint8_t* cursor = bytes.data();
  ASSERT_TRUE(vd::read_game_record(cursor, bytes.data() + bytes.size()));
  EXPECT_EQ(vd::valet_build_level_of(kWolf), 4);
  EXPECT_EQ(vd::get_ivalue(3), 7);
}

TEST_F(Buildup, WithoutALevelToHaveOrToPayTheMenuHoldsAMessage) {
  const struct {
    const char* what;
    std::int32_t level, money;
    std::uint32_t row_colour;
    std::string message;
    std::optional<std::int32_t> preview;
  } cases[] = {
      {"at the level cap", 20, 100000, vc::kRowGrey, "At the top", std::nullopt},
      {"too little money", 2, 100, vc::kRowWhite, "Too dear", -costs[3]},
  };
  for (const auto& c : cases) {
    // Only the battle level is set here, and the last check of the loop expects the build-up level
    // to equal it. The first row leaves the wolf at 20, so the second has to put it back to 2.
    vd::dvalet_section_for_change()[kWolf].level = c.level;
    auto list = OpenList(c.money);
    ASSERT_TRUE(list) << c.what;
    EXPECT_EQ(RowLines(*list)[0].colour, c.row_colour) << c.what;
    auto levels = OpenLevels(*list);
    ASSERT_TRUE(levels && levels->menu) << c.what;
    // The refusal sound plays although a menu does open, and the decided row still turns green as
    // it does for a menu with levels to offer.
    EXPECT_EQ(sounds, std::vector<std::string>{"se003"}) << c.what;
    EXPECT_EQ(Lines(*list)[0].colour, 0xFF40FF80u) << c.what;
    ASSERT_EQ(Lines(*levels).size(), 1u) << c.what;
    EXPECT_EQ(Lines(*levels)[0].text, c.message) << c.what;
    EXPECT_FALSE(levels->held_description.empty()) << c.what << ": the card stays";
    // At the cap there is no next level and so no price to preview. With 100 in hand the price of
    // level 3 is still shown as -420, although it cannot be paid.
    EXPECT_EQ(MoneyPreview(), c.preview) << c.what;
    // Deciding the message closes the menu and changes nothing.
    DecideLine(*levels, 0);
    EXPECT_EQ(TopNode<vc::buildup_menu_t>(), nullptr) << c.what;
    EXPECT_EQ(vd::valet_build_level_of(kWolf), c.level) << c.what;
  }
}

TEST_F(Buildup, WhileTheListIsOpenCardsShowBuildUpMode) {
  auto live_markers = [] {
    int n = 0;
    // A marker counts when its owner is alive and its flag is true. The null test comes first, so
    // an expired pointer is not dereferenced.
    for (const auto& m : vc::buildup_markers()) n += m.lock() && *m.lock();
    return n;
  };
  auto list = OpenList(0);
  ASSERT_TRUE(list);
  EXPECT_EQ(live_markers(), 1);
  auto state = PressState();
  list->close(2, state);
  // The test's own pointer would keep the closed menu alive, and its marker with it, so it must be
  // dropped before counting again.
  list.reset();
  Frame(0.05);
  EXPECT_EQ(live_markers(), 0);
}

// ---------------------------------------------------------------------------
// The youkon list and its sub-menu.

class Youkon : public UnitCard {
 protected:
  void SetUp() override {
    UnitCard::SetUp();
    Text(0, 54, "Youkon");
    Text(0, 56, "Take back");
    Text(0, 57, "Distribute");
    Text(0, 147, "Take back from %s?");
    Text(0, 151, "Holds none");
    Text(0, 149, "%s gave it back");
    Hire(kCrow, 3);
  }
  std::shared_ptr<vc::itemlike_menu_t> OpenList() { return OpenBarnList(vc::kYoukonCommand); }
  std::shared_ptr<vc::youkon_sub_menu_t> OpenSubMenu(vc::itemlike_menu_t& list, const std::string& name) {
    sounds.clear();
    DecideLine(list, LineOf(list, name));
    return TopNode<vc::youkon_sub_menu_t>();
  }
};

TEST_F(Youkon, RowsShowTheYoukonHeldAndOpenTheSubMenu) {
  auto list = OpenList();
  ASSERT_TRUE(list);
  // The crow holds none; the wolf 5 + 2 + 1.
  EXPECT_EQ(RowLines(*list), (std::vector<line_t>{{"Crow", "0", vc::kRowWhite}, {"Wolf", "8", vc::kRowWhite}}));
  auto sub = OpenSubMenu(*list, "Crow");
  ASSERT_TRUE(sub && sub->menu);
  EXPECT_EQ(sounds, std::vector<std::string>{"se001"});
  EXPECT_EQ(Lines(*list)[static_cast<std::size_t>(LineOf(*list, "Crow"))].colour, 0xFF40FF80u);
  // Take back is grey because the crow holds nothing, but the line can still be decided. It then
  // answers with a notice instead of the question.
  EXPECT_EQ(Lines(*sub), (std::vector<line_t>{{"Distribute", "", 0xFFFFFF00u},
                                              {"Take back", "", vc::kRowGrey},
                                              {"Leave", "", vc::kRowWhite}}));
  // Taking back from a companion that holds none: a notice, nothing else.
  sounds.clear();
  DecideLine(*sub, 1);
  EXPECT_EQ(sounds, std::vector<std::string>{"se003"});
  EXPECT_TRUE(NoticeShown());
  EXPECT_EQ(vd::get_ivalue(4), 0);
  // Distribute opens the grid above the sub-menu; back closes the sub-menu.
  camptest::answer_box(*Scene(), 1);
  sounds.clear();
  DecideLine(*sub, 0);
  EXPECT_EQ(sounds, std::vector<std::string>{"se001"});
  auto grid = TopNode<vc::distribute_menu_t>();
  ASSERT_TRUE(grid && grid->menu);
  EXPECT_EQ(Lines(*sub)[0].colour, 0xFF40FF80u) << "the decided command is green while the grid is open";
  auto state = PressState();
  grid->close(2, state);
  DecideLine(*sub, 2);
  EXPECT_EQ(TopNode<vc::youkon_sub_menu_t>(), nullptr);
}

TEST_F(Youkon, HoveringTakeBackPreviewsTheReturn) {
  auto list = OpenList();
  ASSERT_TRUE(list);
  auto sub = OpenSubMenu(*list, "Wolf");
  ASSERT_TRUE(sub && sub->menu);
  vc::attachments_t shown;
  sub->on_cursor(sub->menu->grid->GetItem({0, 1}), shown);
  auto* panel = dynamic_cast<vc::dynamic_youkon_viewer_t*>(Scene()->money_viewer.get());
  ASSERT_NE(panel, nullptr);
  ASSERT_FALSE(panel->changes.empty());
  EXPECT_EQ(panel->changes.front().lock()->value, 8) << "the pool gains what the wolf holds";
  // The same panel carries money previews in its queue and youkon previews in its changes. A
  // take-back enters a zero in the first and the gain of 5 + 2 + 1 = 8 in the second.
  EXPECT_EQ(panel->queue.back().lock()->value, 0) << "no money changes";
  // The card shows the youkon total going to 0 (red).
  // (The card comes with the values it previews.)
  using pair_t = std::pair<std::shared_ptr<const void>, std::shared_ptr<const void>>;
  // The attachment is an untyped pointer, so this cast is unchecked. pair_t must match the type
  // the menu attaches: the card first, then the values that it previews.
  const auto* with_values = static_cast<const pair_t*>(shown.back().get());
  EXPECT_EQ(At(Texts(with_values->first), 1, 89), vc::rgb_tag(0xFF3F3F) + "0[] / 50");
}

TEST_F(Youkon, TakingBackFillsThePoolUpToItsCap) {
  const struct {
    std::optional<std::int32_t> cap;
    std::int32_t pool, after;
  } cases[] = {{999, 980, 999}, {std::nullopt, 980, 999}, {1200, 980, 1010}, {999, 0, 30}};
  // The wolf gives back 10 + 15 + 5 = 30. From 980 that makes 1010, which a cap of 999 cuts to 999
  // and a cap of 1200 lets through. From 0 it makes 30.
  for (const auto& c : cases) {
    if (c.cap) {
      config.cells[179] = varune::variant_t(*c.cap);
    } else {
      // The cell is removed, not set to zero: without a value the cap is expected to be 999.
      config.cells.erase(179);
    }
    // The wolf is filled again for each case, because the take-back of the case before has emptied
    // it.
    vd::valet_record_t& wolf = vd::dvalet_section_for_change()[kWolf];
    wolf.youkon[1] = 10;
    wolf.youkon[2] = 15;
    wolf.youkon[3] = 5;
    vd::set_ivalue(4, c.pool);
    vc::take_back_youkon(kWolf);
    EXPECT_EQ(vd::get_ivalue(4), c.after) << c.pool;
    // The wolf ends with nothing even when the pool is full. In the first case 11 of the 30 fit in
    // neither place and are lost.
    EXPECT_EQ(vd::dvalet_section().at(kWolf).youkon[1] + vd::dvalet_section().at(kWolf).youkon[2] +
                  vd::dvalet_section().at(kWolf).youkon[3],
              0);
  }
}

TEST_F(Youkon, YesTakesBackReportsAndReachesTheSave) {
  vd::set_ivalue(4, 100);
  auto list = OpenList();
  ASSERT_TRUE(list);
  auto sub = OpenSubMenu(*list, "Wolf");
  ASSERT_TRUE(sub && sub->menu);
  // No: nothing changes, the sub-menu is rebuilt in place.
  DecideLine(*sub, 1);
  camptest::answer_box(*Scene(), 0);
  EXPECT_EQ(vd::get_ivalue(4), 100);
  // The pointer is compared, not just the type: after No it must be the same sub-menu object,
  // still on top.
  EXPECT_EQ(TopNode<vc::youkon_sub_menu_t>(), sub);
  // Yes: the youkon returns, "ef098", the report.
  sounds.clear();
  DecideLine(*sub, 1);
  camptest::answer_box(*Scene(), 1);
  EXPECT_EQ(vd::get_ivalue(4), 108);
  // The sound is searched for instead of comparing the whole list, so other sounds from the
  // decision and the answer do not matter.
  EXPECT_NE(std::find(sounds.begin(), sounds.end(), "ef098"), sounds.end());
  EXPECT_TRUE(NoticeShown()) << "the change report";
  camptest::answer_box(*Scene(), 1);
  Frame(0.05);
  // The command turns grey only in the rebuild that follows the answered report, which is why a
  // frame runs first.
  EXPECT_EQ(Lines(*sub)[1].colour, vc::kRowGrey) << "rebuilt after the report: nothing left to take back";
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(vd::write_game_record(bytes));
  vd::reset_game_record();
  const std::uint8_t* cursor = bytes.data();
  ASSERT_TRUE(vd::read_game_record(cursor, bytes.data() + bytes.size()));
  EXPECT_EQ(vd::get_ivalue(4), 108);
  EXPECT_EQ(vd::dvalet_section().at(kWolf).youkon[1], 0);
}

}  // namespace VARUNE_TEST_NS

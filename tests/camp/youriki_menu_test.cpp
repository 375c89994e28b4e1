// The barn's youriki list and menu: the rows' colours and price previews,
// the rank lines with their states and where the cursor starts, learning
// several ranks at once, the refusals, the reset with its question, and
// what reaches the saved game.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "camp/youriki_menus.h"
#include "data/config_rules.h"
#include "data/game_record.h"
#include "effect/engine/effect.h"
#include "interface/hud/msgbox.h"
#include "tests/camp/companion_fixture.h"
#include "tests/camp/frame_checks.h"
#include "tests/support/recording_catalog.h"

namespace VARUNE_TEST_NS {

using namespace companiontest;

// Two companions are hired, the crow with four rank skills and a wolf without them. The texts are
// replaced by short ones, so lines and notices can be compared as plain strings.
class Youriki : public UnitCard {
 protected:
  void SetUp() override {
    UnitCard::SetUp();
    // The crow: rank skills Bite, Howl, Pack and Late at ranks 1 to 4.
    WriteProgramFile("data/btMaster.dat", Pack("format FLD1\nrow_size 128\n"
                                               "row i32:0x22 at:8 i32:0x01000001 i16:32767 i16:1 f32:1"
                                               " i32:0x01000002 i16:32767 i16:2 f32:1"
                                               " i32:0x01000004 i16:32767 i16:3 f32:1"
                                               " i32:0x01000005 i16:32767 i16:4 f32:1\n"));
    Reload();
    // Rank n needs points 10 n and costs 100, 200, 300, 5000.
    const std::int32_t cells[][2] = {{191, 10}, {192, 100}, {193, 20}, {194, 200},
                                     {195, 30}, {196, 300}, {197, 40}, {198, 5000}};
    // The cells go in pairs, points first and then the cost, starting at 191 + 2(n - 1) for rank
    // n: rank 3 has cells 195 and 196, so 30 points and 300 money.
    for (const auto& [cell, value] : cells) config.cells[cell] = varune::variant_t(value);
    vd::reset_rule_caches();
    Hire(kCrow, 3);
    Hire(kWolf2, 3);
    // 50 points are more than rank 4 needs (40), so only money holds it back: ranks 1 to 3 cost
    // 600 of the 1000, all four 5600.
    Points(kCrow, 50, 0);
    vd::set_ivalue(3, 1000);
    Text(0, 59, "Youriki");
    Text(0, 60, "Reset");
    Text(0, 109, "Too dear");
    Text(0, 158, "Reached");
    Text(0, 159, "Few points");
    Text(0, 180, "Reset %s?");
    Text(0, 181, "%s forgot");
    Text(0, 182, "Nothing to reset");
    Text(0, 183, "Learn %s");
    Text(0, 184, "Locked %s");
    Text(0, 185, "Known %s");
    ClearEffects();
    vc::reset_effect_camera();
  }
  void TearDown() override {
    ClearEffects();
    UnitCard::TearDown();
  }
  // Writes both values straight into the game record, past the menu's checks and without payment.
  // The tests open the list or menu afterwards, so that it is built from them.
  static void Points(std::int32_t id, std::int32_t points, std::int32_t rank) {
    vd::keyed_section_t::entries(vd::game_record().vyriki)[id] = points;
    vd::keyed_section_t::entries(vd::game_record().ryriki)[id] = rank;
  }
  // Clears the recorded sounds first, so that afterwards they are those of the opening alone. The
  // result is null when no youriki menu is found, for the caller to assert.
  std::shared_ptr<vc::youriki_menu_t> OpenMenu(vc::itemlike_menu_t& list, const std::string& name) {
    sounds.clear();
    DecideLine(list, LineOf(list, name));
    return TopNode<vc::youriki_menu_t>();
  }
  std::shared_ptr<vc::youriki_menu_t> OpenMenu(const std::string& name) {
    list_ = OpenBarnList(vc::kYourikiCommand);
    return list_ ? OpenMenu(*list_, name) : nullptr;
  }
  // Finds the message box by its draw order; with several, the last one visited counts. An empty
  // string means that no box with text is open.
  std::string BoxText() {
    menu_t* box = nullptr;
    Scene()->draw_list.for_each([&](varune::draw::node_t& node) {
      if (node.priority == varune::Interface::kMsgboxDrawOrder) box = dynamic_cast<menu_t*>(&node);
    });
    if (!box || box->item_count() == 0) return "";
    // The message line, without the list's padding.
    const std::string& text = box->grid->GetItem({0, 0})->text;
    // "  Reached " gives from 2 and to 8, so 7 characters. A text of spaces only leaves from at
    // npos, for which substr() would throw, hence the separate case.
    const std::size_t from = text.find_first_not_of(' '), to = text.find_last_not_of(' ');
    return from == std::string::npos ? std::string() : text.substr(from, to - from + 1);
  }
  // The money change the panel previews now.
  std::int32_t MoneyPreview() {
    // -1 stands for no panel or no live preview. It differs from 0, which is a preview that
    // announces no change.
    auto* panel = dynamic_cast<vc::dynamic_money_viewer_t*>(Scene()->money_viewer.get());
    if (!panel) return -1;
    // The queue holds weak references, so previews that no longer exist are skipped. Going from
    // the back finds the last one still alive.
    for (auto it = panel->queue.rbegin(); it != panel->queue.rend(); ++it) {
      if (auto live = it->lock()) return live->value;
    }
    return -1;
  }
  static std::vector<std::string> Texts(const vc::menu_node_t& node) {
    std::vector<std::string> out;
    for (const line_t& l : Lines(node)) out.push_back(l.text);
    return out;
  }
  // Writes the record to bytes, empties it and reads it back, so values checked afterwards come
  // from the saved form. A failed assertion leaves this function only; the calling test goes on.
  void Save() {
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(vd::write_game_record(bytes));
    vd::reset_game_record();
    const std::uint8_t* cursor = bytes.data();
    ASSERT_TRUE(vd::read_game_record(cursor, bytes.data() + bytes.size()));
  }

  std::shared_ptr<vc::itemlike_menu_t> list_;
  testsupport::RecordingCatalog catalog;
};

// White does not promise that the next rank can be learned: 25 points at rank 2 fall short of the
// 30 for rank 3. The preview is the next rank's cost with a minus sign whatever the points, so 0
// points still give -100.
TEST_F(Youriki, RowsAreColouredByWhatCanStillBeReached) {
  const struct {
    const char* what;
    std::int32_t points, rank;
    std::string right;
    std::uint32_t colour;
    std::int32_t preview;  // the money the next rank costs
  } cases[] = {
      {"no points at rank 0", 0, 0, "0", vc::kRowGrey, -100},
      {"points for rank 1", 10, 0, "10", vc::kRowWhite, -100},
      {"between ranks", 25, 2, "25", vc::kRowWhite, -300},
      {"every rank reached", 50, 4, "50", 0xFFFFFF00u, 0},
  };
  for (const auto& c : cases) {
    Points(kCrow, c.points, c.rank);
    auto list = OpenBarnList(vc::kYourikiCommand);
    ASSERT_TRUE(list) << c.what;
    const line_t crow = Lines(*list)[static_cast<std::size_t>(LineOf(*list, "Crow"))];
    EXPECT_EQ(crow.right, c.right) << c.what;
    EXPECT_EQ(crow.colour, c.colour) << c.what;
    list->menu->grid->SetCursor({1, LineOf(*list, "Crow")}, false);
    list->refresh();
    EXPECT_EQ(MoneyPreview(), c.preview) << c.what << ": hovering previews the next rank";
  }
  // A companion without rank skills has a limit of 0: every rank reached.
  auto list = OpenBarnList(vc::kYourikiCommand);
  ASSERT_TRUE(list);
  EXPECT_EQ(Lines(*list)[static_cast<std::size_t>(LineOf(*list, "Grey wolf"))].colour, 0xFFFFFF00u);
}

// State 0 can be learned, 2 is reached, 3 lacks points and 4 lacks money. Costs add up from the
// current rank: from rank 0, rank 3 costs 600, within the 1000, and rank 4 costs 5600. With 35
// points rank 4 fails on both counts and shows 3, so points are judged before money. Without a
// learnable line the cursor starts on "Leave".
TEST_F(Youriki, RankLinesShowTheirStateAndTheCursorStartsOnTheHighestLearnable) {
  const struct {
    const char* what;
    std::int32_t id, points, rank;
    std::vector<std::string> texts;
    // Only rank lines have a state, so this list is two shorter than the texts, which end with
    // "Reset" and "Leave".
    std::vector<std::int32_t> states;
    int cursor;
  } cases[] = {
      {"ranks 1-3 learnable, 4 too dear", kCrow, 50, 0,
       {"Learn Bite", "Learn Howl", "Learn Pack", "Locked Late", "Reset", "Leave"}, {0, 0, 0, 4}, 2},
      {"rank 4 short of points", kCrow, 35, 0,
       {"Learn Bite", "Learn Howl", "Learn Pack", "Locked Late", "Reset", "Leave"}, {0, 0, 0, 3}, 2},
      {"two reached", kCrow, 50, 2,
       {"Known Bite", "Known Howl", "Learn Pack", "Locked Late", "Reset", "Leave"}, {2, 2, 0, 4}, 2},
      {"a limit of 0", kWolf2, 50, 0, {"Reset", "Leave"}, {}, 1},
  };
  for (const auto& c : cases) {
    Points(c.id, c.points, c.rank);
    auto menu = OpenMenu(c.id == kCrow ? "Crow" : "Grey wolf");
    ASSERT_TRUE(menu && menu->menu) << c.what;
    EXPECT_EQ(sounds, std::vector<std::string>{"se001"}) << c.what;
    EXPECT_EQ(Texts(*menu), c.texts) << c.what;
    std::vector<std::int32_t> states;
    for (const auto& s : menu->skills) states.push_back(s.state);
    EXPECT_EQ(states, c.states) << c.what;
    EXPECT_EQ(menu->current_entry(), menu->menu->grid->GetItem({0, c.cursor})) << c.what;
    // The reset line is the last but one whatever the number of ranks: index 4 for the crow, 0 for
    // the wolf.
    const std::uint32_t reset_colour = Lines(*menu)[Texts(*menu).size() - 2].colour;
    EXPECT_EQ(reset_colour, c.rank > 0 ? vc::kRowWhite : vc::kRowGrey) << c.what;
    EXPECT_EQ(menu->menu->grid->columns[0].title.text.find(c.id == kCrow ? "Crow" : "Grey wolf") != std::string::npos,
              true)
        << c.what;
  }
  // Costs: from the current rank, or from 0 for a reached one.
  Points(kCrow, 50, 2);
  auto menu = OpenMenu("Crow");
  ASSERT_TRUE(menu);
  std::vector<std::int32_t> costs;
  for (const auto& s : menu->skills) costs.push_back(s.cost);
  // At rank 2 the lines of ranks 1 and 2 count from 0, giving 100 and 100 + 200. Rank 3 costs its
  // own 300, and rank 4 300 + 5000.
  EXPECT_EQ(costs, (std::vector<std::int32_t>{100, 300, 300, 5300}));
}

TEST_F(Youriki, LearningRaisesToTheLineAtOnceAndPaysEveryRank) {
  auto menu = OpenMenu("Crow");
  ASSERT_TRUE(menu && menu->menu);
  // Hovering rank 3 previews the sum of three ranks.
  Frame(0.05);
  menu->refresh();
  EXPECT_EQ(MoneyPreview(), -600);
  sounds.clear();
  DecideLine(*menu, 2);
  EXPECT_EQ(vd::valet_youriki_rank(kCrow), 3);
  EXPECT_EQ(vd::get_ivalue(3), 400);
  EXPECT_EQ(vd::valet_youriki(kCrow), 50) << "points are a threshold only";
  EXPECT_EQ(catalog.Builders(), "CUpper CUpper") << "the build-up effect";
  EXPECT_TRUE(NoticeShown()) << "the change report";
  // The local pointer still holds the closed menu, so closing is seen by TopNode() no longer
  // finding it.
  EXPECT_EQ(TopNode<vc::youriki_menu_t>(), nullptr) << "the menu closes";
  // The money panel shows the purse after the purchase and the list's
  // preview of the next rank, not the one made before it.
  for (int i = 0; i < 3; ++i) Frame(0.05);
  auto* panel = dynamic_cast<vc::dynamic_money_viewer_t*>(Scene()->money_viewer.get());
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->caption[0][1].text.str(), "400");
  EXPECT_EQ(MoneyPreview(), -5000) << "the list's line: the cost of rank 4";
  const std::shared_ptr<vc::captions_t> strip = vc::captions();
  ASSERT_TRUE(strip && !strip->stack.empty());
  EXPECT_EQ(strip->stack.back().caption.at(0).at(1).text.str(), "400") << "the caption drawn";
  camptest::answer_box(*Scene(), 1);
  Save();
  EXPECT_EQ(vd::valet_youriki_rank(kCrow), 3);
  EXPECT_EQ(vd::get_ivalue(3), 400);
}

// Lines count from 0: 3 is rank 4 and 4 is the reset. Rank 4 costs 5600 in both the second and the
// third case, but with 35 points the notice names the points as the reason.
TEST_F(Youriki, RefusedLinesTellWhyAndChangeNothing) {
  const struct {
    const char* what;
    std::int32_t points, rank, line;
    std::string notice;
  } cases[] = {
      {"a reached rank", 50, 2, 0, "Reached"},
      {"too few points", 35, 0, 3, "Few points"},
      {"too little money", 50, 0, 3, "Too dear"},
      {"nothing to reset", 50, 0, 4, "Nothing to reset"},
  };
  for (const auto& c : cases) {
    Points(kCrow, c.points, c.rank);
    auto menu = OpenMenu("Crow");
    ASSERT_TRUE(menu && menu->menu) << c.what;
    sounds.clear();
    DecideLine(*menu, c.line);
    EXPECT_EQ(BoxText(), c.notice) << c.what;
    EXPECT_EQ(sounds, std::vector<std::string>{"se003"}) << c.what;
    EXPECT_EQ(vd::valet_youriki_rank(kCrow), c.rank) << c.what;
    EXPECT_EQ(vd::get_ivalue(3), 1000) << c.what;
    // Closing the notice shows the line's previews again.
    camptest::answer_box(*Scene(), 1);
    EXPECT_FALSE(menu->attachments.empty()) << c.what;
    EXPECT_EQ(TopNode<vc::youriki_menu_t>(), menu) << c.what;
  }
  // A reached rank previews no change: no money, no rank gain.
  Points(kCrow, 50, 2);
  auto menu = OpenMenu("Crow");
  ASSERT_TRUE(menu && menu->menu);
  // Rank 1 is already reached, yet a preview is live here: without one the helper would give -1.
  menu->menu->grid->SetCursor({0, 0}, false);
  EXPECT_EQ(MoneyPreview(), 0);
}

TEST_F(Youriki, ACompanionThatCannotLearnGetsTheSoundOnly) {
  // The crow's unit row with the lock bit in byte 73.
  WriteProgramFile("data/btUnit.dat", Pack("format FLD1\nrow_size 76\n"
                                           "row i32:0x22 at:12 i32:1 at:73 u8:4\n"
                                           "row i32:0x24 at:12 i32:1\n"
                                           "row i32:0x21 at:12 i32:1\n"));
  Reload();
  auto menu = OpenMenu("Crow");
  ASSERT_TRUE(menu && menu->menu);
  EXPECT_EQ(Texts(*menu), (std::vector<std::string>{"Locked Bite", "Locked Howl", "Locked Pack", "Locked Late",
                                                    "Reset", "Leave"}));
  EXPECT_EQ(menu->current_entry(), menu->menu->grid->GetItem({0, 5})) << "nothing learnable: the back line";
  sounds.clear();
  DecideLine(*menu, 0);
  EXPECT_EQ(sounds, std::vector<std::string>{"se003"});
  // The other refusals pair "se003" with a notice; the empty text shows that none opened here.
  EXPECT_EQ(BoxText(), "");
  EXPECT_EQ(vd::valet_youriki_rank(kCrow), 0);
}

TEST_F(Youriki, ResetAsksThenReturnsToRankZeroWithoutRefund) {
  Points(kCrow, 50, 2);
  auto menu = OpenMenu("Crow");
  ASSERT_TRUE(menu && menu->menu);
  const int reset = static_cast<int>(Texts(*menu).size()) - 2;
  // No: the kept previews go and the line's are made again.
  menu->menu->grid->SetCursor({0, reset}, false);
  sounds.clear();
  DecideLine(*menu, reset);
  EXPECT_EQ(BoxText(), "Reset Crow?");
  EXPECT_EQ(sounds, std::vector<std::string>{"se001"});
  // The size is taken while the question is open and compared as growth, so entries already
  // waiting there do not matter.
  const std::size_t released = Scene()->kept_until_drawn.size();
  camptest::answer_box(*Scene(), 0);
  EXPECT_GT(Scene()->kept_until_drawn.size(), released) << "the kept previews are released";
  EXPECT_FALSE(menu->attachments.empty()) << "the line under the cursor is shown again";
  EXPECT_EQ(vd::valet_youriki_rank(kCrow), 2);
  // Yes: rank 0, "ef098", notice 181; the menu closes with the notice.
  DecideLine(*menu, reset);
  // Cleared after the question has opened, so the sounds belong to the answer. "ef098" is searched
  // for, not compared alone, so other sounds may accompany it.
  sounds.clear();
  camptest::answer_box(*Scene(), 1);
  EXPECT_EQ(vd::valet_youriki_rank(kCrow), 0);
  EXPECT_NE(std::find(sounds.begin(), sounds.end(), "ef098"), sounds.end());
  EXPECT_EQ(BoxText(), "Crow forgot");
  // Ranks 1 and 2 cost 300 together, yet the purse stays at 1000. The points stay too, so the
  // ranks remain within reach for a new payment.
  EXPECT_EQ(vd::get_ivalue(3), 1000) << "no refund";
  EXPECT_EQ(vd::valet_youriki(kCrow), 50);
  EXPECT_EQ(TopNode<vc::youriki_menu_t>(), menu) << "open until the notice is closed";
  camptest::answer_box(*Scene(), 1);
  EXPECT_EQ(TopNode<vc::youriki_menu_t>(), nullptr);
  Save();
  EXPECT_EQ(vd::valet_youriki_rank(kCrow), 0);
}

TEST_F(Youriki, TheMenuDrawsAfterTheList) {
  auto menu = OpenMenu("Crow");
  ASSERT_TRUE(menu && menu->menu && list_ && list_->menu);
  // The cursor comes to the learnable line; the balloon follows.
  for (int i = 0; i < 3; ++i) Frame(0.05);
  // Recording starts after the settling frames, so that the order is read from the frame that
  // follows.
  Observe();
  Frame(0.05);
  // Both rectangles are worked out from the grids' own position and size, as left, top, right and
  // bottom, so a moved menu needs no new numbers here.
  const menu2::CMenu2& l = *list_->menu->grid;
  const menu2::CMenu2& m = *menu->menu->grid;
  camptest::ExpectDrawOrder(draws, {
                                       {"balloon", 192, 560, 1088, 704},
                                       {"list", l.position[0], l.position[1], l.position[0] + l.size[0],
                                        l.position[1] + l.size[1]},
                                       {"youriki menu", m.position[0], m.position[1], m.position[0] + m.size[0],
                                        m.position[1] + m.size[1]},
                                   });
}

}  // namespace VARUNE_TEST_NS

// The barn's distribute grid: the refusals of the +5 and -5 buttons and of
// the confirm line, the count over the last column, where the cursor
// starts, the fill commands, the price, the confirmation with its effect,
// report and save, the cursor frame over a button, and where it draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "camp/distribute_menu.h"
#include "camp/solid_flash.h"
#include "camp/youkon_menus.h"
#include "data/game_record.h"
#include "effect/engine/effect.h"
#include "interface/hud/msgbox.h"
#include "platform/process.h"
#include "tests/camp/companion_fixture.h"
#include "tests/camp/frame_checks.h"
#include "tests/support/recording_catalog.h"
#include "widget/menu2/widgets.h"

namespace VARUNE_TEST_NS {

using namespace companiontest;

// Drives the grid through the barn's own menus: OpenGrid walks from the youkon list to the sub
// menu to the grid, and Press then queues a decision and runs the input step that acts on it. The
// texts set here are the ones the tests compare box contents with, so a string changed here has to
// change there too.
class Distribute : public UnitCard {
 protected:
  void SetUp() override {
    UnitCard::SetUp();
    Text(0, 9, "+5");
    Text(0, 12, "-5");
    Text(0, 54, "Youkon");
    Text(0, 55, "Confirm");
    Text(0, 56, "Take back");
    Text(0, 57, "Distribute");
    Text(0, 109, "Too dear");
    Text(0, 146, "Give to %s?");
    Text(0, 148, "%s grew");
    // Each of the five refusal ids gets a text with its own number, so that a test can tell which
    // reason was given: 152 reads "Refused 152".
    for (int id = 152; id <= 156; ++id) Text(0, id, "Refused " + std::to_string(id));
    Hire(kCrow, 3);
    ClearEffects();
    vc::reset_effect_camera();
  }
  void TearDown() override {
    ClearEffects();
    UnitCard::TearDown();
  }
  // The grid of `name` from the barn's youkon list, with the pool.
  std::shared_ptr<vc::distribute_menu_t> OpenGrid(const std::string& name, std::int32_t pool) {
    // The pool (value 4) is set before any menu opens, because the grid picks its first cursor
    // from it: with an empty pool the cursor starts on the last line instead of the first +5.
    vd::set_ivalue(4, pool);
    auto list = OpenBarnList(vc::kYoukonCommand);
    if (!list) return nullptr;
    DecideLine(*list, LineOf(*list, name));
    auto sub = TopNode<vc::youkon_sub_menu_t>();
    if (!sub) return nullptr;
    // Drops what the two lists played so far, but not what the decision below plays. Tests
    // therefore look at sounds.back(), or clear the list again before comparing it as a whole.
    sounds.clear();
    DecideLine(*sub, 0);
    return TopNode<vc::distribute_menu_t>();
  }
  // A decide of the cell, acted on in the next input step.
  static void Press(vc::distribute_menu_t& grid, int column, int line, bool report = true) {
    const menu2::Cell cell{column, line};
    // decided() only queues an event; nothing is added or asked until input() runs with a fresh
    // press. Without the second half the grid would still show the old amounts.
    grid.decided(true, &cell, report);
    auto state = PressState();
    grid.input(state);
  }
  // The first line of the newest message box ("" without one).
  std::string BoxText() {
    menu_t* box = nullptr;
    // Boxes are told from other nodes by their draw priority. Each match replaces the one before,
    // so the last one in the list is kept; a node of that priority that is no menu_t turns the
    // result back to null and gives "".
    Scene()->draw_list.for_each([&](varune::draw::node_t& node) {
      if (node.priority == varune::Interface::kMsgboxDrawOrder) box = dynamic_cast<menu_t*>(&node);
    });
    if (!box || box->item_count() == 0) return "";
    // The message line, without the list's padding.
    const std::string& text = box->grid->GetItem({0, 0})->text;
    // For "  Too dear " the first other character is at 2 and the last at 9, so 9 - 2 + 1 = 8
    // characters are kept. A line of nothing but spaces finds no position and gives an empty
    // string.
    const std::size_t from = text.find_first_not_of(' '), to = text.find_last_not_of(' ');
    return from == std::string::npos ? std::string() : text.substr(from, to - from + 1);
  }
  static std::string Title(const vc::distribute_menu_t& grid, int column) {
    return grid.menu->grid->columns[static_cast<std::size_t>(column)].title.text;
  }
  // Writes the three stats straight into the companion's record, at indices 1 to 3; index 0 is
  // left as it is. Tests call it before OpenGrid, so that the grid opens on these values.
  static void Hold(std::int32_t id, std::int32_t a, std::int32_t b, std::int32_t c) {
    vd::valet_record_t& r = vd::dvalet_section_for_change()[id];
    r.youkon[1] = a;
    r.youkon[2] = b;
    r.youkon[3] = c;
  }

  // Records the effects that get built, so that the confirmation can be checked by name without
  // looking at pixels.
  testsupport::RecordingCatalog catalog;
};

TEST_F(Distribute, RefusalsShowTheirNotice) {
  constexpr int kAdd = 4, kRemove = 7;
  const struct {
    const char* what;
    std::int32_t who, pool;
    std::array<std::int32_t, 3> held;
    std::vector<std::pair<int, int>> presses;  // (column, line)
    std::int32_t pending_first;
    std::string notice;
  } cases[] = {
      {"pool 12: two steps, then the pool is short", kCrow, 12, {0, 0, 0}, {{kAdd, 0}, {kAdd, 0}, {kAdd, 0}}, 10,
       "Refused 152"},
      {"45 of 50 held: one step, then the cap", kWolf, 100, {40, 3, 2}, {{kAdd, 0}, {kAdd, 0}}, 5, "Refused 153"},
      {"-5 with nothing added", kWolf, 100, {5, 2, 1}, {{kRemove, 0}}, 0, "Refused 154"},
      {"-5 on a stat holding nothing", kCrow, 100, {0, 0, 0}, {{kRemove, 0}}, 0, "Refused 155"},
      {"confirm with nothing added", kCrow, 100, {0, 0, 0}, {{kAdd, 3}}, 0, "Refused 156"},
  };
  // A pool of 12 pays for two steps (10) and leaves 2, too few for a third. Held 40 + 3 + 2 = 45
  // takes one step to 50 and no more. The -5 cases show that held points cannot be taken back: 5
  // held with nothing added is refused just as 0 held is, only with another notice.
  for (const auto& c : cases) {
    Hold(c.who, c.held[0], c.held[1], c.held[2]);
    auto grid = OpenGrid(c.who == kWolf ? "Wolf" : "Crow", c.pool);
    ASSERT_TRUE(grid && grid->menu) << c.what;
    for (const auto& [column, line] : c.presses) Press(*grid, column, line);
    EXPECT_EQ(grid->pending[1], c.pending_first) << c.what;
    EXPECT_EQ(BoxText(), c.notice) << c.what;
    EXPECT_EQ(sounds.back(), "se003") << c.what;
    // Added points live in the grid's pending amounts until the confirmation, so the record and
    // the pool must read as before even in the cases where some steps were accepted.
    EXPECT_EQ(vd::dvalet_section().at(c.who).youkon[1], c.held[0]) << c.what << ": nothing is written";
    EXPECT_EQ(vd::get_ivalue(4), c.pool) << c.what;
  }
}

TEST_F(Distribute, ARefusedRepeatShowsNoNoticeButAClosingLineDoes) {
  auto grid = OpenGrid("Crow", 0);
  ASSERT_TRUE(grid && grid->menu);
  // A held key's repeat on a refused +5: only the sound.
  Press(*grid, 4, 0, false);
  EXPECT_EQ(BoxText(), "");
  // Accepted events end the step: the refusal queued behind is dropped.
  vd::set_ivalue(4, 5);
  // The pool was changed behind an open grid, so the grid is updated before the next decisions are
  // queued.
  grid->update(false);
  const menu2::Cell add{4, 1}, confirm{4, 3};
  grid->decided(true, &add, true);
  grid->decided(true, &confirm, true);
  auto state = PressState();
  grid->input(state);
  EXPECT_EQ(grid->pending[2], 5);
  EXPECT_FALSE(state.input_enabled) << "the press is taken";
  EXPECT_TRUE(grid->events.empty());
  EXPECT_EQ(BoxText(), "");
}

TEST_F(Distribute, TheGridsDecideReachesTheMenuWithItsReportFlag) {
  // A refused +5 (an empty pool) decided through the grid itself: a
  // pointer's decide is refused aloud, one without the flag in silence.
  const struct {
    bool by_pointer;
    std::string notice;
    std::vector<std::string> sounds;
  } cases[] = {{true, "Refused 152", {"se003"}}, {false, "", {}}};
  for (const auto& c : cases) {
    auto grid = OpenGrid("Crow", 0);
    ASSERT_TRUE(grid && grid->menu && grid->menu->grid) << c.by_pointer;
    const menu2::Cell add{4, 0};
    sounds.clear();
    // Goes in through the grid widget rather than through decided(), so it also covers the link
    // between the two: the third argument has to arrive as the event's report flag.
    grid->menu->grid->Report(true, &add, c.by_pointer);
    // An assertion and not an expectation, because front() on an empty queue is undefined.
    ASSERT_EQ(grid->events.size(), 1u) << c.by_pointer;
    EXPECT_EQ(grid->events.front().report, c.by_pointer);
    auto state = PressState();
    grid->input(state);
    EXPECT_EQ(BoxText(), c.notice) << c.by_pointer;
    EXPECT_EQ(sounds, c.sounds) << c.by_pointer;
  }
}

TEST_F(Distribute, TheCountAndTheFirstCursor) {
  const struct {
    const char* what;
    std::int32_t who, pool;
    std::array<std::int32_t, 3> held;
    std::string count;
    menu2::Cell cursor;
  } cases[] = {
      {"room to grow", kCrow, 12, {0, 0, 0}, "0 / 50", {4, 0}},
      {"an empty pool", kWolf, 0, {5, 2, 1}, "8 / 50", {8, 4}},
      {"at the cap", kWolf, 100, {30, 10, 10}, "50 / 50", {8, 4}},
  };
  for (const auto& c : cases) {
    Hold(c.who, c.held[0], c.held[1], c.held[2]);
    auto grid = OpenGrid(c.who == kWolf ? "Wolf" : "Crow", c.pool);
    ASSERT_TRUE(grid && grid->menu) << c.what;
    EXPECT_EQ(Title(*grid, 8), c.count) << c.what;
    EXPECT_EQ(grid->menu->grid->GetCursor(), c.cursor) << c.what;
    EXPECT_EQ(grid->cursor_style(), 19);
  }
  // Held plus pending: 15 held and 5 added read 20.
  Hold(kWolf, 10, 5, 0);
  auto grid = OpenGrid("Wolf", 100);
  ASSERT_TRUE(grid && grid->menu);
  EXPECT_EQ(Title(*grid, 0), "Wolf");
  // Adds to the third stat, which holds 0, so its cell reads 5 while the count goes from 15 to 20.
  // The two blanks after the 5 are part of the cell's text.
  Press(*grid, 4, 2);
  EXPECT_EQ(Title(*grid, 8), "20 / 50");
  EXPECT_EQ(grid->menu->grid->GetItemAt(6, 2)->text, "5  ") << "the stat's value with what is added";
  EXPECT_EQ(grid->menu->grid->GetItemAt(7, 2)->colour[0], vc::kRowWhite) << "-5 is open now";
  EXPECT_EQ(grid->menu->grid->GetItemAt(4, 3)->colour[0], 0xFFFFFF00u) << "confirm is open";
}

TEST_F(Distribute, FillCommandsAndTheButtonKeys) {
  auto grid = OpenGrid("Crow", 100);
  ASSERT_TRUE(grid && grid->menu);
  menu2::CMenu2& g = *grid->menu->grid;
  // Command 13 fills the first stat to the cap in one go, one sound.
  sounds.clear();
  // Each command is checked for its effect and for the value it returns, which need not be the
  // command given: Home comes back as Left and End as Right, while the wheel returns -1.
  EXPECT_EQ(grid->command(menu2::Input_Home, false, false), menu2::Input_Left);
  // Fifty points are ten steps of 5. The pool of 100 does not limit them here, so the stop comes
  // from the cap.
  EXPECT_EQ(grid->pending[1], 50);
  EXPECT_EQ(sounds, std::vector<std::string>{"se004"});
  EXPECT_EQ(g.GetCursor(), (menu2::Cell{5, 0}));
  // Again with nothing to add: the sound all the same.
  sounds.clear();
  EXPECT_EQ(grid->command(menu2::Input_Home, false, false), menu2::Input_Left);
  EXPECT_EQ(grid->pending[1], 50);
  EXPECT_EQ(sounds, std::vector<std::string>{"se004"});
  // Command 14 empties what was added.
  EXPECT_EQ(grid->command(menu2::Input_End, false, false), menu2::Input_Right);
  EXPECT_EQ(grid->pending[1], 0);
  // The wheel adds and takes one step at once.
  EXPECT_EQ(grid->command(menu2::Input_WheelUp, false, false), -1);
  EXPECT_EQ(grid->pending[1], 5);
  EXPECT_EQ(grid->command(menu2::Input_WheelDown, false, false), -1);
  EXPECT_EQ(grid->pending[1], 0);
  // Right moves onto the -5 button; pressed again on it, it decides.
  g.SetCursor({4, 1}, false);
  EXPECT_EQ(grid->command(menu2::Input_Right, false, false), menu2::Input_Right);
  // From 4 the cursor goes to 6, the first column of the -5 button, and not to 5, which still
  // belongs to +5.
  EXPECT_EQ(g.GetCursor(), (menu2::Cell{6, 1}));
  EXPECT_EQ(grid->command(menu2::Input_Right, false, false), -1);
  ASSERT_EQ(grid->events.size(), 1u);
  EXPECT_EQ(grid->events.front().kind, 1);
  EXPECT_EQ(grid->events.front().row, 1);
  EXPECT_EQ(grid->events.front().error, 4);
  // The queue has to be emptied here, otherwise front() below would return this event and not the
  // one from the held decide.
  grid->events.clear();
  // A held decide on a stat line reports nothing; up on confirm snaps.
  EXPECT_EQ(grid->command(menu2::Input_Decide, true, false), -1);
  EXPECT_FALSE(grid->events.front().report);
  grid->events.clear();
  g.SetCursor({8, 3}, false);
  EXPECT_EQ(grid->command(menu2::Input_Up, false, false), 0);
  EXPECT_EQ(g.GetCursor(), (menu2::Cell{7, 3}));
  EXPECT_EQ(grid->command(menu2::Input_Decide, false, false), 0) << "the list's own decide off the stat lines";
}

TEST_F(Distribute, ConfirmingPaysFlashesReportsAndSaves) {
  // Config cell 181 is the price of one point. Three steps of 5 make 15 points, and 15 * 10 gives
  // the 150 checked below, more than the 100 of money (value 3) set here.
  config.cells[181] = varune::variant_t(static_cast<std::int32_t>(10));
  vd::set_ivalue(3, 100);
  auto grid = OpenGrid("Crow", 100);
  ASSERT_TRUE(grid && grid->menu);
  for (int i = 0; i < 3; ++i) Press(*grid, 4, 0);
  EXPECT_EQ(grid->pending_cost(), 150);
  // Hovering confirm previews the price and the pool.
  grid->menu->grid->SetCursor({4, 3}, false);
  // The cast reaches the youkon panel behind the scene's general money viewer. Its newest entries
  // hold the preview as negative amounts: 15 points cost 150 money and 15 of the pool.
  auto* panel = dynamic_cast<vc::dynamic_youkon_viewer_t*>(Scene()->money_viewer.get());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->queue.back().lock()->value, -150);
  EXPECT_EQ(panel->changes.back().lock()->value, -15);
  // Too little money: notice 109, nothing changes.
  Press(*grid, 4, 3);
  EXPECT_EQ(BoxText(), "Too dear");
  EXPECT_EQ(sounds.back(), "se003");
  camptest::answer_box(*Scene(), 1);
  // No: the amounts stay.
  vd::set_ivalue(3, 200);
  Press(*grid, 4, 3);
  EXPECT_EQ(BoxText(), "Give to Crow?");
  camptest::answer_box(*Scene(), 0);
  // A no keeps the 15 pending points and the grid, so the next press on confirm can ask again
  // without adding anything first.
  EXPECT_EQ(grid->pending[1], 15);
  EXPECT_EQ(TopNode<vc::distribute_menu_t>(), grid);
  // Yes: the stat grows, the pool and the money shrink, the effect plays,
  // the report shows and the grid closes.
  Press(*grid, 4, 3);
  camptest::answer_box(*Scene(), 1);
  // The yes turns the pending points into real ones: 0 + 15 held, 100 - 15 = 85 left in the pool
  // and 200 - 150 = 50 left of the money.
  EXPECT_EQ(vd::dvalet_section().at(kCrow).youkon[1], 15);
  EXPECT_EQ(vd::get_ivalue(4), 85);
  EXPECT_EQ(vd::get_ivalue(3), 50);
  EXPECT_EQ(catalog.Builders(), "CUpper CUpper");
  // The grid is gone from the scene, but the test's own pointer keeps the object alive, so its
  // previews can still be looked at below.
  EXPECT_EQ(TopNode<vc::distribute_menu_t>(), nullptr);
  EXPECT_TRUE(NoticeShown()) << "the report";
  EXPECT_TRUE(grid->hover_description.empty() && grid->description.empty()) << "the previews go with the grid";
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(vd::write_game_record(bytes));
  // The record is emptied between writing and reading. Without this the values in memory would
  // still be the right ones, and the checks would pass even if nothing had been saved.
  vd::reset_game_record();
  const std::uint8_t* cursor = bytes.data();
  ASSERT_TRUE(vd::read_game_record(cursor, bytes.data() + bytes.size()));
  EXPECT_EQ(vd::dvalet_section().at(kCrow).youkon[1], 15);
  EXPECT_EQ(vd::get_ivalue(4), 85);
  EXPECT_EQ(vd::get_ivalue(3), 50);
}

TEST_F(Distribute, KeysReachTheGridsHookAndActInTheNextStep) {
  auto grid = OpenGrid("Crow", 100);
  ASSERT_TRUE(grid && grid->menu);
  Frame(0.05);
  sounds.clear();
  // A key needs two frames: in the first the grid's hook turns it into an event, in the second the
  // input step acts on that event. With one frame the amount would still be 0.
  grid->menu->input_queue.push_back({menu2::Input_Decide, false, false});
  Frame(0.05);
  Frame(0.05);
  EXPECT_EQ(grid->pending[1], 5) << "the decide on +5 of the first line";
  EXPECT_EQ(sounds, std::vector<std::string>{"se004"});
  EXPECT_EQ(Title(*grid, 8), "5 / 50");
  grid->menu->input_queue.push_back({menu2::Input_Cancel, false, false});
  Frame(0.05);
  Frame(0.05);
  EXPECT_EQ(TopNode<vc::distribute_menu_t>(), nullptr) << "cancel closes the grid";
  EXPECT_EQ(vd::dvalet_section().at(kCrow).youkon[1], 0);
}

TEST_F(Distribute, TheConfirmLineAsksThroughTheListsInput) {
  vd::set_ivalue(3, 100);
  auto grid = OpenGrid("Crow", 100);
  ASSERT_TRUE(grid && grid->menu);
  Frame(0.05);
  grid->menu->input_queue.push_back({menu2::Input_Decide, false, false});
  Frame(0.05);
  Frame(0.05);
  // Checked first because confirm with nothing added is refused with notice 156 and asks no
  // question.
  ASSERT_EQ(grid->pending[1], 5);
  grid->menu->grid->SetCursor({4, 3}, false);
  Frame(0.05);
  grid->menu->input_queue.push_back({menu2::Input_Decide, false, false});
  Frame(0.05);
  Frame(0.05);
  EXPECT_EQ(BoxText(), "Give to Crow?") << "Return on the confirm line asks";
}

TEST_F(Distribute, APointerOnEachLineFindsThatLine) {
  auto grid = OpenGrid("Crow", 100);
  ASSERT_TRUE(grid && grid->menu);
  Frame(0.05);
  menu2::CMenu2& g = *grid->menu->grid;
  // Takes the middle of column 4's cell on each of the five lines from the grid's own layout and
  // asks the grid what lies there, so drawing and hit testing have to agree.
  for (int line = 0; line < 5; ++line) {
    const auto r = g.GetCellRect({4, line});
    const menu2::Cell hit = g.HitTest(static_cast<int>((r.x0 + r.x1) / 2), static_cast<int>((r.y0 + r.y1) / 2), false);
    EXPECT_EQ(hit.row, line) << "view " << g.viewRect.top << ".." << g.viewRect.bottom << " cell " << r.y0 << ".." << r.y1;
    EXPECT_EQ(hit.column, 4) << line;
  }
}

TEST_F(Distribute, BackAndCancelCloseWithoutWriting) {
  for (bool cancel : {false, true}) {
    auto grid = OpenGrid("Crow", 100);
    ASSERT_TRUE(grid && grid->menu);
    Press(*grid, 4, 0);
    if (cancel) {
      grid->decided(false, nullptr, true);
      auto state = PressState();
      grid->input(state);
    } else {
      Press(*grid, 4, 4);
    }
    EXPECT_EQ(TopNode<vc::distribute_menu_t>(), nullptr) << cancel;
    EXPECT_EQ(sounds.back(), "se002") << cancel;
    EXPECT_EQ(vd::dvalet_section().at(kCrow).youkon[1], 0) << cancel;
    EXPECT_EQ(vd::get_ivalue(4), 100) << cancel;
  }
}

TEST(DistributeCursor, TheFrameSpansTheButtonsMiddle) {
  const struct {
    int column;
    float left, right;
  } cases[] = {{3, 14, 74}, {4, -16, 44}, {5, -46, 14}, {6, 14, 74}, {8, -46, 14}, {1, -0.5f, 29.5f}};
  // A cell is 30 wide and the corners are relative to the cursor's own cell. Column 3 gives 14 to
  // 74; column 4 starts 30 further right, so the same frame reads -16 to 44, and column 5 reads
  // -46 to 14. Column 1 belongs to no button and gets a frame as wide as the cell, moved by half a
  // pixel.
  for (const auto& c : cases) {
    varune::camp::distribute_menu_t::CCursorAppearance skin;
    skin.SetSize(30, 20);
    skin.cell[0] = c.column;
    skin.cell[1] = 0;
    skin.LayOut(true);
    EXPECT_EQ(skin.corners[0].x, c.left) << c.column;
    EXPECT_EQ(skin.corners[3].x, c.left) << c.column;
    EXPECT_EQ(skin.corners[1].x, c.right) << c.column;
    EXPECT_EQ(skin.corners[2].x, c.right) << c.column;
    EXPECT_EQ(skin.corners[2].y, 19.5f) << c.column;
  }
}

TEST_F(Distribute, TheGridDrawsRightOfTheSubMenu) {
  auto grid = OpenGrid("Wolf", 100);
  ASSERT_TRUE(grid && grid->menu);
  auto sub = TopNode<vc::youkon_sub_menu_t>();
  ASSERT_TRUE(sub && sub->menu);
  Frame(0.05);
  // Recording starts after one frame has run, so the list holds the draws of the single frame that
  // follows.
  Observe();
  Frame(0.05);
  const menu2::CMenu2& g = *grid->menu->grid;
  EXPECT_FLOAT_EQ(g.size[0], 9 * 30.0f) << "nine cells of 30";
  const float gx = g.position[0], gy = g.position[1];
  camptest::ExpectDrawOrder(draws, {
                                       {"balloon", 192, 560, 1088, 704},
                                       {"sub-menu", sub->menu->grid->position[0], sub->menu->grid->position[1],
                                        sub->menu->grid->position[0] + sub->menu->grid->size[0],
                                        sub->menu->grid->position[1] + sub->menu->grid->size[1]},
                                       {"grid", gx, gy, gx + g.size[0], gy + g.size[1]},
                                   });
}

// The same fixture on the OpenGL device, for tests that read back what was really drawn.
class DistributeGolden : public Distribute {
 protected:
  sys::gfx::Backend DeviceBackend() const override { return sys::gfx::Backend::OpenGL; }
  void SetUp() override {
    Distribute::SetUp();
    camptest::WritePlainFrameSkin(root);
  }
  // A frame as the program draws it: the camp, then the top-level hooks
  // (the flash).
  void ProgramFrame(double dt) {
    Frame(dt);
    RunToplevelDrawHooks();
  }
  // One frame drawn over a slate clear; the back buffer's mean brightness.
  double DrawnBrightness(double dt) {
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF405060u, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    ProgramFrame(dt);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    UINT w = 0, h = 0;
    const std::vector<std::uint32_t> px = BackBuffer(&w, &h);
    double sum = 0;
    for (std::uint32_t p : px) sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
    // The mean over the three colour channels, from 0 to 255. The bare clear colour 0x405060 gives
    // (64 + 80 + 96) / 3 = 80. An empty buffer gives 0 and avoids a division by zero.
    return px.empty() ? 0 : sum / (3.0 * static_cast<double>(px.size()));
  }
};

TEST_F(DistributeGolden, TheYoukonListRestingOnTheWolf) {
  vd::set_ivalue(4, 100);
  auto list = OpenBarnList(vc::kYoukonCommand);
  ASSERT_TRUE(list && list->menu);
  list->menu->grid->SetCursor({list->menu->grid->ColumnCount() - 1, LineOf(*list, "Wolf")}, false);
  // Resting past the figure's delay.
  for (double t = 0; t < vc::figure_delay() + 0.2; t += 0.05) Frame(0.05);
  camptest::ExpectGoldenFrames(
      device, [this] { Frame(0.05); }, [this](UINT* w, UINT* h) { return BackBuffer(w, h); }, "barn-youkon");
}

TEST_F(DistributeGolden, ConfirmingFlashesThenShowsTheRaisedStat) {
  auto grid = OpenGrid("Wolf", 100);
  ASSERT_TRUE(grid && grid->menu);
  Press(*grid, 4, 0);
  Press(*grid, 4, 0);
  Press(*grid, 4, 3);
  ASSERT_EQ(BoxText(), "Give to Wolf?");
  // These frames let the picture with the open question settle, so that the brightness taken next
  // is a fair base for the frame after the answer.
  for (int i = 0; i < 3; ++i) DrawnBrightness(0.05);
  const double before = DrawnBrightness(0.05);
  camptest::answer_box(*Scene(), 1);
  const double flashed = DrawnBrightness(0.05);
  EXPECT_GT(flashed, before) << "the flash";
  // Half a second of frames lets the flash pass before the picture is compared. Two steps of 5
  // took the pool from 100 to 90 and the first stat to 15.
  for (double t = 0; t < 0.5; t += 0.05) ProgramFrame(0.05);
  EXPECT_EQ(vd::get_ivalue(4), 90);
  EXPECT_EQ(vd::dvalet_section().at(kWolf).youkon[1], 15);
  camptest::ExpectGoldenFrames(
      device, [this] { ProgramFrame(0.05); }, [this](UINT* w, UINT* h) { return BackBuffer(w, h); }, "barn-distribute");
}

}  // namespace VARUNE_TEST_NS

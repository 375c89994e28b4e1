// The list menu: layout from font size, view transform, anchor and
// alignment; pending row, scroll and reveal; the input and result queues
// with the owner's hooks; two columns; scripted steps; inline and layered
// drawing; and the close and page-arrow buttons on a fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "tests/widget/list_menu_fixture.h"
#include "widget/shapes.h"

namespace VARUNE_TEST_NS {

using namespace widgettest;
using menu2::CMenu2Item;
using menu2::Input_ID;
using varune::widget::menu::menu_t;

// Used where a position, a font height or a menu width is left for the code to choose. NaN is
// unequal even to itself, so the tests look for it with std::isnan and not with EXPECT_EQ.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A view transform that stretches x and y about the point (0, 0). The elements off the diagonal
// stay 0 after the memset, so nothing is translated, and the two 1s leave z and w as they are.
varune::graphic::matrix_ptr Scale(float s) {
  auto m = std::make_shared<varune::graphic::matrix_t>();
  std::memset(m.get(), 0, sizeof(*m));
  m->m[0][0] = s;
  m->m[1][1] = s;
  m->m[2][2] = 1;
  m->m[3][3] = 1;
  return m;
}

// Row i carries the value i, so a hook can be checked by the value it receives. The leading 2
// indents the text by two blanks, which is why later tests expect "  row2". Numbers restart at 0
// with each call, so a second batch needs its own stem to be told apart.
void AddRows(menu_t& m, int n, const std::string& stem = "row") {
  for (int i = 0; i < n; ++i) m.add_text_row(2, stem + std::to_string(i), any::CAny(i), 0xFFFFFFFFu, 0);
}

// --- Construction and layout ---

TEST_F(ListMenuTest, ANaNPositionAnchorsAtTheScreenCentre) {
  MakeDevice(sys::gfx::Backend::Null);
  auto m = Make(20, false, {kNaN, kNaN}, 200, 4);
  EXPECT_EQ(m->position().x, 640);
  EXPECT_EQ(m->position().y, 360);
  // The origin keeps the NaN as it was given, while position() answers with the resolved centre.
  EXPECT_TRUE(std::isnan(m->origin.x));
  AddRows(*m, 4);
  Frame();
  // 200 wide, 4 rows of 24 centred on (640, 360).
  EXPECT_EQ(m->grid->position[0], 540);
  // Font size 20 gives a row height of 20 * 120 / 100 = 24, so four rows are 96 high and the top
  // edge is 360 - 48 = 312.
  EXPECT_EQ(m->grid->position[1], 312);
}

// A row count of -1 takes the height from the number of items, but that number is read at a
// relayout and not at each added row. Seven rows give 168, and the grid keeps that height through
// the next frame although it then holds nine.
TEST_F(ListMenuTest, AutomaticRowsFollowTheItemsOnlyAtTheNextRelayout) {
  MakeDevice(sys::gfx::Backend::Null);
  auto m = Make(20, false, {400, 300}, 200, -1);
  AddRows(*m, 7);
  Frame();
  EXPECT_EQ(m->grid->size[1], 7 * 24);
  AddRows(*m, 2, "later");
  Frame();
  EXPECT_EQ(m->grid->size[1], 7 * 24) << "no relayout without a change";
  m->set_title("Title", 0xFFFFFFFFu);  // titles bump the placement
  Frame();
  // The title adds a line as high as a row: 24 + 216 = 240. The two rows added before it are
  // counted at this relayout too.
  EXPECT_EQ(m->grid->size[1], 24 + 9 * 24);
}

// The alignment says which point of the menu lies on its position, separately for x and y: 0 the
// middle, 1 the right or bottom edge, -1 the left or top edge. With a size of 200 x 96 at (400,
// 300), the middle gives (300, 252).
TEST_F(ListMenuTest, AnAlignmentChangeWaitsForAPlacementChange) {
  MakeDevice(sys::gfx::Backend::Null);
  auto m = Make(20, false, {400, 300}, 200, 4);
  AddRows(*m, 4);
  Frame();
  EXPECT_EQ(m->grid->position[0], 300);
  EXPECT_EQ(m->grid->position[1], 252);
  m->set_align(1, 1);
  Frame();
  EXPECT_EQ(m->grid->position[0], 300) << "the alignment alone does nothing";
  // Half a pixel is enough of a change to trigger the relayout that picks up the waiting
  // alignment, and it shows the rounding too: 300.5 - 96 = 204.5 becomes 204.
  m->set_position(400, 300.5f);
  Frame();
  EXPECT_EQ(m->grid->position[0], 200);
  EXPECT_EQ(m->grid->position[1], 204);  // 300.5 - 96, ties to even
  m->set_align(-1, -1);
  // Setting the icons also counts as a placement change, so the alignment of -1 takes effect here.
  // The top is then the position itself, 300.5, which rounds to the even 300.
  m->set_user_icon("icons");
  Frame();
  EXPECT_EQ(m->grid->position[0], 400);
  EXPECT_EQ(m->grid->position[1], 300);
}

TEST_F(ListMenuTest, TheSameLogicalSizeAtEveryBackBufferSize) {
  MakeDevice(sys::gfx::Backend::Null);
  const struct {
    float scale;
    float grid_width;
    int font;
  } cases[] = {{1.0f, 300, 20}, {1.5f, 450, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    // Set before the menu is made, and matched by the transform given to Frame, so that
    // construction and layout see one scale. A failed assertion may leave the loop at any point,
    // because TearDown puts the old value back.
    ScreenScale = c.scale;
    auto m = Make(20, true, {640, 360}, 300, 5);
    m->add_number_item("Gold", 120, any::CAny(1));
    Frame(c.scale == 1.0f ? nullptr : Scale(c.scale));
    EXPECT_EQ(m->grid->size[0], c.grid_width);
    EXPECT_EQ(m->logical_width, 300);
    EXPECT_EQ(m->font_px, c.font);
    ASSERT_NE(m->grid->GetFont(), nullptr);
    // The sign is dropped because a LOGFONT height may be negative, which asks for the height of
    // the characters instead of the cell.
    EXPECT_EQ(std::abs(m->grid->GetFont()->shared->desc.logfont.lfHeight), c.font);
    ASSERT_TRUE(m->pair && m->pair->font);
    EXPECT_EQ(std::abs(m->pair->font->shared->desc.logfont.lfHeight), c.font);
    // Both lines use integer division. A font of 20 gives an offset of 2 and a row of 24; a font
    // of 30 gives 3 (3.6 cut off) and a row of 36.
    EXPECT_EQ(m->pair->offset_y, c.font * 12 / 100);
    EXPECT_EQ(m->grid->cellSize[1], c.font * 120 / 100);
  }
}

TEST_F(ListMenuTest, ProgramWideSwitchesApplyToLaterMenus) {
  MakeDevice(sys::gfx::Backend::Null);
  // The switch is program-wide and the fixture does not save it, so the test restores it as soon
  // as the second menu is built. The shadow colour needs no such step, since TearDown resets it.
  const bool was = varune::widget::bokeh_enabled();
  auto plain = Make(20, false, {400, 300}, 200, 4);
  varune::widget::set_bokeh_enabled(true);
  varune::widget::menu::set_default_shadow_color(0xff000000u);
  auto later = Make(20, false, {400, 300}, 200, 4);
  varune::widget::set_bokeh_enabled(was);
  auto frame = [](const menu_t& m) {
    // The cast gives null for a frame of another kind, so both results are asserted before
    // anything reads the flag through them.
    return dynamic_cast<menu2::CStandardFrameAppearance*>(m.grid->frameAppearance.get());
  };
  ASSERT_TRUE(frame(*plain) && frame(*later));
  EXPECT_FALSE(frame(*plain)->bokeh);
  EXPECT_TRUE(frame(*later)->bokeh);
  AddRows(*plain, 1);
  AddRows(*later, 1);
  EXPECT_EQ(plain->grid->GetItemAt(0, 0)->shadowColour, 0u);
  EXPECT_EQ(later->grid->GetItemAt(0, 0)->shadowColour, 0xff000000u);
  // Unlike the program-wide default, this call reaches rows that already exist. It changes the
  // shadow colour and leaves the text colour white.
  plain->set_shadow_black();
  EXPECT_EQ(plain->grid->GetItemAt(0, 0)->shadowColour, 0xff000000u);
  EXPECT_EQ(plain->grid->GetItemAt(0, 0)->colour[0], 0xffffffffu);
}

// --- Pending row, scroll and reveal ---

TEST_F(ListMenuTest, ANegativePendingRowCountsFromTheEndAndEndsOnTheLastRow) {
  MakeDevice(sys::gfx::Backend::Null);
  // With five rows, -1 resolves to 6, which lies past the last index of 4. The cursor then settles
  // on the last row, so -1 and -3 end at the same place.
  EXPECT_EQ(menu_t::resolve_pending_row(-1, 5), 6);
  EXPECT_EQ(menu_t::resolve_pending_row(2, 5), 2);
  for (int pending : {-1, -3}) {
    SCOPED_TRACE(pending);
    auto m = Make(20, false, {400, 300}, 200, 3);
    AddRows(*m, 5);
    m->pending_row = pending;
    Frame();
    EXPECT_EQ(m->grid->GetCursor().row, 4);
    // INT_MIN stands for no pending row, since -1 and other small negative numbers are requests in
    // their own right.
    EXPECT_EQ(m->pending_row, INT_MIN);
    // Five rows are 120 high and the view shows three of them, 72, so the last row is in view at a
    // scroll of 120 - 72 = 48.
    EXPECT_EQ(m->grid->GetScrollOffset().second, 48) << "the cursor was brought into view";
  }
}

TEST_F(ListMenuTest, APendingScrollIsRoundedAndRevealsTheCursor) {
  MakeDevice(sys::gfx::Backend::Null);
  auto m = Make(20, false, {400, 300}, 200, 4);
  AddRows(*m, 20);
  Frame();
  m->grid->SetCursor({0, 5}, false);
  // At a scroll of 48 the view covers 48 to 144, and row 5 spans 120 to 144. The cursor's row just
  // fits, so the reveal has nothing to add and the rounded value stands.
  m->pending_scroll = 48.4f;
  Frame();
  EXPECT_EQ(m->grid->GetScrollOffset().second, 48);
  EXPECT_TRUE(std::isnan(m->pending_scroll));
  // Row 10 lies below a scroll of 0: the reveal brings it into view.
  m->grid->SetCursor({0, 10}, false);
  m->pending_scroll = 0.4f;
  Frame();
  // Row 10 ends at 11 * 24 = 264. The scroll goes just far enough to put that edge at the bottom
  // of the 96-high view: 264 - 96 = 168.
  EXPECT_EQ(m->grid->GetScrollOffset().second, 11 * 24 - 96);
  EXPECT_EQ(m->pending_reveal, 0);
}

// In a two-column menu the cursor belongs in the value column. This covers the correction made at
// the first prepare, when no cursor hook has moved it there already, and the request to warp the
// pointer that goes with it.
TEST_F(ListMenuTest, TheFirstPrepareMovesATwoColumnCursorAndAsksForAGlidingWarp) {
  MakeDevice(sys::gfx::Backend::Null);
  auto m = Make(20, true, {400, 300}, 300, 4);
  for (int i = 0; i < 4; ++i) m->add_pair_item("label", "value", any::CAny(i), 0xFFFFFFFFu, 0, 0);
  m->grid->OnCursorMoved = {};  // let the cursor sit in column 0 first
  m->grid->SetCursor({0, 2}, false);
  EXPECT_EQ(m->grid->warpState, 0);
  Frame();
  EXPECT_EQ(m->grid->GetCursor(), (menu2::Cell{1, 2}));
  EXPECT_EQ(m->grid->warpState, 1);
  EXPECT_FALSE(m->grid->warpForce);
  // The countdown belongs to the shared widget container and not to the grid, and it still stands
  // at 2 after Frame has drawn and advanced once.
  EXPECT_EQ(menu2::CWidgets::Instance()->warpCountdown, 2);
  EXPECT_FALSE(m->first_prepare);
}

// --- Queues ---

TEST_F(ListMenuTest, TheInputFilterQueuesAndTheOwnerMayRewriteTheCode) {
  MakeDevice(sys::gfx::Backend::Null);
  auto m = Make(20, false, {400, 300}, 200, 4);
  AddRows(*m, 6);
  Frame();
  // The three flags are repeat, by pointer and drag. The filter answers -1 for a key it has taken,
  // and the key then waits in the queue, with its repeat flag, until the owner's next input step
  // acts on it. A drag step gets 0 and is not queued.
  EXPECT_EQ(m->grid->PostInputFilter(*m->grid, menu2::Input_Down, true, false, false), -1);
  EXPECT_EQ(m->grid->PostInputFilter(*m->grid, menu2::Input_Down, false, false, true), 0) << "drag steps pass";
  ASSERT_EQ(m->input_queue.size(), 1u);
  EXPECT_TRUE(m->input_queue.front().repeat);
  std::vector<int> seen;
  m->on_input = [&](const varune::inputter::state_t&, menu2::CMenu2&, Input_ID& code, bool&, bool&) {
    seen.push_back(code);
    // The code is passed by reference, so the hook can replace it. The first call turns Down into
    // End, which takes the cursor from row 0 to row 5. The second leaves Input_None, so the queued
    // Up applies and the cursor goes to row 4. The code is recorded before it is overwritten.
    code = seen.size() == 1 ? menu2::Input_End : menu2::Input_None;
    return false;
  };
  varune::inputter::state_t state = owner->input();
  EXPECT_EQ(m->grid->GetCursor().row, 5) << "rewritten to the last row";
  EXPECT_FALSE(state.input_enabled);
  m->grid->PostInputFilter(*m->grid, menu2::Input_Up, false, false, false);
  owner->input();
  EXPECT_EQ(m->grid->GetCursor().row, 4) << "0 falls back to the queued code";
  EXPECT_EQ(seen, (std::vector<int>{menu2::Input_Down, menu2::Input_Up}));
  // A used state drops the queues.
  m->grid->PostInputFilter(*m->grid, menu2::Input_Up, false, false, false);
  // The fields are decide, column, row and by pointer. Both queues hold an entry here, so the step
  // with input disabled has to empty both, and the cursor must stay on row 4 despite the queued
  // Up.
  m->result_queue.push_back({true, 0, 1, false});
  owner->input(false);
  EXPECT_TRUE(m->input_queue.empty());
  EXPECT_TRUE(m->result_queue.empty());
  EXPECT_EQ(m->grid->GetCursor().row, 4);
}

TEST_F(ListMenuTest, DecideAndCancelReachTheHooksWithTheRowItemAndValue) {
  MakeDevice(sys::gfx::Backend::Null);
  auto m = Make(20, false, {400, 300}, 200, 4);
  AddRows(*m, 3);
  // This row goes straight into the grid and not through the menu's own add calls, so no value is
  // stored for it. The hook gets a null value pointer, which the recorder writes as -1.
  m->grid->AppendItem(CMenu2Item("no value"));  // index 0: no value
  Frame();
  struct Call {
    std::string kind;
    std::string text;
    int value;
    bool by_pointer;
  };
  std::vector<Call> calls;
  auto hook = [&calls](const char* kind) {
    // The kind is captured by value because this inner lambda outlives the call that makes it,
    // while the list of calls is captured by reference so that both hooks add to one record.
    return [&calls, kind](const varune::inputter::state_t&, CMenu2Item* item, const any::CAny* value, bool p) {
      calls.push_back({kind, item ? item->text : "(none)", value ? static_cast<int>(value->as_int()) : -1, p});
      return true;
    };
  };
  m->on_decide = hook("decide");
  m->on_cancel = hook("cancel");
  m->pending_row = 2;
  Frame();
  m->grid->PostInputFilter(*m->grid, menu2::Input_Decide, false, false, false);
  m->grid->PostInputFilter(*m->grid, menu2::Input_Down, false, false, false);
  m->grid->PostInputFilter(*m->grid, menu2::Input_Decide, false, false, false);
  m->grid->PostInputFilter(*m->grid, menu2::Input_Cancel, false, false, false);
  // This notice is in the result queue before the step begins, so it is delivered ahead of those
  // that the four queued keys produce. Row 9 does not exist among four rows, and the hook is still
  // called, with a null item.
  m->result_queue.push_back({true, 0, 9, true});  // out of range
  // One step works through everything in order: row 2 is decided, Down moves to row 3, that row is
  // decided, and the cancel arrives without an item. A decide therefore refers to the row the
  // cursor was on when its key was handled, not to the row it ends on.
  owner->input();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].kind, "decide");
  EXPECT_EQ(calls[0].text, "(none)");
  EXPECT_TRUE(calls[0].by_pointer);
  EXPECT_EQ(calls[1].text, "  row2");
  EXPECT_EQ(calls[1].value, 2);
  EXPECT_EQ(calls[2].text, "no value");
  EXPECT_EQ(calls[2].value, -1);
  EXPECT_EQ(calls[3].kind, "cancel");
  EXPECT_EQ(calls[3].text, "(none)");

  // Only a cancel hook: decide notices are skipped; no hooks: discarded.
  calls.clear();
  m->on_decide = {};
  m->grid->PostInputFilter(*m->grid, menu2::Input_Decide, false, false, false);
  m->grid->PostInputFilter(*m->grid, menu2::Input_Cancel, false, false, false);
  owner->input();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, "cancel");
  m->on_cancel = {};
  m->grid->PostInputFilter(*m->grid, menu2::Input_Cancel, false, false, false);
  owner->input();
  EXPECT_TRUE(m->result_queue.empty());
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(ListMenuTest, AHeldTriggerDropsPageUpWhilePadButtonFourIsHeld) {
  MakeDevice(sys::gfx::Backend::Null);
  auto m = Make(20, false, {400, 300}, 200, 4);
  input.xinput = std::make_unique<DIXInputRecord>();
  input.xinput->current.flags = kXInputLeftTriggerFlag;
  struct Case {
    Input_ID code;
    int button;
    bool by_pointer;
    bool queued;
  };
  // While the trigger is held, each of four codes is dropped if its own pad button is down: 4 for
  // PageUp, 5 for PageDown, 3 for Decide and 2 for Cancel. The second case has the wrong button
  // for its code and the last one comes from the pointer, so both are queued.
  const Case cases[] = {
      {menu2::Input_PageUp, 4, false, false},   {menu2::Input_PageUp, 5, false, true},
      {menu2::Input_PageDown, 5, false, false}, {menu2::Input_Decide, 3, false, false},
      {menu2::Input_Cancel, 2, false, false},   {menu2::Input_PageUp, 4, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " button " + std::to_string(c.button));
    // The buttons are cleared first so that each case holds exactly one; a button left over from
    // the case before could drop a code that should be queued.
    std::fill(std::begin(input.pad_state.js.rgbButtons), std::end(input.pad_state.js.rgbButtons), 0);
    input.pad_state.js.rgbButtons[c.button] = 0x80;
    m->input_queue.clear();
    // The answer is -1 whether the code was queued or dropped, so the grid does not act on it in
    // either case. The size of the queue is what tells the two apart.
    EXPECT_EQ(m->grid->PostInputFilter(*m->grid, c.code, false, c.by_pointer, false), -1);
    EXPECT_EQ(m->input_queue.size(), c.queued ? 1u : 0u);
  }
  input.xinput->current.flags = 0;  // no trigger: nothing is dropped
  input.pad_state.js.rgbButtons[4] = 0x80;
  m->input_queue.clear();
  m->grid->PostInputFilter(*m->grid, menu2::Input_PageUp, false, false, false);
  EXPECT_EQ(m->input_queue.size(), 1u);
}

// --- Two columns ---

TEST_F(ListMenuTest, TwoColumnsPageSidewaysAndKeepTheCursorInTheValueColumn) {
  MakeDevice(sys::gfx::Backend::Null);
  auto m = Make(20, true, {400, 300}, 300, 4);
  for (int i = 0; i < 12; ++i) m->add_pair_item("label", std::to_string(i), any::CAny(i), 0xFFFFFFFFu, 0, 0);
  // Left, Right and the shifted keys become plain paging and end keys, so a sideways key turns the
  // page instead of changing the column. Input_None as the result means the filter has no
  // replacement, as for Up and Decide, and also for Left when the drag flag is set.
  const std::pair<Input_ID, Input_ID> map[] = {
      {menu2::Input_Left, menu2::Input_PageUp},    {menu2::Input_Right, menu2::Input_PageDown},
      {menu2::Input_ShiftPageUp, menu2::Input_PageUp}, {menu2::Input_ShiftPageDown, menu2::Input_PageDown},
      {menu2::Input_ShiftHome, menu2::Input_Home}, {menu2::Input_ShiftEnd, menu2::Input_End},
      {menu2::Input_Up, menu2::Input_None},        {menu2::Input_Decide, menu2::Input_None},
  };
  for (auto [in, out] : map) EXPECT_EQ(m->grid->PreInputFilter(*m->grid, in, false, false, false), out) << in;
  EXPECT_EQ(m->grid->PreInputFilter(*m->grid, menu2::Input_Left, false, false, true), menu2::Input_None);
  // The menu has to be drawn once before the key presses below, because the container's input pass
  // reaches a grid through the stamp left by its last draw.
  Frame();
  // Here the grid's cursor hook is still in place, so a cursor set to column 0 is moved to column
  // 1 at once and not at a later prepare.
  m->grid->SetCursor({0, 3}, false);
  EXPECT_EQ(m->grid->GetCursor(), (menu2::Cell{1, 3}));
  ASSERT_NE(m->grid->CursorAppearance(), nullptr);
  EXPECT_TRUE(m->grid->CursorAppearance()->whole_row);
  // Right pages down through the grid as a one-column grid would.
  menu2::CWidgets::Instance()->Update(0);  // keys are seen up first
  input.keys[205] = 0x80;  // right, through the container's input pass
  menu2::CWidgets::Instance()->Update(0);
  input.keys[205] = 0;
  ASSERT_EQ(m->input_queue.size(), 1u);
  EXPECT_EQ(m->input_queue.front().code, menu2::Input_PageDown);
  owner->input();
  EXPECT_EQ(m->grid->GetCursor().column, 1);
  EXPECT_GT(m->grid->GetCursor().row, 3);
}

TEST_F(ListMenuTest, BackQuotesSplitTheTextIntoPiecesDrawnAtOnePlace) {
  MakeDevice(sys::gfx::Backend::Null);
  auto m = Make(20, false, {400, 300}, 300, 4);
  m->add_item(CMenu2Item("A`B`C"), CMenu2Item(), any::CAny(1));
  // The split flag is worked out from the text when the item is added. A text without a back quote
  // loses the flag even if the caller passes it, and "A`B`C" gains it without asking.
  m->add_item(CMenu2Item("plain", menu_t::kSplitFlag), CMenu2Item(), any::CAny(2));
  Frame();
  EXPECT_TRUE(m->grid->GetItemAt(0, 0)->flags & menu_t::kSplitFlag);
  EXPECT_FALSE(m->grid->GetItemAt(0, 1)->flags & menu_t::kSplitFlag);
  struct Glyph {
    std::uint32_t code;
    float x;
  };
  std::vector<Glyph> glyphs;
  SetGlyphDrawObserverForTest(
      [](const GlyphDrawTrace& t, void* out) {
        // Blanks are left out, and so is any glyph that is not opaque white, which leaves out the
        // shadow passes. Each remaining character is then counted once.
        if (t.code != ' ' && (t.colour >> 24) == 0xFF && (t.colour & 0xFFFFFF) == 0xFFFFFF) {
          static_cast<std::vector<Glyph>*>(out)->push_back({t.code, t.x});
        }
      },
      &glyphs);
  m->prefix = "*";
  // The cell is drawn directly with parameters built by hand, so the glyphs recorded are those of
  // this one item and not of the frame or the second row.
  CMenu2Item::SDrawParam p;
  p.font = m->grid->GetFont();
  p.item = m->grid->GetItemAt(0, 0);
  p.cell = {0, 0};
  p.x = 10;
  p.y = 10;
  p.w = 300;
  p.h = 24;
  m->grid->ItemDraw(*m->grid, p);
  SetGlyphDrawObserverForTest(nullptr, nullptr);
  std::vector<std::uint32_t> codes;
  for (const Glyph& g : glyphs) codes.push_back(g.code);
  EXPECT_EQ(codes, (std::vector<std::uint32_t>{'A', '*', 'B', '*', 'C'}));
  ASSERT_EQ(glyphs.size(), 5u);
  // A has no prefix and starts at the left edge, where both stars start as well. B and C follow
  // their stars, so they share a place one star's width further right.
  EXPECT_EQ(glyphs[0].x, glyphs[1].x) << "every piece starts at the same place";
  EXPECT_EQ(glyphs[1].x, glyphs[3].x);
  EXPECT_EQ(glyphs[2].x, glyphs[4].x);
}

// Every row's glyphs, read on the recording device, lie inside the menu and
// on their own row (where the cursor band is), the last row's too: list menus
// of one and two columns and grid menus whose font is set by a height, at
// several font sizes, with Japanese and Latin texts.
TEST_F(ListMenuTest, EveryRowsGlyphsLieInsideTheMenuOnTheirOwnRow) {
  MakeDevice(sys::gfx::Backend::Null);
  struct Case {
    const char* name;
    int kind;  // 0 one column, 1 two columns, 2 a grid menu of automatic size
    std::int32_t font_size;
  };
  const Case cases[] = {{"list 16", 0, 16}, {"list 20", 0, 20}, {"list 28", 0, 28}, {"pair 20", 1, 20},
                        {"pair 24", 1, 24}, {"grid 20", 2, 20}, {"grid 26", 2, 26}};
  // "もどる", "削除", "Belongings", "Leave" (Shift-JIS).
  const std::vector<std::string> texts = {"\x82\xe0\x82\xc7\x82\xe9", "\x8d\xed\x8f\x9c", "Belongings", "Leave"};
  struct Drawn {
    float x, y, bottom;
    D3DCOLOR colour;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<menu_t> list;
    std::shared_ptr<menu2::CMenu2> grid;
    if (c.kind == 2) {
      grid = menu2::CMenu2::Create(300, 200);
      grid->SetFont(c.font_size, kNaN);
      for (const std::string& t : texts) grid->AppendItem(CMenu2Item(t, CMenu2Item::AlignCentre));
    } else {
      list = Make(c.font_size, c.kind == 1, {400, 300}, kNaN, -1);
      for (const std::string& t : texts) {
        if (c.kind == 1) {
          list->add_item(CMenu2Item(t), CMenu2Item("1"), any::CAny(1));
        } else {
          list->add_text_row(2, t, any::CAny(1), 0xFFFFFFFFu, 0);
        }
      }
    }
    // The first frame does the layout before any glyph is recorded. The observer is set for the
    // second frame, so positions from an unfinished layout do not get into the list.
    Frame();
    menu2::CMenu2& g = grid ? *grid : *list->grid;
    g.AutoSize();
    std::vector<Drawn> drawn;
    SetGlyphDrawObserverForTest(
        [](const GlyphDrawTrace& t, void* out) {
          if (t.code != ' ') {
            static_cast<std::vector<Drawn>*>(out)->push_back(
                {t.x, t.y, t.y + static_cast<float>(t.source.bottom - t.source.top), t.colour});
          }
        },
        &drawn);
    Frame();
    SetGlyphDrawObserverForTest(nullptr, nullptr);
    const float top = g.position[1], bottom = g.position[1] + g.size[1], row = g.GetCellSize().second;
    ASSERT_GT(row, 0.0f);
    EXPECT_EQ(bottom - top, row * static_cast<float>(texts.size())) << "the menu is its rows";
    std::vector<int> per_row(texts.size(), 0);
    // Values of the second column are drawn 12 % of the font's height lower.
    const float value_left = g.position[0] + g.GetCellSize().first;
    // Integer division again: the pair menus use fonts of 20 and 24, and both give a drop of 2
    // pixels.
    const float value_drop = c.kind == 1 ? static_cast<float>(c.font_size * 12 / 100) : 0.0f;
    for (const Drawn& d : drawn) {
      if (d.colour != 0xFFFFFFFFu) continue;  // the shadow passes
      EXPECT_GE(d.y, top);
      EXPECT_LE(d.bottom, bottom + (d.x >= value_left ? value_drop : 0.0f));
      const float centre = (d.y + d.bottom) * 0.5f;
      // The floor matters above the menu. A centre 5 pixels over the top with rows of 24 gives
      // -0.2, which a plain cast would turn into row 0; the floor gives -1, and the check below
      // catches it.
      const int r = static_cast<int>(std::floor((centre - top) / row));
      ASSERT_TRUE(r >= 0 && r < static_cast<int>(texts.size())) << "a glyph centred at " << centre;
      ++per_row[static_cast<std::size_t>(r)];
      // Centred on its row within a pixel or two, so the cursor band covers it.
      EXPECT_NEAR(centre, top + (static_cast<float>(r) + 0.5f) * row, 2.0f) << "row " << r;
    }
    // Each row's own glyphs (a Japanese character is one glyph; the pair rows'
    // value "1" too).
    const int extra = c.kind == 1 ? 1 : 0;
    EXPECT_EQ(per_row, (std::vector<int>{3 + extra, 2 + extra, 10 + extra, 5 + extra}));
    list.reset();
    grid.reset();
    // A new owner gives the next case empty draw and input containers.
    owner = std::make_unique<ListOwner>();
  }
}

// --- Scripted steps ---

TEST_F(ListMenuTest, AScriptedDecideTakesThreePassesWithAPrepareBetween) {
  MakeDevice(sys::gfx::Backend::Null);
  auto m = Make(20, false, {400, 300}, 200, 4);
  AddRows(*m, 4);
  m->make_aux_button(menu_t::close_slot, 1021, 1022, 1023, nullptr, any::CAny(), nullptr,
                     std::make_unique<menu_t::close_traits_t>());
  m->pending_row = 3;
  Frame();
  ASSERT_EQ(m->grid->GetCursor().row, 3);
  std::vector<std::pair<std::string, int>> decided;
  m->on_decide = [&](const varune::inputter::state_t&, CMenu2Item* item, const any::CAny* value, bool) {
    decided.push_back({item ? item->text : "", value ? static_cast<int>(value->as_int()) : -1});
    return true;
  };
  m->queue_scripted_decide();
  // The hover state is set by hand, with no pointer over the button, so the reset to 0 below can
  // be put down to the scripted input.
  m->button(menu_t::close_slot)->state = 1;
  owner->input();
  EXPECT_EQ(m->pending_row, 0);
  EXPECT_TRUE(m->input_queue.empty());
  EXPECT_EQ(m->button(menu_t::close_slot)->state, 0) << "scripted input idles the buttons";
  owner->input();  // no prepare yet: nothing moves
  EXPECT_TRUE(m->input_queue.empty());
  // The waiting step stays in the queue and is tried again at the next pass, so an input step
  // without a prepare delays the script but loses nothing.
  EXPECT_EQ(m->script_queue.size(), 1u);
  Frame();
  EXPECT_EQ(m->grid->GetCursor().row, 0);
  owner->input();
  ASSERT_EQ(m->input_queue.size(), 1u);
  EXPECT_EQ(m->input_queue.front().code, menu2::Input_Decide);
  EXPECT_TRUE(decided.empty());
  owner->input();
  ASSERT_EQ(decided.size(), 1u);
  EXPECT_EQ(decided[0], (std::pair<std::string, int>{"  row0", 0}));
  EXPECT_TRUE(m->script_queue.empty());
}

TEST_F(ListMenuTest, AScriptedCancelTakesTwoPasses) {
  MakeDevice(sys::gfx::Backend::Null);
  auto m = Make(20, false, {400, 300}, 200, 4);
  AddRows(*m, 4);
  Frame();
  int cancels = 0;
  m->on_cancel = [&](const varune::inputter::state_t&, CMenu2Item* item, const any::CAny*, bool) {
    EXPECT_EQ(item, nullptr);
    ++cancels;
    return true;
  };
  // A cancel does not depend on the cursor's row, so no prepare is needed between the pass that
  // queues the key and the pass that calls the hook.
  m->queue_scripted_cancel();
  owner->input();
  ASSERT_EQ(m->input_queue.size(), 1u);
  EXPECT_EQ(m->input_queue.front().code, menu2::Input_Cancel);
  EXPECT_EQ(cancels, 0);
  varune::inputter::state_t state = owner->input();
  EXPECT_EQ(cancels, 1);
  EXPECT_FALSE(state.input_enabled);
}

// --- Drawing ---

// The lines of the log between two markers.
std::vector<std::string> Between(const std::vector<std::string>& log, const std::string& a, const std::string& b) {
  auto first = std::find(log.begin(), log.end(), "Marker " + a);
  auto last = std::find(log.begin(), log.end(), "Marker " + b);
  if (first == log.end() || last == log.end() || last < first) return {"(markers missing)"};
  return {first + 1, last};
}

std::size_t Draws(const std::vector<std::string>& lines) {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
    // Searching backwards from position 0 can match at the start of the line alone, so this is a
    // test for a prefix.
    return l.rfind("DrawPrimitiveUP", 0) == 0 || l.rfind("DrawIndexedPrimitiveUP", 0) == 0;
  }));
}

TEST_F(ListMenuTest, InlineUntilOpenedThenTheLayeredPassDraws) {
  MakeDevice(sys::gfx::Backend::Null);
  ASSERT_FALSE(varune::widget::menu::registration_alive());
  // The priorities -1 and 1 place the markers on either side of the menu, which has priority 0.
  // Whatever the owner draws for the menu therefore falls between them in the log.
  auto before = std::make_shared<Marker>("before", -1);
  auto after = std::make_shared<Marker>("after", 1);
  owner->draws.add(before);
  auto m = Make(20, false, {400, 300}, 200, 4);
  owner->draws.add(after);
  AddRows(*m, 4);
  auto never = Make(20, false, {800, 300}, 200, 4);
  // It is taken out of the draw container alone. The input container still has it and its grid
  // still exists, so missing draws are what set it apart from the other menu.
  owner->draws.remove(never.get());  // made but never drawn
  AddRows(*never, 4);

  menu2::CWidgets* widgets = menu2::CWidgets::Instance();
  // Empties the log of the calls made during the set-up, so that the lines taken next belong to
  // this frame.
  sys::gfx::TakeCallLog();
  // The steps of Frame are written out here because a marker has to go between the owner's draw
  // and the container's.
  owner->draw();
  sys::gfx::RecordCall("Marker widgets");
  widgets->Draw();
  sys::gfx::RecordCall("Marker end");
  std::vector<std::string> log = sys::gfx::TakeCallLog();
  EXPECT_GT(Draws(Between(log, "before", "after")), 0u) << "drawn in the owner's order";
  EXPECT_EQ(Draws(Between(log, "widgets", "end")), 0u) << "not again by the container";
  EXPECT_EQ(m->grid->drawnFrame, widgets->currentFrame);
  EXPECT_FALSE(m->grid->visible);
  EXPECT_FALSE(never->grid->visible);
  widgets->AdvanceFrame();

  // The stamp lets the container's input pass reach the grid next frame.
  widgets->Update(0);  // keys are seen up first
  input.keys[208] = 0x80;  // down
  widgets->Update(0);
  EXPECT_FALSE(m->input_queue.empty()) << "the drawn menu gets input";
  EXPECT_TRUE(never->input_queue.empty()) << "the undrawn one does not";
  input.keys[208] = 0;

  m->open();
  EXPECT_TRUE(varune::widget::menu::registration_alive());
  owner->draw();
  sys::gfx::RecordCall("Marker widgets");
  widgets->Draw();
  sys::gfx::RecordCall("Marker end");
  log = sys::gfx::TakeCallLog();
  EXPECT_EQ(Draws(Between(log, "before", "after")), 0u);
  EXPECT_GT(Draws(Between(log, "widgets", "end")), 0u) << "the layered pass draws it";
  EXPECT_TRUE(m->grid->visible);
  EXPECT_FALSE(never->grid->visible);
  widgets->AdvanceFrame();

  m.reset();
  // The other menu is still alive at this point, but it was not opened and so holds no share of
  // the token.
  EXPECT_FALSE(varune::widget::menu::registration_alive()) << "the token dies with the opened menu";
}

TEST_F(ListMenuTest, InputAndPrepareHoldTheMenuWhileHooksDropIt) {
  MakeDevice(sys::gfx::Backend::Null);
  auto m = Make(20, false, {400, 300}, 200, 4);
  AddRows(*m, 4);
  Frame();
  std::weak_ptr<menu_t> weak = m;
  m->on_decide = [&m](const varune::inputter::state_t&, CMenu2Item*, const any::CAny*, bool) {
    // The hook captures the test's own pointer by reference, and that pointer is the last strong
    // reference outside the menu. The hook is also a member of the menu, so input has to hold the
    // menu until it returns; otherwise the lambda would be destroyed while it runs, with a second
    // key still queued.
    m.reset();  // the owner lets go of the menu
    return true;
  };
  m->grid->PostInputFilter(*m->grid, menu2::Input_Decide, false, false, false);
  m->grid->PostInputFilter(*m->grid, menu2::Input_Down, false, false, false);
  // Called as a container would without a reference of its own.
  menu_t* raw = m.get();
  varune::inputter::state_t state;
  state.input_enabled = true;
  raw->input(state);
  EXPECT_FALSE(state.input_enabled);
  // The hold ends with the call. Had input kept the menu any longer, the weak pointer would still
  // be valid and the container would not be empty.
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(menu2::CWidgets::Instance()->Empty());
}

TEST_F(ListMenuTest, OpeningAndClosingTwiceLeavesTheContainerEmptyAndSerialsRestart) {
  MakeDevice(sys::gfx::Backend::Null);
  for (int round = 0; round < 2; ++round) {
    auto m = Make(20, true, {640, 360}, 300, 4);
    m->set_title("Title", 0xFFFFFFFFu);
    AddRows(*m, 12);
    m->make_aux_button(menu_t::close_slot, 1021, 1022, 1023, nullptr, any::CAny(), nullptr,
                       std::make_unique<menu_t::close_traits_t>());
    m->open();
    Frame();
    // The serial is 1 in the second round too, because numbering starts again once no widget is
    // alive. A widget left over from the first round would give a higher number here.
    EXPECT_EQ(m->grid->serial, 1u) << round;
    m.reset();
    EXPECT_TRUE(menu2::CWidgets::Instance()->Empty());
    EXPECT_EQ(menu2::toolkit_serials().live, 0u);
  }
}

// --- Buttons ---

class ListButtons : public ListMenuTest {
 protected:
  // The order matters: the hooks and both buttons are in place before the menu opens, and the
  // frame at the end gives the buttons their hit rectangles, which stay NaN until a prepare has
  // placed them. PointAt relies on that frame.
  void SetUp() override {
    ListMenuTest::SetUp();
    MakeDevice(sys::gfx::Backend::Null);
    menu = Make(20, false, {640, 360}, 200, 4);
    AddRows(*menu, 8);
    menu->on_left = [this](const varune::inputter::state_t&, CMenu2Item*, const any::CAny*, bool repeat, bool) {
      fires.push_back({"left", now, repeat});
      return true;
    };
    menu->on_cancel = [this](const varune::inputter::state_t&, CMenu2Item*, const any::CAny*, bool) {
      fires.push_back({"close", now, false});
      return true;
    };
    storage = menu->make_aux_button(menu_t::left_slot, 1026, 1027, 1028, nullptr, any::CAny(), nullptr,
                                    std::make_unique<menu_t::left_traits_t>());
    menu->make_aux_button(menu_t::close_slot, 1021, 1022, 1023, nullptr, any::CAny(), nullptr,
                          std::make_unique<menu_t::close_traits_t>());
    menu->open();
    Frame();
  }
  void TearDown() override {
    // The menu goes before the base class unloads the image table and releases the fonts and the
    // device.
    menu.reset();
    ListMenuTest::TearDown();
  }
  // Points at the middle of a button's hit rectangle (or outside it).
  void PointAt(menu_t::button_slot_t slot, bool inside = true) {
    const auto* b = menu->button(slot);
    ASSERT_FALSE(std::isnan(b->hit[0]));
    // The rectangle is stored as left, top, right, bottom. The point (5, 5) serves as outside
    // because the menu lies around (640, 360), far from that corner.
    pointer_x = inside ? static_cast<int>((b->hit[0] + b->hit[2]) / 2) : 5;
    pointer_y = inside ? static_cast<int>((b->hit[1] + b->hit[3]) / 2) : 5;
  }

  struct Fire {
    std::string name;
    double t;
    bool repeat;
    // The times are compared exactly. That works because a fire copies the clock value set by the
    // step and no arithmetic is done on it.
    bool operator==(const Fire&) const = default;
  };
  std::shared_ptr<menu_t> menu;
  std::shared_ptr<varune::virtual_t> storage;
  std::vector<Fire> fires;
};

TEST_F(ListButtons, TheArrowsRepeatWhileHeldOnTheFakeClock) {
  // Each case: steps of (time, pointer inside, button down); the fires.
  struct StepIn {
    double t;
    bool inside;
    bool down;
  };
  struct Case {
    const char* name;
    std::vector<StepIn> steps;
    std::vector<Fire> fires;
  };
  // The delay is 0.5 and the interval 0.04. In "hold" the press at 1.1 first fires at 1.61, 1.63
  // is too soon after that, 1.66 fires as a repeat, and the release adds nothing. In "click" the
  // release at 1.3 comes before the delay, so it fires itself. In "drag out and back" the return
  // at 1.7 does not fire; 1.81 does, marked as a repeat.
  const Case cases[] = {
      {"click", {{1.0, true, false}, {1.1, true, true}, {1.3, true, false}}, {{"left", 1.3, false}}},
      {"hold",
       {{1.0, true, false}, {1.1, true, true}, {1.5, true, true}, {1.61, true, true}, {1.63, true, true},
        {1.66, true, true}, {1.7, true, false}},
       {{"left", 1.61, false}, {"left", 1.66, true}}},
      {"drag out and back",
       {{1.0, true, false}, {1.1, true, true}, {1.3, false, true}, {1.7, true, true}, {1.81, true, true},
        {1.82, true, false}},
       {{"left", 1.81, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fires.clear();
    for (const StepIn& s : c.steps) {
      PointAt(menu_t::left_slot, s.inside);
      Step(s.t, s.down);
    }
    EXPECT_EQ(fires, c.fires);
    // A step with the button up separates the cases, so the next one starts from a released mouse
    // even though its clock goes back to 1.0.
    Step(5.0, false);
  }
}

TEST_F(ListButtons, TheCloseButtonFiresOnReleaseInsideOnly) {
  PointAt(menu_t::close_slot);
  Step(1.0, false);
  Step(1.1, true);
  Step(2.5, true);  // held long: never repeats
  EXPECT_TRUE(fires.empty());
  Step(2.6, false);
  EXPECT_EQ(fires, (std::vector<Fire>{{"close", 2.6, false}}));
  fires.clear();
  Step(3.0, true);
  PointAt(menu_t::close_slot, false);
  Step(3.1, true);
  // State 3 is a press that began on the button while the pointer is now outside it. Letting go in
  // this state fires nothing.
  EXPECT_EQ(menu->button(menu_t::close_slot)->state, 3);
  Step(3.2, false);
  EXPECT_TRUE(fires.empty());
}

TEST_F(ListButtons, AClickOnTheCloseButtonsLowerHalfClosesAndDecidesNothing) {
  int decides = 0;
  menu->on_decide = [&decides](const varune::inputter::state_t&, CMenu2Item*, const any::CAny*, bool) {
    ++decides;
    return true;
  };
  const auto* close = menu->button(menu_t::close_slot);
  ASSERT_FALSE(std::isnan(close->hit[0]));
  // The part of the button over the first row's cell.
  pointer_x = static_cast<int>(close->hit[0]) + 3;
  pointer_y = static_cast<int>(close->hit[3]) - 3;
  const menu2::Cell under = menu->grid->HitTest(pointer_x, pointer_y, false);
  EXPECT_LT(under.column, 0) << "the grid leaves the button's area to the button";
  Step(1.0, false);
  Step(1.1, true);
  Step(1.2, false);
  // A further step with the button up shows that one click gives one close and that the release is
  // not counted again.
  Step(1.3, false);
  EXPECT_EQ(fires, (std::vector<Fire>{{"close", 1.2, false}}));
  EXPECT_EQ(decides, 0);
}

TEST_F(ListButtons, APageTurnRebuildKeepsTheArrowRepeating) {
  PointAt(menu_t::left_slot);
  Step(1.0, false);
  Step(1.1, true);
  Step(1.61, true);
  ASSERT_EQ(fires.size(), 1u);
  // The owner rebuilds the menu under the pointer with the stored state.
  auto rebuilt = Make(20, false, {640, 360}, 200, 4);
  AddRows(*rebuilt, 8);
  // The hook is copied while the old menu still exists, so fires from both menus go into the same
  // list.
  rebuilt->on_left = menu->on_left;
  varune::inputter::state_t capture;
  // With the owner's input list in the state, the new button can take over the mouse capture at
  // once and does not have to wait for another press.
  capture.input_list = &owner->inputs;
  auto again = rebuilt->make_aux_button(menu_t::left_slot, 1026, 1027, 1028, nullptr, any::CAny(), &capture,
                                        std::make_unique<menu_t::left_traits_t>(storage));
  // The stored state is shared and not copied, so the new button is already pressed when it is
  // made and goes on with the running repeat.
  EXPECT_EQ(again, storage);
  EXPECT_EQ(rebuilt->button(menu_t::left_slot)->state, 2);
  EXPECT_EQ(owner->inputs.capture.lock().get(), static_cast<varune::inputter::node_t*>(rebuilt.get()));
  menu.reset();
  rebuilt->open();
  Frame();
  Step(1.66, true);
  EXPECT_EQ(fires.back(), (Fire{"left", 1.66, true}));
  Step(1.7, true);
  Step(1.71, true);
  EXPECT_EQ(fires.back(), (Fire{"left", 1.71, true}));
  Step(1.72, false);
  // The three fires are at 1.61, 1.66 and 1.71. The step at 1.7 adds none, and neither does the
  // release, because the press has already fired; the release does give up the capture.
  EXPECT_EQ(fires.size(), 3u);
  EXPECT_TRUE(owner->inputs.capture.expired());
  menu = rebuilt;
}

TEST_F(ListButtons, ButtonsHideBehindAnotherLayerAndHoverHoldsACursorRequest) {
  auto* left = menu->button(menu_t::left_slot);
  EXPECT_NE(left->image, nullptr);
  PointAt(menu_t::left_slot);
  Step(1.0, false);
  EXPECT_EQ(left->state, 1);
  Frame();
  ASSERT_TRUE(left->cursor_hold);
  // The value held is the cursor type, and it is also the index of the token list looked up below.
  // The manager keeps weak references, so the request lapses when the button drops its token.
  EXPECT_EQ(*left->cursor_hold, 2);
  auto& requests = varune::input_info::cursor_manager().requests;
  ASSERT_TRUE(requests);
  const auto& type2 = requests->tokens[2];
  EXPECT_TRUE(std::any_of(type2.begin(), type2.end(),
                          [&](const std::weak_ptr<int>& t) { return t.lock() == left->cursor_hold; }));
  // Another list opened on top: this one's buttons go.
  auto top = Make(20, false, {200, 200}, 100, 2);
  AddRows(*top, 2);
  top->open();
  // The new list takes the top place when it opens, and this menu's buttons are cleared at its
  // next prepare. The image, the hit rectangle and the cursor token go together, so a hidden
  // button can be neither hit nor keep its cursor.
  Frame();
  EXPECT_EQ(left->image, nullptr);
  EXPECT_TRUE(std::isnan(left->hit[0]));
  EXPECT_TRUE(std::isnan(menu->button(menu_t::close_slot)->hit[0]));
  EXPECT_FALSE(left->cursor_hold);
  top.reset();
  menu->open();
  Frame();
  EXPECT_NE(left->image, nullptr);
  EXPECT_FALSE(std::isnan(menu->button(menu_t::close_slot)->hit[0]));
}

TEST_F(ListButtons, ButtonsSitAtTheCornersOfTheBody) {
  const RECT view = menu->grid->GetViewRect();
  const auto* left = menu->button(menu_t::left_slot);
  const auto* close = menu->button(menu_t::close_slot);
  // 16 x 32 centred on the middle of the left edge; 24 x 24 on the top right.
  const float mid = std::nearbyint((view.top + view.bottom) * 0.5f);
  // Each offset is half the picture's size, 8 and 16 for the arrow and 12 for the close button.
  // The further 0.5 moves the rectangle by half a pixel.
  EXPECT_EQ(left->hit[0], view.left - 8 - 0.5f);
  EXPECT_EQ(left->hit[1], mid - 16 - 0.5f);
  EXPECT_EQ(close->hit[2], view.right + 12 - 0.5f);
  EXPECT_EQ(close->hit[1], view.top - 12 - 0.5f);
  // The menu here is a plain temporary with no shared_ptr owning it. Making a button needs a
  // reference to the menu itself, so a menu has to be owned by a shared_ptr before it is given
  // buttons.
  EXPECT_THROW(menu_t(0, 20, false, {0, 0}, 100, 2).make_aux_button(menu_t::close_slot, 1021, 0, 0, nullptr,
                                                                    any::CAny(), nullptr,
                                                                    std::make_unique<menu_t::close_traits_t>()),
               std::bad_weak_ptr);
}

}  // namespace VARUNE_TEST_NS

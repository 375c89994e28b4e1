// The grid menu without a device: items and dirty bits, layout and
// scrolling, cursor moves, tab order, pointer input and hover hints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/shell_settings.h"
#include "sys/input.h"
#include "tests/widget/widget_fixture.h"
#include "widget/menu2/menu2.h"

namespace VARUNE_TEST_NS {

using namespace widgettest;
using menu2::Cell;
using menu2::CMenu2;
using menu2::CMenu2Item;


// A vertical scroll bar with fixed parts, 10 px wide, relative to its place:
// the thumb is rows 20..40, the track 0..200.
class FakeBar : public menu2::CScrollBarAppearance {
 public:
  FakeBar() : CScrollBarAppearance(0, 200, 0) {}
  void Refresh() override {}
  void Draw(const menu2::appearance_param_t&) override {}
  // Gives the rows t to b below the bar's place, 5 pixels to each side of it. The parts meet at 20
  // and 40 without gap or overlap, and they do not follow the scroll, so a test can aim at by + 30
  // and be on the thumb.
  menu2::FloatRect At(const menu2::appearance_param_t& p, float t, float b) const {
    return {p.x - 5, p.y + t, p.x + 5, p.y + b};
  }
  menu2::FloatRect GetThumbRect(const menu2::appearance_param_t& p) override { return At(p, 20, 40); }
  menu2::FloatRect GetBarRect(const menu2::appearance_param_t& p) override { return At(p, 0, 200); }
  menu2::FloatRect GetRectBeforeThumb(const menu2::appearance_param_t& p) override { return At(p, 0, 20); }
  menu2::FloatRect GetRectAfterThumb(const menu2::appearance_param_t& p) override { return At(p, 40, 200); }
};

// A 16 x 16 arrow button at its place.
class FakeButton : public menu2::CButtonAppearance {
 public:
  void Refresh() override {}
  void Draw(const menu2::appearance_param_t&) override {}
  menu2::FloatRect GetRect(const menu2::appearance_param_t& p) override { return {p.x, p.y, p.x + 16, p.y + 16}; }
};

// One call of a menu's result callback. The cell is empty when the callback was handed a null
// pointer, as happens on a cancel.
struct Result {
  bool decided;
  std::optional<Cell> cell;
  bool byPointer;
};


// Keeps the menus of a test alive and records what they report: results through the callback given
// to Make, and pointer warps through the input environment. Tests feed events straight into a menu
// with Send or Click.
class GridMenu : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // Warps are recorded here, so key moves in a test can be checked without moving a real
    // pointer.
    varune::input_info::environment().warp_pointer = [this](int x, int y) { warps.push_back({x, y}); };
    // The setting outlives the test, so the value found here is kept for TearDown to put back.
    saved_auto_move_ = CursorAutoMove;
    CursorAutoMove = 1;
    // Minus one stands for no target. A test can then recognise a requested glide by a value of 0
    // or more.
    GetFrameState().cursor_target_x = GetFrameState().cursor_target_y = -1;
  }
  void TearDown() override {
    // The menus' callbacks point at this fixture, so they are dropped before anything else is
    // taken down.
    menus.clear();
    CursorAutoMove = saved_auto_move_;
    GetFrameState().cursor_target_x = GetFrameState().cursor_target_y = -1;
    sys::SetSystemDragSizeForTest(-1, -1);
    WidgetTest::TearDown();
  }

  // A menu at (100, 100) with columns of the given cell counts; cells named
  // "c<column>r<row>"; results recorded.
  CMenu2& Make(std::vector<int> counts, float w = 300, float h = 240) {
    auto menu = CMenu2::Create(100, 100, w, h, [this](CMenu2&, bool decided, const Cell* cell, bool pointer) {
      // The cell is copied at once, because the recorded result is read long after the callback's
      // pointer has gone.
      results.push_back({decided, cell ? std::optional<Cell>(*cell) : std::nullopt, pointer});
    });
    menu->ResizeColumns(static_cast<int>(counts.size()));
    for (int c = 0; c < static_cast<int>(counts.size()); ++c) {
      CMenu2::InsertScope scope(*menu, c);
      for (int r = 0; r < counts[static_cast<std::size_t>(c)]; ++r) {
        menu->AppendItem("c" + std::to_string(c) + "r" + std::to_string(r));
      }
    }
    menus.push_back(menu);
    return *menu;
  }
  // The place must hold an item, since GetItem returns null for an empty one.
  static void Disable(CMenu2& m, int c, int r) { m.GetItem({c, r})->flags |= CMenu2Item::Disabled; }
  // Feeds one event to the menu and returns the reply flags. With kEventDown a button or key goes
  // down; Click passes 0 for its release.
  static std::uint32_t Send(CMenu2& m, menu2::Input_ID id, std::uint32_t flags, int x = 0, int y = 0) {
    return m.Input({id, flags, x, y}, 0);
  }
  // The centre of a cell on the screen.
  static std::pair<int, int> Centre(CMenu2& m, Cell c) {
    const CMenu2::FRect r = m.GetCellRect(c);
    // The cast drops fractions: a cell from 100 to 124 has its centre at 112.
    return {static_cast<int>((r.x0 + r.x1) / 2), static_cast<int>((r.y0 + r.y1) / 2)};
  }
  // Takes separate points for press and release, so that different ones make a dragged click.
  void Click(CMenu2& m, menu2::Input_ID button, int x, int y, int rx, int ry) {
    Send(m, button, menu2::kEventDown, x, y);
    Send(m, button, 0, rx, ry);
  }

  std::vector<std::shared_ptr<CMenu2>> menus;
  std::vector<Result> results;
  std::vector<std::pair<int, int>> warps;

 private:
  int saved_auto_move_ = 1;
};

// --- Object and dirty bits ---

TEST_F(GridMenu, ANewMenuHasOneEmptyColumnAndItsContentIsItsView) {
  CMenu2& m = Make({0});
  EXPECT_EQ(m.ColumnCount(), 1);
  // An empty column and an unused header both answer with null, so callers have to check before
  // they use an item.
  EXPECT_EQ(m.GetItem({0, 0}), nullptr);
  EXPECT_EQ(m.GetItem({-1, 0}), nullptr);
  // The sizes are read after Layout, which works them out. Empty content counts as being as large
  // as the view, 300 by 240, which leaves nothing to scroll.
  m.Layout();
  EXPECT_EQ(m.contentSize[0], m.viewSize[0]);
  EXPECT_EQ(m.contentSize[1], m.viewSize[1]);
  EXPECT_EQ(m.viewSize[0], 300);
  EXPECT_EQ(m.viewSize[1], 240);
}

TEST_F(GridMenu, ResizeColumnsCountsZeroAsOneAndKeepsTheInsertColumn) {
  CMenu2& m = Make({1, 1, 1});
  EXPECT_TRUE(m.ResizeColumns(0));
  EXPECT_EQ(m.ColumnCount(), 1);
  m.ResizeColumns(4);
  // Column 2 exists from three columns upwards. Shrinking to 2 would remove the column being
  // filled, so it is refused and the count stays at 4, while shrinking to 3 still works.
  m.insertColumn = 2;
  EXPECT_FALSE(m.ResizeColumns(2));
  EXPECT_EQ(m.ColumnCount(), 4);
  EXPECT_TRUE(m.ResizeColumns(3));
  EXPECT_EQ(m.ColumnCount(), 3);
  m.insertColumn = -1;  // the header column never blocks
  EXPECT_TRUE(m.ResizeColumns(1));
}

TEST_F(GridMenu, SettersSetTheirDirtyBitsOnlyOnAChange) {
  // The first function passes values the menu already has, the second a different one. The bits
  // are compared as a whole, so a setter that raises one bit too many fails as well.
  struct Case {
    const char* name;
    std::function<void(CMenu2&)> same, changed;
    std::uint32_t bits;
  };
  const Case cases[] = {
      {"wrap", [](CMenu2& m) { m.SetWrap(false, false); }, [](CMenu2& m) { m.SetWrap(true, false); }, 0xf30},
      {"cell size", [](CMenu2& m) { m.SetCellSize(0, 0); }, [](CMenu2& m) { m.SetCellSize(50, 20); }, 0x1000001},
      {"position", [](CMenu2& m) { m.SetPosition(100, 100); }, [](CMenu2& m) { m.SetPosition(10, 100); }, 0x10000},
      {"size", [](CMenu2& m) { m.SetSize(300, 240); }, [](CMenu2& m) { m.SetSize(300, 200); }, 0x1000001},
      {"header size", [](CMenu2& m) { m.SetHeaderSize(FLT_MIN, FLT_MIN); },
       [](CMenu2& m) { m.SetHeaderSize(40, FLT_MIN); }, 0x1000001},
  };
  for (const Case& c : cases) {
    CMenu2& m = Make({2});
    // Filling the menu has already raised bits, which would hide what the setter does.
    m.changeFlags = 0;
    c.same(m);
    EXPECT_EQ(m.changeFlags, 0u) << c.name;
    c.changed(m);
    EXPECT_EQ(m.changeFlags, c.bits) << c.name;
  }
}

TEST_F(GridMenu, AssigningAnItemAdvancesRevisionsAndUserPointersAreOverwrittenInPlace) {
  CMenu2Item a("a"), b("b");
  EXPECT_EQ(a.Revision(), 1u);
  // The target does not take over the source's number but moves its own on. Whoever remembered the
  // old revision therefore sees a change, even though both items started at 1.
  a = b;
  EXPECT_EQ(a.Revision(), 2u);
  EXPECT_EQ(b.Revision(), 1u);
  EXPECT_EQ(a.text, "b");
  // A move alters the source too, so its revision advances along with the target's.
  a = std::move(b);
  EXPECT_EQ(a.Revision(), 3u);
  EXPECT_EQ(b.Revision(), 2u);

  int x = 0, y = 0;
  CMenu2Item item;
  EXPECT_EQ(item.GetUserPointer(), nullptr);
  // While the item holds an integer GetUserPointer answers null, so the 7 is not mistaken for an
  // address.
  item.SetUserInt(7);
  EXPECT_EQ(item.GetUserPointer(), nullptr);
  item.SetUserPointer(&x);
  EXPECT_EQ(item.UserKind(), 3);
  EXPECT_EQ(item.GetUserPointer(), &x);
  item.SetUserPointer(&y);
  EXPECT_EQ(item.UserKind(), 3);
  EXPECT_EQ(item.GetUserPointer(), &y);
}

// Colour setters: each of the three colours that changes moves the revision
// on by one; the revision never becomes 0.
TEST(MenuItem, ColourSettersCountOnlyTheColoursThatChange) {
  // Dim halves red, green and blue and keeps the alpha: FF becomes 7F, and 01 becomes 00 because
  // the half is dropped.
  EXPECT_EQ(CMenu2Item::Dim(0x80FF0000u), 0x807F0000u);
  EXPECT_EQ(CMenu2Item::Dim(0xFF010101u), 0xFF000000u);
  // The constructor derives the dimmed third colour itself, and filling the colours does not count
  // as a change.
  const CMenu2Item red("r", 0, 0xFFFF0000u);
  EXPECT_EQ(red.colour[2], 0xFF7F0000u);
  EXPECT_EQ(red.Revision(), 1u);

  // The second value is how many of the three stored colours differ afterwards. For 0xFFFFFFFE it
  // is 2, because FE and FF both halve to 7F and the dimmed colour comes out the same.
  struct case_t {
    std::uint32_t colour;
    std::uint32_t added;
  };
  const case_t cases[] = {
      {0xFFFFFFFFu, 0},  // the stored colour
      {0xFF00FF00u, 3},
      {0xFFFFFFFEu, 2},  // the dimmed colour stays 0xFF7F7F7F
  };
  for (const case_t& c : cases) {
    CMenu2Item item("x");
    item.SetColor(c.colour);
    EXPECT_EQ(item.Revision(), 1u + c.added) << std::hex << c.colour;
    EXPECT_EQ(item.colour[0], c.colour);
    EXPECT_EQ(item.colour[1], c.colour);
    EXPECT_EQ(item.colour[2], CMenu2Item::Dim(c.colour));
  }

  CMenu2Item item("x");
  // Green goes undimmed into the three colours. From white that is three changes, 1 to 4, and
  // repeating it changes nothing.
  item.SetGreen();
  EXPECT_EQ(item.Revision(), 4u);
  item.SetGreen();
  EXPECT_EQ(item.Revision(), 4u);
  for (std::uint32_t c : item.colour) EXPECT_EQ(c, 0xFF40FF80u);

  item.SetRevision(0xFFFFFFFFu);
  item.SetColor(0xFFFFFFFFu);  // the first change wraps to 1, not 0; two more follow
  EXPECT_EQ(item.Revision(), 3u);
  item.SetRevision(0xFFFFFFFFu);
  // Touch moves the revision on by one without changing a colour, and skips 0 in the same way.
  item.Touch();
  EXPECT_EQ(item.Revision(), 1u);
}

TEST_F(GridMenu, AppendingAnItemMarksTheLayoutAndTheCopyDropsTheCache) {
  CMenu2& m = Make({1});
  m.changeFlags = 0;
  m.AppendItem("x");
  // The mask asks for these bits and leaves open whether others are raised too.
  EXPECT_EQ(m.changeFlags & 0x7010001u, 0x7010001u);
  CMenu2Item& item = *m.GetItem({0, 0});
  item.MakeCache();
  ASSERT_NE(item.Cache(), nullptr);
  // A cache describes the text it was measured from. If it survived the assignment, the new text
  // would be drawn with the old layout.
  item = CMenu2Item("y");
  EXPECT_EQ(item.Cache(), nullptr);
}

// --- Layout ---

TEST_F(GridMenu, HeaderColumnIsOneCellWideOnlyWhenSomeHeaderTextIsNotEmpty) {
  CMenu2& m = Make({2, 2, 2}, 400, 240);
  {
    // Column -1 is the header column. It has items here, but as their texts are empty it takes no
    // width, and three columns share the 400 pixels.
    CMenu2::InsertScope scope(m, -1);
    m.AppendItem("");
    m.AppendItem("");
  }
  m.Layout();
  EXPECT_EQ(m.headerCell[0], 0);
  EXPECT_FLOAT_EQ(m.cellSize[0], 400.0f / 3);
  m.GetItem({-1, 1})->text = "side";
  // The text is a plain member, so writing to it raises no dirty bit. The bit is set by hand to
  // make Layout look at the header texts again.
  m.changeFlags |= CMenu2::kMeasure;
  m.Layout();
  // The header now counts as a fourth cell: 400 / 4 = 100, which leaves 300 for the three columns.
  EXPECT_EQ(m.cellSize[0], 100);
  EXPECT_EQ(m.headerCell[0], 100);
  EXPECT_EQ(m.viewSize[0], 300);
}

TEST_F(GridMenu, AutomaticHeightCountsTheLongestColumnAndTheTitles) {
  // FLT_MIN marks a width or height that AutoSize is to work out.
  CMenu2& m = Make({3, 5}, FLT_MIN, FLT_MIN);
  m.AutoSize();
  // The longer column decides: 5 cells of 24 make 120. Adding 0.9 before truncating lifts most
  // fractions to the next pixel and leaves a whole number as it is.
  EXPECT_EQ(m.size[1], std::trunc(5 * 24 + 0 + 0.9f));
  m.SetColumnTitle(CMenu2Item("Name"), 0);
  m.AutoSize();
  // A title on one column is enough to add a title row of 24 pixels, giving 144.
  EXPECT_EQ(m.size[1], std::trunc(5 * 24 + 24 + 0.9f));
  EXPECT_EQ(m.position[1], 100);  // a given position stays
  // An automatic position centres the menu on the logical screen.
  auto centred = CMenu2::Create();
  centred->AppendItem("x");
  // A height of 0 leaves the automatic cell height, which is the 24 expected below.
  centred->SetCellSize(100, 0);
  centred->AutoSize();
  EXPECT_EQ(centred->size[1], std::trunc(24 + 0.9f));
  EXPECT_EQ(centred->position[0], std::trunc((1280 - centred->size[0]) * 0.5f + 0.5f));
  // With a height of 24 this is 348 + 0.5, cut to 348.
  EXPECT_EQ(centred->position[1], std::trunc((720 - centred->size[1]) * 0.5f + 0.5f));
}

TEST_F(GridMenu, ScrollOffsetsAreClampedAndSnapped) {
  CMenu2& m = Make({10}, 200, 96);  // 4 rows of 24 in view, 10 in content
  m.SetScrollOffset(0, 1000);
  // The furthest offset is the content less the view, 240 - 96 = 144, so 1000 is cut to that.
  EXPECT_EQ(m.GetScrollOffset(), std::make_pair(0.0f, 240.0f - 96.0f));
  // The drawn offset is rounded to whole rows, with halves going up: 33.6 becomes 24, 36 becomes
  // 48 and 9.6 becomes 0.
  struct Snap {
    float requested, drawn;
  };
  for (const Snap s : {Snap{1.4f * 24, 24}, Snap{1.5f * 24, 48}, Snap{0.4f * 24, 0}}) {
    m.SetScrollOffset(0, s.requested);
    EXPECT_EQ(m.GetDrawnScrollOffset().second, s.drawn) << s.requested;
  }
  CMenu2& fits = Make({2}, 200, 96);
  // Content smaller than the view leaves no range, so both directions are held at 0.
  fits.SetScrollOffset(50, 50);
  EXPECT_EQ(fits.GetScrollOffset(), std::make_pair(0.0f, 0.0f));
  EXPECT_EQ(fits.GetDrawnScrollOffset(), std::make_pair(0.0f, 0.0f));
}

TEST_F(GridMenu, AMenuPartlyOffScreenClipsItsBodyToTheScreen) {
  CMenu2& m = Make({4}, 300, 200);
  m.SetPosition(-50, 600);
  m.Layout();
  // The menu spans -50 to 250 across and 600 to 800 down; what remains on the 1280 by 720 screen
  // is 0 to 250 and 600 to 720.
  const RECT body = m.bodyClip[0];
  EXPECT_EQ(body.left, 0);
  EXPECT_EQ(body.top, 600);
  EXPECT_EQ(body.right, 250);
  EXPECT_EQ(body.bottom, 720);
  EXPECT_EQ(m.bodyClip[3].right, 1280);
}

TEST_F(GridMenu, ScrollIntoViewWithMarginBringsACellAboutHalfAViewFromTheEdge) {
  CMenu2& m = Make({40}, 200, 240);  // 10 rows in view
  // Row 9 is the last one in view and starts at 216. To stand 96 pixels from the top it needs an
  // offset of 120, which is five whole rows.
  EXPECT_TRUE(m.ScrollIntoViewWithMargin({0, 9}, 0.2f));
  const float top = m.GetCellRect({0, 9}).y0 - static_cast<float>(m.GetViewRect().top);
  EXPECT_EQ(top, 96);  // 4 cells from the top, in whole cells
  EXPECT_EQ(std::fmod(m.GetDrawnScrollOffset().second, 24.0f), 0.0f);
  // A cell in the middle does not move the view.
  EXPECT_FALSE(m.ScrollIntoViewWithMargin({0, 9}, 0.2f));
  // Near the top edge it goes the other way.
  EXPECT_TRUE(m.ScrollIntoViewWithMargin({0, 5}, 0.2f));
  // At an offset of 120 row 5 lies right at the top edge. Scrolling back to 0 puts it at its own
  // distance, 5 x 24 = 120.
  EXPECT_EQ(m.GetCellRect({0, 5}).y0 - static_cast<float>(m.GetViewRect().top), 120);
}

// A thumb position for a menu that fits its view is its range's start (no
// division by an empty range).
TEST_F(GridMenu, ScrollBarOfAMenuThatFitsKeepsItsThumbAtTheStart) {
  CMenu2& m = Make({2}, 200, 240);
  // A value other than 0 shows that the update really writes the start of the range and does not
  // just leave it there.
  m.bars[0].appearance->position = 77;
  m.changeFlags |= 0x30;
  m.UpdateDecorations();
  EXPECT_EQ(m.bars[0].appearance->position, 0);
}

// --- Cursor moves ---

TEST_F(GridMenu, CursorMovesTable) {
  struct Case {
    const char* name;
    std::vector<int> columns;
    // Moving sideways past the edge needs both flags: from {2, 1} right stays put with wrapColumns
    // alone and reaches {0, 1} when wrapRows is set too.
    bool wrapColumns, wrapRows;
    std::vector<Cell> disabled;
    Cell start;
    // The number of the move, matched by the case names: 1 up, 2 down, 3 left, 4 right, 10 page
    // down, 14 last row, 15 first column. A page is 10 rows here, from a height of 240 and rows of
    // 24.
    int id;
    // A held key stops at the edge although wrapping is on; a new press is needed to go round.
    bool repeat;
    Cell expected;
  };
  const Case cases[] = {
      {"down wraps to the first selectable row", {5, 5}, false, true, {{1, 0}}, {1, 4}, 2, false, {1, 1}},
      {"repeat stops at the last row", {5, 5}, false, true, {}, {1, 4}, 2, true, {1, 4}},
      {"up wraps to the last row", {5}, false, true, {}, {0, 0}, 1, false, {0, 4}},
      {"column wrap alone does not wrap right", {3, 3, 3}, true, false, {}, {2, 1}, 4, false, {2, 1}},
      {"column wrap alone does not wrap left", {3, 3, 3}, true, false, {}, {0, 1}, 3, false, {0, 1}},
      {"both wrap: right wraps", {3, 3, 3}, true, true, {}, {2, 1}, 4, false, {0, 1}},
      {"a disabled cell is skipped", {6}, false, false, {{0, 2}}, {0, 1}, 2, false, {0, 3}},
      {"disabled cells to the end: no move", {4}, false, false, {{0, 2}, {0, 3}}, {0, 1}, 2, false, {0, 1}},
      {"a row without an item in a short column is selectable", {5, 2}, false, false, {}, {0, 4}, 4, false, {1, 4}},
      {"page down", {20}, false, false, {}, {0, 0}, 10, false, {0, 10}},
      {"last row", {20}, false, false, {}, {0, 3}, 14, false, {0, 19}},
      {"first column", {1, 1, 1}, false, false, {}, {2, 0}, 15, false, {0, 0}},
  };
  for (const Case& c : cases) {
    menus.clear();
    CMenu2& m = Make(c.columns);
    m.SetWrap(c.wrapColumns, c.wrapRows);
    // Written straight to the field, because SetCursor would search on from a disabled cell and
    // the case would not start where it says.
    m.cursor = c.start;
    for (Cell d : c.disabled) Disable(m, d.column, d.row);
    m.ExecuteInput(c.id, c.repeat, false);
    EXPECT_EQ(m.GetCursor(), c.expected) << c.name;
  }
}

TEST_F(GridMenu, SetCursorOntoADisabledCellSearchesOnAndTurnsBackAtTheEdge) {
  CMenu2& m = Make({5});
  for (int r : {2, 3, 4}) Disable(m, 0, r);
  EXPECT_TRUE(m.SetCursor({0, 3}, false));
  EXPECT_EQ(m.cursor, (Cell{0, 1}));  // down to the edge, then back past the start

  CMenu2& all = Make({3});
  // With no selectable cell in the column the search fails, and the cursor must stay at its old
  // cell even though that one is disabled as well.
  for (int r : {0, 1, 2}) Disable(all, 0, r);
  all.cursor = {0, 0};
  EXPECT_FALSE(all.SetCursor({0, 2}, false));
  EXPECT_EQ(all.cursor, (Cell{0, 0}));
}

// A single column leaves nowhere to go sideways, so these keys move by the rows in view, 120 / 24
// = 5.
TEST_F(GridMenu, InAOneColumnMenuLeftAndRightPage) {
  CMenu2& m = Make({20}, 200, 120);  // 5 rows a page
  Send(m, menu2::Input_Right, menu2::kEventDown);
  EXPECT_EQ(m.GetCursor(), (Cell{0, 5}));
  Send(m, menu2::Input_Left, menu2::kEventDown);
  EXPECT_EQ(m.GetCursor(), (Cell{0, 0}));
}

TEST_F(GridMenu, WheelAtTheLastRowWrapsOnlyAfterAPause) {
  CMenu2& m = Make({5});
  m.SetWrap(false, true);
  m.cursor = {0, 3};
  // Sets the test clock before sending the event, because the time between notches decides whether
  // the wheel wraps.
  auto notch = [&](double at) {
    now = at;
    Send(m, menu2::Input_WheelDown, menu2::kEventDown);
    return m.GetCursor().row;
  };
  EXPECT_EQ(notch(100.0), 4);
  EXPECT_EQ(notch(100.1), 4);  // at the end, 0.1 s after the last notch
  // The last row was reached 0.35 s earlier, and still there is no wrap: a notch that moves
  // nothing restarts the pause too. The next one comes 0.35 s after this one and does wrap.
  EXPECT_EQ(notch(100.35), 4);  // 0.25 s after the last one (each notch counts)
  EXPECT_EQ(notch(100.7), 0);   // more than 0.3 s: wraps
}

TEST_F(GridMenu, KeyMovesCarryThePointerAlong) {
  CMenu2& m = Make({5});
  Send(m, menu2::Input_Down, menu2::kEventDown);
  ASSERT_EQ(warps.size(), 1u);
  const CMenu2::FRect r = m.GetCellRect({0, 1});
  // The pointer lands 6 pixels inside the right edge, which leaves the text uncovered in wide
  // cells. In a cell narrower than 12 pixels the centre lies further right and is used instead.
  EXPECT_EQ(warps[0].first, static_cast<int>(std::max((r.x0 + r.x1) / 2, r.x1 - 6)));
  EXPECT_EQ(warps[0].second, static_cast<int>(r.y1 - 3));
}

// --- Tab order ---

TEST_F(GridMenu, TabOrderGoesBySerialAndSkipsWhatIsNoGridMenu) {
  CMenu2& a = Make({1});
  // Created between the two menus, so its serial lies between theirs and the step from the first
  // to the second has to pass over it.
  auto probe = MakeProbe("probe");
  CMenu2& b = Make({1});
  CMenu2& c = Make({1});
  auto front = [] { return widgets()->Front(); };
  EXPECT_TRUE(a.ExecuteInput(menu2::Input_NextTab, false, false));
  EXPECT_EQ(front(), &b);
  EXPECT_TRUE(b.ExecuteInput(menu2::Input_NextTab, false, false));
  EXPECT_EQ(front(), &c);
  EXPECT_TRUE(c.ExecuteInput(menu2::Input_NextTab, false, false));
  EXPECT_EQ(front(), &a);  // wraps
  // Going back from the lowest serial wraps to the highest.
  EXPECT_TRUE(a.ExecuteInput(menu2::Input_PrevTab, false, false));
  EXPECT_EQ(front(), &c);
  b.SetEnabled(false);
  EXPECT_TRUE(c.ExecuteInput(menu2::Input_PrevTab, false, false));
  EXPECT_EQ(front(), &a);  // the disabled one is no candidate
  // From the keyboard the pointer glides to the new menu's cursor.
  EXPECT_GE(GetFrameState().cursor_target_x, 0);
}

TEST_F(GridMenu, ALayerWithOneGridMenuKeepsIt) {
  CMenu2& a = Make({1});
  auto probe = MakeProbe("probe");
  // The two now share a layer, but the probe is no grid menu and so no candidate. The call below
  // still returns true although the front widget stays the same.
  widgets()->JoinLayer(probe.get(), &a);
  EXPECT_TRUE(a.ExecuteInput(menu2::Input_NextTab, false, true));
  EXPECT_EQ(widgets()->Front(), &a);
}

// --- Pointer ---

TEST_F(GridMenu, LeftClickOnTheCursorCellDecidesAndRightClickCancelsWithoutACell) {
  CMenu2& m = Make({3});
  auto [x, y] = Centre(m, {0, 0});
  // The cursor of a new menu is at {0, 0}, so the click meets it there and decides at once.
  Click(m, menu2::Input_LeftClick, x, y, x, y);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].decided);
  EXPECT_EQ(results[0].cell, (Cell{0, 0}));
  EXPECT_TRUE(results[0].byPointer);

  Click(m, menu2::Input_RightClick, 5, 5, 5, 5);  // outside the menu
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[1].decided);
  EXPECT_EQ(results[1].cell, std::nullopt);

  // A click on another cell than the cursor's decides nothing.
  auto [x2, y2] = Centre(m, {0, 2});
  // Click sends no pointer move ahead of the press, so the cursor has not followed the pointer to
  // this cell.
  Click(m, menu2::Input_LeftClick, x2, y2, x2, y2);
  EXPECT_EQ(results.size(), 2u);
}

TEST_F(GridMenu, APressMovedBeyondTheDragSizeStillDecidesOnTheCursorCell) {
  // Fixes the limit so the test does not depend on the system's setting: the 20 pixels used below
  // are a drag, the 2 pixels are not.
  sys::SetSystemDragSizeForTest(4, 4);
  CMenu2& m = Make({3});
  auto [x, y] = Centre(m, {0, 0});
  Click(m, menu2::Input_LeftClick, x, y, x + 20, y);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].cell, (Cell{0, 0}));
  // Through the reports-no-cell path a dragged press does not count.
  m.decideNoCell = true;
  Click(m, menu2::Input_LeftClick, x, y, x + 20, y);
  EXPECT_EQ(results.size(), 1u);
  Click(m, menu2::Input_LeftClick, x, y, x + 2, y);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].cell, std::nullopt);
}

TEST_F(GridMenu, DraggingTheThumbAwayFromTheBarRestoresThePress) {
  CMenu2& m = Make({40}, 200, 240);
  // The fake's thumb has known rows, so the press at by + 30 is sure to hit it.
  m.bars[0].appearance = std::make_shared<FakeBar>();
  m.onTopLayer = true;
  m.UpdateDecorations();
  ASSERT_TRUE(m.vbarVisible);
  const float bx = m.bars[0].param.x, by = m.bars[0].param.y;
  const int px = static_cast<int>(bx), py = static_cast<int>(by + 30);
  ASSERT_EQ(m.HitTest(px, py, false), (Cell{-2, 0}));
  Send(m, menu2::Input_LeftClick, menu2::kEventDown, px, py);
  // No release has been sent, so this move drags the thumb. The content scrolls and the cursor is
  // carried along to a later row.
  const std::uint32_t drag = Send(m, menu2::Input_PointerMove, 0, px, py + 50);
  EXPECT_EQ(drag & 0xbu, 0xbu);
  EXPECT_GT(m.GetScrollOffset().second, 0);
  EXPECT_GT(m.GetCursor().row, 0);
  // 120 pixels to the side is too far from the bar. The offset and the cursor go back to what they
  // were at the press, although the button is still down.
  const std::uint32_t strayed = Send(m, menu2::Input_PointerMove, 0, px + 120, py + 50);
  EXPECT_EQ(strayed & 0x2u, 0x2u);
  EXPECT_EQ(m.GetScrollOffset().second, 0);
  EXPECT_EQ(m.GetCursor(), (Cell{0, 0}));
}

TEST_F(GridMenu, HeldDecideDoesNotRepeatAndPadButtonThreeAloneIsDropped) {
  CMenu2& m = Make({3});
  // A repeat comes from a key that is held down; if it counted, one long press would decide again
  // and again.
  Send(m, menu2::Input_Decide, menu2::kEventDown | menu2::kEventRepeat);
  EXPECT_TRUE(results.empty());
  Send(m, menu2::Input_Decide, menu2::kEventDown);
  EXPECT_EQ(results.size(), 1u);
  // Held moves still repeat.
  Send(m, menu2::Input_Down, menu2::kEventDown | menu2::kEventRepeat);
  EXPECT_EQ(m.GetCursor(), (Cell{0, 1}));

  // From here a decide press is checked against the pad's buttons: with button 3 as the sole one
  // down it is dropped, and with button 0 down as well it goes through.
  m.decideNeedsHeldKey = true;
  input.device_flags |= 4;
  // DirectInput marks a pressed button with the high bit of its byte.
  input.pad_state.js.rgbButtons[3] = 0x80;
  Send(m, menu2::Input_Decide, menu2::kEventDown);
  EXPECT_EQ(results.size(), 1u);
  input.pad_state.js.rgbButtons[0] = 0x80;
  Send(m, menu2::Input_Decide, menu2::kEventDown);
  EXPECT_EQ(results.size(), 2u);
}

TEST_F(GridMenu, HitCodesTable) {
  CMenu2& m = Make({40}, 200, 240);
  m.bars[0].appearance = std::make_shared<FakeBar>();
  for (auto& a : m.arrows) a.appearance = std::make_shared<FakeButton>();
  m.onTopLayer = true;
  m.SetScrollOffset(0, 48);  // up and down arrows both show
  m.UpdateDecorations();
  ASSERT_TRUE(m.arrowVisible[0] && m.arrowVisible[2]);
  const float bx = m.bars[0].param.x, by = m.bars[0].param.y;
  // The thumb sits where the drawn scroll puts it in the fake: rows 20..40.
  struct Case {
    int x, y;
    bool empty;
    Cell expected;
  };
  const Case cases[] = {
      {static_cast<int>(bx), static_cast<int>(by + 30), false, {-2, 0}},
      {static_cast<int>(bx), static_cast<int>(by + 10), false, {-3, 0}},
      {static_cast<int>(bx), static_cast<int>(by + 100), false, {-4, 0}},
      {static_cast<int>(m.arrows[0].param.x + 8), static_cast<int>(m.arrows[0].param.y + 2), false, {-5, 0}},
      {static_cast<int>(m.arrows[2].param.x + 8), static_cast<int>(m.arrows[2].param.y + 8), false, {-5, 2}},
      {1200, 700, false, {-1, 0}},
      {1200, 700, true, {-6, 0}},
      {110, 110, false, {0, 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m.HitTest(c.x, c.y, c.empty), c.expected) << c.x << "," << c.y;
  }
  // A press on the down arrow moves the cursor a row.
  Send(m, menu2::Input_LeftClick, menu2::kEventDown, static_cast<int>(m.arrows[2].param.x + 8),
       static_cast<int>(m.arrows[2].param.y + 8));
  EXPECT_EQ(m.GetCursor(), (Cell{0, 1}));
}

TEST_F(GridMenu, HoveringACellMovesTheCursorThere) {
  CMenu2& m = Make({3});
  auto [x, y] = Centre(m, {0, 2});
  const std::uint32_t flags = Send(m, menu2::Input_PointerMove, 0, x, y);
  EXPECT_EQ(flags & menu2::kInputPointerOver, menu2::kInputPointerOver);
  EXPECT_EQ(m.GetCursor(), (Cell{0, 2}));
  // The pointer now passes over this cell as if it were not there, so the reply lacks the flag
  // that the ordinary cell gave.
  m.GetItem({0, 1})->flags |= CMenu2Item::PointerThrough;
  auto [x1, y1] = Centre(m, {0, 1});
  EXPECT_EQ(Send(m, menu2::Input_PointerMove, 0, x1, y1) & menu2::kInputPointerOver, 0u);
}

// --- Hints ---

TEST_F(GridMenu, HoveringAnItemWithASubTextRequestsABalloonAtItsTop) {
  // Both settings outlive the test and are put back at its end.
  const int savedTime = BalloonTime, savedEnable = BalloonEnable;
  BalloonTime = 500;
  BalloonEnable = 1;
  CMenu2& m = Make({3});
  m.GetItem({0, 1})->subText = "a hint";
  auto [x, y] = Centre(m, {0, 1});
  Send(m, menu2::Input_PointerMove, 0, x, y);
  const menu2::BalloonRequest* request = widgets()->PendingBalloon();
  ASSERT_NE(request, nullptr);
  const CMenu2::FRect r = m.GetCellRect({0, 1});
  EXPECT_EQ(request->x, r.x0 + (r.x1 - r.x0) / 2);
  // The balloon points at half the cell's height but no lower than 16 pixels: a row of 24 gives
  // 12, and one taller than 32 would give 16.
  EXPECT_EQ(request->y, r.y0 + std::min((r.y1 - r.y0) / 2, 16.0f));
  // The setting is in milliseconds and the request in seconds, so 500 becomes 0.5.
  EXPECT_DOUBLE_EQ(request->delay, 0.5);
  // The menu keeps the id of its request, which ties the pending balloon to this hover; 0 means
  // that it has none.
  EXPECT_EQ(m.hover.hint.id, request->id);
  // An item without a sub-text asks for nothing, and the earlier hint goes.
  auto [x2, y2] = Centre(m, {0, 2});
  Send(m, menu2::Input_PointerMove, 0, x2, y2);
  EXPECT_EQ(widgets()->PendingBalloon(), nullptr);
  EXPECT_EQ(m.hover.hint.id, 0u);
  BalloonTime = savedTime;
  BalloonEnable = savedEnable;
}

}  // namespace VARUNE_TEST_NS

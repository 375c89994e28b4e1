// Grid menu cursor and input: cursor moves, keys, pad, wheel and pointer,
// the hit test, hover hints and the pointer following the cursor.
#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/input.h"
#include "platform/process.h"
#include "platform/shell_settings.h"
#include "sys/input.h"
#include "vlib/input_info.h"
#include "vlib/scene_core.h"
#include "widget/menu2/menu2.h"

namespace menu2 {

namespace {

// With no clock set the time reads 0. A wheel stamp taken then is neither above nor below 0, so
// the quick-notch tests in RunInput fail and no notch is held back.
double Now() {
  const auto& clock = varune::input_info::environment().clock;
  return clock ? clock() : 0.0;
}

// How far, in pixels, the pointer may leave the middle line of a scroll bar before a thumb drag
// springs back to where it began. A distance of exactly 96 still drags.
constexpr float kThumbStray = 96.0f;

}  // namespace

// The row and column moves, over one axis at a time.
struct MenuMoves {
  CMenu2& m;
  bool warp;
  bool keepView;

  Cell At(bool rows, int k) const {
    return rows ? Cell{m.cursor.column, k} : Cell{k, m.cursor.row};
  }
  // Counts as at least 1 so that the last index never drops below 0.
  int Count(bool rows) const {
    return rows ? static_cast<int>(std::max(m.measuredRows, 1u)) : static_cast<int>(std::max(m.measuredColumns, 1u));
  }
  int Pos(bool rows) const { return rows ? m.cursor.row : m.cursor.column; }

  // Tries targets in order; the result of the first attempted one.
  template <class Targets>
  bool TryInOrder(bool rows, const Targets& targets) {
    for (int k : targets) {
      const auto [attempted, moved] = m.TryMoveTo(At(rows, k), warp, keepView);
      if (attempted) return moved;
    }
    return false;
  }

  // Tries the cell n steps back, stopped at 0, then those beyond it down to the start, and last
  // the ones between it and the cursor. From position 5 with n = 3 the order is 2, 1, 0, 3, 4, so
  // a disabled target is passed over in the direction of travel before a shorter step is taken. A
  // negative n becomes a forward move of the same length.
  bool Back(bool rows, int n) {
    if (n < 0) return Forward(rows, -n);
    m.Layout();
    const int cur = Pos(rows);
    const int first = std::max(cur - n, 0);
    std::vector<int> order{first};
    for (int k = first - 1; k >= 0; --k) order.push_back(k);
    for (int k = first + 1; k < cur; ++k) order.push_back(k);
    return TryInOrder(rows, order);
  }
  // Mirror of Back, stopped at the last position. With 10 rows, the cursor on 5 and n = 3, the
  // order is 8, 9, 7, 6.
  bool Forward(bool rows, int n) {
    if (n < 0) return Back(rows, -n);
    m.Layout();
    const int cur = Pos(rows), count = Count(rows);
    const int first = std::min(cur + n, count - 1);
    std::vector<int> order{first};
    for (int k = first + 1; k < count; ++k) order.push_back(k);
    for (int k = cur + n - 1; k > cur; --k) {
      // When cur + n runs past the end, the loop starts beyond the count, and this test drops what
      // is not below the first candidate. With 10 rows, cur = 7 and n = 5, it runs over 11, 10, 9,
      // 8 and keeps just 8.
      if (k < first) order.push_back(k);
    }
    return TryInOrder(rows, order);
  }
  // Falls back to Back when the menu does not wrap on this axis. Otherwise the target may be
  // negative: with 5 rows and the cursor on row 0, a step of 1 gives -1, which TryMoveTo refuses,
  // and the search goes on with 4, 3, 2, 1, 0. That is how the move comes round to the far end.
  bool WrapBack(bool rows, int n) {
    if (n < 0) return WrapForward(rows, -n);
    if (!(rows ? m.wrapRows : m.wrapColumns)) return Back(rows, n);
    m.Layout();
    const int count = Count(rows);
    const int target = Pos(rows) - n;
    std::vector<int> order{target};
    for (int k = std::min(target - 1, count - 1); k >= 0; --k) order.push_back(k);
    for (int k = count - 1; k > target; --k) order.push_back(k);
    return TryInOrder(rows, order);
  }
  // Here the target may pass the end. With 5 rows and the cursor on row 4, a step of 1 gives 5,
  // which is refused, and then 0, 1, 2, 3, 4 are tried.
  bool WrapForward(bool rows, int n) {
    if (n < 0) return WrapBack(rows, -n);
    if (!(rows ? m.wrapRows : m.wrapColumns)) return Forward(rows, n);
    m.Layout();
    const int count = Count(rows);
    const int target = Pos(rows) + n;
    std::vector<int> order{target};
    for (int k = std::max(target + 1, 0); k < count; ++k) order.push_back(k);
    for (int k = 0; k < target && k < count; ++k) order.push_back(k);
    return TryInOrder(rows, order);
  }
};

// Moves the cursor to the cell, or to the nearest choice along its line when that cell is
// disabled, and returns whether the cursor changed. Out-of-range input is clamped rather than
// refused, unlike in TryMoveTo.
bool CMenu2::SetCursor(Cell cell, bool scrollIntoView) {
  auto hold = Hold();
  Layout();
  const int rows = static_cast<int>(std::max(measuredRows, 1u));
  const int cols = static_cast<int>(std::max(measuredColumns, 1u));
  cell.row = std::clamp(cell.row, 0, rows - 1);
  cell.column = std::clamp(cell.column, 0, cols - 1);
  // A position without an item counts as enabled, so the cursor can rest on it.
  auto disabled = [this](Cell c) {
    const CMenu2Item* item = GetItem(c);
    return item && (item->flags & CMenu2Item::Disabled);
  };
  // The search runs along the row only if the column alone changed; otherwise it runs along the
  // column. It carries on in the direction of the move and turns round once at the edge. With 6
  // rows, the cursor on 1 and a disabled target 4, it tries 5, then 4, 3, 2, 1, 0. The second
  // meeting with an edge ends the loop, which is what keeps a fully disabled line from looping
  // forever.
  if (disabled(cell)) {
    const bool alongColumns = cell.row == cursor.row && cell.column != cursor.column;
    int step = alongColumns ? (cell.column < cursor.column ? -1 : 1) : (cell.row < cursor.row ? -1 : 1);
    const int limit = alongColumns ? cols : rows;
    int k = alongColumns ? cell.column : cell.row;
    bool reversed = false, found = false;
    for (;;) {
      const int next = k + step;
      if (next < 0 || next >= limit) {
        if (reversed) break;
        reversed = true;
        step = -step;
        continue;
      }
      k = next;
      const Cell c = alongColumns ? Cell{k, cell.row} : Cell{cell.column, k};
      if (!disabled(c)) {
        cell = c;
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  // Compared after the search, because that may have led back to the cell the cursor is on. Then
  // nothing changes and OnCursorMoved is not called.
  if (cell == cursor) return false;
  changeFlags |= kCursor;
  previousCursor = cursor;
  cursor = cell;
  if (cursorAppearance) {
    cursorAppearance->cell[0] = cursor.column;
    cursorAppearance->cell[1] = cursor.row;
    cursorAppearance->Restart();
  }
  if (OnCursorMoved) OnCursorMoved(*this, cursor);
  // Reads the member again, so if OnCursorMoved moved the cursor once more, the view follows the
  // final place.
  if (scrollIntoView) ScrollIntoView(cursor);
  return true;
}

// Brings the cursor's drawn position, visibility and appearance up to date, and does so only while
// kCursor is set. Layout comes first because Arrange may set that flag when the origin or the
// first visible cell has changed.
void CMenu2::UpdateCursor() {
  Layout();
  if (!(changeFlags & kCursor)) return;
  // Setting the cursor to its own cell clamps it to the present size of the menu and moves it off
  // a cell that has become disabled. The flag is cleared afterwards, since SetCursor sets it again
  // when it moves.
  SetCursor(cursor, false);
  changeFlags &= ~kCursor;
  // The origin is the place of the first visible cell. With column 5, first visible column 3,
  // cells 100 wide and origin 40, the cursor is drawn at 240. The casts keep the difference signed
  // for a cursor before the first visible cell.
  const float px = static_cast<float>(cursor.column - static_cast<int>(firstVisible[0])) * cellSize[0] + origin[0];
  const float py = static_cast<float>(cursor.row - static_cast<int>(firstVisible[1])) * cellSize[1] + origin[1];
  if (px != cursorParam.x || py != cursorParam.y) cursorParam.set_position(px, py);
  const CMenu2Item* item = GetItem(cursor);
  cursorShown = showCursor && !(item && (item->flags & CMenu2Item::HideCursor));
  if (cursorAppearance) {
    // The cursor is steady while the menu is inactive or not on the top layer.
    const bool steady = !(IsOnTopLayer() && active);
    if (steady != cursorAppearance->steady) {
      cursorAppearance->steady = steady;
      cursorAppearance->Restart();
    }
    const int state = DrawState();
    if (state != cursorAppearance->color_index) {
      cursorAppearance->color_index = state;
      cursorAppearance->Restart();
    }
    cursorAppearance->Restart();
  }
}

// Refreshes first, so the cell returned has been clamped to the current rows and columns.
Cell CMenu2::GetCursor() {
  UpdateCursor();
  return cursor;
}

CMenu2Item* CMenu2::RefreshCursor() {
  UpdateCursor();
  return GetItem(cursor);
}

// Returns whether the target could be tried at all, and whether the cursor moved. MenuMoves goes
// on to its next candidate only when the first value is false.
std::pair<bool, bool> CMenu2::TryMoveTo(Cell target, bool warpPointer, bool keepView) {
  Layout();
  const unsigned rows = std::max(measuredRows, 1u);
  // The casts turn negative coordinates into very large numbers, so one comparison refuses both
  // ends. Columns have no minimum of 1 here, so a menu without columns refuses every target.
  if (static_cast<unsigned>(target.column) >= measuredColumns || static_cast<unsigned>(target.row) >= rows) {
    return {false, false};
  }
  if (const CMenu2Item* item = GetItem(target); item && (item->flags & CMenu2Item::Disabled)) return {false, false};
  changeFlags |= kCursorBoth;
  bool moved;
  // Scrolls by as many cells as the cursor moved, which keeps it at the same place on screen until
  // the scroll range ends. Going from row 4 to row 7 with cells 24 high turns an offset of 48 into
  // 120. The old offset is saved first because OnCursorMoved may scroll.
  if (keepView) {
    const float scroll[2] = {requestedScroll[0], requestedScroll[1]};
    const Cell before = cursor;
    moved = SetCursor(target, false);
    SetScrollOffset(scroll[0] + static_cast<float>(cursor.column - before.column) * cellSize[0],
                    scroll[1] + static_cast<float>(cursor.row - before.row) * cellSize[1]);
  } else {
    moved = SetCursor(target, false);
  }
  ScrollIntoView(cursor);
  if (warpPointer) WarpPointerToCursor(true, true);
  return {true, moved};
}

// The Move methods wrap round where the menu allows it, and the Jump methods stop at the ends. A
// negative n goes back, and the result tells whether the cursor changed.
bool CMenu2::MoveRows(int n, bool warp) { return MenuMoves{*this, warp, false}.WrapForward(true, n); }
bool CMenu2::MoveColumns(int n, bool warp) { return MenuMoves{*this, warp, false}.WrapForward(false, n); }
bool CMenu2::JumpRows(int n, bool warp) { return MenuMoves{*this, warp, false}.Forward(true, n); }
bool CMenu2::JumpColumns(int n, bool warp) { return MenuMoves{*this, warp, false}.Forward(false, n); }

// Carries out one input id after RunInput has filtered and translated it; the arrow buttons and
// scroll bar tracks come here directly. The result is true for a cursor move, a switch to another
// menu or a report.
bool CMenu2::ExecuteInput(int id, bool repeat, bool byPointer) {
  // The pointer is taken along only for input that did not come from it; otherwise a click on an
  // arrow button would pull the pointer off that button.
  const bool warp = !byPointer;
  // A held key stops at the end of the list instead of running round it.
  const bool wrapAllowed = !repeat;
  Layout();
  MenuMoves plain{*this, warp, false};
  // Moves made through this one scroll the view along with the cursor, as keepView is set.
  MenuMoves follow{*this, warp, true};
  const auto [pageColumns, pageRows] = GetPageSize();
  bool moved = false;
  switch (id) {
    case 1:
    case 2: {
      const int n = id == 1 ? -1 : 1;
      moved = wrapRows && wrapAllowed ? plain.WrapForward(true, n) : plain.Forward(true, n);
      break;
    }
    case 3:
    case 4: {
      const int n = id == 3 ? -1 : 1;
      moved = wrapRows && wrapAllowed ? plain.WrapForward(false, n) : plain.Forward(false, n);
      break;
    }
    case 5: moved = follow.Back(true, 1); break;
    case 6: moved = follow.Forward(true, 1); break;
    case 7: moved = follow.Back(false, 1); break;
    case 8: moved = follow.Forward(false, 1); break;
    case 9: moved = follow.Back(true, pageRows); break;
    case 10: moved = follow.Forward(true, pageRows); break;
    case 11: moved = follow.Back(false, pageColumns); break;
    case 12: moved = follow.Forward(false, pageColumns); break;
    // A step as long as the whole axis is cut to its end, and disabled cells there are passed over
    // inwards. With 10 rows and the cursor on 4, the order is 0, 1, 2, 3.
    case 13: moved = follow.Back(true, static_cast<int>(measuredRows)); break;
    case 14: moved = follow.Forward(true, static_cast<int>(measuredRows)); break;
    case 15: moved = follow.Back(false, static_cast<int>(measuredColumns)); break;
    case 16: moved = follow.Forward(false, static_cast<int>(measuredColumns)); break;
    case 17:
    case 18: {
      CWidgets* all = CWidgets::Instance();
      CWidget* named = id == 17 ? all->FocusPrevInLayer(this) : all->FocusNextInLayer(this);
      // The neighbour may be another kind of widget, so its kind is checked before the cast below.
      if (!named || !named->IsGridMenu()) return false;
      if (!byPointer) static_cast<CMenu2*>(named)->WarpPointerToCursor(false, true);
      return true;
    }
    case 19: Report(true, decideNoCell ? nullptr : &cursor, byPointer); return true;
    case 20: Report(false, cancelNoCell ? nullptr : &cursor, byPointer); return true;
    default: return false;
  }
  const bool up = id == 1 || id == 5 || id == 9;
  const bool down = id == 2 || id == 6 || id == 10;
  if (!moved && (up || down)) {
    // Nothing selectable in that direction: the view may still show the rest.
    const auto& cells = cursor.column >= 0 && cursor.column < ColumnCount()
                            ? columns[static_cast<std::size_t>(cursor.column)].cells
                            : headerColumn;
    // A row that this column does not have ends the test with false, so only existing cells that
    // are all disabled pass.
    auto allDisabled = [&](int from, int to) {
      for (int r = from; r < to; ++r) {
        if (r < 0 || r >= static_cast<int>(cells.size())) return false;
        if (!(cells[static_cast<std::size_t>(r)].flags & CMenu2Item::Disabled)) return false;
      }
      return true;
    };
    bool scrolled = false;
    // With rows 0 to 2 disabled and the cursor on 3, a further step up cannot move the cursor, but
    // it scrolls to the top so those rows can be read.
    if (up && requestedScroll[1] > 0 && cursor.row > 0 && allDisabled(0, cursor.row)) {
      SetScrollOffset(requestedScroll[0], 0);
      scrolled = true;
    } else if (down && cursor.row + 1 < static_cast<int>(cells.size()) &&
               allDisabled(cursor.row + 1, static_cast<int>(cells.size()))) {
      ScrollIntoView({cursor.column, static_cast<int>(cells.size()) - 1});
      scrolled = true;
    }
    if (scrolled) {
      // Runs after the scroll to the far end, so the cursor stays in view when both do not fit.
      ScrollIntoView(cursor);
      if (warp) WarpPointerToCursor(true, true);
    }
  }
  return moved;
}

// Passes a decision or a cancel to OnResult. The cell is null if the menu's own setting or the
// item's flag for that kind of result asks for none.
void CMenu2::Report(bool decided, const Cell* cell, bool byPointer) {
  if (!OnResult) return;
  Cell copy{};
  if (cell) {
    const CMenu2Item* item = GetItem(*cell);
    const std::uint32_t bit = decided ? CMenu2Item::DecideNoCell : CMenu2Item::CancelNoCell;
    if (item && (item->flags & bit)) {
      cell = nullptr;
    } else {
      // The caller passes the address of the live cursor. The copy keeps the reported cell fixed
      // even if the callback moves the cursor.
      copy = *cell;
      cell = &copy;
    }
  }
  auto hold = Hold();
  OnResult(*this, decided, cell, byPointer);
}

// A column of 0 or more means a cell. Otherwise the column is a code: -5 for an arrow button, with
// its index in row; -2, -3 and -4 for a bar's thumb and the track before and after it, with row 0
// for the vertical bar and 1 for the horizontal; -1 or -6 for nothing hit. PointerButton and Input
// depend on these values.
Cell CMenu2::HitTest(int x, int y, bool emptyCounts) {
  const FrameState& frame = GetFrameState();
  // While the pointer is on its way to a target, whatever it passes over is not hit. The pending
  // rehover is requested instead.
  if (CursorAutoMove != 0 && frame.cursor_target_x >= 0) {
    CWidgets::Instance()->rehoverPending = true;
    return {-1, 0};
  }
  Layout();
  if (x >= viewRect.left && x < viewRect.right && y >= viewRect.top && y < viewRect.bottom && cellSize[0] > 0 &&
      cellSize[1] > 0) {
    // With origin 40, cells 100 wide and first visible column 3, x = 250 lies 2.1 cells in and
    // gives column 5.
    const Cell c{static_cast<int>(firstVisible[0]) + static_cast<int>(std::trunc((x - origin[0]) / cellSize[0])),
                 static_cast<int>(firstVisible[1]) + static_cast<int>(std::trunc((y - origin[1]) / cellSize[1]))};
    if (static_cast<unsigned>(c.column) < measuredColumns && static_cast<unsigned>(c.row) < measuredRows) {
      // A cell refused by the filter is not the end of the test: arrows and bars are still tried
      // at that point.
      if (!HitFilter || HitFilter(*this, c, GetCellRect(c), x, y)) return c;
    }
  }
  // The places and visibility of arrows and bars must be current before they are tested. Arrows
  // come first and so win where they overlap a bar.
  UpdateDecorations();
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  for (int i = 0; i < 4; ++i) {
    if (arrowVisible[i] && arrows[i].appearance && arrows[i].appearance->HitTest(fx, fy, arrows[i].param)) {
      return {-5, i};
    }
  }
  const bool barVisible[2] = {vbarVisible, hbarVisible};
  for (int i = 0; i < 2; ++i) {
    if (!barVisible[i] || !bars[i].appearance) continue;
    CScrollBarAppearance& bar = *bars[i].appearance;
    if (bar.HitThumb(fx, fy, bars[i].param)) return {-2, i};
    if (bar.HitAfterThumb(fx, fy, bars[i].param)) return {-4, i};
    if (bar.HitBeforeThumb(fx, fy, bars[i].param)) return {-3, i};
  }
  return emptyCounts ? Cell{-6, 0} : Cell{-1, 0};
}

void CMenu2::HoverBalloon(Cell cell) {
  // The last cell is remembered, so moving about within one cell does not raise its hint again.
  if (!ItemBalloon || cell == hover.cell) return;
  hover.cell = cell;
  CWidgets::Instance()->CancelBalloonHint(hover.hint);
  if (cell.column < -1 || cell.row < 0) return;
  const CMenu2Item* item = GetItem(cell);
  if (!item) return;
  const FRect r = GetCellRect(cell);
  CMenu2Item::SBalloonParam p{item, DrawState(), r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0};
  hover.hint.id = ItemBalloon(*this, p);
}

// Puts the pointer on the cursor cell, at once or by setting a target in the frame state. Without
// force it does nothing while CursorAutoMove is 0.
bool CMenu2::WarpPointerToCursor(bool immediate, bool force) {
  warpState = 0;
  if (!force && CursorAutoMove == 0) return true;
  // Size and position may still be automatic, so they are settled before the cell's rectangle is
  // taken.
  AutoSize();
  UpdateDecorations();
  UpdateCursor();
  FRect r;
  GetCellRectClipped(cursor, &r);
  const float vl = static_cast<float>(viewRect.left), vr = static_cast<float>(viewRect.right);
  const float vt = static_cast<float>(viewRect.top), vb = static_cast<float>(viewRect.bottom);
  r.x0 = std::clamp(r.x0, vl, vr), r.x1 = std::clamp(r.x1, vl, vr);
  r.y0 = std::clamp(r.y0, vt, vb), r.y1 = std::clamp(r.y1, vt, vb);
  // A cursor cell outside the view has been clamped to no width or height. The first cell's space
  // at the start of the view is used instead, so the pointer lands inside the menu.
  if (r.x1 <= r.x0) r.x0 = vl, r.x1 = std::min(vl + cellSize[0], vr);
  if (r.y1 <= r.y0) r.y0 = vt, r.y1 = std::min(vt + cellSize[1], vb);
  const float cx = (r.x0 + r.x1) * 0.5f, cy = (r.y0 + r.y1) * 0.5f;
  // Aims near the lower right corner but not before the centre. A cell from 100 to 300 across and
  // 50 to 74 down gives 294 and 71. A cell only 8 wide, from 100 to 108, gives its centre, 104.
  const int tx = static_cast<int>(std::max(cx, r.x1 - 6));
  const int ty = std::min(std::max(static_cast<int>(r.y1 - 3), static_cast<int>(cy)), static_cast<int>(r.y1 - 1));
  if (immediate || (force && CursorAutoMove == 0)) {
    if (const auto& warp = varune::input_info::environment().warp_pointer) warp(tx, ty);
  } else {
    FrameState& f = GetFrameState();
    f.cursor_target_x = tx;
    f.cursor_target_y = ty;
    f.cursor_x = f.cursor_y = -1.0;
  }
  return true;
}

// Besides ending the press, this sets the remembered pointer position to a value no real position
// has, so the next one differs from it.
void CMenu2::DropPress() {
  press.reset();
  CWidgets::Instance()->input.lastPointer[0] = INT_MIN;
  CWidgets::Instance()->input.lastPointer[1] = INT_MIN;
}

// Handles a pointer move while the left button holds a scroll bar thumb, and returns false for any
// other press. Each event is worked out afresh from the cursor and scroll stored at the press, so
// rounding errors do not add up.
bool CMenu2::ThumbDrag(const SInputEvent& event, std::uint32_t* flags) {
  if (!press || press->button != Input_LeftClick || press->hit.column != -2) return false;
  const int bar = press->hit.row;
  const int axis = bar == 0 ? 1 : 0;  // vertical bar: rows
  const FloatRect r = bars[bar] .appearance ? bars[bar].appearance->GetBarRect(bars[bar].param) : FloatRect{0, 0, 0, 0};
  const float middle = bar == 0 ? (r.left + r.right) * 0.5f : (r.top + r.bottom) * 0.5f;
  const float across = bar == 0 ? static_cast<float>(event.x) : static_cast<float>(event.y);
  if (std::fabs(across - middle) > kThumbStray) {
    // Strayed from the bar: back to the press.
    SetCursor(press->cursor, false);
    SetScrollOffset(press->scroll[0], press->scroll[1]);
    *flags |= kInputHandled;
    return true;
  }
  CScrollBarAppearance* appearance = bars[bar].appearance.get();
  const double screenScale = ScreenScale > 0 ? ScreenScale : 1.0;
  // The pixels the thumb can travel: the bar's drawn length less the part the thumb fills.
  const float travel = appearance ? static_cast<float>(appearance->length * bars[bar].param.scale * screenScale *
                                                       (1.0 - appearance->thumb_ratio))
                                  : 0.0f;
  const float along = bar == 0 ? static_cast<float>(event.y - press->y) : static_cast<float>(event.x - press->x);
  // Scales pointer travel to content travel. With content 1000, view 400 and a thumb travel of
  // 300, a drag of 30 scrolls by 60. A thumb with no room to move gives 0.
  float m = travel > 0 ? (contentSize[axis] - viewSize[axis]) * along / travel : 0.0f;
  const bool filtered = PreInputFilter || PostInputFilter;
  // A filter is asked once for each whole cell of travel, as if a direction key had been pressed.
  // Answers of 0 or the same id count, and other answers drop that cell. A travel of 60 over cells
  // of 24 asks twice and leaves 12.
  if (filtered && cellSize[axis] > 0) {
    FilterHook& filter = PostInputFilter ? PostInputFilter : PreInputFilter;
    const Input_ID forward = bar == 0 ? Input_Down : Input_Right;
    const Input_ID backward = bar == 0 ? Input_Up : Input_Left;
    float counted = 0, rest = m;
    while (rest >= cellSize[axis]) {
      const Input_ID r2 = filter(*this, forward, false, true, true);
      if (r2 == 0 || r2 == forward) counted += cellSize[axis];
      rest -= cellSize[axis];
    }
    while (rest <= -cellSize[axis]) {
      const Input_ID r2 = filter(*this, backward, false, true, true);
      if (r2 == 0 || r2 == backward) counted -= cellSize[axis];
      rest += cellSize[axis];
    }
    // The part below one cell is added only if some cell counted: two accepted cells give 48 + 12
    // = 60, two refused ones give 0.
    m = counted != 0 && rest != 0 ? counted + rest : counted;
  }
  const int steps = cellSize[axis] > 0 ? static_cast<int>(std::round(m / cellSize[axis])) : 0;
  if (steps != 0 || !filtered) {
    Cell c = press->cursor;
    (axis == 1 ? c.row : c.column) += steps;
    SetCursor(c, false);
  }
  float s[2] = {press->scroll[0], press->scroll[1]};
  s[axis] += m;
  SetScrollOffset(s[0], s[1]);
  if (cursorAppearance) cursorAppearance->Restart();
  *flags |= 0xb;
  return true;
}

// Follows a button from press to release. Arrows and tracks act on the press and on its repeats,
// while a decide or cancel is given only on the release.
std::uint32_t CMenu2::PointerButton(const SInputEvent& event, std::uint32_t state) {
  const bool left = event.id == Input_LeftClick;
  const bool emptyCounts = left ? decideNoCell : cancelNoCell;
  const Cell hit = HitTest(event.x, event.y, emptyCounts);
  if (press && !press->dragged) {
    int dx = 0, dy = 0;
    sys::GetSystemDragSize(&dx, &dy);
    // Once set, the mark stays for the rest of the press, even if the pointer returns to its
    // start.
    if (std::abs(event.x - press->x) > dx || std::abs(event.y - press->y) > dy) press->dragged = true;
  }
  const bool down = (event.flags & kEventDown) != 0;
  const bool repeat = (event.flags & kEventRepeat) != 0;
  // Turns a hit on an arrow into a one-cell move and a hit on the track into a page move. The
  // right button gets 0, which means no action.
  auto arrowOrTrackId = [&](Cell h) -> int {
    if (!left) return 0;
    if (h.column == -5) {
      static const int kIds[4] = {1, 3, 2, 4};
      return kIds[h.row & 3];
    }
    if (h.column == -3) return h.row == 0 ? 9 : 11;
    if (h.column == -4) return h.row == 0 ? 10 : 12;
    return 0;
  };
  if (down && !repeat) {
    // A press left over from before is kept only if it has the same button and the same part of a
    // menu that is still in front.
    if (press && (!IsFront() || !(press->hit == hit) || press->button != event.id)) press.reset();
    if (!press) {
      press = std::make_unique<press_t>();
      press->onCell = hit.column >= 0;
      press->cell = hit.column >= 0 ? hit : Cell{-1, -1};
      press->x = event.x;
      press->y = event.y;
      press->owner = this;
      press->hit = hit;
      press->button = event.id;
      // ThumbDrag measures from this cursor and scroll offset, and returns to them when the
      // pointer strays.
      press->cursor = cursor;
      press->scroll[0] = requestedScroll[0];
      press->scroll[1] = requestedScroll[1];
      press->repeatDeadline = Now();
      if (const DIApplication* in = DIApplication::Current()) press->repeatDeadline += in->repeat_delay;
    }
    if (const int id = arrowOrTrackId(hit)) ExecuteInput(id, false, true);
    return state | kInputConsumed | kInputHandled;
  }
  if (down && repeat) {
    // Repeats stop as soon as the pointer leaves the part that was pressed, and resume if it comes
    // back.
    if (press && press->hit == hit && press->button == event.id) {
      if (const int id = arrowOrTrackId(hit)) ExecuteInput(id, true, true);
    }
    return state | kInputConsumed | kInputHandled;
  }
  // Release.
  if (!press || press->button != event.id) return state;
  bool counted = false;
  if (press->hit.column == -2) {
    ScrollIntoView(cursor);
  } else if (!emptyCounts) {
    // The button must come up on the cell it went down on, and the cursor must be there too. With
    // a whole-row cursor the same row is enough.
    if (press->onCell && hit == press->cell && GetItem(hit)) {
      const bool wholeRow = cursorAppearance && cursorAppearance->whole_row;
      counted = wholeRow ? hit.row == cursor.row : hit == cursor;
    }
  } else {
    // When empty space counts, a drag cancels the click. The left button needs a cell or empty
    // space, so arrows and bars do not decide; the right button has no such limit.
    counted = !press->dragged && (!left || hit.column >= 0 || hit.column == -6);
  }
  // The press ends before RunInput, so callbacks reached from there do not find it still open.
  DropPress();
  if (counted) {
    RunInput(left ? Input_Decide : Input_Cancel, false, true);
  }
  return state | kInputConsumed | kInputHandled;
}

// Entry point for one event. The returned state carries the flags that came in, with this menu's
// own added when it uses the event.
std::uint32_t CMenu2::Input(const SInputEvent& event, std::uint32_t state) {
  auto hold = Hold();
  const bool rehover = (event.flags & kEventRehover) != 0;
  if (event.id == Input_PointerMove) {
    if ((!(state & kInputDelivered) || rehover) && ItemBalloon) HoverBalloon(HitTest(event.x, event.y, false));
    if (PointerFilter) {
      const Cell hit = HitTest(event.x, event.y, false);
      // The filter gets 0 for nothing, 1 for a cell and 2 for an arrow or scroll bar. If it
      // returns false, the move is ignored and an open press is dropped.
      const int kind = hit.column == -1 || hit.column == -6 ? 0 : hit.column >= 0 ? 1 : 2;
      if (!PointerFilter(*this, event.x, event.y, hit, kind)) {
        if (press && !IsFront()) press.reset();
        if (press) {
          if (press->hit.column == -2) ScrollIntoView(cursor);
          DropPress();
        }
        return state;
      }
    }
  }
  // The event has already been dealt with elsewhere, so a press here can no longer be completed.
  if (state & kInputHandled) {
    press.reset();
    return event.id == Input_PointerMove ? state : state | kInputConsumed | kInputHandled;
  }
  if (event.id == Input_PointerMove) {
    if (press && !IsFront()) press.reset();
    std::uint32_t dragFlags = state;
    // Comes before the hit test because a drag goes on while the pointer is off the bar or outside
    // the menu.
    if (ThumbDrag(event, &dragFlags)) return dragFlags;
    Cell hit = HitTest(event.x, event.y, false);
    if (hit.column == -1) return state;
    if ((state & kInputDelivered) && !rehover) {
      CWidgets::Instance()->RaiseLayer(this);
      CWidgets::Instance()->rehoverPending = true;
      hit = HitTest(event.x, event.y, false);
      if (hit.column == -1) return state;
    }
    if (hit.column < 0) return state | kInputPointerOver;
    const CMenu2Item* item = GetItem(hit);
    // Without this test SetCursor would slide from the disabled cell to another one, and the
    // cursor would jump away from the pointer.
    if (item && (item->flags & CMenu2Item::Disabled)) return state;
    if (!rehover) SetCursor(hit, true);
    // Looked up again because SetCursor may have run a callback. With PointerThrough the cursor
    // has moved, but the pointer is not claimed for this menu.
    item = GetItem(hit);
    return item && (item->flags & CMenu2Item::PointerThrough) ? state : state | kInputPointerOver;
  }
  if (event.id == Input_LeftClick || event.id == Input_RightClick) return PointerButton(event, state);
  if (event.id < 1 || event.id > Input_WheelDown) return state;
  if (!(event.flags & kEventDown)) return state;
  const bool repeat = (event.flags & kEventRepeat) != 0;
  if (repeat) {
    // Relies on the order of the ids: those above the limit act once per key press, however long
    // the key is held.
    if (event.id > highestRepeatingId) return state;
    if (event.id == Input_Decide) {
      const CMenu2Item* item = GetItem(cursor);
      if (item && (item->flags & CMenu2Item::NoRepeatDecide)) return state;
    }
  }
  RunInput(event.id, repeat, false);
  return state | kInputConsumed | kInputHandled;
}

void CMenu2::RunInput(int id, bool repeat, bool byPointer) {
  auto hold = Hold();
  // Where the menu demands it, a decide or cancel that did not come from the pointer passes only
  // if one of the listed keys or the pad button is down at this moment. With no input object none
  // counts as down, and the input is dropped.
  if (!byPointer) {
    const DIApplication* in = varune::core::environment().input ? varune::core::environment().input() : nullptr;
    auto key = [in](int code) { return in && (in->keys[code] & 0x80) != 0; };
    auto pad = [in](int b) { return in && (in->device_flags & 4) != 0 && (in->pad_state.js.rgbButtons[b] & 0x80) != 0; };
    if (id == Input_Decide && decideNeedsHeldKey && !(key(28) || key(156) || pad(0))) return;
    if (id == Input_Cancel && cancelNeedsHeldKey && !(key(1) || key(14) || key(57) || pad(1))) return;
  }
  int next = 0;
  if (PreInputFilter) next = PreInputFilter(*this, static_cast<Input_ID>(id), repeat, byPointer, false);
  // An id chosen by the filter is final for this step and skips the single-column translation
  // below.
  if (next != 0) {
    id = next;
  } else if (ColumnCount() <= 1) {
    // With one column there is nowhere to go sideways, so sideways ids turn into vertical ones:
    // single steps become page moves, and the scrolling, page and end moves become their row
    // counterparts.
    switch (id) {
      case 3: id = 9; break;
      case 4: id = 10; break;
      case 7: id = 5; break;
      case 8: id = 6; break;
      case 11: id = 9; break;
      case 12: id = 10; break;
      case 15: id = 13; break;
      case 16: id = 14; break;
      default: break;
    }
  }
  // The sign of lastWheelTime holds the direction of the last notch, positive for down and
  // negative for up, so quick is true only for notches the same way within 0.3 seconds.
  if (id == Input_WheelUp || id == Input_WheelDown) {
    const double now = Now();
    Layout();
    if (id == Input_WheelDown) {
      const bool atEnd = cursor.row >= static_cast<int>(measuredRows) - 1;
      const bool quick = lastWheelTime > 0 && now - lastWheelTime <= 0.3;
      lastWheelTime = now;
      // Stops a spinning wheel at the end of a wrapping menu. If a notch at 10.0 reaches the last
      // row, those at 10.2 and 10.4 are swallowed, and one at 10.8 wraps. The stamp is renewed by
      // swallowed notches too, so only a pause lets the cursor through.
      if (wrapRows && atEnd && quick) return;
      id = Input_Down;
    } else {
      const bool atStart = cursor.row <= 0;
      const bool quick = lastWheelTime < 0 && now - std::fabs(lastWheelTime) <= 0.3;
      lastWheelTime = -now;
      if (wrapRows && atStart && quick) return;
      id = Input_Up;
    }
    // The notch now acts like a fresh key press, so it may wrap and the pointer follows the
    // cursor.
    repeat = false;
    byPointer = false;
  }
  // Sees the id after all translation, so wheel notches arrive as up or down. A result of 0 keeps
  // the id.
  if (PostInputFilter) {
    const int replaced = PostInputFilter(*this, static_cast<Input_ID>(id), repeat, byPointer, false);
    if (replaced != 0) id = replaced;
  }
  ExecuteInput(id, repeat, byPointer);
}

}  // namespace menu2

// Grid menu layout: measuring, arranging, automatic sizes, scrolling and
// the places of the scroll bars and arrow buttons.
#include <algorithm>
#include <cmath>

#include "render/font.h"
#include "widget/menu2/menu2.h"

namespace menu2 {

namespace {

// The area that clip rectangles are cut to and automatic positions are centred in.
constexpr float kScreenW = 1280.0f, kScreenH = 720.0f;

// FLT_MIN marks a value as automatic. It is a tiny positive number, so testing for above 0 would
// not be enough.
bool Given(float v) { return v > 0 && v != FLT_MIN; }

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
float RoundAway(float v) { return std::round(v); }

}  // namespace

// One line is 1.2 times the font height, rounded. The height in a LOGFONT may be negative, hence
// the absolute value: -20 gives 24 and 18 gives 22. Without a font it is 24.
float CMenu2::LineHeight() const {
  if (!font || !font->shared) return 24.0f;
  const double h = std::fabs(static_cast<double>(font->shared->desc.logfont.lfHeight));
  return static_cast<float>(std::trunc(h * 1.2 + 0.5));
}

// Does only the work that changeFlags asks for, so methods can call it freely before reading sizes
// or places. Measure goes first because Arrange builds on the sizes it fills in.
void CMenu2::Layout() {
  if (changeFlags & kMeasure) Measure();
  if (changeFlags & (kPosition | kScroll)) Arrange();
}

// Works out cell, header, title, view and content sizes from the menu's size and its contents. It
// touches no positions; those are left to Arrange.
void CMenu2::Measure() {
  changeFlags &= ~kMeasure;
  // A size still marked automatic counts as 0 until AutoSize has replaced it.
  const float w = size[0] == FLT_MIN ? 0.0f : size[0];
  const float h = size[1] == FLT_MIN ? 0.0f : size[1];
  const unsigned n = static_cast<unsigned>(columns.size());
  unsigned m = static_cast<unsigned>(headerColumn.size());
  // The longest column sets the number of rows, so shorter columns have positions without an item.
  for (const column_t& c : columns) m = std::max(m, static_cast<unsigned>(c.cells.size()));
  bool changed = n != measuredColumns || m != measuredRows;
  measuredColumns = n;
  measuredRows = m;

  float headerW, viewW, cellW;
  if (Given(fixedHeader[0])) {
    headerW = fixedHeader[0];
    viewW = std::max(w - headerW, 0.0f);
    cellW = fixedCell[0] > 0 ? fixedCell[0] : std::max(viewW / static_cast<float>(std::max(n, 1u)), 1.0f);
  } else {
    // Without a given header width, a header column with any text takes a share like the others.
    // With width 400 and 3 columns, cells and header are 100 wide and the view is 300. If the
    // header has no text it takes no room. The minimum of 1 keeps later divisions by the cell
    // width possible.
    const bool any = std::any_of(headerColumn.begin(), headerColumn.end(),
                                 [](const CMenu2Item& i) { return !i.text.empty(); });
    const unsigned h1 = any ? 1 : 0;
    cellW = fixedCell[0] > 0 ? fixedCell[0] : std::max(w / static_cast<float>(std::max(n + h1, 1u)), 1.0f);
    headerW = static_cast<float>(h1) * cellW;
    viewW = std::max(w - headerW, 0.0f);
  }
  const float cellH = Given(fixedCell[1]) ? fixedCell[1] : LineHeight();
  const float titleH = Given(fixedHeader[1]) ? fixedHeader[1] : (HasColumnTitles() ? cellH : 0.0f);
  const float viewH = std::max(h - titleH, 0.0f);

  // Stores a value and notes whether it differs, so that the scroll is marked as changed only when
  // some measure really is new.
  auto set = [&changed](float& field, float value) {
    if (field != value) changed = true;
    field = value;
  };
  set(viewSize[0], viewW);
  set(viewSize[1], viewH);
  set(cellSize[0], cellW);
  set(cellSize[1], cellH);
  set(titleCell[0], cellW);
  set(titleCell[1], titleH);
  set(headerCell[0], headerW);
  set(headerCell[1], cellH);
  set(contentSize[0], std::max(static_cast<float>(std::max(n, 1u)) * cellW, viewW));
  set(contentSize[1], std::max(static_cast<float>(std::max(m, 1u)) * cellH, viewH));
  // Content is never smaller than the view, so the difference is at least 0. Cutting the fraction
  // means that less than one pixel of excess does not make the menu scroll.
  const bool hs = std::trunc(contentSize[0] - viewSize[0]) > 0;
  const bool vs = std::trunc(contentSize[1] - viewSize[1]) > 0;
  if (hs != hScrollable || vs != vScrollable) changed = true;
  hScrollable = hs;
  vScrollable = vs;
  changeFlags |= kCursorSize;
  if (changed) changeFlags |= kScrollChanged;
}

// Turns the sizes and the scroll offset into screen places: the first visible cell, the origins of
// cells, titles and row headers, and the clip rectangles.
void CMenu2::Arrange() {
  if (changeFlags & kPosition) changeFlags |= kDecorations;
  // Applies the old offset again so that it is clamped to the new content size. This may call
  // OnScrolled while the flags are still set; a nested Arrange then finds the offset already in
  // force and does not report it again.
  SetScrollOffset(requestedScroll[0], requestedScroll[1]);
  changeFlags &= ~(kScroll | kPosition);
  const float x = position[0] == FLT_MIN ? 0.0f : position[0];
  const float y = position[1] == FLT_MIN ? 0.0f : position[1];
  const float w = size[0] == FLT_MIN ? 0.0f : size[0];
  const float h = size[1] == FLT_MIN ? 0.0f : size[1];

  // The nearest cell boundary to the drawn offset. An offset of 60 with cells of 24 is 2.5 cells
  // and gives 3.
  unsigned fc = cellSize[0] > 0 ? static_cast<unsigned>(std::trunc(drawnScroll[0] / cellSize[0] + 0.5f)) : 0;
  unsigned fr = cellSize[1] > 0 ? static_cast<unsigned>(std::trunc(drawnScroll[1] / cellSize[1] + 0.5f)) : 0;
  fc = std::min(fc, measuredColumns);
  fr = std::min(fr, measuredRows);
  // The width beyond the view is the header's, so x + (w - view) is the left edge of the view. For
  // rows with y = 50, h = 300, view 276, offset 60, first row 3 and cells of 24, the origin is 50
  // + 24 - 60 + 72 = 86.
  const float ox = x + (w - viewSize[0]) - drawnScroll[0] + static_cast<float>(fc) * cellSize[0];
  const float oy = y + (h - viewSize[1]) - drawnScroll[1] + static_cast<float>(fr) * cellSize[1];
  const bool moved = fc != firstVisible[0] || fr != firstVisible[1] || ox != origin[0] || oy != origin[1];
  firstVisible[0] = fc;
  firstVisible[1] = fr;
  origin[0] = ox;
  origin[1] = oy;
  viewRect = {static_cast<LONG>(x + headerCell[0]), static_cast<LONG>(y + titleCell[1]), static_cast<LONG>(x + w),
              static_cast<LONG>(y + h)};
  lastPixel[0] = static_cast<float>(viewRect.left) + viewSize[0] - 1;
  lastPixel[1] = static_cast<float>(viewRect.top) + viewSize[1] - 1;
  // Titles share the cells' horizontal origin but stay at the top of the menu; row headers share
  // the vertical one but stay at its left edge. So each scrolls along one axis only.
  titleStart[0] = ox;
  titleStart[1] = y;
  headerStart[0] = x;
  headerStart[1] = oy;
  changeFlags |= kCursorSize;

  const int L = std::max(static_cast<int>(x + headerCell[0]), 0);
  const int T = std::max(static_cast<int>(y + titleCell[1]), 0);
  const int R = std::min(static_cast<int>(x + w), static_cast<int>(kScreenW));
  const int B = std::min(static_cast<int>(y + h), static_cast<int>(kScreenH));
  const int outerL = std::max(static_cast<int>(x), 0);
  const int outerT = std::max(static_cast<int>(y), 0);
  // Fills four versions of one clip area: limited both ways, limited vertically only, limited
  // horizontally only, and the whole screen.
  auto fill = [](RECT (&set)[4], int l, int t, int r, int b) {
    set[0] = {l, t, r, b};
    set[1] = {0, t, static_cast<LONG>(kScreenW), b};
    set[2] = {l, 0, r, static_cast<LONG>(kScreenH)};
    set[3] = {0, 0, static_cast<LONG>(kScreenW), static_cast<LONG>(kScreenH)};
  };
  fill(bodyClip, L, T, R, B);
  fill(headerClip, outerL, T, std::min(static_cast<int>(x + headerCell[0]), static_cast<int>(kScreenW)), B);
  fill(titleClip, L, outerT, R, std::min(static_cast<int>(y + titleCell[1]), static_cast<int>(kScreenH)));
  // The cursor's drawn place depends on the origin and the first visible cell, so UpdateCursor has
  // to work it out again.
  if (moved) changeFlags |= kCursor;
}

// Replaces automatic header, size and position values with measured ones. The order matters: the
// size includes the header, and centring needs the size.
void CMenu2::AutoSize() {
  D3DFont* f = font.get();
  auto measure = [f](const CMenu2Item& item, bool ownFlags) -> SIZE {
    if (!f || item.text.empty()) return SIZE{0, 0};
    // The font's flags are changed just for the measuring and put back, because the same font
    // object is used outside this call. Titles pass false for ownFlags, so their own NoMarkup flag
    // has no effect here.
    const std::uint32_t saved = f->draw_flags;
    f->draw_flags = (saved & ~0x7u) | D3DFont::MeasureIcons;
    if (ownFlags && (item.flags & CMenu2Item::NoMarkup)) f->draw_flags |= D3DFont::NoMarkup;
    const SIZE s = MeasureString(f, item.text);
    f->draw_flags = saved;
    return s;
  };
  if (fixedHeader[0] == FLT_MIN || fixedHeader[1] == FLT_MIN) {
    float headerW = 0;
    for (const CMenu2Item& item : headerColumn) headerW = std::max(headerW, static_cast<float>(measure(item, true).cx));
    const float titleH = HasColumnTitles() ? LineHeight() : 0.0f;
    // The automatic values take the place of the fixed ones in the layout.
    const float oldW = autoHeader[0], oldH = autoHeader[1];
    autoHeader[0] = headerW;
    autoHeader[1] = titleH;
    if (oldW != headerW || oldH != titleH) changeFlags |= kSize;
  }
  // One automatic side makes both automatic. The first pass overwrites the FLT_MIN mark, so
  // autoSized remembers the choice, and later calls go on fitting the size to the items.
  if (size[0] == FLT_MIN || size[1] == FLT_MIN || autoSized) {
    autoSized = true;
    float widest = 0;
    for (const column_t& c : columns) {
      for (const CMenu2Item& item : c.cells) widest = std::max(widest, static_cast<float>(measure(item, true).cx));
      if (!c.title.text.empty()) widest = std::max(widest, static_cast<float>(measure(c.title, false).cx));
    }
    const float header = fixedHeader[0] == FLT_MIN ? autoHeader[0] : fixedHeader[0];
    const float title = fixedHeader[1] == FLT_MIN ? autoHeader[1] : fixedHeader[1];
    std::size_t rows = headerColumn.size();
    for (const column_t& c : columns) rows = std::max(rows, c.cells.size());
    // Adding 0.9 before the cut rounds most fractions up: 200.5 gives 201, while 200 stays 200.
    const float w = std::trunc(widest + header + 0.9f);
    const float h = std::trunc(static_cast<float>(rows) * LineHeight() + title + 0.9f);
    if (w != size[0] || h != size[1]) {
      size[0] = w;
      size[1] = h;
      changeFlags |= kSize;
    }
  }
  // As with the size, autoPlaced keeps the menu centred on later calls, when the mark is gone. A
  // width of 300 gives x = 490.
  if (position[0] == FLT_MIN || position[1] == FLT_MIN || autoPlaced) {
    autoPlaced = true;
    const float x = std::trunc((kScreenW - size[0]) * 0.5f + 0.5f);
    const float y = std::trunc((kScreenH - size[1]) * 0.5f + 0.5f);
    if (x != position[0] || y != position[1]) {
      position[0] = x;
      position[1] = y;
      changeFlags |= kPosition;
    }
  }
}

std::pair<float, float> CMenu2::GetCellSize() {
  Layout();
  return {cellSize[0], cellSize[1]};
}

RECT CMenu2::GetViewRect() {
  Layout();
  return viewRect;
}

// The offset as clamped but not rounded; the one used for drawing comes from GetDrawnScrollOffset.
std::pair<float, float> CMenu2::GetScrollOffset() {
  Layout();
  return {requestedScroll[0], requestedScroll[1]};
}

std::pair<float, float> CMenu2::GetDrawnScrollOffset() {
  Layout();
  return {drawnScroll[0], drawnScroll[1]};
}

std::pair<int, int> CMenu2::GetPageSize() {
  Layout();
  if (fixedPage[0] > 0 && fixedPage[1] > 0) return {fixedPage[0], fixedPage[1]};
  // A page is the number of whole cells that fit: a view of 276 with cells of 24 gives 11. It is
  // at least 1, so a page move still goes somewhere in a very small view.
  auto one = [](int fixed, float view, float cell) {
    if (fixed > 0) return fixed;
    if (cell == 0) return 1;
    return std::max(static_cast<int>(std::trunc(view / cell)), 1);
  };
  return {one(fixedPage[0], viewSize[0], cellSize[0]), one(fixedPage[1], viewSize[1], cellSize[1])};
}

// Gives the full rectangle as drawn, even for cells scrolled out of view; GetCellRectClipped cuts
// it to the view.
CMenu2::FRect CMenu2::GetCellRect(Cell cell) {
  Layout();
  const float x = position[0] == FLT_MIN ? 0.0f : position[0];
  const float y = position[1] == FLT_MIN ? 0.0f : position[1];
  const float w = size[0] == FLT_MIN ? 0.0f : size[0];
  const float h = size[1] == FLT_MIN ? 0.0f : size[1];
  FRect r;
  r.x0 = x + (w - viewSize[0]) - drawnScroll[0] + static_cast<float>(cell.column) * cellSize[0];
  r.y0 = y + (h - viewSize[1]) - drawnScroll[1] + static_cast<float>(cell.row) * cellSize[1];
  r.x1 = r.x0 + cellSize[0];
  r.y1 = r.y0 + cellSize[1];
  return r;
}

// Returns false if nothing of the cell is in view. Its rectangle has then collapsed onto an edge
// of the view, and it is still written to out when out is not null.
bool CMenu2::GetCellRectClipped(Cell cell, FRect* out) {
  FRect r = GetCellRect(cell);
  const auto clamp = [](float v, float lo, float hi) { return std::min(std::max(v, lo), hi); };
  r.x0 = clamp(r.x0, static_cast<float>(viewRect.left), static_cast<float>(viewRect.right));
  r.x1 = clamp(r.x1, static_cast<float>(viewRect.left), static_cast<float>(viewRect.right));
  r.y0 = clamp(r.y0, static_cast<float>(viewRect.top), static_cast<float>(viewRect.bottom));
  r.y1 = clamp(r.y1, static_cast<float>(viewRect.top), static_cast<float>(viewRect.bottom));
  if (out) *out = r;
  return r.x1 > r.x0 && r.y1 > r.y0;
}

// Clamps the wanted offset to the scroll range, with 0 on an axis that does not scroll, and
// returns whether the stored offset changed.
bool CMenu2::SetScrollOffset(float ox, float oy) {
  // Calls Measure alone, since Arrange itself calls this method and going through Layout would
  // lead back into it.
  if (changeFlags & kMeasure) Measure();
  float x = 0, y = 0;
  if (hScrollable) x = std::max(std::min(ox, contentSize[0] - viewSize[0]), 0.0f);
  if (vScrollable) y = std::max(std::min(oy, contentSize[1] - viewSize[1]), 0.0f);
  if (x == requestedScroll[0] && y == requestedScroll[1]) return false;
  requestedScroll[0] = x;
  requestedScroll[1] = y;
  SnapScroll();
  return true;
}

// Derives the drawn offset from the requested one, in whole pixels or, with snapping, in whole
// cells: 60 with cells of 24 becomes 72. The requested value stays as it is, so small scroll steps
// are not lost to rounding.
void CMenu2::SnapScroll() {
  float dx = RoundAway(requestedScroll[0]);
  float dy = RoundAway(requestedScroll[1]);
  if (snapHorizontal && cellSize[0] > 0) dx = RoundAway(requestedScroll[0] / cellSize[0]) * cellSize[0];
  if (snapVertical && cellSize[1] > 0) dy = RoundAway(requestedScroll[1] / cellSize[1]) * cellSize[1];
  if (dx != drawnScroll[0] || dy != drawnScroll[1]) {
    drawnScroll[0] = dx;
    drawnScroll[1] = dy;
    changeFlags |= kScrollChanged;
    // The cells have shifted under a pointer that may be at rest, so what it is over has to be
    // found again.
    CWidgets::Instance()->rehoverPending = true;
  }
  // Called for each change of the requested offset, even when rounding leaves the drawn one the
  // same.
  if (OnScrolled) {
    auto hold = Hold();
    OnScrolled(*this, {requestedScroll[0], requestedScroll[1]}, {drawnScroll[0], drawnScroll[1]});
  }
}

// Scrolls by the least amount that shows the cell, and leaves the offset alone if it is in view
// already. It measures against the requested offset, not the drawn one.
void CMenu2::ScrollIntoView(Cell cell) {
  Layout();
  const float x = position[0], y = position[1];
  const float w = size[0], h = size[1];
  const float x0 = x + (w - viewSize[0]) - requestedScroll[0] + static_cast<float>(cell.column) * cellSize[0];
  const float y0 = y + (h - viewSize[1]) - requestedScroll[1] + static_cast<float>(cell.row) * cellSize[1];
  const float x1 = x0 + cellSize[0], y1 = y0 + cellSize[1];
  float rx = requestedScroll[0], ry = requestedScroll[1];
  const float vl = x + (w - viewSize[0]), vt = y + (h - viewSize[1]);
  const float vr = vl + viewSize[0], vb = vt + viewSize[1];
  // Less than about one pixel of overhang is tolerated, so rounding does not cause tiny scrolls.
  // As an example for rows, row 12 with cells of 24 ends at 312; in a view of 276 at offset 0 the
  // offset becomes 36.
  if (x0 + 1 < vl) {
    rx -= vl - x0;
  } else if (x1 - 1 > vr) {
    rx += x1 - vr;
  }
  if (y0 + 1 < vt) {
    ry -= vt - y0;
  } else if (y1 - 1 > vb) {
    ry += y1 - vb;
  }
  SetScrollOffset(rx, ry);
}

// Shows the cell and, if it ends up within the given share of the view from either edge, moves it
// towards the middle. Returns whether the offset differs from the one at the start.
bool CMenu2::ScrollIntoViewWithMargin(Cell cell, float ratio) {
  Layout();
  const float remembered[2] = {requestedScroll[0], requestedScroll[1]};
  ScrollIntoView(cell);
  FRect r = GetCellRect(cell);
  const float vl = static_cast<float>(viewRect.left), vt = static_cast<float>(viewRect.top);
  float shift[2] = {0, 0};
  const float edge[2] = {r.x0 - vl, r.y0 - vt};
  for (int a = 0; a < 2; ++a) {
    if (edge[a] < ratio * viewSize[a]) {
      shift[a] = -0.5f;
    } else if (edge[a] > viewSize[a] - ratio * viewSize[a]) {
      shift[a] = 0.5f;
    }
  }
  if (shift[0] == 0 && shift[1] == 0) return requestedScroll[0] != remembered[0] || requestedScroll[1] != remembered[1];
  float first[2];
  // First scrolls to the opposite end, so that ScrollIntoView brings the cell in exactly at the
  // edge it is near. For a cell near the top, the content size is used as an offset beyond the
  // range, which SetScrollOffset cuts back.
  for (int a = 0; a < 2; ++a) first[a] = shift[a] < 0 ? contentSize[a] : shift[a] > 0 ? 0.0f : drawnScroll[a];
  SetScrollOffset(first[0], first[1]);
  ScrollIntoView(cell);
  float second[2];
  for (int a = 0; a < 2; ++a) {
    if (shift[a] != 0 && cellSize[a] > 0) {
      // Moves by half a view from that edge, rounded to whole cells. With row 20, cells of 24 and
      // a view of 240, the cell is at the top at offset 480; 480 - 120 = 360 then places it 120
      // down, in the middle.
      second[a] = std::trunc(RoundAway((drawnScroll[a] + shift[a] * viewSize[a]) / cellSize[a]) * cellSize[a]);
    } else {
      second[a] = drawnScroll[a];
    }
  }
  SetScrollOffset(second[0], second[1]);
  ScrollIntoView(cell);
  return requestedScroll[0] != remembered[0] || requestedScroll[1] != remembered[1];
}

// Places the frame, scroll bars and arrow buttons, and decides which are visible. HitTest and
// WarpPointerToCursor call it first, so they work with current places.
void CMenu2::UpdateDecorations() {
  Layout();
  const float x = position[0], y = position[1];
  const float W = size[0], H = size[1];
  if (changeFlags & kFrame) {
    changeFlags &= ~kFrame;
    float scale = 1.0f;
    if (showFrame && frameAppearance) {
      frameAppearance->SetSize(W, H);
      scale = frameAppearance->scale;
    }
    // The offsets and lengths below are multiplied or divided by this scale, so a new scale means
    // placing the parts again.
    if (scale != frameScale) changeFlags |= kDecorations;
    frameScale = scale;
  }
  if (showFrame && frameAppearance && (frameParam.x != x || frameParam.y != y)) frameParam.set_position(x, y);
  if ((changeFlags & kDecorations) == 0) return;

  bool anyCells = false;
  for (const column_t& c : columns) anyCells = anyCells || !c.cells.empty();
  const bool hasRows = viewSize[1] > 0 && anyCells;
  // Titles alone can need sideways scrolling, so two or more columns are enough even when no
  // column has a cell.
  const bool hasColumns = viewSize[0] > 0 && (hasRows || columns.size() >= 2);
  vbarVisible = showScrollBars && hasRows && vScrollable && bars[0].appearance;
  hbarVisible = showScrollBars && hasColumns && hScrollable && bars[1].appearance;
  for (bool& a : arrowVisible) a = false;
  if (IsOnTopLayer() && showArrows) {
    // An arrow shows only if at least one pixel is left to scroll its way.
    arrowVisible[1] = hasColumns && hScrollable && drawnScroll[0] >= 1;
    arrowVisible[3] = hasColumns && hScrollable && (contentSize[0] - viewSize[0] - drawnScroll[0]) >= 1;
    arrowVisible[0] = hasRows && vScrollable && drawnScroll[1] >= 1;
    arrowVisible[2] = hasRows && vScrollable && (contentSize[1] - viewSize[1] - drawnScroll[1]) >= 1;
    // In a wrapping menu a step past one end leads to the other, so both arrows of the axis show
    // as soon as one does.
    if (wrapColumns && (arrowVisible[1] || arrowVisible[3])) arrowVisible[1] = arrowVisible[3] = true;
    if (wrapRows && (arrowVisible[0] || arrowVisible[2])) arrowVisible[0] = arrowVisible[2] = true;
  }

  const std::array<std::int32_t, 16>& m = FrameMetrics();
  const float s = frameScale;
  appearance_param_t origin0;
  float thickness[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    if (!bars[i].appearance) continue;
    // Only the size is wanted here, so the bar is measured with a default parameter rather than at
    // its real place.
    const FloatRect r = bars[i].appearance->GetBarRect(origin0);
    thickness[i] = i == 0 ? r.right - r.left : r.bottom - r.top;
  }
  for (int i = 0; i < 2; ++i) {
    const std::uint32_t bit = i == 0 ? kVBar : kHBar;
    if (!(changeFlags & bit) || !bars[i].appearance) continue;
    CScrollBarAppearance& bar = *bars[i].appearance;
    const float view = viewSize[i == 0 ? 1 : 0], content = contentSize[i == 0 ? 1 : 0];
    const float drawn = drawnScroll[i == 0 ? 1 : 0];
    // Divided by the scale because the length is multiplied by it again when drawn, as ThumbDrag
    // also does.
    bar.length = std::trunc((view - thickness[i]) / s);
    bar.range_min = 0;
    bar.range_max = 1000;
    bar.thumb_ratio = content > 0 ? std::clamp(view / content, 0.0f, 1.0f) : 1.0f;
    // A menu that fits its view has no scroll range: the thumb stays at the start.
    if (content - view <= 0) {
      bar.position = bar.range_min;
    } else {
      // Maps the offset to the range 0 to 1000: drawn 60 with content 480 and view 240 gives 250.
      // Rounding may push the drawn offset slightly past the end, hence the clamp.
      const float p = std::trunc(drawn * 1000.0f / (content - view));
      bar.position = static_cast<std::int32_t>(std::clamp(p, 0.0f, 1000.0f));
    }
    bar.dirty = true;
    float px, py;
    if (i == 0) {
      px = vbarLeft ? x - m[6] * s : x + W + m[6] * s;
      py = static_cast<float>(viewRect.top) + m[7] * s + thickness[0] * 0.5f;
    } else {
      px = static_cast<float>(viewRect.left) + m[7] * s + thickness[1] * 0.5f;
      py = hbarTop ? y - m[6] * s : y + H + m[6] * s;
    }
    bars[i].param.set_position(RoundAway(px + bars[i].offset[0]), RoundAway(py + bars[i].offset[1]));
  }
  const float bv = vbarVisible ? thickness[0] * 0.5f : 0.0f;
  const float bh = hbarVisible ? thickness[1] * 0.5f : 0.0f;
  const float hw = std::trunc(W / 2), hh = std::trunc(H / 2);
  static const std::uint32_t kArrowBits[4] = {0x100, 0x200, 0x400, 0x800};
  for (int i = 0; i < 4; ++i) {
    // Buttons that are hidden or not marked as changed keep their old place.
    if (!arrowVisible[i] || !arrows[i].appearance || !(changeFlags & kArrowBits[i])) continue;
    const FloatRect r = arrows[i].appearance->GetRect(origin0);
    const float w = r.right - r.left, h = r.bottom - r.top;
    // Each point is the button's centre.
    float px = 0, py = 0;
    switch (i) {
      case 0:
        px = x + hw + m[8] * s;
        py = y + m[9] * s - h / 2;
        break;
      case 2:
        px = x + hw + m[10] * s;
        py = y + H + m[11] * s + h / 2 + bh;
        break;
      case 1:
        px = x + m[12] * s - w / 2 + bv;
        py = y + hh + m[13] * s;
        break;
      case 3:
        px = x + W + m[14] * s + w / 2 + bv;
        py = y + hh + m[15] * s;
        break;
    }
    arrows[i].param.set_position(RoundAway(px + arrows[i].offset[0]), RoundAway(py + arrows[i].offset[1]));
  }
  // Cleared last, because the bars and arrows test their own bits of changeFlags above.
  changeFlags &= ~kDecorations;
}

}  // namespace menu2

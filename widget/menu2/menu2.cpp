// The grid menu object: items, columns, setters and the dirty bits.
#include "widget/menu2/menu2.h"

#include <cmath>
#include <limits>
#include <utility>

#include "widget/font_maker.h"

namespace menu2 {

// --- CMenu2Item ---

CMenu2Item::CMenu2Item(const CMenu2Item& other) { CopyFields(other); }

// The fields are copied, not moved, so the source keeps its text and only gives up its layout
// cache. The copy constructor above leaves the new item without a cache.
CMenu2Item::CMenu2Item(CMenu2Item&& other) noexcept {
  CopyFields(other);
  cache = std::move(other.cache);
}

// Revision and cache are left out on purpose of the list: each caller decides what happens to
// them, so a new field has to be added here to survive copies and moves.
void CMenu2Item::CopyFields(const CMenu2Item& other) {
  text = other.text;
  subText = other.subText;
  for (int i = 0; i < 3; ++i) colour[i] = other.colour[i];
  shadowColour = other.shadowColour;
  flags = other.flags;
  userKind = other.userKind;
  userPointer = other.userPointer;
  userInt = other.userInt;
}

CMenu2Item& CMenu2Item::operator=(const CMenu2Item& other) {
  if (this == &other) return *this;
  CopyFields(other);
  // The revision moves on even when the copied values equal the old ones, and the cache goes with
  // it.
  Touch();
  cache.reset();
  return *this;
}

CMenu2Item& CMenu2Item::operator=(CMenu2Item&& other) noexcept {
  if (this == &other) return *this;
  CopyFields(other);
  Touch();
  // The source changes too, since it loses its cache, so both revisions move on.
  other.Touch();
  // The handed-over cache was made for another revision: it no longer matches.
  cache = std::move(other.cache);
  return *this;
}

// Kinds 2 and 3 keep their kind and userInt and only swap the pointer; any other kind becomes 3
// with userInt zeroed. The revision stays as it is.
void CMenu2Item::SetUserPointer(void* p) {
  if (userKind == 2 || userKind == 3) {
    userPointer = p;
    return;
  }
  userKind = 3;
  userPointer = p;
  userInt = 0;
}

namespace {

// Stores the value and moves the revision on when it differs.
void SetField(std::uint32_t& field, std::uint32_t value, std::uint32_t& revision) {
  if (field == value) return;
  field = value;
  // Zero is skipped on wrap-around: 0xffffffff is followed by 1, so a counted revision never reads
  // 0.
  if (++revision == 0) revision = 1;
}

}  // namespace

// The first two entries take the colour itself and the third its dimmed form. The revision can
// move on by up to three, once for each entry that differs.
void CMenu2Item::SetColor(std::uint32_t c) {
  SetField(colour[0], c, revision);
  SetField(colour[1], c, revision);
  SetField(colour[2], Dim(c), revision);
}

void CMenu2Item::SetGreen() {
  for (std::uint32_t& c : colour) SetField(c, 0xff40ff80u, revision);
}

void CMenu2Item::Touch() {
  if (++revision == 0) revision = 1;
}

// Made on first use and then reused. The item owns the result, so a pointer kept across an
// assignment to the item may dangle.
MenuTextLayoutCache* CMenu2Item::MakeCache() const {
  if (!cache) cache = std::make_unique<MenuTextLayoutCache>();
  return cache.get();
}

// --- CMenu2 ---

CMenu2::CMenu2(float x, float y, float w, float h, ResultHook onResult)
    : CWidget(x, y), OnResult(std::move(onResult)), size{w, h} {
  columns.emplace_back();
  ItemDraw = CMenu2Item::CDefaultDraw{};
  ItemBalloon = CMenu2Item::CDefaultBalloon{};
  vbarLeft = hbarTop = false;
  // All clips start as the whole screen.
  FillFullScreenRects(bodyClip);
  FillFullScreenRects(headerClip);
  FillFullScreenRects(titleClip);
  frameAppearance = std::make_shared<CStandardFrameAppearance>(0.0f, 0.0f);
  cursorAppearance = std::make_shared<CStandardCursorAppearance>(0.0f, 0.0f);
  static const float kMargins[4] = {0.25f, 0.25f, 0.25f, 0.25f};
  for (int i = 0; i < 2; ++i) {
    bars[i].appearance = std::make_shared<CStandardScrollBarAppearance>(i, 0.0f, 0, -2.0f, 0.0f, kMargins);
  }
  for (int i = 0; i < 4; ++i) arrows[i].appearance = std::make_shared<CStandardButtonAppearance>(i);
}

CMenu2::~CMenu2() {
  // The hook runs first, while items, font and appearances still exist for it to look at.
  if (OnDestroy) OnDestroy(*this);
  ClearAll();
  frameAppearance.reset();
  cursorAppearance.reset();
  for (auto& b : bars) b.appearance.reset();
  for (auto& a : arrows) a.appearance.reset();
  font.reset();
  press.reset();
  columns.clear();
  headerColumn.clear();
}

CMenu2Item* CMenu2::GetItem(Cell cell) { return const_cast<CMenu2Item*>(std::as_const(*this).GetItem(cell)); }

const CMenu2Item* CMenu2::GetItem(Cell cell) const {
  // Column -1 stands for the header column; anything below it or past the last column gives null.
  if (cell.column < -1 || cell.column >= ColumnCount()) return nullptr;
  const std::deque<CMenu2Item>& list = cell.column < 0 ? headerColumn : columns[cell.column].cells;
  // The cast folds two tests into one: row -1 becomes 4294967295, which fails the size check just
  // like a row past the end.
  if (static_cast<unsigned>(cell.row) >= list.size()) return nullptr;
  return &list[static_cast<unsigned>(cell.row)];
}

CMenu2Item* CMenu2::GetItemAt(int column, int row) {
  // Marked before the lookup, so the bits are set even when the cell does not exist and null comes
  // back.
  changeFlags |= kCursorBoth;
  return GetItem({column, row});
}

// Shrinking destroys the cells and titles of the dropped columns. No dirty bit is set here;
// ResizeColumns does that.
void CMenu2::SetColumnCount(int n) {
  if (n < 0) n = 0;
  columns.resize(static_cast<std::size_t>(n));
}

bool CMenu2::ResizeColumns(int n) {
  if (n <= 0) n = 1;
  // The column that receives insertions must survive: with insertColumn 2, a count of 2 is refused
  // and 3 is accepted. The value -1 skips this test.
  if (insertColumn != -1 && n <= insertColumn) return false;
  if (n != ColumnCount()) {
    changeFlags |= kMeasure;
    SetColumnCount(n);
  }
  return true;
}

// An insertColumn outside the columns falls back to the header column. GetColumnCellCount uses the
// same test, so both speak of the same list.
std::deque<CMenu2Item>& CMenu2::GetInsertCells() {
  if (insertColumn < 0 || insertColumn >= ColumnCount()) return headerColumn;
  return columns[static_cast<std::size_t>(insertColumn)].cells;
}

std::deque<CMenu2Item>::iterator CMenu2::InsertCellsBegin() {
  changeFlags |= kCursorBoth;
  return GetInsertCells().begin();
}

std::deque<CMenu2Item>::iterator CMenu2::InsertCellsEnd() {
  changeFlags |= kCursorBoth;
  return GetInsertCells().end();
}

// The index is not checked: i must lie between 0 and GetColumnCellCount() - 1.
CMenu2Item& CMenu2::InsertCellAt(int i) {
  changeFlags |= kCursorBoth;
  return GetInsertCells()[static_cast<std::size_t>(i)];
}

int CMenu2::GetColumnCellCount() const {
  if (insertColumn < 0 || insertColumn >= ColumnCount()) return static_cast<int>(headerColumn.size());
  return static_cast<int>(columns[static_cast<std::size_t>(insertColumn)].cells.size());
}

void CMenu2::ClearHover() {
  hover.cell = {-1, 0};
  CWidgets::Instance()->CancelBalloonHint(hover.hint);
}

// The item arrives by value, so the caller may pass one from this same list. Appending keeps
// references to other cells valid, but iterators into the deque are invalidated.
CMenu2Item& CMenu2::AppendItem(CMenu2Item item) {
  changeFlags |= kItemsCleared;
  ClearHover();
  std::deque<CMenu2Item>& list = GetInsertCells();
  list.push_back(std::move(item));
  return list.back();
}

// Empties only the list that insertions go to; ClearAll empties every list.
void CMenu2::InitItems() {
  changeFlags |= kItemsCleared;
  ClearHover();
  GetInsertCells().clear();
}

// The columns themselves stay, with blank titles, so the column count does not change.
void CMenu2::ClearAll() {
  changeFlags |= kItemsCleared;
  ClearHover();
  headerColumn.clear();
  for (column_t& c : columns) c.cells.clear();
  for (column_t& c : columns) c.title = CMenu2Item();
}

bool CMenu2::SetColumnTitle(const CMenu2Item& item, int column) {
  if (column < 0 || column >= ColumnCount()) return false;
  CMenu2Item& title = columns[static_cast<std::size_t>(column)].title;
  // A caller may edit a title in place and pass it back; the copy is then skipped, but the menu is
  // still measured again.
  if (&title != &item) title = item;
  changeFlags |= kMeasure;
  return true;
}

bool CMenu2::SetColumnTitle(CMenu2Item&& item, int column) {
  if (column < 0 || column >= ColumnCount()) return false;
  CMenu2Item& title = columns[static_cast<std::size_t>(column)].title;
  if (&title != &item) title = std::move(item);
  changeFlags |= kMeasure;
  return true;
}

// Only text counts: a title with just colours or user data is ignored.
bool CMenu2::HasColumnTitles() const {
  for (const column_t& c : columns) {
    if (!c.title.text.empty()) return true;
  }
  return false;
}

void CMenu2::SetWrap(bool c, bool r) {
  if (c == wrapColumns && r == wrapRows) return;
  wrapColumns = c;
  wrapRows = r;
  changeFlags |= kDecorations;
}

void CMenu2::SetCellSize(float w, float h) {
  if (w == fixedCell[0] && h == fixedCell[1]) return;
  fixedCell[0] = w;
  fixedCell[1] = h;
  changeFlags |= kSize;
}

void CMenu2::SetPosition(float x, float y) {
  // Cleared before the comparison, so setting the position the menu already has still ends
  // automatic placing. SetSize does the same with autoSized.
  autoPlaced = false;
  if (x == position[0] && y == position[1]) return;
  position[0] = x;
  position[1] = y;
  changeFlags |= kPosition;
}

void CMenu2::SetSize(float w, float h) {
  autoSized = false;
  if (w == size[0] && h == size[1]) return;
  size[0] = w;
  size[1] = h;
  changeFlags |= kSize;
}

void CMenu2::SetHeaderSize(float headerWidth, float titleHeight) {
  if (headerWidth == fixedHeader[0] && titleHeight == fixedHeader[1]) return;
  fixedHeader[0] = headerWidth;
  fixedHeader[1] = titleHeight;
  changeFlags |= kSize;
}

void CMenu2::SetPageSize(int c, int r) {
  fixedPage[0] = c;
  fixedPage[1] = r;
}

void CMenu2::SetSnap(bool horizontal, bool vertical) {
  if (horizontal == snapHorizontal && vertical == snapVertical) return;
  snapHorizontal = horizontal;
  snapVertical = vertical;
  changeFlags |= kScroll;
}

D3DFont* CMenu2::GetFont() {
  // Made on the first request if none was set, without marking a new measure.
  if (!font) font = MakeSharedFont(20, 1, false, 0, std::numeric_limits<float>::quiet_NaN());
  return font.get();
}

void CMenu2::SetFont(int height, float value) {
  SetFont(MakeSharedFont(height, 2, false, 0, std::isnan(value) ? kWidgetFontTail : value));
}

void CMenu2::SetFont(std::shared_ptr<D3DFont> f) {
  // Compares the pointers, so another font object with equal settings still causes a new measure.
  if (f == font) return;
  font = std::move(f);
  changeFlags |= kMeasure;
}

void CMenu2::SetCursorAppearance(std::shared_ptr<CCursorAppearance> appearance) {
  if (appearance == cursorAppearance) return;
  cursorAppearance = std::move(appearance);
  changeFlags |= kMeasureChanged;
  // Null is allowed and leaves the menu without a cursor appearance. A new one first receives the
  // current size and cell, then restarts.
  if (!cursorAppearance) return;
  cursorAppearance->SetSize(cursorCellSize[0], cursorCellSize[1]);
  if (cursorAppearance->cell[0] != cursor.column || cursorAppearance->cell[1] != cursor.row) {
    cursorAppearance->cell[0] = cursor.column;
    cursorAppearance->cell[1] = cursor.row;
  }
  cursorAppearance->Restart();
}

void CMenu2::OnTopLayerChanged(bool onTop) {
  changeFlags |= kTopLayerChanged;
  if (OnTopLayerHook) {
    auto hold = Hold();
    OnTopLayerHook(*this, onTop);
  }
}

void CMenu2::OnActiveChanged(bool value) {
  // The bit is set only on a real change, yet the hook below runs on each call and already sees
  // the new value in active.
  if (value != active) changeFlags |= kCursor;
  active = value;
  if (OnActiveHook) {
    auto hold = Hold();
    OnActiveHook(*this, value);
  }
}

void CMenu2::Advance(double seconds) {
  if (OnAdvance) {
    auto hold = Hold();
    OnAdvance(*this, seconds);
  }
}

// 0 is active on the top layer, 1 inactive on the top layer, and 2 off the top layer, whatever
// active says.
int CMenu2::DrawState() const {
  if (!IsOnTopLayer()) return 2;
  return active ? 0 : 1;
}

}  // namespace menu2

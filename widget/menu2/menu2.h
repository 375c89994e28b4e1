#pragma once
// The grid menu: cells in columns and rows, an optional header column on the
// left and column titles on top, with frame, cursor, scroll bars and arrow
// buttons; it reports a decision or a cancel through OnResult.
//
// Layout is lazy: setters set dirty bits in changeFlags, and every query,
// move, hit test and draw first measures and arranges as the bits ask
// (menu2_layout.cpp). Cursor and input: menu2_input.cpp; drawing and the
// item text layout: menu2_draw.cpp.
#include <cfloat>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "render/d3d.h"
#include "render/font.h"
#include "widget/menu2/appearance.h"
#include "widget/menu2/clip_scope.h"
#include "widget/menu2/skins.h"
#include "widget/menu2/widgets.h"

namespace menu2 {

template <class C, class R>
struct GridT {
  C column;
  R row;
  bool operator==(const GridT&) const = default;
};
using Cell = GridT<int, int>;

// The alignment offsets of one item's text, kept across frames.
struct MenuTextLayoutCache {
  std::uint32_t revision = 0;
  const D3DFont* font = nullptr;
  float width = 0, height = 0;
  float dx = 0, dy = 0;
};

class CMenu2;

// One cell.
class CMenu2Item {
 public:
  enum Flags : std::uint32_t {
    HideCursor = 0x2,
    Disabled = 0x8,
    DecideNoCell = 0x10,
    CancelNoCell = 0x20,
    PointerThrough = 0x100,
    NoRepeatDecide = 0x200,
    EndPunctuation = 0x400,
    NoMarkup = 0x800,
    AlignCentre = 0x10000,
    AlignRight = 0x20000,
    AlignTop = 0x100000,
    AlignBottom = 0x200000,
    AlignMask = 0x330000,
  };

  // What a cell's draw hook gets.
  struct SDrawParam {
    D3DFont* font = nullptr;
    const CMenu2Item* item = nullptr;
    int state = 0;  // 0 top layer and active, 1 top layer, 2 below
    Cell cell{0, 0};
    float x = 0, y = 0, w = 0, h = 0;
    ClipScope* clip = nullptr;
  };
  struct SBalloonParam {
    const CMenu2Item* item = nullptr;
    int state = 0;
    float x = 0, y = 0, w = 0, h = 0;
  };
  // The default hooks: the text through the menu text layout, and the
  // sub-text as a balloon hint.
  struct CDefaultDraw {
    void operator()(const CMenu2& menu, const SDrawParam& p) const;
  };
  struct CDefaultBalloon {
    unsigned operator()(const CMenu2& menu, const SBalloonParam& p) const;
  };

  CMenu2Item() = default;
  explicit CMenu2Item(std::string text, std::uint32_t flags = 0) : text(std::move(text)), flags(flags) {}
  // The text in colour c (both text colours c, the dimmed one Dim(c)).
  CMenu2Item(std::string text, std::uint32_t flags, std::uint32_t c)
      : text(std::move(text)), colour{c, c, Dim(c)}, flags(flags) {}
  CMenu2Item(const CMenu2Item& other);
  CMenu2Item(CMenu2Item&& other) noexcept;
  CMenu2Item& operator=(const CMenu2Item& other);
  CMenu2Item& operator=(CMenu2Item&& other) noexcept;
  ~CMenu2Item() = default;

  // The pointer the user value holds (null when it holds none).
  void* GetUserPointer() const { return userKind == 2 || userKind == 3 ? userPointer : nullptr; }
  // Overwrites a held pointer in place (its kind stays), else the value
  // becomes a pointer of kind 3.
  void SetUserPointer(void* p);
  int UserKind() const { return userKind; }
  void SetUserInt(long long v) {
    userKind = 1;
    userInt = v;
    userPointer = nullptr;
  }
  long long UserInt() const { return userInt; }

  // Moves on with every change of a field (never 0: it wraps to 1).
  std::uint32_t Revision() const { return revision; }
  // Starts the count elsewhere (0 counts as 1).
  void SetRevision(std::uint32_t r) { revision = r == 0 ? 1 : r; }
  // Text colours 0 and 1 become c, colour 2 (below the top layer) Dim(c);
  // each colour that changes moves the revision on by one.
  void SetColor(std::uint32_t c);
  // All three text colours 0xff40ff80 (the decided line), as SetColor.
  void SetGreen();
  // The revision moves on (the layout cache is made again).
  void Touch();
  // Red, green and blue halved (rounding down), alpha kept.
  static constexpr std::uint32_t Dim(std::uint32_t c) { return ((c >> 1) & 0x007f7f7fu) | (c & 0xff000000u); }
  MenuTextLayoutCache* Cache() const { return cache.get(); }
  MenuTextLayoutCache* MakeCache() const;

  std::string text;
  std::string subText;
  std::uint32_t colour[3] = {0xffffffffu, 0xffffffffu, 0xff7f7f7fu};
  std::uint32_t shadowColour = 0;
  std::uint32_t flags = 0;

 private:
  void CopyFields(const CMenu2Item& other);
  int userKind = 0;  // 0 empty, 1 integer, 2 and 3 pointers
  void* userPointer = nullptr;
  long long userInt = 0;
  std::uint32_t revision = 1;
  mutable std::unique_ptr<MenuTextLayoutCache> cache;
};

// Lays out and draws one text in a cell (alignment by the flags, cached
// offsets, end-of-text punctuation measured half-width, eight-way shadow).
void MenuTextLayout(const CMenu2Item::SDrawParam& p, D3DFont* font, std::uint32_t colour, std::uint32_t shadow,
                    float offsetX, float offsetY, const char* text, int length, std::uint32_t flags,
                    MenuTextLayoutCache* cache, std::uint32_t revision);
// The size of a byte string with the font's current flags.
SIZE MeasureString(D3DFont* font, const std::string& text);
// How many times MeasureString ran (tests and the benchmark).
std::uint64_t& MeasureStringCount();
// The shadow alpha for a text alpha (0..255).
int ShadowAlpha(int alpha);

class CMenu2 : public CWidget, public CAdvancable, public CHasChangeMouseCursor {
 public:
  struct column_t {
    CMenu2Item title;
    std::deque<CMenu2Item> cells;
  };
  struct press_t {
    bool onCell = false;
    Cell cell{-1, -1};
    int x = 0, y = 0;
    CMenu2* owner = nullptr;
    Cell hit{-1, 0};
    int button = 0;
    Cell cursor{0, 0};
    float scroll[2] = {0, 0};
    double repeatDeadline = 0;
    bool dragged = false;
  };
  // A slot of a scroll bar or an arrow button.
  template <class A>
  struct slot_t {
    std::shared_ptr<A> appearance;
    appearance_param_t param;
    float offset[2] = {0, 0};
  };

  // Dirty bits of changeFlags.
  enum Dirty : std::uint32_t {
    kFrame = 0x1,
    kVBar = 0x10,
    kHBar = 0x20,
    kDecorations = 0xf30,
    kPosition = 0x10000,
    kMeasure = 0x1000000,
    kScroll = 0x2000000,
    kCursor = 0x4000000,
    kCursorSize = 0x8000000,
    kSize = 0x1000001,
    kItemsCleared = 0x7010001,
    kCursorBoth = 0xc000000,
    kMeasureChanged = 0xe000000,
    kScrollChanged = 0x6000f30,
    kTopLayerChanged = 0x4000f30,
  };

  using ResultHook = std::function<void(CMenu2&, bool decided, const Cell* cell, bool byPointer)>;
  using FilterHook = std::function<Input_ID(CMenu2&, Input_ID, bool repeat, bool byPointer, bool dragStep)>;

  static constexpr float kAuto = FLT_MIN;

  CMenu2(float x = kAuto, float y = kAuto, float w = kAuto, float h = kAuto, ResultHook onResult = {});
  ~CMenu2() override;
  static std::shared_ptr<CMenu2> Create(float x = kAuto, float y = kAuto, float w = kAuto, float h = kAuto,
                                        ResultHook onResult = {}) {
    return std::make_shared<CMenu2>(x, y, w, h, std::move(onResult));
  }

  // --- Widget slots ---
  bool IsGridMenu() const override { return true; }
  bool HasLongCancel() const override { return longCancel != nullptr; }
  bool WarpPointer(bool immediate, bool force) override { return WarpPointerToCursor(immediate, force); }
  void Draw(bool phase) override;
  std::uint32_t Input(const SInputEvent& event, std::uint32_t flags) override;
  void OnTopLayerChanged(bool onTop) override;
  void OnActiveChanged(bool active) override;
  void Advance(double seconds) override;

  // --- Items and columns ---
  CMenu2Item* GetItem(Cell cell);
  const CMenu2Item* GetItem(Cell cell) const;
  CMenu2Item* GetItemAt(int column, int row);
  void SetColumnCount(int n);
  bool ResizeColumns(int n);
  int ColumnCount() const { return static_cast<int>(columns.size()); }
  // The column owners append to (-1 the header column).
  int InsertColumn() const { return insertColumn; }
  std::deque<CMenu2Item>& GetInsertCells();
  // The cells of the insert column (the header column for -1); the grid is
  // marked dirty (0xc000000), since callers may change them.
  std::deque<CMenu2Item>::iterator InsertCellsBegin();
  std::deque<CMenu2Item>::iterator InsertCellsEnd();
  // Cell i of the insert column; i must be below its cell count.
  CMenu2Item& InsertCellAt(int i);
  int GetColumnCellCount() const;
  CMenu2Item& AppendItem(CMenu2Item item);
  CMenu2Item& AppendItem(const std::string& text, std::uint32_t flags = 0) { return AppendItem(CMenu2Item(text, flags)); }
  void InitItems();
  void ClearAll();
  bool SetColumnTitle(const CMenu2Item& item, int column);
  bool SetColumnTitle(CMenu2Item&& item, int column);
  bool HasColumnTitles() const;

  // Selects the insert column while it lives; puts the old one back when it
  // still lies in [-1, column count).
  class InsertScope {
   public:
    InsertScope(CMenu2& menu, int column) : menu_(menu), saved_(menu.insertColumn) { menu.insertColumn = column; }
    ~InsertScope() {
      if (saved_ >= -1 && saved_ < menu_.ColumnCount()) menu_.insertColumn = saved_;
    }
    InsertScope(const InsertScope&) = delete;
    InsertScope& operator=(const InsertScope&) = delete;

   private:
    CMenu2& menu_;
    int saved_;
  };

  // --- Setters (dirty only on a change) ---
  void SetWrap(bool columns, bool rows);
  void SetCellSize(float w, float h);
  void SetPosition(float x, float y);
  void SetSize(float w, float h);
  void SetHeaderSize(float headerWidth, float titleHeight);
  void SetPageSize(int columns, int rows);
  void SetSnap(bool horizontal, bool vertical);
  D3DFont* GetFont();
  D3DFont* GetFont() const { return font.get(); }
  // A kind-2 font of that height; a NaN tail takes the list fonts' (kWidgetFontTail).
  void SetFont(int height, float value);
  void SetFont(std::shared_ptr<D3DFont> f);
  void SetCursorAppearance(std::shared_ptr<CCursorAppearance> appearance);
  CCursorAppearance* CursorAppearance() const { return cursorAppearance.get(); }

  // --- Layout (menu2_layout.cpp) ---
  void Measure();
  void Arrange();
  void Layout();  // Measure and Arrange when dirty
  void AutoSize();
  void UpdateDecorations();
  std::pair<float, float> GetCellSize();
  RECT GetViewRect();
  std::pair<float, float> GetScrollOffset();
  std::pair<float, float> GetDrawnScrollOffset();
  std::pair<int, int> GetPageSize();
  struct FRect {
    float x0, y0, x1, y1;
  };
  FRect GetCellRect(Cell cell);
  bool GetCellRectClipped(Cell cell, FRect* out);
  bool SetScrollOffset(float x, float y);
  bool ScrollTo(float x, float y) { return SetScrollOffset(x, y); }
  void ScrollIntoView(Cell cell);
  bool ScrollIntoViewWithMargin(Cell cell, float ratio);

  // --- Cursor and input (menu2_input.cpp) ---
  bool SetCursor(Cell cell, bool scrollIntoView);
  Cell GetCursor();
  CMenu2Item* RefreshCursor();
  void UpdateCursor();
  std::pair<bool, bool> TryMoveTo(Cell target, bool warpPointer, bool keepView);
  bool MoveRows(int n, bool warp);
  bool MoveColumns(int n, bool warp);
  bool JumpRows(int n, bool warp);
  bool JumpColumns(int n, bool warp);
  bool ExecuteInput(int id, bool repeat, bool byPointer);
  void Report(bool decided, const Cell* cell, bool byPointer);
  Cell HitTest(int x, int y, bool emptyCounts);
  void HoverBalloon(Cell cell);
  bool WarpPointerToCursor(bool immediate, bool force);
  // The draw state: 0 top layer and active, 1 top layer, 2 below.
  int DrawState() const;

  // --- Hooks ---
  ResultHook OnResult;
  std::function<void(CMenu2&)> OnDestroy;
  std::function<bool(CMenu2&, int x, int y, const Cell& hit, int kind)> PointerFilter;
  FilterHook PreInputFilter;
  FilterHook PostInputFilter;
  std::function<bool(CMenu2&, const Cell& cell, const FRect& rect, int x, int y)> HitFilter;
  std::function<void(CMenu2&, const Cell& cursor)> OnCursorMoved;
  std::function<void(CMenu2&, std::pair<float, float> requested, std::pair<float, float> drawn)> OnScrolled;
  std::function<void(CMenu2&, bool)> OnActiveHook;
  std::function<void(CMenu2&, bool)> OnTopLayerHook;
  std::function<void(CMenu2&, double)> OnAdvance;
  std::function<void(const CMenu2&, const CMenu2Item::SDrawParam&)> ItemDraw;
  std::function<unsigned(const CMenu2&, const CMenu2Item::SBalloonParam&)> ItemBalloon;
  std::function<bool(const CMenu2&, bool)> BeforeDraw;
  std::function<void(const CMenu2&, bool)> AfterDraw;

  // --- Fields ---
  float size[2];
  // Options.
  bool wrapColumns = false, wrapRows = false;
  bool decideNoCell = false, cancelNoCell = true;
  bool decideNeedsHeldKey = false, cancelNeedsHeldKey = false;
  struct {
    Cell cell{-1, 0};
    BalloonHintHolder hint;
  } hover;
  double lastWheelTime = 0;
  int highestRepeatingId = 18;
  std::shared_ptr<CLongCancel> longCancel;
  std::deque<column_t> columns;
  std::deque<CMenu2Item> headerColumn;
  int insertColumn = 0;
  Cell cursor{0, 0};
  Cell previousCursor{0, -1};
  std::unique_ptr<press_t> press;
  // Display.
  bool showCursor = true, showFrame = true, showScrollBars = true;
  bool vbarLeft = false, hbarTop = false;
  bool showArrows = true;
  bool cursorShown = false;
  bool vScrollable = false, hScrollable = false;
  bool vbarVisible = false, hbarVisible = false;
  bool arrowVisible[4] = {false, false, false, false};  // up, left, down, right
  bool snapHorizontal = false, snapVertical = true;
  float requestedScroll[2] = {0, 0};
  float drawnScroll[2] = {0, 0};
  float fixedCell[2] = {0, 0};
  float fixedHeader[2] = {kAuto, kAuto};  // header-column width, title height
  int fixedPage[2] = {0, 0};
  unsigned measuredColumns = 0, measuredRows = 0;
  float cellSize[2] = {0, 0};
  float titleStart[2] = {0, 0}, headerStart[2] = {0, 0};
  float titleCell[2] = {0, 0};   // width, height of a title cell
  float headerCell[2] = {0, 0};  // header width, cell height
  float contentSize[2] = {0, 0};
  float viewSize[2] = {0, 0};
  RECT viewRect{0, 0, 0, 0};
  unsigned firstVisible[2] = {0, 0};
  float origin[2] = {0, 0};
  float lastPixel[2] = {0, 0};
  RECT bodyClip[4], headerClip[4], titleClip[4];
  appearance_param_t cursorParam;
  float cursorCellSize[2] = {0, 0};
  std::shared_ptr<D3DFont> font;
  bool active = false;
  std::shared_ptr<CCursorAppearance> cursorAppearance;
  std::shared_ptr<CFrameAppearance> frameAppearance;
  appearance_param_t frameParam;
  float frameScale = 1.0f;
  slot_t<CScrollBarAppearance> bars[2];
  slot_t<CButtonAppearance> arrows[4];
  // Automatic values resolved by AutoSize.
  float autoHeader[2] = {0, 0};
  bool autoSized = false, autoPlaced = false;
  // Counters for tests and the benchmark: content passes drawn and cells
  // handed to ItemDraw.
  std::uint64_t drawPasses = 0, cellsVisited = 0;

 private:
  friend struct MenuMoves;
  std::shared_ptr<CMenu2> Hold() {
    return std::static_pointer_cast<CMenu2>(weak_from_this().lock());
  }
  void ClearHover();
  void SnapScroll();
  bool ThumbDrag(const SInputEvent& event, std::uint32_t* flags);
  std::uint32_t PointerButton(const SInputEvent& event, std::uint32_t flags);
  void DropPress();
  // Steps 7 to 10 of the input handler: held-key rules, filters, wheel.
  void RunInput(int id, bool repeat, bool byPointer);
  void DrawContents(IDirect3DDevice9* device);
  float LineHeight() const;
};

}  // namespace menu2

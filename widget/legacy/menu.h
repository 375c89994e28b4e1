#pragma once
// The legacy menu: a vertical list of text items in a skinned frame, with a
// cursor, scrolling, scroll arrows and a thumb, keys, pad and mouse, hint
// balloons, and a callback through which its owner hears about every event.
// All legacy menus live on one program-wide list; one of them has the focus
// and receives the input. The frame step runs Update once per frame and
// DrawAll after the screens; the main window passes pointer moves and its
// destruction to OnWindowMessage.
//
// Main thread only.
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/d3d.h"
#include "render/glyph_raster.h"
#include "sys/wintypes.h"
#include "widget/legacy/balloon.h"

class D3DTexture;
class D3DFont;
namespace menu2 {
class bokeh_t;
}

class CMenu {
 public:
  using Callback = int (*)(CMenu* menu, int code, std::intptr_t value, void* user);

  // Style flags.
  static constexpr std::uint32_t kDrawn = 0x1;
  static constexpr std::uint32_t kInactive = 0x2;
  static constexpr std::uint32_t kClosed = 0x4;
  static constexpr std::uint32_t kSmooth = 0x8;
  static constexpr std::uint32_t kNoArrows = 0x10;
  static constexpr std::uint32_t kNoThumb = 0x20;
  static constexpr std::uint32_t kWrap = 0x40;
  static constexpr std::uint32_t kKeepFocus = 0x80;
  static constexpr std::uint32_t kNoEdges = 0x100;
  static constexpr std::uint32_t kNoBackground = 0x200;
  static constexpr std::uint32_t kPointerToCursor = 0x400;
  static constexpr std::uint32_t kWarpPointer = 0x1000;
  static constexpr std::uint32_t kWarpFromKeys = 0x2000;
  static constexpr std::uint32_t kEdgeRows = 0x4000;
  static constexpr std::uint32_t kDisplayOnly = 0x8000;
  static constexpr std::uint32_t kBackdrop = 0x20000;
  static constexpr std::uint32_t kBackdropPresent = 0x40000;

  // Item flags.
  static constexpr std::uint32_t kItemNoHighlight = 0x2;
  static constexpr std::uint32_t kItemCentred = 0x4;
  static constexpr std::uint32_t kItemSkipped = 0x8;
  static constexpr std::uint32_t kItemNoAccept = 0x10;
  static constexpr std::uint32_t kItemRight = 0x20;

  // What AddItem copies.
  struct ItemTemplate {
    std::uint32_t flags = 0;
    const char* text = "";
    D3DCOLOR colour = 0xFFFFFFFFu;
    const char* hint = nullptr;
    std::int32_t value = 0;
  };
  struct Item {
    std::uint32_t flags = 0;
    std::string text;
    D3DCOLOR colour = 0xFFFFFFFFu;
    std::unique_ptr<std::string> hint;
    std::int32_t value = 0;
    RECT rect{0, 0, 0, 0};
  };
  // Code 16's record.
  struct ItemDraw {
    int index;
    RECT rect;
    Item* item;
  };

  CMenu();
  virtual ~CMenu();
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  // Finishes a new menu (made with new): null when code 0 refused it (the
  // menu is then deleted).
  CMenu* Init(int y, int itemHeight, Callback callback, void* user, std::uint32_t style);
  int AddItem(const ItemTemplate& item);
  void SetFont(const D3DFontDesc& description);
  // Negative: the cursor item. Throws std::out_of_range when out of range.
  Item& GetItem(int index);
  // The item's row clipped to the list; false past the last item.
  bool ItemRect(RECT* out, int index);
  int Notify(int code, std::intptr_t value);
  void Layout();
  void Draw();

  // Input and focus.
  void SetFocus();
  void Unfocus();
  static void ResetHint();
  bool MoveCursor(int delta);
  static void Update(double seconds);
  static void OnMouseMove();
  static void OnWindowMessage(unsigned message);

  static bool AllClosed();
  // Loads the five frame pictures "<name-without-extension><i><extension>"
  // (picture folder, file id 18).
  static void LoadFrameTextures(const char* name);
  // Releases the five frame pictures.
  static void ReleaseFrameTextures();
  // This menu's own five frame pictures, named as above (missing ones
  // leave their slots empty); the frame margins and place follow them.
  void LoadOwnFrameTextures(const char* name);
  static void DrawAll();

  // The default menu font description that Init applies.
  static void SetDefaultFont(const D3DFontDesc& description);

  // Program-wide state.
  static const std::vector<CMenu*>& List();
  static bool IsLive(const CMenu* menu);
  static CMenu* Focused();
  static D3DTexture* FrameTexture(int i);

  int ItemCount() const { return static_cast<int>(items.size()); }

  D3DTexture* frameTextures[5] = {};
  D3DCOLOR frameColour = 0xFFFFFFFFu;
  D3DFontDesc fontDesc{};
  std::vector<std::unique_ptr<Item>> items;
  std::shared_ptr<D3DFont> font;
  std::vector<std::shared_ptr<D3DFont>> itemFonts;
  std::int32_t shrink = 0;
  RECT upArrowRect{0, 0, 0, 0}, downArrowRect{0, 0, 0, 0}, thumbRect{0, 0, 0, 0};
  std::int32_t cursor = 0;
  Callback callback = nullptr;
  void* user = nullptr;
  std::int32_t leftInset = 0, topInset = 0;
  std::int32_t cornerWidth = 0, cornerHeight = 0;
  std::int32_t level = 0;
  std::int32_t upArrowOffset[2] = {0, 0}, downArrowOffset[2] = {0, 0};
  std::uint32_t style = 0;
  std::int32_t x = INT_MIN, y = INT_MIN;
  std::int32_t fixedWidth = INT_MIN, fixedHeight = INT_MIN;
  std::int32_t contentWidth = 0, contentHeight = 0;
  std::int32_t itemHeight = 1;
  std::int32_t linesPerItem = 1;
  std::int32_t scroll = 0;
  RECT outerRect{0, 0, 0, 0}, listRect{0, 0, 0, 0};
  std::int32_t drawLevel = 0;
  double frameTime = 0.0;
  std::int32_t wheelAccumulator = 0;
  std::shared_ptr<menu2::bokeh_t> backdrop;

 private:
  void EnsureFont();
  void DrawScrollParts(float k);
  void DrawItems();
  // The cursor item, or null for an empty menu or a cursor out of range.
  Item* CursorItem();
  friend struct CMenuInput;
};

// The input state shared by all legacy menus (visible to tests).
struct CMenuInputState {
  CMenu* focused = nullptr;
  bool latch = false;
  double hoverTime = 0.0;
  std::int32_t hintCountdown = 0;
  BalloonPtr hint;
  std::int32_t action = 0;
  std::int32_t lastKey = 0;
  double repeatCountdown = 0.0;
  std::int32_t dragged = 0;  // 1 up arrow, 2 down arrow, 3 thumb
  std::int32_t grabOffset = 0;
  bool pointerMoved = false;
  int pointerType = -1;  // the last type selected
};
CMenuInputState& LegacyMenuInput();

namespace detail_legacy_menu {
// The pointer in client pixels while the main window is active.
bool pointer(int* px, int* py);
}  // namespace detail_legacy_menu

#pragma once
// The speech balloon: a nine-part frame cut from the 4 x 4 cell picture
// "balloon", a tail pointing at an anchor, an optional title, body text with
// line breaks and markup, and an optional icon. Every live balloon is on one
// program-wide list in creation order; at the end of each frame the frame
// step draws those nobody drew (DrawAll).
//
// Main thread only; the list has no lock.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/d3d.h"

class D3DTexture;
class D3DFont;

class CBalloon {
 public:
  // Callback codes.
  enum : int {
    kCreated = 0,     // a nonzero answer cancels the creation
    kBeforeDraw = 1,  // a nonzero answer suppresses the built-in drawing
    kAfterDraw = 2,   // data: the text origin (POINT*)
    kDestroyed = 3,
  };
  using Callback = int (*)(CBalloon* balloon, int code, void* data, void* user);

  // Flags.
  static constexpr std::uint32_t kDrawn = 0x1;
  static constexpr std::uint32_t kOwnerDrawn = 0x4;
  static constexpr std::uint32_t kNoFrame = 0x100;
  static constexpr std::uint32_t kFree = 0x10000;  // not kept inside the game area
  static constexpr std::uint32_t kTailUp = 0x1000000;
  static constexpr std::uint32_t kTailDown = 0x2000000;
  static constexpr std::uint32_t kNoTailRow = 0x4000000;

  // A text balloon hanging from (x, y); null when the picture cannot be
  // loaded.
  static CBalloon* Create(int x, int y, const char* text);
  // A balloon around a content box of width x height; null when the picture
  // cannot be loaded or the callback refuses code 0.
  static CBalloon* CreateSized(int x, int y, int width, int height, Callback callback, void* user,
                               std::uint32_t flags);
  // Unlinks and frees (code 3 to the callback once).
  static void Destroy(CBalloon* balloon);

  // Draws the balloon now.
  void Draw();
  // The end-of-frame pass: every balloon without flags 0x1 and 0x4.
  static void DrawAll();
  // Clears flag 0x1 of every live balloon.
  static void ClearDrawnMarks();
  // The live list, creation order.
  static const std::vector<CBalloon*>& Live();
  static bool IsLive(const CBalloon* balloon);

  // Moves the rect (which starts at the origin) to its place by the anchor.
  void Place();
  // Title and body (copied; null clears).
  void SetTitle(const char* text);
  void SetBody(const char* text);

  // Cell size of the sheet.
  int CellWidth() const;
  int CellHeight() const;

  D3DTexture* sheet = nullptr;
  D3DTexture* icon = nullptr;  // one reference owned
  std::shared_ptr<D3DFont> font;
  double textVisibility = 0.0;
  std::int32_t dirty = 0;
  std::int32_t tailHidden = 0;
  std::int32_t slashLiteral = 0;
  std::uint32_t flags = 0;
  std::int32_t anchorX = 0, anchorY = 0;
  std::int32_t contentA = 0, contentB = 0;
  RECT rect{0, 0, 0, 0};
  std::int32_t lineHeight = 1;
  std::unique_ptr<std::string> title;
  std::unique_ptr<std::string> body;
  D3DCOLOR colour = 0xFFFFFFFFu;
  Callback callback = nullptr;
  void* user = nullptr;

 private:
  CBalloon();
  ~CBalloon();
  CBalloon(const CBalloon&) = delete;
  CBalloon& operator=(const CBalloon&) = delete;
  bool LoadSheet();
  bool Init(int x, int y, const char* text);
  void DrawLine(int x, int y, const std::string& line, D3DCOLOR colour_value);
};

// Text layout of a balloon body: the lines (split at line feeds, and at "/"
// unless slash_literal), empty pieces kept; markup "[...]" is not counted in
// the longest-line length.
struct BalloonTextCount {
  int lines = 0;
  int longest = 0;  // bytes
};
BalloonTextCount CountBalloonText(const char* text, bool slash_literal);
std::vector<std::string> SplitBalloonLines(const std::string& text, bool slash_literal);

// Owner of a balloon (destroys it).
struct CBalloonDeleter {
  void operator()(CBalloon* balloon) const { CBalloon::Destroy(balloon); }
};
using BalloonPtr = std::unique_ptr<CBalloon, CBalloonDeleter>;

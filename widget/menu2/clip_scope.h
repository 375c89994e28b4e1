#pragma once
// Confines drawing to a screen rectangle for the life of a draw call: with
// the scissor test where the device supports it, else by narrowing the
// viewport. Puts back what it found when it ends.
#include <cstdint>

#include "render/d3d.h"

namespace menu2 {

class ClipScope {
 public:
  // The caller keeps the rectangle alive while the scope uses it.
  explicit ClipScope(const RECT* rect, IDirect3DDevice9* device = nullptr);
  ~ClipScope();
  ClipScope(const ClipScope&) = delete;
  ClipScope& operator=(const ClipScope&) = delete;

  // Back to the state from before the scope, then the new rectangle.
  void Switch(const RECT* rect);
  // Applies the rectangle again when something marked the scope pending.
  void ApplyPending();
  // Hooks that disturbed the clip ask for it again.
  void MarkPending() { pending = 1; }
  void RestoreScissor();
  void RestoreViewport();

  DWORD savedScissorEnable = 0;
  bool scissorEnableSaved = false;
  RECT savedScissorRect{0, 0, 0, 0};
  bool scissorRectSaved = false;
  bool scissorApplied = false;
  D3DVIEWPORT9 savedViewport{};
  bool viewportSaved = false;
  bool viewportApplied = false;
  const RECT* rect = nullptr;
  std::int32_t pending = 1;

 private:
  void Apply();
  IDirect3DDevice9* device_;
};

// Fills four rectangles with the whole screen (the display size read once).
void FillFullScreenRects(RECT (&rects)[4]);

}  // namespace menu2

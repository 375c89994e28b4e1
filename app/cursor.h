#pragma once
// The game's own mouse cursor: a set of "mainCursor.dat" (cursor_table.h),
// drawn from its sheet as the device's hardware cursor or as a texture that
// the frame step draws over the scene. Scenes request a type; UpdateCursor
// applies the request once per frame.
#include <functional>

#include "render/d3d.h"

class D3DPlane;
class D3DTexture;

namespace varune::app {

// What the cursor takes from outside; tests replace it.
struct CursorEnvironment {
  std::function<bool()> windowed;                 // window mode
  std::function<bool()> mouse_in_window;          // the pointer is over the window
  std::function<bool(int* x, int* y)> mouse;      // pointer in client pixels
  std::function<void(bool arrow)> system_cursor;  // SetCursor(arrow or none)
};
CursorEnvironment& GetCursorEnvironment();
CursorEnvironment DefaultCursorEnvironment();

struct CursorState {
  int applied_set = -1;
  int requested_type = 4;
  int applied_type = 4;
  int frame = 0;  // the cell row last copied
  double time = 0.0;
  D3DPlane* sheet = nullptr;
  IDirect3DSurface9* hardware = nullptr;  // "HW Cursor"
  D3DTexture* software = nullptr;         // "SW Cursor"
  bool show_request = false;
  bool shown = false;
  bool type_logged = false;  // a type above 15 was logged
};
CursorState& GetCursorState();

// "HWCursor" (1): the hardware cursor may be used (the display settings).
extern int HWCursor;

bool UseHardwareCursor();
void SetCursorType(int type);
// 1 applied or unchanged, 0 nothing done or a failed step.
int UpdateCursor(double dt);
HRESULT ShowGameCursor(bool show, bool force);
void ReleaseCursor();
// The frame step: the software cursor at the pointer less its hot spot.
void DrawSoftwareCursor();
// The animation frame of a column at a time (0 without animation).
int CursorFrameAt(int set, int column, double time);

// The window procedure's part: a move over the client area hides the
// system pointer and shows the hardware cursor there; a move over the frame
// shows the arrow.
void CursorMouseMove(int x, int y);
void CursorFrameMouseMove();

}  // namespace varune::app

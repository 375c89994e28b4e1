/*
 * Keeps one CursorState in step with the chosen cursor set and the requested type, and shows the
 * result through the device's cursor, a texture or the system pointer. SetCursorType stores a
 * request; UpdateCursor picks the set, advances the animation, copies one cell of the sheet and
 * records what it applied, so that it can skip an unchanged cursor of a type other than 4.
 * DrawSoftwareCursor draws the copied texture, while the mouse-move functions switch between
 * device cursor and system pointer. After ReleaseCursor, the next UpdateCursor that gets as far as
 * drawing builds the surfaces again.
 */
#include "app/cursor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "app/cursor_table.h"
#include "app/main_window.h"
#include "app/services.h"
#include "platform/error_text.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/plane.h"
#include "render/texture.h"
#include "sys/gfx/format.h"
#include "sys/input.h"
#include "sys/main_window.h"

namespace varune::app {

namespace detail_cursor {

int HWCursorSetting() { return HWCursor; }

// The sheet's file name, read only within its field.
std::string SheetName(const CursorRecord& r) { return std::string(r.file, strnlen(r.file, sizeof(r.file))); }

// An empty table or a negative set counts as the system cursor. Otherwise set must lie below the
// table's size, which CursorSetIndex() ensures.
bool IsSystemCursor(int set) {
  const std::vector<CursorRecord>& table = CursorTable();
  if (table.empty() || set < 0) return true;
  return table[static_cast<std::size_t>(set)].file[0] == '*';
}

// Copies a rectangle of pixels between two lockable surfaces of one format
// (as the device's surface update, which refuses two formats).
HRESULT CopyCell(IDirect3DSurface9* from, const RECT& cell, IDirect3DSurface9* to) {
  D3DSURFACE_DESC d{}, target{};
  if (FAILED(from->GetDesc(&d)) || FAILED(to->GetDesc(&target))) return E_FAIL;
  const sys::gfx::FormatInfo* info = sys::gfx::GetFormatInfo(d.Format);
  if (!info || d.Format != target.Format) return D3DERR_INVALIDCALL;
  // A cell beyond the sheet, as when a record claims more frames than the sheet has rows, is
  // refused before anything is locked.
  if (cell.left < 0 || cell.top < 0 || static_cast<UINT>(cell.right) > d.Width ||
      static_cast<UINT>(cell.bottom) > d.Height) {
    return D3DERR_INVALIDCALL;
  }
  D3DLOCKED_RECT src{}, dst{};
  HRESULT hr = from->LockRect(&src, &cell, D3DLOCK_READONLY);
  if (FAILED(hr)) return hr;
  hr = to->LockRect(&dst, nullptr, 0);
  if (FAILED(hr)) {
    from->UnlockRect();
    return hr;
  }
  // Only the cell's own bytes are copied per row, while each surface advances by its own Pitch,
  // which may be larger. A 32-pixel row at 4 bytes a pixel copies 128 bytes.
  const std::size_t row = static_cast<std::size_t>(cell.right - cell.left) * info->bytes;
  for (LONG y = 0; y < cell.bottom - cell.top; ++y) {
    std::memcpy(static_cast<std::uint8_t*>(dst.pBits) + static_cast<std::ptrdiff_t>(y) * dst.Pitch,
                static_cast<const std::uint8_t*>(src.pBits) + static_cast<std::ptrdiff_t>(y) * src.Pitch, row);
  }
  to->UnlockRect();
  from->UnlockRect();
  return D3D_OK;
}

// The text goes through "%s", so a percent sign in it is not read as a format.
void LogFailure(HRESULT hr) { LogPrintf("%s", GetErrorText(static_cast<std::uint32_t>(hr))); }

}  // namespace detail_cursor

int HWCursor = 1;

CursorEnvironment DefaultCursorEnvironment() {
  CursorEnvironment env;
  env.windowed = [] { return WindowMode; };
  env.mouse_in_window = [] {
    int x = 0, y = 0;
    sys::RECT client{};
    if (!sys::GetCursorClientPos(&x, &y) || !sys::GetClientRect(sys::MainWindow(), &client)) return false;
    // Right and bottom are exclusive: a client area 1280 wide accepts x from 0 to 1279.
    return x >= client.left && y >= client.top && x < client.right && y < client.bottom;
  };
  env.mouse = [](int* x, int* y) { return sys::GetCursorClientPos(x, y); };
  env.system_cursor = [](bool arrow) { sys::SetSystemCursor(arrow); };
  return env;
}

CursorEnvironment& GetCursorEnvironment() {
  static CursorEnvironment env = DefaultCursorEnvironment();
  return env;
}

CursorState& GetCursorState() {
  static CursorState state;
  return state;
}

bool UseHardwareCursor() {
  return detail_cursor::HWCursorSetting() != 0 && g_d3dApp && (g_d3dApp->caps.CursorCaps & 0x1u) != 0;
}

int CursorFrameAt(int set, int column, double time) {
  const std::vector<CursorRecord>& table = CursorTable();
  if (set < 0 || static_cast<std::size_t>(set) >= table.size() || column < 0 || column > 15) return 0;
  const auto& a = table[static_cast<std::size_t>(set)].animation[column];
  // An interval of 0 would divide by zero: no animation.
  if (a.frames < 2 || a.interval_ms == 0) return 0;
  const double step = a.interval_ms / 1000.0;
  return static_cast<int>(std::fmod(std::floor(time / step), static_cast<double>(a.frames)));
}

// Both types return to 4, so the next UpdateCursor cannot take its early return. applied_set and
// show_request keep their values, and with shown cleared a standing show request reaches the
// device again.
void ReleaseCursor() {
  CursorState& s = GetCursorState();
  if (s.software) s.software->Release();
  if (s.hardware) s.hardware->Release();
  if (s.sheet) s.sheet->Release();
  s.software = nullptr;
  s.hardware = nullptr;
  s.sheet = nullptr;
  s.requested_type = 4;
  s.applied_type = 4;
  s.shown = false;
  s.time = 0.0;
  s.frame = 0;
  if (const auto& system = GetCursorEnvironment().system_cursor) system(false);
}

void SetCursorType(int type) {
  CursorState& s = GetCursorState();
  // Type 4 is not stored as a request: it clears the applied type and has UpdateCursor apply the
  // request already held. Other types wait for the next UpdateCursor.
  if (type == 4) {
    s.applied_type = 4;
    UpdateCursor(0);
  } else {
    s.requested_type = type;
  }
}

HRESULT ShowGameCursor(bool show, bool force) {
  CursorState& s = GetCursorState();
  // The wish is kept even when the cursor cannot be shown now; UpdateCursor reads it again after
  // each applied change.
  s.show_request = show;
  bool effective = show;
  if (CursorTable().empty() || detail_cursor::IsSystemCursor(CursorSetIndex()) || s.applied_type == 0) {
    effective = false;
  }
  if (effective == s.shown && !force) return 0;
  s.shown = effective;
  if (!g_d3dApp || !g_d3dApp->device) return 0;
  return g_d3dApp->device->ShowCursor(effective ? TRUE : FALSE);
}

int UpdateCursor(double dt) {
  using namespace detail_cursor;
  CursorState& s = GetCursorState();
  CursorEnvironment& env = GetCursorEnvironment();
  // With the pointer outside the window nothing moves on, not even the animation time.
  if (env.windowed && env.windowed() && env.mouse_in_window && !env.mouse_in_window()) return 0;

  CurrentCursorSet = CursorImage;
  const int set = CursorSetIndex();
  if (s.applied_set != set) {
    // ReleaseCursor resets the request to 4, but a change of set must not lose the type that was
    // asked for.
    const int requested = s.requested_type;
    ReleaseCursor();
    s.requested_type = requested;
  }
  int type = services().system_menu->disguise_active() ? 0 : s.requested_type;
  if (type < 0 || type > 15) {
    if (!s.type_logged) LogPrintf("cursor type %d is not in the sheet; the ordinary cursor is drawn", type);
    s.type_logged = true;
    type = 4;
  }
  const int column = type == 4 ? 0 : type;

  const bool system = IsSystemCursor(set);
  int old_frame = 0, new_frame = 0;
  if (!system) {
    // The frame is taken before and after the time step, so a copy is made only when the step
    // crosses into another frame.
    old_frame = CursorFrameAt(set, column, s.time);
    s.time += dt;
    new_frame = CursorFrameAt(set, column, s.time);
  }
  // Type 4 never returns here and is applied on every call, which is what lets SetCursorType(4)
  // force a refresh.
  if (s.applied_set == set && s.applied_type != 4 && s.applied_type == type && old_frame == new_frame) return 1;

  int result = 1;
  bool record = true;
  if (system) {
    if (env.system_cursor) env.system_cursor(type != 0 && type != 4);
  } else {
    if (!g_d3dApp || !g_d3dApp->device) return 0;
    IDirect3DDevice9Ex* device = g_d3dApp->device;
    const CursorRecord& r = CursorTable()[static_cast<std::size_t>(set)];
    const bool hardware = UseHardwareCursor();
    // The software cursor keeps one bit of alpha.
    const D3DFORMAT format = hardware ? D3DFMT_A8R8G8B8 : D3DFMT_A1R5G5B5;
    // The sheet is loaded once per set, in the format of the current cursor kind. If that kind
    // changes later, CopyCell refuses the differing formats, the failure path releases everything
    // and the next call loads the sheet anew.
    if (!s.sheet) {
      const char* path = GetFilePath(CurrentDataPathTable, 18, SheetName(r).c_str());
      D3DPlane* plane = nullptr;
      const HRESULT hr = path ? CreatePlaneFromFile(path, &plane, false, 0, format, D3DPOOL_SYSTEMMEM) : E_FAIL;
      if (FAILED(hr) || !plane || !plane->surface) {
        if (plane) plane->Release();
        LogPrintf("cursor sheet \"%s\": %s", SheetName(r).c_str(), GetErrorText(static_cast<std::uint32_t>(hr)));
        // An unreadable sheet falls back to set 0, which the next call picks up.
        CursorImage = 0;
        CurrentCursorSet = 0;
        return 0;
      }
      s.sheet = plane;
    }
    const int w = r.width, h = r.height;
    // Types run across the sheet and frames run down. Type 3 at frame 2 with 32 x 32 cells is the
    // rectangle 96, 64, 128, 96.
    RECT cell{column * w, new_frame * h, (column + 1) * w, (new_frame + 1) * h};
    HRESULT hr = (w > 0 && h > 0 && w <= 256 && h <= 256) ? D3D_OK : D3DERR_INVALIDCALL;
    if (SUCCEEDED(hr) && hardware) {
      if (!s.hardware) hr = device->CreateOffscreenPlainSurface(w, h, format, D3DPOOL_SYSTEMMEM, &s.hardware, nullptr);
      if (SUCCEEDED(hr)) hr = CopyCell(s.sheet->surface, cell, s.hardware);
      if (SUCCEEDED(hr)) {
        // The clamp comes before the cast, as a negative hot spot would become a huge unsigned
        // value. The size check above guarantees that w - 1 and h - 1 are not negative.
        const UINT hx = static_cast<UINT>(std::clamp(r.hot_spot[column].x, 0, w - 1));
        const UINT hy = static_cast<UINT>(std::clamp(r.hot_spot[column].y, 0, h - 1));
        hr = device->SetCursorProperties(hx, hy, s.hardware);
      }
    } else if (SUCCEEDED(hr)) {
      if (!s.software) {
        D3DTexture* t = nullptr;
        if (FAILED(CreateBlankTexture(&t, w, h, 0, format, D3DPOOL_MANAGED)) || !t) {
          if (t) t->Release();
          // hr still holds success here, so record alone keeps the type and set from being marked
          // as applied.
          record = false;
        } else {
          t->SetName("SW Cursor");
          s.software = t;
        }
      }
      if (s.software) {
        IDirect3DSurface9* level = nullptr;
        hr = s.software->Texture2D()->GetSurfaceLevel(0, &level);
        if (SUCCEEDED(hr)) {
          hr = CopyCell(s.sheet->surface, cell, level);
          // GetSurfaceLevel added a reference, which is given back whether or not the copy worked.
          level->Release();
        }
      }
    }
    if (FAILED(hr)) {
      LogFailure(hr);
      ReleaseCursor();
      return 0;
    }
    s.frame = new_frame;
  }
  if (record) {
    s.applied_type = type;
    s.applied_set = set;
  } else {
    result = 0;
  }
  const bool effective = s.show_request && !CursorTable().empty() && !system && type != 0;
  if (effective != s.shown) {
    s.shown = effective;
    if (g_d3dApp && g_d3dApp->device) g_d3dApp->device->ShowCursor(effective ? TRUE : FALSE);
  }
  return result;
}

void DrawSoftwareCursor() {
  CursorState& s = GetCursorState();
  // applied_type 0 also covers an active disguise, for which UpdateCursor applies type 0 whatever
  // was requested.
  if (!s.software || s.applied_type == 0 || UseHardwareCursor()) return;
  const int set = CursorSetIndex();
  if (set < 0) return;
  int x = 0, y = 0;
  CursorEnvironment& env = GetCursorEnvironment();
  if (!env.mouse || !env.mouse(&x, &y)) return;
  const CursorRecord& r = CursorTable()[static_cast<std::size_t>(set)];
  // The hot spot of the requested type (type 4 has its own, over column 0).
  int type = s.requested_type;
  if (type < 0 || type > 15) type = 4;
  // The hot spot lands on the pointer: at 200, 150 with hot spot 4, 2 the cell starts at 196, 148.
  const int left = x - r.hot_spot[type].x, top = y - r.hot_spot[type].y;
  const int dest[4] = {left, top, left + r.width, top + r.height};
  const int source[4] = {0, 0, r.width, r.height};
  s.software->DrawAt(dest, source, 0xFFFFFFFFu, 0.0f);
}

void CursorMouseMove(int x, int y) {
  const int set = CursorSetIndex();
  if (set < 0 || detail_cursor::IsSystemCursor(set)) return;
  if (const auto& system = GetCursorEnvironment().system_cursor) system(false);
  if (!UseHardwareCursor()) return;
  // Forced, so the device is told even when shown already holds the same value.
  ShowGameCursor(true, true);
  if (g_d3dApp && g_d3dApp->device) g_d3dApp->device->SetCursorPosition(x, y, 0);
}

void CursorFrameMouseMove() {
  if (!UseHardwareCursor()) return;
  // This also clears show_request, so UpdateCursor does not bring the device cursor back while the
  // arrow is shown.
  ShowGameCursor(false, true);
  if (const auto& system = GetCursorEnvironment().system_cursor) system(true);
}

}  // namespace varune::app

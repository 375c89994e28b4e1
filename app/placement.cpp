/*
 * Switches the main window between its screen modes and keeps window styles, menu, place and
 * device parameters in step. SwitchScreenMode first sets Windowed and the back-buffer size in
 * Shell().present, since ApplyWindowMode derives the window's form and size from them, and then
 * resets the device. RestoreWindowPosition and SyncWindowToAdapter correct the place afterwards,
 * each acting only in its own kind of mode. The place in window mode is kept in the registry, and
 * a small dialog reports a failed switch.
 */
#include "app/placement.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/cursor.h"
#include "app/dialog_mode.h"
#include "app/display_settings.h"
#include "app/main_window.h"
#include "app/services.h"
#include "platform/input.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/shell_values.h"
#include "sys/main_window.h"

namespace varune::app {

namespace {

sys::RECT PrimaryRect() { return sys::RECT{0, 0, sys::PrimaryScreenWidth(), sys::PrimaryScreenHeight()}; }

int Width(const sys::RECT& r) { return r.right - r.left; }
int Height(const sys::RECT& r) { return r.bottom - r.top; }

// This changes the shell's parameters, not the device's own; they reach the device with the Reset
// in SwitchScreenMode.
void SetPresentSize(int width, int height) {
  ShellState& s = Shell();
  s.present.BackBufferWidth = static_cast<UINT>(width);
  s.present.BackBufferHeight = static_cast<UINT>(height);
}

// The device is in exclusive full screen (its own parameters).
bool DeviceExclusive() { return g_d3dApp && g_d3dApp->device && !g_d3dApp->present.Windowed; }

}  // namespace

sys::RECT GetMonitorRect(sys::HMONITOR monitor) {
  sys::RECT r{};
  if (monitor && sys::GetMonitorRect(monitor, &r)) return r;
  return PrimaryRect();
}

sys::RECT AdapterMonitorRect() {
  // Adapters are the displays in order.
  const sys::HMONITOR monitor = g_d3dApp ? static_cast<sys::HMONITOR>(g_d3dApp->adapter) + 1 : 1;
  return GetMonitorRect(monitor);
}

// Only a value of exactly 16 bytes, four 32-bit edges, is accepted. Otherwise *rect stays
// untouched and the result is false.
bool ReadWindowRect(sys::RECT* rect) {
  std::int32_t v[4] = {};
  std::uint32_t size = 0;
  if (ReadRegistryValue(HKEY_CURRENT_USER, "main", "WindowRect", v, sizeof v, &size) == 0 || size != sizeof v) {
    return false;
  }
  *rect = sys::RECT{v[0], v[1], v[2], v[3]};
  return true;
}

void SaveWindowRect() {
  const ShellState& s = Shell();
  const sys::HWND window = sys::MainWindow();
  // Windows parks a minimised window far off the screen, and a full-screen window has the
  // monitor's edges; storing either would lose the remembered place.
  if (!s.window_ready || !WindowMode || sys::IsIconic(window) || !sys::IsWindowVisible(window)) return;
  sys::RECT r{};
  if (!sys::GetWindowRect(window, &r)) return;
  const std::int32_t v[4] = {r.left, r.top, r.right, r.bottom};
  WriteRegistryValue(HKEY_CURRENT_USER, "main", "WindowRect", sys::REG_BINARY, v, sizeof v);
}

bool AdjustWindowRectForDpi(sys::RECT* rect, sys::DWORD style, bool menu, sys::DWORD ex_style, unsigned) {
  return sys::AdjustWindowRectEx(rect, style, menu, ex_style);
}

bool AdjustWindowRectForWindow(sys::RECT* rect, sys::DWORD style, bool menu, sys::DWORD ex_style) {
  unsigned dpi_x = 96, dpi_y = 96;
  const sys::HMONITOR monitor = sys::MonitorFromWindow(nullptr, sys::MONITOR_DEFAULTTONULL);
  if (monitor) sys::GetDpiForMonitor(monitor, sys::MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y);
  return AdjustWindowRectForDpi(rect, style, menu, ex_style, dpi_x);
}

// Expects Shell().present to hold the wanted Windowed flag and size already. It styles and places
// the window and recomputes the parameters, but leaves the device's Reset to the caller.
void ApplyWindowMode(int mode) {
  ShellState& s = Shell();
  const sys::HWND window = sys::MainWindow();
  // Mode 2 runs with a windowed device but counts as full screen here, so WindowMode tells whether
  // the window has its frame and menu, not what present.Windowed says.
  const bool windowed = mode != kMonitorWindowMode && s.present.Windowed;
  WindowMode = windowed;
  sys::SetWindowLong(window, sys::GWL_STYLE, windowed ? kWindowStyle : kFullScreenStyle);
  sys::SetWindowLong(window, sys::GWL_EXSTYLE, windowed ? kWindowExStyle : kFullScreenExStyle);
  sys::SetMenu(window, windowed ? s.main_menu : nullptr);

  const int w0 = static_cast<int>(s.present.BackBufferWidth);
  const int h0 = static_cast<int>(s.present.BackBufferHeight);
  sys::RECT target{0, 0, w0, h0};
  if (windowed) {
    // The rectangle grows outwards from the client area, so its left and top may turn negative;
    // only its width and height are used below.
    AdjustWindowRectForWindow(&target, kWindowStyle, true, kWindowExStyle);
    const int w = Width(target), h = Height(target);
    const int pw = sys::PrimaryScreenWidth(), ph = sys::PrimaryScreenHeight();
    int x = (pw - w) / 2, y = (ph - h) / 2;
    sys::RECT stored{};
    // Only the corner is taken from the stored rectangle. The size comes from the back buffer, so
    // an old rectangle cannot undo a change of resolution.
    if (ReadWindowRect(&stored)) {
      x = stored.left;
      y = stored.top;
    }
    // The outer max comes last so that a window larger than the screen starts at 0. On a screen
    // 1920 wide, a window of 1296 stored at 900 moves to 624; one of 2000 gets min(x, −80) and
    // then 0.
    x = std::max(0, std::min(x, pw - w));
    y = std::max(0, std::min(y, ph - h));
    target = sys::RECT{x, y, x + w, y + h};
  } else if (mode == kMonitorWindowMode) {
    target = s.monitor_rect;
  } else if (mode == kFullScreenMode) {
    const sys::RECT m = AdapterMonitorRect();
    target = sys::RECT{m.left, m.top, m.left + w0, m.top + h0};
  }
  // The z-order and the place are set in two calls: this one moves nothing, and the next ignores
  // its HWND_TOP because of SWP_NOZORDER. SWP_FRAMECHANGED there makes the styles set above take
  // effect on the frame.
  sys::SetWindowPos(window, windowed ? sys::HWND_NOTOPMOST : sys::HWND_TOPMOST, 0, 0, 0, 0,
                    sys::SWP_NOSIZE | sys::SWP_NOMOVE | sys::SWP_NOREDRAW);
  sys::SetWindowPos(window, sys::HWND_TOP, target.left, target.top, Width(target), Height(target),
                    sys::SWP_FRAMECHANGED | sys::SWP_NOZORDER);
  sys::ShowWindow(window, sys::SW_SHOWNORMAL);
  sys::SetForegroundWindow(window);
  // The presentation parameters follow the window and the settings.
  s.present.hDeviceWindow = sys::RenderWindowOf(window);
  ComputePresentParams();
  if (mode == kMonitorWindowMode) {
    sys::SetWindowPos(window, sys::HWND_TOP, target.left, target.top, Width(target), Height(target),
                      sys::SWP_FRAMECHANGED | sys::SWP_NOZORDER);
  }
}

// ApplyWindowMode keeps the window on the primary screen; this step puts it back on the monitor
// where it was stored. The size is not touched, and outside window mode nothing happens.
void RestoreWindowPosition() {
  if (!WindowMode) return;
  const sys::HWND window = sys::MainWindow();
  sys::RECT current{};
  if (!sys::GetWindowRect(window, &current)) return;
  const int w = Width(current), h = Height(current);
  sys::RECT stored{};
  const bool have_stored = ReadWindowRect(&stored);
  // The nearest monitor is asked for, so a place stored on a display that is gone still leads to
  // one that exists.
  const sys::HMONITOR monitor = sys::MonitorFromRect(have_stored ? stored : current, sys::MONITOR_DEFAULTTONEAREST);
  sys::RECT m{};
  if (!monitor || !sys::GetMonitorRect(monitor, &m)) m = PrimaryRect();
  int x = (sys::PrimaryScreenWidth() - w) / 2, y = (sys::PrimaryScreenHeight() - h) / 2;
  if (have_stored) {
    x = stored.left;
    y = stored.top;
  }
  // The window is kept inside that monitor, and its left and top edges win when it does not fit.
  // On a monitor from 1920 to 3840, a window 1296 wide stored at 3000 goes to 2544.
  x = std::max<int>(m.left, std::min<int>(x, m.right - w));
  y = std::max<int>(m.top, std::min<int>(y, m.bottom - h));
  sys::SetWindowPos(window, sys::HWND_TOP, x, y, 0, 0, sys::SWP_NOSIZE | sys::SWP_FRAMECHANGED | sys::SWP_NOZORDER);
}

// Acts only in exclusive full screen. The device is reset only when the window's corner was not
// yet at the adapter's monitor and had to be moved.
void SyncWindowToAdapter() {
  if (!DeviceExclusive()) return;
  const sys::HWND window = sys::MainWindow();
  const sys::RECT m = AdapterMonitorRect();
  sys::RECT r{};
  if (sys::GetWindowRect(window, &r) && (r.left != m.left || r.top != m.top)) {
    sys::SetWindowPos(window, sys::HWND_TOP, m.left, m.top, 0, 0,
                      sys::SWP_NOSIZE | sys::SWP_NOREDRAW | sys::SWP_NOZORDER);
    g_d3dApp->Reset(&g_d3dApp->present);
  }
  // The menu bar is drawn from the model each time; the attached menu stays.
  sys::DrawMenuBar(window);
}

// A false return before the Reset comes from a check and files no request; a failed Reset also
// sets mode_change_request.
bool SwitchScreenMode(int mode) {
  ShellState& s = Shell();
  const sys::HWND window = sys::MainWindow();
  // Mode 2 can be entered only from exclusive full screen; asked for from elsewhere, it becomes
  // window mode.
  if (mode == kMonitorWindowMode && !DeviceExclusive()) mode = kWindowMode;
  if (DeviceExclusive() && sys::GetMenu(window)) {
    ShowGameCursor(true, true);
    sys::SetMenu(window, nullptr);
    sys::DrawMenuBar(window);
    // Only a dialog-box mode that was entered is left: leaving one that
    // was not would unbalance every later dialog.
    if (DialogNesting() > 0) EnableDialogBox(false);
  }
  if (!g_d3dApp || !g_d3dApp->device) return false;
  if (DeviceExclusive() && (g_d3dApp->modeFlags & 2) == 0) return false;
  // A lost device cannot be reset, so the switch stops before the shell's parameters and the
  // window's styles are changed.
  if (g_d3dApp->device->TestCooperativeLevel() == D3DERR_DEVICELOST) return false;
  if (DIApplication::Current()) DIApplication::SetAcquire(7, 0);
  const BOOL remembered = s.present.Windowed;
  // Only mode 1 asks for an exclusive device. Mode 2 is a windowed device whose back buffer takes
  // the size of the remembered monitor.
  s.present.Windowed = mode != kFullScreenMode ? TRUE : FALSE;
  if (mode == kMonitorWindowMode) {
    SetPresentSize(Width(s.monitor_rect), Height(s.monitor_rect));
  } else {
    SetPresentSize(ConfiguredScreenWidth, ConfiguredScreenHeight);
  }
  // This must come before the Reset: it ends by computing the parameters that the Reset takes.
  ApplyWindowMode(mode);
  if (FAILED(g_d3dApp->Reset(&s.present))) {
    s.present.Windowed = remembered;
    // The sign tells which switch failed: 1 for modes 1 and 2, −1 for window mode.
    GetFrameState().mode_change_request = mode != kWindowMode ? 1 : -1;
    return false;
  }
  if (WindowMode) {
    // The frame and the z-order set while the window was still in full
    // screen did not take: set again now that it is a window.
    sys::SetWindowLong(window, sys::GWL_STYLE, kWindowStyle);
    sys::SetWindowLong(window, sys::GWL_EXSTYLE, kWindowExStyle);
    sys::SetWindowPos(window, sys::HWND_NOTOPMOST, 0, 0, 0, 0, sys::SWP_NOSIZE | sys::SWP_NOMOVE | sys::SWP_NOREDRAW);
  }
  RestoreWindowPosition();
  SyncWindowToAdapter();
  EnableDialogBox(true);
  EnableDialogBox(false);
  sys::InvalidateRect(nullptr);
  // The message is posted, not sent, so it is handled only after this function has returned to the
  // message loop.
  if (DIApplication::Current()) sys::PostMessage(window, WM_GAME_REACQUIRE, 0, 0);
  return true;
}

// WindowMode is false in mode 2 as well, so toggling from there leads to window mode.
bool ToggleScreenMode() { return SwitchScreenMode(WindowMode ? kFullScreenMode : kWindowMode); }

bool IsPrimaryExclusiveFullScreen() { return !WindowMode && AdapterSetting == 0; }

}  // namespace varune::app

#include "platform/program_info.h"
#include "sys/codepage.h"

namespace varune::app {

namespace {

// Texts 1272 and 1311 share the same place because ModeSwitchErrorProc removes one of them before
// the dialog is used.
sys::DialogModel MakeModeSwitchErrorTemplate() {
  sys::DialogModel m;
  m.template_id = 112;
  m.caption = "エラー";
  // The buttons are wide enough for their texts (18 pixels a character,
  // two pixels a dialog unit, and the button's own margins).
  m.width = 290;
  m.height = 84;
  m.default_id = 1;
  m.cancel_id = 2;
  m.controls = {
      {1272, sys::ControlKind::Static, "フルスクリーンモードへの切り替えに失敗しました。", 10, 8, 270, 12},
      {1312, sys::ControlKind::Static, "ディスプレイの設定を確認して、環境設定で解像度を選び直してください。", 10, 22, 270,
       20},
      {1311, sys::ControlKind::Static, "ウィンドウモードへの切り替えに失敗しました。", 10, 8, 270, 12},
      {1, sys::ControlKind::Button, "解像度を切り替えずに、ゲームを再開", 10, 60, 170, 16, sys::CS_DEFAULT,
       sys::DialogRole::Yes},
      {7, sys::ControlKind::Button, "ゲームを終了", 190, 60, 90, 16, 0, sys::DialogRole::No},
  };
  return m;
}

}  // namespace

// The model is built on the first call and lives until the program ends, so the reference may be
// kept.
const sys::DialogModel& ModeSwitchErrorTemplate() {
  static const sys::DialogModel model = MakeModeSwitchErrorTemplate();
  return model;
}

// The dialog ends with the id of the command as its result: 1 to go on, 7 to end the game, or 2,
// the cancel id, which has no button of its own.
sys::INT_PTR ModeSwitchErrorProc(sys::Dialog& d, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) {
  switch (message) {
    case sys::WM_INITDIALOG:
      // A non-zero lparam keeps the window-mode text 1311; zero keeps the full-screen text 1272
      // with its hint 1312.
      if (lparam != 0) {
        d.DestroyItem(1272);
        d.DestroyItem(1312);
      } else {
        d.DestroyItem(1311);
      }
      d.SetCaption(sys::Cp932ToUtf8(GetFileDescription()));
      return 1;
    case sys::WM_COMMAND: {
      const unsigned id = sys::LOWORD(wparam);
      if (id == 1 || id == 2 || id == 7) {
        d.End(id);
        return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace varune::app

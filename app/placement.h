#pragma once
// The main window's place and the screen modes: window mode (a captioned
// window with the menu at its remembered place), exclusive full screen on
// the chosen adapter (1), and a borderless topmost window over the
// remembered monitor (2, only from exclusive full screen). Switching resets
// the device.
#include "sys/display.h"
#include "sys/wintypes.h"

namespace varune::app {

constexpr int kWindowMode = 0;
constexpr int kFullScreenMode = 1;
constexpr int kMonitorWindowMode = 2;

// The monitor's rectangle; the primary screen's without a monitor or when
// it is unknown.
sys::RECT GetMonitorRect(sys::HMONITOR monitor);
// The rectangle of the monitor of the chosen display adapter.
sys::RECT AdapterMonitorRect();

// "WindowRect" of "main": the outer rectangle last seen in window mode.
bool ReadWindowRect(sys::RECT* rect);
// Stores the window's rectangle when the window is ready, in window mode,
// not minimised and visible.
void SaveWindowRect();

// Grows a client rectangle to the outer one for the style (the DPI changes
// nothing here: frames come from the window manager).
bool AdjustWindowRectForDpi(sys::RECT* rect, sys::DWORD style, bool menu, sys::DWORD ex_style, unsigned dpi);
bool AdjustWindowRectForWindow(sys::RECT* rect, sys::DWORD style, bool menu, sys::DWORD ex_style);

// The styles of the two kinds of window.
constexpr sys::DWORD kWindowStyle = 0x00C00000u | 0x00080000u | 0x00020000u;  // caption, system menu, minimise box
constexpr sys::DWORD kWindowExStyle = 0x00040000u;                            // app window
constexpr sys::DWORD kFullScreenStyle = 0x80000000u | 0x10000000u | 0x01000000u;  // popup, visible, maximised
constexpr sys::DWORD kFullScreenExStyle = 0x00040000u | 0x00000008u;             // app window, topmost

void ApplyWindowMode(int mode);
void RestoreWindowPosition();
void SyncWindowToAdapter();
bool SwitchScreenMode(int mode);
bool ToggleScreenMode();
bool IsPrimaryExclusiveFullScreen();

}  // namespace varune::app

#include "sys/dialog.h"

namespace varune::app {

// Dialog 112, the mode-switch error: messages 1272 (full screen failed,
// with the hint 1312) and 1311 (window mode failed); buttons 1 (go on
// without switching), 7 (end the game).
const sys::DialogModel& ModeSwitchErrorTemplate();
// lParam of WM_INITDIALOG: non-zero when the switch to window mode failed.
sys::INT_PTR ModeSwitchErrorProc(sys::Dialog& dialog, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam);

}  // namespace varune::app

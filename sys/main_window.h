#pragma once
// The game's main window: an SDL2 window with OpenGL that the device draws
// into, whose events become window messages of the main thread's queue
// (sys/message_queue.h):
//   close button, SIGINT/SIGTERM  → WM_CLOSE
//   focus gained / lost           → WM_ACTIVATE, WM_ACTIVATEAPP (wParam 1 / 0)
//   minimised / restored          → WM_SIZE (SIZE_MINIMIZED / SIZE_RESTORED)
//   exposed                       → WM_PAINT
//   keys                          → WM_KEYDOWN/WM_KEYUP (WM_SYSKEY* with Alt), virtual-key codes
//   text                          → WM_CHAR, one per CP932 byte
//   Alt pressed and let go alone  → WM_SYSCOMMAND SC_KEYMENU (after its WM_SYSKEYUP)
//   mouse                         → WM_MOUSEMOVE, WM_[LRMX]BUTTONDOWN/UP, WM_MOUSEWHEEL
// Raw mouse input keeps its own path (sys/input.h's listener). A later copy
// of the program that asks (sys/instance_lock.h) brings the window forward.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sys/display.h"
#include "sys/gfx/d3d9.h"
#include "sys/menu.h"
#include "sys/message_queue.h"
#include "sys/wintypes.h"

namespace sys {

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;

// Virtual-key codes of the keys the game looks at.
constexpr UINT VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
               VK_MENU = 0x12, VK_PAUSE = 0x13, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21,
               VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
               VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
               VK_F1 = 0x70, VK_F12 = 0x7B;

// WM_SYSCOMMAND: the menu bar asked for from the keyboard.
constexpr WPARAM SC_KEYMENU = 0xF100;

// The virtual-key code of an SDL key code (0 when it has none).
UINT VirtualKeyFromSdlKey(std::int32_t sdl_keycode);

// Makes the main window (hidden until ShowWindow) with a client area of
// width x height and the title (CP932), gives it the procedure and installs
// the event pump. Only one main window exists; null on failure (the reason
// is in *error_text when given).
HWND CreateMainWindow(const char* title, int width, int height, WNDPROC procedure,
                      const char** error_text = nullptr);
// The window, or null.
HWND MainWindow();
// The device's handle of the window (null for another window).
d3d9::HWND RenderWindowOf(HWND window);
// After the device is gone: frees the SDL window and removes the pump.
void ReleaseMainWindow();

// From now on SIGINT and SIGTERM are a close request (WM_CLOSE to the main
// window, or to the one made later; a modal dialog that is up ends as
// cancelled) instead of ending the process; ReleaseQuitSignals gives them
// back their default. Calls nest.
void CatchQuitSignals();
void ReleaseQuitSignals();
// wParam of a WM_CLOSE that a signal (SIGINT, SIGTERM) asked for, not the
// player: the game closes without asking.
constexpr WPARAM kCloseFromSignal = 0x5349;
// A signal's close request came while no main window existed; the window
// gets it once made. Start-up asks here before the steps that wait for
// the player.
bool QuitRequestPending();
// Test seam: forgets such a request.
void ForgetQuitRequestForTest();
// While off, the close button (and the window manager's close) does
// nothing; signals still close. On at start.
void EnableCloseRequest(bool on);
bool CloseRequestEnabled();
// Makes the window invisible at once while it keeps the focus: opacity 0,
// or where the window system has no opacity, a 1 x 1 window.
bool VanishWindow(HWND window);

// False when nobody can see a window: no display (the offscreen or dummy
// video driver).
bool WindowsCanBeSeen();

bool ShowWindow(HWND window, int command);
bool IsIconic(HWND window);
bool IsWindowVisible(HWND window);
// The window with the keyboard focus, as GetActiveWindow.
HWND GetForegroundWindow();
// Moves the pointer to client pixels of the window.
bool SetCursorClientPos(HWND window, int x, int y);
// SetCursor of the system's pointer: the standard arrow, or none (hidden).
void SetSystemCursor(bool arrow);

// Test seam: translates events queued in SDL (pushed ones too) now.
void PumpMainWindowEvents();

// ---------------------------------------------------------------------------
// Styles, place and menu of the main window. The styles are kept as given;
// the SDL window follows them where it can (WS_POPUP: no border;
// WS_EX_TOPMOST: always on top).
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_MAXIMIZE = 0x01000000u;
constexpr DWORD WS_CAPTION = 0x00C00000u;
constexpr DWORD WS_SYSMENU = 0x00080000u;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000u;
constexpr DWORD WS_EX_TOPMOST = 0x00000008u;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000u;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
DWORD GetWindowLong(HWND window, int index);
// The previous value (0 for an unknown window or index).
DWORD SetWindowLong(HWND window, int index, DWORD value);

// The outer rectangle in desktop coordinates (the frame that the window
// manager reports included); false for an unknown window.
bool GetWindowRect(HWND window, RECT* rect);
// (0, 0, client width, client height); the main window's in back-buffer pixels.
bool GetClientRect(HWND window, RECT* rect);

constexpr UINT SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004, SWP_NOREDRAW = 0x0008,
               SWP_NOACTIVATE = 0x0010, SWP_FRAMECHANGED = 0x0020;
inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-2));
// Moves (outer top-left x, y) and sizes (outer cx, cy) the window as the
// flags allow; HWND_TOPMOST/HWND_NOTOPMOST change the always-on-top state.
bool SetWindowPos(HWND window, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
bool SetForegroundWindow(HWND window);
// Asks for a repaint (WM_PAINT); a null window repaints the main window.
bool InvalidateRect(HWND window);

// Grows a client rectangle to the outer rectangle of a window with that
// style: the frame the window manager gives the main window (none for
// WS_POPUP, none without a window manager). The menu bar is drawn inside
// the client area here, so it adds nothing. The DPI does not change frames.
bool AdjustWindowRectEx(RECT* rect, DWORD style, bool menu, DWORD ex_style);

// The window's title (UTF-8); false / empty for an unknown window.
bool SetWindowText(HWND window, std::string_view utf8);
std::string GetWindowText(HWND window);
// The window's icon: 0xAARRGGBB pixels, rows from the top (copied); an
// empty image takes it away. GetWindowIcon gives the last one set.
bool SetWindowIcon(HWND window, const std::vector<std::uint32_t>& argb, int width, int height);
bool GetWindowIcon(HWND window, std::vector<std::uint32_t>* argb, int* width, int* height);

// The window's menu bar (a menu owned by the caller); null detaches it.
bool SetMenu(HWND window, HMENU menu);
HMENU GetMenu(HWND window);
// The menu bar is drawn again with its current states.
bool DrawMenuBar(HWND window);

// Key state as Win32 reports it: bit 15 set while the key is down. The
// state follows the key events that reached the main window (modifiers come
// with every key event). GetAsyncKeyState (sys/input.h) answers the mouse
// buttons and, for every other key, this.
std::int16_t GetKeyState(int virtual_key);
// Test seam: every key up.
void ResetKeyState();

}  // namespace sys

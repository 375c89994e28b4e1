#pragma once
// The main thread's window messages, shaped like Win32's: windows are
// handles with a procedure, messages carry the Win32 numbers (WM_* and the
// program's private ones from WM_USER on). Posted messages queue up in
// order and are taken by PeekMessage/GetMessage; sent messages run the
// procedure at once on the main thread (from another thread they wait until
// the main thread takes them in its next PeekMessage/GetMessage).
//
// Platform events (SDL) reach the queue through a pump that translates
// them into posted messages (sys/main_window.h installs it); without one,
// GetMessage waits for posts from other threads.
#include <cstdint>
#include <functional>

#include "sys/error.h"
#include "sys/wintypes.h"

namespace sys {

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_INPUT = 0x00FF;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_XBUTTONDOWN = 0x020B;
constexpr UINT WM_XBUTTONUP = 0x020C;
constexpr UINT WM_USER = 0x0400;

// WM_SIZE kinds, WM_ACTIVATE states and the mouse-key flags of wParam.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;
constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;
constexpr WPARAM WA_CLICKACTIVE = 2;
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;
constexpr WPARAM MK_XBUTTON1 = 0x0020;
constexpr WPARAM MK_XBUTTON2 = 0x0040;

// PeekMessage's removal flags.
constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;

constexpr WPARAM MAKEWPARAM(unsigned low, unsigned high) {
  return static_cast<WPARAM>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}
constexpr LPARAM MAKELPARAM(int low, int high) {
  return static_cast<LPARAM>(static_cast<std::int32_t>((static_cast<std::uint32_t>(low) & 0xFFFFu) |
                                                       ((static_cast<std::uint32_t>(high) & 0xFFFFu) << 16)));
}
constexpr unsigned LOWORD(std::uintptr_t v) { return static_cast<unsigned>(v & 0xFFFFu); }
constexpr unsigned HIWORD(std::uintptr_t v) { return static_cast<unsigned>((v >> 16) & 0xFFFFu); }
// Signed client coordinates packed in lParam.
constexpr int GET_X_LPARAM(LPARAM l) { return static_cast<std::int16_t>(l & 0xFFFF); }
constexpr int GET_Y_LPARAM(LPARAM l) { return static_cast<std::int16_t>((l >> 16) & 0xFFFF); }

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;  // timeGetTime when it was posted
};

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// A window known only to the queue (hidden helper windows, tests). It gets
// WM_CREATE before the call returns.
HWND CreateMessageWindow(WNDPROC procedure);
// Gives a window made elsewhere (the main window) its procedure; false for
// a null window or procedure.
bool AttachWindowProcedure(HWND window, WNDPROC procedure);
// Sends WM_DESTROY, then forgets the window: later posts to it fail and its
// queued messages are dropped. False when the window is unknown.
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);

// The default procedure: WM_CLOSE destroys the window; everything else
// answers 0.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Queues a message for the window (any thread). A null window posts a
// message to the thread (taken with hwnd null, dispatched nowhere). False
// for an unknown window.
bool PostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Runs the window's procedure and returns its answer; 0 for an unknown
// window. From another thread the call waits for the main thread.
LRESULT SendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// The next GetMessage (once no other posted message waits) returns 0 with
// WM_QUIT and the code in wParam.
void PostQuitMessage(int exit_code);

// Takes (PM_REMOVE) or looks at (PM_NOREMOVE) the next posted message
// without waiting; the pump runs first. False when none waits.
bool PeekMessage(MSG* msg, HWND filter, UINT first, UINT last, UINT remove);
// Waits for the next posted message: 1 for a message, 0 for WM_QUIT, -1
// when called off the main thread.
int GetMessage(MSG* msg, HWND filter, UINT first, UINT last);
// Characters come as their own messages from the pump, so there is
// nothing to translate: always false.
bool TranslateMessage(const MSG* msg);
// Runs the procedure of the message's window; 0 when it has none.
LRESULT DispatchMessage(const MSG* msg);

// The pump: translates waiting platform events into messages, waiting up
// to timeout_ms for one (0: not at all). Installed by the main window.
using MessagePump = std::function<void(int timeout_ms)>;
void SetMessagePump(MessagePump pump);
// Wakes a pump that waits (used when another thread posts). Installed with
// the pump.
void SetMessagePumpWaker(std::function<void()> waker);
// Called on every pass of PeekMessage and GetMessage (timers).
void SetMessageIdleHook(std::function<void()> hook);

// The thread that owns the queue: the first that used it, until reset.
bool IsMessageThread();
// Test seam: forgets every window, message, hook and the owning thread.
void ResetMessageQueue();

}  // namespace sys

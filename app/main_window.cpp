/*
 * Creates the game's main window and takes its messages through a fixed chain. MainWndProc offers
 * a message to an active disguise, PreHandle, the menu widgets and the top process, and what is
 * left reaches PostHandle. Activation, size and close messages are turned into the game's own
 * WM_GAME_ messages, so several sources share one path, such as OnActivation or CloseNow.
 * ShellState holds the window, menu and closing flags, while FrameState tells the frame loop
 * whether the clock runs and whether it is blocked.
 */
#include "app/main_window.h"

#include "app/cursor.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/dialog_mode.h"
#include "app/frame.h"
#include "app/placement.h"
#include "app/services.h"
#include "app/text_input.h"
#include "platform/error_text.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/program_info.h"
#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/shell_values.h"
#include "sys/clock.h"
#include "sys/codepage.h"
#include "sys/dialog.h"
#include "sys/input.h"
#include "sys/instance_lock.h"
#include "sys/main_window.h"
#include "sys/timer.h"

namespace varune::app {

// The one shared state, created on first use so that it does not depend on the order of static
// initialisation.
ShellState& Shell() {
  static ShellState state;
  return state;
}

namespace {

using sys::HWND;
using sys::LPARAM;
using sys::LRESULT;
using sys::UINT;
using sys::WPARAM;

// The close sequence (1034): the window hides and goes; WM_DESTROY then
// ends the message loop.
void CloseNow(HWND window) {
  ShellState& s = Shell();
  // Set before the window is hidden or minimised state changes, because those send messages at
  // once; OnActivation gives up on this flag in full screen and does not show the window again.
  s.closing = true;
  Quitting = 1;
  QuitRequested = true;
  // The disguise puts the window back (and the editor keeps its notes).
  services().system_menu->end_disguise();
  // The place is saved only for a window that was ready and not in full screen. It is restored
  // first, because Windows reports a position off the screen for a minimised window.
  if (s.window_ready && WindowMode) {
    if (sys::IsIconic(window)) sys::ShowWindow(window, sys::SW_RESTORE);
    if (!sys::IsWindowVisible(window)) sys::ShowWindow(window, sys::SW_SHOWNA);
    SaveWindowRect();
  }
  sys::ShowWindow(window, sys::SW_HIDE);
  // Sends WM_DESTROY before it returns, so the clean-up in PostHandle has run by the time this
  // function ends.
  sys::DestroyWindow(window);
}

// WM_CLOSE: the player is asked (through the system menu); the window does
// not close by itself. An active disguise decides first. A close that a
// signal asked for goes through 1034 without a question.
void AskToClose(HWND window, WPARAM wparam) {
  if (wparam == sys::kCloseFromSignal) {
    // Posted, so the close starts from the message loop after this message is finished; PreHandle
    // sets closing again when it arrives.
    sys::PostMessage(window, WM_GAME_CLOSE, 0, 0);
    Shell().closing = false;
    return;
  }
  SystemMenuService* menu = services().system_menu;
  if (menu->disguise_active()) {
    // The disguise answers 1 to stay open and 2 to go on with the usual question; any other value
    // closes at once without asking.
    const int decision = menu->disguise_close();
    if (decision == 1) {
      Shell().closing = false;
      return;
    }
    if (decision != 2) {
      CloseNow(window);
      return;
    }
  }
  // The question needs a window the player can see, so a minimised or hidden one is brought back
  // first.
  if (sys::IsIconic(window)) sys::ShowWindow(window, sys::SW_RESTORE);
  if (!sys::IsWindowVisible(window)) sys::ShowWindow(window, sys::SW_SHOWNA);
  services().system_menu->pre_quit();
  Shell().closing = false;
}

// 1036: pause the main thread for wParam ms (lParam: only while the window
// is in front, in steps of 80 ms).
void PauseMainThread(HWND window, WPARAM ms, LPARAM only_in_front) {
  if (only_in_front == 0) {
    sys::Sleep(static_cast<std::uint32_t>(ms));
    return;
  }
  // Rounds up to whole steps: 100 ms gives (100 + 79) / 80 = 2 steps, so 160 ms, and 0 ms gives
  // none. The 64-bit cast keeps the addition from wrapping.
  const std::uint64_t steps = (static_cast<std::uint64_t>(ms) + 79) / 80;
  for (std::uint64_t i = 0; i < steps; ++i) {
    // Tested before each step, so the pause ends at most about 80 ms after another window comes to
    // the front.
    if (sys::GetForegroundWindow() != window) return;
    sys::Sleep(80);
  }
}

void ShowRequestedMessageBox(HWND window, LPARAM lparam) {
  // lparam hands over ownership: the request must come from new, the sender must not touch it
  // afterwards, and it is freed here on every path. A null pointer is ignored.
  std::unique_ptr<MessageBoxRequest> request(reinterpret_cast<MessageBoxRequest*>(lparam));
  if (!request) return;
  const int answer = MessageBoxInMode(request->owner, request->text.c_str(), request->caption.c_str(), request->type);
  if (answer == request->quit_answer) sys::PostMessage(window, WM_GAME_CLOSE, 0, 0);
}

// 1043: the mode-switch error dialog (template 112); 7 ends the game.
void ShowModeSwitchError(HWND window, LPARAM to_window_failed) {
  const sys::INT_PTR answer =
      DialogBoxInMode(ModeSwitchErrorTemplate(), window, &ModeSwitchErrorProc, to_window_failed);
  if (answer == 7) sys::PostMessage(window, WM_GAME_CLOSE, 0, 0);
}

// 1044: the input devices are taken again once the game runs.
void ReacquireInputTimerProc(HWND, UINT, sys::UINT_PTR id, sys::DWORD) {
  // While the clock stands still the timer is left alive and asks again at its next tick. When the
  // work is done it kills itself by the id passed in, which is not kept elsewhere.
  if (GetFrameState().clock_running == 0) return;
  DIApplication::SetAcquire(7, 1);
  DIApplication::PollMouseButtons();
  sys::KillTimer(nullptr, id);
}

// 1040 and a DPI change: the outer size follows the back buffer.
void RefitWindow(HWND window) {
  const ShellState& s = Shell();
  if (!WindowMode) return;
  sys::RECT wanted{0, 0, static_cast<int>(s.present.BackBufferWidth), static_cast<int>(s.present.BackBufferHeight)};
  AdjustWindowRectForWindow(&wanted, kWindowStyle, true, kWindowExStyle);
  sys::RECT now{};
  // Only a differing size is set. Setting it can send WM_SIZE, and PreHandle answers that by
  // posting WM_GAME_REFIT again; the comparison lets this come to rest.
  if (sys::GetWindowRect(window, &now) && (now.right - now.left != wanted.right - wanted.left ||
                                           now.bottom - now.top != wanted.bottom - wanted.top)) {
    sys::SetWindowPos(window, sys::HWND_NOTOPMOST, 0, 0, wanted.right - wanted.left, wanted.bottom - wanted.top,
                      sys::SWP_NOMOVE | sys::SWP_FRAMECHANGED);
  }
  services().system_menu->disguise_refit();
}

// The full-screen popup: a root holding "Menu" (a second menu 134) and
// もどる(&R).
bool BuildFullScreenPopup() {
  ShellState& s = Shell();
  // Built on the first need and then kept until WM_DESTROY. If the menu cannot be loaded nothing
  // is stored, so a later mouse move tries again.
  if (s.fullscreen_root) return true;
  sys::HMENU menu = LoadMainMenu();
  if (!menu) return false;
  PrepareMainMenu(menu);
  // "Menu" holds the four popups of the menu bar.
  sys::HMENU root = sys::CreatePopupMenu();
  // As a submenu, menu now belongs to root: destroying root destroys it too, and it must not be
  // destroyed by itself.
  sys::AppendMenuW8(root, sys::MF_POPUP, reinterpret_cast<std::uintptr_t>(menu), "Menu");
  sys::AppendMenuW8(root, sys::MF_SEPARATOR, 0, "");
  char caption[64];
  std::snprintf(caption, sizeof caption, "%s(&R)", "もどる");
  sys::AppendMenuW8(root, sys::MF_STRING, kCmdLeavePopup, caption);
  s.fullscreen_root = root;
  s.fullscreen_menu = menu;
  return true;
}

// WM_MOUSEMOVE in full screen: the popup is offered at the top edge.
void OfferFullScreenPopup(HWND window, WPARAM buttons, LPARAM position) {
  if (WindowMode) return;
  const int y = sys::GET_Y_LPARAM(position);
  // Only the top row of pixels counts, and not while a button is held, so a drag that reaches the
  // edge does not open the menu.
  if (y > 0 || (buttons & (sys::MK_LBUTTON | sys::MK_RBUTTON))) return;
  if (services().system_menu->disguise_active() && FullScreenDisguiseType != 1) return;
  if (!BuildFullScreenPopup()) return;
  // Posted, so the popup opens after the mouse message has gone through the rest of the chain.
  sys::PostMessage(window, sys::WM_COMMAND, kCmdFullScreenPopup, 0);
}

// Keys the window handles itself; true when the procedure ends with *result.
bool OnKey(HWND window, UINT message, WPARAM wparam, LPARAM, LRESULT* result) {
  FrameState& f = GetFrameState();
  const bool disguised = services().system_menu->disguise_active();
  if (message == sys::WM_KEYDOWN && wparam == sys::VK_PAUSE && !disguised) {
    // Pause switches between blocked and running, and drops a single step that is still pending.
    f.single_step = 0;
    f.blocked = f.blocked ? 0 : 1;
    *result = 0;
    return true;
  }
  // Works only while blocked; otherwise Space goes on as a normal key. Both fields change
  // together: the step is requested and the block lifted.
  if (message == sys::WM_KEYDOWN && wparam == sys::VK_SPACE && f.blocked && !disguised) {
    f.single_step = 1;
    f.blocked = 0;
    *result = 0;
    return true;
  }
  // Handled on release because Windows sends no key-down message for Print Screen. Shift is tested
  // first, so Shift with Ctrl writes the report and takes no screenshot.
  if (message == sys::WM_KEYUP && wparam == sys::VK_SNAPSHOT) {
    if (sys::GetAsyncKeyState(static_cast<int>(sys::VK_SHIFT)) < 0) {
      services().story->write_state_report();
      *result = 0;
      return true;
    }
    const unsigned command = sys::GetAsyncKeyState(static_cast<int>(sys::VK_CONTROL)) < 0 ? kCmdScreenshotUpload
                                                                                          : kCmdScreenshot;
    sys::PostMessage(window, sys::WM_COMMAND, command, 0);
    // The command is on its way, but the key still goes on to DefWindowProc.
    return false;
  }
  if (message == sys::WM_CHAR) {
    AppendTypedCharacter(static_cast<char>(wparam & 0xFF));
    *result = 0;
    return true;
  }
  return false;
}

// Messages handled before the menus and the top screen see them; true
// when the procedure ends with *result.
bool PreHandle(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  switch (message) {
    case sys::WM_CREATE:
      Shell().closing = false;
      return false;
    case sys::WM_DESTROY:
      Shell().closing = true;
      return false;
    case sys::WM_SIZE:
      if (wparam == sys::SIZE_RESTORED) {
        // The activation is sent and so finished before this returns; the refit is posted and runs
        // after the size change is complete.
        sys::SendMessage(window, WM_GAME_ACTIVATE, 1, 0);
        sys::PostMessage(window, WM_GAME_REFIT, 0, 0);
      } else if (wparam == sys::SIZE_MINIMIZED) {
        sys::SendMessage(window, WM_GAME_ACTIVATE, 0, 0);
      }
      return false;
    case sys::WM_ACTIVATE:
      // The window was activated by a click, so the button message that follows belongs to that
      // activation and is not to act in the game.
      if (sys::LOWORD(wparam) == sys::WA_CLICKACTIVE) Shell().swallow_click = 1;
      return false;
    case sys::WM_ACTIVATEAPP:
      sys::SendMessage(window, WM_GAME_ACTIVATE, wparam, 0);
      return false;
    case sys::WM_MOUSEMOVE:
      CursorMouseMove(sys::GET_X_LPARAM(lparam), sys::GET_Y_LPARAM(lparam));
      OfferFullScreenPopup(window, wparam, lparam);
      return false;
    case sys::WM_LBUTTONDOWN:
    case sys::WM_RBUTTONDOWN:
    case sys::WM_MBUTTONDOWN:
      // Takes one button press and clears the mark, so the next click counts again. The buttons
      // are polled although the message is dropped.
      if (Shell().swallow_click) {
        Shell().swallow_click = 0;
        DIApplication::PollMouseButtons();
        *result = 0;
        return true;
      }
      return false;
    case WM_GAME_REFIT:
      RefitWindow(window);
      return false;
    case WM_GAME_REACQUIRE:
      // With no window and id 0, Windows makes up a new timer id; ReacquireInputTimerProc gets
      // that id and ends the timer itself.
      if (DIApplication::Current()) sys::SetTimer(nullptr, 0, 10, &ReacquireInputTimerProc);
      *result = 0;
      return true;
    case WM_GAME_CLOSE_IME:
      *result = 1;  // no input method window here
      return true;
    case sys::WM_INPUT:
      if (DIApplication::Current()) {
        // A nonzero answer ends the chain and becomes the result; with 0 the message goes on like
        // any other.
        const int used = DIApplication::OnRawInput(wparam, reinterpret_cast<sys::HRAWINPUT>(lparam));
        if (used) {
          *result = used;
          return true;
        }
      }
      return false;
    case WM_GAME_CLOSE:
      // Set here, before the menus and the top process see the message, so they already find the
      // game closing; CloseNow follows in PostHandle.
      Shell().closing = true;
      return false;
    case WM_GAME_ACTIVATE:
      OnActivation(window, wparam != 0);
      return false;
    default:
      return false;
  }
}

// Messages the menus and the top screen left.
LRESULT PostHandle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case sys::WM_PAINT:
      if (Shell().loop_running) RunFrame(0);
      return 0;
    case sys::WM_CLOSE:
      AskToClose(window, wparam);
      return 0;
    case WM_GAME_CLOSE:
      CloseNow(window);
      return 0;
    case sys::WM_DESTROY:
      Shell().window_destroyed = true;
      Quitting = 1;
      QuitRequested = true;
      // Destroying the root also destroys the menu inside it, so both pointers are cleared
      // together. Left as they were, BuildFullScreenPopup would take the old root for a usable
      // one.
      sys::DestroyMenu(Shell().fullscreen_root);
      Shell().fullscreen_root = Shell().fullscreen_menu = nullptr;
      sys::PostQuitMessage(0);
      return sys::DefWindowProc(window, message, wparam, lparam);
    case WM_GAME_PAUSE:
      PauseMainThread(window, wparam, lparam);
      return 0;
    case WM_GAME_MESSAGEBOX:
      ShowRequestedMessageBox(window, lparam);
      return 0;
    case WM_GAME_MODE_FAILED:
      ShowModeSwitchError(window, lparam);
      return 0;
    case WM_GAME_INPUT_TEXT:
      ShowInputTextRequest(window, lparam);
      return 0;
    case sys::WM_COMMAND:
      return OnCommand(window, wparam, lparam);
    case sys::WM_INITMENUPOPUP:
      OnInitMenuPopup(window, reinterpret_cast<sys::HMENU>(wparam));
      return 0;
    case sys::WM_ENTERMENULOOP:
      // The game is blocked and its input devices are released while the player moves through the
      // menu.
      GetFrameState().blocked = 1;
      DIApplication::SetAcquire(7, 0);
      sys::DrawMenuBar(window);
      return 0;
    case sys::WM_EXITMENULOOP:
      // An active disguise keeps the game blocked after the menu closes.
      if (!services().system_menu->disguise_active()) GetFrameState().blocked = 0;
      DIApplication::PollMouseButtons();
      return 0;
    case sys::WM_SYSCOMMAND:
      // Alt pressed and let go alone opens the menu bar, as on Windows.
      if ((wparam & 0xFFF0) == sys::SC_KEYMENU && sys::GetMenu(window)) {
        sys::TrackMenuBar(window, sys::GetMenu(window));
        return 0;
      }
      return sys::DefWindowProc(window, message, wparam, lparam);
    case sys::WM_KEYDOWN:
    case sys::WM_KEYUP:
    case sys::WM_CHAR: {
      LRESULT result = 0;
      if (OnKey(window, message, wparam, lparam, &result)) return result;
      return sys::DefWindowProc(window, message, wparam, lparam);
    }
    default:
      return sys::DefWindowProc(window, message, wparam, lparam);
  }
}

}  // namespace

// Works out from the window mode and focus whether the clock runs, then brings blocking, sound and
// input into line with it. In a window without focus, not minimised and with PauseInactive off,
// the clock stays at 1, background is 1 and the game is not blocked, but the input devices are
// released. Before g_d3dApp exists it does nothing.
void OnActivation(HWND window, bool active) {
  if (!g_d3dApp) return;
  ShellState& s = Shell();
  FrameState& f = GetFrameState();
  Services& sv = services();
  bool clock_running;
  std::uint32_t background = 0;
  if (!WindowMode) {
    if (s.closing) return;
    if (active) {
      if (sys::IsIconic(window)) sys::ShowWindow(window, sys::SW_SHOW);
      clock_running = true;
    } else {
      const int command = sv.system_menu->disguise_active()
                              ? sv.system_menu->disguise_show_command(sys::SW_SHOWMINIMIZED)
                              : sys::SW_SHOWMINIMIZED;
      // Showing or minimising can send WM_SIZE, which leads back into this function through
      // PreHandle, so it must stand being entered again.
      sys::ShowWindow(window, command);
      clock_running = false;
    }
  } else if (active) {
    clock_running = true;
  } else if (PauseInactive || sys::IsIconic(window)) {
    clock_running = false;
  } else {
    clock_running = true;
    background = 1;
  }
  f.clock_running = clock_running ? 1 : 0;
  WriteRegistryDword("main", "SafetyPause", background);
  if (!clock_running) {
    f.blocked = 1;
  } else if (!sv.system_menu->disguise_active()) {
    f.blocked = 0;
  }
  // Sound gets the final value of blocked, so these calls must stay below the branch that sets it.
  sv.sound->music_blocked(f.blocked != 0);
  sv.story->sounds_blocked(f.blocked != 0);
  if (DIApplication::Current()) {
    // Input follows the focus and not the clock: a game that runs on in the background does not
    // hold the devices.
    DIApplication::SetAcquire(7, active ? 1 : 0);
    if (active) DIApplication::PollMouseButtons();
  }
}

namespace {

// The player learns why the game ends before any window of its own showed.
void TellNoWindow(int width, int height, const std::string& reason) {
  const std::string text = "ゲームのウィンドウを作成できませんでした（" + std::to_string(width) + " x " +
                           std::to_string(height) + "）。\r\n" + reason +
                           "\r\n起動時の「環境設定」で解像度を変えてから、もう一度お試しください。";
  const std::string narrow = sys::Utf8ToCp932(text), caption = sys::Utf8ToCp932("エラー");
  sys::MessageBoxA(nullptr, narrow.c_str(), caption.c_str(), sys::MB_ICONERROR);
}

}  // namespace

// Makes the window, puts it on a monitor and shows it. It returns null without a notice if the
// instance lock is not held, and with a log line and a message box if the window cannot be made.
// The back buffer size in ShellState must be set before the call.
sys::HWND CreateGameWindow() {
  if (!sys::HoldsInstanceLock(kWindowClassName)) return nullptr;
  ShellState& s = Shell();
  // Loaded once and kept, so a second call reuses the menu.
  if (!s.main_menu) {
    s.main_menu = LoadMainMenu();
    PrepareMainMenu(s.main_menu);
  }
  const char* error = nullptr;
  const int width = static_cast<int>(s.present.BackBufferWidth);
  const int height = static_cast<int>(s.present.BackBufferHeight);
  HWND window = sys::CreateMainWindow(GetFileDescription(), width, height, &MainWndProc, &error);
  if (!window) {
    // The size asked for and the reason of this call alone.
    const std::string reason = error && *error ? error : "the window could not be made";
    LogPrintf("the game's window of %d x %d could not be made: %s", width, height, reason.c_str());
    TellNoWindow(width, height, reason);
    return nullptr;
  }
  // The remembered place, kept on its monitor.
  sys::RECT stored{};
  const bool have_stored = ReadWindowRect(&stored);
  // Without a stored place the rectangle is all zero, so the monitor nearest to the origin is
  // taken and the centred position below is used.
  const sys::RECT m = GetMonitorRect(sys::MonitorFromRect(stored, sys::MONITOR_DEFAULTTONEAREST));
  sys::RECT outer{0, 0, width, height};
  AdjustWindowRectForWindow(&outer, kWindowStyle, false, kWindowExStyle);
  const int w = outer.right - outer.left, h = outer.bottom - outer.top;
  int x = (sys::PrimaryScreenWidth() - w) / 2, y = (sys::PrimaryScreenHeight() - h) / 2;
  if (have_stored) {
    x = stored.left;
    y = stored.top;
  }
  // Pulls the window back onto the monitor. On one from 0 to 1920 with a window 1296 wide, a
  // stored x of 2000 becomes min(2000, 1920 - 1296) = 624, and a stored x of -50 becomes 0.
  x = std::min<int>(std::max<int>(x, m.left), m.right - w);
  y = std::min<int>(std::max<int>(y, m.top), m.bottom - h);
  sys::SetWindowPos(window, sys::HWND_TOP, x, y, 0, 0, sys::SWP_NOSIZE | sys::SWP_NOZORDER);
  s.monitor_rect = s.present.Windowed ? m : AdapterMonitorRect();
  sys::ShowWindow(window, sys::SW_SHOW);
  // The renderer and MainWindowHandle get the render window, while input and the caller get the
  // outer one; the two must not be mixed up.
  s.present.hDeviceWindow = sys::RenderWindowOf(window);
  MainWindowHandle = s.present.hDeviceWindow;
  SetInputMainWindow(window);
  return window;
}

LRESULT MainWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  SystemMenuService* menu = services().system_menu;
  // An active disguise sees the message before anything else. The return values differ along the
  // chain: here and for the top process 0 means handled, for the menu widgets it is any nonzero
  // value.
  if (menu->disguise_active() && menu->disguise_message(window, message, wparam, lparam) == 0) return 0;
  if (PreHandle(window, message, wparam, lparam, &result)) return result;
  if (services().widgets->menu_window_message(window, message, wparam, lparam) != 0) return 0;
  if (CProcess* top = GetTopProcess()) {
    // The hold lasts for the whole HandleMessage call, during which the process may change the
    // stack it is on.
    ProcessHold hold(top);
    if (top->HandleMessage(window, message, wparam, lparam) == 0) return 0;
  }
  return PostHandle(window, message, wparam, lparam);
}

}  // namespace varune::app

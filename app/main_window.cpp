#include "app/main_window.h"

#include <memory>

#include "app/frame.h"
#include "app/services.h"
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
#include "sys/dialog.h"
#include "sys/input.h"
#include "sys/instance_lock.h"
#include "sys/main_window.h"

namespace varune::app {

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
  s.closing = true;
  s.quitting = 1;
  if (s.window_ready && s.present.Windowed) {
    if (sys::IsIconic(window)) sys::ShowWindow(window, sys::SW_RESTORE);
    if (!sys::IsWindowVisible(window)) sys::ShowWindow(window, sys::SW_SHOWNA);
    services().shell->save_window_rect();
  }
  sys::ShowWindow(window, sys::SW_HIDE);
  sys::DestroyWindow(window);
}

// WM_CLOSE: the player is asked (through the system menu); the window does
// not close by itself.
void AskToClose(HWND window) {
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
  const std::uint64_t steps = (static_cast<std::uint64_t>(ms) + 79) / 80;
  for (std::uint64_t i = 0; i < steps; ++i) {
    if (sys::GetForegroundWindow() != window) return;
    sys::Sleep(80);
  }
}

void ShowRequestedMessageBox(HWND window, LPARAM lparam) {
  std::unique_ptr<MessageBoxRequest> request(reinterpret_cast<MessageBoxRequest*>(lparam));
  if (!request) return;
  const int answer = sys::MessageBoxA(request->owner, request->text.c_str(), request->caption.c_str(), request->type);
  if (answer == request->quit_answer) sys::PostMessage(window, WM_GAME_CLOSE, 0, 0);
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
        sys::SendMessage(window, WM_GAME_ACTIVATE, 1, 0);
        sys::PostMessage(window, WM_GAME_REFIT, 0, 0);
      } else if (wparam == sys::SIZE_MINIMIZED) {
        sys::SendMessage(window, WM_GAME_ACTIVATE, 0, 0);
      }
      return false;
    case sys::WM_ACTIVATEAPP:
      sys::SendMessage(window, WM_GAME_ACTIVATE, wparam, 0);
      return false;
    case sys::WM_INPUT:
      if (DIApplication::Current()) {
        const int used = DIApplication::OnRawInput(wparam, reinterpret_cast<sys::HRAWINPUT>(lparam));
        if (used) {
          *result = used;
          return true;
        }
      }
      return false;
    case WM_GAME_CLOSE:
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
      AskToClose(window);
      return 0;
    case WM_GAME_CLOSE:
      CloseNow(window);
      return 0;
    case sys::WM_DESTROY:
      Shell().window_destroyed = true;
      Shell().quitting = 1;
      sys::PostQuitMessage(0);
      return sys::DefWindowProc(window, message, wparam, lparam);
    case WM_GAME_PAUSE:
      PauseMainThread(window, wparam, lparam);
      return 0;
    case WM_GAME_MESSAGEBOX:
      ShowRequestedMessageBox(window, lparam);
      return 0;
    default:
      return sys::DefWindowProc(window, message, wparam, lparam);
  }
}

}  // namespace

void OnActivation(HWND window, bool active) {
  if (!g_d3dApp) return;
  ShellState& s = Shell();
  FrameState& f = GetFrameState();
  Services& sv = services();
  bool clock_running;
  std::uint32_t background = 0;
  if (!s.present.Windowed) {
    if (s.closing) return;
    if (active) {
      if (sys::IsIconic(window)) sys::ShowWindow(window, sys::SW_SHOW);
      clock_running = true;
    } else {
      sys::ShowWindow(window, sys::SW_SHOWMINIMIZED);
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
  sv.sound->music_blocked(f.blocked != 0);
  sv.story->sounds_blocked(f.blocked != 0);
  if (DIApplication::Current()) {
    DIApplication::SetAcquire(7, active ? 1 : 0);
    if (active) DIApplication::PollMouseButtons();
  }
}

sys::HWND CreateGameWindow() {
  if (!sys::HoldsInstanceLock(kWindowClassName)) return nullptr;
  ShellState& s = Shell();
  const char* error = nullptr;
  HWND window = sys::CreateMainWindow(GetFileDescription(), static_cast<int>(s.present.BackBufferWidth),
                                      static_cast<int>(s.present.BackBufferHeight), &MainWndProc, &error);
  if (!window) {
    LogPrintf("%s", error ? error : GetErrorText(sys::GetLastError()));
    return nullptr;
  }
  sys::ShowWindow(window, sys::SW_SHOW);
  s.present.hDeviceWindow = sys::RenderWindowOf(window);
  MainWindowHandle = s.present.hDeviceWindow;
  SetInputMainWindow(window);
  return window;
}

LRESULT MainWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  if (PreHandle(window, message, wparam, lparam, &result)) return result;
  if (services().widgets->menu_window_message(window, message, wparam, lparam) != 0) return 0;
  if (CProcess* top = GetTopProcess()) {
    if (top->HandleMessage(window, message, wparam, lparam) == 0) return 0;
  }
  return PostHandle(window, message, wparam, lparam);
}

}  // namespace varune::app

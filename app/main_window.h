#pragma once
// The game's window (in its first, small form): its creation, the close
// sequence, activation, the pause and message-box requests, repaints, raw
// mouse input, and the hand-over of every other message to the legacy
// menus and the top screen. The window menu, its commands and the keys
// come with the window's next stage.
#include "render/d3d.h"
#include "sys/message_queue.h"

namespace varune::app {

// The shell's program-wide state that start-up establishes.
struct ShellState {
  D3DPRESENT_PARAMETERS present{};  // its Windowed member doubles as the window-mode setting
  double view_aspect = 1280.0 / 720.0;
  int message_font_size = 25;
  bool d3d9on12_entry = false;  // the 9-on-12 entry point exists (never here)
  int d3d9on12_setting = 0;     // "D3D9On12" as read, for the display settings
  bool window_ready = false;    // the view rectangle is known
  bool loop_running = false;
  int quitting = 0;
  bool closing = false;
  bool window_destroyed = false;
};
ShellState& Shell();

// The window's class name and the lock that keeps a second copy out.
constexpr const char* kWindowClassName = "brevane_1";

// Makes the window with the back-buffer size of the presentation
// parameters and shows it; null when another copy runs or the window
// cannot be made (the reason is logged).
sys::HWND CreateGameWindow();
sys::LRESULT MainWndProc(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam);

// Activation (message 1042): the clock, "SafetyPause", the blocked flag,
// the music and the story's sounds, the input devices.
void OnActivation(sys::HWND window, bool active);

}  // namespace varune::app

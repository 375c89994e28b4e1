#pragma once
// The frame step: one frame measures the time, checks the window and the
// device, updates the screens on the process stack and the widgets, draws
// the top screen, the widgets and the overlays, moves the cursor and
// presents. The flags it reads and writes are the FrameState of
// platform/process.h.
#include <cstdint>
#include <functional>

namespace varune::app {

constexpr double kMinFrameTime = 0.00101010101010101;     // 1/990 s
constexpr double kMaxFrameTime = 0.06666666666666667;     // 1/15 s
constexpr double kSingleStepTime = 0.03333333333333333;   // 1/30 s
constexpr double kCursorMoveTick = 0.016666666666666666;  // 1/60 s

// What the frame step takes from outside; tests replace it.
struct FrameEnvironment {
  std::function<double()> clock;                  // GetSeconds
  std::function<void(std::uint32_t)> sleep;       // Sleep in milliseconds
  std::function<bool()> window_minimised;         // the main window is minimised
  std::function<bool()> window_visible;           // the main window is shown
  std::function<bool(int* x, int* y)> get_cursor;  // pointer in client pixels
  std::function<void(int x, int y)> set_cursor;
  std::function<void()> presented;                 // after each successful present (may be empty)
  std::function<void()> starting;                  // before each frame that advances (may be empty)
};
FrameEnvironment& GetFrameEnvironment();
// The program's own environment (the main window, the clock, the pointer).
FrameEnvironment DefaultFrameEnvironment();

// One frame, run a second time when the repeat flag was set. advance is 1
// from the message loop, 0 for a repaint without time.
void RunFrame(int advance);
void FrameStep(int advance);

// Polls the input devices; a fresh press of pad button 10 posts the system
// menu command (WM_COMMAND 41020) to the main window.
void PollPadSystemMenuButton();
void PostSystemMenuCommand();

// The scene cores' two hooks into the shell: pad button 10 posts the system
// menu command, and after message 0x416 every cached sound buffer computes
// its play factor again.
void InstallSceneCoreHooks();

}  // namespace varune::app

#pragma once
// Screens of the game. Every live process stands on one program-wide stack in
// creation order; the top is the current screen. A process joins the stack in
// its constructor and leaves it in its destructor.
#include <string>
#include <vector>

#include "sys/wintypes.h"

class CVirtual {
 public:
  virtual ~CVirtual() = default;
};

class CProcess : public CVirtual {
 public:
  explicit CProcess(std::string name);
  ~CProcess() override;
  CProcess(const CProcess&) = delete;
  CProcess& operator=(const CProcess&) = delete;

  // Elapsed seconds → result; only "SystemMenu"'s result is read.
  virtual int Update(double elapsed);
  virtual int Draw();
  // 1: the window procedure goes on; 0: the message is answered with 0.
  virtual int HandleMessage(sys::HWND window, sys::UINT message, sys::WPARAM wparam,
                            sys::LPARAM lparam);
  virtual void Idle() {}

  const std::string& name() const { return name_; }

  // Holders that release the process decrement the count; at 0 it is deleted.
  int AddRef() { return ++refs_; }
  int Release();
  // A hold keeps the process alive while one of its own calls runs (an
  // update that may release it). A release that leaves only holds takes it
  // off the stack at once, as its deletion would; the last hold deletes it.
  void Hold();
  void Unhold();

  bool active = true;
  bool visible = true;

 private:
  std::string name_;
  int refs_ = 1;
  int holds_ = 0;
};

// Holds a process (may be null) for a scope.
class ProcessHold {
 public:
  explicit ProcessHold(CProcess* process) : process_(process) {
    if (process_) process_->Hold();
  }
  ~ProcessHold() {
    if (process_) process_->Unhold();
  }
  ProcessHold(const ProcessHold&) = delete;
  ProcessHold& operator=(const ProcessHold&) = delete;

 private:
  CProcess* process_;
};

using ProcessStack = std::vector<CProcess*>;

// The stack, bottom first.
ProcessStack& GetProcessStack();
// Position just above the newest process with that name (byte-wise,
// case-sensitive), or the beginning when there is none.
ProcessStack::iterator FindProcess(const std::string& name);
CProcess* GetTopProcess();
// Moves the process to the top; null for null or a process not on the stack.
CProcess* RaiseProcess(CProcess* process);
bool IsTopProcess(const std::string& name);

// ---------------------------------------------------------------------------
// The frame step's program-wide state. The shell runs the frame step; the
// screens, menus and dialogs set and read these flags.
struct FrameState {
  int blocked = 0;        // waiting for messages; frames get no time
  int paused = 0;         // dialog-box mode: no time, no software cursor
  int single_step = 0;    // the next frame advances exactly 1/30 s, then blocks
  int skip_counter = 0;   // while positive the time reference is reset
  int clock_running = 1;  // 0 while inactive and pausing: no time accumulates
  double last_time = 0.0;  // GetSeconds of the last frame; 0.0 before the first
  int repeat = 0;         // run a second frame at once
  int skip_draw = 0;      // the next frame updates but draws nothing
  int mode_change_request = 0;  // 0 none; 1 or -1 after a failed screen-mode switch
  int update_counter = 1;
  int draw_counter = 1;
  // Frames per second: the window's start time (0.0: not started), the
  // frames counted in it, and the frames and length of the last window.
  double fps_window_start = 0.0;
  int fps_frames = 1;
  int fps_last_frames = 1;
  double fps_last_length = 0.0;
  // Automatic cursor movement: the target (-1: none) that menus set, the
  // current position (-1.0: none) and the tick accumulator.
  int cursor_target_x = -1;
  int cursor_target_y = -1;
  double cursor_x = -1.0;
  double cursor_y = -1.0;
  double cursor_ticks = 0.0;
};
FrameState& GetFrameState();

// The frame loop's shared press record: an index word (negative when
// empty), a second word and two doubles.
struct FramePressRecord {
  int index = -1;
  int second = -1;
  double first_value = -1.0;
  double second_value = -1.0;
  // Back to empty: both words -1, both doubles -1.0.
  void reset() { *this = FramePressRecord{}; }
};
FramePressRecord& GetFramePressRecord();

// Hooks called once per drawn frame, in order, after the screens and
// widgets. A hook whose function was cleared is unlinked at the next drawn
// frame.
using ToplevelDrawFunction = void (*)(void* argument);
void AddToplevelDrawHook(ToplevelDrawFunction function, void* argument);
// Clears the newest hook with this function and argument; false when none.
bool RemoveToplevelDrawHook(ToplevelDrawFunction function, void* argument);
// Calls the hooks and unlinks the cleared ones.
void RunToplevelDrawHooks();
bool HasToplevelDrawHooks();
// Test seam.
void ClearToplevelDrawHooks();

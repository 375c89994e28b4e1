#pragma once
// The program's life: start-up in its fixed order, the message loop, and
// the shutdown that every early exit also takes.
#include <string>

namespace varune::app {

// The exit code of a run that found no game data (no archive and no start
// script in the program folder) or could not read it (a damaged archive);
// every other run returns 0.
constexpr int kExitNoGameData = 1;

// The whole run; returns the exit code.
int WinMain();

// Hooks of a program built on the shell (the gallery): after_first_script
// runs once the start script was entered, before the message loop;
// before_shutdown first thing in the shutdown. Null members do nothing.
struct StartupHooks {
  void (*after_first_script)() = nullptr;
  void (*before_shutdown)() = nullptr;
};
void SetStartupHooks(const StartupHooks& hooks);

// The message loop: frames while the game is not blocked and no message
// waits; messages otherwise; ends with WM_QUIT.
void RunMessageLoop();

// The product lines of the log (after the "[Information]" block).
void LogProductLines();
// The letter of the version's revision: 0 → ' ', n → the n-th lower-case
// letter.
char RevisionLetter(unsigned revision);
// The time line: local time with the offset from UTC, or UTC with "Z"
// when no zone is known.
std::string TimeLine();

// The view scale, the letterboxed view rectangle and the aspect for a
// back buffer of width x height.
void ComputeView(int width, int height);

}  // namespace varune::app

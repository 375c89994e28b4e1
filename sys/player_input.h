#pragma once
// A player's input for the main window (sys/main_window.cpp), for scripted
// play.
#include <cstdint>

namespace sys {

// A player's input for the main window, queued as the devices send it: it
// passes the input devices and the window's translation at the next pump.
// Points are back-buffer pixels; buttons 0 left, 1 right, 2 middle. The
// first call makes the main window the active one for good (scripted play
// has no window manager to give it the focus).
void QueuePlayerKey(std::uint8_t key, bool down);  // a DirectInput key code
void QueuePlayerPointer(int x, int y);
void QueuePlayerButton(int button, bool down);
void QueuePlayerWheel(int notches);
// The DirectInput key code of a key's name ("Return", "Escape", "Up", "Y",
// "F1", "Space" …); 0 for an unknown name.
std::uint8_t KeyCodeFromName(const char* name);

}  // namespace sys

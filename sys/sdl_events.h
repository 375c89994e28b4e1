#pragma once
// Internal to sys/: the main window's translation of SDL events, for other
// loops of sys/ (modal dialogs) that take events from SDL themselves.
union SDL_Event;

namespace sys {

// Turns the event into messages of the main window when it belongs there
// (a quit request before the main window exists is kept until it does).
void TranslateSdlEvent(const SDL_Event& event);

// The pointer the program moved (window pixels of the window `window_id`):
// the next read finds it there, before the move's event comes back.
void NotePointerWarp(unsigned window_id, int x, int y);

}  // namespace sys

#pragma once
// Internal to sys/: the size a window really has. A window manager can keep
// a window in another size than the one asked for and tell nothing (SDL
// then keeps the size it asked for): on X11 the server is asked.

struct SDL_Window;

namespace sys {

// Asks the window system for the window's size in pixels and keeps it
// (the thread that pumps the events).
void RefreshWindowSize(SDL_Window* window);
// The size last kept for the window; false when none was (not on X11, or
// never asked).
bool KeptWindowSize(SDL_Window* window, int* width, int* height);
// The kept size, else SDL's.
void WindowSize(SDL_Window* window, int* width, int* height);

}  // namespace sys

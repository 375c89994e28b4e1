#pragma once
// A window the device can draw into (an SDL2 window with OpenGL). Kept
// minimal: the shell builds its message handling on the same handle.
#include <string>

#include "sys/gfx/d3d9.h"

namespace sys::gfx {

// Creates a window with a client area of width x height; null on failure
// (the reason is logged through the debug output, and is in *error when
// given: the reason of this call, never an older error of SDL's).
d3d9::HWND CreateRenderWindow(const char* title, int width, int height, bool visible = true,
                              std::string* error = nullptr);
void DestroyRenderWindow(d3d9::HWND window);
bool GetClientSize(d3d9::HWND window, int* width, int* height);
bool SetClientSize(d3d9::HWND window, int width, int height);
// The SDL_Window behind the handle (null for a null or headless handle).
void* NativeWindowOf(d3d9::HWND window);

}  // namespace sys::gfx

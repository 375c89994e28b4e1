#pragma once
// Pushes SDL keyboard, text and window events for the main window, as the
// player's keyboard and the window manager would, and lets the main window
// translate them into messages.
#include <SDL2/SDL.h>

#include <string>

#include "sys/gfx/window.h"
#include "sys/main_window.h"

namespace testsupport {

class EventInjector {
 public:
  explicit EventInjector(sys::HWND window) {
    SDL_Window* w = static_cast<SDL_Window*>(sys::gfx::NativeWindowOf(sys::RenderWindowOf(window)));
    id_ = w ? SDL_GetWindowID(w) : 0;
  }

  // A key press or release with the modifiers held (KMOD_SHIFT, KMOD_CTRL,
  // KMOD_ALT …).
  void Key(SDL_Keycode key, bool down, Uint16 mods = KMOD_NONE) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = id_;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.mod = mods;
    SDL_PushEvent(&e);
    sys::PumpMainWindowEvents();
  }
  void Press(SDL_Keycode key, Uint16 mods = KMOD_NONE) {
    Key(key, true, mods);
    Key(key, false, mods);
  }
  void Text(const std::string& utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = id_;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", utf8.c_str());
    SDL_PushEvent(&e);
    sys::PumpMainWindowEvents();
  }
  void Window(Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id_;
    e.window.event = event;
    SDL_PushEvent(&e);
    sys::PumpMainWindowEvents();
  }

 private:
  Uint32 id_ = 0;
};

}  // namespace testsupport

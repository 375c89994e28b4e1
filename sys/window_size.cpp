/*
 * Remembers, per SDL window id, the size the X server last reported. RefreshWindowSize fills the
 * list; later lookups read it without going back to the server. g_lock guards the list, so a
 * lookup may come from another thread than the refresh.
 */
#include "sys/window_size.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <mutex>
#include <vector>

namespace sys {
namespace {

struct kept_t {
  Uint32 id = 0;
  int width = 0, height = 0;
};

std::mutex g_lock;
std::vector<kept_t> g_kept;

}  // namespace

void RefreshWindowSize(SDL_Window* window) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!window || !driver || SDL_strcmp(driver, "x11") != 0) return;
  SDL_SysWMinfo info;
  // SDL checks the version stored here to learn the caller's struct layout, so it must be filled
  // in before SDL_GetWindowWMInfo.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  XWindowAttributes a{};
  if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &a)) return;
  const Uint32 id = SDL_GetWindowID(window);
  std::lock_guard<std::mutex> guard(g_lock);
  for (kept_t& k : g_kept) {
    if (k.id == id) {
      k.width = a.width;
      k.height = a.height;
      return;
    }
  }
  g_kept.push_back({id, a.width, a.height});
}

bool KeptWindowSize(SDL_Window* window, int* width, int* height) {
  if (!window) return false;
  const Uint32 id = SDL_GetWindowID(window);
  std::lock_guard<std::mutex> guard(g_lock);
  for (const kept_t& k : g_kept) {
    if (k.id == id) {
      if (width) *width = k.width;
      if (height) *height = k.height;
      return true;
    }
  }
  return false;
}

void WindowSize(SDL_Window* window, int* width, int* height) {
  // A failed lookup has written neither output, so SDL fills both.
  if (!KeptWindowSize(window, width, height)) SDL_GetWindowSize(window, width, height);
}

}  // namespace sys

/*
 * Passes text to and from SDL's clipboard; an installed hook takes over the writes but not the
 * reads.
 */
#include "sys/clipboard.h"

#include <SDL2/SDL.h>

namespace sys {

namespace detail_clipboard {
std::function<bool(const std::string&)>& Hook() {
  static std::function<bool(const std::string&)> hook;
  return hook;
}
}  // namespace detail_clipboard

bool SetClipboardText(std::string_view utf8) {
  // A string_view need not end in a zero, but SDL_SetClipboardText expects one, hence the copy.
  const std::string text(utf8);
  if (detail_clipboard::Hook()) return detail_clipboard::Hook()(text);
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
  return SDL_SetClipboardText(text.c_str()) == 0;
}

std::string GetClipboardText() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || !SDL_HasClipboardText()) return {};
  char* text = SDL_GetClipboardText();
  if (!text) return {};
  std::string out(text);
  // SDL allocated this text, so it has to be released with SDL_free.
  SDL_free(text);
  return out;
}

void SetClipboardHookForTest(std::function<bool(const std::string&)> hook) { detail_clipboard::Hook() = std::move(hook); }

}  // namespace sys

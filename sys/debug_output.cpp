/*
 * Sends a text to the installed hook or, without one, to stderr as UTF-8 if the environment asks
 * for it.
 */
#include "sys/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "sys/codepage.h"

namespace sys {

namespace {
std::mutex g_mutex;
std::shared_ptr<DebugOutputHook> g_hook;
}  // namespace

void OutputDebugStringW(const wchar_t* text) {
  if (!text) return;
  std::shared_ptr<DebugOutputHook> hook;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    hook = g_hook;
  }
  std::wstring_view view(text);
  if (hook) {
    (*hook)(view);
    return;
  }
  // Read once, on the first call that finds no hook; later changes to the environment have no
  // effect.
  static const bool to_stderr = std::getenv("VARUNE_DEBUG_OUTPUT") != nullptr;
  if (to_stderr) {
    std::string utf8 = WideToUtf8(view);
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
  }
}

DebugOutputHook SetDebugOutputHook(DebugOutputHook hook) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // An empty function stands for no hook, so the result can be passed back in to restore the
  // earlier state.
  DebugOutputHook old = g_hook ? std::move(*g_hook) : DebugOutputHook{};
  g_hook = hook ? std::make_shared<DebugOutputHook>(std::move(hook)) : nullptr;
  return old;
}

}  // namespace sys

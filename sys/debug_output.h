#pragma once
// Stand-in for the debugger output channel. Texts go to a hook when one is
// set (tests capture log lines this way), else to stderr when the environment
// variable VARUNE_DEBUG_OUTPUT is set, else nowhere.
#include <functional>
#include <string_view>

namespace sys {

void OutputDebugStringW(const wchar_t* text);

using DebugOutputHook = std::function<void(std::wstring_view)>;
// Installs a hook (empty to remove); returns the previous one.
DebugOutputHook SetDebugOutputHook(DebugOutputHook hook);

}  // namespace sys

#pragma once
// Window-message types shaped like Win32's.
#include <cstdint>

namespace sys {

struct WindowTag;
using HWND = WindowTag*;
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

}  // namespace sys

#pragma once
// Opaque copies of one textured quad stacked in one draw (the blurred
// backdrop's taps) are drawn by the OpenGL back end as the last copy plus
// one pass over the strips around it: on by default; the switch and the
// count of draws so drawn are for tests and benchmarks.
#include <cstdint>

namespace sys::gfx {

void SetStackedQuadsPass(bool on);
bool StackedQuadsPassOn();
std::uint64_t StackedQuadsDraws();

}  // namespace sys::gfx

#pragma once
// Prepares a process to run without a display or sound device (tests, tools).

namespace sys {

// Sets SDL_VIDEODRIVER=offscreen and SDL_AUDIODRIVER=dummy unless already
// set, and keeps Mesa's software driver loaded (avoids a false leak report
// under AddressSanitizer).
void PrepareHeadlessEnvironment();

}  // namespace sys

#pragma once
// Prepares a process to run without a display or sound device (tests, tools).

namespace sys {

// Sets SDL_VIDEODRIVER=offscreen and SDL_AUDIODRIVER=dummy unless already
// set, and keeps Mesa's software driver loaded (avoids a false leak report
// under AddressSanitizer).
void PrepareHeadlessEnvironment();
// Only in sanitizer builds: keeps Mesa's software driver loaded for the
// life of the process, so that the leak checker does not report what the
// driver keeps after it is unloaded.
void KeepGlDriverLoaded();

}  // namespace sys

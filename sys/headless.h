#pragma once
// Prepares a process to run without a display or sound device (tests, tools).

namespace sys {

// Sets SDL_VIDEODRIVER=offscreen and SDL_AUDIODRIVER=dummy unless already
// set.
void PrepareHeadlessEnvironment();
// Only in sanitizer builds: keeps Mesa's software driver loaded for the
// life of the process, so that the leak checker does not report what the
// driver keeps after it is unloaded. The video and GL set-ups of sys/ call it
// before they first load a driver (loading it costs most of a process's
// start), and it loads the driver once.
void KeepGlDriverLoaded();

}  // namespace sys

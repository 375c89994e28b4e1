#include "sys/headless.h"

#include <dlfcn.h>

#include <cstdlib>

#if defined(VARUNE_SANITIZE)
// GCC 12's LeakSanitizer misreads the dynamic thread-local blocks that Mesa's
// drivers use and crashes in its exit-time scan; it need not track them.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

namespace sys {

void PrepareHeadlessEnvironment() {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
}

void KeepGlDriverLoaded() {
#if defined(VARUNE_SANITIZE)
  static const bool loaded = [] {
    static const char* const kDrivers[] = {
        "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
        "swrast_dri.so",
    };
    for (const char* d : kDrivers) {
      if (::dlopen(d, RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL)) return true;
    }
    return false;
  }();
  (void)loaded;
#endif
}

}  // namespace sys

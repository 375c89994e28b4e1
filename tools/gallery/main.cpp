// varune-gallery: the game's start-up, frame step and shutdown with the
// showcase screen on top, which shows the toolkit's scenes in turn.
#include "app/entry.h"
#include "app/showcase.h"
#include "sys/headless.h"

#if defined(VARUNE_SANITIZE)
// Under a real X display SDL's D-Bus connection keeps a buffer that the leak
// checker reports; it is not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

int main(int argc, char** argv) {
  sys::KeepGlDriverLoaded();
  varune::app::showcase::InstallGallery();
  return varune::app::Run(argc, argv);
}

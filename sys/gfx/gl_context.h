#pragma once
// OpenGL 3.3 core contexts: on an SDL window, or headless over EGL
// surfaceless Mesa (internal to sys/gfx).
#include <cstdint>
#include <memory>

#include "sys/gfx/d3d9.h"

namespace sys::gfx {

class GlContext {
 public:
  virtual ~GlContext() = default;
  virtual bool MakeCurrent() = 0;
  virtual void SwapBuffers() = 0;
  virtual void SetSwapInterval(int interval) = 0;
  // Size of the window's drawable; false when headless.
  virtual bool DrawableSize(int* width, int* height) = 0;
  // Full screen in a display mode of width x height (the desktop's when it
  // has that size), or back to the window.
  virtual void SetFullscreen(bool on, int width, int height) = 0;
  virtual void SetCursor(const std::uint32_t* argb, int width, int height, int hotX, int hotY, bool show) = 0;
};

// window null: a headless context. Loads the GL function table.
std::unique_ptr<GlContext> CreateGlContext(d3d9::HWND window);

// Call after making a context current other than through GlContext (SDL's
// own calls): the headless context no longer counts as current.
void ForgetCurrentGlContext();

}  // namespace sys::gfx

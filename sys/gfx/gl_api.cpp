/*
 * Fills the shared gl table by asking the loader for each listed function, carrying on past
 * missing ones.
 */
#include "sys/gfx/gl_api.h"

namespace sys::gfx {

GlApi gl;

bool LoadGl(void* (*loader)(const char* name)) {
  bool ok = true;
#define VARUNE_GL_LOAD(type, name)                                  \
  gl.name = reinterpret_cast<type>(loader("gl" #name));             \
  if (!gl.name) ok = false;
  VARUNE_GL_FUNCTIONS(VARUNE_GL_LOAD)
#undef VARUNE_GL_LOAD
  return ok;
}

}  // namespace sys::gfx

/*
 * Forwards drawing requests to the functions registered in the one port_t record. The record is
 * read at the time of the call, so a function registered later takes effect from the next call on.
 * clear is the exception: it works on the device it is given and does not look at the port.
 */
#include "vlib/graphic_port.h"

#include "platform/log.h"

namespace varune::graphic {

namespace {

void log_once(bool& logged, const char* what) {
  if (logged) return;
  logged = true;
  LogPrintf("not built yet: %s", what);
}

const matrix_ptr& own_identity() {
  static matrix_t identity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
  // The deleter is empty because the matrix has static storage and must not be freed.
  static const matrix_ptr handle(&identity, [](matrix_t*) {});
  return handle;
}

}  // namespace

port_t default_port() { return port_t{}; }

port_t& port() {
  static port_t p = default_port();
  return p;
}

sys::d3d9::IDirect3DDevice9* device() {
  const port_t& p = port();
  return p.device ? p.device() : nullptr;
}

guard_ptr filter_guard(int filter) {
  const port_t& p = port();
  if (p.filter_guard) return p.filter_guard(filter);
  static bool logged = false;
  log_once(logged, "filter guard");
  // A null guard restores nothing when it goes out of scope, so callers can hold it without a
  // test.
  return nullptr;
}

guard_ptr blend_guard(int preset) {
  const port_t& p = port();
  if (p.blend_guard) return p.blend_guard(preset);
  static bool logged = false;
  log_once(logged, "blend guard");
  return nullptr;
}

guard_ptr flat_draw_state() {
  const port_t& p = port();
  if (p.flat_draw_state) return p.flat_draw_state();
  static bool logged = false;
  log_once(logged, "flat draw state");
  return nullptr;
}

void reset_world_transform() {
  const port_t& p = port();
  if (p.reset_world_transform) {
    p.reset_world_transform();
    return;
  }
  static bool logged = false;
  log_once(logged, "world transform reset");
}

const matrix_ptr& identity_matrix() {
  const port_t& p = port();
  return p.identity ? p.identity : own_identity();
}

sys::d3d9::HRESULT clear(sys::d3d9::IDirect3DDevice9* device, sys::d3d9::DWORD count,
                         const sys::d3d9::RECT* rects, sys::d3d9::DWORD flags, sys::d3d9::D3DCOLOR colour,
                         float z, sys::d3d9::DWORD stencil) {
  if (!device) return sys::d3d9::D3DERR_INVALIDCALL;
  sys::d3d9::HRESULT hr = device->Clear(count, rects, flags, colour, z, stencil);
  // Tries again if another flag remains; with the stencil flag alone there would be nothing left
  // to clear.
  if (hr < 0 && (flags & sys::d3d9::D3DCLEAR_STENCIL) && (flags & ~sys::d3d9::D3DCLEAR_STENCIL))
    hr = device->Clear(count, rects, flags & ~sys::d3d9::D3DCLEAR_STENCIL, colour, z, stencil);
  return hr;
}

}  // namespace varune::graphic

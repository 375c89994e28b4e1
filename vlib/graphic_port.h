#pragma once
// The device as the framework library reaches it. vlib lies below the
// rendering layer, so it talks to the Direct3D-9-shaped device of sys/gfx
// through what render/ (or the shell) registers at start-up in port():
// the current device, the render-state guards that the draw context and the
// scene core use, the world-transform reset, and the shared identity matrix.
//
// Whatever is not registered falls back to a stand-in: no device (nothing is
// cleared), guards that change nothing, and a private identity matrix. The
// guard and world-transform stand-ins log "not built yet: ..." once.
//
// Main thread only (the drawing thread of the frame).
#include <functional>
#include <memory>

#include "sys/gfx/d3d9.h"

namespace varune::graphic {

using matrix_t = sys::d3d9::D3DMATRIX;
// A transform holder: a shared matrix, copied before it is changed.
using matrix_ptr = std::shared_ptr<matrix_t>;

// A scoped device-state change: restores what it changed when destroyed.
// Makers on the per-frame path should recycle their storage (class-level
// operator new and delete), since a frame makes several.
class guard_t {
 public:
  virtual ~guard_t() = default;
};
using guard_ptr = std::unique_ptr<guard_t>;

struct port_t {
  // The current device; null while none exists.
  std::function<sys::d3d9::IDirect3DDevice9*()> device;
  // Reads sampler 0's MINFILTER and MAGFILTER, remembering whether each read
  // succeeded, and sets both to `filter`; the end restores each filter whose
  // read succeeded (filter_guard_t of the render-state guards).
  std::function<guard_ptr(int filter)> filter_guard;
  // Records SRCBLEND, DESTBLEND and BLENDOP and applies blend preset
  // `preset`; the end puts the recorded blend back.
  std::function<guard_ptr(int preset)> blend_guard;
  // The flat 2-D drawing state (flat_draw_state_t) for one 2-D draw.
  std::function<guard_ptr()> flat_draw_state;
  // Copies the identity into the device wrapper's cached world transform and
  // sets it as D3DTS_WORLD.
  std::function<void()> reset_world_transform;
  // The shared identity matrix (identity_matrix_ptr of the rendering layer).
  // Null: the library's own.
  matrix_ptr identity;
};

// The registered operations; assign members to register, or the whole
// record (default_port() puts the stand-ins back).
port_t& port();
port_t default_port();

// Through the port.
sys::d3d9::IDirect3DDevice9* device();
guard_ptr filter_guard(int filter);
guard_ptr blend_guard(int preset);
guard_ptr flat_draw_state();
void reset_world_transform();
// The shared identity matrix; transforms equal to it by address are treated
// as "no transform".
const matrix_ptr& identity_matrix();

// Clear that drops the stencil flag and tries again when the device refuses
// it (a depth buffer without stencil).
sys::d3d9::HRESULT clear(sys::d3d9::IDirect3DDevice9* device, sys::d3d9::DWORD count,
                         const sys::d3d9::RECT* rects, sys::d3d9::DWORD flags, sys::d3d9::D3DCOLOR colour,
                         float z, sys::d3d9::DWORD stencil);

}  // namespace varune::graphic

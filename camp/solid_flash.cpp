/*
 * Fades a full-screen colour out over a set duration. Construction registers the object with the
 * top-level draw hooks and destruction removes it; in between, the scene's advance adds up the
 * time and the hook draws the quad with the alpha that time gives.
 */
#include "camp/solid_flash.h"

#include <algorithm>
#include <cmath>

#include "platform/process.h"
#include "render/d3d_app.h"
#include "render/render_state.h"
#include "vlib/inputter_state.h"
#include "vlib/scene_core.h"

namespace varune::camp {

namespace {

// The hook must be registered with a has_toplevel_draw_t pointer, as the constructor does: void*
// loses the type, and a base of solid_flash_t may lie at another address.
void draw_toplevel(void* object) { static_cast<has_toplevel_draw_t*>(object)->draw(); }

}  // namespace

has_toplevel_draw_t::has_toplevel_draw_t() { AddToplevelDrawHook(&draw_toplevel, this); }

has_toplevel_draw_t::~has_toplevel_draw_t() { RemoveToplevelDrawHook(&draw_toplevel, this); }

solid_flash_t::solid_flash_t() : advancer::node_t(0) {}

void solid_flash_t::advance(const inputter::state_t& step) {
  if (!step.running) return;
  elapsed += step.advance_time;
  if (elapsed >= duration) suicide();
}

std::uint32_t solid_flash_t::draw_colour() const {
  // A duration of 0 or less counts as fully faded, which also avoids the division.
  const double t = duration > 0 ? elapsed / duration : 1.0;
  // With colour 0xFFFFFFFF and 0.25 of 0.5 elapsed, 255 * 0.5 = 127.5 is cut to 127, giving
  // 0x7FFFFFFF.
  const double a = std::trunc(static_cast<double>(colour >> 24) * (1.0 - t));
  const auto alpha = static_cast<std::uint32_t>(std::clamp(a, 0.0, 255.0));
  return (alpha << 24) | (colour & 0x00FFFFFFu);
}

void solid_flash_t::draw() {
  if (!g_d3dApp || !g_d3dApp->device) return;
  IDirect3DDevice9* device = g_d3dApp->device;
  const D3DCOLOR c = draw_colour();
  struct vertex_t {
    float x, y, z, rhw;
    D3DCOLOR colour;
  };
  static_assert(sizeof(vertex_t) == 20);
  const vertex_t quad[4] = {
      {0, 0, 1, 1, c}, {kWidth, 0, 1, 1, c}, {kWidth, kHeight, 1, 1, c}, {0, kHeight, 1, 1, c}};
  graphic::flat_draw_state_t flat;
  device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(vertex_t));
}

std::shared_ptr<solid_flash_t> make_solid_flash(core::core_t& scene) {
  auto flash = std::make_shared<solid_flash_t>();
  scene.advance_list.add(flash);
  suicider::container_t::adopt(scene.owned, flash);
  return flash;
}

}  // namespace varune::camp

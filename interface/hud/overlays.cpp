/*
 * Times and shows four effects over the battle view. The cockpit's setters create, reuse or retire
 * nodes of the scene core, and each node's advance then moves its fade by the step time, doing
 * nothing on a step that is not running. Setters lock a weak pointer and also test the container,
 * since a node out of its list may still be held elsewhere. The scope draws itself, the loss
 * pushes its alpha into the gauges, the darkness writes into the 3-D holder's current settings,
 * and the miasma drives a picture box.
 */
#include "interface/hud/overlays.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "data/game_ports.h"
#include "interface/actors/footer.h"
#include "interface/actors/registry.h"
#include "interface/core/cockpit.h"
#include "interface/core/implement.h"
#include "interface/hud/gauges.h"
#include "interface/hud/status.h"
#include "platform/file_path.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/field_extend.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "vlib/draw_context.h"
#include "vlib/fmath.h"
#include "vlib/holder_3d.h"
#include "vlib/scene_core.h"
#include "widget/image.h"

namespace varune::Interface {

namespace detail_overlays {

constexpr std::uint32_t kScopeColour = 0x60000000u;
constexpr std::int32_t kMiasmaImage = 1301;
constexpr std::int32_t kMiasmaDrawOrder = 3;

// Falls back to 1 when no positive scale is set, so the hole's size cannot collapse to zero or
// turn negative.
float overlay_layout_scale() { return ScreenScale > 0.0 ? static_cast<float>(ScreenScale) : 1.0f; }

// Registers a node in the core's advancer and owned lists.
template <class T>
void enlist_overlay(core::core_t& core, const std::shared_ptr<T>& node) {
  // The aliasing pointer shares the node's reference count but points at its advancer base. The
  // cockpit keeps just a weak pointer, so a node that is not enlisted here would die when its
  // maker returns.
  core.advance_list.add(std::shared_ptr<advancer::node_t>(node, static_cast<advancer::node_t*>(node.get())));
  suicider::container_t::adopt(core.owned, node);
}

// A full-screen picture of the image table at (640, 360), alpha 0, in the
// core's draw list.
std::shared_ptr<widget::image_box_t> overlay_picture(core::core_t& core, std::int32_t image, std::int32_t order) {
  auto box = std::make_shared<widget::image_box_t>(image, D3DXVECTOR2{640.0f, 360.0f}, 0.0, D3DXVECTOR2{1.0f, 1.0f});
  box->priority = order;
  box->depth = 1.0f;
  core.draw_list.add(std::shared_ptr<draw::node_t>(box, static_cast<draw::node_t*>(box.get())));
  return box;
}

// The current and base settings of the battle's 3-D holder, or null.
SFieldSettings* dark_current_settings(implement_t* owner) {
  // Each link may be null, so callers must test the result before they touch any setting.
  if (!owner || !owner->holder3d || !owner->holder3d->camera) return nullptr;
  return owner->holder3d->camera->current.get();
}
SFieldSettings* dark_base_settings(implement_t* owner) {
  if (!owner || !owner->holder3d || !owner->holder3d->camera) return nullptr;
  return owner->holder3d->camera->base.get();
}

}  // namespace detail_overlays
using namespace detail_overlays;

// ---------------------------------------------------------------------------
// Scope

scope_size_t scope_size(int size_class) {
  // Out-of-range classes take the nearest end: -1 acts as 0 and 9 as 4. From class 2 up the hole
  // is wider than high, for example half sizes of 193.2 by 220 for class 2 and 288 by 416 for
  // class 4.
  switch (std::clamp(size_class, 0, 4)) {
    case 1: return {0.4475f, 140.0f, 140.0f};
    case 2: return {0.465f, 200.0f * 0.966f, 200.0f * 1.1f};
    case 3: return {0.4825f, 260.0f * 0.933f, 260.0f * 1.2f};
    case 4: return {0.5f, 320.0f * 0.9f, 320.0f * 1.3f};
    default: return {0.43f, 80.0f, 80.0f};
  }
}

scope_overlay_t::scope_overlay_t(implement_t& core, int size, bool instant)
    : draw::node_t(kScopeDrawOrder, 1.0f), advancer::node_t(0), owner(&core), size_class(size) {
  const char* path = GetFilePath(CurrentDataPathTable, 18, "battle\\hole");
  hole = std::make_shared<graphic::file_texture_t>(path ? std::string(path) : std::string());
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      // Texture coordinates run 0, 0, 1, 1 along both axes, so the middle cell shows the whole
      // hole picture while the eight cells around it stretch its border texels out to the screen
      // edge.
      screen_vertex_t& v = vertices[row * 4 + column];
      v = {0.0f, 0.0f, 0.0f, 1.0f, 0xFFFFFFFFu, column < 2 ? 0.0f : 1.0f, row < 2 ? 0.0f : 1.0f};
    }
  }
  alpha = instant ? 1.0 : 0.0;
  const scope_size_t shape = scope_size(size);
  const float s = overlay_layout_scale();
  cy_ratio = shape.cy;
  ry = shape.ry * s;
  rx = shape.rx * s;
  // The grid for a zero offset is placed once here. A moving camera gets its own copy in draw, so
  // this one stays as it is.
  place(vertices, 0.0f, 0.0f);
}

// Writes just x and y, so the grid passed in must already hold depth, rhw and texture coordinates.
void scope_overlay_t::place(screen_vertex_t (&grid)[16], float dx, float dy) const {
  const DrawingRect& r = DrawingRectangle;
  const float l = static_cast<float>(r.left), t = static_cast<float>(r.top);
  const float right = static_cast<float>(r.right), bottom = static_cast<float>(r.bottom);
  // With a 1280 by 720 rectangle at the origin, scale 1 and class 0, the centre is (640, 309.6),
  // and the hole spans 559.5 to 719.5 across and 229.5 to 389.5 down.
  const float cx = (right - l) * cx_ratio + l + dx;
  const float cy = (bottom - t) * cy_ratio + t + dy;
  // Direct3D 9 puts pixel centres on whole coordinates, so edges sit half a pixel lower to line
  // texels up with pixels.
  const float x1 = round_half_even(cx - rx) - 0.5f, x2 = round_half_even(cx + rx) - 0.5f;
  const float y1 = round_half_even(cy - ry) - 0.5f, y2 = round_half_even(cy + ry) - 0.5f;
  // When the hole reaches past the rectangle, the outer line moves out with it. The border cells
  // then shrink to zero width instead of folding over the picture.
  const float xs[4] = {std::min(x1, l - 0.5f), x1, x2, std::max(x2, right - 0.5f)};
  const float ys[4] = {std::min(y1, t - 0.5f), y1, y2, std::max(y2, bottom - 0.5f)};
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      grid[row * 4 + column].x = xs[column];
      grid[row * 4 + column].y = ys[row];
    }
  }
}

void scope_overlay_t::advance(const inputter::state_t& step) {
  if (!step.running) return;
  while (!watchers.empty() && watchers.back().expired()) watchers.pop_back();
  // Expired watchers are dropped from the back, so one lying under a live watcher stays until that
  // one goes. With the list empty the scope fades out at 3 per second, a third of a second from
  // full; a new watcher during the fade turns it round.
  if (watchers.empty()) {
    alpha -= 3.0 * step.advance_time;
    if (alpha <= 0.0) suicide();
  } else if (alpha < 1.0) {
    alpha = std::min(alpha + 3.0 * step.advance_time, 1.0);
  }
}

void scope_overlay_t::draw(draw_context_t& context) {
  const std::uint32_t colour = apply_opacity(context, kScopeColour, alpha);
  // Both early returns come before any device state is captured, so they leave nothing to restore.
  if ((colour >> 24) == 0) return;
  IDirect3DDevice9* device = g_d3dApp ? g_d3dApp->device : nullptr;
  if (!device) return;
  graphic::filter_guard_t filter(D3DTEXF_LINEAR);
  std::shared_ptr<graphic::raw_blend_ex_t> blend;
  const bool captured = graphic::raw_blend_ex_t::capture(&blend);
  // The default blend replaces whatever was set before. The captured state goes back at the end of
  // the draw, so nodes drawn later find their own blend again.
  if (captured) graphic::default_raw_blend_ex()->apply();
  graphic::fvf_guard_t fvf(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  graphic::texture_guard_t texture(0);
  texture.save_and_clear();
  const graphic::modulated_stage_guard_t stage;
  if (hole) {
    // The picture is loaded at the first visible draw, and hole_failed stops further attempts
    // after a failure.
    if (!hole->texture && !hole_failed) hole_failed = FAILED(hole->load());
    device->SetTexture(0, hole->d3d_texture());
  }
  // Two triangles for each of the nine cells of the 4 by 4 grid: 18 triangles, 54 indices.
  static const std::uint16_t kIndices[54] = {
      0, 1, 4,  4, 1, 5,  1, 2,  5,  5,  2,  6,  2,  3,  6,  6,  3,  7,  4,  5,  8,  8,  5,  9,  5,  6,  9,
      9, 6, 10, 6, 7, 10, 10, 7, 11, 8, 9, 12, 12, 9, 13, 9, 10, 13, 13, 10, 14, 10, 11, 14, 14, 11, 15};
  const auto draw_grid = [&](screen_vertex_t* grid) {
    // The colour carries the current fade, so it is written into whichever grid is about to be
    // drawn.
    for (int i = 0; i < 16; ++i) grid[i].colour = colour;
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 16, 18, kIndices, D3DFMT_INDEX16, grid,
                                   sizeof(screen_vertex_t));
  };
  const bool following = camera_following(*owner);
  // The copy brings along the depth, rhw and texture coordinates that place does not write.
  if (!following && !offset_vertices) {
    offset_vertices = std::make_unique<screen_vertex_t[]>(16);
    std::copy(vertices, vertices + 16, offset_vertices.get());
  }
  bool drawn = false;
  // Once the camera has left its home the offset grid stays in use, even after following resumes,
  // until the offset is back to zero. Dropping it earlier would make the hole jump instead of
  // gliding back.
  if (offset_vertices || !following) {
    const auto [dx, dy] = home_screen_offset(*owner);
    if (dx != 0.0f || dy != 0.0f) {
      screen_vertex_t(&grid)[16] = *reinterpret_cast<screen_vertex_t(*)[16]>(offset_vertices.get());
      place(grid, dx, dy);
      draw_grid(grid);
      drawn = true;
    } else if (following) {
      offset_vertices.reset();
    }
  }
  if (!drawn) draw_grid(vertices);
  if (captured && blend) blend->apply();
}

void cockpit_t::show_scope(int size_class, std::weak_ptr<const void> watcher, bool instant) {
  const std::shared_ptr<scope_overlay_t> live = scope.lock();
  if (live && live->container) {
    // Another request for the same size joins the live scope and restarts no fade; its instant
    // flag has no effect.
    if (live->size_class == size_class) {
      live->watchers.push_back(std::move(watcher));
      return;
    }
    // Without watchers the old scope fades out on its own while the new size fades in, so both are
    // drawn for a moment.
    live->watchers.clear();
  }
  auto made = std::make_shared<scope_overlay_t>(*owner, size_class, instant);
  enlist_overlay(*core, made);
  core->draw_list.add(std::shared_ptr<draw::node_t>(made, static_cast<draw::node_t*>(made.get())));
  made->watchers.push_back(std::move(watcher));
  scope = made;
}

// ---------------------------------------------------------------------------
// Loss

loss_overlay_t::loss_overlay_t(const std::shared_ptr<cockpit_t>& owner) : advancer::node_t(0), cockpit(owner) {}

// The token marks the loss as on. The footer's gauges get a weak pointer to it when it is made,
// and resetting it here expires that pointer. A repeated loss keeps the token and so does not
// freeze them twice.
void loss_overlay_t::set(bool restore, bool immediate) {
  if (restore) {
    token.reset();
  } else if (!token) {
    token = std::make_shared<int>(0);
    if (const std::shared_ptr<cockpit_t> c = cockpit.lock(); c && c->owner)
      freeze_footer_gauges(*c->owner, std::weak_ptr<const void>(token));
  }
  if (immediate) alpha = restore ? 1.0 : 0.0;
  apply();
}

void loss_overlay_t::advance(const inputter::state_t& step) {
  if (!step.running) return;
  // While the token is held the node stays alive at alpha 0, waiting for a restore. Either
  // direction takes half a second.
  if (token) {
    if (alpha > 0.0) {
      alpha = std::max(alpha - 2.0 * step.advance_time, 0.0);
      apply();
    }
    return;
  }
  if (alpha < 1.0) {
    alpha += 2.0 * step.advance_time;
    if (alpha < 1.0) {
      apply();
      return;
    }
  }
  // Pinned to exactly 1, since a step may overshoot (0.98 + 0.04 = 1.02) and the last apply must
  // leave the gauges at full strength.
  alpha = 1.0;
  suicide();
  apply();
}

void loss_overlay_t::apply() {
  const std::shared_ptr<cockpit_t> c = cockpit.lock();
  if (!c) return;
  const auto give = [this](has_update_loss_t* gauge) {
    // Gauges already at this alpha are skipped, which spares them an update. The valets are walked
    // anew each time, so one added during a fade gets the alpha at the next apply.
    if (!gauge || gauge->loss_alpha == alpha) return;
    gauge->loss_alpha = alpha;
    gauge->update_loss();
  };
  give(c->pc.get());
  give(c->mp.get());
  give(c->tp.get());
  if (const std::shared_ptr<dp_drawer_t> dp = c->dp.lock()) give(dp.get());
  for (const auto& [id, weak] : c->valets)
    if (const std::shared_ptr<vl_drawer_t> gauge = weak.lock()) give(gauge.get());
}

void cockpit_t::set_loss(bool on, bool immediate) {
  std::shared_ptr<loss_overlay_t> live = loss.lock();
  if (live && !live->container) live.reset();
  if (!on) {
    // Restoring with no live loss does nothing, as the gauges are already at full strength.
    if (live) live->set(true, immediate);
    return;
  }
  if (!live) {
    // Also reached through a command after the cockpit has gone: then
    // nothing is made.
    const std::shared_ptr<cockpit_t> self = weak_from_this().lock();
    if (!self) return;
    live = std::make_shared<loss_overlay_t>(self);
    enlist_overlay(*core, live);
    loss = live;
  }
  live->set(false, immediate);
}

double cockpit_t::hud_alpha() const {
  const std::shared_ptr<loss_overlay_t> live = loss.lock();
  // Without a live loss the HUD counts as fully visible.
  return live && live->container ? live->alpha : 1.0;
}

// ---------------------------------------------------------------------------
// Darkness

dark_overlay_t::dark_overlay_t(implement_t& core, double darkness)
    : advancer::node_t(0), target(darkness), owner(&core), owner_life(core.life()) {
  light.Type = D3DLIGHT_DIRECTIONAL;
}

void dark_overlay_t::fade_out_step() {
  if (elapsed < 1.5) {
    // Falls linearly from the target: with target 0.6, d is 0.4 after half a second.
    d = target - elapsed / 1.5 * target;
  } else {
    elapsed = 0.0;
    // The finished state lasts until the next running step, so the d of 0 is applied before the
    // node removes itself.
    state = 3;
    d = 0.0;
  }
}

void dark_overlay_t::advance(const inputter::state_t& step) {
  if (!step.running) return;
  elapsed += step.advance_time;
  switch (state) {
    case 0:
      if (!active) {
        elapsed = 0.0;
        state = 2;
        fade_out_step();
      } else if (elapsed < 0.75) {
        // Rises linearly over 0.75 seconds: with target 0.6, d is 0.2 after 0.25 seconds.
        d = target == 0.0 ? 0.0 : elapsed / 0.75 * target;
      } else {
        d = target;
        elapsed = 0.0;
        state = 1;
      }
      break;
    case 1:
      if (!active) {
        elapsed = 0.0;
        state = 2;
        fade_out_step();
      }
      break;
    case 2:
      fade_out_step();
      break;
    default:
      suicide();
      return;
  }
  apply();
}

void dark_overlay_t::apply() {
  // The presentation core may go before the scene's lists at teardown.
  if (!enabled || owner_life.expired()) return;
  SFieldSettings* current = dark_current_settings(owner);
  SFieldSettings* base = dark_base_settings(owner);
  if (!current || !base) return;
  if (d > 0.0) {
    // A light slot is taken when first needed. If none is free the search repeats at the next
    // apply, and until then just the ambient colour is dimmed.
    if (slot < 0) slot = owner->holder3d->find_free_light();
    if (slot >= 0) {
      const graphic::settings_view_t view = owner->holder3d->camera->values();
      const float yaw = view.camera ? view.camera[3] : 0.0f;
      const float pitch = view.camera ? view.camera[4] : 0.0f;
      const float distance = view.camera ? view.camera[5] : 0.0f;
      // Recomputed from the camera's yaw, pitch and distance at each apply, so the light turns
      // with the view.
      const float_triple_t dir = transform_origin(yaw, pitch, -distance);
      // A negative colour takes light away from what it falls on.
      const float v = static_cast<float>(-d);
      D3DLIGHT9 next = light;
      next.Type = D3DLIGHT_DIRECTIONAL;
      next.Direction = {dir.x, dir.y, dir.z};
      next.Diffuse = {v, v, v, 0.0f};
      next.Ambient = {v, v, v, 0.0f};
      next.Specular = {0.0f, 0.0f, 0.0f, 0.0f};
      // The light is sent on when it differs from the last one, or when the slot no longer holds a
      // directional light. Red stands for all channels because the three are equal.
      const bool changed = next.Direction.x != light.Direction.x || next.Direction.y != light.Direction.y ||
                           next.Direction.z != light.Direction.z || next.Diffuse.r != light.Diffuse.r ||
                           next.Ambient.r != light.Ambient.r || current->lights[slot].Type != D3DLIGHT_DIRECTIONAL;
      light = next;
      if (changed) owner->holder3d->set_light(slot, light);
      current->light_enabled[slot] = 1;
    }
    // From the base every time: the holder does not renew the current
    // ambient per frame.
    const std::uint32_t a = base->ambient;
    const auto dim = [&](int shift) {
      // The added 0.5 rounds to nearest: a channel of 200 at d = 0.4 becomes 120. The alpha byte
      // of the ambient is kept.
      const double c = static_cast<double>((a >> shift) & 0xFFu) * (1.0 - d) + 0.5;
      return static_cast<std::uint32_t>(std::clamp(static_cast<int>(c), 0, 255)) << shift;
    };
    current->ambient = (a & 0xFF000000u) | dim(16) | dim(8) | dim(0);
  } else {
    // Gives the slot back and restores the base ambient, so a finished darkness leaves no trace in
    // the current settings.
    if (slot >= 0) current->light_enabled[slot] = 0;
    slot = -1;
    current->ambient = base->ambient;
  }
}

void dark_overlay_t::on_suicide(bool) {
  // The order matters: apply must run with d at 0 while enabled is still true, or it would return
  // early and leave the light on. Clearing enabled then blocks any later write.
  d = 0.0;
  apply();
  enabled = false;
}

dark_light_t cockpit_t::dark_light_state() const {
  const std::shared_ptr<dark_overlay_t> live = dark.lock();
  if (!live || !live->container || !live->enabled || live->slot < 0) return {};
  const SFieldSettings* base = dark_base_settings(owner);
  return {true, live->slot, base ? base->ambient : 0u};
}

// Requests are kept per key and the strongest wins. With 0.3 under key 1 and 0.6 under key 2 the
// view darkens by 0.6; clearing key 2 brings it to 0.3. A value of zero or less withdraws the
// key's request.
void cockpit_t::set_darkness(int key, float darkness) {
  if (darkness <= 0.0f) {
    if (darkness_requests) {
      darkness_requests->erase(key);
      if (darkness_requests->empty()) darkness_requests.reset();
    }
  } else {
    if (!darkness_requests) darkness_requests = std::make_unique<std::unordered_map<int, float>>();
    (*darkness_requests)[key] = darkness;
  }
  float strongest = 0.0f;
  if (darkness_requests)
    for (const auto& [k, value] : *darkness_requests) strongest = std::max(strongest, value);
  // A live overlay is not retargeted. It is told to fade out, and a new one is made for the
  // strongest request left.
  if (const std::shared_ptr<dark_overlay_t> live = dark.lock(); live && live->container) live->active = false;
  if (strongest <= 0.0f) {
    dark.reset();
    return;
  }
  auto made = std::make_shared<dark_overlay_t>(*owner, static_cast<double>(strongest));
  enlist_overlay(*core, made);
  dark = made;
}

// ---------------------------------------------------------------------------
// Miasma

miasma_overlay_t::miasma_overlay_t(core::core_t& core) : advancer::node_t(0) {
  opacity.set(0, false);
  box = overlay_picture(core, kMiasmaImage, kMiasmaDrawOrder);
}

void miasma_overlay_t::set_level(int level, bool immediate) {
  const std::int32_t count = data::config_int(53, 0);
  const std::uint32_t top = static_cast<std::uint32_t>(std::max(count - 1, 0));
  // The unsigned compare sends a negative level to the top entry as well. With a count of 4, level
  // 2 reads key 61, while levels -1 and 9 both read key 64.
  const std::uint32_t index = static_cast<std::uint32_t>(level) < top ? static_cast<std::uint32_t>(level) : top;
  const float value = data::config_float(static_cast<std::int32_t>(55 + 3 * index), 0.0f);
  // The fraction becomes a 0 to 255 opacity, cut off rather than rounded: 0.5 gives 127.
  opacity.set(static_cast<std::int32_t>(value * 255.0f), immediate);
  changed = true;
  if (immediate) apply();
}

void miasma_overlay_t::apply() {
  const std::int32_t shown = opacity.value();
  const double a = shown / 255.0;
  if (box) box->set_alpha(a);
  // Stays set until the shown value reaches the target, after which advance has nothing to do.
  changed = shown != opacity.target;
}

void miasma_overlay_t::advance(const inputter::state_t& step) {
  if (!step.running || !changed) return;
  opacity.step(step.advance_time * 0.2);
  apply();
}

void cockpit_t::set_miasma(int level, bool immediate) {
  std::shared_ptr<miasma_overlay_t> live = miasma.lock();
  // The node does not remove itself at opacity 0, so later levels roll on from the value now
  // shown.
  if (!live || !live->container) {
    live = std::make_shared<miasma_overlay_t>(*core);
    enlist_overlay(*core, live);
    miasma = live;
  }
  live->set_level(level, immediate);
}

}  // namespace varune::Interface

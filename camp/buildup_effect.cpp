/*
 * Plays a burst of effects over the camp screen, and steps and draws the running effects through
 * one shared node. play_buildup_effect makes sure that node is in the system's lists, then spawns
 * the bursts; after that the node's advance and draw keep them going until none is live. Spawning
 * and drawing both go through with_effect_camera, so a burst placed by unprojecting a screen point
 * is drawn at that point. The node slot and the computed camera are state shared by the whole
 * file.
 */
#include "camp/buildup_effect.h"

#include <algorithm>
#include <optional>

#include "camp/solid_flash.h"
#include "camp/system.h"
#include "data/game_ports.h"
#include "effect/catalog/manifest.h"
#include "effect/engine/effect.h"
#include "effect/engine/effect_light.h"
#include "effect/engine/effect_scene.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/render_state.h"
#include "vlib/fmath.h"
#include "vlib/holder_3d.h"
#include "vlib/inputter_state.h"

namespace varune::camp {

namespace {

// A point on the logical screen; spawn_burst scales it by ScreenScale and adds the corner of
// DrawingRectangle. At scale 1.5 the x is 1776 plus the left edge.
constexpr float kBurstX = 1184, kBurstY = 684;
constexpr std::uint32_t kBurstColours[2] = {0xC8C83232u, 0xC8C85032u};
constexpr float kFieldOfView = 0.19634954f;  // pi / 16
constexpr double kNodeSeconds = 10.0, kTailSeconds = 1.0;

// Weak, so that the slot never keeps a node alive after its system has let go of it.
std::weak_ptr<effects_t>& node_slot() {
  static std::weak_ptr<effects_t> node;
  return node;
}

struct camera_t {
  D3DXVECTOR3 eye, target;
};
// Filled by effect_camera on first use and kept until reset_effect_camera, so changes to the
// settings it is computed from show only after a reset.
std::optional<camera_t>& camera_slot() {
  static std::optional<camera_t> camera;
  return camera;
}

float burst_size() {
  // Read once per process, and reset_effect_camera does not refresh it. The default 5.0 gives a
  // size of 2.0.
  static const float size = static_cast<float>(data::config_real(72, 5.0) * 0.4);
  return size;
}

// The logical screen in device pixels.
D3DVIEWPORT9 screen_viewport() {
  const DrawingRect& r = DrawingRectangle;
  // An empty or inverted rectangle falls back to the whole screen, so that no zero or wrapped size
  // reaches the viewport.
  if (r.right > r.left && r.bottom > r.top) {
    return {static_cast<DWORD>(r.left), static_cast<DWORD>(r.top), static_cast<DWORD>(r.right - r.left),
            static_cast<DWORD>(r.bottom - r.top), 0.0f, 1.0f};
  }
  return *screen_metrics();
}

const camera_t& effect_camera() {
  std::optional<camera_t>& camera = camera_slot();
  if (camera) return *camera;
  const graphic::raw_camera_t& raw = *graphic::default_raw_camera();
  // The setting is in degrees: the default 25 becomes about 0.436 radians.
  const float pitch = static_cast<float>(data::config_real(71, 25.0) * 0.017453292);
  float distance = raw.distance;
  const D3DVIEWPORT9& whole = *screen_metrics();
  if (whole.Height > 0) {
    const float aspect = static_cast<float>(whole.Width) / static_cast<float>(whole.Height);
    // On a screen narrower than 16:9 the camera moves back in proportion, as the field of view is
    // fixed. At 4:3 the factor is 1.778 / 1.333, so the distance grows by a third.
    if (aspect < 16.0f / 9.0f) distance *= (16.0f / 9.0f) / aspect;
  }
  const float_triple_t offset = transform_origin(raw.axis, pitch, -distance);
  const D3DXVECTOR3 target{raw.target[0], raw.target[1], raw.target[2]};
  camera = camera_t{{target.x + offset.x, target.y + offset.y, target.z + offset.z}, target};
  return *camera;
}

// A transform as the device has it, else as the device wrapper keeps it.
D3DXMATRIX read_transform(D3DTRANSFORMSTATETYPE type, const D3DXMATRIX& fallback) {
  D3DXMATRIX m = fallback;
  if (g_d3dApp && g_d3dApp->device && SUCCEEDED(g_d3dApp->device->GetTransform(type, &m))) return m;
  // Returns the untouched fallback and not `m`, which a failed GetTransform call may have left in
  // any state.
  return fallback;
}

effect_view_t read_view() {
  effect_view_t v;
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // The wrapper's viewport is the starting value; GetViewport replaces it when there is a device.
  v.viewport = g_d3dApp ? g_d3dApp->viewport : screen_viewport();
  if (g_d3dApp && g_d3dApp->device) g_d3dApp->device->GetViewport(&v.viewport);
  v.view = read_transform(D3DTS_VIEW, g_d3dApp ? g_d3dApp->view : identity);
  v.projection = read_transform(D3DTS_PROJECTION, g_d3dApp ? g_d3dApp->projection : identity);
  v.world = read_transform(D3DTS_WORLD, g_d3dApp ? g_d3dApp->world : identity);
  return v;
}

void spawn_burst(const effect_view_t& v) {
  const double s = ScreenScale > 0 ? ScreenScale : 1.0;
  const D3DXVECTOR3 origin{0, 0, 0};
  D3DXVECTOR3 projected;
  // Projecting the world origin is done only for its depth. The burst's screen point takes that
  // depth and is unprojected, which gives a world position that appears at the wanted pixel and as
  // deep as the origin.
  D3DXVec3Project(&projected, &origin, &v.viewport, &v.projection, &v.view, &v.world);
  const D3DXVECTOR3 screen{static_cast<float>(kBurstX * s + DrawingRectangle.left),
                           static_cast<float>(kBurstY * s + DrawingRectangle.top), projected.z};
  D3DXVECTOR3 at;
  D3DXVec3Unproject(&at, &screen, &v.viewport, &v.projection, &v.view, &v.world);
  namespace cat = efEffect::catalog;
  // Two bursts at the same place, differing only in colour.
  for (const std::uint32_t colour : kBurstColours) {
    cat::Call call;
    call.builder = cat::Builder::CUpper;
    cat::Arg colour_arg = cat::IntegerArg("colour", colour);
    // The argument is made as an integer and then retagged, so that the builder receives it as a
    // colour.
    colour_arg.kind = cat::ArgKind::kColour;
    call.args = {cat::PointArg("position", at.x, at.y, at.z), cat::RealArg("size", burst_size()), colour_arg,
                 cat::RealArg("real0", 1.0), cat::IntegerArg("int0", 1), cat::IntegerArg("int1", 5)};
    cat::Build(call);
  }
}

void draw_layer(int layer) {
  // Set again for each layer, so that a world transform left by the previous layer does not move
  // this one.
  graphic::set_world_transform(world_identity_ptr());
  DrawEffects(layer, 0xFFFFFFFFu);
}

// The view argument is unused: drawing relies on the viewport and transforms that
// with_effect_camera has already put on the device.
void draw_layers(const effect_view_t&) {
  IDirect3DDevice9Ex* device = g_d3dApp ? g_d3dApp->device : nullptr;
  if (!device) return;
  const graphic::mesh_draw_state_t record;
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHAREF, 8);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  CEffectScene::Apply();
  efEffect::CLight::ApplyAll();
  // Layer 0 is drawn first, opaque, with depth test and depth writes on. Layers 6, 2 and 5 follow
  // blended and without depth, so their order alone decides which covers which.
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  draw_layer(0);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  for (const int layer : {6, 2, 5}) draw_layer(layer);
  CEffectScene::Get().ClearFlags();
}

}  // namespace

effects_t::effects_t() : advancer::node_t(0), draw::node_t(kDrawOrder, 0.0f) {}

// Counts down only while the step is running, though UpdateEffects is called on paused steps too.
// At zero, live effects earn another kTailSeconds, checked again each time that runs out; with
// none left the node removes itself. The step that grants a tail does not update the effects.
void effects_t::advance(const inputter::state_t& step) {
  if (step.running) remaining -= step.advance_time;
  if (remaining > 0) {
    CEffectScene::Apply();
    efEffect::CLight::ApplyAll();
    UpdateEffects(step.advance_time);
    CEffectScene::Get().ClearFlags();
    return;
  }
  if (EffectRegistry::LiveCount() > 0) {
    remaining = kTailSeconds;
    return;
  }
  suicide();
}

void effects_t::draw(draw_context_t&) { with_effect_camera(draw_layers); }

std::shared_ptr<effects_t> current_effects_node() {
  std::shared_ptr<effects_t> node = node_slot().lock();
  // A node that has lost its container counts as gone even if someone still holds it, so a fresh
  // one gets made.
  return node && node->container ? node : nullptr;
}

std::shared_ptr<effects_t> ensure_effects_node(system_t& system, double seconds) {
  std::shared_ptr<effects_t> node = current_effects_node();
  if (!node) {
    node = std::make_shared<effects_t>();
    // effects_t has two node_t bases, one for each list. Each list gets a pointer to its own base,
    // while all the pointers share one reference count.
    system.advance_list.add(std::shared_ptr<advancer::node_t>(node, static_cast<advancer::node_t*>(node.get())));
    system.draw_list.add(std::shared_ptr<draw::node_t>(node, static_cast<draw::node_t*>(node.get())));
    suicider::container_t::adopt(system.owned, node);
    node_slot() = node;
    system.effects_used = true;
  }
  // A request can lengthen the remaining time but never shorten it: with 4 seconds left, asking
  // for 10 gives 10, and asking for 2 leaves 4.
  node->remaining = std::max(node->remaining, seconds);
  return node;
}

void with_effect_camera(const std::function<void(const effect_view_t&)>& fn) {
  if (!fn) return;
  // The guards are constructed before anything below touches the viewport or the transforms, and
  // as locals they last until fn has returned. Keep them above the setters.
  const graphic::viewport_guard_t viewport;
  const graphic::projection_transform_guard_t projection;
  const graphic::view_transform_guard_t view;
  const graphic::world_transform_guard_t world;
  const camera_t& camera = effect_camera();
  const float eye[3] = {camera.eye.x, camera.eye.y, camera.eye.z};
  const float at[3] = {camera.target.x, camera.target.y, camera.target.z};
  const float up[3] = {0.0f, 1.0f, 0.0f};
  const D3DVIEWPORT9 screen = screen_viewport();
  const graphic::FLDPERS& perspective = *graphic::default_perspective();
  SetLookAt(eye, at, up);
  // The height is raised to at least 1 so that an empty viewport does not divide by zero.
  SetPerspectiveFov(kFieldOfView, static_cast<float>(screen.Width) / static_cast<float>(std::max<DWORD>(screen.Height, 1)),
                    perspective.znear, perspective.zfar);
  SetDeviceViewport(&screen);
  // The wrapper's copy is set by hand to match the device, because read_view falls back on it. The
  // view is read only now, so fn gets the matrices just set.
  if (g_d3dApp) g_d3dApp->viewport = screen;
  fn(read_view());
}

void reset_effect_camera() { camera_slot().reset(); }

void play_buildup_effect(system_t& system) {
  make_solid_flash(system);
  // In the dungeon only the flash and three sounds are played; no node or burst is made.
  if (system.io && system.io->in_dungeon()) {
    for (const char* name : {"ef064", "ef109", "ef802"}) play_sound(name);
    return;
  }
  // Comes before the bursts so that a node is there to step and draw them. A node still running
  // from an earlier call is reused, with its time topped up to kNodeSeconds.
  ensure_effects_node(system, kNodeSeconds);
  with_effect_camera(spawn_burst);
}

}  // namespace varune::camp

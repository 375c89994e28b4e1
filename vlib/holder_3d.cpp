/*
 * Moves a 3-D camera towards its targets, then draws a field, its shadows and the effects in a
 * fixed order of passes. advance steps the camera and applies it; draw applies it again, takes a
 * snapshot of the device matrices and runs the passes. With a field map, draw hands over to
 * draw_field, and field_phase_hook leads back into phase for the holder's own passes; without one,
 * draw runs them itself. load_field makes the map and installs that hook, so it has to come before
 * field drawing.
 */
#include "vlib/holder_3d.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/error_text.h"
#include "platform/log.h"
#include "platform/process.h"
#include "vlib/d3dx_math.h"
#include "vlib/effect_port.h"
#include "vlib/global_xorshift.h"
#include "vlib/graphic_port.h"
#include "vlib/rng.h"

namespace varune::graphic {

// The static handle keeps the use count above 1 while a view shares this camera, so
// make_raw_camera copies it before a change.
const std::shared_ptr<raw_camera_t>& default_raw_camera() {
  // Looks at the origin from (0, 100, -100).
  static const std::shared_ptr<raw_camera_t> camera =
      std::make_shared<raw_camera_t>(raw_camera_t{{0.0f, 0.0f, 0.0f}, 0.0f, 0.785398163f, 141.421356f});
  return camera;
}

const std::shared_ptr<FLDPERS>& default_perspective() {
  static const std::shared_ptr<FLDPERS> perspective =
      std::make_shared<FLDPERS>(FLDPERS{0.785398163f, 1.0f, 1.0f, 2000.0f});
  return perspective;
}

// Vectors are rows, so the leftmost matrix acts first: the origin is moved back by `distance`,
// tilted by `angle`, then turned by `axis`. With axis 0, angle 0 and distance 10 the eye is at
// target + (0, 0, -10); an axis of a quarter turn puts it at target + (-10, 0, 0).
void orbit_eye(const float target[3], float axis, float angle, float distance, float eye[3]) {
  D3DXMATRIX back, up, turn;
  D3DXMatrixTranslation(&back, 0.0f, 0.0f, -distance);
  D3DXMatrixRotationX(&up, angle);
  D3DXMatrixRotationY(&turn, axis);
  const D3DXMATRIX m = back * up * turn;
  const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f);
  D3DXVECTOR3 offset;
  D3DXVec3TransformCoord(&offset, &origin, &m);
  eye[0] = target[0] + offset.x;
  eye[1] = target[1] + offset.y;
  eye[2] = target[2] + offset.z;
}

bool read_device_camera(device_camera_record_t& r) {
  sys::d3d9::IDirect3DDevice9* d = device();
  if (!d) return false;
  d->GetViewport(&r.viewport);
  d->GetTransform(sys::d3d9::D3DTS_VIEW, &r.view);
  d->GetTransform(sys::d3d9::D3DTS_PROJECTION, &r.projection);
  const float w = static_cast<float>(r.viewport.Width) * 0.5f;
  const float h = static_cast<float>(r.viewport.Height) * 0.5f;
  D3DXMATRIX vp;
  D3DXMatrixIdentity(&vp);
  // Maps the range -1 to 1 onto pixels. For a viewport 1280 wide at X = 0, w is 640, so x = -1
  // goes to 0 and x = 1 to 1280. The minus sign in _22 turns y over, as screen rows count
  // downwards.
  vp._11 = w;
  vp._22 = -h;
  vp._33 = r.viewport.MaxZ - r.viewport.MinZ;
  vp._41 = static_cast<float>(r.viewport.X) + w;
  vp._42 = static_cast<float>(r.viewport.Y) + h;
  vp._43 = r.viewport.MinZ;
  r.viewport_matrix = vp;
  const D3DXMATRIX view(r.view), projection(r.projection);
  r.combined = view * projection * vp;
  return true;
}

camera_snapshot_t& camera_snapshot() {
  static camera_snapshot_t snapshot;
  return snapshot;
}

void update_camera_snapshot() {
  camera_snapshot_t& s = camera_snapshot();
  read_device_camera(s.reader);
  // A byte comparison against the last accepted matrices: while camera and viewport stand still,
  // the version and the values derived below are left as they are.
  if (std::memcmp(&s.reader.combined, &s.combined, sizeof s.combined) == 0 &&
      std::memcmp(&s.reader.viewport, &s.viewport, sizeof s.viewport) == 0)
    return;
  s.combined = s.reader.combined;
  s.viewport = s.reader.viewport;
  // Skips 0 when the counter wraps, so the version does not return to 0 once a change has been
  // counted.
  if (++s.version == 0) s.version = 1;
  device_camera_t c;
  if (!field_port().device_camera(c)) return;
  s.fov = c.fov;
  s.aspect = c.aspect;
  s.znear = c.znear;
  s.zfar = c.zfar;
  float d[3];
  for (int i = 0; i < 3; ++i) {
    s.look_at[i] = c.look_at[i];
    s.eye[i] = c.eye[i];
    d[i] = c.look_at[i] - c.eye[i];
  }
  s.distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // d points from the eye to the target, so an eye above the target gives a positive elevation:
  // for eye (0, 100, -100) and target 0, asin(100 / 141.42) is 0.785. The zero test avoids a
  // division by 0.
  s.elevation = s.distance == 0.0f ? 1.5707964f : std::asin(-d[1] / s.distance);
  s.axis = std::atan2(d[0], d[2]);
  for (int i = 0; i < 3; ++i) s.direction[i] = s.distance == 0.0f ? 0.0f : d[i] / s.distance;
  // The view direction flattened onto the ground. A camera looking straight down has no such
  // direction and gets a zero vector.
  const float ground = std::sqrt(d[0] * d[0] + d[2] * d[2]);
  s.ground_direction[0] = ground == 0.0f ? 0.0f : d[0] / ground;
  s.ground_direction[1] = 0.0f;
  s.ground_direction[2] = ground == 0.0f ? 0.0f : d[2] / ground;
}

}  // namespace varune::graphic

namespace varune::core {

namespace {

constexpr double kFramePeriod = 1.0 / 60.0;
constexpr float kDegrees = 57.29578f;

// Does not own the holder. load_field fills the slot and the destructor of implement_t empties it,
// so the hook cannot reach a destroyed holder.
has_3d_t::implement_t*& current_holder_slot() {
  static has_3d_t::implement_t* holder = nullptr;
  return holder;
}

int field_phase_hook(int phase, std::uint32_t pass_flags, CFieldMap*) {
  if (has_3d_t::implement_t* holder = current_holder_slot()) holder->phase(phase, pass_flags);
  return 1;
}

// Sets one render state for its scope and puts the value read back.
class state_guard_t {
 public:
  // Keeps the device it found, so that the old value goes back to the same one. If the read fails,
  // the new value is still set but nothing is restored at the end.
  state_guard_t(sys::d3d9::D3DRENDERSTATETYPE state, sys::d3d9::DWORD value) : state_(state) {
    device_ = graphic::device();
    if (!device_) return;
    read_ = device_->GetRenderState(state, &saved_) >= 0;
    device_->SetRenderState(state, value);
  }
  ~state_guard_t() {
    if (device_ && read_) device_->SetRenderState(state_, saved_);
  }
  state_guard_t(const state_guard_t&) = delete;
  state_guard_t& operator=(const state_guard_t&) = delete;

 private:
  sys::d3d9::IDirect3DDevice9* device_ = nullptr;
  sys::d3d9::D3DRENDERSTATETYPE state_;
  sys::d3d9::DWORD saved_ = 0;
  bool read_ = false;
};

void set_state(sys::d3d9::D3DRENDERSTATETYPE state, sys::d3d9::DWORD value) {
  if (sys::d3d9::IDirect3DDevice9* d = graphic::device()) d->SetRenderState(state, value);
}

// The private state of the shake's draws, seeded once.
xorshift128_t& shake_random_state() {
  static xorshift128_t state = [] {
    xorshift128_t s;
    seed128_t::seed(s, take_seed_record());
    return s;
  }();
  return state;
}

// Exchanges the two states, so calls come in pairs. The first puts the shake's state in the global
// generator; the second saves how far the shake got and puts the global state back where it stood.
void swap_shake_random() {
  xorshift128_t& own = shake_random_state();
  const xorshift128_t global = global_xorshift_state();
  global_xorshift_seed(own);
  own = global;
}

// Asked for once: a back buffer resized later does not change the rectangle, and if the first
// query fails, 1280 by 720 stays for the rest of the run.
sys::d3d9::RECT field_screen_rect() {
  static const sys::d3d9::RECT rect = [] {
    int width = 0, height = 0;
    if (!graphic::field_port().back_buffer(width, height)) return sys::d3d9::RECT{0, 0, 1280, 720};
    return sys::d3d9::RECT{0, 0, width, height};
  }();
  return rect;
}

}  // namespace

has_3d_t::implement_t* current_holder() { return current_holder_slot(); }

// ---------------------------------------------------------------------------
// Round shadows

void ROUND_SHADOW::shadow_t::draw(render_context_t& context) {
  // Draws once per value of the draw counter. drawn_once covers the first call, when last_frame
  // does not yet hold a real frame. Geometry added after this frame's draw waits for the next one.
  if (drawn_once && context.draw_counter == last_frame) return;
  drawn_once = true;
  last_frame = context.draw_counter;
  ++draw_count;
  sys::d3d9::IDirect3DDevice9* device = graphic::device();
  if (device && !indices.empty() && !vertices.empty()) {
    device->SetFVF(kFvf);
    device->SetTexture(0, texture);
    device->DrawIndexedPrimitiveUP(sys::d3d9::D3DPT_TRIANGLELIST, 0, static_cast<sys::d3d9::UINT>(vertices.size()),
                                   static_cast<sys::d3d9::UINT>(indices.size() / 3), indices.data(),
                                   sys::d3d9::D3DFMT_INDEX16, vertices.data(), sizeof(vertex_t));
  }
  // Emptied even without a device, or the lists would grow from frame to frame. The geometry must
  // be filled in again for the next draw.
  vertices.clear();
  indices.clear();
}

// ---------------------------------------------------------------------------
// View state

view_state_t::view_state_t()
    : base(graphic::field_port().make_settings()),
      current(graphic::field_port().make_settings()),
      camera_target(graphic::default_raw_camera()),
      default_speeds(std::make_shared<graphic::raw_camera_t>(
          graphic::raw_camera_t{{1.0f, 1.0f, 1.0f}, 1.0f, 1.0f, 1.0f})),
      perspective_target(graphic::default_perspective()),
      perspective_default(std::make_shared<graphic::FLDPERS>(graphic::FLDPERS{1.0f, 1.0f, 1.0f, 1.0f})) {}

// Gives pointers through which step and load_field write into the settings. Without settings the
// result is empty, so callers test a pointer before using it.
graphic::settings_view_t view_state_t::values() const {
  if (!current) return {};
  return graphic::field_port().view(*current);
}

// Copy on write: the object is changed in place if this view is its one owner, otherwise a copy
// replaces it. Call this again for each change and don't keep the reference, since a later call
// may move the view to a new object.
graphic::raw_camera_t& view_state_t::make_raw_camera() {
  if (!camera_target || camera_target.use_count() != 1)
    camera_target = std::make_shared<graphic::raw_camera_t>(camera_target ? *camera_target : graphic::raw_camera_t{});
  return *camera_target;
}

graphic::FLDPERS& view_state_t::make_perspective() {
  if (!perspective_target || perspective_target.use_count() != 1)
    perspective_target =
        std::make_shared<graphic::FLDPERS>(perspective_target ? *perspective_target : graphic::FLDPERS{});
  return *perspective_target;
}

void view_state_t::step(double dt) {
  const graphic::settings_view_t v = values();
  if (v.camera) {
    const graphic::raw_camera_t& t = *camera_target;
    const float target[6] = {t.target[0], t.target[1], t.target[2], t.axis, t.angle, t.distance};
    if (camera_move) {
      float eye[3];
      // The eye has to be taken before the next line changes the camera values it is computed
      // from.
      graphic::orbit_eye(v.camera, v.camera[3], v.camera[4], v.camera[5], eye);
      // Of the six values eased here the look-at point is what lasts in this branch; axis, angle
      // and distance are worked out again from the eye below.
      graphic::smooth_values(v.camera, v.camera_speed, target, 6, dt, kFramePeriod);
      const bool moving = graphic::smooth_values(eye, camera_move->speed, camera_move->eye, 3, dt, kFramePeriod);
      // On arrival the targets take the exact goal, so that the plain easing of the next step has
      // nowhere else to go. camera_move is reset last because the lines before still read it.
      if (!moving) {
        graphic::raw_camera_t& own = make_raw_camera();
        own.axis = camera_move->axis;
        own.angle = camera_move->angle;
        own.distance = camera_move->distance;
        std::memcpy(eye, camera_move->eye, sizeof eye);
        camera_move.reset();
      }
      const float dx = v.camera[0] - eye[0], dy = v.camera[1] - eye[1], dz = v.camera[2] - eye[2];
      const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
      // The reverse of orbit_eye: for look-at point 0 and eye (0, 100, -100), axis is atan2(0,
      // 100) = 0, angle is asin(100 / 141.42) = 0.785 and distance is 141.42.
      v.camera[3] = std::atan2(dx, dz);
      v.camera[4] = distance == 0.0f ? 0.0f : std::asin((eye[1] - v.camera[1]) / distance);
      v.camera[5] = distance;
    } else {
      graphic::smooth_values(v.camera, v.camera_speed, target, 6, dt, kFramePeriod);
    }
    const graphic::FLDPERS& p = *perspective_target;
    const float perspective[4] = {p.fov, p.aspect, p.znear, p.zfar};
    graphic::field_port().smooth_perspective(*current, dt, kFramePeriod, perspective);
  }

  // Remembered before the loop, because the last shake may end in this step. The 0 in `largest`
  // must still be written then, or the scene would keep the last amplitude.
  const bool had_shakes = !shakes.empty();
  float largest = 0.0f;
  for (std::size_t i = 0; i < shakes.size();) {
    shake_t& s = shakes[i];
    s.elapsed += dt;
    if (s.elapsed >= s.duration) {
      // The next shake moves into slot i, so i is not advanced.
      shakes.erase(shakes.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // Falls in a straight line to 0: a start of 8 over 2 seconds is 6 after 0.5 seconds.
    s.amplitude = s.start == 0.0f ? 0.0f : static_cast<float>(s.start + (0.0f - s.start) * s.elapsed / s.duration);
    // Shakes running together do not add up; the strongest one counts.
    if (s.amplitude > largest) largest = s.amplitude;
    ++i;
  }
  if (had_shakes && v.scene_value) *v.scene_value = largest;
}

void view_state_t::apply() {
  if (!current) return;
  graphic::field_port_t& port = graphic::field_port();
  const graphic::settings_view_t v = values();
  // A value other than 0 means a shake is running. Global draws made inside apply_camera then come
  // from the shake's own state, so shaking does not disturb the sequence other code draws from.
  if (v.scene_value && *v.scene_value != 0.0f) {
    swap_shake_random();
    port.apply_camera(*current);
    swap_shake_random();
  } else {
    port.apply_camera(*current);
  }
  if (v.perspective) port.apply_projection(v.perspective[0], v.perspective[1], v.perspective[2], v.perspective[3]);
}

// ---------------------------------------------------------------------------
// has_3d_t

has_3d_t::rendered_function_t::~rendered_function_t() {
  // The function runs when its node is destroyed, and the rest of the chain is released after it.
  // As add_rendered_function puts new nodes at the head, the function added last runs first.
  if (function) function();
  next.reset();
}

has_3d_t::has_3d_t()
    : implement(std::make_shared<implement_t>()),
      impl(implement.get()),
      camera(&impl->view),
      render_list(&impl->render_list),
      shadow_nodes(&impl->shadow_nodes) {}

has_3d_t::~has_3d_t() { effect_port::clear(); }

void has_3d_t::attach(core_t& core) {
  // Kept as a plain pointer and read again in advance, so the core has to outlive those calls.
  impl->core = &core;
  // An aliasing pointer: it points at one base of implement_t but shares ownership of the whole
  // object. The other lists get theirs in the same way.
  core.advance_list.add(std::shared_ptr<advancer::node_t>(implement, static_cast<advancer::node_t*>(impl)));
  core.input_list.add(std::shared_ptr<inputter::node_t>(implement, static_cast<inputter::node_t*>(impl)));
  if (core.debug)
    core.debug->add_source(std::shared_ptr<debugdraw::supplier_t>(implement, static_cast<debugdraw::supplier_t*>(impl)));
}

void has_3d_t::draw_3d(const std::function<void()>& prepare, const std::function<void(int)>& layer) {
  impl->draw(prepare, layer);
  // The chain is detached before its functions run at head.reset(), so a function that adds
  // another one puts it on a new chain for the next draw.
  std::shared_ptr<rendered_function_t> head = std::move(rendered);
  rendered = nullptr;
  head.reset();
}

bool has_3d_t::add_rendered_function(std::function<void()> function) {
  if (!function) {
    LogPrintf("has_3d_t: an empty rendered function is refused");
    return false;
  }
  rendered = std::make_shared<rendered_function_t>(std::move(function), std::move(rendered));
  return true;
}

bool has_3d_t::load_field(const field_loader_t& loader) {
  graphic::field_port_t& port = graphic::field_port();
  implement_t& h = *impl;
  // Old models are unlinked while this list still holds them; clearing it first would leave
  // nothing to unlink.
  for (const graphic::model_ptr& model : h.models)
    if (model) port.unlink_model(*model);
  h.models.clear();
  h.field_map = port.make_field_map();

  view_state_t& view = h.view;
  if (!view.base || !view.current) return false;
  bool result = false;
  // A missing or failing loader does not stop the set-up below; the caller learns of it from the
  // return value.
  if (loader) {
    field_work_t work{*view.base, h.field_map.get(), h.models};
    result = loader(work);
  }
  const double aspect = port.screen_aspect();
  const graphic::settings_view_t base = port.view(*view.base);
  // Widens the field of view on screens narrower than 16:9: at 4:3 a value of 0.6 becomes 0.6 *
  // 1.7778 / 1.3333 = 0.8. This comes before copy_settings so that the current settings get it
  // too. The test against 0 keeps the division valid.
  if (aspect < 16.0 / 9.0 && aspect > 0.0)
    base.perspective[0] = static_cast<float>(base.perspective[0] * (16.0 / 9.0) / aspect);
  port.copy_settings(*view.current, *view.base);

  const graphic::settings_view_t v = view.values();
  // The targets take over the loaded values; otherwise step would ease the camera away towards the
  // targets of the field before.
  graphic::raw_camera_t& target = view.make_raw_camera();
  std::memcpy(target.target, v.camera, sizeof target.target);
  target.axis = v.camera[3];
  target.angle = v.camera[4];
  target.distance = v.camera[5];
  graphic::FLDPERS& perspective = view.make_perspective();
  perspective = graphic::FLDPERS{v.perspective[0], v.perspective[1], v.perspective[2], v.perspective[3]};

  // Empty entries go first, because the loop below dereferences each one.
  std::erase_if(h.models, [](const graphic::model_ptr& m) { return !m; });
  for (const graphic::model_ptr& model : h.models) {
    std::string name;
    const sys::d3d9::HRESULT hr = port.start_animation(*model, name);
    if (hr < 0)
      LogPrintf("%s: %s \"%s:%s\"", "D3DObject::SetAnimation", GetErrorText(static_cast<std::uint32_t>(hr)),
                name.empty() ? "(no name)" : name.c_str(), "(NULL)");
  }
  // One slot and one hook serve the program: the holder that loaded last receives the phases. The
  // slot is filled before the hook is installed so that its first call finds the holder.
  current_holder_slot() = &h;
  port.install_phase_hook(field_phase_hook);
  return result;
}

// Sets the goal and the easing speeds of its x, y and z; the camera itself moves in step.
void has_3d_t::look_at(const float target[3], const float speeds[3]) {
  std::memcpy(camera->make_raw_camera().target, target, 3 * sizeof(float));
  const graphic::settings_view_t v = camera->values();
  if (v.camera_speed) std::memcpy(v.camera_speed, speeds, 3 * sizeof(float));
}

void has_3d_t::look_at(const float target[3], float speed) {
  const float speeds[3] = {speed, speed, speed};
  look_at(target, speeds);
}

// The target field of default_speeds holds three speeds here, not a position.
void has_3d_t::look_at(const float target[3]) { look_at(target, camera->default_speeds->target); }

void has_3d_t::move_camera(const float values[3], const float speeds[3]) {
  graphic::raw_camera_t& t = camera->make_raw_camera();
  t.axis = values[0];
  t.angle = values[1];
  t.distance = values[2];
  view_state_t::camera_move_t move;
  move.axis = values[0];
  move.angle = values[1];
  move.distance = values[2];
  // The goal eye is fixed now, from the look-at target of this moment. step then moves the eye
  // towards it, so `speeds` belong to the eye's x, y and z and not to axis, angle and distance.
  graphic::orbit_eye(t.target, t.axis, t.angle, t.distance, move.eye);
  std::memcpy(move.speed, speeds, sizeof move.speed);
  camera->camera_move = move;
}

void has_3d_t::set_perspective(const graphic::FLDPERS& values) { camera->make_perspective() = values; }

int has_3d_t::find_free_light() const {
  const graphic::settings_view_t v = camera->values();
  if (!v.light_enabled) return -1;
  for (int i = 0; i < 8; ++i)
    if (v.light_enabled[i] == 0) return i;
  return -1;
}

bool has_3d_t::set_light(int index, const sys::d3d9::D3DLIGHT9& light) {
  if (index < 0 || index > 7) return false;
  const graphic::settings_view_t v = camera->values();
  if (!v.lights) return false;
  // Stores the light without setting its enable flag, which find_free_light goes by.
  v.lights[index] = light;
  return true;
}

// ---------------------------------------------------------------------------
// implement_t

has_3d_t::implement_t::implement_t() : advancer::node_t(0x7ffffffe), inputter::node_t(static_cast<std::int32_t>(0x80000001u)) {}

has_3d_t::implement_t::~implement_t() {
  // If another holder has loaded a field since, slot and hook belong to that one and stay.
  if (current_holder_slot() == this) {
    current_holder_slot() = nullptr;
    graphic::field_port().install_phase_hook(nullptr);
  }
}

void has_3d_t::implement_t::advance(const inputter::state_t& step) {
  const double dt = step.frame_time;
  // Stepping comes first, so the device receives the camera of this frame.
  view.step(dt);
  view.apply();

  bool plain = true;
  std::uint32_t mode = 0;
  // Three cases: while the override reference lives, the models stand still and effects update in
  // mode 2. With a "Script" process on top that is not the core's own, the models move on and
  // effects update in mode 0x7fffffff. Otherwise effects update without a drawing scope.
  if (!override_reference.expired()) {
    plain = false;
    mode = 2;
  } else {
    if (field_map) graphic::field_port().update_models(field_map.get(), dt);
    CProcess* top = GetTopProcess();
    if (top && (!core || top != core->process) && top->name() == "Script") {
      plain = false;
      mode = 0x7fffffffu;
    }
  }
  effect_port::apply_scene();
  effect_port::apply_lights();
  if (plain) {
    effect_port::update(dt);
  } else {
    effect_port::drawing_scope_t scope(true, mode);
    effect_port::update(dt);
  }
  if (effect_port::scene_applied()) effect_port::clear_scene_flags();
}

const char* has_3d_t::implement_t::line(int index) {
  const graphic::settings_view_t v = view.values();
  if (!v.camera || index < 0 || index > 1) return nullptr;
  char text[512];
  if (index == 0) {
    float eye[3];
    graphic::orbit_eye(v.camera, v.camera[3], v.camera[4], v.camera[5], eye);
    std::snprintf(text, sizeof text, "At(%f,%f,%f)  Axis:%f Angle:%f Dis:%f  Orth(%f,%f,%f)", v.camera[0],
                  v.camera[1], v.camera[2], v.camera[3] * kDegrees, v.camera[4] * kDegrees, v.camera[5], eye[0],
                  eye[1], eye[2]);
  } else {
    std::snprintf(text, sizeof text, "Fov:%f Aspect:%f Near:%f Far:%f", v.perspective[0] * kDegrees,
                  v.perspective[1], v.perspective[2], v.perspective[3]);
  }
  // Kept in a member because the caller gets a plain pointer; it is good until the same line is
  // asked for again.
  debug_lines[index] = text;
  return debug_lines[index].c_str();
}

void has_3d_t::implement_t::render_pass(int pass) {
  graphic::camera_snapshot_t& snapshot = graphic::camera_snapshot();
  render_context_t context;
  // Nodes see the camera as update_camera_snapshot left it, so draw must refresh the snapshot
  // before a pass runs.
  context.camera = &snapshot;
  context.camera_record = &snapshot.reader;
  context.pass = pass;
  context.draw_counter = draw_counter;
  context.fog = fog_on;
  render_list.draw_all(context);
}

void has_3d_t::implement_t::effect_pass(int preset, int pass, int layer, bool guarded) {
  graphic::field_port_t& port = graphic::field_port();
  // Guarded, the earlier blend comes back at the end of the pass. Unguarded, the preset stays for
  // what follows, and the guards held by draw put the blend back.
  graphic::guard_ptr blend;
  if (guarded)
    blend = port.blend_ex_guard(preset);
  else
    port.apply_blend_ex(preset);
  graphic::reset_world_transform();
  render_pass(pass);
  effect_port::draw(layer, 0xFFFFFFFFu);
}

void has_3d_t::implement_t::draw_shadows() {
  using namespace sys::d3d9;
  graphic::guard_ptr ex = graphic::field_port().blend_ex_guard(3);
  graphic::guard_ptr blend = graphic::blend_guard(6);
  // Shadows are blended and tested against depth but do not write it, so nearer geometry hides
  // them and they do not block what is drawn later.
  state_guard_t a(D3DRS_ALPHABLENDENABLE, 1);
  state_guard_t b(D3DRS_ALPHATESTENABLE, 0);
  state_guard_t c(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  state_guard_t d(D3DRS_ZENABLE, 1);
  state_guard_t e(D3DRS_ZWRITEENABLE, 0);
  graphic::camera_snapshot_t& snapshot = graphic::camera_snapshot();
  render_context_t context;
  context.camera = &snapshot;
  context.camera_record = &snapshot.reader;
  context.pass = 0;
  context.draw_counter = draw_counter;
  context.fog = fog_on;
  for (std::size_t i = 0; i < shadow_nodes.size();) {
    // The lock keeps the node alive while it draws. A node whose owner is gone is removed here,
    // and i stays, as the next node takes its place.
    std::shared_ptr<SHADOW::shadow_t> node = shadow_nodes[i].lock();
    if (!node) {
      shadow_nodes.erase(shadow_nodes.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    node->draw(context);
    ++i;
  }
}

int has_3d_t::implement_t::phase(int phase, std::uint32_t pass_flags) {
  using namespace sys::d3d9;
  if (pass_flags != 0) return 1;
  graphic::field_port_t& port = graphic::field_port();
  effect_port::drawing_scope_t drawing(true);
  graphic::guard_ptr world = port.world_guard();
  switch (phase) {
    case 1:
    case 5: {
      // shadow_phase chooses which of the two phases does this work, so the shadows and pass 1 are
      // not drawn in both.
      if (phase != shadow_phase) break;
      // Held until the end of the case, so it also undoes the direct set_state calls below, which
      // restore nothing themselves.
      state_guard_t blend_on(D3DRS_ALPHABLENDENABLE, 1);
      if (!shadow_nodes.empty()) draw_shadows();
      graphic::guard_ptr blend = port.blend_ex_guard(1);
      set_state(D3DRS_ALPHABLENDENABLE, 0);
      graphic::reset_world_transform();
      render_pass(1);
      effect_port::draw(0, 0xFFFFFFFFu);
      // Pass 1 ran without blending; it goes back on for the caller's layer 0.
      set_state(D3DRS_ALPHABLENDENABLE, 1);
      if (layer_drawer) layer_drawer(0);
      break;
    }
    case 6: {
      graphic::guard_ptr blend = port.blend_ex_guard(5);
      render_pass(2);
      break;
    }
    // These three cases use the same presets, passes and layers as draw does without a field, but
    // guarded, since the field drawing carries on afterwards.
    case 14: effect_pass(3, 3, 6, true); break;
    case 9: effect_pass(1, 4, 2, true); break;
    case 13: effect_pass(2, 5, 5, true); break;
    case 15: {
      // The glare step leaves alpha blending off: the translucent parts of
      // passes 6 and 7 need it on, as at the shadow phase.
      state_guard_t blend_on(D3DRS_ALPHABLENDENABLE, 1);
      graphic::guard_ptr blend = port.blend_ex_guard(1);
      render_pass(6);
      render_pass(7);
      break;
    }
    default: break;
  }
  return 1;
}

void has_3d_t::implement_t::draw(const std::function<void()>& prepare, const std::function<void(int)>& layer) {
  using namespace sys::d3d9;
  graphic::field_port_t& port = graphic::field_port();
  effect_port::drawing_scope_t drawing(true);
  graphic::guard_ptr mesh_state = port.mesh_draw_state();
  graphic::guard_ptr blend = port.blend_ex_guard(0);

  view.apply();
  if (view.current) port.apply_environment(*view.current);
  // Reads the matrices back from the device, so it has to follow view.apply().
  graphic::update_camera_snapshot();
  // Raised before the passes: shadows compare it with the frame they were last drawn in and would
  // otherwise skip this one.
  ++draw_counter;
  {
    render_context_t context;
    context.camera = &graphic::camera_snapshot();
    render_list.prepare_all(context);
  }
  prepare();

  IDirect3DDevice9* device = graphic::device();
  DWORD fog = 0;
  // The fog state is read here for the contexts and written back at the end of the draw. fog_read
  // also implies that there is a device.
  const bool fog_read = device && device->GetRenderState(D3DRS_FOGENABLE, &fog) >= 0;
  fog_on = fog_read && fog != 0 ? 1 : 0;
  effect_port::apply_scene();
  effect_port::apply_lights();

  if (field_map && view.current) {
    // Stored because phase, entered through the hook, has no other way to reach the caller's layer
    // function.
    layer_drawer = layer;
    port.draw_field(*view.current, field_screen_rect(), field_map.get());
  } else {
    // From here the passes follow the order of the field phases. These two guards last to the end
    // of the branch and cover the presets applied without a guard.
    graphic::guard_ptr kept_world = port.keep_world();
    graphic::guard_ptr kept_blend = port.blend_ex_guard(0);
    set_state(D3DRS_ALPHABLENDENABLE, 1);
    {
      state_guard_t a(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
      state_guard_t b(D3DRS_ZENABLE, 1);
      state_guard_t c(D3DRS_ZWRITEENABLE, 0);
      state_guard_t d(D3DRS_ALPHATESTENABLE, 0);
      state_guard_t e(D3DRS_FOGENABLE, fog_on);
      graphic::guard_ptr world = port.world_guard();
      render_pass(0);
    }
    // Pass 1 and effect layer 0 are drawn without blending, then it is switched on for layer 0 of
    // the caller and the later passes.
    set_state(D3DRS_ALPHABLENDENABLE, 0);
    effect_pass(1, 1, 0, false);
    set_state(D3DRS_ALPHABLENDENABLE, 1);
    layer(0);
    port.apply_blend_ex(5);
    graphic::reset_world_transform();
    render_pass(2);
    effect_pass(3, 3, 6, false);
    effect_pass(1, 4, 2, false);
    effect_pass(2, 5, 5, false);
    port.apply_blend_ex(1);
    graphic::reset_world_transform();
    render_pass(6);
    render_pass(7);
  }

  layer(1);

  {
    // Effect layer 8 goes on top of the finished picture: with depth test, fog and lighting off,
    // nothing drawn before can hide or tint it.
    state_guard_t a(D3DRS_ALPHATESTENABLE, 0);
    state_guard_t b(D3DRS_ALPHABLENDENABLE, 1);
    state_guard_t c(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    state_guard_t d(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    state_guard_t e(D3DRS_FOGENABLE, 0);
    state_guard_t f(D3DRS_LIGHTING, 0);
    state_guard_t g(D3DRS_SPECULARENABLE, 0);
    state_guard_t h(D3DRS_ZENABLE, 0);
    state_guard_t i(D3DRS_ZWRITEENABLE, 0);
    graphic::reset_world_transform();
    effect_port::draw(8, 0xFFFFFFFFu);
  }
  if (effect_port::scene_applied()) effect_port::clear_scene_flags();
  if (fog_read) device->SetRenderState(D3DRS_FOGENABLE, fog);
}

}  // namespace varune::core

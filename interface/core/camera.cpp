/*
 * Moves the scene's camera, changes its lens, shakes it, and fades lights in and out. The
 * operations are offered as callbacks that run later and do nothing once the core is gone; the
 * class methods near the end wrap the same helpers. Values reach the camera either as whole moves
 * through the 3D holder or as single parameters, whose override flags are kept in the core. For
 * camera moves NaN means not given: a NaN rate picks the camera's default speed, while a NaN value
 * is restored, kept or makes the move drop, depending on the operation.
 */
#include "interface/core/camera.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "interface/actors/actor.h"
#include "interface/actors/registry.h"
#include "interface/core/implement.h"
#include "render/field_extend.h"
#include "stratum/grid.h"
#include "vlib/holder_3d.h"
#include "vlib/suicider.h"

namespace varune::Interface {

namespace {

// Null when the core has no 3D holder or the holder has no camera. Callers test the result first,
// since a non-null one also proves that core.holder3d may be dereferenced.
core::view_state_t* camera_record(implement_t& core) {
  return core.holder3d && core.holder3d->camera ? core.holder3d->camera : nullptr;
}

bool point_has_nan(const float v[3]) { return std::isnan(v[0]) || std::isnan(v[1]) || std::isnan(v[2]); }

void move_look_point(implement_t& core, const float point[3], float rate) {
  core::view_state_t* camera = camera_record(core);
  // One NaN coordinate drops the whole move, so a half-known point never reaches the holder.
  if (!camera || point_has_nan(point)) return;
  if (std::isnan(rate)) {
    core.holder3d->look_at(point, camera->default_speeds->target);
  } else {
    core.holder3d->look_at(point, rate);
  }
}

// One camera parameter: where its target, rate, base value and default rate
// are kept.
enum class parameter_t { axis, angle, distance, fov, aspect };

// Sets one parameter's target and the rate at which it is approached. A NaN value gives an earlier
// override back: the field's own value becomes the target again.
void set_parameter(implement_t& core, parameter_t which, float value, float rate) {
  core::view_state_t* camera = camera_record(core);
  if (!camera) return;
  // The enum's order is part of the layout. Indices 0 to 2 are camera values, kept from element 3
  // on; 3 and 4 are lens values, kept from element 0. Angle is 1, so it reads base.camera[4] and
  // writes camera_speed[4]; aspect is 4, so it uses perspective[1] and camera_factors[1].
  const auto index = static_cast<std::size_t>(which);
  bool& overridden = core.camera_overrides[index];
  if (!std::isnan(value)) {
    overridden = true;
  } else {
    // Without an override there is nothing to give back, so a repeated NaN leaves the present
    // target and rate alone.
    if (!overridden) return;
    overridden = false;
    const graphic::settings_view_t base =
        camera->base ? graphic::field_port().view(*camera->base) : graphic::settings_view_t{};
    if (index < 3) {
      if (!base.camera) return;
      value = base.camera[3 + index];
    } else {
      if (!base.perspective) return;
      value = base.perspective[index - 3];
    }
  }
  const graphic::settings_view_t now = camera->values();
  if (index < 3) {
    const graphic::raw_camera_t& defaults = *camera->default_speeds;
    const float default_rate[3] = {defaults.axis, defaults.angle, defaults.distance};
    if (std::isnan(rate)) rate = default_rate[index];
    graphic::raw_camera_t& target = camera->make_raw_camera();
    (index == 0 ? target.axis : index == 1 ? target.angle : target.distance) = value;
    if (now.camera_speed) now.camera_speed[3 + index] = rate;
  } else {
    if (std::isnan(rate)) rate = index == 3 ? camera->perspective_default->fov : camera->perspective_default->aspect;
    graphic::FLDPERS& target = camera->make_perspective();
    (index == 3 ? target.fov : target.aspect) = value;
    if (camera->current) camera->current->camera_factors[index - 3] = rate;
  }
}

// Wraps a body so that it runs only while the core exists. The raw pointer travels with a weak
// reference to the core's life, tested when the callback runs and not when it is built. A null
// core gives a callback that does nothing.
template <class F>
std::shared_ptr<callback_t> with_core(implement_t* core, F&& body) {
  return make_callback(core, [core, life = core ? std::weak_ptr<const void>(core->life()) : std::weak_ptr<const void>(),
                              body = std::forward<F>(body)] {
    if (core && !life.expired()) body(*core);
  });
}

// A light in one of the camera's eight slots while its key lives.
class light_t : public advancer::node_t, public suicider::node_t, public suicider::has_on_suicide {
 public:
  light_t(std::weak_ptr<core::view_state_t> owner, int free_slot, std::weak_ptr<void> life_key, const sys::d3d9::D3DLIGHT9& light,
          double in, double out)
      : advancer::node_t(0), camera(std::move(owner)), slot(free_slot), key(std::move(life_key)), target(light),
        current(light), fade_in(in), fade_out(out), state(in > 0.0 ? -1 : 0), has_slot(free_slot >= 0 && free_slot < 8) {}

  // Drives the fades from the step's time; a step that is not running changes nothing, so fades
  // pause with it. While the key lives and the fade-in is over, no work is done.
  void advance(const inputter::state_t& step) override {
    if (!step.running) return;
    if (key.expired()) {
      if (state < 1) {
        // The fade-out starts from the colours shown at this moment, not from full strength, so
        // losing the key during a fade-in causes no jump. With a 2 s fade-in cut at 1 s the light
        // stands at half; 1 s into a 4 s fade-out the share is 0.75, giving 0.375 of the full
        // colour.
        target = current;
        elapsed = 0.0;
        state = 1;
      }
      elapsed += step.advance_time;
      // Tested before the division below, so a fade-out of 0 ends the light at once instead of
      // dividing by zero.
      if (elapsed >= fade_out) {
        suicide();
        return;
      }
      const auto f = static_cast<float>(elapsed / fade_out);
      blend(1.0f - f);
      apply();
    } else if (state < 0) {
      elapsed += step.advance_time;
      if (elapsed >= fade_in) {
        state = 0;
        current = target;
      } else {
        blend(static_cast<float>(elapsed / fade_in));
      }
      apply();
    }
  }

  // Switches the slot off, which is what makes it free for light() to hand out again. If the
  // camera has gone first there is nothing to release.
  void on_suicide(bool) override {
    std::shared_ptr<core::view_state_t> view = camera.lock();
    if (!view || !has_slot) return;
    const graphic::settings_view_t v = view->values();
    if (v.light_enabled) v.light_enabled[slot] = 0;
  }

  // The three colours at a share of the target's (black stays black).
  void blend(float share) {
    scale_colour(target.Diffuse, current.Diffuse, share);
    scale_colour(target.Specular, current.Specular, share);
    scale_colour(target.Ambient, current.Ambient, share);
  }
  static void scale_colour(const sys::d3d9::D3DCOLORVALUE& from, sys::d3d9::D3DCOLORVALUE& to, float share) {
    if (from.r == 0.0f && from.g == 0.0f && from.b == 0.0f && from.a == 0.0f) {
      to = {0.0f, 0.0f, 0.0f, 0.0f};
      return;
    }
    to = {from.r * share, from.g * share, from.b * share, from.a * share};
  }

  // Only point lights have their position refreshed, with NaN coordinates read as 0; other types
  // keep the position copied at construction.
  void fill_position() {
    if (target.Type != sys::d3d9::D3DLIGHT_POINT) return;
    current.Position.x = std::isnan(target.Position.x) ? 0.0f : target.Position.x;
    current.Position.y = std::isnan(target.Position.y) ? 0.0f : target.Position.y;
    current.Position.z = std::isnan(target.Position.z) ? 0.0f : target.Position.z;
  }
  // Used by the fades and skipped while the node has no container. light() calls write() directly,
  // so the first values go in without this test.
  void apply() {
    if (!container) return;
    write();
  }
  void write() {
    fill_position();
    std::shared_ptr<core::view_state_t> view = camera.lock();
    if (!view) return;
    const graphic::settings_view_t v = view->values();
    if (slot >= 0 && slot < 8 && v.lights) v.lights[slot] = current;
  }

  std::weak_ptr<core::view_state_t> camera;  // the holder's, which may go first
  int slot;
  std::weak_ptr<void> key;
  sys::d3d9::D3DLIGHT9 target;
  sys::d3d9::D3DLIGHT9 current;
  double fade_in;
  double fade_out;
  double elapsed = 0.0;
  // -1 fading in, 0 steady, 1 fading out. It starts at -1 only with a positive fade-in, and once
  // at 1 it stays there.
  int state;
  bool has_slot;
};

}  // namespace

// Moves axis, angle and distance together, or not at all if one is NaN. Unlike the single setters
// below, it leaves camera_overrides untouched, so a later NaN to one of those does not undo this
// move unless that parameter was overridden before.
void set_camera_orbit(implement_t& core, const float v[3], float rate) {
  core::view_state_t* camera = camera_record(core);
  if (!camera || point_has_nan(v)) return;
  if (std::isnan(rate)) {
    core.holder3d->move_camera(v, camera->default_speeds->target);
  } else {
    const float rates[3] = {rate, rate, rate};
    core.holder3d->move_camera(v, rates);
  }
}

void set_camera_axis(implement_t& core, float value, float rate) { set_parameter(core, parameter_t::axis, value, rate); }
void set_camera_angle(implement_t& core, float value, float rate) {
  set_parameter(core, parameter_t::angle, value, rate);
}
void set_camera_distance(implement_t& core, float value, float rate) {
  set_parameter(core, parameter_t::distance, value, rate);
}
void set_camera_fov(implement_t& core, float value, float rate) { set_parameter(core, parameter_t::fov, value, rate); }
void set_camera_aspect(implement_t& core, float value, float rate) {
  set_parameter(core, parameter_t::aspect, value, rate);
}

// Lights the first free slot of the eight and ties it to the key, which is held only weakly: when
// its last owner lets go, the fade-out begins. With slots 0 and 1 in use, the new light takes slot
// 2.
void light(implement_t& core, const std::shared_ptr<void>& key, const sys::d3d9::D3DLIGHT9& value, double fade_in,
           double fade_out) {
  core::view_state_t* camera = camera_record(core);
  if (!camera || !core.scene_core) return;
  const graphic::settings_view_t v = camera->values();
  if (!v.light_enabled) return;
  int slot = -1;
  for (int i = 0; i < 8; ++i)
    if (v.light_enabled[i] == 0) {
      slot = i;
      break;
    }
  // The pointer shares ownership with the holder's implement while pointing at the camera, so the
  // light's weak reference expires together with the holder's object.
  const std::weak_ptr<core::view_state_t> view = std::shared_ptr<core::view_state_t>(core.holder3d->implement, camera);
  auto made = std::make_shared<light_t>(view, slot, key, value, fade_in, fade_out);
  // A fade-in starts from black; otherwise the first write would show the full colour until the
  // next step.
  if (fade_in > 0.0) made->blend(0.0f);
  if (!made->has_slot) return;  // every slot in use: nothing is lit
  // The slot is filled before it is enabled, so it is not switched on with the values of an
  // earlier light.
  made->write();
  v.light_enabled[slot] = 1;
  // The advance list drives the fades, while adoption into the scene's owned container lets the
  // light end itself through suicide().
  core.scene_core->advance_list.add(std::shared_ptr<advancer::node_t>(made, static_cast<advancer::node_t*>(made.get())));
  suicider::container_t::adopt(core.scene_core->owned, made);
}

std::shared_ptr<callback_t> make_camera_callback(implement_t* core, std::array<float, 3> point, float rate) {
  return with_core(core, [point, rate](implement_t& c) { move_look_point(c, point.data(), rate); });
}

// The cell is turned into floats now, but its world position is worked out when the callback runs.
// An unset coordinate becomes NaN, and the move is dropped if the resulting point holds a NaN.
std::shared_ptr<callback_t> make_camera_cell_callback(implement_t* core, cell_t cell, float height, float rate) {
  constexpr float kCameraNaN = std::numeric_limits<float>::quiet_NaN();
  const float x = cell.x == kUnset ? kCameraNaN : static_cast<float>(cell.x);
  const float y = cell.y == kUnset ? kCameraNaN : static_cast<float>(cell.y);
  return with_core(core, [x, y, height, rate](implement_t& c) {
    const D3DXVECTOR3 p = stratum::point_to_world(stratum::float_point_t{x, y}, height);
    const float point[3] = {p.x, p.y, p.z};
    move_look_point(c, point, rate);
  });
}

std::shared_ptr<callback_t> make_camera_point_callback(implement_t* core, float_point_t at, float height) {
  return with_core(core, [at, height](implement_t& c) {
    const D3DXVECTOR3 p = stratum::point_to_world(stratum::float_point_t{at.x, at.y}, height);
    const float point[3] = {p.x, p.y, p.z};
    move_look_point(c, point, std::numeric_limits<float>::quiet_NaN());
  });
}

std::shared_ptr<callback_t> make_camera_rect_callback(implement_t* core, const grid_rect_t& rect, float height) {
  const stratum::cell_rect_t cells{rect.x0, rect.y0, rect.x1, rect.y1};
  return with_core(core, [cells, height](implement_t& c) {
    D3DXVECTOR3 p = stratum::rect_to_world(cells);
    // The height is added to the rectangle's own world height; NaN leaves that height as it is.
    if (!std::isnan(height)) p.y += height;
    const float point[3] = {p.x, p.y, p.z};
    move_look_point(c, point, std::numeric_limits<float>::quiet_NaN());
  });
}

std::shared_ptr<callback_t> make_camera_orbit(implement_t* core, std::array<float, 3> orbit, float rate) {
  return with_core(core, [orbit, rate](implement_t& c) { set_camera_orbit(c, orbit.data(), rate); });
}

// Each part goes through its own setter, so a NaN part returns to the field's value if overridden
// while the others still move.
std::shared_ptr<callback_t> make_camera_orbit_parts(implement_t* core, float axis, float angle, float distance,
                                                    float rate) {
  return with_core(core, [axis, angle, distance, rate](implement_t& c) {
    set_camera_axis(c, axis, rate);
    set_camera_angle(c, angle, rate);
    set_camera_distance(c, distance, rate);
  });
}

std::shared_ptr<callback_t> make_camera_lens(implement_t* core, float fov, float aspect, float rate) {
  return with_core(core, [fov, aspect, rate](implement_t& c) {
    set_camera_fov(c, fov, rate);
    set_camera_aspect(c, aspect, rate);
  });
}

std::shared_ptr<callback_t> make_camera_fov(implement_t* core, float fov, float rate) {
  return with_core(core, [fov, rate](implement_t& c) { set_camera_fov(c, fov, rate); });
}

// Adds a shake beside those already in the list, without replacing them.
std::shared_ptr<callback_t> make_camera_shake(implement_t* core, float strength, double seconds) {
  return with_core(core, [strength, seconds](implement_t& c) {
    if (core::view_state_t* camera = camera_record(c))
      camera->shakes.push_back(core::view_state_t::shake_t{strength, strength, 0.0, seconds});
  });
}

std::shared_ptr<callback_t> make_focus(implement_t* core, UNIT_ID unit) {
  return with_core(core, [unit](implement_t& c) { set_focus(c, unit); });
}

std::shared_ptr<callback_t> make_drop_focus(implement_t* core) {
  return with_core(core, [](implement_t& c) { c.focus.reset(); });
}

// An unknown unit leaves the former home in place.
std::shared_ptr<callback_t> make_home(implement_t* core, UNIT_ID unit) {
  return with_core(core, [unit](implement_t& c) {
    if (std::shared_ptr<actor_t> actor = c.find_actor(unit)) c.home = actor;
  });
}

// Puts the camera where it belongs: on what it follows or, when it follows nothing, on the home
// actor with rate 0. If the home actor has gone, the camera stays put.
std::shared_ptr<callback_t> make_camera_snap(implement_t* core) {
  return with_core(core, [](implement_t& c) {
    if (camera_following(c)) {
      c.follow_camera();
      return;
    }
    std::shared_ptr<actor_t> home = c.home.lock();
    if (!home || !camera_record(c)) return;
    const D3DXVECTOR3& p = home->position();
    const float point[3] = {p.x, p.y, p.z};
    c.holder3d->look_at(point, 0.0f);
  });
}

std::shared_ptr<callback_t> make_clear_move_carry(implement_t* core) {
  return with_core(core, [](implement_t& c) {
    for (auto& [unit, actor] : c.actors)
      if (actor) actor->move_carry = 0.0;
  });
}

// The callback holds a strong reference to the key, so the light cannot start fading out before
// the callback is released too. A null key lights nothing, since such a light would already count
// as expired.
std::shared_ptr<callback_t> make_light(implement_t* core, std::shared_ptr<void> key, const sys::d3d9::D3DLIGHT9& value,
                                       double fade_in, double fade_out) {
  return with_core(core, [key = std::move(key), value, fade_in, fade_out](implement_t& c) {
    if (key) light(c, key, value, fade_in, fade_out);
  });
}

// --- the facade's camera operations ---

node_ptr implement_t::make_focus_callback(UNIT_ID unit) { return make_focus(this, unit); }
node_ptr implement_t::make_drop_focus_callback() { return make_drop_focus(this); }
node_ptr implement_t::make_clear_move_carry_callback() { return make_clear_move_carry(this); }
node_ptr implement_t::camera_look_at_point(float_point_t point, float height) {
  return make_camera_point_callback(this, point, height);
}
node_ptr implement_t::camera_look_at_rect(const grid_rect_t& rect, float height) {
  return make_camera_rect_callback(this, rect, height);
}
node_ptr implement_t::camera_look_at_cell(cell_t cell, float height, float rate) {
  return make_camera_cell_callback(this, cell, height, rate);
}
node_ptr implement_t::make_camera_shake_callback(float strength, double seconds) {
  return make_camera_shake(this, strength, seconds);
}
node_ptr implement_t::make_camera_orbit_callback(std::array<float, 3> orbit, float rate) {
  return make_camera_orbit(this, orbit, rate);
}
node_ptr implement_t::make_camera_fov_callback(float fov, float rate) { return make_camera_fov(this, fov, rate); }
node_ptr implement_t::make_camera_lens_callback(float fov, float aspect, float rate) {
  return make_camera_lens(this, fov, aspect, rate);
}

// --- the camera looks ---

namespace detail_camera_looks {

// Seconds per frame: durations are divided by it to get rates, and rates multiplied by it to get
// seconds.
constexpr double kLookFrame = 1.0 / 60.0;

// A duration as a camera speed, in frames: 0 or less jumps; NaN keeps the
// defaults.
float speed_of(double seconds) {
  if (std::isnan(seconds)) return std::numeric_limits<float>::quiet_NaN();
  return static_cast<float>(std::max(seconds, 0.0) / kLookFrame);
}

// The field's axis, angle and distance (NaN without a field).
std::array<float, 3> field_defaults(core::view_state_t& camera) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  const graphic::settings_view_t base =
      camera.base ? graphic::field_port().view(*camera.base) : graphic::settings_view_t{};
  if (!base.camera) return {nan, nan, nan};
  return {base.camera[3], base.camera[4], base.camera[5]};
}

}  // namespace detail_camera_looks
namespace dcl = detail_camera_looks;

// Reports the field's angles beside the present ones. Without a camera the result keeps its
// initial values; without a field the defaults, and with them focus_range, are NaN.
camera_state_t implement_t::camera_state() {
  camera_state_t out;
  core::view_state_t* camera = camera_record(*this);
  if (!camera) return out;
  out.defaults = dcl::field_defaults(*camera);
  const graphic::settings_view_t now = camera->values();
  if (now.camera) out.current = {now.camera[3], now.camera[4], now.camera[5]};
  out.focus_range = out.defaults[2];
  // Turns the default distance rate from frames into seconds: 30 becomes 0.5.
  if (camera->default_speeds) out.distance_speed = camera->default_speeds->distance * dcl::kLookFrame;
  return out;
}

node_ptr implement_t::camera_look_over(std::array<float, 3> point, UNIT_ID follow, double seconds) {
  return with_core(this, [point, follow, seconds](implement_t& c) {
    core::view_state_t* camera = camera_record(c);
    if (!camera) return;
    float at[3] = {point[0], point[1], point[2]};
    // Missing coordinates are taken from the camera's present target, or 0 without one, because
    // move_look_point would otherwise drop the move. {NaN, 2, NaN} thus changes only the height.
    for (int i = 0; i < 3; ++i)
      if (std::isnan(at[i])) at[i] = camera->camera_target ? camera->camera_target->target[i] : 0.0f;
    move_look_point(c, at, dcl::speed_of(seconds));
    // Set after the look move; unit 0 means no unit and leaves the focus alone.
    if (follow != 0) set_focus(c, follow);
  });
}

node_ptr implement_t::camera_fov_over(float fov, double seconds) {
  return with_core(this, [fov, seconds](implement_t& c) { set_camera_fov(c, fov, dcl::speed_of(seconds)); });
}

// Without a transition the three values go through the single setters, where a NaN restores only
// an overridden value. With one, NaN parts are filled from the field whether overridden or not,
// and all three move in one call.
node_ptr implement_t::camera_angles_over(float axis, float angle, float distance, double seconds, bool transition) {
  return with_core(this, [axis, angle, distance, seconds, transition](implement_t& c) {
    const float speed = dcl::speed_of(seconds);
    if (!transition) {
      set_camera_axis(c, axis, speed);
      set_camera_angle(c, angle, speed);
      set_camera_distance(c, distance, speed);
      return;
    }
    core::view_state_t* camera = camera_record(c);
    if (!camera) return;
    const std::array<float, 3> defaults = dcl::field_defaults(*camera);
    const float given[3] = {axis, angle, distance};
    float values[3];
    for (int i = 0; i < 3; ++i) {
      values[i] = std::isnan(given[i]) ? defaults[static_cast<std::size_t>(i)] : given[i];
      // The flags are kept in step with what was given, so a later NaN to a single setter still
      // knows which values differ from the field.
      c.camera_overrides[static_cast<std::size_t>(i)] = !std::isnan(given[i]);
    }
    // Reached with a NaN when a part was not given and there is no field to supply it.
    if (point_has_nan(values)) return;
    const graphic::raw_camera_t& d = *camera->default_speeds;
    // One duration serves all three values, but without a duration each keeps its own default
    // rate.
    const float speeds[3] = {std::isnan(speed) ? d.axis : speed, std::isnan(speed) ? d.angle : speed,
                             std::isnan(speed) ? d.distance : speed};
    c.holder3d->move_camera(values, speeds);
  });
}

node_ptr implement_t::camera_projection_over(float fov, float aspect, double seconds) {
  return make_camera_lens(this, fov, aspect, dcl::speed_of(seconds));
}

// Nothing is drawn for the block yet: the core keeps it while its token
// lives.
node_ptr implement_t::focus_effect(std::weak_ptr<const void> token, const std::array<float, 26>& block,
                                   double fade_in, double fade_out) {
  (void)fade_in;
  (void)fade_out;
  return with_core(this, [token, block](implement_t& c) {
    // Blocks with dead tokens are cleared whenever such a callback runs. The new token is tested
    // as well, as it may have expired between building the callback and running it.
    std::erase_if(c.focus_effects, [](const auto& e) { return e.first.expired(); });
    if (!token.expired()) c.focus_effects.emplace_back(token, block);
  });
}

}  // namespace varune::Interface

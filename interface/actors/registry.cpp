/*
 * Keeps the core's table of actors by unit and steers the camera after one of them. add_actor and
 * remove_actor change the table together with the list of recent units, and the lookups answer an
 * unknown unit with null, NaN or zero instead of failing. Preview puppets are built without an
 * actor, to be kept per kind or to measure a motion. For the camera, set_focus picks the actor and
 * resets the tracking state, and follow_camera then uses and updates that state: follow_state is 0
 * when unmeasured, 1 when locked on the actor and -1 when the camera eases towards it.
 */
#include "interface/actors/registry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "interface/actors/timed.h"
#include "interface/core/cockpit.h"
#include "puppet/display.h"
#include "puppet/holder.h"
#include "stratum/grid.h"
#include "vlib/holder_3d.h"

namespace varune::Interface {

namespace detail_registry {

constexpr float kRegistryNaN = std::numeric_limits<float>::quiet_NaN();

// The camera record of the core's 3-D holder, or null without one.
struct follow_view_t {
  core::view_state_t* view = nullptr;
  graphic::settings_view_t values;
  explicit operator bool() const { return view && values.camera; }
};
follow_view_t follow_view_of(implement_t& core) {
  follow_view_t c;
  if (!core.holder3d || !core.holder3d->camera) return c;
  c.view = core.holder3d->camera;
  c.values = c.view->values();
  return c;
}

float distance_between(const D3DXVECTOR3& a, const float b[3]) {
  const float dx = a.x - b[0], dy = a.y - b[1], dz = a.z - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// 1 when the actor is on the camera's look point (within 0.001), else -1.
std::int32_t measure_follow(implement_t& core, const actor_t& actor) {
  const follow_view_t camera = follow_view_of(core);
  if (!camera) return -1;
  return distance_between(actor.position(), camera.values.camera) < 0.001f ? 1 : -1;
}

// Does not test holder3d, so callers must first have a valid view from follow_view_of.
void follow_look_at(implement_t& core, const D3DXVECTOR3& target, const float rates[3]) {
  const float point[3] = {target.x, target.y, target.z};
  core.holder3d->look_at(point, rates);
}

}  // namespace detail_registry
using namespace detail_registry;

std::shared_ptr<actor_t> add_actor(implement_t& core, const std::shared_ptr<actor_init_t>& init) {
  if (!init || init->unit == 0) return nullptr;
  const auto* unit_init = dynamic_cast<const unit_actor_init_t*>(init.get());
  // The init must really be a unit_actor_init_t and its kind must have a row. A null result from
  // here or above leaves the core unchanged.
  if (!unit_init || !find_actorinf(init->actor_kind)) return nullptr;
  std::shared_ptr<actor_t> actor = make_actor(*unit_init, placement_of(core, *unit_init));
  if (!actor) return nullptr;
  if (actor->world) {
    // An actor of the world that arrives during a world stop is frozen by the same stop object.
    if (auto stop = core.world_stop.lock()) actor->freeze(std::weak_ptr<const void>(stop), true);
  }
  ++core.actors_added;
  core.actors[init->unit] = actor;
  // The older entry moves down only if the first slot is in use. Adding 5 and 7 gives 7, 5; after
  // 7 is removed, adding 9 gives 9, 5, so 5 is not lost.
  if (core.recent[0].unit != 0) core.recent[1] = core.recent[0];
  core.recent[0] = {init->unit, actor};
  return actor;
}

void remove_actor(implement_t& core, UNIT_ID unit) {
  if (unit == 0) return;
  const auto found = core.actors.find(unit);
  if (found != core.actors.end()) {
    // Others may still share the actor after it leaves the table, so it keeps an alpha factor of 0
    // on its own puppet. This must come before the erase, since the reference points into the
    // table entry.
    if (const std::shared_ptr<actor_t>& actor = found->second; actor && actor->puppet)
      actor->kept.push_back(actor->puppet->add_alpha(0.0));
    core.actors.erase(found);
  }
  for (implement_t::recent_t& r : core.recent)
    if (r.unit == unit) r.unit = 0;
  if (core.cockpit) core.cockpit->remove_valet(static_cast<int>(unit), false);
}

// A live actor goes before an entry in residua. The result is a bare pointer that keeps nothing
// alive, so do not hold it past the removal of the unit.
action_informer_t* find_action_informer(implement_t& core, UNIT_ID unit) {
  if (unit == 0) return nullptr;
  if (std::shared_ptr<actor_t> actor = core.find_actor(unit)) return actor.get();
  if (!core.residua) return nullptr;
  const auto found = core.residua->find(unit);
  return found == core.residua->end() ? nullptr : &found->second;
}

const D3DXVECTOR3& actor_position_of(implement_t& core, UNIT_ID unit) {
  // Static, so the returned reference stays valid for an unknown unit. NaN compares unequal even
  // to itself, so callers have to test for it with isnan.
  static const D3DXVECTOR3 nowhere(kRegistryNaN, kRegistryNaN, kRegistryNaN);
  std::shared_ptr<actor_t> actor = core.find_actor(unit);
  return actor ? actor->position() : nowhere;
}

std::pair<float, float> implement_t::actor_extent(UNIT_ID unit, float extra) {
  std::shared_ptr<actor_t> actor = find_actor(unit);
  if (!actor || !actor->info()) return {0.0f, 0.0f};
  const actorinf_t& row = *actor->info();
  // The puppet's own scale, without the model's base scale.
  const float sx = actor->puppet ? actor->puppet->impl->scale_h : 1.0f;
  const float sy = actor->puppet ? actor->puppet->impl->scale_v : 1.0f;
  // A row without a width counts as 5 units, unscaled. Otherwise a width of 1.2 at scale 1 gives
  // 6. The extra amount goes to the height alone and is added after scaling: 2 * 1.5 + 0.5 = 3.5.
  const float width = std::isnan(row.width) ? 5.0f : row.width * 5.0f * sx * actor->relative_scale;
  const float height = std::isnan(row.height) ? 1.0f + extra : row.height * sy * actor->relative_scale + extra;
  return {width, height};
}

namespace detail_registry {
// Missing puppets, empty names and lengths that are negative or not finite all give 0, so the
// result can be used as a duration without further tests.
double motion_length_of(puppet::puppet_t* puppet, const basic_string_t<char>& name) {
  if (!puppet || !puppet->impl->holder || name.empty()) return 0.0;
  const double length = puppet->impl->holder->motion_length(name);
  return std::isfinite(length) && length > 0.0 ? length : 0.0;
}
}  // namespace detail_registry
using namespace detail_registry;

double implement_t::actor_motion_length(UNIT_ID unit, const basic_string_t<char>& motion) {
  std::shared_ptr<actor_t> actor = find_actor(unit);
  return actor ? motion_length_of(actor->puppet.get(), motion) : 0.0;
}

std::shared_ptr<preview_t> make_preview_puppet(implement_t& core, std::int32_t kind) {
  const actorinf_t* row = find_actorinf(kind);
  if (!row) return nullptr;
  auto made = make_actor_puppet(core, *row, false, FLT_MIN, 0.0f, false, false);
  if (!made.first) return nullptr;
  puppet::implement_t& display = *made.first->impl;
  display.position[0] = 0.0f;
  // Placed 1000 units below height 0, away from the floor. The advance by 0.0 comes after the
  // position is set, so the puppet is updated there without any time passing.
  display.position[1] = -1000.0f;
  display.position[2] = 0.0f;
  made.first->advance(0.0);
  return std::make_shared<preview_t>(std::move(made));
}

// Keeps one preview per kind. A kind that could not be made is not stored, so a later call tries
// it again.
void preload_puppet(implement_t& core, std::int32_t kind) {
  if (!core.previews) core.previews = std::make_unique<std::map<std::int32_t, std::shared_ptr<preview_t>>>();
  if (core.previews->count(kind) != 0) return;
  if (std::shared_ptr<preview_t> made = make_preview_puppet(core, kind)) (*core.previews)[kind] = std::move(made);
}

// Builds a preview just for this measurement and releases it on return; the kept previews are not
// used.
double preview_motion_length(implement_t& core, std::int32_t kind, const string_t& name) {
  std::shared_ptr<preview_t> made = make_preview_puppet(core, kind);
  return made ? motion_length_of(made->first.get(), name) : 0.0;
}

void set_focus(implement_t& core, UNIT_ID unit) {
  std::shared_ptr<actor_t> actor = core.find_actor(unit);
  if (!actor) {
    core.focus.reset();
    return;
  }
  if (actor != core.focus.lock()) {
    core.focus = actor;
    const D3DXVECTOR3& p = actor->position();
    // Starts from the actor's current place, so that the jump from the old focus to the new one is
    // not taken for travel with a heading.
    core.last_position = {p.x, p.y, p.z};
    core.lead = {0.0f, 0.0f, 0.0f};
    core.lead_valid = false;
    core.follow_state = 0;
  }
  // An unlocked state is measured again on each call, so focusing the same actor a second time can
  // lock the camera once its look point has reached the actor.
  if (core.follow_state <= 0) core.follow_state = measure_follow(core, *actor);
}

bool camera_following(implement_t& core) {
  if (core.focus.expired()) return false;
  while (!core.focus_holds.empty() && core.focus_holds.back().expired()) core.focus_holds.pop_back();
  return core.focus_holds.empty();
}

void implement_t::follow_camera() {
  std::shared_ptr<actor_t> actor = focus.lock();
  if (!actor) return;
  while (!focus_holds.empty() && focus_holds.back().expired()) focus_holds.pop_back();
  if (!focus_holds.empty()) {
    // Forces a new measurement when the holds are gone, since the camera may have been moved in
    // the meantime.
    follow_state = 0;
    return;
  }
  if (follow_state == 0) follow_state = measure_follow(*this, *actor);
  D3DXVECTOR3 p = actor->position();
  std::vector<std::weak_ptr<const void>>& holds = actor->camera_holds;
  while (!holds.empty() && holds.back().expired()) holds.pop_back();
  // No move is running, so the lead is dropped and the camera aims at the actor itself again.
  if (holds.empty()) {
    if (lead_valid) {
      lead = {0.0f, 0.0f, 0.0f};
      lead_valid = false;
      last_position = {p.x, p.y, p.z};
    }
  } else if (p.x != last_position[0] || p.y != last_position[1] || p.z != last_position[2]) {
    const D3DXVECTOR3 travel(p.x - last_position[0], p.y - last_position[1], p.z - last_position[2]);
    const float heading = stratum::heading_of_world(travel);
    last_position = {p.x, p.y, p.z};
    // A move of the height alone has no heading: the lead stays as it was.
    if (!std::isnan(heading)) {
      // The lead is always 2.5 units long, in the direction of travel: a heading of 0 gives (0, 0,
      // 2.5).
      lead = {2.5f * std::sin(heading), 0.0f, 2.5f * std::cos(heading)};
      lead_valid = true;
    }
  }
  if (lead_valid) p = p + D3DXVECTOR3(lead[0], lead[1], lead[2]);

  const follow_view_t camera = follow_view_of(*this);
  if (!camera) return;
  static const float kZero[3] = {0.0f, 0.0f, 0.0f};
  if (follow_state >= 1) {
    // A locked camera takes the actor's own position, so the lead in p has no effect here.
    // Reaching the target below does not lock it; only a new measurement can.
    follow_look_at(*this, actor->position(), kZero);
    return;
  }
  const float* look = camera.values.camera;
  if (p.x == look[0] && p.y == look[1] && p.z == look[2]) return;
  const float d = distance_between(p, look);
  if (d < 0.001f) {
    follow_look_at(*this, p, kZero);
  } else if (d >= 5.0f) {
    // From 5 units on, the view's default speeds are used instead of follow_rates.
    follow_look_at(*this, p, camera.view->default_speeds->target);
  } else {
    // Slows down on approach: the full rates at 5 units, half of them at 1.25. Below about 0.31
    // units the factor stays at 0.25, so the last stretch does not become ever slower.
    const float factor = std::max(std::sqrt(d / 5.0f), 0.25f);
    const float rates[3] = {follow_rates[0] * factor, follow_rates[1] * factor, follow_rates[2] * factor};
    follow_look_at(*this, p, rates);
  }
}

}  // namespace varune::Interface

namespace varune::Interface {

// Gives the distance on the screen, in pixels, from the camera's look point to the home actor, by
// projecting both with the device's current matrices. When the actor, the camera or the device
// record is missing the result is (0, 0), the same as for an actor exactly on the look point.
std::pair<float, float> home_screen_offset(implement_t& core) {
  const std::shared_ptr<actor_t> actor = core.home.lock();
  if (!actor || !core.holder3d || !core.holder3d->camera) return {0.0f, 0.0f};
  const float* look = core.holder3d->camera->values().camera;
  if (!look) return {0.0f, 0.0f};
  const D3DXVECTOR3 at = actor->position();
  const D3DXVECTOR3 point(look[0], look[1], look[2]);
  if (at.x == point.x && at.y == point.y && at.z == point.z) return {0.0f, 0.0f};
  graphic::device_camera_record_t camera;
  if (!graphic::read_device_camera(camera)) return {0.0f, 0.0f};
  const auto* projection = reinterpret_cast<const D3DXMATRIX*>(&camera.projection);
  const auto* view = reinterpret_cast<const D3DXMATRIX*>(&camera.view);
  D3DXVECTOR3 a, b;
  // The world matrix is null because both points are already in world space.
  D3DXVec3Project(&a, &at, &camera.viewport, projection, view, nullptr);
  D3DXVec3Project(&b, &point, &camera.viewport, projection, view, nullptr);
  // Screen y grows downwards, so a positive second value means the actor is below the look point.
  return {a.x - b.x, a.y - b.y};
}

}  // namespace varune::Interface

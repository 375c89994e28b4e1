/*
 * Shows a picture above an actor and flips through a list of image ids. patapata_images_t keeps
 * the flip timer and, in prepare, projects the actor's position to place, scale and fade the
 * picture. conditions_t and manpu_t supply the scale, the offset and the next image, the latter
 * through an image_cycle_t. set_condition_icons creates, updates or drops the condition icons of
 * an actor.
 */
#include "interface/actors/condition_icons.h"

#include <algorithm>
#include <cmath>

#include "interface/actors/actor.h"
#include "platform/shell_settings.h"
#include "puppet/display.h"
#include "vlib/convert.h"
#include "vlib/fmath.h"
#include "vlib/holder_3d.h"
#include "widget/image.h"

namespace varune::Interface {

// D3DXVec3TransformCoord divides by w, so the resulting z is a depth that prepare can test against
// the range 0 to 1.
D3DXVECTOR3 project_to_back_buffer(const D3DXVECTOR3& world) {
  const graphic::camera_snapshot_t& camera = graphic::camera_snapshot();
  const D3DXMATRIX combined(camera.combined);
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &world, &combined);
  return out;
}

// The result is used as a divisor, so a zero or negative setting falls back to 1.
float logical_screen_scale() { return ScreenScale > 0.0 ? static_cast<float>(ScreenScale) : 1.0f; }

patapata_images_t::patapata_images_t(const std::shared_ptr<patapata_images_t>& self, core::core_t& scene,
                                     const std::shared_ptr<actor_t>& owner, bool empty)
    : draw::has_children_t(kConditionIconPriority, 0.0f),
      enable_pre_shared_from_this(self),
      actor(owner),
      timer(empty ? std::numeric_limits<double>::infinity() : -1.0),
      core(&scene) {
  scene.draw_list.add(std::shared_ptr<draw::node_t>(self, static_cast<draw::node_t*>(this)));
  scene.advance_list.add(std::shared_ptr<advancer::node_t>(self, static_cast<advancer::node_t*>(this)));
}

void patapata_images_t::advance(const inputter::state_t& step) {
  if (!step.running) return;
  timer -= step.advance_time;
  if (timer <= 0.0) next_image();
}

void patapata_images_t::set_image(std::shared_ptr<widget::image_box_t> picture, bool single) {
  // A single picture has nothing to flip to, so its timer never runs out; otherwise the next flip
  // comes after half a second.
  timer = single ? std::numeric_limits<double>::infinity() : 0.5;
  image = std::move(picture);
  if (image) add_child(image);
}

void patapata_images_t::prepare(draw_context_t& parent) {
  if (std::shared_ptr<actor_t> body = actor.lock(); body && body->puppet) {
    puppet::implement_t& display = *body->puppet->impl;
    const float h = body->height();
    const D3DXVECTOR3 p(display.position[0], display.position[1], display.position[2]);
    // The two scale probes are raised by 5 for each size step above 1: size 3 gives 10.
    const float lift = static_cast<float>(body->size - 1) * 5.0f;
    const D3DXVECTOR3 a = project_to_back_buffer(p + D3DXVECTOR3(0.0f, h, 0.0f));
    const D3DXVECTOR3 b = project_to_back_buffer(p + D3DXVECTOR3(0.0f, lift, 0.0f));
    // This point lies 5 world units beside b, so the distance between them on screen tells how
    // large the actor appears.
    const D3DXVECTOR3 c = project_to_back_buffer(p + D3DXVECTOR3(5.0f, lift, 0.0f));
    // Written as a negated range test so that a NaN depth hides the icon as well.
    if (!(a.z > 0.0f && a.z < 1.0f)) {
      alpha = 0.0;
    } else {
      // The projected depth is the sort key. The change counter is raised only when the key really
      // differs, so a still actor causes no change.
      if (draw::node_t::priority != kConditionIconPriority || depth != a.z) {
        draw::node_t::priority = kConditionIconPriority;
        depth = a.z;
        ++draw::detail::container_t::change_counter();
      }
      const float s = icon_scale(std::fabs(c.x - b.x));
      const float rx = round_half_even(a.x);
      const float ry = round_half_even(a.y);
      const std::int32_t x = to_i32(rx);
      const std::int32_t y = to_i32(ry);
      // With x and y rounded to whole pixels, movement below a pixel keeps the old matrix.
      if (s != last_scale || h != last_height || x != last_x || y != last_y) {
        last_scale = s;
        last_height = h;
        last_x = x;
        last_y = y;
        const std::pair<float, float> o = icon_offset(s, h);
        const float screen = logical_screen_scale();
        const DrawingRect& box = DrawingRectangle;
        auto m = std::make_shared<graphic::matrix_t>();
        D3DXMatrixScaling(reinterpret_cast<D3DXMATRIX*>(m.get()), s, s, 1.0f);
        // Back buffer pixels become logical units: x = 700 with box.left = 100 and a screen scale
        // of 2 gives 300, and the offset is added after that.
        m->_41 = (static_cast<float>(x) - static_cast<float>(box.left)) / screen + o.first;
        m->_42 = (static_cast<float>(y) - static_cast<float>(box.top)) / screen + o.second;
        transform = std::move(m);
      }
      alpha = puppet::combine_alpha(display.alpha_tokens);
    }
  }
  draw::has_children_t::prepare(parent);
}

// The list must stay sorted and free of duplicates, since next and set_ids search it by bisection.
void image_cycle_t::set(std::vector<std::int32_t> list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  ids = std::move(list);
}

std::int32_t image_cycle_t::next(bool& single) {
  single = ids.size() == 1;
  std::int32_t id = 0;
  if (single) {
    id = ids[0];
  } else if (!ids.empty()) {
    // The first id above the current one is taken, wrapping at the end: with 3, 7, 9 the order
    // after 7 is 9, then 3. It works even if the current id has left the list.
    const auto above = std::upper_bound(ids.begin(), ids.end(), current);
    id = above != ids.end() ? *above : ids.front();
  }
  current = id;
  return id;
}

namespace detail_condition_icons {

std::shared_ptr<widget::image_box_t> picture(std::int32_t id) {
  return std::make_shared<widget::image_box_t>(id, D3DXVECTOR2{0.0f, 0.0f}, 1.0, D3DXVECTOR2{1.0f, 1.0f});
}

}  // namespace detail_condition_icons

conditions_t::conditions_t(const std::shared_ptr<conditions_t>& self, core::core_t& scene,
                           const std::shared_ptr<actor_t>& owner, std::vector<std::int32_t> ids)
    : patapata_images_t(self, scene, owner, ids.empty()) {
  // The cycle has to be filled first, because next_image reads it at once.
  cycle.set(std::move(ids));
  next_image();
}

// The factor is 1/128: a distance of 160 pixels at screen scale 1 gives 1.25 / 1.25 = 1.
float conditions_t::icon_scale(float d) { return (d * 0.0078125f) / (logical_screen_scale() * 125.0f / 100.0f); }

// Negative y is up on the screen. Scale 1 and height 4 give (50, -90).
std::pair<float, float> conditions_t::icon_offset(float s, float h) { return {s * 5.0f * 10.0f, -h * s * 22.5f}; }

void conditions_t::next_image() {
  bool single = false;
  const std::int32_t id = cycle.next(single);
  set_image(detail_condition_icons::picture(id), single);
}

void conditions_t::set_ids(std::vector<std::int32_t> ids) {
  if (&ids != &cycle.ids) cycle.set(std::move(ids));
  if (cycle.ids.empty()) {
    // An empty list stops the flipping and leaves the current picture in place;
    // set_condition_icons drops the whole object instead.
    timer = std::numeric_limits<double>::infinity();
    return;
  }
  // A running flip timer is at most 0.5, so a value above 1 means it was stopped and must be
  // started again. Otherwise the picture changes at once only if its id is no longer listed, and a
  // flip under way keeps its time.
  if (timer > 1.0 || !std::binary_search(cycle.ids.begin(), cycle.ids.end(), cycle.current)) {
    timer = -1.0;
    next_image();
  }
}

manpu_t::manpu_t(const std::shared_ptr<manpu_t>& self, core::core_t& scene, const std::shared_ptr<actor_t>& owner,
                 std::vector<std::int32_t> ids, float scale)
    : patapata_images_t(self, scene, owner, ids.empty()), symbol_scale(scale) {
  cycle.set(std::move(ids));
  next_image();
}

float manpu_t::icon_scale(float d) {
  // unit_scale is kept for icon_offset, so this must run first, as it does in prepare. With
  // symbol_scale 1 and d = 100 at screen scale 1, the result is 1.25 / 1.25 = 1.
  unit_scale = symbol_scale / 80.0f;
  return (unit_scale * d) / (logical_screen_scale() * 125.0f / 100.0f);
}

std::pair<float, float> manpu_t::icon_offset(float s, float h) {
  // Dividing by unit_scale takes the symbol's own scale out again, so a larger symbol keeps the
  // same offset. For s = 1 and unit_scale = 0.0125, f is 1 / 1.2, about 0.83.
  const float f = s / (unit_scale * 96.0f);
  return {f * -5.0f * 7.0f, -h * f * 22.5f};
}

void manpu_t::next_image() {
  bool single = false;
  const std::int32_t id = cycle.next(single);
  set_image(detail_condition_icons::picture(id), single);
}

std::shared_ptr<conditions_t> make_conditions(core::core_t& scene, const std::shared_ptr<actor_t>& actor,
                                              std::vector<std::int32_t> ids) {
  return pre_shared::make_pre_shared<conditions_t>(scene, actor, std::move(ids));
}

std::shared_ptr<manpu_t> make_manpu(core::core_t& scene, const std::shared_ptr<actor_t>& actor,
                                    std::vector<std::int32_t> ids, float symbol_scale) {
  return pre_shared::make_pre_shared<manpu_t>(scene, actor, std::move(ids), symbol_scale);
}

void set_condition_icons(actor_t& actor, std::vector<std::int32_t> ids) {
  if (ids.empty()) {
    actor.conditions.reset();
    return;
  }
  // Existing icons are updated in place, so a repeated call with the same ids doesn't restart a
  // running flip.
  if (actor.conditions) {
    actor.conditions->set_ids(std::move(ids));
    return;
  }
  if (!actor.core || !actor.core->scene_core) return;
  // shared_from_this requires that the actor is already held by a shared_ptr.
  actor.conditions = make_conditions(*actor.core->scene_core, actor.shared_from_this(), std::move(ids));
}

}  // namespace varune::Interface

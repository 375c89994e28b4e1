/*
 * Raises short-lived pictures and sprites over cells of the floor. A pop keeps a fixed world point
 * and, on each running step, projects it through the current device camera, evaluates its curve at
 * the elapsed time and hands position, scale and alpha to its shape, so it stays over its cell
 * while the camera moves. Positions are in layout units until a shape turns them into pixels. The
 * scene core's lists carry the pops, which remove themselves when their time is up; the
 * exclamation is a separate node with its own timing.
 */
#include "interface/hud/popups.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>

#include "data/info_tables.h"
#include "interface/core/actorinf.h"
#include "interface/core/cockpit.h"
#include "interface/core/implement.h"
#include "platform/file_path.h"
#include "platform/shell_settings.h"
#include "puppet/sprite/sprite.h"
#include "stratum/floor.h"
#include "vlib/holder_3d.h"
#include "vlib/scene_core.h"
#include "vlib/sound_table.h"
#include "widget/image.h"

namespace varune::Interface {

//                               rise  hold  end   lift  y0     dy      scale s0     s1
const pop_curve_t kPopCurveA = {0.5, 0.92, 1.25, 0.9, -75.0f, -75.0f, 0.6, 0.25f, 1.0f};
// B, C and D share their timing and differ in height: they end 140, 175 and 150 layout units above
// the projected point.
const pop_curve_t kPopCurveB = {0.5, 2.17, 2.5, 1.4, -40.0f, -100.0f, 0.6, 0.25f, 1.0f};
const pop_curve_t kPopCurveC = {0.5, 2.17, 2.5, 1.4, -75.0f, -100.0f, 0.6, 0.25f, 1.0f};
const pop_curve_t kPopCurveD = {0.5, 2.17, 2.5, 1.4, -75.0f, -75.0f, 0.6, 0.25f, 1.0f};
// With no rise time the pop is fully opaque from its first pose, and equal scale ends keep it at
// 0.66 throughout.
const pop_curve_t kPopCurveE = {0.0, 0.37, 0.7, 0.4, -75.0f, -75.0f, 0.6, 0.66f, 0.66f};

namespace detail_popups {

constexpr std::int32_t kExclamationImage = 1011;

// The fallback to 1 also keeps project_to_layout from dividing by zero.
float pop_layout_scale() { return ScreenScale > 0.0 ? static_cast<float>(ScreenScale) : 1.0f; }

template <class T>
void enlist_pop(core::core_t& core, const std::shared_ptr<T>& node) {
  core.advance_list.add(std::shared_ptr<advancer::node_t>(node, static_cast<advancer::node_t*>(node.get())));
  suicider::container_t::adopt(core.owned, node);
}

// The world point of a cell at height 0 (NaN for an unset coordinate).
void cell_anchor(int cx, int cy, float w, float h, float out[3]) {
  // An unset coordinate becomes NaN and carries through the arithmetic, instead of naming a real
  // place far off the floor.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float x = cx == INT_MIN ? nan : static_cast<float>(cx);
  const float y = cy == INT_MIN ? nan : static_cast<float>(cy);
  // Cells are 5 units wide, the floor is centred on the origin and rows run against z. On a 10 by
  // 8 floor, cell (3, 2) lies at x = -10, z = 5.
  out[0] = (x - w * 0.5f) * 5.0f;
  out[1] = 0.0f;
  out[2] = ((h - 1.0f - y) - h * 0.5f) * 5.0f;
}

std::pair<float, float> floor_size(implement_t& core) {
  const stratum::implement_t* floor = core.record.floor ? core.record.floor->get() : nullptr;
  // Without a floor both sizes are 0, so anchors are no longer centred.
  return floor ? std::pair<float, float>{static_cast<float>(floor->width), static_cast<float>(floor->height)}
               : std::pair<float, float>{0.0f, 0.0f};
}

}  // namespace detail_popups
using namespace detail_popups;

void project_to_layout(const float world[3], float* lx, float* ly) {
  graphic::device_camera_record_t camera;
  // If the camera cannot be read, both results are NaN and callers get no other sign of it.
  if (!graphic::read_device_camera(camera)) {
    *lx = *ly = std::numeric_limits<float>::quiet_NaN();
    return;
  }
  const D3DXVECTOR3 p(world[0], world[1], world[2]);
  D3DXVECTOR3 screen;
  // The world matrix is null because the point is already in world space.
  D3DXVec3Project(&screen, &p, &camera.viewport, reinterpret_cast<const D3DXMATRIX*>(&camera.projection),
                  reinterpret_cast<const D3DXMATRIX*>(&camera.view), nullptr);
  const float s = pop_layout_scale();
  *lx = (screen.x - static_cast<float>(DrawingRectangle.left)) / s;
  *ly = (screen.y - static_cast<float>(DrawingRectangle.top)) / s;
}

namespace POP_ANY {

image_shape_t::image_shape_t(core::core_t& core, std::int32_t image)
    : box(std::make_shared<widget::image_box_t>(image, D3DXVECTOR2{0.0f, 0.0f}, 1.0, D3DXVECTOR2{1.0f, 1.0f})) {
  box->priority = kPopDrawOrder;
  box->depth = 1.0f;
  box->set_round(false);
  core.draw_list.add(std::shared_ptr<draw::node_t>(box, static_cast<draw::node_t*>(box.get())));
}

void image_shape_t::set_position(float x, float y) { box->set_position(x, y); }
void image_shape_t::set_scale(float factor) { box->set_scale(factor, factor); }
void image_shape_t::set_alpha(double alpha) { box->set_alpha(alpha); }

sprite_shape_t::sprite_shape_t() : draw::node_t(kPopDrawOrder, 1.0f) {}

// The shape owns its sprite. The pointer may be null when creation failed, so each method tests it
// first.
sprite_shape_t::~sprite_shape_t() { delete sprite; }

void sprite_shape_t::set_position(float x, float y) {
  if (!sprite) return;
  const float s = pop_layout_scale();
  // The reverse of project_to_layout: layout 320 at scale 2 with the rectangle's left at 100 gives
  // pixel 740.
  sprite->x = s * x + static_cast<float>(DrawingRectangle.left);
  sprite->y = s * y + static_cast<float>(DrawingRectangle.top);
  sprite->depth = 0.0f;
}

void sprite_shape_t::set_scale(float factor) {
  if (!sprite) return;
  sprite->scaleX = sprite->scaleY = sprite->scaleZ = factor * base_scale;
}

void sprite_shape_t::set_alpha(double alpha) {
  if (!sprite) return;
  // Replaces just the alpha byte, rounded to nearest: 0.5 becomes 128.
  const int a = std::clamp(static_cast<int>(alpha * 255.0 + 0.5), 0, 255);
  sprite->colour = (sprite->colour & 0x00FFFFFFu) | (static_cast<std::uint32_t>(a) << 24);
}

void sprite_shape_t::draw(draw_context_t&) {
  if (!sprite || (sprite->colour >> 24) == 0) return;
  // The flag is set for this one Draw call and cleared right after it.
  sprite->flags |= 1;
  sprite->Draw(true);
  sprite->flags &= ~1;
}

pop_pose_t pop_pose(const pop_curve_t& c, double e, float lx, float ly) {
  pop_pose_t pose{};
  // The fifth root makes the lift quick at first and slow at the end. On curve C half the lift
  // time (0.7 s) already gives 87 of the 100 units, so y is about ly - 162.
  const double u = c.lift_time == 0.0 ? 1.0 : std::clamp(e / c.lift_time, 0.0, 1.0);
  pose.x = lx;
  pose.y = ly + c.y0 + static_cast<float>(std::pow(u, 0.2)) * c.dy;
  // NaN tells the caller to leave the scale alone, as the curve has a constant one.
  pose.scale = std::numeric_limits<float>::quiet_NaN();
  if (c.s0 != c.s1) {
    const double share = c.scale_time == 0.0 ? 1.0 : e / c.scale_time;
    const double v = std::clamp(c.s0 + (c.s1 - c.s0) * share, static_cast<double>(std::min(c.s0, c.s1)),
                                static_cast<double>(std::max(c.s0, c.s1)));
    pose.scale = static_cast<float>(std::pow(v, 0.2));
  }
  // A rise of 0 never reaches the division, since e is not negative. Equal hold and end times are
  // caught below for the same reason.
  if (e < c.rise)
    pose.alpha = std::pow(e / c.rise, 0.2);
  else if (e < c.hold_end)
    pose.alpha = 1.0;
  else
    pose.alpha = c.hold_end == c.end ? 0.0 : 1.0 - (e - c.hold_end) / (c.end - c.hold_end);
  return pose;
}

pop_any_t::pop_any_t(int cell_x, int cell_y, float floor_w, float floor_h, const pop_curve_t& c,
                     std::shared_ptr<shape_t> what)
    : advancer::node_t(0), curve(&c), shape(std::move(what)) {
  cell_anchor(cell_x, cell_y, floor_w, floor_h, anchor);
  // A constant scale has to be set here, because pop_pose reports NaN for such curves.
  if (shape && c.s0 == c.s1) shape->set_scale(c.s1);
  // Poses the shape at time 0, so it does not wait at its default place for the first step.
  update();
}

void pop_any_t::advance(const inputter::state_t& step) {
  // Written as a negated comparison so that a NaN step time is refused too.
  if (!step.running || !(step.advance_time > 0.0)) return;
  elapsed += step.advance_time;
  if (elapsed < curve->end)
    update();
  else
    suicide();
}

void pop_any_t::update() {
  if (!shape) return;
  float lx, ly;
  project_to_layout(anchor, &lx, &ly);
  const pop_pose_t pose = pop_pose(*curve, elapsed, lx, ly);
  shape->set_position(pose.x, pose.y);
  if (!std::isnan(pose.scale)) shape->set_scale(pose.scale);
  shape->set_alpha(pose.alpha);
}

}  // namespace POP_ANY

// The curve is kept by address, so it must outlive the pop, as the constants above do. The caller
// gets a weak pointer, which expires once the pop is gone.
std::weak_ptr<POP_ANY::pop_any_t> make_image_pop(implement_t& core, int cell_x, int cell_y,
                                                 std::shared_ptr<POP_ANY::shape_t> shape, const pop_curve_t& curve) {
  const auto [w, h] = floor_size(core);
  auto pop = std::make_shared<POP_ANY::pop_any_t>(cell_x, cell_y, w, h, curve, std::move(shape));
  enlist_pop(*core.scene_core, pop);
  return pop;
}

std::weak_ptr<POP_ANY::pop_any_t> make_sprite_pop(implement_t& core, int cell_x, int cell_y,
                                                  std::shared_ptr<POP_ANY::sprite_shape_t> shape) {
  return make_image_pop(core, cell_x, cell_y, std::move(shape), kPopCurveC);
}

std::shared_ptr<POP_ANY::sprite_shape_t> make_sprite_shape(core::core_t& core, const actorinf_t& row) {
  auto shape = std::make_shared<POP_ANY::sprite_shape_t>();
  // The layout scale is folded in at creation, and set_scale multiplies the curve's factor by this
  // base.
  shape->base_scale = pop_layout_scale() * row.scale * 0.5f;
  char name[32];
  std::snprintf(name, sizeof name, "unit\\ch%03d", row.number);
  shape->sprite = ISprite::Create(name, 1);
  // A shape without a sprite is returned without entering the draw list; its pop still runs its
  // time but shows nothing.
  if (!shape->sprite) return shape;
  // Tries the animations in this order and stops at the first one the sprite accepts.
  for (const char* animation : {"STAND_1", "RUN_1", "BASIC_1"})
    if (shape->sprite->SetAnimationByName(animation, 24, 0.0)) break;
  shape->sprite->filter = 2;
  core.draw_list.add(std::shared_ptr<draw::node_t>(shape, static_cast<draw::node_t*>(shape.get())));
  return shape;
}

void cockpit_t::pop_item(int id, int cell_x, int cell_y, int kind) {
  const info::unitinf_t* row = info::unit_table().find(id);
  if (!row) return;
  static const pop_curve_t* const kByKind[5] = {&kPopCurveD, &kPopCurveA, &kPopCurveE, &kPopCurveC, &kPopCurveB};
  // An unknown kind falls back to curve A.
  const pop_curve_t& curve = kind >= 0 && kind < 5 ? *kByKind[kind] : kPopCurveA;
  const std::int32_t picture = row->second_id();
  // Picture 0 is passed on as it is, without the added bit.
  auto shape = std::make_shared<POP_ANY::image_shape_t>(*core, picture == 0 ? 0 : (picture | 0x200000));
  make_image_pop(*owner, cell_x, cell_y, std::move(shape), curve);
}

void cockpit_t::pop_exclamation(int cell_x, int cell_y) {
  class pop_exclamation_t : public suicider::node_t, public advancer::node_t {
   public:
    pop_exclamation_t(core::core_t& core, int x, int y, float w, float h) : advancer::node_t(0) {
      // The default member values are set before the constructor body runs, so base_scale is
      // already 0.25 here.
      box = std::make_shared<widget::image_box_t>(kExclamationImage, D3DXVECTOR2{0.0f, 0.0f}, 0.0,
                                                  D3DXVECTOR2{base_scale, base_scale});
      box->priority = kExclamationDrawOrder;
      box->depth = 1.0f;
      core.draw_list.add(std::shared_ptr<draw::node_t>(box, static_cast<draw::node_t*>(box.get())));
      cell_anchor(x, y, w, h, anchor);
      update();
    }
    void advance(const inputter::state_t& step) override {
      if (!step.running) return;
      elapsed += step.advance_time;
      if (elapsed < 1.0) {
        update();
        return;
      }
      box.reset();
      suicide();
    }
    void update() {
      float lx, ly;
      project_to_layout(anchor, &lx, &ly);
      box->set_position(lx, ly - 100.0f);
      const double t = elapsed;
      // Fades in over the first tenth of a second and out over the last, so alpha is 0.5 at 0.05 s
      // and again at 0.95 s.
      const double alpha = t < 0.1 ? t / 0.1 : t > 0.9 ? 1.0 - (t - 0.9) / 0.1 : 1.0;
      box->set_alpha(std::clamp(alpha, 0.0, 1.0));
      // Just the height changes: it grows from 5% to full by 0.15 s, dips to 95% at 0.25 s and is
      // full again from 0.35 s. At 0.075 s, f is 0.525.
      double f;
      if (t < 0.15)
        f = std::clamp(0.05 + 0.95 * t / 0.15, 0.05, 1.0);
      else if (t < 0.25)
        f = std::clamp(1.0 - 0.05 * (t - 0.15) / 0.1, 0.95, 1.0);
      else
        f = std::clamp(0.95 + 0.05 * (t - 0.25) / 0.1, 0.95, 1.0);
      box->set_scale(base_scale, static_cast<float>(base_scale * f));
    }

    std::shared_ptr<widget::image_box_t> box;
    float base_scale = 0.25f;
    float anchor[3] = {};
    double elapsed = 0.0;
  };
  const auto [w, h] = floor_size(*owner);
  auto pop = std::make_shared<pop_exclamation_t>(*core, cell_x, cell_y, w, h);
  sound::play("sc701", 1.0f);
  enlist_pop(*core, pop);
}

}  // namespace varune::Interface

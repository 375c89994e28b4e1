#pragma once
// Pop-ups: short-lived pictures over a cell of the battle floor that rise,
// grow and fade by a fixed curve (an image of the image table or a unit's
// standing sprite), and the exclamation mark with its sound.
#include <cstdint>
#include <memory>

#include "vlib/advancer.h"
#include "vlib/draw_node.h"
#include "vlib/suicider.h"

class ISprite;

namespace varune::widget {
class image_box_t;
}
namespace varune::core {
class core_t;
}

namespace varune::Interface {

struct actorinf_t;

inline constexpr std::int32_t kExclamationDrawOrder = 0x7FFF8005;
inline constexpr std::int32_t kPopDrawOrder = 0x7FFF8006;

// A pop-up's motion, times in seconds from its start.
struct pop_curve_t {
  double rise;
  double hold_end;
  double end;
  double lift_time;
  float y0;
  float dy;
  double scale_time;
  float s0;
  float s1;
};
extern const pop_curve_t kPopCurveA, kPopCurveB, kPopCurveC, kPopCurveD, kPopCurveE;

namespace POP_ANY {

// What a pop-up shows, in layout coordinates.
class shape_t {
 public:
  virtual ~shape_t() = default;
  virtual void set_position(float x, float y) = 0;
  virtual void set_scale(float factor) = 0;
  virtual void set_alpha(double alpha) = 0;
};

class image_shape_t : public shape_t {
 public:
  image_shape_t(core::core_t& core, std::int32_t image);
  void set_position(float x, float y) override;
  void set_scale(float factor) override;
  void set_alpha(double alpha) override;

  std::shared_ptr<widget::image_box_t> box;
};

class sprite_shape_t : public draw::node_t, public shape_t {
 public:
  sprite_shape_t();
  ~sprite_shape_t() override;
  void set_position(float x, float y) override;
  void set_scale(float factor) override;
  void set_alpha(double alpha) override;
  void draw(draw_context_t& context) override;

  ISprite* sprite = nullptr;
  float base_scale = 1.0f;
};

// The shown position, scale and alpha of a curve at e seconds (the layout
// point of the anchor given).
struct pop_pose_t {
  float x, y;
  float scale;  // NaN when the curve does not scale
  double alpha;
};
pop_pose_t pop_pose(const pop_curve_t& curve, double e, float lx, float ly);

class pop_any_t : public advancer::node_t, public suicider::node_t {
 public:
  pop_any_t(int cell_x, int cell_y, float floor_w, float floor_h, const pop_curve_t& curve,
            std::shared_ptr<shape_t> shape);

  void advance(const inputter::state_t& step) override;
  void update();

  float anchor[3];
  const pop_curve_t* curve;
  std::shared_ptr<shape_t> shape;
  double elapsed = 0.0;
};

}  // namespace POP_ANY

class implement_t;

// The pop-up of a shape over a cell (curve D by default); a weak pointer
// for tests, nothing keeps it.
std::weak_ptr<POP_ANY::pop_any_t> make_image_pop(implement_t& core, int cell_x, int cell_y,
                                                 std::shared_ptr<POP_ANY::shape_t> shape,
                                                 const pop_curve_t& curve = kPopCurveD);
std::weak_ptr<POP_ANY::pop_any_t> make_sprite_pop(implement_t& core, int cell_x, int cell_y,
                                                  std::shared_ptr<POP_ANY::sprite_shape_t> shape);
// The standing sprite of an actor kind's row; without its sprite file the
// shape is empty and out of the draw list.
std::shared_ptr<POP_ANY::sprite_shape_t> make_sprite_shape(core::core_t& core, const actorinf_t& row);
// The picture of a kotodama id: 1015 plus bits 20..23 (1015 for id 0).
std::int32_t kotodama_image(std::int32_t id);
// The layout point of a world point on the current camera (NaN without one).
void project_to_layout(const float world[3], float* lx, float* ly);

}  // namespace varune::Interface

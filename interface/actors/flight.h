#pragma once
// Two short-lived nodes the effect players start in place of an ordinary
// effect: an item sprite flying an arc from one point to another, and the
// full-screen white flash of a bomb. Both live in a scene core as
// self-removing advancer nodes and end by themselves.
#include <memory>
#include <string>

#include "vlib/advancer.h"
#include "vlib/d3dx_math.h"
#include "vlib/scene_core.h"
#include "vlib/suicider.h"

struct EffectRequest;

namespace varune::puppet {
class puppet_t;
}
namespace varune::widget {
class solid_box_t;
}

namespace varune::Interface {

class implement_t;

// The parabola through (0, y0), (0.5, y1), (1, y2) with offset 0.
struct arc_curve_t {
  float a = 0.0f, b = 0.0f, c = 0.0f, offset = 0.0f;
  float operator()(float t) const {
    const float u = t + offset;
    return a * u * u + b * u + c;
  }
};
arc_curve_t arc_through(float y0, float y1, float y2);

class fly_appearance_t : public suicider::node_t, public advancer::node_t {
 public:
  fly_appearance_t(implement_t& core, const EffectRequest& request, const std::string& motion);
  void advance(const inputter::state_t& step) override;

  D3DXVECTOR3 start;
  D3DXVECTOR3 end;
  float angle = 0.0f;
  double duration = 0.0;
  arc_curve_t height_curve;
  arc_curve_t scale_curve;
  double elapsed = 0.0;
  std::shared_ptr<puppet::puppet_t> puppet;
  std::shared_ptr<void> motion;

 private:
  void place(const D3DXVECTOR3& at, float scale);
};

// Flies the "BATTLE\ITEM" sprite of the request (position, target, duration
// in the first parameter, arc height in the second, scale) playing `motion`.
std::shared_ptr<fly_appearance_t> make_fly_appearance(implement_t& core, const EffectRequest& request,
                                                      const std::string& motion);

// The white flash: 0.1 s in, a hold of 0.1 s (long: 0.3 s), 0.3 s out
// (long: 0.8 s), after one step in its first state.
class white_t : public suicider::node_t, public advancer::node_t {
 public:
  white_t(core::core_t& scene, bool long_flash);
  void advance(const inputter::state_t& step) override;

  bool long_flash;
  int state = 0;
  double elapsed = 0.0;
  double duration = 0.0;
  std::shared_ptr<widget::solid_box_t> box;
};

// Starts a white flash in the scene core; it keeps itself until it ends.
std::weak_ptr<white_t> playBombRemove(core::core_t& scene, bool long_flash);

}  // namespace varune::Interface

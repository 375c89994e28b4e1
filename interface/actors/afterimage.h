#pragma once
// How a body looks rather than where it stands: blur_t leaves a trail of
// fading bluish afterimages (snapshot copies of the puppet) behind a body
// while a watched object lives; swap_t swings a body round a point 0.2 cells
// behind its cell while it fades out (leaving) or in (coming) as units trade
// places.
#include <memory>

#include "interface/actors/motion.h"
#include "vlib/suicider.h"

namespace varune::puppet {
class puppet_t;
struct colour_t;
}  // namespace varune::puppet

namespace varune::Interface {

class blur_t : public sustained_actor_command_t, public advancer::node_t {
 public:
  // One afterimage: 0.3 s from alpha 0.75 and tint (128, 128, 255) to
  // nothing and (48, 48, 255).
  class fadeout_t : public advancer::node_t, public suicider::node_t {
   public:
    explicit fadeout_t(std::shared_ptr<puppet::puppet_t> copy);
    void advance(const inputter::state_t& step) override;
    void apply(double t);

    std::shared_ptr<puppet::puppet_t> image;
    std::shared_ptr<double> alpha;
    std::shared_ptr<puppet::colour_t> tint;
    double elapsed = 0.0;
    double duration = 0.3;
  };

  blur_t(implement_t* owner, UNIT_ID unit, std::weak_ptr<const void> watched);
  void advance(const inputter::state_t& step) override;

  std::weak_ptr<const void> watched;
  double interval = 0.025;
  double countdown;
};

class swap_t : public sustained_command_t, public advancer::node_t {
 public:
  swap_t(implement_t* owner, UNIT_ID unit, bool coming, float_point_t point, double seconds,
         std::weak_ptr<const void> watched);
  void advance(const inputter::state_t& step) override;

  std::weak_ptr<const void> watched;
  std::weak_ptr<actor_t> actor;
  UNIT_ID unit;
  float radius;
  float_point_t end_point;
  float_point_t pivot;
  double elapsed = 0.0;
  double duration;
  double alpha_from;
  double alpha_to;
  std::shared_ptr<double> alpha;
  float angle_from;
  float angle_to;
  float angle;
  bool first = true;
};

std::shared_ptr<blur_t> make_blur(implement_t* owner, UNIT_ID unit, std::weak_ptr<const void> watched);
std::shared_ptr<swap_t> make_swap(implement_t* owner, UNIT_ID unit, bool coming, float_point_t point, double seconds,
                                  std::weak_ptr<const void> watched);

}  // namespace varune::Interface

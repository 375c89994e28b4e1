#pragma once
// The warp: an image of the body shrinks away where it stood while the body
// grows out of nothing at the destination ("sb036"); when the last command
// taking part lets go of the executor, the body warps back the same way if
// the record asks for it. Every command of one warp shares one executor.
#include <cstdint>
#include <memory>

#include "battle/act/warp_route.h"
#include "interface/actors/actor.h"
#include "vlib/advancer.h"
#include "vlib/suicider.h"

namespace varune::Interface {

struct warp_t {
  class executor_t;

  std::int32_t value = 0;
  UNIT_ID unit = 0;
  std::shared_ptr<const battle::warp_route_t> route;
  std::weak_ptr<executor_t> executor;
  bool back = true;

  // The live executor of this warp for the record's unit, or a new one;
  // empty for another unit's actor.
  std::shared_ptr<executor_t> execute(actor_t& actor);
};

class warp_t::executor_t {
 public:
  // The image shrinking where the body stood.
  class scale_down_t : public suicider::node_t, public advancer::node_t {
   public:
    scale_down_t(std::shared_ptr<puppet::puppet_t> image, float from, float scale_x, float scale_y);
    void advance(const inputter::state_t& step) override;

    std::shared_ptr<puppet::puppet_t> image;
    double elapsed = 0.0;
    double duration = 0.2;
    float from;
    float to = 0.0f;
    float scale_x;
    float scale_y;
  };
  // The body growing at its new place (a scale factor of the actor).
  class scale_up_t : public suicider::node_t, public suicider::has_on_suicide, public advancer::node_t {
   public:
    explicit scale_up_t(actor_t& actor);
    void advance(const inputter::state_t& step) override;
    void on_suicide(bool by_owner) override;

    std::weak_ptr<actor_t> actor;
    double elapsed = 0.0;
    double duration = 0.2;
    float from = 0.0f;
    float to = 1.0f;
    float current = 0.0f;
    std::shared_ptr<float> factor;
  };

  executor_t(actor_t& actor, std::shared_ptr<const battle::warp_route_t> route, bool back);
  virtual ~executor_t();

  // Moves the body to `at`, turns it, lifts its ground pair by
  // `ground_offset`; the image of where it was, when one could be made.
  std::shared_ptr<puppet::puppet_t> warp_step(actor_t& actor, const D3DXVECTOR3& at, std::int32_t direction,
                                              float ground_offset);

  std::weak_ptr<actor_t> actor;
  std::shared_ptr<const battle::warp_route_t> route;
  std::weak_ptr<scale_up_t> scale_up;
  std::shared_ptr<double> token;
  bool back;
};

// What the facade's warp is handed: a warp record whose executor it makes.
struct warp_plan_t : warp_t {};

std::shared_ptr<warp_t> make_warp(std::int32_t value, UNIT_ID unit, std::shared_ptr<const battle::warp_route_t> route);

}  // namespace varune::Interface

#pragma once
// The stepping motions: timed actor commands that move a unit's body to a
// point and, for some, back, with a hop drawn as a parabola over the ground
// path. They move and turn only the actor's base; each takes its start at
// its first step.
//
//   step_t      a lunge out in a direction (or to a point), a hold, and back
//   stepback_t  a backward step to a point while facing away from it
//   move2_t     a move to a cell with a hop or a trail of dust puffs
//   recipro_t   out to a turning point, a pause, on to a cell
//   dynamic_t   a jump that lands this body's anchor on another body's anchor
#include <cstdint>
#include <memory>

#include "interface/actors/motion.h"
#include "interface/actors/warp.h"

namespace varune::puppet {
class locater_t;
}

namespace varune::Interface {

// A dust puff at a point (the effects' presentation layer).
void dust_puff(const D3DXVECTOR3& at, double size);
// The facing rule of the stepping motions: the actor's facing becomes the
// angle, and the puppet turns too unless the row keeps a random facing or
// the body is carried. A NaN angle leaves the facing as it is.
void turn_to(actor_t& actor, float angle);
// The facing of a grid direction 0..7 (NaN for any other).
float direction_angle(std::int32_t direction);
// from + (to - from) × t; `from` itself when the two are equal.
D3DXVECTOR3 lerp_point(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float t);
// The world point of a fractional grid point (NaN coordinates stay NaN).
D3DXVECTOR3 point_to_world(float_point_t point);

// An optional end point and final direction (-1: keep the facing).
struct return_point_t {
  float_point_t point;
  std::int32_t direction = -1;
};

class step_t : public sustained_actor_command_t, public advancer::node_t {
 public:
  struct setup_t {
    cell_t home;
    std::int32_t direction = 8;
    const return_point_t* return_point = nullptr;
    float out_hop = 0.0f;
    float back_hop = std::numeric_limits<float>::quiet_NaN();  // NaN: 0.75 × out_hop
    double out_time = 0.0;
    double back_time = std::numeric_limits<double>::quiet_NaN();  // NaN: 0.1 s
    float distance = 1.0f;  // cells
    const float_point_t* target = nullptr;  // explicit outward point
    double hold = 0.0;
    std::shared_ptr<warp_t> warp;  // may be empty
  };
  step_t(implement_t* owner, UNIT_ID unit, const setup_t& setup);
  void advance(const inputter::state_t& step) override;
  void end(actor_t* actor);

  bool has_return = false;
  return_point_t return_point;
  D3DXVECTOR3 start;
  D3DXVECTOR3 target;
  D3DXVECTOR3 home;
  double out_elapsed = 0.0;
  double out_time;
  double back_elapsed = 0.0;
  double back_time;
  double hold;
  float out_hop;
  float back_hop;
  quad_curve_t out_curve;
  quad_curve_t back_curve;
  std::shared_ptr<warp_t> warp;
  std::shared_ptr<warp_t::executor_t> warp_executor;  // held from the first step to the end
};

class stepback_t : public sustained_actor_command_t, public advancer::node_t {
 public:
  stepback_t(implement_t* owner, UNIT_ID unit, float_point_t dest, float final_facing, float hop, double seconds);
  void advance(const inputter::state_t& step) override;

  D3DXVECTOR3 start;
  D3DXVECTOR3 dest;
  float final_facing;
  double duration;
  double elapsed = 0.0;
  quad_curve_t hop_curve;
};

class move2_t : public sustained_actor_command_t, public advancer::node_t {
 public:
  move2_t(implement_t* owner, UNIT_ID unit, cell_t dest, std::int32_t final_direction, double seconds, bool dust,
          float hop);
  void advance(const inputter::state_t& step) override;

  D3DXVECTOR3 start;
  D3DXVECTOR3 dest;
  double elapsed = 0.0;
  double duration;
  quad_curve_t hop_curve;
  bool has_hop;
  bool dust;
  double dust_timer = 0.025;
  std::int32_t final_direction;
};

class recipro_t : public sustained_actor_command_t, public advancer::node_t {
 public:
  recipro_t(implement_t* owner, UNIT_ID unit, cell_t back, float_point_t turn, double t0, double t1, double t2);
  void advance(const inputter::state_t& step) override;

  D3DXVECTOR3 start;
  double out_time;
  D3DXVECTOR3 turn;
  double hold_end;
  D3DXVECTOR3 back;
  double end_time;
  std::int32_t phase = 0;
  double elapsed = 0.0;
};

class dynamic_t : public sustained_actor_command_t, public advancer::node_t {
 public:
  dynamic_t(implement_t* owner, UNIT_ID unit, std::int32_t a, std::int32_t b, std::int32_t c, UNIT_ID other_unit,
            std::int32_t anchor, float hop, double seconds);
  ~dynamic_t() override;
  void on_actor_start(actor_t& actor) override;
  void advance(const inputter::state_t& step) override;
  void rebuild_curve();

  std::int32_t kept[3];
  std::weak_ptr<actor_t> other;
  std::unique_ptr<puppet::locater_t> other_anchor;
  std::unique_ptr<puppet::locater_t> own_anchor;
  double elapsed = 0.0;
  double duration;
  float hop;
  D3DXVECTOR3 start;
  D3DXVECTOR3 goal_base;
  D3DXVECTOR3 anchor_offset;
  quad_curve_t hop_curve;
};

std::shared_ptr<step_t> make_step(implement_t* owner, UNIT_ID unit, const step_t::setup_t& setup);
std::shared_ptr<stepback_t> make_stepback(implement_t* owner, UNIT_ID unit, float_point_t dest, float final_facing,
                                          float hop, double seconds);
std::shared_ptr<move2_t> make_move2(implement_t* owner, UNIT_ID unit, cell_t dest, std::int32_t final_direction,
                                    double seconds, bool dust, float hop);
std::shared_ptr<recipro_t> make_recipro(implement_t* owner, UNIT_ID unit, cell_t back, float_point_t turn, double t0,
                                        double t1, double t2);
std::shared_ptr<dynamic_t> make_dynamic(implement_t* owner, UNIT_ID unit, UNIT_ID other, std::int32_t anchor,
                                        float hop, double seconds);

}  // namespace varune::Interface

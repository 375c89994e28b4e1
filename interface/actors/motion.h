#pragma once
// The timed actor commands: bound to one unit, they find its actor when the
// timeline starts them, step once per frame (on running steps) and finish by
// their own clocks. A command without an actor at its start finishes at
// once; one whose actor goes finishes at its next step. A finished command
// leaves the advancer list and is never stepped again.
//
//   horizontal_move_t  base x/z to a cell along t^exponent (fly_t, run_t)
//   launch_t           height 0 -> 60        subside_t, drop_t  fall under gravity
//   toss_t             a parabolic hop       hiscale_t          scale follows height
//   unit_wait_t        holds the unit's chain while a watched object lives
//   make_dead          fades the body out, then removes the actor
#include <cstdint>
#include <memory>

#include "interface/actors/actor.h"
#include "interface/core/commands.h"
#include "vlib/advancer.h"

namespace varune::Interface {

// The world point of a grid cell of the current floor (a coordinate of
// kUnset gives NaN).
D3DXVECTOR3 cell_to_world(cell_t cell);

// y = a·u² + b·u + c with u = x + shift: the parabola through three points
// (shift: the smallest whole number >= 0 keeping x0 + shift and x1 + shift
// away from 0).
struct quad_curve_t {
  double a = 0.0, b = 0.0, c = 0.0, shift = 0.0;
  double operator()(double x) const {
    const double u = x + shift;
    return a * u * u + b * u + c;
  }
};
quad_curve_t fit_quad_curve(double x0, double y0, double x1, double y1, double x2, double y2);

class sustained_actor_command_t : public sustained_command_t, public has_actor_t {
 public:
  sustained_actor_command_t(implement_t* owner, UNIT_ID unit);
  // Finds the actor: with one, joins the advancer list and calls
  // on_actor_start; without, finishes at once.
  void on_start() override;
  // Leaves the advancer list, then on_actor_finish.
  void on_end() override;
  virtual void on_actor_start(actor_t& /*actor*/) {}
  virtual void on_actor_finish(actor_t* /*actor*/) {}

  // The actor for this step; null (and the command finished) without one.
  std::shared_ptr<actor_t> step_actor();

  std::weak_ptr<actor_t> actor;
};

// A move that makes a following camera look ahead while it runs.
class sustained_move_actor_command_t : public sustained_actor_command_t {
 public:
  using sustained_actor_command_t::sustained_actor_command_t;
  std::shared_ptr<int> camera_hold;
};

class horizontal_move_t : public sustained_move_actor_command_t, public advancer::node_t {
 public:
  // duration < 0: seconds per cell.
  horizontal_move_t(implement_t* owner, UNIT_ID unit, cell_t dest, double duration, double exponent);
  void on_actor_start(actor_t& actor) override;
  void on_actor_finish(actor_t* actor) override;
  void advance(const inputter::state_t& step) override;
  void move(actor_t& actor, double dt);

  cell_t dest_cell;
  D3DXVECTOR3 start{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 dest{0.0f, 0.0f, 0.0f};
  double elapsed = 0.0;
  double boost_at = 0.0;
  double duration;
  double exponent;
};

class fly_t : public horizontal_move_t {
 public:
  fly_t(implement_t* owner, UNIT_ID unit, cell_t dest, double seconds);
};

class animated_horizontal_move_t : public horizontal_move_t {
 public:
  using horizontal_move_t::horizontal_move_t;
};

class run_t : public animated_horizontal_move_t {
 public:
  run_t(implement_t* owner, UNIT_ID unit, cell_t dest, double seconds_per_cell);
  void on_actor_start(actor_t& actor) override;
  void on_actor_finish(actor_t* actor) override;

  std::int32_t motion_number = 109;
  std::shared_ptr<void> motion;
};

// A height change along a curve (made as launch_t).
class vertical_move_t : public sustained_actor_command_t {
 public:
  vertical_move_t(implement_t* owner, UNIT_ID unit, double duration, double rate, float from, float to);
  virtual void on_height(actor_t& /*actor*/, float /*height*/) {}
  void step_height(double dt);

  double elapsed = 0.0;
  double duration;
  double exponent = 1.0;
  double rate;
  float from;
  float to;
};

class launch_t : public vertical_move_t, public advancer::node_t {
 public:
  // speed 0 is taken as DBL_EPSILON.
  launch_t(implement_t* owner, UNIT_ID unit, double speed);
  void advance(const inputter::state_t& step) override;
};

// A fall under gravity at 120 ticks per second of scaled time.
class fall_t : public sustained_actor_command_t {
 public:
  fall_t(implement_t* owner, UNIT_ID unit, double speed, float ground);
  virtual void on_height(actor_t& /*actor*/, float /*height*/) {}
  void step_fall(double dt);

  float ground;
  double gravity = 9.80665;
  double velocity = 0.0;
  double pending = 0.0;
  double rate;
};

class subside_t : public fall_t, public advancer::node_t {
 public:
  subside_t(implement_t* owner, UNIT_ID unit, double speed);
  void advance(const inputter::state_t& step) override;
};

// Falls through the floor to -52.5 with a lower limit of 0 once it reaches
// the ground.
class drop_t : public fall_t, public advancer::node_t {
 public:
  drop_t(implement_t* owner, UNIT_ID unit, double speed);
  void advance(const inputter::state_t& step) override;
  void on_height(actor_t& actor, float height) override;
  void on_actor_finish(actor_t* actor) override;

  std::shared_ptr<float> level;
};

// A hop through (0, 0), (0.5, peak), (1, 0), run up to `portion`.
class toss_t : public sustained_actor_command_t, public advancer::node_t {
 public:
  toss_t(implement_t* owner, UNIT_ID unit, cell_t cell, float peak, double portion, double seconds);
  void advance(const inputter::state_t& step) override;

  double elapsed = 0.0;
  double duration;
  double portion;
  quad_curve_t curve;
};

// The body's scale follows its height while the watched object lives.
class hiscale_t : public sustained_actor_command_t, public advancer::node_t {
 public:
  hiscale_t(implement_t* owner, UNIT_ID unit, std::weak_ptr<const void> watched, float reference, float top);
  void advance(const inputter::state_t& step) override;

  std::weak_ptr<const void> watched;
  float sqrt_ref;
  float top;
};

// Holds the unit's chain of commands while the watched object lives (on
// every step, running or not).
class unit_wait_t : public sustained_actor_command_t, public advancer::node_t {
 public:
  unit_wait_t(implement_t* owner, UNIT_ID unit, std::weak_ptr<const void> watched);
  void advance(const inputter::state_t& step) override;

  std::weak_ptr<const void> watched;
};

// The makers.
std::shared_ptr<horizontal_move_t> make_horizontal_move(implement_t* owner, UNIT_ID unit, cell_t dest,
                                                        double duration, double exponent);
std::shared_ptr<fly_t> make_fly(implement_t* owner, UNIT_ID unit, cell_t dest, double seconds);
std::shared_ptr<run_t> make_run(implement_t* owner, UNIT_ID unit, cell_t dest, double seconds_per_cell);
std::shared_ptr<launch_t> make_launch(implement_t* owner, UNIT_ID unit, double speed);
std::shared_ptr<subside_t> make_subside(implement_t* owner, UNIT_ID unit, double speed);
std::shared_ptr<drop_t> make_drop(implement_t* owner, UNIT_ID unit, double speed);
std::shared_ptr<toss_t> make_toss(implement_t* owner, UNIT_ID unit, cell_t cell, float peak, double portion,
                                  double seconds);
std::shared_ptr<hiscale_t> make_hiscale(implement_t* owner, UNIT_ID unit, std::weak_ptr<const void> watched,
                                        float reference, float top);
std::shared_ptr<unit_wait_t> make_unit_wait(implement_t* owner, UNIT_ID unit, std::weak_ptr<const void> watched);
// Fades the unit's body out over 0.5 s (invisible at once with `at_once`),
// then removes its actor; the body's alpha factor stays with the battle's
// kept objects (the scene's own without a battle).
node_ptr make_dead(implement_t* owner, UNIT_ID unit, bool at_once);

}  // namespace varune::Interface

#pragma once
// A battle stage for the presentation's tests: a stepping scene core with
// the shell's services, the battle's script request queue and link record,
// and the real presentation core made by make_implement.
//
// step(dt, flags) runs one pass over the scene's advancer list (what the
// scene core does once per frame step) and records the nodes it stepped, by
// kind, in `frames`; run_for(seconds, fps) steps at a frame rate. The voice
// clock follows the stage's own clock, which every step moves on by dt.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "interface/core/commands.h"
#include "interface/core/implement.h"
#include "tests/support/battle_shell.h"
#include "vlib/scene_core.h"

namespace testsupport {

// Test nodes that name themselves in the frame trace.
class traced_t {
 public:
  virtual ~traced_t() = default;
  virtual std::string trace_name() const = 0;
};

// The flags of a stage step.
struct stage_flags_t {
  bool running = true;
  bool top_running = true;
};

class battle_stage_t {
 public:
  using flags_t = stage_flags_t;

  battle_stage_t();
  ~battle_stage_t();
  battle_stage_t(const battle_stage_t&) = delete;
  battle_stage_t& operator=(const battle_stage_t&) = delete;

  void step(double dt, flags_t flags = {});
  // Steps of 1/fps until `seconds` have been stepped; the step count.
  int run_for(double seconds, double fps, flags_t flags = {});
  // Steps of 1/fps until the predicate holds (at most `limit`); the step
  // count at which it first held, or -1.
  template <class Pred>
  int steps_until(Pred&& done, double fps, int limit = 10000) {
    for (int n = 1; n <= limit; ++n) {
      step(1.0 / fps);
      if (done()) return n;
    }
    return -1;
  }

  // The unfinished commands of both containers ("A: wait_time", "B: odd
  // unit 5", ...), then a warning line for every stepped command that
  // finished but is still held.
  std::string trace() const;
  // The frame trace as text: "frame N: A B wait_drive ... core".
  std::string frames_text() const;
  // Adds a line to the current frame's trace (test actions call it).
  void note(const std::string& line);

  varune::Interface::implement_t& core() { return *presentation; }
  // The kind of an advancer node, as the trace names it.
  std::string name_of(const varune::advancer::node_t& node) const;

  battle_shell_t shell;
  std::shared_ptr<varune::core::core_t> scene;
  varune::Interface::script_queue_t requests;
  std::unique_ptr<varune::Interface::implement_t> presentation;
  double clock = 100.0;
  int frame = 0;
  std::vector<std::vector<std::string>> frames;

 private:
  bool bokeh_before_ = false;
  std::vector<std::weak_ptr<varune::driver::node_t>> seen_;
};

}  // namespace testsupport

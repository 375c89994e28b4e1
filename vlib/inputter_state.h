#pragma once
// The step record that every advance and input call receives. A scene core
// builds one on the stack for each step; the containers pass it on unchanged
// except for `receiver`, which the input dispatch sets.
#include <memory>

#include "vlib/input_info.h"

namespace varune::inputter {

class node_t;
class container_t;

struct state_t {
  double frame_time = 0.0;    // the (scaled) frame time of this step
  double advance_time = 0.0;  // frame_time while the scene runs, else 0
  bool foreground = false;    // main window active and no reacquire pending
  bool top = false;           // the scene's process is the top of the stack
  bool running = false;       // the scene advances in this step
  bool top_running = false;   // running, on top and not paused
  bool paused = false;
  bool boosted = false;       // fast-forward applies to this step
  container_t* input_list = nullptr;
  input_info::input_inf_t::cursor_t* cursor = nullptr;
  bool input_enabled = false;        // nodes may act on input in this step
  std::weak_ptr<node_t> receiver;    // the inputter node being called
};

}  // namespace varune::inputter

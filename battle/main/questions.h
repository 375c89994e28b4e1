#pragma once
// The closing questions of the battle scene: a yes/no box whose answer runs
// a leave function (after the log's click wait on yes), and the exit
// request that a floor exit carries into its callbacks. Everything here
// holds the scene weakly: a box, a click wait or a queued callback may
// outlive it.
#include <cstdint>
#include <functional>
#include <memory>

#include "battle/records/gameid.h"
#include "vlib/basic_string.h"
#include "vlib/driver.h"

namespace varune::battle {

class main_t;

using chain_node_t = std::shared_ptr<driver::has_push_t>;
// Runs on the node it is given (the node to chain the leaving on).
using leave_function_t = std::function<void(const chain_node_t& node)>;
// Runs on the node with the box (or click wait) it should wait for.
using motion_function_t = std::function<void(const chain_node_t& node, const std::weak_ptr<const void>& box)>;

// The floor exit as its callbacks carry it.
struct exit_request_t {
  std::weak_ptr<main_t> main;
  std::int32_t destination = 0;
  bool ask = false;  // the falling exits: the player's leaving motion plays
  gameid::UNIT_ID unit = 0;  // the player's unit id

  // The leaving motion (with ask and a unit), the exit in the result record
  // (only while none is recorded), then the scene ends. With the scene gone
  // only the result is recorded.
  void leave_floor(const chain_node_t& node) const;
  // The player's leaving motion held until the box closes (0.5 s when the
  // box is already gone).
  void leave_motion(const chain_node_t& node, const std::weak_ptr<const void>& box) const;
};

// The answer of a closing question.
struct exit_answer_t {
  std::weak_ptr<main_t> main;
  leave_function_t leave;
  motion_function_t motion;

  // Yes with lines in the log to acknowledge: the leave function runs once
  // the log's click wait is clicked away. Otherwise it runs at once.
  void answer(bool value);
  // The leave function on the presentation's main node; an empty one only
  // logs.
  void run_leave();
};

// The question box with the answer above (default choice yes): "se001",
// the box onto the window stack, then the motion function with the node
// and the box. Empty when no box was made.
std::weak_ptr<const void> ask_then_run(main_t& main, const chain_node_t& node, const basic_string_t<char>& question,
                                       const basic_string_t<char>& answer_text, leave_function_t leave,
                                       motion_function_t motion);

// The leave function and the motion function of an exit request.
leave_function_t make_leave_function(const exit_request_t& request);
motion_function_t make_motion_function(const exit_request_t& request);
// The answer callback of a plain exit question: yes leaves on the
// presentation's last node, no does nothing.
std::function<void(bool)> make_exit_answer_callback(const exit_request_t& request);

}  // namespace varune::battle

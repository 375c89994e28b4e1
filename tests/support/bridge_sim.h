#pragma once
// The step-bridge harness of battle_sim: a generated floor and its party as
// in step_sim.h, the battle scene made over it, then a command file run
// against the scene, one command a line ('#' starts a comment):
//
//   move <direction>   step_move with that direction
//   stay <aim>         step_stay with that aim word
//   idle               step_idle
//   key <code>         a key pressed for one frame, released the next
//   button <n>         a mouse button likewise (0 left, 1 right, 2 middle)
//   close              the player closes the screens opened so far
//   frame              one frame without input
//   defeat             the player's unit leaves the battle, then a frame
//   answer <0|1>       the last question box answered, then a frame
//   win <request>      the victory check request set, then a frame
//   autoend            the battle ends without asking from now on
//
// After each bridge the harness takes the scene's turn snapshot (its
// after-action phases would), and before each frame it runs the scene's
// control update (which nothing else calls yet), so the scene takes
// commands again.
// The transcript: per command the decision serial against its value before
// the first command, the step kind, the orders of a bridge (the order dump),
// the presentation calls and sounds of a key or button and the radar mode;
// after a frame command the script requests queued, the boxes asked and
// whether the scene has ended; at the end the counts of move and still
// orders.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct bridge_sim_options_t {
  std::string scenario;  // step_sim's lines
  std::string commands;
  // The recording passes every call on to the real presentation (its own
  // screens and radar record then stay empty).
  bool real_presentation = false;
};

struct bridge_sim_result_t {
  bool ok = false;
  std::string error;
  std::string transcript;
};

bridge_sim_result_t run_bridge_sim(const bridge_sim_options_t& options);

// The scene's per-frame step on such a floor (benches): `frames` calls of
// on_input, idle or each after a move command through the move bridge
// (east and west in turn), each timed with its move.
struct frame_sim_options_t {
  std::string scenario;
  std::optional<std::int32_t> enemies;  // in place of the scenario's
  std::int32_t frames = 100;
  bool move_every_frame = false;
};

struct frame_sim_result_t {
  bool ok = false;
  std::string error;
  std::size_t npcs = 0;
  std::vector<double> frame_seconds;
};

frame_sim_result_t run_frame_sim(const frame_sim_options_t& options);

}  // namespace testsupport

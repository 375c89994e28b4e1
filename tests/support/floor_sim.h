#pragma once
// The generated-floor harness of battle_sim: a floor from the floor
// generator and a seed, a battle made as every battle is made, the player
// and its valets entered, the initial enemies placed, then a list of
// scripted unit steps, each one use through the resolution's entry
// (execute_action) whose orders the order player hands to the
// presentation link. A scenario is a list of lines ('#' starts a comment):
//
//   generate <seed> [key K]     the floor (the built-in room rows, floor key
//                               K) and the battle's seed words from <seed>
//   player <row>                the player's party member
//   valet <row>                 a valet that follows it (in order)
//   race <row> <weight>         an enemy race of the floor's picker
//   enemies <count>             the initial enemies
//   skill / passive / condition / unitrow / capturerow <fldpack row>
//   text <group> <id> <text...>
//   range <action id> <width> <entry>
//                               an entry of the range table (valpack text:
//                               [flags, base cells, diagonal base cells])
//   step <who> <skill id> [tag <id>] [near <whom>]
//                               who and whom: P, V1.., E1.. (the enemies in
//                               placement order), S1.. (units that joined
//                               later, in order); "tag": the use's target
//                               id; "near": the actor first stands beside
//                               that unit, facing it
//   seed <generator> <value>    a generator's state before the first step
//   generators after <n>        the generators' states after step n
//   steps <n>                   the step list runs round, n steps in all
//   expect <text...>            a line the output must hold (tests)
//   until cleared               the run ends once no enemy is left (the
//                               step count is then the most it runs)
//   look demo                   the demo's pictures, sprite sets and stage
//                               files join the run's program folder (its
//                               own tables win) and the demo's stage
//                               ("map\\demo") is assembled on the floor
//
// The output: the floor's rooms, the units placed, per step its result,
// its orders, the presentation calls it made and the units that joined or
// left the floor; then the units' state and the generators.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "battle/ports/presentation_link.h"

namespace varune::info {
struct skillinf_t;
}
namespace varune::battle {
class system_t;
namespace unit {
class unit_t;
}
}  // namespace varune::battle

namespace testsupport {

struct floor_sim_options_t {
  std::string scenario;
  std::optional<std::uint32_t> seed;  // in place of the scenario's
  std::optional<std::int32_t> steps;  // in place of the scenario's
  // The heap's free blocks of the common sizes turned around before the
  // run, so that its objects come at addresses in the other order.
  bool reversed_heap = false;
  // The order player; empty: the port fake, which only logs the lists.
  std::shared_ptr<varune::battle::presentation_link> link;
  // Called before each use with its actor and skill row (benches add
  // their load here).
  std::function<void(varune::battle::system_t& system, varune::battle::unit::unit_t& actor,
                     const varune::info::skillinf_t& row)>
      before_step;
  // The calls go on to the real presentation (the recording's forwarding
  // mode, its calls then listed with their parents): after each step the
  // battle's scene steps at 1/60 s until container A drained and B ran out
  // (at most `step_frames` frames; the run fails past them).
  bool real_presentation = false;
  std::int32_t step_frames = 3600;
  // Called after each frame of the real presentation with its number (from
  // 1) and the battle.
  std::function<void(std::int32_t frame, varune::battle::system_t& system)> on_frame;
  // Called once after the last step, before the battle is torn down, with
  // the number of frames stepped in all.
  std::function<void(std::int32_t frames, varune::battle::system_t& system)> on_end;
};

struct floor_sim_result_t {
  bool ok = false;
  std::string error;
  std::string transcript;
  std::vector<std::string> expected;
  std::int32_t steps_run = 0;
  std::int32_t frames = 0;  // stepped on the real presentation
};

floor_sim_result_t run_floor_sim(const floor_sim_options_t& options);

}  // namespace testsupport

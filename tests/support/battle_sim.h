#pragma once
// The headless battle harness: runs a battle script against the recording
// presentation and the port fakes, in a folder of its own with a small
// dungeon (floor rows, stage names, the opening notice's text), then steps
// a number of frames: each frame drives the presentation by the frame time,
// runs its queued script requests and hands the frame's input to the
// system's inputter nodes (the battle scene among them). The transcript
// lists, per frame, the presentation calls made in that frame and the
// scene's state; two runs of one script are byte-identical.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct battle_sim_options_t {
  std::string script;       // the script's text
  std::string script_name = "script";
  std::int32_t frames = 120;
  double frame_seconds = 1.0 / 30.0;
  // Scripted input: "<frame> key <code> <0|1>" or "<frame> button <n> <0|1>"
  // per line ('#' starts a comment), applied before that frame.
  std::string keys;
};

struct battle_sim_result_t {
  bool ok = false;
  std::string error;       // the script's error, when it failed
  std::string transcript;
  std::int32_t scenes_made = 0;
  std::int32_t scenes_ended = 0;
};

battle_sim_result_t run_battle_sim(const battle_sim_options_t& options);

}  // namespace testsupport

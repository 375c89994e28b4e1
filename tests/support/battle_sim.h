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
#include <memory>
#include <string>
#include <vector>

#include "battle/ports/presentation_link.h"

namespace testsupport {

struct battle_sim_options_t {
  std::string script;       // the script's text
  std::string script_name = "script";
  std::int32_t frames = 120;
  double frame_seconds = 1.0 / 30.0;
  // Scripted input: "<frame> key <code> <0|1>" or "<frame> button <n> <0|1>"
  // per line ('#' starts a comment), applied before that frame.
  std::string keys;
  // A named order scenario ("two_orders"), handed to the presentation link
  // after the script ran; empty: none.
  std::string orders;
  // The presentation link to install in place of the port fake (the order
  // player); empty: the fake, which only logs the lists.
  std::shared_ptr<varune::battle::presentation_link> link;
};

// The orders of a named scenario; an unknown name gives an empty list.
varune::battle::act::order_list_t battle_sim_orders(const std::string& name);

struct battle_sim_result_t {
  bool ok = false;
  std::string error;       // the script's error, when it failed
  std::string transcript;
  std::int32_t scenes_made = 0;
  std::int32_t scenes_ended = 0;
  // The start-time trace of the presentation's commands (also at the end of
  // the transcript).
  std::string trace;
};

battle_sim_result_t run_battle_sim(const battle_sim_options_t& options);

}  // namespace testsupport

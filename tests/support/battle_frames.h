#pragma once
// Frames of the generated-floor battle on the real presentation, drawn by
// the OpenGL device headless: a device at 1280 x 720 lives for the run,
// the battle's scene draws itself at the chosen frames (and at the last
// one) and the back buffer is read back.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/floor_sim.h"

namespace testsupport {

struct battle_frame_t {
  std::int32_t frame = 0;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, rows from the top
};

struct battle_frames_result_t {
  floor_sim_result_t run;
  std::vector<battle_frame_t> frames;  // in frame order; the last frame last
  std::string error;                   // the device could not be made, or a read failed
};

struct battle_frames_options_t {
  std::set<std::int32_t> wanted;  // frame numbers, from 1
  bool with_last = true;          // the run's last frame too
  std::uint32_t width = 1280, height = 720;
  // The null device (records the calls, draws nothing) instead of OpenGL;
  // with record_calls off it keeps no call log.
  bool null_device = false;
  bool record_calls = true;
  // Every frame drawn and presented without reading it back (the device is
  // not waited for); the wanted frames are read back as well.
  bool draw_every_frame = false;
};

// Runs the scenario as `battle_sim --presentation real` does (the options'
// real_presentation is set) and draws the wanted frames that the run
// reaches, and its last frame.
battle_frames_result_t run_battle_frames(floor_sim_options_t options, const battle_frames_options_t& frames);

// Writes the frames as <folder>/battle-<frame>.png; false with a message on
// the first that cannot be written.
bool write_battle_frames(const std::string& folder, const std::vector<battle_frame_t>& frames, std::string& error);

}  // namespace testsupport

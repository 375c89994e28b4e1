#pragma once
// Plays one motion of the "btMotion" table for a fixed two-target action on
// the recording presentation and writes the timing record before and after
// the prepass and the start time of every command it pushed.
#include <cstdint>
#include <string>

namespace motiontrace {

struct options_t {
  std::int32_t motion_id = 0;
  std::int32_t motion_set = 0;
  int frames = 128;  // steps of 1/64 s
  // A third target hit twice (a multi target kept shown, defeated), the
  // user approaching from three cells away, and effect 12 with its times.
  bool hit = false;
};

// False (and nothing written) when the table has no such motion.
bool trace_motion(const options_t& options, std::string& out);

}  // namespace motiontrace

/*
 * Runs one table motion against hand-built inputs and returns a text of what it did. The table
 * lookup comes first, so an unknown motion returns before out is touched. The action is then
 * filled and sorted, prepare gets the timing record, play starts the motion on two tracks, and
 * stepping the recorder precedes reading its trace. The action, timing record and tracks are
 * locals shared by address between these calls.
 */
#include "tools/motion_trace/motion_trace.h"

#include <cstdio>
#include <cstring>

#include "data/info_tables.h"
#include "interface/act/action_targets.h"
#include "interface/act/motion_table.h"
#include "interface/act/play_context.h"
#include "tests/support/rec_presentation.h"

namespace motiontrace {

namespace {

namespace va = varune::battle::act;

// Zeroes the whole row, then copies the size into bytes 16 to 19; memcpy writes it without needing
// the byte array to be aligned for an int32.
varune::info::unitinf_t size_row(std::int32_t size) {
  varune::info::unitinf_t row;
  std::memset(row.bytes, 0, sizeof row.bytes);
  std::memcpy(row.bytes + 16, &size, sizeof size);
  return row;
}

std::string timing_line(const char* what, const va::timing_record_t& t) {
  char line[256];
  std::snprintf(line, sizeof line, "%s point0=%.6f point1=%.6f point2=%.6f point3=%.6f hit=%.6f end=%.6f step=%d\n",
                what, t.point0, t.point1, t.point2, t.point3, t.hit, t.end, t.step_flag ? 1 : 0);
  return line;
}

}  // namespace

bool trace_motion(const options_t& options, std::string& out) {
  const va::motion_t* motion = va::find_motion(options.motion_id, options.motion_set);
  if (!motion) return false;
  // The subjects store the addresses of these rows, so both must outlive the action.
  const varune::info::unitinf_t one = size_row(1), two = size_row(2);

  testsupport::rec_presentation_t rec;
  va::timing_tracks_t tracks{va::timing_track_t(&rec, rec.main_node()->push(rec.call({}))),
                             va::timing_track_t(&rec, rec.main_node()->push(rec.call({})))};
  va::play_context_t ctx{&rec};
  // The user (0x100, two cells wide, facing down-right) and two targets to
  // its right: an ordinary one of one cell and a special one of two.
  va::action_t action;
  action.user.object_id = 0x100;
  action.user.info = &two;
  action.user.from = action.user.to = {4, 4, 6, 6};
  action.user_direction = 3;
  va::subject_t a;
  a.object_id = 0x200;
  a.info = &one;
  a.from = a.to = {7, 4, 8, 5};
  action.targets.push_back(a);
  va::subject_t b;
  b.object_id = 0x201;
  b.info = &two;
  b.voice_key = 7;
  b.from = b.to = {7, 6, 9, 8};
  action.targets.push_back(b);
  if (options.hit) {
    va::subject_t c;
    c.object_id = 0x202;
    c.info = &one;
    c.repeat = 2;
    c.npc_trait = true;
    c.defeat_state = 1;
    c.hit_offset = 0.25;
    c.direction = 6;
    c.from = c.to = {8, 2, 9, 3};
    action.targets.push_back(c);
    action.multi_count = 2;
    action.user.from = {1, 4, 3, 6};
    // Copied after user.from was moved, so both hold {1, 4, 3, 6}.
    action.origin_rect = action.user.from;
    rec.effect_timings[12] = {0.1, 0.35, 0.5, 0.8};
    rec.volumes[0x202] = {1.0f, 1.5f};
  }
  va::sort_targets(action);

  va::timing_record_t timing;
  timing.point0 = 0.1;
  timing.point1 = 0.3;
  timing.hit = 0.4;
  timing.point2 = 0.6;
  timing.point3 = 0.9;
  timing.end = 1.0;
  timing.hit_span = 0.1;
  out = "motion " + std::string(motion->motion_name.view()) + "\n";
  out += timing_line("before", timing);
  motion->prepare(&ctx, &action, &timing);
  out += timing_line("after", timing);
  motion->play(&tracks, &ctx, &action, &timing, false);
  // 1/64 is exact in binary, so the steps add no rounding: the default 128 frames make exactly 2
  // seconds.
  for (int i = 0; i < options.frames; ++i) rec.drive(1.0 / 64.0);
  out += rec.trace();
  return true;
}

}  // namespace motiontrace

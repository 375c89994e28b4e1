#pragma once
// The sound (kind 3), voice (kind 15), single-effect (kind 17) and effect
// (kind 5) parts: sounds, voices and effects of an action at their times,
// pushed after track B's command. The effect part may also lengthen the
// action's timing in the prepass.
#include <cstdint>

#include "interface/act/motion_table.h"

namespace varune::battle::act {

class se_t : public part_t {
 public:
  explicit se_t(cell_cursor_t& cells);
  void play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double time, timing_record_t* timing,
            const motion_t* motion, bool follow_up) override;

  basic_string_t<char> sound;  // cell 1
  float volume = 1.0f;         // cell 2
  bool heavy = false;          // cell 3: a fixed sound for a heavy hit
};

class voice_t : public part_t {
 public:
  explicit voice_t(cell_cursor_t& cells);
  void play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double time, timing_record_t* timing,
            const motion_t* motion, bool follow_up) override;

  std::int32_t voice = 0;    // cell 1: voice kind
  std::int32_t speaker = 0;  // cell 2: info_key of the speaker; 0 = the acting unit
};

class singly_t : public part_t {
 public:
  explicit singly_t(cell_cursor_t& cells);
  void play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double time, timing_record_t* timing,
            const motion_t* motion, bool follow_up) override;

  std::int32_t singly = 0;  // cell 1: single-effect row; 0 = nothing
};

// The point2 the effect part's prepass writes from the effect's third time
// e2 at the part's time t: e2 + 0.5 when t + (e2 < 0 ? 1 : 0) is 0, else -e2.
double effect_point2(double e2, double t);

class effect_t : public part_t {
 public:
  explicit effect_t(cell_cursor_t& cells);
  bool needs_prepass() const override { return prepass; }
  void on_play(play_context_t* ctx, action_t* action, double time, timing_record_t* timing) override;
  void play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double time, timing_record_t* timing,
            const motion_t* motion, bool follow_up) override;

  std::int32_t effect = 0;         // cell 1: effect row
  std::int32_t aim = 0x220000F1;   // cell 2: how the effect is aimed
  bool prepass = true;             // cell 3
  bool at_origin = false;          // row bit 18: from origin_rect
  bool follow = false;             // row bit 24: follows the acting unit's actor
};

// The cached aim point of a record: the centre of its `from`, set on first
// use (the flags are cleared when an effect part plays).
const Interface::float_point_t* target_point(pre_unit_t& record);

part_ptr make_se_part(cell_cursor_t& cells);
part_ptr make_voice_part(cell_cursor_t& cells);
part_ptr make_singly_part(cell_cursor_t& cells);
part_ptr make_effect_part(cell_cursor_t& cells);

}  // namespace varune::battle::act

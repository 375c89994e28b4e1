#pragma once
// The movement parts of the motion table: a screen shake (kind 9), warps
// (12), the acting unit's approach (14), knock-backs along the recorded
// paths (16), a go-and-return (20), a lift (28) and a fall (29).
#include <cstdint>

#include "interface/act/motion_table.h"

namespace varune::battle::act {

class shake_t : public part_t {
 public:
  explicit shake_t(cell_cursor_t& cells);
  void play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double time, timing_record_t* timing,
            const motion_t* motion, bool follow_up) override;

  float amplitude = 0.5f;  // cell 1
  double duration = 0.5;   // cell 2
};

class warp_t : public part_t {
 public:
  explicit warp_t(cell_cursor_t& cells);
  void play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double time, timing_record_t* timing,
            const motion_t* motion, bool follow_up) override;

  std::int32_t phase = 0;  // cell 1: 1 take-off, 2 landing
};

class user_move_t : public part_t {
 public:
  explicit user_move_t(cell_cursor_t& cells);
  bool needs_prepass() const override { return true; }
  // Shifts the timing by the approach (0.1 s per grid unit of distance).
  void on_play(play_context_t* ctx, action_t* action, double time, timing_record_t* timing) override;
  void play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double time, timing_record_t* timing,
            const motion_t* motion, bool follow_up) override;
  // The time the move ends from (end_base 0..4; any other: end).
  double reference_time(const timing_record_t& timing) const;

  std::int32_t end_base = 1;  // cell 1
  double extra = 0.0;         // cell 2
  float arc_height = 0.0f;    // cell 3
  bool move_flag = false;     // cell 4
};

class blow_t : public part_t {
 public:
  explicit blow_t(cell_cursor_t& cells);
  // Fills the crash timing of the piled-up units and lengthens the action.
  void on_play(play_context_t* ctx, action_t* action, double time, timing_record_t* timing) override;
  void play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double time, timing_record_t* timing,
            const motion_t* motion, bool follow_up) override;

  // Seconds of a hop between the origins of two records.
  double hop_time(const rect_t& a, const rect_t& b) const;
  // The extra seconds of a bounce facing `direction`.
  double bounce_extra(std::int32_t direction) const;

  double speed = 0.0;            // cell 1: seconds per grid unit
  bool hold_direction = false;   // cell 2
  bool cube_root = false;        // cell 3
  float recoil = 0.9f;
  double settle = 0.15;
};

// |from - p|^2 / (|from - p|^2 + |to - p|^2) on the origins (floats); 1
// when both are 0.
double contact_ratio(const rect_t& from, const rect_t& to, const rect_t& p);

class recipro_t : public part_t {
 public:
  explicit recipro_t(cell_cursor_t& cells);
  void play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double time, timing_record_t* timing,
            const motion_t* motion, bool follow_up) override;

  std::int32_t target_mode = 0;  // cell 1: 1 toward origin_rect's centre
  double go_time = 0.0;          // cell 2
  double stay_time = 0.0;        // cell 3
  double back_time = 0.0;        // cell 4
  float offset_x = 0.0f;         // cell 5
  float offset_y = 0.0f;         // cell 6
};

class rise_t : public part_t {
 public:
  explicit rise_t(cell_cursor_t& cells);
  void play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double time, timing_record_t* timing,
            const motion_t* motion, bool follow_up) override;

  double duration = 1.0;  // cell 1
};

class fall_t : public part_t {
 public:
  explicit fall_t(cell_cursor_t& cells);
  void play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double time, timing_record_t* timing,
            const motion_t* motion, bool follow_up) override;

  double fall_time = 1.0;    // cell 1
  double pause = 0.0;        // cell 2
  double back_time = 0.5;    // cell 3
  float back_height = 1.0f;  // cell 4
};

part_ptr make_shake_part(cell_cursor_t& cells);
part_ptr make_warp_part(cell_cursor_t& cells);
part_ptr make_user_move_part(cell_cursor_t& cells);
part_ptr make_blow_part(cell_cursor_t& cells);
part_ptr make_recipro(cell_cursor_t& cells);
part_ptr make_rise_part(cell_cursor_t& cells);
part_ptr make_fall_part(cell_cursor_t& cells);

}  // namespace varune::battle::act

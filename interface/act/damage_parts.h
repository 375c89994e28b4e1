#pragma once
// The damage part (kind 2) and the hit-mark part (kind 4): the units an
// action reaches play their damage motions, turn, are thrown back and are
// kept shown while the hit is on screen; marks fly to the multi targets.
// Both push after track B's command at their time and do nothing in the
// prepass.
#include <cstdint>
#include <map>
#include <memory>

#include "interface/act/motion_table.h"

namespace varune::battle::act {

// The damage motion kind: 9 + offset added in 64 bits, kept to 9..109.
std::int32_t damage_motion_kind(std::int32_t motion_offset);

class damage_t : public part_t {
 public:
  explicit damage_t(cell_cursor_t& cells);

  bool is_damage() const override { return true; }
  void play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double time, timing_record_t* timing,
            const motion_t* motion, bool follow_up) override;

  // 0: only the shown-actor holds; bit 0 damage motions, bit 1 turn the
  // hit units, bit 3 no defeat pose.
  std::int32_t mode = 3;          // cell 1
  std::int32_t motion_offset = 0;  // cell 2
};

class hitmark_t : public part_t {
 public:
  explicit hitmark_t(cell_cursor_t& cells);

  void play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double time, timing_record_t* timing,
            const motion_t* motion, bool follow_up) override;

  std::int32_t mark = 0;  // cell 1: single-effect row; 52 chooses by the hit
  bool at_user = false;   // row bit 21: marks on the acting unit's cells
};

part_ptr make_damage_part(cell_cursor_t& cells);
part_ptr make_hitmark_part(cell_cursor_t& cells);

}  // namespace varune::battle::act

#pragma once
// The step part (kind 1): the acting unit and/or its targets step a short
// way out and back with the presentation's step commands (a lunge of the
// attacker, the recoil of the units it hits).
#include <cstdint>
#include <memory>

#include "interface/act/action_targets.h"
#include "interface/act/motion_table.h"

namespace varune::battle::act {

// The unit size of a record's information row (32-bit at byte 16); 1
// without a row.
std::int32_t record_size(const pre_unit_t& record);
// The centre of a grid rectangle as a point (rect_center; NaN for unset
// coordinates).
Interface::float_point_t center_point(const rect_t& r);

class step_t : public part_t {
 public:
  explicit step_t(cell_cursor_t& cells);

  bool needs_prepass() const override { return true; }
  // Marks the timing record: the action has a step.
  void on_play(play_context_t* ctx, action_t* action, double time, timing_record_t* timing) override;
  void play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double time, timing_record_t* timing,
            const motion_t* motion, bool follow_up) override;

  // The base time the step ends from (end_base 1, 2, 3, other).
  double end_base_time(const timing_record_t& timing) const;
  // max(0, min(base + tail, end) - t).
  double duration(const timing_record_t& timing, double t) const;

  float distance = 0.0f;  // cell 1
  float distance2;        // cell 2, NaN
  double time1 = 0.1;     // cell 3
  double time2;           // cell 4, NaN
  double tail = 0.25;     // cell 5
  std::int32_t end_base = 1;  // cell 6
  float approach = 0.45f;     // cell 7
  bool to_user = false;       // row bit 21
  bool to_targets = false;    // row bit 22
  bool to_special = false;    // row bits 26 and 22
  bool to_multi = false;      // row bits 16 and 22
  bool to_point = false;      // row bit 23

 private:
  // One step command of `record` after preds.first.
  Interface::node_ptr step_unit(Interface::interface_t& iface, const pred_pair_t& preds, const action_t& action,
                                const pre_unit_t& record, std::int32_t direction,
                                std::shared_ptr<Interface::warp_t> warp, const Interface::float_point_t* aim,
                                double duration) const;
};

part_ptr make_step_part(cell_cursor_t& cells);

}  // namespace varune::battle::act

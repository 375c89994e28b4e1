#pragma once
// The appearance parts of the motion table: timed transparency (kind 18)
// and scale (21), a flash on valets (19), the camera's regard of a target
// (22), the music (23), darkening (24), a passive motion (26), and the two
// placeholders (25, 27) that only mark a time.
#include <cstdint>

#include "interface/act/motion_table.h"

namespace varune::battle::act {

// Which units an alpha or scale row applies to (row bits 16, 21, 22, 26);
// a row without any applies to the acting unit and every target.
struct look_selection_t {
  explicit look_selection_t(const cell_cursor_t& cells);
  // The object ids selected from the action: the acting unit first, then
  // the selected targets in order.
  std::vector<UNIT_ID> units(const action_t& action) const;

  bool to_user = false;
  bool to_targets = false;
  bool to_special = false;
  bool to_multi = false;
};

class alpha_t : public part_t {
 public:
  explicit alpha_t(cell_cursor_t& cells);
  void play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double time, timing_record_t* timing,
            const motion_t* motion, bool follow_up) override;

  double alpha = 0.0, duration = 0.0, fade_in = 0.0, fade_out = 0.0;  // cells 1-4
  look_selection_t selection;
};

class valets_flash_t : public part_t {
 public:
  explicit valets_flash_t(cell_cursor_t&) {}
  bool is_flash() const override { return true; }
  void play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double time, timing_record_t* timing,
            const motion_t* motion, bool follow_up) override;
};

class scale_t : public part_t {
 public:
  explicit scale_t(cell_cursor_t& cells);
  void play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double time, timing_record_t* timing,
            const motion_t* motion, bool follow_up) override;
  // The grow and shrink seconds: a negative value is a fraction of the
  // duration.
  double grow_seconds() const;
  double shrink_seconds() const;

  float scale = 0.0f;  // cell 1
  double duration = 0.0, grow = 0.0, shrink = 0.0;  // cells 2-4
  look_selection_t selection;
};

class end_regard_t : public part_t {
 public:
  explicit end_regard_t(cell_cursor_t&) {}
  void play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double time, timing_record_t* timing,
            const motion_t* motion, bool follow_up) override;
};

class resume_music_t : public part_t {
 public:
  explicit resume_music_t(cell_cursor_t& cells);
  void play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double time, timing_record_t* timing,
            const motion_t* motion, bool follow_up) override;

  std::int32_t mode = 0;  // cell 1: 1 keep and fade, 2 stop
};

class dark_t : public part_t {
 public:
  explicit dark_t(cell_cursor_t& cells);
  void play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double time, timing_record_t* timing,
            const motion_t* motion, bool follow_up) override;

  double brightness = 0.5;  // cell 1
  double duration = 0.0;    // cell 2
};

class passive_anime_t : public part_t {
 public:
  explicit passive_anime_t(cell_cursor_t& cells);
  void play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double time, timing_record_t* timing,
            const motion_t* motion, bool follow_up) override;

  std::int32_t motion_kind = 0;  // cell 1
  double duration = 0.0;         // cell 2
};

// Placeholders: a row that places nothing but its time.
class support_t : public part_t {
 public:
  explicit support_t(cell_cursor_t&) {}
  void play(const pred_pair_t*, play_context_t*, action_t*, double, timing_record_t*, const motion_t*,
            bool) override {}
};

class pause_bogey_t : public part_t {
 public:
  explicit pause_bogey_t(cell_cursor_t& cells);
  void play(const pred_pair_t*, play_context_t*, action_t*, double, timing_record_t*, const motion_t*,
            bool) override {}

  double value;  // cell 1; has no effect
};

part_ptr make_alpha_part(cell_cursor_t& cells);
part_ptr make_valets_flash_part(cell_cursor_t& cells);
part_ptr make_scale_part(cell_cursor_t& cells);
part_ptr make_end_regard_part(cell_cursor_t& cells);
part_ptr make_resume_music_part(cell_cursor_t& cells);
part_ptr make_dark_part(cell_cursor_t& cells);
part_ptr make_support_part(cell_cursor_t& cells);
part_ptr make_passive_anime_part(cell_cursor_t& cells);
part_ptr make_pause_bogey_part(cell_cursor_t& cells);

}  // namespace varune::battle::act

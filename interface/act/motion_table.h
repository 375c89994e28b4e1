#pragma once
// The motion table "btMotion": per (motion id, motion set) the animation the
// acting unit plays and the small visual parts of the action, grouped by the
// situation they apply in and sorted by time. Read on first use; the
// game-state reset drops it and the next lookup reads the file again.
//
// Also the part base class with its slots, the part factory, the two passes
// over a motion (the prepass and the play pass) and the time of a timing key.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "battle/act/action.h"
#include "battle/act/units.h"
#include "vlib/basic_string.h"
#include "vlib/noncopyable.h"
#include "vlib/packed_value.h"
#include "vlib/vxlDeserialize.h"

namespace varune::battle::act {

struct play_context_t;
struct motion_t;

// The two commands after which a part firing at some time pushes its own:
// the wait of track A, then the one of track B.
using pred_pair_t = std::pair<std::shared_ptr<driver::node_t>, std::shared_ptr<driver::node_t>>;

// A visual part of an action, made from one row of the table and shared by
// every action that plays its motion.
class part_t : public noncopyable {
 public:
  virtual ~part_t() = default;
  virtual bool is_damage() const { return false; }
  virtual bool is_flash() const { return false; }
  virtual bool needs_prepass() const { return false; }
  // The prepass: a part that needs it may move the timing record's times.
  virtual void on_play(play_context_t* ctx, action_t* action, double time, timing_record_t* timing) {
    (void)ctx, (void)action, (void)time, (void)timing;
  }
  virtual void play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double time,
                    timing_record_t* timing, const motion_t* motion, bool follow_up) = 0;
};

using part_ptr = std::shared_ptr<part_t>;
// Parts by timing key, then offset (seconds), in row order within one.
using part_group_t = std::map<std::int32_t, std::map<double, std::vector<part_ptr>>>;

// The header bits of a row.
inline constexpr std::uint32_t kTimingBits = 0x1f00;
inline constexpr std::uint32_t kRowFlagMask = 0x7ff0000;
inline constexpr std::uint32_t kBitMulti = 1u << 16;
inline constexpr std::uint32_t kBitPlain = 1u << 17;
inline constexpr std::uint32_t kBitMoved = 1u << 19;
inline constexpr std::uint32_t kBitStayed = 1u << 20;
inline constexpr std::uint32_t kBitSpecial = 1u << 26;
inline constexpr std::int32_t kEndRowKind = 0x80;

// The cells of a row after its header word, read column by column: a cell
// left is consumed and converted (one that does not convert gives the
// column's default); without one the column takes its default.
class cell_cursor_t {
 public:
  cell_cursor_t(const dynamic_value_t* begin, const dynamic_value_t* end, const packed_string_table_t* strings,
                std::uint32_t row_flags)
      : next_(begin), end_(end), strings_(strings), row_flags_(row_flags) {}

  // The header's bits 16-26 (header AND 0x7ff0000).
  std::uint32_t row_flags() const { return row_flags_; }
  bool flag(unsigned bit) const { return (row_flags_ >> bit) & 1u; }
  std::size_t left() const { return static_cast<std::size_t>(end_ - next_); }

  std::int32_t integer(std::int32_t fallback);
  std::int32_t optional_integer() { return integer(0); }
  double real(double fallback);
  float real_float(float fallback);
  bool truth(bool fallback);
  basic_string_t<char> text();

 private:
  const dynamic_value_t* take();

  const dynamic_value_t* next_;
  const dynamic_value_t* end_;
  const packed_string_table_t* strings_;
  std::uint32_t row_flags_;
};

// One entry of the table.
struct motion_t {
  basic_string_t<char> motion_name;  // empty when the entry gives none
  std::uint32_t end_flags = 0;       // the end row's bits 16-26
  double end_offset = 0.0;
  std::int32_t end_key = 0;          // 0 without an end row
  part_group_t parts;                // always
  part_group_t parts_multi;          // multi_count >= 2
  part_group_t parts_special;        // multi_count < 2, special targets
  part_group_t parts_plain;          // multi_count < 2, no special targets
  part_group_t parts_moved;          // the acting unit moved
  part_group_t parts_stayed;         // it did not
  bool has_prepass = false;
  bool has_damage = false;
  bool has_flash = false;
  std::int32_t number = 0;  // bit 0: the knock-back part keeps no hold token

  // The prepass, once per action before play: the parts that ask for it
  // adjust the timing record, then the end row extends it.
  void prepare(play_context_t* ctx, action_t* action, timing_record_t* timing) const;
  // The play pass: every part of the chosen groups at its time from the
  // track origins, parts of one time sharing one wait per track.
  void play(timing_tracks_t* tracks, play_context_t* ctx, action_t* action, timing_record_t* timing,
            bool follow_up) const;
};

using motion_key_t = std::pair<std::int32_t, std::int32_t>;  // (motion id, motion set)
using motion_table_t = std::map<motion_key_t, motion_t>;

// The table; read from "btMotion" (file id 5) when there is none. A missing
// or unreadable file gives an empty table until the next reset.
const motion_table_t& motion_table();
// (id, set) when set is not 0 and present, else (id, 0); null without
// either.
const motion_t* find_motion(std::int32_t motion_id, std::int32_t motion_set);
// Drops the table (the game-state reset runs it).
void drop_motion_table();
// How often the file was read since start-up (tests).
std::size_t motion_table_reads();

// Walks a packed "btMotion" document into `table`, merging into entries
// already there.
void load_motion_table(motion_table_t& table, const std::uint8_t* begin, const std::uint8_t* end);

// Builds the part of `kind` from the row's cells and appends it at
// into[key][offset], raising the motion's flags; kinds that make no part
// file nothing. Returns the part (null for those kinds).
part_ptr make_part(motion_t& motion, part_group_t& into, std::int32_t kind, std::int32_t key, cell_cursor_t& cells,
                   double offset);
// A part maker of one kind: reads its columns from the cursor.
using part_maker_t = part_ptr (*)(cell_cursor_t& cells);
// The maker of a kind; null for a kind that makes no part.
part_maker_t part_maker(std::int32_t kind);

// The time of a timing bit (0x100 ... 0x1000) of the record; point3 for 0.
double timing_bit_time(const timing_record_t& timing, std::uint32_t bit);
// The timing bit after `bit` in the order 0x100 ... 0x1000 that `key` holds;
// 0 without one.
std::uint32_t next_timing_bit(std::int32_t key, std::uint32_t bit);
// A key with two timing bits: T2 when T2 equals the offset, else
// T2 + (offset - T2) * T1.
double two_bit_time(double t1, double t2, double offset);
// The time of a (key, offset) pair, in seconds from the action's start.
double timing_time(const timing_record_t& timing, std::int32_t key, double offset);

// Whether the acting unit moved: its record has a motion, or its first
// cell changed.
bool user_moved(const action_t& action);
// The group for the action's target count and for its movement.
const part_group_t& count_group(const motion_t& motion, const action_t& action);
const part_group_t& move_group(const motion_t& motion, const action_t& action);
// Plays one group from the two track origins.
void play_part_group(const part_group_t& group, timing_tracks_t* tracks, play_context_t* ctx, action_t* action,
                     timing_record_t* timing, const motion_t* motion, bool follow_up);

}  // namespace varune::battle::act

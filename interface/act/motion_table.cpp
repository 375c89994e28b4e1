/*
 * Turns the packed btMotion document into motion_t entries and runs them against an action.
 * Loading goes by id, then set, then row; a row that makes a part is filed under the timing key
 * and offset in force at that point, in one or more groups. Lookups load the table on demand into
 * one static state, which a reset empties. For an action, prepare has to come before play: it lets
 * parts change the timing record and stretches it by the end row, and play then reads those times
 * to hang the parts of the three matching groups on the two tracks.
 */
#include "interface/act/motion_table.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "data/game_reset.h"
#include "interface/act/cue_parts.h"
#include "interface/act/damage_parts.h"
#include "interface/act/look_parts.h"
#include "interface/act/move_parts.h"
#include "interface/act/step_part.h"
#include "platform/file_access.h"
#include "platform/file_path.h"
#include "sys/codepage.h"
#include "sys/local_alloc.h"

namespace varune::battle::act {

namespace detail_motion_table {

struct table_state_t {
  std::unique_ptr<motion_table_t> table;
  std::size_t reads = 0;
};

table_state_t& state() {
  static table_state_t s;
  return s;
}

bool is_number(const dynamic_value_t& cell) {
  const unsigned type = cell.type();
  return type == packed_int || type == packed_uint || type == packed_real;
}

bool is_null(const dynamic_value_t& cell) { return cell.is_scalar() && cell.type() == packed_null; }

std::int32_t key_number(const basic_string_t<char>& key) { return packed_text_to_int32(key.view()); }

// The header word: an integer (texts as by atoi); any other cell is 0.
std::uint32_t header_word(const dynamic_value_t& cell, const packed_string_table_t* strings) {
  if (!cell.is_scalar()) return 0;
  const auto v = value_as_int32(cell.data, cell.end, strings);
  return v.ok ? static_cast<std::uint32_t>(v.value) : 0u;
}

// Files the rows of one motion array into `motion`.
void file_motion(motion_t& motion, const dynamic_value_t& array, const packed_string_table_t* strings) {
  const std::vector<dynamic_value_t>& cells = array.elements;
  std::size_t i = 0;
  // The leading slots are positional. The number may be left out, but the next cell is consumed as
  // the name unless it is null, so a row put there would be lost as an empty name. A null stays in
  // place and the loop below skips it as a non-array.
  if (i < cells.size() && is_number(cells[i])) {
    const auto v = value_as_int32(cells[i].data, cells[i].end, strings);
    motion.number = v.ok ? v.value : 0;
    ++i;
  }
  if (i < cells.size() && !is_null(cells[i])) {
    const dynamic_value_t& name = cells[i];
    // Cleared first because loading may merge into an entry that already has a name; a null name
    // cell leaves the earlier one.
    motion.motion_name = {};
    if (name.is_scalar()) {
      auto text = value_to_text(name.data, name.end, strings);
      if (text.ok) motion.motion_name = std::move(text.value);
    }
    ++i;
  }
  std::int32_t key = 0x100;
  double offset = 0.0;
  for (; i < cells.size(); ++i) {
    const dynamic_value_t& row = cells[i];
    if (!row.is_array() || row.elements.empty()) continue;
    const dynamic_value_t* first = row.elements.data();
    const dynamic_value_t* last = first + row.elements.size();
    const std::uint32_t header = header_word(*first, strings);
    // A timing row files no part; it sets key and offset for the rows after it until the next
    // timing row. The offset goes back to 0 first, so a row without a usable second cell does not
    // inherit the previous one.
    if (header & kTimingBits) {
      key = static_cast<std::int32_t>(header & kTimingBits);
      offset = 0.0;
      if (row.elements.size() > 1 && row.elements[1].is_scalar()) {
        const auto v = value_as_double(row.elements[1].data, row.elements[1].end, strings);
        if (v.ok) offset = v.value;
      }
      continue;
    }
    const std::int32_t kind = static_cast<std::int32_t>(header & 0xffu);
    const std::uint32_t flags = header & kRowFlagMask;
    // The end row takes the key and offset in force where it stands; with several, the last one
    // wins. It is caught before the maker test, which has no kind 0x80 and would drop it.
    if (kind == kEndRowKind) {
      motion.end_key = key;
      motion.end_offset = offset;
      motion.end_flags = flags;
      continue;
    }
    if (!part_maker(kind)) continue;
    // The maker uses up its cursor, so each group gets a fresh one and its own part object.
    const auto file_into = [&](part_group_t& group) {
      cell_cursor_t cursor(first + 1, last, strings, flags);
      make_part(motion, group, kind, key, cursor, offset);
    };
    // The target-count bits win over the movement bits: a row with kBitMulti, kBitSpecial and
    // kBitMoved goes to parts_multi and parts_special but not to parts_moved.
    const bool counted = (flags & (kBitMulti | kBitSpecial | kBitPlain)) != 0;
    if (flags & kBitMulti) file_into(motion.parts_multi);
    if (flags & kBitSpecial) file_into(motion.parts_special);
    if (flags & kBitPlain) file_into(motion.parts_plain);
    if (counted) continue;
    if (flags & kBitMoved) file_into(motion.parts_moved);
    else if (flags & kBitStayed) file_into(motion.parts_stayed);
    else file_into(motion.parts);
  }
}

void on_reset() { drop_motion_table(); }

}  // namespace detail_motion_table

// ---- the cell cursor ----

const dynamic_value_t* cell_cursor_t::take() {
  // At the end this returns null without moving, so a short row is valid: a shake row with one
  // cell sets its amplitude and leaves the duration at the default 0.5.
  if (next_ == end_) return nullptr;
  return next_++;
}

std::int32_t cell_cursor_t::integer(std::int32_t fallback) {
  const dynamic_value_t* cell = take();
  if (!cell || !cell->is_scalar()) return fallback;
  const auto v = value_as_int32(cell->data, cell->end, strings_);
  return v.ok ? v.value : fallback;
}

double cell_cursor_t::real(double fallback) {
  const dynamic_value_t* cell = take();
  if (!cell || !cell->is_scalar()) return fallback;
  const auto v = value_as_double(cell->data, cell->end, strings_);
  return v.ok ? v.value : fallback;
}

float cell_cursor_t::real_float(float fallback) {
  const dynamic_value_t* cell = take();
  if (!cell || !cell->is_scalar()) return fallback;
  const auto v = value_as_float(cell->data, cell->end, strings_);
  return v.ok ? v.value : fallback;
}

bool cell_cursor_t::truth(bool fallback) {
  const dynamic_value_t* cell = take();
  if (!cell || !cell->is_scalar()) return fallback;
  const auto v = value_to_bool(cell->data, cell->end, strings_);
  return v.ok ? v.value : fallback;
}

basic_string_t<char> cell_cursor_t::text() {
  const dynamic_value_t* cell = take();
  if (!cell || !cell->is_scalar()) return {};
  auto v = value_to_text(cell->data, cell->end, strings_);
  return v.ok ? std::move(v.value) : basic_string_t<char>{};
}

// ---- the factory ----

part_maker_t part_maker(std::int32_t kind) {
  // Kinds 6 to 8, 10, 11 and 13 have no maker, and file_motion skips their rows. Kinds 25 and 27
  // do get a part with an empty play, so their time still takes its place in the group.
  switch (kind) {
    case 1: return &make_step_part;
    case 2: return &make_damage_part;
    case 3: return &make_se_part;
    case 4: return &make_hitmark_part;
    case 5: return &make_effect_part;
    case 9: return &make_shake_part;
    case 12: return &make_warp_part;
    case 14: return &make_user_move_part;
    case 15: return &make_voice_part;
    case 16: return &make_blow_part;
    case 17: return &make_singly_part;
    case 18: return &make_alpha_part;
    case 19: return &make_valets_flash_part;
    case 20: return &make_recipro;
    case 21: return &make_scale_part;
    case 22: return &make_end_regard_part;
    case 23: return &make_resume_music_part;
    case 24: return &make_dark_part;
    case 25: return &make_support_part;
    case 26: return &make_passive_anime_part;
    case 27: return &make_pause_bogey_part;
    case 28: return &make_rise_part;
    case 29: return &make_fall_part;
    default: return nullptr;
  }
}

part_ptr make_part(motion_t& motion, part_group_t& into, std::int32_t kind, std::int32_t key, cell_cursor_t& cells,
                   double offset) {
  const part_maker_t maker = part_maker(kind);
  if (!maker) return nullptr;
  part_ptr part = maker(cells);
  if (!part) return nullptr;
  // The flags describe the whole motion, even when the part sits in a group that a given action
  // does not choose. Once has_prepass is set, prepare calls on_play on the parts of the chosen
  // groups without asking each one again.
  if (part->needs_prepass()) motion.has_prepass = true;
  if (part->is_damage()) motion.has_damage = true;
  if (part->is_flash()) motion.has_flash = true;
  into[key][offset].push_back(part);
  return part;
}

// ---- loading ----

void load_motion_table(motion_table_t& table, const std::uint8_t* begin, const std::uint8_t* end) {
  const dynamic_document_t doc = decode_dynamic_value(begin, end);
  if (!doc.root.is_table()) return;
  const packed_string_table_t* strings = doc.strings.get();
  for (const dynamic_member_t& id_member : doc.root.members) {
    if (!id_member.second.is_table()) continue;
    const std::int32_t motion_id = detail_motion_table::key_number(id_member.first);
    for (const dynamic_member_t& set_member : id_member.second.members) {
      const dynamic_value_t& array = set_member.second;
      if (!array.is_array() || array.elements.empty()) continue;
      const std::int32_t motion_set = detail_motion_table::key_number(set_member.first);
      detail_motion_table::file_motion(table[{motion_id, motion_set}], array, strings);
    }
  }
}

const motion_table_t& motion_table() {
  auto& s = detail_motion_table::state();
  if (s.table) return *s.table;
  // The empty table is stored before the file is touched, so a failed read is not repeated on the
  // next lookup. The counter goes up before the path is looked up, so it includes failed attempts.
  s.table = std::make_unique<motion_table_t>();
  add_reset_hook(reset_hook_t::presentation_tables, &detail_motion_table::on_reset);
  ++s.reads;
  const char* path = GetFilePath(CurrentDataPathTable, 5, "btMotion");
  if (!path) return *s.table;
  const std::wstring wide = sys::Cp932ToWide(path);
  const sys::LocalBlock block = LoadFileBlockW(wide.c_str());
  if (!block) return *s.table;
  load_motion_table(*s.table, block.data(), block.data() + block.size());
  return *s.table;
}

const motion_t* find_motion(std::int32_t motion_id, std::int32_t motion_set) {
  const motion_table_t& table = motion_table();
  if (motion_set != 0) {
    const auto it = table.find({motion_id, motion_set});
    if (it != table.end()) return &it->second;
  }
  const auto it = table.find({motion_id, 0});
  return it == table.end() ? nullptr : &it->second;
}

// Destroys the entries, so references from motion_table and pointers from find_motion must not be
// kept across a reset.
void drop_motion_table() { detail_motion_table::state().table.reset(); }

std::size_t motion_table_reads() { return detail_motion_table::state().reads; }

// ---- timing keys ----

namespace detail_motion_table {
constexpr std::array<std::uint32_t, 5> kTimingOrder = {0x100, 0x200, 0x400, 0x800, 0x1000};
}

double timing_bit_time(const timing_record_t& timing, std::uint32_t bit) {
  switch (bit) {
    case 0x100: return 0.0;
    case 0x200: return timing.point0;
    case 0x400: return timing.point1;
    case 0x800: return timing.hit;
    case 0x1000: return timing.point2;
    default: return timing.point3;
  }
}

// Bits up to and including `bit` are passed over: key 0x600 gives 0x200 for bit 0, then 0x400,
// then 0.
std::uint32_t next_timing_bit(std::int32_t key, std::uint32_t bit) {
  const auto k = static_cast<std::uint32_t>(key);
  bool past = bit == 0;
  for (const std::uint32_t b : detail_motion_table::kTimingOrder) {
    if (past && (k & b)) return b;
    if (b == bit) past = true;
  }
  return 0;
}

// The first time acts as a factor here: T1 0.25, T2 2.0 and offset 4.0 give 2.0 + 2.0 * 0.25 =
// 2.5. With 0x100 as the first bit T1 is 0, and the result is T2 whatever the offset.
double two_bit_time(double t1, double t2, double offset) {
  if (t2 == offset) return t2;
  return t2 + (offset - t2) * t1;
}

// The two lowest timing bits count and a third is ignored. Key 0 gives point3 + offset, so a
// motion without an end row ends at point3 itself and prepare extends nothing.
double timing_time(const timing_record_t& timing, std::int32_t key, double offset) {
  const std::uint32_t first = next_timing_bit(key, 0);
  const double t1 = timing_bit_time(timing, first);
  if (first == 0) return t1 + offset;
  const std::uint32_t second = next_timing_bit(key, first);
  if (second == 0) return t1 + offset;
  return two_bit_time(t1, timing_bit_time(timing, second), offset);
}

// ---- the passes ----

bool user_moved(const action_t& action) {
  return action.user.has_motion() || action.user.from.x0 != action.user.to.x0 ||
         action.user.from.y0 != action.user.to.y0;
}

const part_group_t& count_group(const motion_t& motion, const action_t& action) {
  if (action.multi_count >= 2) return motion.parts_multi;
  if (action.special_targets.empty()) return motion.parts_plain;
  return motion.parts_special;
}

const part_group_t& move_group(const motion_t& motion, const action_t& action) {
  return user_moved(action) ? motion.parts_moved : motion.parts_stayed;
}

void motion_t::prepare(play_context_t* ctx, action_t* action, timing_record_t* timing) const {
  if (has_prepass) {
    for (const part_group_t* group : {&parts, &count_group(*this, *action), &move_group(*this, *action)}) {
      for (const auto& [key, offsets] : *group) {
        for (const auto& [offset, list] : offsets) {
          if (list.empty()) continue;
          // Computed from the record as the parts before it left it, so a part that shifts point0
          // also moves the lists visited later.
          const double t = timing_time(*timing, key, offset);
          for (const part_ptr& part : list) part->on_play(ctx, action, t, timing);
        }
      }
    }
  }
  const double end = timing_time(*timing, end_key, end_offset);
  if (!(end > timing->point3)) return;
  timing->point3 = end;
  // An end row without target-count bits also pulls point2 and end up to its time: with point2
  // 1.5, point3 2.0, end 2.5 and an end row at 3.0, all three become 3.0. With kBitPlain and
  // multi_count 1, point3 alone changes.
  const bool counted = (end_flags & (kBitMulti | kBitPlain | kBitSpecial)) != 0;
  const bool multi = action->multi_count >= 2 &&
                     ((end_flags & kBitMulti) ||
                      (!action->special_targets.empty() && (end_flags & (kBitPlain | kBitSpecial))));
  if (!counted || multi) {
    timing->point2 = std::max(timing->point2, end);
    timing->end = std::max(timing->end, timing->point3);
  }
}

void play_part_group(const part_group_t& group, timing_tracks_t* tracks, play_context_t* ctx, action_t* action,
                     timing_record_t* timing, const motion_t* motion, bool follow_up) {
  const pred_pair_t origins{tracks->a.origin, tracks->b.origin};
  pred_pair_t preds = origins;
  double last = 0.0;
  // The maps are ordered by key, which need not be the order of time, so the pair of waits is
  // renewed whenever the time differs from the one before. Times of 0 or less use the track
  // origins.
  for (const auto& [key, offsets] : group) {
    for (const auto& [offset, list] : offsets) {
      if (list.empty()) continue;
      const double t = timing_time(*timing, key, offset);
      if (t != last) {
        last = t;
        preds = t > 0.0 ? pred_pair_t{tracks->a.timing_at(t), tracks->b.timing_at(t)} : origins;
      }
      // The pair is a local that later times overwrite, so a part must copy the nodes it needs and
      // not keep the pointer.
      for (const part_ptr& part : list) part->play(&preds, ctx, action, t, timing, motion, follow_up);
    }
  }
}

void motion_t::play(timing_tracks_t* tracks, play_context_t* ctx, action_t* action, timing_record_t* timing,
                    bool follow_up) const {
  play_part_group(parts, tracks, ctx, action, timing, this, follow_up);
  play_part_group(count_group(*this, *action), tracks, ctx, action, timing, this, follow_up);
  play_part_group(move_group(*this, *action), tracks, ctx, action, timing, this, follow_up);
}

}  // namespace varune::battle::act

#pragma once
// The puppet info table "btPuppet": for each kind letter and puppet name,
// the motions a puppet can play (a timeline of part animations, timing
// marks, events, a follow-up motion and a depth-bias override), the names
// of points on the puppet and which of them carry shadows. Loaded once and
// shared by every live puppet; freed with the last one and read again by
// the next. Main thread only.
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "puppet/events.h"
#include "vlib/basic_string.h"

namespace varune::puppet {

// One step of a motion. `mask`: bit 0 duration, bit 1 count, bit 2 offset,
// bit 3 name; bits 4-30 kept as read; bit 31 marks a timeline's end. The
// duration and the count are separate fields, so a part with both keeps
// both (the duration spaces the timeline, the count goes to the play).
struct anime_part_t {
  static constexpr std::uint32_t kDuration = 1u << 0;
  static constexpr std::uint32_t kCount = 1u << 1;
  static constexpr std::uint32_t kOffset = 1u << 2;
  static constexpr std::uint32_t kName = 1u << 3;
  static constexpr std::uint32_t kEnd = 1u << 31;

  std::uint32_t mask = 0;
  double duration = 0.0;
  std::int32_t count = 0;
  double offset = 0.0;
  string_t name;  // upper case
};

// A motion as loaded, before it is compiled into its timeline.
struct anime_src_t {
  std::shared_ptr<std::vector<anime_part_t>> parts;
  double L = 0.0;
  double H = 0.0;
  double D = std::numeric_limits<double>::quiet_NaN();
  bool has_hd = false;
};

// The timing block of a motion, handed to callers of the direct play.
struct anime_timing_t {
  double mark_l = 0.0;
  double mark_h = 0.0;
  double mark_d = 0.0;
  double length = 0.0;
  bool has_hd = false;
};

// One motion: its source until it is first resolved, then its timeline.
struct anime_inf_t {
  std::unique_ptr<anime_src_t> source = std::make_unique<anime_src_t>();
  std::multimap<double, anime_part_t> timeline;
  std::multimap<double, std::unique_ptr<event_t>> events;
  anime_timing_t timing;
  string_t follow_up;  // upper case; empty: none
  float bias = std::numeric_limits<float>::quiet_NaN();
};

using motion_map_t = std::unordered_map<string_t, std::shared_ptr<anime_inf_t>, string_hash_t, string_equal_t>;

struct puppet_entry_t {
  motion_map_t motions;
  motion_map_t synthetic_once;  // made up for direct plays of missing names
  motion_map_t synthetic_own;   // made up for requests of missing names
  std::int32_t form_flag = 0;
  std::int32_t model_flag = 0;
  std::vector<std::string> locater_names;  // case kept
  std::vector<std::int32_t> shadow_anchors;  // indices into locater_names, all >= 0
};

using puppet_group_t = std::unordered_map<string_t, puppet_entry_t, string_hash_t, string_equal_t>;

// The loaded table: kind letter → puppet name → entry.
struct shared_t {
  std::map<char, puppet_group_t> groups;

  // Both insert an empty record when absent.
  puppet_group_t& group(char kind) { return groups[kind]; }
  puppet_entry_t& entry(char kind, const string_t& name) { return groups[kind][name]; }
  // Without insertion; null when absent.
  puppet_entry_t* find(char kind, const string_t& name);
};

// Fills the table from one packed value document. False (the table left
// with what was read, empty when nothing) with the reason logged when the
// document cannot be read.
bool load_puppet_table(shared_t& table, const std::uint8_t* begin, const std::uint8_t* end);
// Reads "btPuppet" (file id 5) into the table; a missing file leaves it empty.
void load_puppet_table(shared_t& table);
// The live table, or a new one read from the file when none lives.
std::shared_ptr<shared_t> acquire_shared();

// A name as the table keeps it: ASCII letters upper-cased.
string_t upper_name(std::string_view text);

}  // namespace varune::puppet

#pragma once
// Levels from experience, level caps, and the skill lists of a unit at a
// level (its master row's entries and the deviltry skill set).
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "data/info_tables.h"

namespace varune::info {

// Kinds of a level change.
enum class level_result : std::int32_t {
  fell = -1,
  unchanged = 0,
  rose = 1,
  new_highest = 2,
};

// The outcome of a level change: kind, highest level before and after (both
// 0 when nothing changed).
struct level_result_t {
  std::int32_t kind = 0;
  std::int32_t highest_before = 0;
  std::int32_t highest_after = 0;
};

// 0 for n < 1, INT_MAX from the number of level rows on, else the
// experience of row n.
std::int32_t levelinf_threshold(std::int32_t n);

// Kind 0: configuration id 6 (default 100); kind 2: 32767; others
// configuration id 8 (default 100).
std::int32_t level_cap(std::int32_t kind);

// The level record of a player, companion or unit.
struct level_state_t {
  std::int32_t level = 0;
  std::int32_t highest = 0;
  std::int32_t experience = 0;

  // Mode 1 zeroes the experience first; then it is clamped to the level's
  // band and the highest level raised to the level.
  void clamp_exp(std::int32_t mode);
  // cap <= 0: level 1, experience 0. Otherwise min(level, cap), clamping
  // the experience when the level changes (or always when mode != 0).
  level_result_t set_level(level_result_t& out, std::int32_t cap, std::int32_t new_level, std::int32_t mode);
  // Experience (at least 0) and the level it reaches, capped.
  level_result_t set_exp(level_result_t& out, std::int32_t new_experience, std::int32_t cap);
};
static_assert(sizeof(level_state_t) == 12);

// An element of skill lists: an entry inside a table row (valid while the
// tables stay loaded), a value and a flag the builders set to 0 and 1.
struct skill_entry_ref_t {
  const skill_entry_t* entry = nullptr;
  std::int32_t value = 0;
  std::uint8_t flag = 1;
};

// The order of skill lists: the file position of the entry's skill row
// (INT_MAX without an entry or a row).
bool skill_entry_ref_less(const skill_entry_ref_t& a, const skill_entry_ref_t& b);

// The master row's entries of `id` at a level and a rank: from <= level <
// to, or (rank entries, from 32767) to <= rank; every entry once the rank
// reaches 32767.
std::vector<skill_entry_ref_t> master_entries_at(std::int32_t id, std::int32_t level, std::int32_t rank);

// The deviltry skill set at a level.
struct skill_set_t {
  std::vector<skill_entry_ref_t> skills;
  std::int32_t highest_key = 0;
  std::map<std::int32_t, float> steps;

  static skill_set_t build_for_level(std::int32_t level);
};

class skill_set_holder_t {
 public:
  // Stores a new set (or none), destroying the one held before.
  void reset(std::unique_ptr<skill_set_t> set = nullptr) { set_ = std::move(set); }
  const skill_set_t* get() const { return set_.get(); }

 private:
  std::unique_ptr<skill_set_t> set_;
};

// The program-wide skill set holder (empty at start).
skill_set_holder_t& skill_set_holder();

}  // namespace varune::info

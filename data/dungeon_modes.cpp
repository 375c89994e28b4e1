/*
 * Keeps one process-wide mode state and answers lookups in the floor and difficulty tables.
 * Setting the mode rewrites the rank, value, flag and the derived plain byte together, and a reset
 * restores the defaults. The difficulty lookup falls back to a constant row built on first use, so
 * its result can be read without a null test.
 */
#include "data/dungeon_modes.h"

#include <algorithm>
#include <string>

namespace varune::data {

game_mode_state_t& game_mode_state() {
  static game_mode_state_t state;
  return state;
}

void set_game_mode(std::int32_t mode, std::int32_t rank, std::int32_t value, std::uint8_t flag) {
  game_mode_state_t& s = game_mode_state();
  s.mode = mode;
  // Mode 2 with rank 0 gives rank 1 and plain 0; mode 0 with rank -5 gives rank 0 and plain 1.
  s.maze_rank = std::max(std::min(rank, 3), mode != 0 ? 1 : 0);
  s.maze_value = value;
  s.maze_flag = flag;
  s.plain = s.maze_rank <= 0;
}

void reset_game_mode() { game_mode_state() = game_mode_state_t{}; }

string_t game_mode_name(std::int32_t mode) {
  switch (mode) {
    case 0: return string_t("Normal");
    case 1: return string_t("Kaerazu");
    case 2: return string_t("_rouge");
    case 3: return string_t("Kodoku");
    default: return string_t(std::to_string(mode));
  }
}

const info::floorinf_t* find_floorinf(std::int32_t id) {
  if ((static_cast<std::uint32_t>(id) >> 24) == 0x25u) {
    for (const info::floorinf_t& row : info::floor_table().rows())
      if (row.stage_id() == id) return &row;
    return nullptr;
  }
  return info::floor_table().find(id);
}

const info::difficultyinf_t& default_difficultyinf() {
  static const info::difficultyinf_t row = [] {
    info::difficultyinf_t r{};
    for (std::size_t at : {12u, 16u, 20u, 24u, 188u}) fld_detail::store_f32(r.bytes + at, 1.0f);
    return r;
  }();
  return row;
}

const info::difficultyinf_t* find_difficultyinf(std::int32_t d) {
  const auto rows = info::difficulty_table().rows();
  if (d == 0 || rows.empty()) {
    if (d == 0) {
      const info::difficultyinf_t* row = info::difficulty_table().find(0);
      if (row) return row;
    }
    return &default_difficultyinf();
  }
  if (d < 0) {
    // With ascending ids -20, -10 and 0, d = -15 picks -10, so an absent id moves towards zero.
    const auto it = std::find_if(rows.begin(), rows.end(), [d](const auto& r) { return r.id() >= d; });
    return it == rows.end() ? &rows.front() : &*it;
  }
  // With ids 10 and 20, d = 15 picks 10.
  const auto it = std::find_if(rows.rbegin(), rows.rend(), [d](const auto& r) { return r.id() <= d; });
  return it == rows.rend() ? &rows.back() : &*it;
}

const std::int16_t* band_lookup(std::int32_t value, const std::int16_t* pairs, const std::int16_t* fallback) {
  for (int i = 0; i < 6; ++i) {
    const std::int16_t threshold = pairs[2 * i];
    if (threshold == 0) return fallback;
    // For pairs (30, 5) and (60, 8), a value of 31 returns a pointer to the 8.
    if (threshold >= value) return &pairs[2 * i + 1];
  }
  return fallback;
}

}  // namespace varune::data

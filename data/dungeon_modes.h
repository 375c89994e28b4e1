#pragma once
// The dungeon mode state, the floor and difficulty lookups and the band
// lookup over difficulty rows.
#include <cstdint>

#include "data/info_tables.h"
#include "vlib/basic_string.h"

namespace varune::data {

struct game_mode_state_t {
  std::int32_t mode = 0;
  std::int32_t maze_rank = 0;
  std::int32_t maze_value = 0;
  std::uint8_t maze_flag = 0;
  std::uint8_t plain = 1;
  // The floor set-up's mode byte, kept as the floor's summon block (no
  // summons while set); set_game_mode leaves it.
  std::uint8_t summon_block = 0;
};

game_mode_state_t& game_mode_state();
// Rank limited to 3, then raised to 1 (mode != 0) or 0; plain = rank <= 0.
void set_game_mode(std::int32_t mode, std::int32_t rank, std::int32_t value, std::uint8_t flag);
void reset_game_mode();
// "Normal", "Kaerazu", "_rouge", "Kodoku", else the decimal digits.
string_t game_mode_name(std::int32_t mode);

// A stage id (top byte 0x25) gives the stage's first floor.
const info::floorinf_t* find_floorinf(std::int32_t id);
// Never null: the built-in row stands in wherever the table gives none.
const info::difficultyinf_t* find_difficultyinf(std::int32_t d);
const info::difficultyinf_t& default_difficultyinf();

// The value of the first of six (threshold, value) pairs whose threshold
// reaches `value`; `fallback` at a zero threshold or past the six.
const std::int16_t* band_lookup(std::int32_t value, const std::int16_t* pairs, const std::int16_t* fallback);

}  // namespace varune::data

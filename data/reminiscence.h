#pragma once
// Reminiscences: 32 collectable memories, each held when the script
// variable "Tuisou%02u" is nonzero. The table "btReminiscence" gives each
// floor a mask and the key range of the rows that make up its dungeon.
#include <cstdint>
#include <optional>
#include <vector>

namespace varune::data {

// The flag name of reminiscence k; valid until four further calls.
const char* tuisou_name(std::uint32_t k);
std::uint32_t reminiscence_mask(std::int32_t floor_id);
struct reminiscence_counts_t {
  std::int32_t held = 0;
  std::int32_t total = 0;
};
reminiscence_counts_t reminiscence_counts(std::int32_t floor_id);
std::vector<std::int32_t> reminiscence_numbers(std::int32_t floor_id);
// Sets the flag to 1 unless it is held already (false); with save, also
// into the global game data.
bool carry_reminiscence_flag(const char* name, bool save);
// The script argument: a stage id (top byte 0x25) becomes its first
// floor's id; nullopt for a stage without a floor.
std::optional<std::int32_t> reminiscence_floor_of(std::int32_t id);

}  // namespace varune::data

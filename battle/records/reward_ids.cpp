/*
 * Builds reward ids by packing bit fields, and passes rare-drop trials on to the caller's entry.
 */
#include "battle/records/reward_ids.h"

#include "vlib/rng.h"

namespace varune::battle {

std::uint32_t make_kotodama_id(std::uint32_t a, std::uint32_t b) {
  if (a == 0 || b == 0) return 0;
  // Example: a = 1234 gives g = 1230, and with b = 3 the id is 0x083004CE.
  const std::uint32_t g = (a & 0xFFFFFFu) / 10u * 10u;
  const std::uint32_t kind = b & 15u;
  if (kind == 0 && g == 0) return 0;
  return 0x08000000u | (kind << 20) | g;
}

bool streak_chance_of(streak_chance_t& entry, double chance) { return entry.roll(chance); }

}  // namespace varune::battle

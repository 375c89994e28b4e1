/*
 * Keeps a floor's condition bits as separate source words and their union: flags[0] is derived
 * from flags[1] to flags[4] and gacnd, so recompute_flags has to run after a source bit is set.
 */
#include "battle/floor_state.h"

#include "data/game_record.h"
#include "data/info_tables.h"

namespace varune::battle {

floor_state_t::floor_state_t(const info::difficultyinf_t* difficulty) { start(difficulty); }

void floor_state_t::start(const info::difficultyinf_t* difficulty) {
  flags = {0, 0, 0, 0, 0};
  condition_level = 0;
  data::set_ivalue(25, 0);
  // The difficulty's flag word: bit 0 turns on the difficulty bits.
  if (difficulty && (difficulty->get(info::fields::difficulty::flags) & info::fields::kShowAllTraps) != 0) {
    flags[1] |= 0x7Fu;
    recompute_flags();
  }
}

void floor_state_t::recompute_flags() {
  // Built afresh, so bits no longer in a source drop out.
  std::uint32_t combined = flags[1] | flags[2] | flags[3] | flags[4];
  for (const auto& source : gacnd) combined |= source.second;
  flags[0] = combined;
}

}  // namespace varune::battle

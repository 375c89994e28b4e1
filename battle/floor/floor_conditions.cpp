// The floor's condition word (weather) and the turn milestones.
#include <algorithm>

#include "battle/records/btText.h"
#include "battle/records/decision_serial.h"
#include "battle/floor/floor_select.h"
#include "battle/scene/system.h"
#include "data/dungeon_records.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/info_tables.h"

namespace varune::battle {

namespace detail_floor_conditions {

// Rolls the floor's weather into a bit word and fires effects once enough turns have passed on the
// floor. A fired milestone sets rate_index, which scaled_amount uses to choose its rate.
// milestone_next caches the next threshold between checks, with 0 asking for a new search and
// kNoMilestone meaning that none is left.
constexpr std::uint32_t kRestFloor = 2;
constexpr std::uint32_t kBossFloor = 3;
constexpr std::uint32_t kNoMilestone = 0x7FFFFFFFu;

// The type sits in bits 16 to 23: a word of 0x00030000 gives 3, a boss floor.
std::uint32_t floor_type(const floor_entry_t& entry) {
  return (static_cast<std::uint32_t>(entry.floor_word) >> 16) & 0xFFu;
}

// A uniform real in [0, 1) from the dungeon record's first generator; the
// record's saved bytes are stale afterwards.
double dungeon_draw() { return dungeon_uniform_draw(); }

// Tries weather kind k with chance c; on success byte 0 = k.
bool try_weather(std::uint32_t& word, std::uint32_t kind, float chance, const floor_entry_t& entry) {
  if (!(chance > 0.0f)) return false;
  const auto seen = static_cast<std::uint32_t>(data::get_ivalue(36));
  // A kind not seen before succeeds at any chance above 0, without a draw, and bit 0x100 marks
  // that first time.
  if ((seen & (1u << kind)) == 0) {
    data::set_ivalue(36, static_cast<std::int32_t>(seen | (1u << kind)));
    word = (word & ~0xFFu) | kind | 0x100u;
    return true;
  }
  // The order matters: boss floors and chances of 1 or more succeed without advancing the dungeon
  // generator.
  if (floor_type(entry) == kBossFloor || chance >= 1.0f || static_cast<double>(chance) > dungeon_draw()) {
    word = (word & ~0xFFu) | kind;
    return true;
  }
  return false;
}

}  // namespace detail_floor_conditions

void roll_condition_word(std::uint32_t& word, const floor_entry_t& entry, const floor_terrain_t& terrain) {
  namespace d = detail_floor_conditions;
  word = 0;
  if (d::floor_type(entry) == d::kRestFloor || entry.dungeon_mode == 3 || !entry.floor_row) return;
  if (terrain.valid && (terrain.flags & 0x08) != 0) word |= 0x200u;
  if ((entry.floor_row->get(info::fields::floor_row::flags) & 0x04) != 0) return;
  // Kind 1 is tried only after kind 2 failed. A first-time kind 2 gives 0x502, plus 0x200 if the
  // terrain set it.
  if (d::try_weather(word, 2, terrain.chance2, entry)) word |= 0x400u;
  else if (d::try_weather(word, 1, terrain.chance1, entry)) word |= 0x200u;
}

void system_t::check_milestones(bool replay) {
  namespace d = detail_floor_conditions;
  checked_turn = turn_total;
  if (d::floor_type(floor_entry) == d::kRestFloor) return;
  const std::uint32_t elapsed = static_cast<std::uint32_t>(turn_total) - static_cast<std::uint32_t>(floor_start_turn);
  const std::int32_t count = data::config_int(53, 0);
  if (milestone_next != 0) {
    if (milestone_next <= elapsed && milestone_next < d::kNoMilestone) {
      fire_milestone(milestone_next_index, elapsed, count, replay);
    }
    return;
  }
  milestone_next = d::kNoMilestone;
  milestone_next_index = -1;
  for (std::int32_t i = count - 1; i >= 0; --i) {
    const std::int32_t threshold = std::max(data::config_int(54 + 3 * i, 0), 0);
    // The walk runs from the last milestone down and stops at the first one already passed, so it
    // relies on thresholds that rise with the index. With 10, 20 and 30 at turn 12, it fires the
    // first; the next check then stores 20.
    if (threshold <= milestone_passed) break;
    if (static_cast<std::uint32_t>(threshold) <= elapsed) {
      fire_milestone(i, elapsed, count, replay);
      if (!replay) break;
    } else {
      milestone_next = static_cast<std::uint32_t>(threshold);
      milestone_next_index = i;
    }
  }
}

void system_t::fire_milestone(std::int32_t index, std::uint32_t elapsed, std::int32_t count, bool replay) {
  milestone_next = 0;
  // The elapsed turns are stored, not the threshold, so lower milestones skipped by a long jump do
  // not fire later.
  milestone_passed = static_cast<std::int32_t>(elapsed);
  if (interface) {
    const auto main_node = interface->main_node();
    // A replay shows the milestone again but posts no log line.
    if (!replay) {
      text_builder_t text;
      expand_text_tags(text, 179 + index, 0);
      if (main_node) main_node->push(interface->post_log(decision_serial(), to_narrow_text(text.text)));
    }
    if (main_node) main_node->push(interface->milestone(index, replay));
  }
  milestone_final = count > 0 && index + 1 >= count;
  rate_index = index;
}

}  // namespace varune::battle

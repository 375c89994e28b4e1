#pragma once
// A trap under the player: whether it springs (suppression, the avoidance
// roll, a protective item), its presentation (act, voice, effect, reveal or
// removal) and what its class does (a skill effect, a floor exit with or
// without a question, a tuisou pick-up).
#include <cstdint>
#include <memory>

#include "battle/main/item_pickup.h"

namespace varune::info {
struct unitinf_t;
}

namespace varune::battle {

class main_t;
namespace unit {
class ltrap_t;
class unit_t;
}  // namespace unit

// The fields of a trap's definition row.
struct trap_definition_t {
  std::int32_t id = 0;      // the skill id of the effect classes
  std::int32_t kind = 0;    // 3 springs under suppression, 4 is avoidable
  std::int32_t cls = 0;     // 1..7: what the trap does
  std::int32_t act = 0;     // the act played for the player first
  std::int32_t effect = 0;  // the effect played at the player
  std::uint8_t flags = 0;   // 0x01 reveal, 0x02 remove, 0x04 hold 0.8 s

  static trap_definition_t of(const info::unitinf_t& row);
};

// Destination codes of the floor exits.
inline constexpr std::int32_t kExitDownward = static_cast<std::int32_t>(0x80000003u);
inline constexpr std::int32_t kExitUpward = static_cast<std::int32_t>(0x80000007u);
inline constexpr std::int32_t kExitOutside = static_cast<std::int32_t>(0x80000008u);

// Plays the trap; lines go to the queue's messages. `not_stepped`: the trap
// was only reached (kinds 4 and 5), so nothing of it happens but its line.
void spring_trap(main_t& main, sequence_result_t& result, unit::ltrap_t& trap, unit::unit_t& player,
                 floor_message_queue_t& queue, bool not_stepped);

// The trap's skill for the player; the resolver's result (0 without a skill
// row).
std::int32_t trap_skill_effect(main_t& main, unit::ltrap_t& trap, unit::unit_t& player, floor_message_queue_t& queue,
                               bool stepped);

// The tuisou held in script variable 39 (1..32) is taken: 1, else 0.
std::int32_t take_tuisou(main_t& main, const floor_message_queue_t::chain_t& node, const unit::ltrap_t& trap);

// The floor exit: a question (the falling classes ask with the trap's name),
// or the exit at once when no box could be made.
void ask_exit(main_t& main, std::shared_ptr<void>& box, const floor_message_queue_t::chain_t& node,
              const unit::ltrap_t& trap, const unit::unit_t& player, floor_message_queue_t& queue);

// The avoidance weight a unit adds: value x factor of its kind-13 passives.
double passive_weight(const unit::unit_t& unit);

}  // namespace varune::battle

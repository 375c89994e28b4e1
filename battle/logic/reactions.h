#pragma once
// What one use leaves behind besides its effects: counterattacks, reaction
// skills and alerts queued for the turn step, the routes and memories of
// struck NPCs, hidden traps revealed along the line of fire, the costs the
// party pays, the footprints, and the equipped-item trigger.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "battle/act/order.h"
#include "battle/logic/use.h"

namespace varune::info {
struct skillinf_t;
}
namespace varune::battle {
class system_t;
}
namespace varune::battle::act {
class action_t;
struct subject_t;
}  // namespace varune::battle::act

namespace varune::battle::logic {

inline constexpr std::int32_t kReactionCounter = 0;
inline constexpr std::int32_t kReactionSkill = 118;
inline constexpr std::int32_t kReactionAlert = 232;

// One queued reaction; its units are held weakly.
struct reaction_record_t {
  std::weak_ptr<unit::unit_t> reactor;
  std::weak_ptr<unit::unit_t> aim;
  std::int32_t state = 0;  // the turn step's
  // Kind 118: the reaction skill; kind 232: the chosen alert skill and its
  // radius; a counterattack: none.
  const info::skillinf_t* skill = nullptr;
  std::int32_t radius = 0;
  std::int32_t kind = kReactionCounter;
};

// An NPC's alert table: by situation (0, 1, 2) the skills its kind-126
// passives name with their radius (the larger one for a skill named twice),
// in skill-id order.
struct alert_entry_t {
  const info::skillinf_t* skill = nullptr;
  std::int32_t radius = 0;
};
using alert_table_t = std::map<std::int32_t, std::vector<alert_entry_t>>;
alert_table_t build_alert_table(const unit::unit_t& npc);

// The state of one use's reactions, made before the first target.
struct reaction_context_t {
  system_t* system = nullptr;
  unit::unit_t* actor = nullptr;
  const skill_use_t* use = nullptr;
  act::action_t* order = nullptr;
  const info::skillinf_t* first_row = nullptr;
  const info::skillinf_t* label = nullptr;
  std::vector<std::int32_t> route_cells;  // the pushed cells (meddling actor)
  std::map<std::int32_t, alert_table_t> alert_tables;  // by current row id
};
reaction_context_t begin_reactions(system_t* system, unit::unit_t& actor, const skill_use_t& use,
                                   act::action_t& order);
// Counterattack, reaction skill, alert and route push for one target
// (after its part was settled).
void target_reactions(reaction_context_t& context, combatant_t& target, const act::subject_t& part);
// A meddling actor's opponent NPC remembers the turn and its direction.
void note_attacker(reaction_context_t& context, combatant_t& target);

// For an NPC: condition > 0 needs the skill used before, < 0 unused; the
// skill is then remembered. Any other unit: true.
bool reaction_allowed(unit::unit_t& unit, std::int32_t skill_id, std::int32_t condition);

// 1 when the player's own unit, warded by a target, makes its equipped
// item of kind 7 act (passive 102 of a warding target), else 0.
std::int32_t equipped_item_trigger(act::action_t& order, const skill_use_t& use, const combatant_t& actor,
                                   const std::vector<combatant_t*>& targets);
// The bag slot of the unit's equipped item of kind 7 (npos: none).
std::size_t equipped_item_slot(const unit::unit_t& unit);

// Hidden traps on the aim (and along the line of fire) are revealed.
void reveal_traps(system_t& system, unit::unit_t& actor, const info::skillinf_t& label, act::action_t& order);

// The TP a companion's use costs the party (step of its own use).
void companion_tp_cost(unit::unit_t& actor, const info::skillinf_t& first_row, act::action_t& order);
// The footprint of the player or of a companion acting by itself.
void record_footprint(unit::unit_t& actor, bool is_player, const info::skillinf_t& first_row);
// MP, TP and DP of the player's use (a waived cost is skipped).
void player_costs(unit::unit_t& actor, const info::skillinf_t& first_row, act::action_t& order);
// Whether the use pays: effect_state 2 or more, or no byte-86 bit 0x40;
// and not the flags 0x01 and 0x04 together.
bool use_pays(const info::skillinf_t& label, std::int32_t effect_state, std::uint8_t flags);

// The spoken entries of a TP change (34 empty, 33 low, 0 none).
std::int32_t tp_voice_kind(std::int32_t old_tp, std::int32_t new_tp);

// The footprint records of the second dungeon record.
void add_player_footprint(std::int32_t cell, std::int32_t dir);
void add_companion_footprint(std::int32_t row_id, std::int32_t cell, std::int32_t dir);

}  // namespace varune::battle::logic

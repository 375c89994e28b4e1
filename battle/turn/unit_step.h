#pragma once
// The unit step: the player's unit acts (through a callback), then the
// valets and the enemies act in the rows of the phase table, the reactions
// run, and the step ends with its turn-end order. The two entries build
// the player's callback from an action record or from the automatic
// action.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "battle/act/order.h"
#include "battle/turn/step_callbacks.h"

namespace varune::battle::unit {
class unit_t;
}
namespace varune::battle::logic {
class skill_use_t;
}
namespace varune::info {
struct passiveinf_t;
struct skillinf_t;
}
namespace varune::battle::act {
class action_t;
}

namespace varune::battle::step {

// One row of the phase table: the phase kind handed to the NPC AI (4: the
// plan row of a hasted block) and the side (0 valets, 1 hasted valets, 2
// enemies, 3 hasted enemies).
struct step_phase_t {
  std::int32_t kind = 0;
  std::int32_t side = 0;
};
inline constexpr std::array<step_phase_t, 11> kPhaseTable = {{
    {1, 0}, {2, 0}, {3, 0}, {4, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {4, 3}, {1, 3}, {2, 3},
}};
// The one row of a step in which only the valets act.
inline constexpr step_phase_t kValetsOnlyRow = {0, 0};

// Runs one unit step for the player's unit and appends its orders to
// `orders` (the turn-end order last). The callback (may be empty) lets the
// player's unit act; skip_npcs lets only the valets act; continuing goes on
// with a turn left open (no player part, the step is not counted). A step
// that follows an ended turn first sets both side-start flags and clears
// every NPC's per-turn bytes.
void run_unit_step(act::order_list_t& orders, const std::shared_ptr<unit::unit_t>& unit,
                   const step_callback_t& callback, bool skip_npcs, bool continuing);

// The player's unit performs the action record of `context` (its label row
// when set, else its first row; a double-strike record strikes twice),
// then the NPCs act.
void run_unit_step_with_action(act::order_list_t& orders, const std::shared_ptr<unit::unit_t>& unit, bool skip_npcs,
                               logic::skill_use_t& context);
// The player's unit performs its automatic action (the first kind-94
// passive), if any, then the NPCs act.
void run_unit_step_auto(act::order_list_t& orders, const std::shared_ptr<unit::unit_t>& unit, bool skip_npcs,
                        std::int32_t spare);

// One strike of an entry: the resolution of the context's record with the
// action-flags byte (bits 0-2), the flag roll (null: rolled there) and the
// slot of the equipped-item trigger (null: not asked).
using strike_t = std::function<std::int32_t(act::order_list_t& orders, std::shared_ptr<act::action_t>& out,
                                            unit::unit_t& unit, logic::skill_use_t& context, std::uint8_t flags,
                                            const std::array<std::uint8_t, 2>* roll, std::int32_t* item_trigger)>;
std::int32_t perform_strike(act::order_list_t& orders, std::shared_ptr<act::action_t>& out, unit::unit_t& unit,
                            logic::skill_use_t& context, std::uint8_t flags, const std::array<std::uint8_t, 2>* roll,
                            std::int32_t* item_trigger);

// The entries' callbacks: nothing done (false); one action (its weapon
// flick is the equipped-item trigger of the use); a double strike.
step_callback_t no_player_action();
step_callback_t perform_entry_action(const std::shared_ptr<unit::unit_t>& unit, logic::skill_use_t& context,
                                     strike_t strike = perform_strike);
step_callback_t perform_entry_action_twice(const std::shared_ptr<unit::unit_t>& unit, logic::skill_use_t& context,
                                           strike_t strike = perform_strike);
// Whether the record's double-strike flags make the unit strike twice.
bool strikes_twice(const info::skillinf_t& record, const unit::unit_t& unit);

// Whether a kind-127 record lets the candidate act again after the player
// action: its mask bits 2, 1, 4 are tried in that order (a target on the
// candidate's side, on the other side, the candidate itself); the first
// one met answers whether the action's skill is one of the record's three.
bool reaction_passive_matches(const info::passiveinf_t& record, const act::action_t& action,
                              const unit::unit_t& candidate);

// Motion ids of the action orders of an entry's strikes.
inline constexpr std::int32_t kSingleStrikeMotion = 0x23000001;
inline constexpr std::int32_t kFirstStrikeMarkedMotion = 0x23020000;
inline constexpr std::int32_t kFirstStrikeMotion = 0x23020001;
inline constexpr std::int32_t kSecondStrikeMotion = 0x23020002;

}  // namespace varune::battle::step

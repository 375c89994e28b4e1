#pragma once
// The per-target hit tests of the effect actions: whether an attack is
// evaded, whether a curse or an appraisal does not take, and the result of
// a capture. Each decides once per target and action: the answer goes into
// the action's memo (the has_is_hit_t map) and is returned unchanged when
// the same target is asked again. Dead targets, immunities and data gates
// are decided before the memo is read and are not stored.
//
// The target record's marks: *guarded* is `combatant_t::ward_checked`,
// *sidestepped* is `warded`, *evaded* is `dodged`.
#include <cstdint>

#include "battle/logic/action.h"

namespace varune::info {
struct captureinf_t;
struct unitinf_t;
}  // namespace varune::info

namespace varune::battle::step {

// false when p <= 0; else the dungeon record is marked changed and the
// chance is taken on its evasion source (two steps per draw).
bool evasion_chance(double p);

// True when the target evades the attack. The attack's row: flags A (byte
// 32: bit 0 sidestep on guard, bits 0-1 choose the kind-105 values), flags
// B (byte 33: bit 3 unavoidable), the guard gate (the signed byte at 40: 0
// lets passive 36 guard) and the evasion percentage (the signed byte at 41).
bool attack_evades(logic::action_t& action, logic::has_is_hit_t& memo, logic::combatant_t& target);

// True when the curse does not take: the row's chance is the float at byte
// 52 (NaN: the whole mode, no chance), its passive-107 gate the int at 32.
// The first target of an action draws from effect source 1, every later
// one (the memo holds an answer) from effect source 2.
bool curse_resisted(logic::action_t& action, logic::has_is_hit_t& memo, logic::combatant_t& target);
// The same for an appraisal, without the passive-107 gate and with the
// scan for something to appraise.
bool appraise_resisted(logic::action_t& action, logic::has_is_hit_t& memo, logic::combatant_t& target);

// What a capture of the target would make: the companion's unit id, its
// capture row and its unit row. A static target gives nothing; a party
// unit gives its current row and no capture row; any other unit the
// capture row of its initial row's id.
struct capture_candidate_t {
  std::int32_t valet_id = 0;
  const info::captureinf_t* capture = nullptr;
  const info::unitinf_t* companion = nullptr;
};
capture_candidate_t capture_candidate(const unit::unit_t& target);

// Capture codes.
inline constexpr std::int32_t kCaptured = 0;
inline constexpr std::int32_t kCaptureFailedInPinch = 1;
inline constexpr std::int32_t kCannotCapture = -1;
inline constexpr std::int32_t kCaptureFailed = -2;
inline constexpr std::int32_t kCaptureNotAllowed = -4;

// 0 caught; 1 or -2 not caught (1 when the target is in a pinch); -1 it
// cannot be captured; -4 capturing is not allowed on this floor. Each roll
// raises the attempt counter of the companion id in the saved game record.
std::int32_t capture_result(logic::action_t& action, logic::has_is_hit_t& memo, logic::combatant_t& target,
                            const capture_candidate_t& candidate);
std::int32_t capture_result(logic::action_t& action, logic::has_is_hit_t& memo, logic::combatant_t& target);

}  // namespace varune::battle::step

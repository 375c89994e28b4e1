#pragma once
// Units made from a target: the target turns into one new unit, breaks
// apart into several, or shrinks into smaller ones. Each builder makes the
// units on free cells (the target's own cells count as free meanwhile),
// gives them their life and the target's conditions, and writes the
// presentation: a subject and a life display per new unit, the erasure of
// the target's actor, a log line and, for large units, a shake and a sound.
#include <cstdint>
#include <memory>

#include "battle/act/action.h"
#include "battle/logic/use.h"
#include "vlib/basic_string.h"

namespace varune::battle::logic {

// The three builders; the target's records say what to make. A record that
// finds no cell or no unit makes nothing; when nothing was made the target
// stays and nothing is written.
void make_unit_from_target(act::action_t& order, act::subject_t& subject, combatant_t& target);
void split_target(act::action_t& order, act::subject_t& subject, combatant_t& target);
void shrink_target(act::action_t& order, act::subject_t& subject, combatant_t& target);
// The builder the target's records ask for (the single record, else the
// split list, else the shrink record); false when it carries none.
bool build_units_from_target(act::action_t& order, act::subject_t& subject, combatant_t& target);

// Sub-order makers.
void push_show_hp(act::action_t& order, const unit::unit_t& unit, double life, double max_life, std::int32_t down,
                  std::uint8_t flag);
void push_shake(act::action_t& order, double strength, double seconds, bool flag, double value);
void push_target_erasure(act::action_t& order, gameid::UNIT_ID target, const std::shared_ptr<std::int32_t>& placement,
                         bool flag, std::int32_t number = 0);

// The shake strength of a unit size: clamp(size - 2, 0, 1) x 0.5 + 0.5.
double size_shake_strength(std::int32_t size);
// The shrink sound's name "sc%03d" and its volume for the target's size.
basic_string_t<char> shrink_sound_name(std::int32_t id);
float shrink_sound_volume(std::int32_t size);

// Gives `to` every condition `from` holds except `skip` (0: none), each
// with the longest time left; the ids given, sorted.
std::vector<std::int32_t> give_conditions(const unit::unit_t& from, unit::unit_t& to, std::int32_t skip);

}  // namespace varune::battle::logic

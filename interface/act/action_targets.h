#pragma once
// What the presentation reads of an action order: the classes of its
// targets and the bits of its flag word.
#include <cstdint>

#include "battle/act/action.h"

namespace varune::battle::act {

// The class of a target record: multi (flag_b clear, repeat >= 2), else
// special (a voice key), else ordinary.
enum class target_class_t { multi, special, ordinary };
target_class_t target_class(const subject_t& target);

// Fills multi_targets and special_targets from targets, in targets order
// (emptied first).
void sort_targets(action_t& action);

// Whether bit `bit` of the flag word is read through act_record_ptr (when
// set) rather than always from the action's own act_flags.
bool flag_read_through_record(unsigned bit);
// Bit `bit` (0..63) of the action's flag word, read where its bit is read.
bool action_flag(const action_t& action, unsigned bit);

}  // namespace varune::battle::act

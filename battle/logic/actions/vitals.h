#pragma once
// The small effect actions: level changes (kind 8), curses (9), the
// uncurse of the user's own gear (79), the hunger reset (83), the player's
// permanent life and TP bonuses (80), and the follow-up skills queued for
// the battle driver (84 the handover heap, 86 the follow-up queue).
#include <cstdint>
#include <memory>

#include "battle/logic/action.h"
#include "battle/logic/action_factory.h"
#include "vlib/basic_string.h"

namespace varune::data {
struct item_t;
}

namespace varune::battle::logic {

inline constexpr std::int32_t kParamNotSet = -2147483648;  // INT32_MIN
inline constexpr double kBonusLimit = 99999.0;

// The shared level change: the level becomes max(1, level + delta) (the
// sum taken in 64 bits); a rise of the base maximum life by whole points
// adds them to the effective life. Text 3 for a rise, 4 for a fall.
struct level_change_result_t {
  basic_string_t<char> text;
  info::level_result_t result;
  bool changed = false;
};
level_change_result_t change_level(unit::unit_t& unit, std::int64_t delta);

// The AI's predicate for kind 9: 0 usable, 2 not.
std::int32_t curse_usable(const unit::unit_t& user, const unit::unit_t& target, const info::skillinf_t& row);

// Party inventory helpers shared by the item effects.
// Worn equipment: flag 0x01 and an owner.
bool is_worn(const data::item_t& slot);
bool is_cursed(const data::item_t& slot);
// A uniform index in [0, n) from the item pick generator.
std::int32_t item_pick_index(std::int32_t n);
// The "<item>" text of a slot.
basic_string_t<char> item_text(std::int32_t text_id, const data::item_t& slot);
basic_string_t<char> unit_text(std::int32_t text_id, const unit::unit_t& unit);

// The dungeon record's permanent bonuses of the player.
double& dungeon_life_bonus();
std::int32_t& dungeon_tp_bonus();

class level_t : public action_t, public has_is_hit_t {
 public:
  using action_t::action_t;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
  bool is_hit(combatant_t& target) override;
  // p1, p2 or p3 by the target's class.
  std::int32_t delta_for(const combatant_t& target) const;
};

class curse_t : public action_t, public has_is_hit_t {
 public:
  using action_t::action_t;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
  bool is_hit(combatant_t& target) override;
};

class append_vital_t : public action_t, public has_is_hit_t {
 public:
  using action_t::action_t;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
  bool is_hit(combatant_t& target) override;
};

class decurse_t : public action_t, public has_global_before_compute_t {
 public:
  using action_t::action_t;
  bool global_before_compute(combatant_list_t& targets) override;
};

class reset_hunger_t : public action_t, public has_global_before_compute_t {
 public:
  using action_t::action_t;
  bool global_before_compute(combatant_list_t& targets) override;
};

class handover_t : public action_t, public has_global_after_compute_t {
 public:
  using action_t::action_t;
  void global_after_compute(combatant_list_t& targets, std::int32_t stage) override;
};

class ensuite_t : public action_t, public has_global_after_compute_t {
 public:
  using action_t::action_t;
  void global_after_compute(combatant_list_t& targets, std::int32_t stage) override;
};

std::unique_ptr<action_t> make_level_action(const action_args_t& args);
std::unique_ptr<action_t> make_curse_action(const action_args_t& args);
std::unique_ptr<action_t> make_append_vital_action(const action_args_t& args);
std::unique_ptr<action_t> make_decurse_action(const action_args_t& args);
std::unique_ptr<action_t> make_reset_hunger_action(const action_args_t& args);
std::unique_ptr<action_t> make_handover_action(const action_args_t& args);
std::unique_ptr<action_t> make_ensuite_action(const action_args_t& args);

}  // namespace varune::battle::logic

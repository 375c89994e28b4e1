#pragma once
// Giving conditions: who can take a condition, the resistance and refusal
// rolls, the duration rules, the messages and reaction codes, and the
// actions that give conditions as their main effect: condition_t (effect
// kind 4) and inflict_t (kind 28, made for the attacks of a use too), and
// the answers to given conditions that the resolution adds (kinds 60, 64).
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "battle/logic/action.h"
#include "battle/logic/action_factory.h"
#include "vlib/basic_string.h"

namespace varune::info {
struct conditioninf_t;
struct passiveinf_t;
}  // namespace varune::info

namespace varune::battle::logic {

inline constexpr std::int32_t kDurationFromTable = -2147483648;  // INT32_MIN
inline constexpr std::int32_t kUnlimitedDuration = 2147483647;

// Whether the condition can be given to the target at all.
bool condition_applicable(const combatant_t& target, const info::conditioninf_t* row);
// The immunity, renewal-resistance, refusal and resistance rolls.
bool condition_takes(base_add_condition_t& action, combatant_t& target, const info::conditioninf_t& row,
                     bool via_refusal);
// The condition pair generator of a target (by its foe flags).
std::uint32_t& condition_pair_state(const unit::unit_t& target);
bool condition_pair_chance(const unit::unit_t& target, double p);

// The duration of one giving (before the insertion): the table pair,
// bonus, side bytes, doubling and the companion's step flag. Saturates at
// kUnlimitedDuration; an unlimited duration stays unlimited.
std::int32_t condition_duration(const unit::unit_t& unit, const info::conditioninf_t& row, std::int32_t level,
                                std::int32_t duration, std::int32_t bonus, const unit::unit_t* giver);
// The (minimum, maximum) pair of the table for a level and a class, with
// 0x7FFF and more read as unlimited.
std::pair<std::int32_t, std::int32_t> duration_pair(const info::conditioninf_t& row, std::int32_t level,
                                                    std::int32_t type_class);

struct add_condition_result_t {
  bool inserted = false;
  bool hug = false;             // a hug link was made
  std::int32_t hug_direction = -1;
};
add_condition_result_t add_condition(const std::shared_ptr<unit::unit_t>& unit, const info::conditioninf_t& row,
                                     std::int32_t level, std::int32_t duration, std::int32_t bonus,
                                     const std::shared_ptr<unit::unit_t>& giver);

// The message and reaction code of a given condition: text base + 1 when
// new, base when renewed (nothing when renewed without show_renewal);
// code 0 for none.
struct condition_text_t {
  std::int32_t text_id = 0;
  std::int32_t code = 0;
};
condition_text_t condition_added_text(condition_id id, bool renewed, bool show_renewal);

void report_condition_added(action_t& action, combatant_t& target, const info::conditioninf_t& row,
                            const std::vector<condition_id>& before, bool show_renewal, act::unit_t& act_unit);

struct inflict_result_t {
  bool handled = true;
  bool inserted = false;
};
inflict_result_t inflict_condition(action_t& action, act::unit_t& act_unit, combatant_t& target,
                                   const info::conditioninf_t& row, std::int32_t level, std::int32_t duration,
                                   std::int32_t bonus, bool show_renewal, const basic_string_t<char>* pre_text,
                                   const basic_string_t<char>* post_text);
bool give_condition(action_t& action, act::unit_t& act_unit, combatant_t& target, const info::conditioninf_t& row,
                    std::int32_t duration, std::int32_t bonus, bool show_renewal);

// 0 when the condition of the row is worth giving to the candidate, 2 not.
std::int32_t condition_usable(const unit::unit_t& user, const unit::unit_t& candidate, const info::skillinf_t& row,
                              std::int32_t flag);

class condition_t : public base_add_condition_t, public has_is_hit_t {
 public:
  condition_t(act::action_t* order, combatant_t* user, item_pool_t* pool, skill_use_t* use,
              const info::skillinf_t* effect, const info::skillinf_t* lead_effect);
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
  bool is_hit(combatant_t& target) override;
  std::int32_t condition_refusal(act::unit_t& act_unit, combatant_t& target) override;
  // The cached resistance verdict (the is_hit of condition actions).
  bool condition_check(combatant_t& target, const info::conditioninf_t* row);

  const info::skillinf_t* params_row = nullptr;
};

class inflict_t : public base_add_condition_t, public has_global_before_compute_t {
 public:
  using base_add_condition_t::base_add_condition_t;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
  bool global_before_compute(combatant_list_t& targets) override;
  bool counts_for_order() const override { return false; }
  std::int32_t condition_refusal(act::unit_t& act_unit, combatant_t& target) override;

  const info::passiveinf_t* copied = nullptr;  // the passive row being applied
};

// The answers, after every target, to conditions the use gave: a unit
// holding passive 114 answers its bad conditions (texts 212, 213), a
// hugging user holding passive 120 takes the conditions of its rows.
class bad_condition_t : public base_add_condition_t, public has_global_after_compute_t {
 public:
  using base_add_condition_t::base_add_condition_t;
  void global_after_compute(combatant_list_t& targets, std::int32_t stage) override;
  void answer_bad_conditions(combatant_t& c);
};

class hug_condition_t : public base_add_condition_t, public has_global_after_compute_t {
 public:
  using base_add_condition_t::base_add_condition_t;
  void global_after_compute(combatant_list_t& targets, std::int32_t stage) override;
};

// Clears the combatant's refresh mark and appends its unit's
// actor-condition part to the order.
void refresh_condition_display(act::action_t& order, combatant_t& combatant);

std::unique_ptr<action_t> make_condition_action(const action_args_t& args);
std::unique_ptr<action_t> make_bad_condition_action(const action_args_t& args);
std::unique_ptr<action_t> make_hug_condition_action(const action_args_t& args);
std::unique_ptr<action_t> make_inflict_action(const action_args_t& args);

}  // namespace varune::battle::logic

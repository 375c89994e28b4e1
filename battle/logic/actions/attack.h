#pragma once
// The attack action (effect kind 2): the hit test, the damage formula
// (also used by counterattacks and damage predictions), writing the damage
// and what follows a hit (conditions shaken off, TP drain, counterattack,
// life drain, the transformation, low-life and call requests).
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "battle/logic/action.h"
#include "battle/logic/action_factory.h"

namespace varune::info {
struct passiveinf_t;
struct unitinf_t;
}  // namespace varune::info
namespace varune::data {
struct item_t;
}

namespace varune::battle::logic {

// One passive row of a unit with how many times the unit holds it.
struct passive_entry_t {
  const info::passiveinf_t* row = nullptr;
  std::int32_t count = 1;
};
using passive_list_t = std::vector<passive_entry_t>;

// The unit's rows of a kind (its passive source, its conditions and the
// appended conditions), in table order.
passive_list_t passive_list(const unit::unit_t& unit, std::int32_t kind);
// X, Y or Z of a passive row by a type class (0, 1, 2).
double class_column(const info::passiveinf_t& row, std::int32_t type_class);
// The type class of a unit from the second byte of its type word.
std::int32_t type_class_of(const unit::unit_t& unit);
// The unit type id of a unit's current row (0 without a row).
std::int32_t unit_type_of(const unit::unit_t& unit);
// Conditions that fall off a hit unit (its passive-55 chances and condition
// 0x24000019), and the hug partner that may let go; true when any fell off.
// The changes go into the order with the log mode.
bool shake_off_conditions(act::action_t* order, unit::unit_t& victim_unit, combatant_t* victim, bool spare_sleep,
                          std::int32_t mode);

// The attacker side of the damage formula: the attacker's own passives, or
// the rows of a snapshot once one replaces them.
class passive_view_t {
 public:
  explicit passive_view_t(const unit::unit_t* unit) : unit_(unit) {}
  bool has(std::int32_t kind) const;
  passive_list_t list(std::int32_t kind) const;
  void replace(passive_list_t snapshot);
  const unit::unit_t* unit() const { return unit_; }

 private:
  const unit::unit_t* unit_;
  bool has_snapshot_ = false;
  passive_list_t snapshot_;
};

class attack_t;

// A thrown item's power for a thrower with these base stats: the item's
// share of the four equipment values (value 1 for type 6 and a type-7 item
// without parameter bit 0x10, value 3 with it, value 2 for type 8; 0 for
// other types).
double thrown_item_power(const data::item_t& item, const unit::stats_t& thrower);
// The element of the item's own attack (its skill's first effect row of
// kind 2); -1 when it has none or takes the user's weapon's.
std::int32_t thrown_item_element(const data::item_t& item);
// Every passive row of the item (its own and its appends') with its count.
passive_list_t item_passive_list(const data::item_t& item);

// The damage formula. The action, the part and `critical` may be absent
// (counterattacks and predictions pass none). Always true.
struct damage_args_t {
  double victim_life = 0.0;
  bool strong = false;
  const combatant_t* attacker = nullptr;
  passive_view_t* view = nullptr;
  combatant_t* victim = nullptr;
  const info::skillinf_t* row = nullptr;
  const info::skillinf_t* lead = nullptr;
  const data::item_t* item = nullptr;
  const info::unitinf_t* free_use = nullptr;
  attack_t* action = nullptr;
  act::unit_t* act_unit = nullptr;
  bool reflected = false;
};
bool compute_damage(double& damage, bool& item_flag, const damage_args_t& args, bool* critical);

// The chance of the guard or the critical hit from the row's three
// percentages (guard, miss, critical): the share of 100 when they sum
// below 100, else the share of guard + critical.
double guard_share(std::int32_t guard, std::int32_t miss, std::int32_t critical);
double critical_share(std::int32_t guard, std::int32_t miss, std::int32_t critical);
// The largest double below the next power of ten above v (all nines).
double all_nines_above(double v);
// The call chance of a passive-48 row after `hits` hits, in single
// precision.
float call_chance(const info::passiveinf_t& row, std::int32_t hits);

class attack_t : public action_t, public has_is_hit_t, public has_global_before_compute_t {
 public:
  attack_t(act::action_t* order, combatant_t* user, item_pool_t* pool, skill_use_t* use,
           const info::skillinf_t* effect, const info::skillinf_t* lead_effect);

  bool execute(act::unit_t& act_unit, combatant_t& target, combatant_list_t& targets) override;
  // Not evaded (the evade test, cached per target).
  bool is_hit(combatant_t& target) override;
  bool global_before_compute(combatant_list_t& targets) override;
  bool counts_for_order() const override { return false; }

  bool apply_attack_damage(act::unit_t& act_unit, combatant_t& victim, combatant_t& attacker,
                           passive_view_t& view, double life, double damage, bool item_flag, bool critical,
                           bool guarded, bool strong, bool reflected);
  bool guard_check(const combatant_t& victim, bool item_flag, const passive_view_t& view);

  // Follow-ups of a hit.
  bool shake_off_conditions(unit::unit_t& victim_unit, combatant_t* victim);
  void drain_tp(act::unit_t& act_unit, combatant_t& victim, const passive_view_t& view, double damage);
  void counterattack(act::unit_t& subject, combatant_t& victim, combatant_t& attacker, double damage);
  void drain_life(act::unit_t& subject, combatant_t& victim, combatant_t& attacker, bool item_flag,
                  const passive_view_t& view, bool strong, double damage);
  void low_life_request(combatant_t& victim, double damage);
  void call_request(combatant_t& victim, combatant_t& attacker, double damage);

  const std::uint8_t* params = nullptr;  // the row from byte 32 on

 private:
  // A field of the parameter block, and a flag of the row's later bytes.
  template <class T>
  T param(info::fields::word_t<T> f) const {
    T v;
    std::memcpy(&v, params + (f.at - info::fields::skill::params.at), sizeof v);
    return v;
  }
  bool row_flag(info::fields::flag_t f) const { return (params[f.at - info::fields::skill::params.at] & f.bits) != 0; }
};

// The usage predicate of attack rows for the NPC usage filter.
std::int32_t attack_usable(const unit::unit_t& user, const unit::unit_t& candidate, const info::skillinf_t& row,
                           std::int32_t flag);

std::unique_ptr<action_t> make_attack_action(const action_args_t& args);

}  // namespace varune::battle::logic

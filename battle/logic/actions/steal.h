#pragma once
// Thefts: steal_t (effect kind 37) takes one item, take_t (kind 62) takes
// money. Either side may be the thief; what is taken goes to the thief's
// owner (the party's inventory and money, or the enemy's carried items and
// stock).
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "battle/logic/action.h"
#include "battle/logic/action_factory.h"

namespace varune::data {
struct item_t;
struct growth_rule_t;
}  // namespace varune::data

namespace varune::battle::logic {

inline constexpr std::int32_t kSpecialStealCategory = 0x21000060;

// The weight of each category an ordinary thief takes from the party.
const std::map<std::int32_t, double>& steal_category_weights();
// The categories a made-up item is drawn from (13 entries, repeats kept).
const std::vector<std::int32_t>& stolen_item_categories();
// One uniform draw from that list on the steal generator.
std::int32_t draw_stolen_category();

// The party's money (script integer 3; 0 when there is none) and its limit.
std::int32_t party_money();
std::int32_t money_limit();

bool can_steal(const unit::unit_t& thief, const unit::unit_t& target);
bool has_stealable_item(const unit::unit_t& target, const info::unitinf_t* thief_row);
std::int32_t money_room(const unit::unit_t& unit);
bool can_take_money(const unit::unit_t& thief, const unit::unit_t& target);
bool has_money_to_take(const unit::unit_t& target, const info::skillinf_t& effect_row);
// The growth rule of a kind-62 row: mode (byte 32), value (36), factor (52).
data::growth_rule_t money_growth_rule(const info::skillinf_t& row);

// The AI's predicates: 0 usable; else 1, or 2 for a boss user asked with
// flag 1 (steal only).
std::int32_t steal_usable(const unit::unit_t& user, const unit::unit_t& target, std::int32_t a, std::int32_t flag);
std::int32_t take_usable(const unit::unit_t& user, const unit::unit_t& target, const info::skillinf_t& row);

class steal_t : public action_t, public has_is_hit_t {
 public:
  using action_t::action_t;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
  bool is_hit(combatant_t& target) override;

  bool steal_from_party(combatant_t& target);
  bool steal_from_enemy(combatant_t& target);
  bool give_stolen_item(combatant_t& target, data::item_t item, std::int32_t enemy_text);
};

class take_t : public action_t, public has_is_hit_t {
 public:
  using action_t::action_t;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
  bool is_hit(combatant_t& target) override;

  bool gain_stolen_money(combatant_t& target, std::int64_t amount);
};

std::unique_ptr<action_t> make_steal_action(const action_args_t& args);
std::unique_ptr<action_t> make_take_action(const action_args_t& args);

}  // namespace varune::battle::logic

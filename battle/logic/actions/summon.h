#pragma once
// Valets brought onto the floor or sent away by effect actions: summon_t
// (kind 12) swaps the whole party for the use's unit, s_summon_t (kind 75)
// swaps or dismisses, r_summon_t (kind 71) recalls dismissed valets. Next
// to them the shared routines of every arrival and dismissal: placing a
// summoned unit, its appearance message, the dismissal of listed units,
// the level triple a new valet inherits, and an enemy sent off the floor.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "battle/act/order.h"
#include "battle/act/orders.h"
#include "battle/act/suborders.h"
#include "battle/logic/action.h"
#include "battle/logic/action_factory.h"
#include "battle/unit/object.h"
#include "data/levels.h"
#include "stratum/grid.h"
#include "vlib/basic_string.h"

namespace varune::battle {
class system_t;
}

namespace varune::battle::logic {

inline constexpr condition_id kHugCondition = 0x24000007;
inline constexpr condition_id kFollowerCondition = 0x2400002b;

// The dungeon record's summon generator (candidate draws and the recall
// shuffle) and the recall flag that r_summon_t sets; the record is marked
// changed first.
std::uint32_t& summon_random_state();
bool& recall_flag();

// Valets of the battle without passive 131 (all of them, or the living).
std::vector<std::shared_ptr<unit::unit_t>> listed_valets(battle::system_t& system, bool alive_only);

// Places a summoned unit of `id` around the centre (the preferred cell
// first); null for id 0, an unknown id or no room. The unit goes to the
// pending-units list.
std::shared_ptr<unit::unit_t> create_summoned_unit(battle::system_t& system, std::int32_t id, std::int32_t skill_id,
                                                   const unit::area_t* centre,
                                                   std::optional<stratum::int_point_t> preferred,
                                                   std::int32_t extra_id);
// The appearance line: mode 1 with an extra id other than 0 and 1 text 238
// (the old valet's name), mode 2 text 243, else text 88.
basic_string_t<char> summon_message(const unit::unit_t& unit, std::int32_t mode, std::int32_t extra_id);

// create_summoned_unit, a combatant on the target list (owned by `owned`,
// also handed out), the unit held until its arrival is shown, its cockpit
// and its message.
struct summon_request_t {
  std::int32_t id = 0;
  std::int32_t skill_id = 0;
  const unit::area_t* centre = nullptr;
  std::optional<stratum::int_point_t> preferred;
  std::int32_t mode = 0;
  std::int32_t extra_id = 0;
};
std::shared_ptr<unit::unit_t> summon_unit(action_t& action, combatant_list_t& targets,
                                          std::vector<std::unique_ptr<combatant_t>>& owned,
                                          const summon_request_t& request, combatant_t** out);

// Takes the listed units off the floor (a part already at outcome 1 keeps
// its unit); each element is cleared.
void dismiss_units(action_t& action, std::vector<std::shared_ptr<unit::unit_t>>& units, bool silent);

// The level triple a new valet takes: the player's with p3 set and a
// player present; else the source's (a valet its record, the player its
// own, any other unit the triple of its level).
info::level_state_t valet_state_source(const action_t& action, const unit::unit_t* source);

// What a valet's cockpit shows: its row id, first level value, stored
// life, maximum life, id, chain order and recalled flag.
struct cockpit_values_t {
  std::int32_t info_key = 0;
  std::int32_t level = 0;
  double life = 0.0;
  double max_life = 0.0;
  gameid::UNIT_ID unit = 0;
  std::int32_t chain_order = 0;
  std::uint8_t recalled = 0;
};
cockpit_values_t cockpit_values(const unit::unit_t& unit);
// The valet's cockpit entry as a part of an order.
std::unique_ptr<act::add_valet_cockpit_so> make_valet_cockpit_part(const unit::unit_t& unit);

// A singly_od of the unit: the presentation number, its id and area twice.
std::shared_ptr<act::singly_od> make_unit_singly(const unit::unit_t& unit, std::int32_t number);

// An enemy sent away between actions: life 0, text 234, its departure,
// its defeat handling and the darkness lifted (when it may be). Always true.
bool enemy_departure(act::order_list_t& orders, unit::unit_t& unit, void* context);

class summon_t : public action_t, public has_global_before_compute_t {
 public:
  using action_t::action_t;
  bool global_before_compute(combatant_list_t& targets) override;
  std::vector<std::unique_ptr<combatant_t>> added;
};

class s_summon_t : public action_t, public has_global_before_compute_t {
 public:
  using action_t::action_t;
  bool global_before_compute(combatant_list_t& targets) override;
  std::vector<std::unique_ptr<combatant_t>> added;
};

class r_summon_t : public action_t, public has_global_before_compute_t {
 public:
  using action_t::action_t;
  bool global_before_compute(combatant_list_t& targets) override;
  std::vector<std::unique_ptr<combatant_t>> added;
};

std::unique_ptr<action_t> make_summon_action(const action_args_t& args);
std::unique_ptr<action_t> make_s_summon_action(const action_args_t& args);
std::unique_ptr<action_t> make_r_summon_action(const action_args_t& args);

}  // namespace varune::battle::logic

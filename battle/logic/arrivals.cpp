/*
 * Brings a waiting companion into the fight and sends companions away, writing what the player
 * sees as orders. A join draws one row by weight, hands the level triple to that companion's
 * record, creates the unit and then gives it the follower condition. The arrival goes either into
 * the step's order list or, when the caller passes an order under construction, into that order's
 * parts. A dismissal strips conditions, sets the life to zero and takes the unit out of the
 * system's id map before the departure orders are queued.
 */
#include "battle/logic/arrivals.h"

#include <climits>

#include "battle/act/orders.h"
#include "battle/act/suborders.h"
#include "battle/logic/actions/summon.h"
#include "battle/logic/actions/vitals.h"
#include "battle/logic/dungeon_random.h"
#include "battle/logic/order_makers.h"
#include "battle/logic/rules.h"
#include "battle/step/order_makers.h"
#include "battle/logic/timed_states.h"
#include "battle/scene/system.h"
#include "battle/unit/hug.h"
#include "battle/unit/unit.h"
#include "data/dungeon_records.h"
#include "data/info_tables.h"
#include "data/valets.h"
#include "vlib/rng.h"

namespace varune::battle::logic {

namespace detail_arrivals {

constexpr std::int32_t kJoinDuration = 32767;

}  // namespace detail_arrivals

std::uint32_t& join_random_state() {
  return dungeon_random_state(dungeon_random_t::join);
}

// The record is built before the row is looked at, so it can exist even when the result is -1.
// That result covers both an id with no row and a row that lacks the inherit flag. The change call
// comes before the triple is written into the record.
std::int32_t inherit_valet_state(std::int32_t valet_id, const info::level_state_t& triple) {
  data::valet_record_t* record = data::dvalet_build(valet_id, INT_MAX).first;
  if (!record) return 0;
  const info::unitinf_t* row = info::unit_table().find(valet_id);
  if (!row || !row->has(info::fields::creature::inherits)) return -1;
  data::dvalet_section_for_change();
  data::valet_rules_t::assign(*record, triple.level, triple.highest, triple.experience);
  return 1;
}

std::shared_ptr<unit::unit_t> join_pending_valet(battle::system_t& system, act::order_list_t& orders,
                                                 const join_request_t& request, act::action_t* current) {
  const weighted_rows_t rows = weighted_rows_without(request.selection_id, request.extra_id);
  if (rows.empty()) return nullptr;
  // The draw runs on a copy of the stored state, while the stored state moves on by exactly one
  // step. However many numbers weighted_pick takes, the next join therefore starts one step later.
  // The step is spent even if the pick then fails, but not when the row list was empty.
  std::uint32_t& stored = join_random_state();
  xorshift32_t copy{stored};
  xorshift32_t advance{stored};
  advance.discard(1);
  stored = advance.x;
  std::vector<weighted_entry_t> entries;
  double total = 0.0;
  for (const auto& [weight, row] : rows) {
    entries.push_back({weight, static_cast<std::uint32_t>(row->id())});
    total += weight;
  }
  const std::uint64_t* picked = weighted_pick(copy, entries, total);
  if (!picked) return nullptr;
  const auto id = static_cast<std::int32_t>(static_cast<std::uint32_t>(*picked));
  // The result is ignored: a companion whose row does not inherit still joins, just without the
  // triple.
  inherit_valet_state(id, request.levels);
  std::shared_ptr<unit::unit_t> made =
      place_joining_valet(system, orders, id, request.selection_id, request.preferred, request.extra_id, current);
  if (!made) return nullptr;
  if (const info::conditioninf_t* row = info::condition_table().find(kFollowerCondition))
    made->add_condition(*row, detail_arrivals::kJoinDuration);
  return made;
}

// Both branches tell the same arrival in the same order: hold, effect 35, cockpit, message. A
// change to one usually belongs in the other too. The hold carries a shared pointer to the new
// unit, and nothing is queued when creation returns null.
std::shared_ptr<unit::unit_t> place_joining_valet(battle::system_t& system, act::order_list_t& orders,
                                                  std::int32_t valet_id, std::int32_t skill_id,
                                                  stratum::int_point_t preferred, std::int32_t extra_id,
                                                  act::action_t* current) {
  std::shared_ptr<unit::unit_t> made =
      create_summoned_unit(system, valet_id, skill_id, nullptr, preferred, extra_id);
  if (!made) return nullptr;
  const cockpit_values_t values = cockpit_values(*made);
  const basic_string_t<char> text = summon_message(*made, 0, extra_id);
  if (!current) {
    auto hold = std::make_shared<act::discard_t>();
    step::set_bare_form(*hold);
    hold->objects.push_back(made);
    orders.push_back(hold);
    orders.push_back(make_unit_singly(*made, 35));
    auto cockpit = std::make_shared<act::add_valet_cockpit_t>();
    step::set_subject_form(*cockpit, *made);
    cockpit->info_key = values.info_key;
    cockpit->valet_value = values.level;
    cockpit->value_a = values.life;
    cockpit->value_b = values.max_life;
    cockpit->valet_unit = values.unit;
    cockpit->panel = {values.chain_order, values.recalled};
    orders.push_back(cockpit);
    step::push_log(orders, text);
    return made;
  }
  auto hold = std::make_unique<act::discard_object_t<3>>();
  hold->object = made;
  current->suborders.push_back(std::move(hold));
  auto singly = std::make_unique<act::singly_so>();
  singly->effect = 35;
  singly->from_unit = static_cast<std::int32_t>(made->id);
  singly->from = step::unit_rect(*made);
  singly->to_unit = made->id;
  // Start and end are the same rectangle, so the effect plays where the unit stands.
  singly->to = singly->from;
  current->suborders.push_back(std::move(singly));
  current->suborders.push_back(make_valet_cockpit_part(*made));
  step::push_show_log3_shared(*current, text);
  return made;
}

void strip_follower_conditions(unit::unit_t& unit) {
  if (unit.has_passive(134)) unit.remove_condition(kFollowerCondition);
}

void dismiss_unit(unit::unit_t& unit, act::order_list_t& orders) {
  // Read before the conditions and the life change, because losing a condition can take a passive
  // with it; push_dead_to_hide needs the earlier answer.
  const bool held_darkness = unit.has_passive(131);
  strip_follower_conditions(unit);
  unit.set_life(0.0, false);
  // The unit is still used after this erase, so the caller's reference must outlive it.
  // dismiss_unit_list meets this through the shared pointers in its vector.
  if (unit.system) unit.system->units_by_id.erase(unit.id);
  reveal_unit(unit, orders);
  step::push_log(orders, unit_text(233, unit));
  orders.push_back(make_unit_singly(unit, 31));
  push_dead_to_hide(orders, unit, 3, held_darkness);
  if (unit.system) step::push_show_dark(*unit.system, orders, nullptr, false);
}

void dismiss_unit_list(const std::vector<std::shared_ptr<unit::unit_t>>& units, act::order_list_t& orders) {
  for (const std::shared_ptr<unit::unit_t>& u : units) {
    if (!u) continue;
    if (unit::unit_in_hug(*u)) {
      // The hug ends while the unit is still alive and registered, and the report compares the ids
      // from before the removal with those held now.
      const unit::condition_change_t change = u->remove_condition(kHugCondition);
      if (change.changed) report_conditions(orders, *u, {}, change.before, u->condition_ids());
    }
    dismiss_unit(*u, orders);
  }
}

}  // namespace varune::battle::logic

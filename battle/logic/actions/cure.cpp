/*
 * Removes conditions from units, refreshes their display, gives one drawn from a row's list, or
 * copies them from the user. A refresh row takes one of two paths, chosen by its two side fields:
 * with both zero, apply cures target by target; otherwise apply declines and global_after_compute
 * walks the system's units. Unit state changes first, and the order, if there is one, then gets
 * parts built from the conditions before and after. The usable predicates read the same rows and
 * entries but change nothing.
 */
#include "battle/logic/actions/cure.h"

#include <algorithm>
#include <utility>

#include "battle/act/action.h"
#include "battle/act/units.h"
#include "battle/logic/actions/condition.h"
#include "battle/logic/dungeon_random.h"
#include "battle/ports/turn_step.h"
#include "battle/logic/state_orders.h"
#include "battle/scene/system.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"

namespace varune::battle::logic {

namespace detail_cure {


constexpr std::int32_t kCurable = -2147483648;  // INT32_MIN: every curable entry

// A unit without a current row counts as not static.
bool row_static(const unit::unit_t& u) { return u.current_row && u.current_row->has(info::fields::creature::standing); }
// Only the low eight bits of type decide: 0x100 is on the enemy side, 0x101 is not.
bool enemy_side(const unit::unit_t& u) { return (u.type & 0xFFu) == 0; }
bool same_side(const unit::unit_t& a, const unit::unit_t& b) { return enemy_side(a) == enemy_side(b); }
bool is_free_use(const action_t& a) { return a.use && a.use->free_use; }

// An entry the user may copy to the candidate (both rows, the side bit).
bool copyable(const unit::condition_entry_t& e, bool same) {
  // An entry lacking its row or its condition object cannot be judged and is never copied.
  if (!e.row || !e.condition) return false;
  return same ? e.condition->copied_to_same() : e.condition->copied_to_other();
}

}  // namespace detail_cure

namespace dcu = detail_cure;
namespace refresh = info::fields::refresh_params;

// --- refresh ---

bool can_refresh(const unit::unit_t& unit, const info::skillinf_t& row) {
  const std::int32_t id = row.get(refresh::condition);
  // A specific id is looked up directly; only the kCurable marker needs the scan of the whole map
  // below.
  if (id != dcu::kCurable) return unit.find_int_record(id);
  const unit::condition_map_t* map = unit.conditions();
  if (!map) return false;
  return std::any_of(map->begin(), map->end(), [](const auto& kv) { return kv.second.row && kv.second.row->cured(); });
}

// Shared by both refresh paths. The change record keeps the condition ids from before the removal,
// which can no longer be read from the unit when the order parts are built.
void refresh_t::cure_conditions_of(combatant_t& c, bool show) {
  if (!c.unit || !effect) return;
  unit::unit_t& u = *c.unit;
  const std::int32_t id = effect->get(refresh::condition);
  const unit::condition_change_t change = id == dcu::kCurable ? u.cure_conditions() : u.remove_condition(id);
  // Nothing removed: the refresh mark stays as it was and the order gets no parts.
  if (!change.changed) return;
  // Set even without an order or with show false. With show, refresh_condition_display clears it
  // again, so after apply the mark stays set.
  c.refresh_conditions = true;
  if (!order) return;
  step::push_condition_change_parts(*order, u, change.before, u.condition_ids(), {}, 0, 0);
  if (show) refresh_condition_display(*order, c);
}

bool refresh_t::apply(act::unit_t& act_unit, combatant_t& target) {
  // Rows with a side field are left to global_after_compute; curing here as well would handle the
  // targets twice.
  if (!effect || effect->get(refresh::own_side) != 0 || effect->get(refresh::other_side) != 0) return false;
  const unit::unit_t* tu = target.unit.get();
  if (act_unit.outcome < 2 || !tu || tu->life() < 1.0 || dcu::row_static(*tu)) return false;
  cure_conditions_of(target, false);
  return true;
}

void refresh_t::global_after_compute(combatant_list_t& targets, std::int32_t) {
  if (!effect || !system) return;
  const bool a = effect->get(refresh::own_side) != 0, b = effect->get(refresh::other_side) != 0;
  if (!a && !b) return;
  // One side field set restricts the walk to that side; both set let every unit through.
  const bool filter = a != b;
  const unit::unit_t* uu = user ? user->unit.get() : nullptr;
  // The walk only gathers, and the cures run afterwards, so they never happen while system->units
  // is being iterated. The shared pointers keep the chosen units alive in between.
  std::vector<std::shared_ptr<unit::unit_t>> chosen;
  for (const auto& [id, object] : system->units) {
    auto unit = std::dynamic_pointer_cast<unit::unit_t>(object);
    if (!unit || unit->life() < 1.0) continue;
    // A living static unit ends the walk.
    if (dcu::row_static(*unit)) break;
    if (!can_refresh(*unit, *effect)) continue;
    // Sides are relative to the user, so without a user unit the side restriction is dropped.
    if (filter && uu) {
      const bool mine = dcu::same_side(*uu, *unit);
      if ((mine && !a) || (!mine && !b)) continue;
    }
    chosen.push_back(std::move(unit));
  }
  for (const auto& unit : chosen) {
    combatant_t* c = nullptr;
    for (combatant_t* t : targets)
      if (t && t->unit && t->unit->id == unit->id) {
        // A unit that is already a target keeps its combatant, so the refresh mark lands on the
        // existing one and the unit is not listed twice.
        c = t;
        break;
      }
    if (!c) {
      // The action owns the new combatant while targets gets a plain pointer. Growth of the vector
      // moves the unique_ptr, not the combatant, so the pointer holds for as long as this action
      // lives.
      added.push_back(std::make_unique<combatant_t>(unit));
      c = added.back().get();
      targets.push_back(c);
    }
    cure_conditions_of(*c, true);
  }
}

std::int32_t refresh_usable(const unit::unit_t&, const unit::unit_t& candidate, const info::skillinf_t& row,
                            std::int32_t) {
  // Side-wide rows are never reported as worth using, whatever the candidate holds.
  if (row.get(refresh::own_side) != 0 || row.get(refresh::other_side) != 0 || candidate.is_static()) return 2;
  return can_refresh(candidate, row) ? 0 : 2;
}

// --- balloon ---

bool balloon_t::apply(act::unit_t&, combatant_t& target) {
  if (!order) return true;
  refresh_condition_display(*order, target);
  if (effect && effect->get(info::fields::balloon_params::with_user) != 0 && user) refresh_condition_display(*order, *user);
  return true;
}

// --- greed ---

bool greed_t::apply(act::unit_t& act_unit, combatant_t& target) {
  const unit::unit_t* tu = target.unit.get();
  if (!effect || act_unit.outcome < 2 || !tu || tu->life() < 1.0 || dcu::row_static(*tu) || dcu::is_free_use(*this) ||
      !tu->has_passive(78))
    return false;
  std::vector<const info::conditioninf_t*> list;
  namespace greed = info::fields::greed_params;
  // Ids without a table row are skipped, so the list may end up shorter than three or empty.
  for (std::size_t i = 0; i < 3; ++i)
    if (const info::conditioninf_t* row = info::condition_table().find(effect->element<std::int32_t>(greed::conditions, i)))
      list.push_back(row);
  dungeon_random_state(dungeon_random_t::duration);  // marks the record changed
  // Shuffles in place, then the front entry is given. With A, B, C, drawing 0 at i = 1 gives B, A,
  // C, and drawing 0 at i = 2 gives C, A, B, so C is given. A list of one draws nothing.
  for (std::size_t i = 1; i < list.size(); ++i) {
    const auto j = static_cast<std::size_t>(
        dungeon_random_below(dungeon_random_t::duration, static_cast<std::int32_t>(i + 1)));
    if (j != i) std::swap(list[i], list[j]);
  }
  if (list.empty()) return false;
  give_condition(*this, act_unit, target, *list.front(), effect->get(greed::duration), 0, true);
  target.refresh_conditions = true;
  return true;
}

// --- copy ---

bool copy_conditions_t::apply(act::unit_t& act_unit, combatant_t& target) {
  unit::unit_t* tu = target.unit.get();
  unit::unit_t* uu = user ? user->unit.get() : nullptr;
  // Besides dead and static targets, the user itself is refused as a target, since it would copy
  // from itself.
  if (act_unit.outcome < 2 || !tu || !uu || tu->life() < 1.0 || dcu::row_static(*tu) || dcu::is_free_use(*this) ||
      tu == uu)
    return false;
  const bool same = dcu::same_side(*uu, *tu);
  const unit::condition_copy_t copy = tu->copy_conditions_from(*uu, same, !same);
  // A copy that adds nothing still counts as applied, but reports nothing.
  if (!copy.changed) return true;
  // Each report gets the ids held before the whole copy, not those left by the previous report.
  for (condition_id id : copy.copied)
    if (const info::conditioninf_t* row = info::condition_table().find(id))
      report_condition_added(*this, target, *row, copy.before, true, act_unit);
  return true;
}

std::int32_t copy_conditions_usable(const unit::unit_t& user, const unit::unit_t& candidate, const info::skillinf_t&,
                                    std::int32_t) {
  const unit::condition_map_t* map = user.conditions();
  if (!map) return 2;
  const bool same = dcu::same_side(user, candidate);
  // One copyable entry whose condition the candidate lacks is enough for 0.
  for (const auto& [kind, entry] : *map)
    if (dcu::copyable(entry, same) && !candidate.find_int_record(entry.condition->id())) return 0;
  return 2;
}

// --- makers ---

std::unique_ptr<action_t> make_refresh_action(const action_args_t& a) {
  return std::make_unique<refresh_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_balloon_action(const action_args_t& a) {
  return std::make_unique<balloon_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_greed_action(const action_args_t& a) {
  return std::make_unique<greed_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_copy_conditions_action(const action_args_t& a) {
  return std::make_unique<copy_conditions_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

}  // namespace varune::battle::logic

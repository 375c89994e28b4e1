/*
 * Gathers the passives that apply to a unit, keeps them in caches and answers questions about them
 * by kind. A set is built from the unit's own passives and the item store on first request, then
 * reused until drop_passive_caches, so a change to items or to the script variables read here
 * shows up only after that call. Counts and visits combine a set with active conditions and extra
 * rows; for the player's set, recognised by its address, the conditions default to those of the
 * status record. The remaining functions total the values of worn items and step, remove or move
 * conditions, reporting the ids held before a change.
 */
#include "data/passive_sets.h"

#include <algorithm>

#include "data/game_record.h"
#include "data/item_lists.h"

namespace varune::data {

namespace detail_passive_sets {

// The player's set is held apart from the other units. Since the pointers are shared, a set handed
// out earlier outlives a drop of the caches, but it no longer counts as the player's.
struct caches_t {
  passive_set_ptr player;
  std::map<std::int32_t, passive_set_ptr> units;
};
caches_t& caches() {
  static caches_t c;
  return c;
}

std::vector<std::int32_t> sorted_ids(const unit_conditions_t& conditions) {
  std::vector<std::int32_t> ids;
  for (const auto& [key, c] : conditions) ids.push_back(c.id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

void sort_unique(std::vector<std::int32_t>& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// Removes the entries `ends` picks; the ids before the first removal.
template <class F>
advance_conditions_result_t remove_if(unit_conditions_t& conditions, F&& ends) {
  advance_conditions_result_t out;
  const std::vector<std::int32_t> before = sorted_ids(conditions);
  for (auto it = conditions.begin(); it != conditions.end();) {
    if (!ends(it->second)) {
      ++it;
      continue;
    }
    if (!out.changed) out.before = before;
    out.changed = true;
    it = conditions.erase(it);
  }
  return out;
}

// One step of one entry (its id, its condition row, its remaining time);
// true when it ends. A rate term is formed in single precision.
bool step_condition(std::int32_t id, const info::conditioninf_t* row, double& remaining,
                    const condition_step_t& context) {
  if (!row) {
    // A time of 3 falls to 2, 1, 0 and -1 and ends on the fourth step. The margin of 0.1 keeps an
    // entry that rounding has left just under 0.
    remaining -= 1.0;
    return remaining < -0.1;
  }
  const std::uint8_t b50 = row->u8(50);
  const std::uint8_t b52 = row->u8(52);
  // Bit 0x20 of byte 50 stops the countdown altogether, bit 0x04 of byte 52 only while
  // context.first is set.
  if ((b50 & 0x20) || ((b52 & 0x04) && context.first)) return false;
  // Passives that target this id add to the rate: a count of 2 at 0.5 gives 2.0, which
  // context.second halves to 1.0.
  double rate = 1.0;
  if (context.counts)
    for (const auto& [passive, count] : *context.counts)
      if (passive && passive->target_id() == id)
        rate += static_cast<double>(static_cast<float>(count) * passive->f32_at32());
  if (context.second && id != 0x24000004) rate *= 0.5;
  remaining -= rate;
  if (remaining >= -0.1) return false;
  if ((b52 & 0x04) && context.reported) context.reported->push_back(id);
  return true;
}

bool step_condition(unit_condition_t& c, const condition_step_t& context) {
  return step_condition(c.id, c.row, c.remaining, context);
}

}  // namespace detail_passive_sets

void build_passive_set(passive_set_t& set, std::int32_t unit_id) {
  add_passives(set, every_unit_passive, 1);
  add_passives(set, unit_id, 1);
  if (get_ivalue(16) == unit_id) add_passives(set, get_ivalue(15), 1);
  // Items owned by others are collected apart, so that just their passives of kind 61 reach this
  // unit's set.
  passive_set_t scratch;
  for (const item_t& slot : item_store_t::slots(game_record().items)) {
    item_passives_t::own_passives(slot, set, unit_id, false);
    item_passives_t::append_passives(slot, set, unit_id, false);
    if (slot.is_equipment() && slot.owner() != 0 && slot.owner() != unit_id &&
        (item_rules_t::row_flags(slot) & item_shares_kind61))
      item_passives_t::own_passives(slot, scratch, slot.owner(), false);
  }
  const auto [first, last] = scratch.equal_range(61);
  for (auto it = first; it != last; ++it) set.emplace(it->first, it->second);
}

passive_set_ptr player_passive_set() {
  auto& c = detail_passive_sets::caches();
  if (!c.player) {
    c.player = std::make_shared<passive_set_t>();
    build_passive_set(*c.player, get_ivalue(0));
  }
  return c.player;
}

passive_set_ptr passive_set_of(std::int32_t unit_id) {
  // The player's unit goes through its own cache, since is_player_passive_set and condition_source
  // compare addresses and a second set would not match.
  if (unit_id == get_ivalue(0)) return player_passive_set();
  passive_set_ptr& held = detail_passive_sets::caches().units[unit_id];
  if (!held) {
    held = std::make_shared<passive_set_t>();
    build_passive_set(*held, unit_id);
  }
  return held;
}

void add_unit_passive_rows(passive_set_t& set, std::int32_t unit_id,
                           const std::vector<info::skill_entry_ref_t>& present) {
  const auto rows = info::passive_table().rows();
  // The rows must be sorted by owner id: the search finds the unit's first row and the loop ends
  // at the first other owner.
  auto it = std::lower_bound(rows.begin(), rows.end(), unit_id, id_less_t{});
  for (; it != rows.end() && it->owner_id() == unit_id; ++it) {
    const std::int32_t requirement = it->i32(8);
    if (requirement != 0) {
      const bool found = std::any_of(present.begin(), present.end(), [&](const info::skill_entry_ref_t& e) {
        return e.entry && e.entry->skill_id() == requirement;
      });
      const bool inverted = it->has(info::fields::passive::without_source);
      // Normally the required skill must be present; with without_source it must be absent. The
      // row is skipped when both values are true or both are false.
      if (found == inverted) continue;
    }
    set.emplace(it->kind(), std::pair(passive_t{it->owner_id(), it->second(), &*it}, 1u));
  }
}

passive_set_ptr unit_passive_set(passive_set_ptr& holder, const info::unitinf_t& unit_row,
                                 const std::vector<info::skill_entry_ref_t>& present, bool flag) {
  // A filled holder is returned as it is, whatever present and flag are now; the caller must reset
  // it to have them applied.
  if (holder) return holder;
  holder = std::make_shared<passive_set_t>();
  add_unit_passive_rows(*holder, unit_row.id(), present);
  if (flag && !unit_row.has(info::fields::creature::no_unit_passive)) add_passives(*holder, unit_flag_passive, 1);
  return holder;
}

bool is_player_passive_set(const passive_set_t* set) {
  return set && detail_passive_sets::caches().player.get() == set;
}

void drop_passive_caches() {
  auto& c = detail_passive_sets::caches();
  c.player.reset();
  c.units.clear();
}

passive_counts_t passive_counts_of_kind(std::int32_t kind, const passive_set_t& set) {
  return passive_counts(set, kind);
}

passive_counts_t passive_counts_with_conditions(std::int32_t kind, const passive_set_t& set,
                                                const passive_values_t& conditions) {
  passive_counts_t out = passive_counts(set, kind);
  const auto [first, last] = conditions.equal_range(kind);
  for (auto it = first; it != last; ++it)
    if (it->second.row) out[it->second.row] += 1;
  return out;
}

namespace detail_passive_sets {

// The condition list of a collection: the status record's for the player's
// set when the caller gives none.
const passive_values_t* condition_source(const passive_set_t& set, const passive_values_t* conditions) {
  if (conditions) return conditions;
  const auto& player = caches().player;
  if (player && player.get() == &set && game_record().status) return &game_record().status->passives;
  return nullptr;
}

}  // namespace detail_passive_sets

passive_counts_t collect_passives(std::int32_t kind, const passive_set_t& set, const passive_values_t* conditions,
                                  const extra_passives_t* extra) {
  const passive_values_t* list = detail_passive_sets::condition_source(set, conditions);
  passive_counts_t out = list ? passive_counts_with_conditions(kind, set, *list) : passive_counts(set, kind);
  // The extras count whatever their key, while the conditions above were picked by kind.
  if (extra)
    for (const auto& [key, row] : *extra)
      if (row) out[row] += 1;
  return out;
}

bool visit_set_kind(std::int32_t kind, const passive_set_t& set, const passive_visitor_t& visitor) {
  const auto [first, last] = set.equal_range(kind);
  // A row held with a count of 3 is visited three times, unless the visitor returns true, which
  // ends the visit at once.
  for (auto it = first; it != last; ++it)
    for (unsigned int n = 0; n < it->second.second; ++n)
      if (visitor(*it->second.first.row)) return true;
  return false;
}

bool visit_passives(std::int32_t kind, const passive_set_t& set, const passive_values_t* conditions,
                    const extra_passives_t* extra, const passive_visitor_t& visitor) {
  // Thrown up front, so an empty visitor fails even when there is nothing to visit.
  if (!visitor) throw std::bad_function_call();
  if (visit_set_kind(kind, set, visitor)) return true;
  if (const passive_values_t* list = detail_passive_sets::condition_source(set, conditions)) {
    const auto [first, last] = list->equal_range(kind);
    for (auto it = first; it != last; ++it)
      if (it->second.row && visitor(*it->second.row)) return true;
  }
  if (extra)
    for (const auto& [key, row] : *extra)
      if (row && visitor(*row)) return true;
  return false;
}

void equipped_item_values(double out[4], const double scale[4], item_store_t& store, std::int32_t owner,
                          const item_t* other, bool flag) {
  for (int i = 0; i < 4; ++i) out[i] = 0;
  std::int32_t filter[3] = {0, 0, 0};
  passive_counts_t bonus;
  // Adds one item's values, counts its kind 60 rows and notes the id of a type 7, 8 or 9 item for
  // the check after the loop.
  const auto treat = [&](const item_t& slot) {
    item_passives_t::add_to_values(slot, out, scale, false);
    visit_set_kind(60, item_passives_t::passives(slot, 0, true), [&](const info::passiveinf_t& r) {
      bonus[&r] += 1;
      return false;
    });
    const std::int32_t t = item_rules_t::type(slot);
    if (t >= 7 && t <= 9) filter[t - 7] = slot.id;
  };
  const std::int32_t other_type = other ? item_rules_t::type(*other) : 0;
  for (const item_t& slot : item_store_t::slots(store)) {
    if (!slot.is_equipment() || slot.owner() != owner || owner == 0) continue;
    // With flag, worn slots of the same type as other are left out and other is treated after the
    // loop in their place. Without it, the slot that other points to is left out; the match is by
    // address, so a copy would not be found.
    if (other) {
      if (flag ? item_rules_t::type(slot) == other_type : &slot == other) continue;
    }
    treat(slot);
  }
  if (other && flag) treat(*other);
  // Checked once the worn items are all in, because a row may depend on an item that comes later
  // in the store.
  for (const auto& [row, count] : bonus) {
    std::int32_t values[3] = {row->i32(16), row->i32(20), row->i32(24)};
    bool pass = true;
    for (int i = 0; i < 3; ++i) {
      // A positive value requires that id, a negative one forbids it and 0 asks nothing: 500,
      // -600, 0 passes with 500 as the type 7 item and anything but 600 as type 8. Negating in 64
      // bits keeps INT_MIN from overflowing.
      const std::int32_t f = values[i];
      if (f > 0 ? filter[i] != f : f < 0 ? filter[i] == -static_cast<std::int64_t>(f) : false) pass = false;
    }
    // With 0.5 at 36, a scale of 10, 2 at 32 and a count of 2, this adds (5 + 2) * 2 = 14.
    if (pass) out[1] += (static_cast<double>(row->f32_at36()) * scale[1] + row->f32_at32()) * count;
  }
}

advance_conditions_result_t advance_conditions(unit_conditions_t& conditions, const condition_step_t& context) {
  advance_conditions_result_t out = detail_passive_sets::remove_if(conditions, [&](unit_condition_t& c) {
    // Level 0 ends an entry without a step, so its id is not reported.
    return c.level == 0 || detail_passive_sets::step_condition(c, context);
  });
  if (context.reported) detail_passive_sets::sort_unique(*context.reported);
  return out;
}

advance_conditions_result_t advance_conditions(passive_values_t& conditions, const condition_step_t& context) {
  advance_conditions_result_t out;
  std::vector<std::int32_t> before;
  for (const auto& [kind, c] : conditions) before.push_back(c.id);
  detail_passive_sets::sort_unique(before);
  for (auto it = conditions.begin(); it != conditions.end();) {
    passive_value_t& c = it->second;
    if (c.level != 0 && !detail_passive_sets::step_condition(c.id, c.condition, c.value, context)) {
      ++it;
      continue;
    }
    if (!out.changed) out.before = before;
    out.changed = true;
    it = conditions.erase(it);
  }
  if (context.reported) detail_passive_sets::sort_unique(*context.reported);
  return out;
}

advance_conditions_result_t remove_conditions_of(unit_conditions_t& conditions, std::int32_t id) {
  // Entries without a condition row go as well, whatever their id.
  return detail_passive_sets::remove_if(conditions,
                                        [&](const unit_condition_t& c) { return !c.row || c.id == id; });
}

advance_conditions_result_ex remove_marked_conditions(unit_conditions_t& conditions, bool spare) {
  advance_conditions_result_ex out;
  static_cast<advance_conditions_result_t&>(out) =
      detail_passive_sets::remove_if(conditions, [&](const unit_condition_t& c) {
        // Entries without a row stay here, unlike in remove_conditions_of. Bit 0x40 marks what is
        // removed, and spare holds back those that also have 0x04.
        if (!c.row || !(c.row->u8(50) & 0x40)) return false;
        return !(spare && (c.row->u8(50) & 0x04));
      });
  out.before_second = out.before;
  return out;
}

namespace detail_oust {
std::vector<std::int32_t> sorted_ids(const passive_values_t& map) {
  std::vector<std::int32_t> ids;
  for (const auto& [kind, entry] : map) ids.push_back(entry.id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}
}  // namespace detail_oust

moved_conditions_t move_oustable_conditions(passive_values_t& destination, passive_values_t& source, bool keep_04) {
  moved_conditions_t out;
  for (auto it = source.begin(); it != source.end();) {
    const std::uint8_t b50 = it->second.condition ? it->second.condition->u8(50) : 0;
    if ((b50 & 0x40) == 0 || (keep_04 && (b50 & 0x04) != 0)) {
      ++it;
      continue;
    }
    // Both id lists are taken before the first entry moves, and stay empty when none does.
    if (!out.changed) {
      out.source_before = detail_oust::sorted_ids(source);
      out.destination_before = detail_oust::sorted_ids(destination);
      out.changed = true;
    }
    destination.emplace(it->first, it->second);
    it = source.erase(it);
  }
  return out;
}

}  // namespace varune::data

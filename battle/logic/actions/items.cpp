/*
 * Changes item slots in place, in the game record's item store or in what an enemy carries, and
 * reports the result through the order. All four effects run once per action in
 * global_before_compute, not per target. Messages that name the item before its change use a copy
 * of the slot made beforehand. The sweets and cremation effects draw from stored dungeon random
 * states, so the number and order of steps on those states decide later results and must be kept.
 */
#include "battle/logic/actions/items.h"

#include <algorithm>

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "battle/records/btText.h"
#include "battle/logic/dungeon_random.h"
#include "battle/step/item_marks.h"
#include "battle/step/order_makers.h"
#include "battle/unit/enemy.h"
#include "battle/unit/names.h"
#include "battle/unit/unit.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/item_calls.h"
#include "data/item_gen.h"
#include "data/item_slot.h"

namespace varune::battle::logic {

namespace detail_items {

// The slot is equipped by the unit (its current row id is the holder).
bool held_by(const data::item_t& slot, const unit::unit_t& unit) {
  // A slot that is not equipment gets holder 0 and so matches only a unit whose row id is 0. A
  // unit without a row holds nothing.
  const std::int32_t holder = slot.is_equipment() ? slot.owner() : 0;
  return unit.current_row && holder == unit.current_row->id();
}

std::int32_t row_kind(const data::item_t& slot) {
  return slot.info ? slot.info->type() : -1;  // -1: no row
}

void push_text(action_t& a, const text_builder_t& b) {
  if (!a.order) return;
  const basic_string_t<char> text = to_narrow_text(b.text);
  if (text.size() != 0) step::push_show_log4(*a.order, text);
}

}  // namespace detail_items

namespace di = detail_items;

// The cap also pulls down an old value above it. With a cap of 99, 97 plus 5 gives 99, and 120
// plus 0 gives 99 too. The lower limit is only that of the type, so 3 with an amount of -5 gives
// -2.
std::int32_t refined_value(std::int32_t old, std::int32_t amount, std::int32_t cap) {
  const std::int64_t sum = static_cast<std::int64_t>(old) + amount;
  const std::int64_t low = -2147483648LL;
  return static_cast<std::int32_t>(std::max(low, std::min<std::int64_t>(cap, sum)));
}

// Works on the first matching slot in store order only. It returns true for a found item even when
// its level did not change, for instance when it already stood at the cap.
bool refine_t::global_before_compute(combatant_list_t&) {
  if (!effect || !user || !user->unit) return false;
  const std::int32_t p1 = effect->get(info::fields::refine_params::amount),
                     p2 = effect->get(info::fields::refine_params::item_kind);
  std::vector<data::item_t>& slots = data::item_store_t::slots_for_change(data::game_record().items);
  const auto it = std::find_if(slots.begin(), slots.end(), [&](const data::item_t& s) {
    // row_kind gives -1 for a slot without a row, so a wanted kind of -1 is ruled out or it would
    // match such slots.
    return di::row_kind(s) == p2 && p2 != -1 && di::held_by(s, *user->unit);
  });
  if (it == slots.end()) return false;
  // Taken before set_level, so that the message names the item as it was.
  const data::item_t copy = *it;
  const std::int32_t old = it->is_equipment() ? it->level() : 0;
  const std::int32_t cap = data::config_int(10, 99);
  const std::int32_t now = refined_value(old, p1, cap);
  it->set_level(now);
  if (now != old) data::touch_game_data();
  if (now > old) {
    text_builder_t b;
    expand_text_tags(b, 99, 0);
    b.replace_placeholder_str(placeholder_item, data::item_calls_t::format_item_name_count(copy), nullptr);
    // Shows the real gain, not the row's amount: from 97 with an amount of 5 and a cap of 99 it
    // says 2.
    b.replace_num_placeholder(static_cast<std::int32_t>(static_cast<std::int64_t>(now) - old));
    di::push_text(*this, b);
  }
  return true;
}

// Returns true on every path, also when no item was found or changed. Unlike refining, it treats
// every matching slot rather than the first.
bool append_t::global_before_compute(combatant_list_t&) {
  if (!effect || !user || !user->unit) return true;
  const std::int32_t p1 = effect->get(info::fields::append_params::ability),
                     p2 = effect->get(info::fields::append_params::enabled);
  if (p2 == 0) return true;
  std::vector<data::item_t>& slots = data::item_store_t::slots_for_change(data::game_record().items);
  for (data::item_t& slot : slots) {
    if (di::row_kind(slot) != 7 || !di::held_by(slot, *user->unit)) continue;
    const data::item_t copy = slot;
    // When the ability is not added, the slot is passed over without a message and without marking
    // the game data as changed.
    if (!data::item_t::add_append(slot, p1)) continue;
    data::touch_game_data();
    text_builder_t b;
    // Ability 41 uses text 81, ability 19 text 100, and any other ability text 101.
    const std::int32_t id = p1 == 41 ? 81 : p1 == 19 ? 100 : 101;
    expand_text_tags(b, id, 0);
    b.replace_placeholder_str(placeholder_item, data::item_calls_t::format_item_name_count(copy), nullptr);
    // Text 101 gets a second item name, taken from the changed slot, so it can show the item
    // before and after.
    if (id == 101)
      b.replace_placeholder_str(placeholder_item, data::item_calls_t::format_item_name_count(slot), nullptr);
    di::push_text(*this, b);
  }
  return true;
}

// --- sweets ---

bool sweets_t::global_before_compute(combatant_list_t&) {
  // The use names the item by id in words[1] and by slot index in words[2]. The slot is looked up
  // in three steps, each tried only if `at` is still -1: the given index, the first identified
  // slot with the id, then the first slot with the id at all.
  if (!use) return false;
  const std::int32_t id = use->words[1], s = use->words[2];
  if (id == 0) return false;
  std::vector<data::item_t>& slots = data::item_store_t::slots_for_change(data::game_record().items);
  const auto count = static_cast<std::int64_t>(slots.size());
  // The given slot only when it lies inside the store.
  std::int64_t at = -1;
  // The index counts only if that slot still holds the id; a stale index falls through to the
  // searches.
  if (s >= 0 && s < count && slots[static_cast<std::size_t>(s)].id == id) at = s;
  for (std::int64_t i = 0; at < 0 && i < count; ++i) {
    const data::item_t& slot = slots[static_cast<std::size_t>(i)];
    if (slot.id != id) continue;
    // Without bit 0x08 or 0x10 in the flags, the row decides whether the item counts as
    // identified. Otherwise bit 0x10 decides.
    const bool unmarked = (slot.flags & 0x18u) == 0 && slot.info && slot.info->has(info::fields::item::always_identified);
    if (unmarked || (slot.flags & 0x10u) != 0) at = i;
  }
  for (std::int64_t i = 0; at < 0 && i < count; ++i)
    if (slots[static_cast<std::size_t>(i)].id == id) at = i;
  if (at < 0) return false;
  std::vector<const info::unitinf_t*> candidates;
  for (const info::unitinf_t& row : info::unit_table().rows())
    if (row.has(info::fields::item::transforms)) candidates.push_back(&row);
  // Must stay ahead of the random step: it keeps the stored state unchanged when there is nothing
  // to choose, and it keeps the modulo below from dividing by zero.
  if (candidates.empty()) return false;
  // The stored state itself steps.
  std::uint32_t& state = dungeon_random_state(dungeon_random_t::sweets);
  xorshift32_t engine{state};
  engine.step();
  state = engine.x;
  // The lowest bit is dropped before the modulo. A state of 11 with four candidates gives 5 % 4,
  // so candidate 1. The choice may fall on the item's own row.
  const info::unitinf_t* chosen = candidates[(state >> 1) % candidates.size()];
  const auto index = static_cast<std::size_t>(at);
  // The old id and row are read here because both are overwritten below, while the message still
  // needs the old row.
  const std::int32_t old_id = slots[index].id;
  const info::unitinf_t* old_row = slots[index].info;
  if (old_id != 0) {
    // Clears 0x08 and sets 0x10, so flags of 0x09 become 0x11. The new item inherits these flags,
    // as only the slot's row and id are replaced.
    slots[index].flags = (slots[index].flags & ~0x08u) | 0x10u;
    step::mark_items_of_id(old_id);
    // The left side runs even without a pool, so the item is marked as seen in any case. The pool
    // only collects ids for which that call returned true.
    if (data::mark_item_seen(old_id) && pool) pool->insert(old_id);
  }
  if (chosen->id() != 0) {
    step::mark_items_of_id(chosen->id());
    if (data::mark_item_seen(chosen->id()) && pool) pool->insert(chosen->id());
  }
  slots[index].info = chosen;
  slots[index].id = chosen->id();
  text_builder_t b;
  // Without an old row there is no old name to show, hence a text that names just the new item.
  if (!old_row) {
    expand_text_tags(b, 248, 0);
  } else {
    expand_text_tags(b, 249, 0);
    b.replace_name_placeholder(old_row->id());
  }
  b.replace_placeholder_str(placeholder_item, data::item_calls_t::format_item_name_count(slots[index]), nullptr);
  di::push_text(*this, b);
  return true;
}

// --- cremation ---

std::int32_t burn_count(xorshift32_t& copy, std::int32_t p1, float p6, float p7, float p8) {
  // Decides in up to three draws: whether anything burns, whether more than one burns, and whether
  // that is two or three. A chance that is certain or impossible uses no draw, so the draws left
  // for later picks depend on these values.
  const float c = p6;
  if (c < 1.0f) {
    if (c <= 0.0f) return 0;
    if (static_cast<double>(c) <= copy.draw_unit()) return 0;
  }
  // The sum is the chance of more than one burn. With p7 = 0.3 and p8 = 0.1, a draw of 0.4 or more
  // gives 1; otherwise q is 0.25, and a second draw below it gives 3, else 2. Overall that is 60
  // percent one, 30 percent two and 10 percent three.
  const float sum = p7 + p8;
  if (p1 == 0 && sum > 0.0f) {
    if (!(sum >= 1.0f) && static_cast<double>(sum) <= copy.draw_unit()) return 1;
    const float q = p8 / sum;
    if (q >= 1.0f) return 3;
    if (q <= 0.0f) return 2;
    return static_cast<double>(q) > copy.draw_unit() ? 3 : 2;
  }
  return 1;
}

// Walks the entries, taking each weight off the drawn value until one covers it. With weights 1
// and 3 and a draw of 0.5, d starts at 2, passes the first entry, becomes 1 and stops at the
// second.
std::size_t pick_weighted_slot(xorshift32_t& copy, const std::vector<std::pair<double, std::size_t>>& entries) {
  double total = 0.0;
  for (const auto& e : entries) total += e.first;
  double d = total * copy.draw_unit();
  for (const auto& e : entries) {
    if (d <= e.first) return e.second;
    d -= e.first;
  }
  // Reached when rounding leaves a remainder after the last entry. An empty list gives 0, which is
  // no valid pick, so the callers check for empty groups first.
  return entries.empty() ? 0 : entries.back().second;
}

namespace detail_items {

// The item needs a row of the one matching second id, must not be flagged as equipment and must
// have at least one piece left.
bool burnable(const data::item_t& item) {
  return item.info && static_cast<std::uint32_t>(item.info->second_id()) == 0x21000062u &&
         (item.flags & data::item_t::equipment) == 0 && item.count >= 1;
}

// Item id -> (total count, entries of (count, index)), ascending ids.
using groups_t = std::map<std::int32_t, std::pair<std::int64_t, std::vector<std::pair<double, std::size_t>>>>;

// Ids ascend and slots keep their order within an id. The roulette walks this order, so changing
// it would change which item the same draw burns.
std::vector<std::pair<double, std::size_t>> joined(const groups_t& groups) {
  std::vector<std::pair<double, std::size_t>> all;
  for (const auto& [id, group] : groups) all.insert(all.end(), group.second.begin(), group.second.end());
  return all;
}

}  // namespace detail_items

void cremation_t::burn_messages(tally_t& tally, const unit::unit_t& owner) {
  // Selects the log and part variant: 6 when the owners come from the targets, 3 when only the
  // user's own items burn.
  const bool from_targets = effect && effect->get(info::fields::cremation_params::party_only) == 0;
  if (order) {
    for (const auto& [id, burns] : tally) {
      text_builder_t b;
      expand_text_tags(b, 86, 0);
      unit::unit_colored_name(b, owner);
      b.replace_name_placeholder(id);
      b.replace_num_placeholder(burns);
      if (from_targets)
        step::push_show_log6(*order, to_narrow_text(b.text));
      else
        step::push_show_log3(*order, to_narrow_text(b.text));
    }
    // A second pass, so that every log line enters the order before the first burn part.
    for (const auto& [id, burns] : tally) {
      std::unique_ptr<act::burn_item_t<0>> so;
      if (from_targets)
        so = std::make_unique<act::burn_item_t<6>>();
      else
        so = std::make_unique<act::burn_item_t<3>>();
      so->holder = static_cast<std::int32_t>(owner.id);
      so->cell_x = owner.area()->x0;
      so->cell_y = owner.area()->y0;
      so->item = id;
      order->suborders.push_back(std::move(so));
    }
  }
  // Cleared even without an order, because the caller reuses the same tally for the next owner.
  tally.clear();
}

// Collects the owners, then handles the party and the enemies one after another with the same
// random copy. The order of owners therefore affects what each of them loses.
bool cremation_t::global_before_compute(combatant_list_t& targets) {
  if (!effect) return true;
  namespace burn = info::fields::cremation_params;
  const std::int32_t p1 = effect->get(burn::party_only);
  const float p6 = effect->get(burn::chance), p7 = effect->get(burn::two_chance), p8 = effect->get(burn::three_chance);
  // 1. Owners.
  std::shared_ptr<unit::unit_t> party;
  std::vector<std::shared_ptr<unit::unit_t>> enemies;
  if (p1 == 0) {
    for (combatant_t* c : targets) {
      if (!c || !c->unit) continue;
      if ((c->unit->type_word().friend_flags() & 0x01) != 0) {
        // Only one party owner is kept, since the party's items lie in one store; a later target
        // of that side replaces an earlier one.
        party = c->unit;
      } else if (const auto* e = dynamic_cast<const unit::enemy_unit_t*>(c->unit.get())) {
        // An enemy carrying nothing is left out here and so uses no draws from the copy.
        if (!e->state().carried_items.empty()) enemies.push_back(c->unit);
      }
    }
  } else {
    if (!user || !user->unit || (user->unit->type_word().friend_flags() & 0x01) == 0) return true;
    party = user->unit;
  }
  // 2. One step of the stored guard; the draws come from a copy.
  std::uint32_t& stored = dungeon_random_state(dungeon_random_t::burn);
  xorshift32_t copy{stored};
  // The copy was made before this step and starts from the old state. However many draws the burns
  // take, the stored state moves on by exactly one step.
  stored = [&] {
    xorshift32_t step{stored};
    step.discard(1);
    return step.x;
  }();
  tally_t tally;
  // 3. The party.
  if (party) {
    const std::int32_t n = burn_count(copy, p1, p6, p7, p8);
    std::vector<data::item_t>& slots = data::item_store_t::slots_for_change(data::game_record().items);
    // True when a party member is using up an item from a bag slot; that item must then still be
    // there after the burning.
    const bool consumes = user && user->unit && (user->unit->type_word().friend_flags() & 0x01) != 0 && use &&
                          use->item_id != 0 && use->bag_slot != kNoBagSlot;
    for (std::int32_t round = 0; round < n; ++round) {
      // Rebuilt each round, because the last burn changed a count or erased a slot and shifted the
      // indexes behind it.
      di::groups_t groups;
      for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!di::burnable(slots[i])) continue;
        auto& g = groups[slots[i].id];
        g.first += slots[i].count;
        g.second.emplace_back(static_cast<double>(slots[i].count), i);
      }
      if (groups.empty()) break;
      if (consumes) {
        const auto it = groups.find(use->item_id);
        // The last piece of the item in use cannot burn. With two pieces one may burn, after which
        // the next round excludes the item.
        if (it != groups.end() && it->second.first < 2) groups.erase(it);
        if (groups.empty()) break;
      }
      // The weight is the slot's count, so a stack of three is three times as likely to be hit as
      // a single piece.
      const std::size_t picked = pick_weighted_slot(copy, di::joined(groups));
      // Counted before the slot can be erased, while the index still points at the burnt item.
      ++tally[slots[picked].id];
      if (slots[picked].count > 1)
        --slots[picked].count;
      else
        slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(picked));
    }
    burn_messages(tally, *party);
  }
  // 4. The enemies, in list order.
  for (const auto& owner : enemies) {
    auto& enemy = dynamic_cast<unit::enemy_unit_t&>(*owner);
    const std::int32_t n = burn_count(copy, p1, p6, p7, p8);
    for (std::int32_t round = 0; round < n; ++round) {
      di::groups_t groups;
      std::vector<const data::item_t*> seen;
      enemy.any_item([&](const data::item_t& item) {
        if (di::burnable(item)) {
          auto& g = groups[item.id];
          g.first += item.count;
          // The index here is a position in `seen`, not in the enemy's own storage.
          g.second.emplace_back(static_cast<double>(item.count), seen.size());
          seen.push_back(&item);
        }
        return false;
      });
      if (groups.empty()) break;
      const data::item_t* picked = seen[pick_weighted_slot(copy, di::joined(groups))];
      // Copied out first, as the pointer must not be used once the item has been taken.
      const std::int32_t picked_id = picked->id;
      // Compares addresses, so another stack with the same id is not taken by mistake.
      const data::item_t taken = enemy.take_item_if([picked](const data::item_t& item) { return &item == picked; });
      if (taken.id == picked_id) ++tally[picked_id];
    }
    // Each owner is reported separately, so names and cells in the messages belong to the one who
    // lost the items.
    burn_messages(tally, *owner);
  }
  return true;
}

// These builders pass every field of the arguments straight to the inherited constructor.
std::unique_ptr<action_t> make_refine_action(const action_args_t& a) {
  return std::make_unique<refine_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_append_action(const action_args_t& a) {
  return std::make_unique<append_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_sweets_action(const action_args_t& a) {
  return std::make_unique<sweets_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_cremation_action(const action_args_t& a) {
  return std::make_unique<cremation_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

}  // namespace varune::battle::logic

/*
 * Moves one item or a sum of money from a target to the acting unit, with either the party or an
 * enemy as the thief. The free predicates decide whether a theft may be tried. Each action's
 * is_hit combines them and caches the availability part per target, and apply calls is_hit again
 * before it acts. apply then branches on the target's side, removes the goods from the game record
 * or the enemy's state and credits the thief's side. The random choices made here draw on the
 * shared steal generator, so adding or reordering a draw changes later results.
 */
#include "battle/logic/actions/steal.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "battle/act/action.h"
#include "battle/act/units.h"
#include "battle/records/btText.h"
#include "battle/setup/initial_items.h"
#include "battle/logic/actions/vitals.h"
#include "battle/unit/controllers.h"
#include "battle/logic/dungeon_random.h"
#include "battle/logic/view_refresh.h"
#include "battle/step/order_makers.h"
#include "battle/scene/system.h"
#include "battle/unit/enemy.h"
#include "battle/unit/names.h"
#include "battle/unit/player.h"
#include "battle/unit/unit.h"
#include "data/config_rules.h"
#include "data/drop_tables.h"
#include "data/dungeon_records.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/game_state_calls.h"
#include "data/info_tables.h"
#include "data/item_lists.h"
#include "data/item_slot.h"
#include "data/store_list.h"
#include "vlib/rng.h"

namespace varune::battle::logic {

namespace detail_steal {

// The low byte of the type word marks the party side: a set bit there means a party unit, and zero
// means none. Bit 0x0200, tested further down, lies outside this byte.
bool is_party(const unit::unit_t& u) { return (u.type & 0xFFu) != 0; }
bool is_player(const unit::unit_t& u) { return (u.type & 0x01u) != 0; }
bool is_valet(const unit::unit_t& u) { return (u.type & 0x02u) != 0; }

// Gives null for an empty slot (id 0). Otherwise the row pointer kept in the slot wins, and the
// table is searched only when the slot has none, so callers must still test for null.
const info::unitinf_t* row_of(const data::item_t& slot) {
  if (slot.id == 0) return nullptr;
  return slot.info ? slot.info : info::unit_table().find(slot.id);
}
std::int32_t category_of(const info::unitinf_t* row) { return row ? row->second_id() : 0; }

// Both bits 0x20 and 0x01 must be set, and the count must not be zero. One bit alone does not
// protect a slot from theft.
bool is_locked(const data::item_t& slot) {
  return (slot.flags & 0x21u) == 0x21u && slot.count != 0;
}
// For equipment the count is not a quantity: non-zero means the piece is worn. Code that moves a
// piece to a new holder therefore sets it to 0.
bool is_equipped(const data::item_t& slot) { return slot.is_equipment() && slot.count != 0; }

// A null row counts as an ordinary thief. A special thief may pick only kSpecialStealCategory when
// the party's slots or an enemy's carried items are searched.
bool is_special(const info::unitinf_t* thief_row) { return thief_row && thief_row->has(info::fields::creature::plain_thief); }

// Counts as identified: bit 0x10, or neither bit while the row identifies it.
bool counts_identified(const data::item_t& item, const info::unitinf_t* row) {
  const bool b3 = (item.flags & data::item_t::unidentified) != 0;
  const bool b4 = (item.flags & data::item_t::identified) != 0;
  return b4 || (!b3 && row && row->has(info::fields::item::always_identified));
}

// Identification on entry: by the known-items state 2 of the id.
void identify_on_entry(data::item_t& item) {
  if (counts_identified(item, row_of(item))) return;
  // Only the low byte of the stored value is compared, so higher bits in it do not disturb the
  // test. An id in another state enters with its flags unchanged.
  if ((data::keyed_c_count(data::dungeon_store(), item.id) & 0xFFu) != 2) return;
  item.flags = (item.flags & ~data::item_t::unidentified) | data::item_t::identified;
}

std::vector<data::item_t>& party_slots() { return data::item_store_t::slots_for_change(data::game_record().items); }

// Lifts the counter to at least 10 and keeps a larger value: 3 becomes 10, 15 stays 15. Units
// without an AI controller are left alone.
void raise_theft_word(unit::unit_t& thief) {
  if (thief.ai_controller) thief.ai_controller->flee_count = std::max(thief.ai_controller->flee_count, 10);
}

// Does nothing without an order or with an empty text, so callers can log without testing either.
void log4(action_t& action, basic_string_t<char>&& text) {
  if (action.order && text.c_str() && *text.c_str()) step::push_show_log4_moved(*action.order, std::move(text));
}

basic_string_t<char> num_text(std::int32_t text_id, const unit::unit_t& unit, std::int64_t n) {
  text_builder_t b;
  expand_text_tags(b, text_id, 0);
  unit::unit_colored_name(b, unit);
  // The amount arrives as 64 bits and is clamped before the cast, because a plain narrowing could
  // show a wrong or negative number.
  b.replace_num_placeholder(static_cast<std::int32_t>(std::clamp<std::int64_t>(n, 0, 2147483647)));
  return to_narrow_text(b.text);
}

// The weighted walk: the first entry whose weight exceeds what is left of
// r; -1 when the walk ends.
template <class Entry>
std::ptrdiff_t weighted_walk(const std::vector<Entry>& list, double r) {
  // With weights 3, 6, 10 and r = 7, the first entry fails and leaves r = 4, then 6 > 4 picks
  // index 1. The test is strict, so r = 3 passes the first entry. Rounding in the subtractions can
  // let the walk run off the end, hence the -1 that callers must handle.
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].weight > r) return static_cast<std::ptrdiff_t>(i);
    r -= list[i].weight;
  }
  return -1;
}

struct slot_choice_t {
  double weight = 0.0;
  std::size_t slot = 0;
};
struct row_choice_t {
  double weight = 0.0;
  const info::unitinf_t* row = nullptr;
};

// The made-up item of a first robbery: a category, then a row of it at the
// floor's level by weight; null when none is drawn.
const info::unitinf_t* made_up_row(system_t* system) {
  // The category is drawn before the candidates are filtered, so this call uses a draw even when
  // no row matches and null is returned.
  const std::int32_t category = draw_stolen_category();
  const std::int32_t level = system ? system->floor_entry.floor_level : 0;
  std::vector<row_choice_t> list;
  double total = 0.0;
  for (const data::weighted_candidate_t& c : data::weighted_items_at(level, data::script_variable_int("Difficulty")).candidates) {
    const info::unitinf_t* row = info::unit_table().find(c.id);
    if (!row || category_of(row) != category || !(c.weight > 0.0)) continue;
    list.push_back({c.weight, row});
    // Sums the kept rows only. The draw below is scaled by this total, so it must match the list
    // exactly.
    total += c.weight;
  }
  if (list.empty()) return nullptr;
  shuffle_xs32(dungeon_random_state(dungeon_random_t::steal), list.begin(), list.end());
  const double r = dungeon_random_unit(dungeon_random_t::steal) * total;
  const std::ptrdiff_t at = weighted_walk(list, r);
  return at < 0 ? nullptr : list[static_cast<std::size_t>(at)].row;
}

// Whether the party's inventory takes a robbed enemy's item whole.
bool party_takes(const data::item_t& item) {
  const info::unitinf_t* row = row_of(item);
  // Refuses an item whose row carries another id, and a worn piece.
  if (!row || row->id() != item.id || is_equipped(item)) return false;
  const std::int32_t kind = row->type();
  // Equipment must have a row type from 7 to 9. Other items need a type from 6 to 11 and at least
  // one piece.
  if (item.is_equipment() ? (kind < 7 || kind > 9) : (kind < 6 || kind > 11 || item.count < 1)) return false;
  data::item_store_t& store = data::game_record().items;
  const std::vector<data::item_t>& slots = data::item_store_t::slots(store);
  if (static_cast<std::int64_t>(slots.size()) < data::item_store_t::slot_limit(store)) return true;
  // With no free slot the item can only go into existing stacks, which rules out equipment and
  // unidentified items.
  if (item.is_equipment() || !counts_identified(item, row)) return false;
  const std::int64_t limit = std::max(1, row->stack_limit());
  // Adds up the space left in matching stacks. With a limit of 10 and stacks of 8 and 9 the room
  // is 2 + 1 = 3, so three pieces fit and four are refused whole. A stack over its limit adds 0,
  // not a negative number.
  std::int64_t room = 0;
  for (const data::item_t& s : slots)
    if (data::item_t::same_kind(s, item)) room += std::max<std::int64_t>(0, limit - s.count);
  return room >= item.count;
}

void merge_into_party(data::item_t item) {
  data::with_store_list(data::game_record().items, true, [&](data::item_list_t& list) { return list.add(item); });
}

}  // namespace detail_steal

namespace ds = detail_steal;

// --- tables ---

const std::map<std::int32_t, double>& steal_category_weights() {
  // A category missing from this map weighs 0 in steal_from_party, so its items are never picked
  // there unless they are worn.
  static const std::map<std::int32_t, double> weights{
      {0x21000020, 3.0},  {0x21000021, 3.0}, {0x21000022, 3.0}, {0x21000023, 3.0},
      {0x21000024, 3.0},  {0x21000030, 6.0}, {0x21000040, 10.0}, {0x21000060, 20.0},
      {0x21000061, 10.0}, {0x21000062, 1.0}, {0x21000063, 10.0}, {0x21000050, 3.0}};
  return weights;
}

const std::vector<std::int32_t>& stolen_item_categories() {
  // The repeats are the weighting: 0x21000030, 0x21000061 and 0x21000062 stand twice and come up
  // with 2 chances in 13, the others with 1 in 13. Removing a duplicate changes the odds.
  static const std::vector<std::int32_t> list{0x21000020, 0x21000021, 0x21000022, 0x21000023, 0x21000024,
                                              0x21000030, 0x21000030, 0x21000040, 0x21000060, 0x21000061,
                                              0x21000061, 0x21000062, 0x21000062};
  return list;
}

std::int32_t draw_stolen_category() {
  const auto& list = stolen_item_categories();
  return list[static_cast<std::size_t>(
      dungeon_random_below(dungeon_random_t::steal, static_cast<std::int32_t>(list.size())))];
}

std::int32_t party_money() {
  // Money sits at index 3, so the list needs at least four values before it may be read.
  const std::vector<std::int32_t>& v = data::ivalue_values();
  return v.size() < 4 ? 0 : v[3];
}

std::int32_t money_limit() { return data::config_int(9, 99999999); }

data::growth_rule_t money_growth_rule(const info::skillinf_t& row) {
  namespace money = info::fields::money_params;
  return {row.get(money::kind), row.get(money::value), row.get(money::rate)};
}

// --- tests ---

bool can_steal(const unit::unit_t& thief, const unit::unit_t& target) {
  // A player never steals and a valet is never robbed. Other party units may act as thieves.
  if (target.is_static() || ds::is_player(thief) || ds::is_valet(target)) return false;
  if (ds::is_party(thief)) {
    data::item_store_t& store = data::game_record().items;
    // A party thief needs a free slot here, even if the item could have joined a stack.
    return static_cast<std::int64_t>(data::item_store_t::slots(store).size()) < data::item_store_t::slot_limit(store);
  }
  const auto* enemy = dynamic_cast<const unit::enemy_unit_t*>(&thief);
  if (!enemy) return false;
  // An enemy with bit 0x0200 can steal again and again. Other enemies can steal only while they
  // carry nothing.
  if ((thief.type & 0x0200u) != 0) return true;
  return enemy->state().carried_items.empty();
}

// For a party target, one unlocked slot with a known row is enough, and a special thief also needs
// the right category. For an enemy, true is no promise of loot: until step flag 5 is set it
// answers true without looking at what is carried, and steal_from_enemy may still find nothing.
bool has_stealable_item(const unit::unit_t& target, const info::unitinf_t* thief_row) {
  const bool special = ds::is_special(thief_row);
  if (ds::is_party(target)) {
    for (const data::item_t& slot : data::item_store_t::slots(data::game_record().items)) {
      const info::unitinf_t* row = ds::row_of(slot);
      if (!row || ds::is_locked(slot)) continue;
      if (!special || ds::category_of(row) == kSpecialStealCategory) return true;
    }
    return false;
  }
  const auto* enemy = dynamic_cast<const unit::enemy_unit_t*>(&target);
  if (!enemy) return false;
  // An enemy not robbed yet may still yield a made-up or configured item.
  if (!(target.ai_controller && target.ai_controller->step_flags[5])) return true;
  return enemy->any_item([&](const data::item_t& item) {
    const info::unitinf_t* row = ds::row_of(item);
    return row && (!special || ds::category_of(row) == kSpecialStealCategory);
  });
}

std::int32_t money_room(const unit::unit_t& unit) {
  // The subtraction is done in 64 bits and floored at 0, so money above the limit leaves no room
  // instead of a negative one.
  if (ds::is_party(unit)) return std::max(0, static_cast<std::int32_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(money_limit()) - party_money())));
  if (const auto* enemy = dynamic_cast<const unit::enemy_unit_t*>(&unit)) {
    const unit::enemy_state_t& s = enemy->state();
    // A negative stock counts as 0, which keeps the subtraction from overflowing. An enemy whose
    // stock is not set has the full range free.
    return s.stock_set ? 2147483647 - std::max(0, s.stock) : 2147483647;
  }
  return 0;
}

bool can_take_money(const unit::unit_t& thief, const unit::unit_t& target) {
  if (target.is_static() || ds::is_player(thief) || ds::is_valet(target)) return false;
  if (money_room(thief) < 1) return false;
  if (const auto* enemy = dynamic_cast<const unit::enemy_unit_t*>(&thief)) {
    const unit::enemy_state_t& s = enemy->state();
    // An enemy that already holds money may not take more, while one with an unset or zero stock
    // may.
    if (s.stock_set && s.stock >= 1) return false;
  }
  return true;
}

bool has_money_to_take(const unit::unit_t& target, const info::skillinf_t& effect_row) {
  const data::growth_rule_t rule = money_growth_rule(effect_row);
  // The amount follows the target's level, not the thief's. A rule that yields less than 1 ends
  // the test before any money is looked at.
  if (rule.amount(target.level()) < 1) return false;
  if (ds::is_party(target)) return party_money() > 0;
  if (const auto* enemy = dynamic_cast<const unit::enemy_unit_t*>(&target)) return enemy->stock_amount(&rule) > 0;
  return false;
}

std::int32_t steal_usable(const unit::unit_t& user, const unit::unit_t& target, std::int32_t, std::int32_t flag) {
  // The cached answer of is_hit is not used here, so the state is examined anew on each call.
  if (can_steal(user, target) && has_stealable_item(target, user.current_row)) return 0;
  return (user.type & 0x0200u) != 0 && flag == 1 ? 2 : 1;
}

std::int32_t take_usable(const unit::unit_t& user, const unit::unit_t& target, const info::skillinf_t& row) {
  return can_take_money(user, target) && has_money_to_take(target, row) ? 0 : 1;
}

// --- steal ---

bool steal_t::is_hit(combatant_t& target) {
  const unit::unit_t* t = target.unit.get();
  if (!t || !user || !user->unit || !can_steal(*user->unit, *t)) return false;
  // can_steal runs on every call, but the availability found first is kept for this action. A
  // target whose last item has just been taken therefore still reads as available. The cache
  // stores 0 for available and 1 for not.
  if (const auto it = hit_cache.find(t); it != hit_cache.end()) return it->second == 0;
  const bool available = has_stealable_item(*t, user->unit->current_row);
  hit_cache[t] = available ? 0 : 1;
  return available;
}

bool steal_t::apply(act::unit_t& act_unit, combatant_t& target) {
  // An outcome below 2 means no theft takes place, and is_hit is then not evaluated.
  if (act_unit.outcome < 2 || !target.unit || !is_hit(target)) return false;
  if (ds::is_party(*target.unit)) return steal_from_party(target);
  if (dynamic_cast<unit::enemy_unit_t*>(target.unit.get())) return steal_from_enemy(target);
  return false;
}

bool steal_t::steal_from_party(combatant_t& target) {
  unit::unit_t& thief = *user->unit;
  auto refuse = [&] {
    ds::log4(*this, unit_text(174, thief));
    return false;
  };
  // Passive 12 on the target blocks the theft before any random draw is made.
  if (target.unit->has_passive(12)) return refuse();
  const bool special = ds::is_special(thief.current_row);
  std::vector<data::item_t>& slots = ds::party_slots();
  std::vector<ds::slot_choice_t> list;
  double total = 0.0;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const info::unitinf_t* row = ds::row_of(slots[i]);
    if (!row || ds::is_locked(slots[i])) continue;
    double weight = 0.0;
    // Each matching slot weighs 1, so a special thief picks evenly among them. A stack counts
    // once, whatever its size.
    if (special) {
      if (ds::category_of(row) != kSpecialStealCategory) continue;
      weight = 1.0;
    } else if (ds::is_equipped(slots[i])) {
      // A worn piece weighs 20 whatever its category. Beside a single item of category 0x21000030
      // (weight 6) it goes in 20 cases of 26.
      weight = 20.0;
    } else {
      const auto it = steal_category_weights().find(ds::category_of(row));
      weight = it == steal_category_weights().end() ? 0.0 : it->second;
    }
    if (!(weight > 0.0)) continue;
    list.push_back({weight, i});
    total += weight;
  }
  if (list.empty()) return refuse();
  shuffle_xs32(dungeon_random_state(dungeon_random_t::steal), list.begin(), list.end());
  const double r = dungeon_random_unit(dungeon_random_t::steal) * total;
  const std::ptrdiff_t pick = ds::weighted_walk(list, r);
  if (pick < 0) return refuse();
  // The list was shuffled, so the index from the walk must be mapped back to the inventory slot.
  const std::size_t at = list[static_cast<std::size_t>(pick)].slot;
  // Copied before the slot is changed, because after the erase below the same index names another
  // item or none.
  data::item_t copy = slots[at];
  // A stack loses a single piece: 5 becomes 4 and the thief gets a copy with count 1. Equipment
  // and single pieces leave with their slot.
  if (!slots[at].is_equipment() && slots[at].count > 1) {
    --slots[at].count;
    copy.count = 1;
  } else {
    if (ds::is_equipped(slots[at])) {
      slots[at].count = 0;
      copy.count = 0;  // the stolen piece is no longer worn
      data::touch_game_data();
    }
    slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // Runs after the removal, so the inventory has already changed when the thief receives the item.
  if (!give_stolen_item(target, copy, 87)) return refuse();
  // The player's aura follows what he still holds.
  if (auto* player = dynamic_cast<unit::player_unit_t*>(target.unit.get())) {
    step::update_aura(*player, player->controller(), [this, player](bool on) {
      if (order) step::push_change_aura_part(*order, *player, on);
    });
  }
  return true;
}

// Credits the thief's side, marks the target and logs. A party thief must have room and cannot
// receive a worn piece, while an enemy thief takes the item without a space check. enemy_text is
// used only for an enemy thief.
bool steal_t::give_stolen_item(combatant_t& target, data::item_t item, std::int32_t enemy_text) {
  if (item.id == 0 || !user || !user->unit) return false;
  unit::unit_t& thief = *user->unit;
  if (ds::is_party(thief)) {
    if (ds::is_equipped(item)) return false;
    // Asks the list first and changes nothing. Any result other than 0 is a refusal.
    const std::int32_t refusal = data::with_store_list(data::game_record().items, false,
                                                       [&](data::item_list_t& list) { return list.can_add(item); });
    if (refusal != 0) return false;
    ds::identify_on_entry(item);
    ds::merge_into_party(item);
    target.item_taken = true;
    ds::log4(*this, item_text(149, item));
    return true;
  }
  if (auto* enemy = dynamic_cast<unit::enemy_unit_t*>(&thief)) {
    enemy->push_item_front(item);
    target.item_taken = true;
    ds::log4(*this, item_text(enemy_text, item));
    ds::raise_theft_word(thief);
    return true;
  }
  return false;
}

// Tries three sources in turn and stops at the first that gives an item: what the enemy carries, a
// made-up item by chance, then a pick from the system's drop data. Item id 0 means nothing has
// been found yet.
bool steal_t::steal_from_enemy(combatant_t& target) {
  auto& enemy = dynamic_cast<unit::enemy_unit_t&>(*target.unit);
  unit::unit_t& thief = *user->unit;
  const bool special = ds::is_special(thief.current_row);
  // This takes the item out of the enemy's list, so whatever happens later it no longer carries
  // it.
  data::item_t item = enemy.take_item_if([&](const data::item_t& it) {
    const info::unitinf_t* row = ds::row_of(it);
    return row && (!special || ds::category_of(row) == kSpecialStealCategory);
  });
  // The chance is rolled only when an ordinary thief found nothing carried. The short circuit
  // matters, as a roll in other cases would advance the steal generator.
  if (item.id == 0 && !special &&
      dungeon_random_chance(dungeon_random_t::steal, data::config_real(90, 0.1))) {
    if (const info::unitinf_t* row = ds::made_up_row(system)) {
      item = floor_item_record(*row, true);
      if (system) roll_floor_item(*system, item);
    }
  }
  if (item.id == 0 && system) {
    const std::int32_t id = unit::pick_drop_item_id(false, system->ritem);
    const info::unitinf_t* row = id != 0 ? info::unit_table().find(id) : nullptr;
    // Only row types 6 to 11 become items. Another type leaves the id at 0 and the theft fails.
    if (row && row->type() >= 6 && row->type() <= 11) data::item_slot_view_t::init(item, *row, 0);
  }
  if (item.id == 0) return false;
  // From now on has_stealable_item judges this enemy by its carried items alone. The flag is set
  // once an item is found, even if the inventory then refuses it, but not when all sources came up
  // empty.
  if (enemy.ai_controller) enemy.ai_controller->step_flags[5] = true;
  if (ds::is_party(thief)) {
    // An item the inventory refuses has already left the enemy: it is lost.
    if (!ds::party_takes(item)) return false;
    ds::identify_on_entry(item);
    ds::merge_into_party(item);
    target.item_taken = true;
    ds::log4(*this, item_text(149, item));
    return true;
  }
  if (auto* robber = dynamic_cast<unit::enemy_unit_t*>(&thief)) {
    // Marks the piece as not worn by its new holder.
    if (item.is_equipment()) item.count = 0;
    robber->push_item_front(item);
    target.item_taken = true;
    ds::log4(*this, item_text(149, item));
    ds::raise_theft_word(thief);
    return true;
  }
  return false;
}

// --- take ---

bool take_t::is_hit(combatant_t& target) {
  const unit::unit_t* t = target.unit.get();
  if (!t || !user || !user->unit || !effect || !can_take_money(*user->unit, *t)) return false;
  // As with items, permission is tested afresh while the availability is remembered per target.
  if (const auto it = hit_cache.find(t); it != hit_cache.end()) return it->second == 0;
  const bool available = has_money_to_take(*t, *effect);
  hit_cache[t] = available ? 0 : 1;
  return available;
}

bool take_t::apply(act::unit_t& act_unit, combatant_t& target) {
  if (act_unit.outcome < 2 || !target.unit || !is_hit(target)) return false;
  unit::unit_t& thief = *user->unit;
  const data::growth_rule_t rule = money_growth_rule(*effect);
  if (ds::is_party(*target.unit)) {
    if (target.unit->has_passive(12)) {
      ds::log4(*this, unit_text(218, thief));
      return false;
    }
    const std::int64_t old = party_money();
    // The party cannot lose more than it has: a rule amount of 500 against 320 in hand takes 320.
    const std::int64_t amount = std::min<std::int64_t>(rule.amount(target.unit->level()), old);
    if (!gain_stolen_money(target, amount)) {
      ds::log4(*this, unit_text(218, thief));
      return false;
    }
    // Written only after the thief was credited, so a refused gain leaves the party's money as it
    // was.
    data::set_ivalue(3, static_cast<std::int32_t>(old - amount));
    return true;
  }
  if (auto* enemy = dynamic_cast<unit::enemy_unit_t*>(target.unit.get())) {
    // The thief's free room is passed along as the limit on what is taken from the enemy's stock.
    const std::int32_t amount = enemy->take_stock(&rule, money_room(thief));
    if (!gain_stolen_money(target, amount)) {
      ds::log4(*this, unit_text(218, thief));
      return false;
    }
    return true;
  }
  return false;
}

// Credits the thief and reports success only if the sum really grew. A false result makes apply
// log the failure text.
bool take_t::gain_stolen_money(combatant_t& target, std::int64_t amount) {
  if (amount <= 0 || !user || !user->unit) return false;
  unit::unit_t& thief = *user->unit;
  if (ds::is_party(thief)) {
    const std::int64_t old = std::max(0, party_money());
    // With a limit of 99999999, 99999900 in hand and 500 stolen, the new sum is 99999999 and the
    // gain is 99. That gain, not the stolen amount, goes into the message.
    const std::int64_t now = std::min<std::int64_t>(money_limit(), old + amount);
    const std::int64_t gained = now - old;
    if (gained <= 0) return false;
    data::set_ivalue(3, static_cast<std::int32_t>(now));
    target.money_taken = true;
    ds::log4(*this, ds::num_text(216, thief, gained));
    return true;
  }
  if (auto* enemy = dynamic_cast<unit::enemy_unit_t*>(&thief)) {
    const std::int32_t gained =
        enemy->add_stock(static_cast<std::int32_t>(std::min<std::int64_t>(amount, 2147483647)));
    if (gained <= 0) return false;
    target.money_taken = true;
    ds::log4(*this, ds::num_text(217, thief, gained));
    ds::raise_theft_word(thief);
    return true;
  }
  return false;
}

std::unique_ptr<action_t> make_steal_action(const action_args_t& a) {
  return std::make_unique<steal_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

std::unique_ptr<action_t> make_take_action(const action_args_t& a) {
  return std::make_unique<take_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

}  // namespace varune::battle::logic

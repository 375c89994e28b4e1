/*
 * Takes worn equipment off a player unit, turns identified items unidentified, and starts or
 * extends the floor's loss. unequip_t and forget_item_t edit the party's shared item slots, then
 * release the unit's records and log to the order. loss_t runs before the targets are computed and
 * touches only the floor state and the order. unequip_t keeps its roll per unit in hit_cache, so
 * apply, which asks is_hit again, acts on the same verdict as an earlier call.
 */
#include "battle/logic/actions/equipment_loss.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "battle/records/btText.h"
#include "battle/records/floor_state.h"
#include "battle/logic/actions/vitals.h"
#include "battle/logic/dungeon_random.h"
#include "battle/logic/rules.h"
#include "battle/step/order_makers.h"
#include "battle/scene/system.h"
#include "battle/unit/names.h"
#include "battle/unit/unit.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/item_calls.h"
#include "data/item_slot.h"
#include "vlib/rng.h"

namespace varune::battle::logic {

namespace detail_equipment_loss {


bool is_player(const unit::unit_t& u) { return (u.type & 0x01u) != 0; }
bool reacts(const act::unit_t& part) { return part.info && part.info->has(info::fields::placed::reacts); }
bool from_item(const skill_use_t* use) { return use && use->free_use; }

// Id 0 is an empty slot. The row stored in the slot is preferred, with the table lookup as the
// fallback; the result can still be null.
const info::unitinf_t* row_of(const data::item_t& slot) {
  if (slot.id == 0) return nullptr;
  return slot.info ? slot.info : info::unit_table().find(slot.id);
}

// For callers that modify slots; is_hit only reads and uses slots() instead.
std::vector<data::item_t>& party_slots() { return data::item_store_t::slots_for_change(data::game_record().items); }

// The unlocked slot the wearer has on in category c (7..9); null when the
// first worn one of the category is locked or there is none.
data::item_t* unlocked_worn_slot(std::vector<data::item_t>& slots, std::int32_t wearer, std::int32_t c) {
  for (data::item_t& slot : slots) {
    const info::unitinf_t* row = row_of(slot);
    if (!row || !is_worn(slot) || slot.owner() != wearer || row->type() != c) continue;
    return (slot.flags & data::item_t::locked) != 0 ? nullptr : &slot;
  }
  return nullptr;
}

// Slots name their owner by the id of the unit's row, not by the unit's own id.
std::int32_t wearer_of(const unit::unit_t& u) { return u.current_row ? u.current_row->id() : 0; }

// The item's name is formatted from the slot as it is now, so call this before changing the slot.
basic_string_t<char> item_text(std::int32_t id, const data::item_t& slot) {
  text_builder_t b;
  expand_text_tags(b, id, 0);
  b.replace_placeholder_str(placeholder_item, data::item_calls_t::format_item_name_count(slot), nullptr);
  return to_narrow_text(b.text);
}

void unidentify(data::item_t& slot) {
  // The two bits are switched together, and the other flags, such as locked, are kept.
  slot.flags = (slot.flags & ~data::item_t::identified) | data::item_t::unidentified;
}

std::int32_t count_identified(const std::vector<data::item_t>& slots) {
  return static_cast<std::int32_t>(std::count_if(slots.begin(), slots.end(), forgettable_identified));
}

}  // namespace detail_equipment_loss

namespace dloss = detail_equipment_loss;

// Empty slots, worn items and items that are always identified never count, so forget_item_t
// leaves them alone.
bool forgettable_identified(const data::item_t& slot) {
  const info::unitinf_t* row = dloss::row_of(slot);
  if (!row || row->has(info::fields::item::always_identified) || is_worn(slot)) return false;
  return (slot.flags & (data::item_t::unidentified | data::item_t::identified)) >= data::item_t::identified;
}

// --- unequip_t ---

bool unequip_t::is_hit(combatant_t& target) {
  // A combatant may carry its unit only as a raw pointer; apply, by contrast, insists on
  // target.unit.
  const unit::unit_t* u = target.unit ? target.unit.get() : target.raw_unit;
  if (!u || !effect || !dloss::is_player(*u)) return false;
  // Bits 0 to 2 of the mask stand for categories 7 to 9: a mask of 5 selects 7 and 9.
  const std::int32_t mask = effect->get(info::fields::unequip_params::classes);
  std::vector<data::item_t>& slots = data::item_store_t::slots(data::game_record().items);
  bool any = false;
  for (std::int32_t c = 7; c <= 9 && !any; ++c)
    any = (mask & (1 << (c - 7))) != 0 && dloss::unlocked_worn_slot(slots, dloss::wearer_of(*u), c) != nullptr;
  // Checked before the cache and on each call: a unit with nothing to take off is a miss, uses no
  // random number and leaves no cached verdict.
  if (!any) return false;
  // The cache stores 0 for a hit and 1 for a miss.
  if (const auto it = hit_cache.find(u); it != hit_cache.end()) return it->second == 0;
  const float p = effect->get(info::fields::unequip_params::chance);
  std::int32_t answer = 0;
  // A NaN chance counts as certain. Certain hits and certain misses draw no random number.
  if (std::isnan(p) || p >= 1.0f) {
    answer = 0;
  } else if (p <= 0.0f) {
    answer = 1;
  } else {
    // The first unit rolled draws from effect_1 and later ones from effect_2.
    const auto source = hit_cache.empty() ? dungeon_random_t::effect_1 : dungeon_random_t::effect_2;
    // The comparison is strict: with p = 0.25 a draw of 0.2 hits and a draw of 0.25 misses.
    answer = static_cast<double>(p) > dungeon_random_unit(source) ? 0 : 1;
  }
  hit_cache[u] = answer;
  return answer == 0;
}

bool unequip_t::apply(act::unit_t& act_unit, combatant_t& target) {
  if (act_unit.outcome < 2 || !target.unit || !effect || !is_hit(target) || !dloss::is_player(*target.unit))
    return false;
  const std::int32_t mask = effect->get(info::fields::unequip_params::classes);
  std::vector<data::item_t>& slots = dloss::party_slots();
  std::vector<basic_string_t<char>> texts;
  for (std::int32_t c = 7; c <= 9; ++c) {
    if ((mask & (1 << (c - 7))) == 0) continue;
    data::item_t* slot = dloss::unlocked_worn_slot(slots, dloss::wearer_of(*target.unit), c);
    if (!slot) continue;
    // The text has to be built before unequip changes the slot it describes.
    texts.push_back(dloss::item_text(228, *slot));
    data::item_t::unequip(*slot);
  }
  // Nothing came off, so the unit's records stay and the action counts as not applied.
  if (texts.empty()) return false;
  target.unit->release_records();
  if (order)
    for (basic_string_t<char>& t : texts) step::push_show_log4_moved(*order, std::move(t));
  return true;
}

// --- forget_item_t ---

bool forget_item_t::apply(act::unit_t& act_unit, combatant_t& target) {
  unit::unit_t* u = target.unit.get();
  if (act_unit.outcome < 2 || !u || !effect || u->life() < 1.0 || u->is_static() || !dloss::is_player(*u))
    return false;
  std::vector<data::item_t>& slots = dloss::party_slots();
  const std::int32_t mode = effect->get(info::fields::forget_item_params::mode);
  data::dungeon_store_t::body_for_change(data::dungeon_store());
  // This reorders the party's slots themselves, not a copy. It has to come before known is filled,
  // since known holds indices into them.
  if (mode != 0) shuffle_xs32(dungeon_random_state(dungeon_random_t::item_pick), slots.begin(), slots.end());

  std::vector<std::size_t> known;
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (forgettable_identified(slots[i])) known.push_back(i);
  // With fewer than three identified items there is no draw: every item that is neither worn nor
  // always identified is made unidentified.
  if (known.size() < 3) {
    for (data::item_t& slot : slots) {
      const info::unitinf_t* row = dloss::row_of(slot);
      if (row && !row->has(info::fields::item::always_identified) && !is_worn(slot)) dloss::unidentify(slot);
    }
  } else {
    // Shuffling the indices makes the items taken from the front a random choice.
    shuffle_xs32(dungeon_random_state(dungeon_random_t::item_pick), known.begin(), known.end());
    std::int32_t k = effect->get(info::fields::forget_item_params::count);
    const std::int32_t upper = effect->get(info::fields::forget_item_params::most);
    // A uniform count in k … upper, drawn over the span so that a negative
    // count stays in its signed range.
    if (k < upper)
      k = static_cast<std::int32_t>(static_cast<std::uint32_t>(k) +
                                    uniform_int_between(0u, static_cast<std::uint32_t>(upper) - static_cast<std::uint32_t>(k)));
    const auto n = static_cast<std::int32_t>(known.size());
    // goal is how many items stay identified. With n = 5, k = 2 leaves 3 and k = 9 leaves 0; a
    // negative k forgets half, rounded up, so 5 - 3 leaves 2.
    const std::int32_t goal = k < 0 ? n - (n + 1) / 2 : std::max(n - k, 0);
    std::int32_t left = n;
    for (std::size_t at = 0; at < known.size() && left > goal; ++at) {
      dloss::unidentify(slots[known[at]]);
      // Counted anew over all slots after each change, so the loop ends on the real number left or
      // when known runs out.
      left = dloss::count_identified(slots);
    }
  }
  if (mode == 0 && dloss::reacts(act_unit) && order && (order->play_options & 0x01) != 0)
    act_unit.voice_ids.push_back(13);
  // Reached by both branches, after the last slot change.
  u->release_records();
  if (order) {
    text_builder_t b;
    expand_text_tags(b, 103, 0);
    step::push_show_log4_moved(*order, to_narrow_text(b.text));
  }
  if (dloss::from_item(use)) act_unit.voice_ids.push_back(13);
  return true;
}

// --- loss_t ---

bool loss_t::global_before_compute(combatant_list_t&) {
  // A free use whose outcome is 0 stops here, before the floor state is touched.
  if (dloss::from_item(use) && use->outcome_in_free_use == 0) return false;
  if (!system || !effect) return false;
  const std::int32_t turns = effect->get(info::fields::loss_params::turns);
  // A null pointer means no loss is running; the reference lets the code below create one in
  // place.
  std::unique_ptr<std::int32_t>& loss = system->floor_state.loss;
  // Text 196 announces a new loss, 195 one already running. A running loss is never shortened: 5
  // against a new 3 stays 5, and 3 against 8 becomes 8.
  std::int32_t id = 196;
  if (loss) {
    *loss = std::max(*loss, turns);
    id = 195;
  } else {
    loss = std::make_unique<std::int32_t>(turns);
  }
  text_builder_t b;
  expand_text_tags(b, id, 0);
  if (user && user->unit) unit::unit_colored_name(b, *user->unit);
  const basic_string_t<char> text = to_narrow_text(b.text);
  if (order) {
    // The display is switched on even if the text turns out empty; only the log entry depends on
    // the text.
    auto shown = std::make_unique<act::show_loss_so>();
    shown->on = true;
    order->suborders.push_back(std::move(shown));
    if (text.size() != 0) step::push_show_log4(*order, text);
    // No target part is passed to this method, so the voice goes to the user's part of the order.
    if (dloss::from_item(use) && user && user->unit && dloss::is_player(*user->unit))
      order->user.voice_ids.push_back(13);
  }
  return true;
}

std::unique_ptr<action_t> make_unequip_action(const action_args_t& a) {
  return std::make_unique<unequip_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_forget_item_action(const action_args_t& a) {
  return std::make_unique<forget_item_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_loss_action(const action_args_t& a) {
  return std::make_unique<loss_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

}  // namespace varune::battle::logic

/*
 * Applies small skill effects: level changes, curses on worn gear, the hunger reset, the player's
 * permanent life and TP bonuses, and the queueing of follow-up skills. The effects that work on a
 * target pair is_hit with apply, while the rest run in a hook before or after compute and leave
 * the target list alone. Their numbers come from the effect row through param. Item effects write
 * flags in the party's shared slot list and then call touch_game_data; the bonuses are written by
 * reference into the dungeon record. What the player sees goes out as suborders and log texts, if
 * the action has an order.
 */
#include "battle/logic/actions/vitals.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "battle/act/units.h"
#include "battle/records/btText.h"
#include "battle/logic/dungeon_random.h"
#include "battle/logic/follow_ups.h"
#include "battle/logic/hit_tests.h"
#include "battle/step/order_makers.h"
#include "battle/scene/system.h"
#include "battle/unit/names.h"
#include "battle/unit/unit.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/item_calls.h"
#include "data/item_slot.h"

namespace varune::battle::logic {

namespace detail_vitals {

// A named parameter of the effect row; without a row, 0 (a float: NaN).
std::int32_t param(const info::skillinf_t* row, info::fields::word_t<std::int32_t> field) {
  // A missing row reads the same as a stored 0, so a caller that must tell them apart has to test
  // the row itself.
  return row ? row->get(field) : 0;
}
float param(const info::skillinf_t* row, info::fields::word_t<float> field) {
  // NaN stands for "not set", since 0 could be a real chance or bonus. Callers test it with isnan
  // before using the value.
  return row ? row->get(field) : std::nanf("");
}

bool is_player(const unit::unit_t& u) { return (u.type & 0x01u) != 0; }
// Compared with the owner of item slots. A unit without a row gives 0, and is_worn demands a
// nonzero owner, so such a unit matches no worn item.
std::int32_t row_id(const unit::unit_t& u) { return u.current_row ? u.current_row->id() : 0; }

// A mutable reference to the record's own slots. Code that changes flags through it calls
// data::touch_game_data() afterwards.
std::vector<data::item_t>& party_slots() { return data::item_store_t::slots_for_change(data::game_record().items); }

// Drops the message if there is no order or the text is empty, so callers need not check either.
void log4(action_t& action, basic_string_t<char>&& text) {
  if (action.order && text.c_str() && *text.c_str()) step::push_show_log4_moved(*action.order, std::move(text));
}

void note_free_use(action_t& action, act::unit_t& act_unit) {
  if (action.use && action.use->free_use) act_unit.voice_ids.push_back(13);
}

// Holds a stored bonus within plus or minus kBonusLimit: 99990 + 20 is kept as 99999.
double clamp_bonus(double v) { return std::clamp(v, -kBonusLimit, kBonusLimit); }

}  // namespace detail_vitals

namespace dv = detail_vitals;

// --- shared helpers ---

bool is_worn(const data::item_t& slot) { return (slot.flags & data::item_t::equipment) != 0 && slot.owner() != 0; }
bool is_cursed(const data::item_t& slot) { return (slot.flags & data::item_t::locked) != 0; }

std::int32_t item_pick_index(std::int32_t n) { return dungeon_random_below(dungeon_random_t::item_pick, n); }

basic_string_t<char> item_text(std::int32_t text_id, const data::item_t& slot) {
  text_builder_t b;
  // The text is expanded first, so the placeholder is in place when the item name is put in.
  expand_text_tags(b, text_id, 0);
  b.replace_placeholder_str(placeholder_item, data::item_calls_t::format_item_name_count(slot), nullptr);
  return to_narrow_text(b.text);
}

basic_string_t<char> unit_text(std::int32_t text_id, const unit::unit_t& unit) {
  text_builder_t b;
  expand_text_tags(b, text_id, 0);
  unit::unit_colored_name(b, unit);
  return to_narrow_text(b.text);
}

// Assigning through the returned reference is the write. The TP bonus sits in the record's integer
// array at index 8.
double& dungeon_life_bonus() { return data::dungeon_store_t::body_for_change(data::dungeon_store()).real; }
std::int32_t& dungeon_tp_bonus() { return data::dungeon_store_t::body_for_change(data::dungeon_store()).ints[8]; }

// --- level ---

level_change_result_t change_level(unit::unit_t& unit, std::int64_t delta) {
  level_change_result_t out;
  // Both life values must be read before set_level, because the gain below is measured against
  // them.
  const double b = unit.base_max_life();
  const double e = unit.effective_life();
  // The sum is held between 1 and the largest 32-bit value: level 3 with delta -5 asks for 1.
  // set_level then reports in kind what came of the request.
  const std::int64_t wanted = std::max<std::int64_t>(1, static_cast<std::int64_t>(unit.level()) + delta);
  out.result = unit.set_level(static_cast<std::int32_t>(std::min<std::int64_t>(wanted, std::numeric_limits<std::int32_t>::max())));
  // Kind 0 means no change, so the result goes back with empty text and changed still false.
  if (out.result.kind == 0) return out;
  // Whole points are compared, not the raw difference: a base maximum going from 50.6 to 53.2
  // gives 53 - 50 = 3. A fall gives a negative gain, and this function then leaves the life as
  // set_level left it.
  const double gain = std::floor(unit.base_max_life()) - std::floor(b);
  if (gain >= 1.0) unit.set_life(e + gain, false);
  out.text = unit_text(out.result.kind >= 1 ? 3 : 4, unit);
  out.changed = true;
  return out;
}

// Type classes 0 and 1 have their own parameter; other classes share the third.
std::int32_t level_t::delta_for(const combatant_t& target) const {
  switch (target.type_class) {
    case 0: return dv::param(effect, info::fields::level_params::delta_class_0);
    case 1: return dv::param(effect, info::fields::level_params::delta_class_1);
    default: return dv::param(effect, info::fields::level_params::delta_class_2);
  }
}

// Rejects the player, static units and changes that could do nothing: a delta of 0, a rise at the
// level cap or a fall at level 1. After that the cache decides. try_emplace keeps an existing
// entry, so a nonzero one means a miss, while a unit not seen before is entered as 0 and counts as
// hit.
bool level_t::is_hit(combatant_t& target) {
  const unit::unit_t* u = target.unit.get();
  if (!u || u->is_static() || dv::is_player(*u)) return false;
  const std::int32_t d = delta_for(target);
  if (d == 0 || (d > 0 && u->level() >= u->level_cap()) || (d < 0 && u->level() <= 1)) return false;
  const auto [it, made] = hit_cache.try_emplace(u, 0);
  return it->second == 0;
}

// Needs an outcome of at least 2 and a living, non-static target other than the player. The
// suborder is filled after change_level, so it carries the new level and life. True is returned
// even if the level stayed the same; then nothing is reported.
bool level_t::apply(act::unit_t& act_unit, combatant_t& target) {
  unit::unit_t* u = target.unit.get();
  if (act_unit.outcome < 2 || !u || u->life() < 1.0 || u->is_static() || dv::is_player(*u)) return false;
  level_change_result_t r = change_level(*u, delta_for(target));
  if (r.changed && order) {
    auto so = std::make_unique<act::show_levelup_t>();
    so->display = static_cast<std::uint8_t>(u->type);
    so->unit = u->id;
    so->position = step::unit_rect(*u);
    so->level = u->level();
    so->hp = u->effective_life();
    so->hp_max = u->max_life();
    so->gauge_kind = u->in_pinch() ? 1 : 0;
    so->levels_gained = -1;
    so->effect_flag = 1;
    order->suborders.push_back(std::move(so));
    if (r.text.c_str() && *r.text.c_str()) step::push_show_log8(*order, std::move(r.text));
  }
  return true;
}

// --- curse ---

bool curse_t::is_hit(combatant_t& target) { return !step::curse_resisted(*this, *this, target); }

// Has two modes, chosen by whether the row's chance is NaN. With NaN, the target's worn gear is
// cursed or uncursed as a whole, depending on p1. With a number, one worn cursed item is picked
// and its curse lifted if the outcome and hit test allow.
bool curse_t::apply(act::unit_t& act_unit, combatant_t& target) {
  const float chance = dv::param(effect, info::fields::curse_params::chance);
  const std::int32_t p1 = dv::param(effect, info::fields::curse_params::curses);
  if (std::isnan(chance)) {
    if (act_unit.outcome < 2 || !target.unit || !is_hit(target)) return false;
    const std::int32_t wearer = dv::row_id(*target.unit);
    for (data::item_t& slot : dv::party_slots()) {
      if (!is_worn(slot) || slot.owner() != wearer) continue;
      // A nonzero p1 sets the lock flag, 0 clears it. Slots already in that state are simply
      // written again.
      if (p1 != 0) slot.flags |= data::item_t::locked;
      else slot.flags &= ~data::item_t::locked;
    }
    data::touch_game_data();
    dv::log4(*this, unit_text(p1 != 0 ? 82 : 84, *target.unit));
    dv::note_free_use(*this, act_unit);
    return true;
  }
  // One item: the user's own cursed gear first, else any worn cursed item.
  std::vector<data::item_t>& slots = dv::party_slots();
  // Without a user this is 0, which no worn item has as owner, so the second search over the whole
  // party's worn gear takes over.
  const std::int32_t own = user && user->unit ? dv::row_id(*user->unit) : 0;
  std::vector<std::size_t> picks;
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (is_worn(slots[i]) && is_cursed(slots[i]) && slots[i].owner() == own) picks.push_back(i);
  if (picks.empty())
    for (std::size_t i = 0; i < slots.size(); ++i)
      if (is_worn(slots[i]) && is_cursed(slots[i])) picks.push_back(i);
  if (picks.empty()) {
    text_builder_t b;
    dv::log4(*this, to_narrow_text(expand_text_tags(b, 145, 0).text));
    return false;
  }
  // Drawn before the outcome and hit test, because the failure text 146 also names the picked
  // item. Moving it below would leave that message without an item and change when the generator
  // is used.
  const std::size_t at = picks[static_cast<std::size_t>(item_pick_index(static_cast<std::int32_t>(picks.size())))];
  if (act_unit.outcome < 2 || !target.unit || !is_hit(target)) {
    dv::log4(*this, item_text(146, slots[at]));
    return false;
  }
  slots[at].flags &= ~data::item_t::locked;
  data::touch_game_data();
  dv::log4(*this, item_text(83, slots[at]));
  dv::note_free_use(*this, act_unit);
  return true;
}

// For the player, an uncurse (parameter 0) is usable at once, while a curse needs at least one
// worn item still uncursed: with three worn items, all cursed, the answer is 2. Of the other
// targets, those with type bit 0x02 give 2 and the rest 0.
std::int32_t curse_usable(const unit::unit_t&, const unit::unit_t& target, const info::skillinf_t& row) {
  if (dv::is_player(target)) {
    if (row.get(info::fields::curse_params::curses) == 0) return 0;
    const std::int32_t wearer = dv::row_id(target);
    for (const data::item_t& slot : data::item_store_t::slots(data::game_record().items))
      if (is_worn(slot) && slot.owner() == wearer && !is_cursed(slot)) return 0;
    return 2;
  }
  if ((target.type & 0x02u) != 0) return 2;
  return 0;
}

// --- decurse, hunger ---

bool decurse_t::global_before_compute(combatant_list_t&) {
  if (!user || !user->unit) return true;
  const std::int32_t wearer = dv::row_id(*user->unit);
  const std::int32_t p1 = dv::param(effect, info::fields::decurse_params::item_kind);
  std::vector<data::item_t>& slots = dv::party_slots();
  // Unset means no filter by kind: the user's worn gear is unlocked as a whole, with one message
  // about the unit. Otherwise each matching cursed item gets its own message.
  if (p1 == kParamNotSet) {
    for (data::item_t& slot : slots)
      if (is_worn(slot) && slot.owner() == wearer) slot.flags &= ~data::item_t::locked;
    data::touch_game_data();
    dv::log4(*this, unit_text(84, *user->unit));
    return true;
  }
  for (data::item_t& slot : slots) {
    if (!is_worn(slot) || slot.owner() != wearer || !is_cursed(slot)) continue;
    // The slot's own row pointer is used if present, else the row is looked up by id. An item with
    // no row in either place stays cursed, as its type can't be compared.
    const info::unitinf_t* row = slot.info ? slot.info : info::unit_table().find(slot.id);
    if (!row || row->type() != p1) continue;
    slot.flags &= ~data::item_t::locked;
    data::touch_game_data();
    dv::log4(*this, item_text(83, slot));
  }
  return true;
}

// Works without a target; with no system it does nothing and still returns true.
bool reset_hunger_t::global_before_compute(combatant_list_t&) {
  if (system) system->hunger_progress = 0;
  return true;
}

// --- the player's permanent bonuses ---

bool append_vital_t::is_hit(combatant_t& target) {
  const unit::unit_t* u = target.unit.get();
  // The mirror of level_t's test: here nobody but the player can be hit.
  if (!u || !dv::is_player(*u)) return false;
  const auto [it, made] = hit_cache.try_emplace(u, 0);
  return it->second == 0;
}

// Life and TP are handled one after the other, and one row may change both. True is returned even
// if the row sets neither.
bool append_vital_t::apply(act::unit_t& act_unit, combatant_t& target) {
  unit::unit_t* u = target.unit.get();
  if (act_unit.outcome < 2 || !u || u->life() < 1.0 || u->is_static() || !dv::is_player(*u)) return false;
  data::dungeon_store_t::body_for_change(data::dungeon_store());
  const float value = dv::param(effect, info::fields::vital_params::life);
  // Values below one whole point are ignored: 0.7 does nothing, while -2.5 lowers the bonus by 2.5
  // and shows 2 in the text.
  if (!std::isnan(value) && std::trunc(std::fabs(static_cast<double>(value))) != 0.0) {
    // Done before the bonus changes, so the life written back is the one in effect under the old
    // bonus.
    u->set_life(u->effective_life(), true);
    double& bonus = dungeon_life_bonus();
    bonus = dv::clamp_bonus(bonus + static_cast<double>(value));
    text_builder_t b;
    expand_text_tags(b, value > 0.0f ? 252 : 253, 0);
    unit::unit_colored_name(b, *u);
    // Capped before the cast, because converting a double beyond the 32-bit range is undefined.
    const double shown = std::min(std::trunc(std::fabs(static_cast<double>(value))), 2147483647.0);
    b.replace_num_placeholder(static_cast<std::int32_t>(shown));
    dv::log4(*this, to_narrow_text(b.text));
    if (order) {
      auto so = std::make_unique<act::show_hp_t>();
      // Copies just the act::unit_t base part of the suborder. It has to come first, or it would
      // overwrite the fields set below.
      if (const act::unit_t* part = unit_part_for(*this, *u)) static_cast<act::unit_t&>(*so) = *part;
      so->display = static_cast<std::uint8_t>(u->type);
      so->unit = u->id;
      so->hp = u->effective_life();
      so->hp_max = u->max_life();
      so->gauge_kind = u->in_pinch() ? 1 : 0;
      so->immediate = true;
      order->suborders.push_back(std::move(so));
    }
  }
  const std::int32_t p1 = dv::param(effect, info::fields::vital_params::tp);
  if (p1 != 0 && p1 != kParamNotSet) {
    std::int32_t& tp = dungeon_tp_bonus();
    // Added in 64 bits and clamped before narrowing, so a large p1 can't overflow. The text shows
    // p1 itself, even if the clamp cut the change short.
    tp = static_cast<std::int32_t>(dv::clamp_bonus(static_cast<double>(static_cast<std::int64_t>(tp) + p1)));
    text_builder_t b;
    expand_text_tags(b, p1 > 0 ? 254 : 255, 0);
    unit::unit_colored_name(b, *u);
    b.replace_num_placeholder(p1 > 0 ? p1 : static_cast<std::int32_t>(std::min<std::int64_t>(-static_cast<std::int64_t>(p1), 2147483647)));
    dv::log4(*this, to_narrow_text(b.text));
  }
  return true;
}

// --- follow-up skills ---

void handover_t::global_after_compute(combatant_list_t&, std::int32_t) {
  // Needs a system and a known next skill; otherwise nothing is queued. The entry is built from
  // the row's order value together with the record.
  if (!system) return;
  const info::skillinf_t* row = info::skill_table().find(dv::param(effect, info::fields::follow_up_params::next_skill));
  if (!row) return;
  auto record = std::make_shared<handover_record_t>();
  record->row = row;
  record->order_value = dv::param(effect, info::fields::follow_up_params::order_value);
  system->action_queue.emplace(record->order_value, std::move(record));
}

// Unlike handover_t, this appends at the back of the pending player actions, so records keep the
// order in which they were added.
void ensuite_t::global_after_compute(combatant_list_t&, std::int32_t) {
  if (!system) return;
  const info::skillinf_t* row = info::skill_table().find(dv::param(effect, info::fields::follow_up_params::next_skill));
  if (!row) return;
  auto record = std::make_shared<queued_action_t>();
  record->row = row;
  // Must be read before the push below. Two records added in a row to an empty queue carry true
  // and then false.
  record->queue_was_empty = system->pending_player_actions.empty();
  system->pending_player_actions.push_back(std::move(record));
}

// --- makers ---

std::unique_ptr<action_t> make_level_action(const action_args_t& a) {
  // The seven action classes inherit action_t's constructors, so the makers pass the same six
  // arguments and differ in the class they build.
  return std::make_unique<level_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_curse_action(const action_args_t& a) {
  return std::make_unique<curse_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_append_vital_action(const action_args_t& a) {
  return std::make_unique<append_vital_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_decurse_action(const action_args_t& a) {
  return std::make_unique<decurse_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_reset_hunger_action(const action_args_t& a) {
  return std::make_unique<reset_hunger_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_handover_action(const action_args_t& a) {
  return std::make_unique<handover_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_ensuite_action(const action_args_t& a) {
  return std::make_unique<ensuite_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

}  // namespace varune::battle::logic

/*
 * Turns finished state changes into what the battle shows for them, from DP, experience and level
 * changes to conditions, a fallen follower and the player's defeat. The action forms append
 * sub-orders to one action, the others append standalone orders to a list, and both draw on the
 * same text builders. Level, life and conditions are read from the unit while reporting, so the
 * caller must apply the change first. Texts that come out empty are dropped. Some functions also
 * change state themselves: a fall may be written to the dungeon record, revealing a unit removes
 * its hug condition, and a defeat fills the result section.
 */
#include "battle/logic/order_makers.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "battle/act/orders.h"
#include "battle/act/suborders.h"
#include "battle/records/btText.h"
#include "battle/logic/actions/condition.h"
#include "battle/step/effect_helpers.h"
#include "battle/step/order_makers.h"
#include "battle/step/valet_walks.h"
#include "battle/ports/turn_step.h"
#include "battle/scene/system.h"
#include "battle/unit/hug.h"
#include "battle/unit/names.h"
#include "battle/unit/npc.h"
#include "battle/unit/unit.h"
#include "battle/unit/valet.h"
#include "battle/step/hiding.h"
#include "battle/logic/state_orders.h"
#include "battle/logic/timed_states.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "vlib/convert.h"

namespace varune::battle::logic {

namespace detail_order_makers {

// Tests only the lowest type bit, so the other bits may hold anything. The experience and level
// texts choose their wording by it.
bool is_player(const unit::unit_t& u) { return (u.type & 0x01u) != 0; }

// The template is expanded into the builder before the unit's coloured name is applied, and the
// result is narrowed for the log.
step::text_t unit_text(std::int32_t id, const unit::unit_t& unit) {
  text_builder_t b;
  expand_text_tags(b, id, 0);
  unit::unit_colored_name(b, unit);
  return to_narrow_text(b.text);
}

// A text naming a skill in pink; empty when the skill has no name.
step::text_t skill_text(std::int32_t id, const unit::unit_t* unit, std::int32_t skill) {
  const text_handle_t* name = bt_text_find(1, skill);
  // A missing entry, a null string and an empty string all give an empty text, so callers can skip
  // the line with the single test in filled.
  if (!name || !name->c_str() || !*name->c_str()) return {};
  text_builder_t b;
  expand_text_tags(b, id, 0);
  if (unit) unit::unit_colored_name(b, *unit);
  b.replace_placeholder_str(placeholder_skill, *name, kTextPink);
  return to_narrow_text(b.text);
}

bool filled(const step::text_t& t) { return t.c_str() && *t.c_str(); }

// Negative DP is shown as 0, for example -2.5 gives 0. A NaN gives 0 too, because std::max keeps
// its first argument when the comparison fails.
std::int32_t shown_dp(double dp) { return to_i32_sat(std::max(0.0, dp)); }

// The unit's area, moved to its holder's origin while it is held.
act::rect_t levelup_area(const unit::unit_t& unit) {
  act::rect_t r = step::unit_rect(unit);
  if (std::shared_ptr<unit::unit_t> holder = unit::hug_holder_of(unit)) {
    const unit::area_t& h = holder->has_area_t::area;
    // Only the corner comes from the holder, the width and height stay the unit's own. A unit at
    // (5,5)-(6,6) held by one whose corner is (10,12) gives (10,12)-(11,13), however large the
    // holder is.
    r = {h.x0, h.y0, h.x0 + (r.x1 - r.x0), h.y0 + (r.y1 - r.y0)};
  }
  return r;
}

// The condition display's two lists: the extra condition ids, then the ids
// of the passive rows of kind 95.
std::pair<std::vector<std::int32_t>, std::vector<std::int32_t>> condition_lists(const unit::unit_t& unit) {
  return unit.condition_mark_lists();
}

// The texts of the condition rows the unit took.
text_list_t condition_texts(const unit::unit_t& unit, const std::vector<const info::conditioninf_t*>& rows,
                            const std::vector<condition_id>& before, const std::vector<condition_id>& now) {
  text_list_t out;
  for (const info::conditioninf_t* row : rows) {
    if (!row) continue;
    // The row list says what was attempted, the two id lists what came of it. With rows A, B and
    // C, before {A} and now {A, B}, A is reported as renewed, B as new, and C gets no line because
    // the unit does not hold it.
    const bool held = std::find(now.begin(), now.end(), row->id()) != now.end();
    if (!held) continue;
    const bool renewed = std::find(before.begin(), before.end(), row->id()) != before.end();
    const condition_text_t t = condition_added_text(row->id(), renewed, true);
    // Text id 0 means the condition has no message, so it is held without a log line.
    if (t.text_id == 0) continue;
    step::text_t text = unit_text(t.text_id, unit);
    if (filled(text)) out.push_back(std::move(text));
  }
  return out;
}

}  // namespace detail_order_makers

namespace dom = detail_order_makers;

std::vector<gameid::UNIT_ID> subject_ids(const unit::unit_t& unit, const unit::unit_t* partner) {
  if (!partner) return {unit.id};
  // The pair list is used only with a partner; alone, the unit is the whole list.
  return step::pair_unit_list(unit, *partner);
}

void push_change_dp(act::order_list_t& orders, const unit::unit_t& unit, double dp, const unit::unit_t* partner) {
  auto order = std::make_shared<act::change_dp_t>();
  step::set_unit_form(*order, unit, partner);
  // The order carries the new total, not the amount gained.
  order->value = dom::shown_dp(dp);
  orders.push_back(std::move(order));
}

void report_dp_change_in_action(act::action_t& order, system_data_t* system, const dp_change_t& change) {
  // Without a change nothing is added at all, and new_skills is not even looked at.
  if (!change.changed) return;
  auto shown = std::make_unique<act::show_dp_t>();
  shown->dp = dom::shown_dp(change.dp);
  order.suborders.push_back(std::move(shown));
  bool any = false;
  for (std::int32_t skill : change.new_skills) {
    step::text_t text = dom::skill_text(140, nullptr, skill);
    // A skill without a name gives no line and does not set any, so it cannot cause the flash by
    // itself.
    if (!dom::filled(text)) continue;
    step::push_show_log8(order, std::move(text));
    any = true;
  }
  // The flash comes after the texts and only if at least one was logged. A null system drops the
  // flash but keeps the DP display and the texts.
  if (any && system) step::flash_valets_parts(*system, order);
}

void report_dp_change(act::order_list_t& orders, system_data_t* system, const unit::unit_t& unit,
                      const dp_change_t& change, const unit::unit_t* partner) {
  if (!change.changed) return;
  // Only the DP order names the pair; the skill lines below go out as plain log orders without
  // unit or partner.
  push_change_dp(orders, unit, change.dp, partner);
  bool any = false;
  for (std::int32_t skill : change.new_skills) {
    step::text_t text = dom::skill_text(140, nullptr, skill);
    if (!dom::filled(text)) continue;
    step::push_log(orders, text);
    any = true;
  }
  if (any && system) step::flash_valets_orders(*system, orders);
}

namespace detail_order_makers {

step::text_t exp_text(const unit::unit_t& unit, std::int32_t amount) {
  text_builder_t b;
  // The text id depends on whose unit gained, while the name and the amount are filled in the same
  // way for both.
  expand_text_tags(b, is_player(unit) ? 177 : 20, 0);
  unit::unit_colored_name(b, unit);
  b.replace_num_placeholder(amount);
  return to_narrow_text(b.text);
}

}  // namespace detail_order_makers

// The amount is not tested, so 0 is reported like any other value. A caller that wants no line for
// 0 must check before calling.
void report_exp(act::action_t& order, const unit::unit_t& unit, std::int32_t amount) {
  step::text_t text = dom::exp_text(unit, amount);
  if (dom::filled(text)) step::push_show_log8(order, std::move(text));
}

void report_exp_order(act::order_list_t& orders, const unit::unit_t& unit, std::int32_t amount,
                      const unit::unit_t* partner) {
  const step::text_t text = dom::exp_text(unit, amount);
  if (dom::filled(text)) orders.push_back(step::make_log_order(unit, partner, text));
}

// Takes the difference between the skills listed at the old highest level and those listed at the
// new one, using the unit's current row and mapped id for both look-ups.
std::vector<std::int32_t> learned_skills(const unit::unit_t& unit, const info::level_result_t& result) {
  std::vector<std::int32_t> out;
  // Climbing back to a level held before is not a new highest and teaches nothing. The row test
  // must come before the id is read below.
  if (result.kind != static_cast<std::int32_t>(info::level_result::new_highest) || !unit.current_row) return out;
  const std::int32_t row = unit.current_row->id();
  const std::int32_t rank = unit.mapped_id();
  std::set<std::int32_t> known;
  for (const info::skill_entry_ref_t& ref : info::master_entries_at(row, result.highest_before, rank))
    if (ref.entry) known.insert(ref.entry->skill_id());
  for (const info::skill_entry_ref_t& ref : info::master_entries_at(row, result.highest_after, rank))
    if (ref.entry && known.insert(ref.entry->skill_id()).second) out.push_back(ref.entry->skill_id());
  return out;
}

text_list_t level_texts(const info::level_result_t& result, const unit::unit_t& unit,
                        const std::vector<std::int32_t>& learned) {
  text_list_t out;
  if (result.kind == 0) return out;
  // The sign of kind decides between rise and fall; 0 has already left above.
  step::text_t head = dom::unit_text(result.kind > 0 ? 3 : 4, unit);
  if (dom::filled(head)) out.push_back(std::move(head));
  // Units that are not the player's get the head line only, even when the caller passes learned
  // skills.
  if (!dom::is_player(unit)) return out;
  for (std::int32_t skill : learned) {
    step::text_t text = dom::skill_text(5, &unit, skill);
    if (dom::filled(text)) out.push_back(std::move(text));
  }
  return out;
}

void report_levelup_in_action(act::action_t& order, const unit::unit_t& unit, const info::level_result_t& result,
                              std::uint8_t flag, const std::vector<std::int32_t>& learned) {
  if (result.kind == 0) return;
  auto shown = std::make_unique<act::show_levelup_t>();
  shown->display = static_cast<std::uint8_t>(unit.type & 0xFFu);
  shown->unit = unit.id;
  // The level display keeps the unit's own rectangle even while it is held. Only the effect
  // further down is moved to the holder.
  shown->position = step::unit_rect(unit);
  // Level, life and pinch state are current values, so the level change must already be applied to
  // the unit.
  shown->level = unit.level();
  shown->hp = unit.life();
  shown->hp_max = unit.max_life();
  shown->gauge_kind = unit.in_pinch() ? 1 : 0;
  shown->levels_gained = result.kind;
  shown->effect_flag = flag;
  order.suborders.push_back(std::move(shown));
  // The returned list lives until the loop ends, which lets each text be moved out of it instead
  // of copied.
  for (step::text_t& text : level_texts(result, unit, learned)) step::push_show_log8(order, std::move(text));
  const act::rect_t area = dom::levelup_area(unit);
  auto effect = std::make_unique<act::singly_so>();
  effect->effect = 345;
  // Source and target are the same unit and the same area, so the effect plays in place.
  effect->from_unit = static_cast<std::int32_t>(unit.id);
  effect->from = area;
  effect->to_unit = unit.id;
  effect->to = area;
  effect->offset = 0.1;
  effect->at_end = true;
  order.suborders.push_back(std::move(effect));
}

// Works like the in-action form but carries no effect flag. The level change, the texts and the
// effect all name the partner too when there is one.
void report_levelup(act::order_list_t& orders, const unit::unit_t& unit, const info::level_result_t& result,
                    const unit::unit_t* partner, const std::vector<std::int32_t>& learned) {
  if (result.kind == 0) return;
  step::level_change_t change;
  change.level = unit.level();
  change.hp_after = unit.life();
  change.hp_maximum = unit.max_life();
  change.gained = result.kind;
  change.gauge_value = unit.in_pinch() ? 1 : 0;
  orders.push_back(step::make_change_lv(unit, partner, change));
  for (const step::text_t& text : level_texts(result, unit, learned))
    orders.push_back(step::make_log_order(unit, partner, text));
  auto effect = std::make_shared<act::singly_od>();
  step::set_unit_form(*effect, unit, partner);
  effect->effect_id = 345;
  effect->rect = dom::levelup_area(unit);
  effect->effect_unit = unit.id;
  // Both rectangles must be set alike to keep the effect in one place.
  effect->rect_b = effect->rect;
  effect->delay = 0.1;
  orders.push_back(std::move(effect));
}

// The sequence is the head text, then a line for each condition that took hold, then the display.
// The display is added even if no line was written.
void report_conditions_in_action(act::action_t& order, const unit::unit_t& unit,
                                 const std::vector<const info::conditioninf_t*>& rows,
                                 const std::vector<condition_id>& before, const std::vector<condition_id>& now) {
  step::text_t head = dom::unit_text(229, unit);
  if (dom::filled(head)) step::push_show_log8(order, std::move(head));
  for (step::text_t& text : dom::condition_texts(unit, rows, before, now))
    step::push_show_log8(order, std::move(text));
  auto display = std::make_unique<act::actor_condition_so>();
  display->unit = unit.id;
  display->at_point3 = true;
  display->at_end = true;
  // The lists describe everything the unit holds now, not just what changed, so they must be taken
  // after the conditions were updated.
  auto [extra, rates] = dom::condition_lists(unit);
  display->conditions = std::move(extra);
  display->extra = std::move(rates);
  order.suborders.push_back(std::move(display));
}

void report_conditions(act::order_list_t& orders, const unit::unit_t& unit,
                       const std::vector<const info::conditioninf_t*>& rows, const std::vector<condition_id>& before,
                       const std::vector<condition_id>& now) {
  // The head does not depend on the rows. release_hug_conditions_into passes an empty row list and
  // still gets the head and the refreshed display, just without lines between them.
  step::text_t head = dom::unit_text(229, unit);
  if (dom::filled(head)) step::push_log(orders, head);
  for (const step::text_t& text : dom::condition_texts(unit, rows, before, now)) step::push_log(orders, text);
  auto display = std::make_shared<act::actor_condition_t>();
  step::set_subject_form(*display, unit);
  display->target = unit.id;
  auto [extra, rates] = dom::condition_lists(unit);
  display->conditions = std::move(extra);
  display->extra = std::move(rates);
  orders.push_back(std::move(display));
}

std::pair<std::vector<std::int32_t>, std::vector<std::int32_t>> condition_display_lists(const unit::unit_t& unit) {
  return dom::condition_lists(unit);
}

void note_fallen_follower(unit::unit_t& follower) {
  // The passive decides only whether the fall is recorded; the actor is attached in either case.
  if (follower.has_passive(134)) {
    data::dungeon_t& d = data::dungeon_store_t::body_for_change(data::dungeon_store());
    const unit::area_t& a = follower.has_area_t::area;
    // A follower that is not a valet is recorded with level 1, highest level 1, experience 0 and
    // skill 0.
    info::level_state_t levels{1, 1, 0};
    std::int32_t skill = 0;
    if (const auto* valet = dynamic_cast<const unit::valet_unit_t*>(&follower)) {
      levels = valet->dvalet_levels();
      skill = valet->summon_skill;
    }
    const std::int32_t race = follower.current_row ? follower.current_row->id() : 0;
    // The meaning of each slot lies in its position alone, so a reader must use this same order.
    // The assignment replaces the whole array, and a later fall overwrites an earlier one.
    d.level_state = std::array<std::int32_t, 8>{a.x0, a.y0, follower.dir, levels.level, levels.highest,
                                                levels.experience, race, skill};
  }
  follower.attach_actor();
}

void push_dead_to_hide(act::order_list_t& orders, unit::unit_t& follower, std::int32_t value, bool held_darkness) {
  // Comes first so that the dungeon record holds the follower's place and levels before the body
  // order is built.
  note_fallen_follower(follower);
  auto order = std::make_shared<act::dead_to_hide_t>();
  step::set_subject_form(*order, follower);
  order->target = follower.id;
  order->info_key = follower.current_row ? follower.current_row->id() : 0;
  order->rect = step::unit_rect(follower);
  // One friend flag is enough to set this, while script_flag looks at a single foe bit.
  order->no_script = follower.type_word().friend_flags() != 0;
  order->script_flag = (follower.type_word().foe_flags() & 0x04u) != 0;
  order->instant = false;
  order->kind = value;
  orders.push_back(std::move(order));
  // The darkness order stands behind the body order in the list. Without a system it is left out.
  if (held_darkness && follower.system) step::push_show_dark(*follower.system, orders, nullptr, false);
}

std::unique_ptr<act::erase_actors_t> make_erase_actors(gameid::UNIT_ID unit, std::shared_ptr<void> held,
                                                       bool use_hit, std::int32_t vanish) {
  auto record = std::make_unique<act::erase_actors_t>();
  record->units = {unit};
  record->held = std::move(held);
  record->use_hit = use_hit;
  record->vanish = vanish;
  return record;
}

namespace detail_order_makers {

// parked_units.cpp defines the same id for its own use. The two must stay equal, or the files
// would release different conditions.
constexpr condition_id kHugCondition = 0x24000007;

// Removes the hug condition; a removal is shown by the unit's condition
// display.
bool drop_hug_entries(unit::unit_t& unit) {
  // Removal is tried only if a record is found, and true is returned only if it changed something.
  // That keeps the display from being refreshed for nothing.
  return unit.find_int_record(kHugCondition) && unit.remove_condition(kHugCondition).changed;
}
void drop_hug_condition(unit::unit_t& unit, act::order_list_t& orders) {
  if (drop_hug_entries(unit)) step::push_actor_condition_order(orders, unit, 0);
}
void drop_hug_condition_in_action(unit::unit_t& unit, act::action_t& order) {
  if (drop_hug_entries(unit)) step::push_actor_condition_part(order, unit, 0);
}

}  // namespace detail_order_makers

void reveal_unit(unit::unit_t& unit, act::order_list_t& orders) {
  // The holder is looked up while the unit still has its own hug condition, so the search sees the
  // state from before the release.
  if (const std::shared_ptr<unit::unit_t> holder = unit::hug_holder_of(unit)) dom::drop_hug_condition(*holder, orders);
  dom::drop_hug_condition(unit, orders);
  // Other kinds of unit only lose the hug condition; the hiding state and the show order concern
  // NPCs.
  if (auto* npc = dynamic_cast<unit::npc_unit_t*>(&unit)) {
    npc->hiding_recheck = false;
    step::push_show(*npc, orders, false, nullptr);
  }
}

void reveal_unit_in_action(unit::unit_t& unit, act::action_t& order) {
  // Follows the same sequence as reveal_unit, holder first, so a change to one form belongs in the
  // other as well.
  if (const std::shared_ptr<unit::unit_t> holder = unit::hug_holder_of(unit))
    dom::drop_hug_condition_in_action(*holder, order);
  dom::drop_hug_condition_in_action(unit, order);
  if (auto* npc = dynamic_cast<unit::npc_unit_t*>(&unit)) {
    npc->hiding_recheck = false;
    step::show_unit_part(*npc, order, false);
  }
}

void record_player_defeat(system_data_t* system, const unit::unit_t* killer, unit::unit_t& player,
                          std::int32_t reason, const defeat_cause_t* cause, bool keeps_items) {
  player.attach_actor();
  data::result_t& result = data::result_section();
  // The first defeat recorded wins. Setting the kind to 3 at the end closes this gate for later
  // calls, though the player's actor is still attached each time.
  if (result.first != -1) return;
  bool boss_alive = false;
  if (system) {
    for (const auto& [id, object] : system->units) {
      const auto* u = dynamic_cast<const unit::unit_t*>(object.get());
      // A boss with less than 1.0 life counts as fallen, so 0.5 does not keep boss_alive set.
      if (u && (u->type_word().foe_flags() & 0x02u) != 0 && u->life() >= 1.0) {
        boss_alive = true;
        break;
      }
    }
  }
  std::uint32_t flags = 0;
  std::uint32_t second = keeps_items ? 2u : 0u;
  std::int32_t cause_id = 0;
  // Packs both flag sets into the low five bits. Foe bits 0x02 and 0x04 change places on the way,
  // to 0x10 and 0x08. Friend flags 0x01 with foe flags 0x03 give 0x01 | 0x04 | 0x10 = 0x15.
  auto from_flags = [&flags](std::uint32_t friend_flags, std::uint32_t foe_flags) {
    flags |= friend_flags & 0x03u;
    if (foe_flags & 0x01u) flags |= 0x04u;
    if (foe_flags & 0x04u) flags |= 0x08u;
    if (foe_flags & 0x02u) flags |= 0x10u;
  };
  // A killer takes precedence, and the cause is read only without one. With neither, just the 0x40
  // mark is set, the same mark a player gets for defeating itself.
  if (killer) {
    if (killer == &player) flags |= 0x40u;
    from_flags(killer->type_word().friend_flags(), killer->type_word().foe_flags());
    cause_id = killer->current_row ? killer->current_row->id() : 0;
  } else if (cause) {
    // Compares with the player's initial row, not the current one that the killer branch reads
    // from its unit.
    if (player.initial_row && cause->id == player.initial_row->id()) flags |= 0x40u;
    from_flags(cause->friend_flags, cause->foe_flags);
    cause_id = cause->id;
  } else {
    flags |= 0x40u;
  }
  // These ids are stored as cause 0 with the 0x40 mark, while the bits gathered from the killer or
  // cause stay in place.
  if (cause_id == 10 || cause_id == 20 || cause_id == 30) {
    cause_id = 0;
    flags |= 0x40u;
  }
  // Runs last because reasons 1, 4 and 5 must clear a 0x40 set above, whereas 3 forces it. Other
  // reasons leave the flags as they are.
  switch (reason) {
    case 1: flags = (flags & ~0x40u) | 0x20u; break;
    case 3: flags |= 0x40u; break;
    case 4: flags = (flags & ~0x40u) | 0x80u; break;
    case 5:
      flags &= ~0x40u;
      second |= 0x01u;
      break;
    default: break;
  }
  data::result_t& out = step::result_section_for_update();
  out.first = 3;
  out.second = cause_id;
  // The first byte uses bits up to 0x80, so the second fits above it without overlap. Flags 0x15
  // with keeps_items and reason 5 give second = 3 and a stored value of 0x315.
  out.third = flags | (second << 8);
  out.flag = boss_alive;
}

}  // namespace varune::battle::logic

/*
 * Brings companions onto the floor and sends them away, and holds the three summon actions built
 * on those two steps. Each action works in global_before_compute: it clears the target list,
 * chooses ids, and lets summon_unit place the unit, register it as a target and queue its display
 * parts on the order. dismiss_units does the reverse and undoes the unit's registrations. The
 * actions that draw at random share one stored generator state, which they move on by a single
 * step per draw.
 */
#include "battle/logic/actions/summon.h"

#include <algorithm>
#include <climits>

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "battle/act/units.h"
#include "battle/records/btText.h"
#include "battle/logic/actions/condition.h"
#include "battle/logic/actions/vitals.h"
#include "battle/unit/controllers.h"
#include "battle/logic/defeat_rewards.h"
#include "battle/logic/order_makers.h"
#include "battle/logic/rules.h"
#include "battle/step/steps.h"
#include "battle/ports/factory.h"
#include "battle/ports/turn_step.h"
#include "battle/step/effect_helpers.h"
#include "battle/step/geometry.h"
#include "battle/step/order_makers.h"
#include "battle/scene/system.h"
#include "battle/unit/factory.h"
#include "battle/unit/hug.h"
#include "battle/unit/names.h"
#include "battle/unit/npc.h"
#include "battle/unit/unit.h"
#include "battle/unit/valet.h"
#include "battle/floor/floor_monsters.h"
#include "battle/floor/floor_select.h"
#include "battle/logic/dungeon_random.h"
#include "battle/logic/state_orders.h"
#include "battle/logic/timed_states.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/valets.h"
#include "vlib/rng.h"

namespace varune::battle::logic {

namespace detail_summon {


// A null row or an index above 2 reads as 0, so callers can ask for a parameter without testing
// the effect row first.
std::int32_t p(const info::skillinf_t* row, std::size_t index) {
  namespace sp = info::fields::skill_params;
  if (!row || index > 2) return 0;
  return row->get(index == 0 ? sp::first : index == 1 ? sp::second : sp::third);
}

void erase_from_id_table(battle::system_t* system, gameid::UNIT_ID id) {
  if (system) system->units_by_id.erase(id);
}

// Drops the hider registration of an NPC.
void forget_hider(unit::unit_t& u) {
  // The list holds weak references. An expired entry locks to null, never equals the unit, and
  // stays in the list.
  auto& list = unit::hiding_npcs();
  list.remove_if([&u](const std::weak_ptr<unit::npc_unit_t>& w) {
    const auto n = w.lock();
    return n.get() == &u;
  });
  if (auto* npc = dynamic_cast<unit::npc_unit_t*>(&u); npc && npc->hider_enlisted == 1) npc->hider_enlisted = -1;
}

// A valet of the id is in the valet list, alive or not.
bool valet_present(const battle::system_t& system, std::int32_t id) {
  // An expired entry locks to null, fails the cast and is skipped. Life is not looked at, so a
  // dead valet still listed in the turn order counts as present.
  for (const auto& [key, entry] : system.turn_order) {
    const auto* v = dynamic_cast<const unit::valet_unit_t*>(entry.lock().get());
    if (v && v->valet_id == id) return true;
  }
  return false;
}

basic_string_t<char> blocked_text(std::int32_t id) {
  text_builder_t b;
  expand_text_tags(b, 236, 0);
  b.replace_placeholder_by_type(id);
  return to_narrow_text(b.text);
}

// A uniform real in [0, 1) times the total, walked by weight.
std::int32_t pick_row_id(const weighted_rows_t& rows, xorshift32_t& engine) {
  std::vector<weighted_entry_t> entries;
  double total = 0.0;
  for (const auto& [weight, row] : rows) {
    // The id passes through an unsigned 32-bit value in both directions, so a negative id would
    // come back intact instead of being widened with its sign.
    entries.push_back({weight, static_cast<std::uint64_t>(static_cast<std::uint32_t>(row->id()))});
    total += weight;
  }
  const std::uint64_t* picked = weighted_pick(engine, entries, total);
  return picked ? static_cast<std::int32_t>(static_cast<std::uint32_t>(*picked)) : -1;
}

void give_summon_condition(action_t& action, combatant_t& c, const info::conditioninf_t& row, std::int32_t duration) {
  // Without an act part for the unit the condition is not given at all.
  act::unit_t* part = unit_part_for(action, *c.unit);
  if (!part) return;
  give_condition(action, *part, c, row, duration, 0, false);
  c.refresh_conditions = true;
}

}  // namespace detail_summon

namespace ds = detail_summon;

// Returns a reference to the stored state: writing to it moves the shared stream, while drawing
// from a copy does not.
std::uint32_t& summon_random_state() { return dungeon_random_state(dungeon_random_t::summon); }

bool& recall_flag() { return dungeon_recall_flag_for_change(); }

std::vector<std::shared_ptr<unit::unit_t>> listed_valets(battle::system_t& system, bool alive_only) {
  std::vector<std::shared_ptr<unit::unit_t>> out;
  unit::collect_valets(system, alive_only, out);
  return out;
}

// Returns null for id 0, an unknown id or a failed placement. The search area is the given centre,
// else that of the first living valet, else that of the active player, and an empty area if none
// of these exists.
std::shared_ptr<unit::unit_t> create_summoned_unit(battle::system_t& system, std::int32_t id, std::int32_t skill_id,
                                                   const unit::area_t* centre,
                                                   std::optional<stratum::int_point_t> preferred,
                                                   std::int32_t extra_id) {
  if (id == 0) return nullptr;
  const info::unitinf_t* row = info::unit_table().find(id);
  if (!row) return nullptr;
  unit::area_t around{};
  if (centre) {
    around = *centre;
  } else {
    const auto living = listed_valets(system, true);
    if (!living.empty()) around = living.front()->has_area_t::area;
    else if (const auto player = system.active_player()) around = player->has_area_t::area;
  }
  std::shared_ptr<unit::unit_t> made =
      place_npc(system, id, skill_id, around, preferred ? &*preferred : nullptr, extra_id);
  if (!made) return nullptr;
  // Flags are set only after the placement succeeded, since npc_controller needs the finished
  // unit.
  auto& flags = npc_controller(*made).step_flags;
  flags[0] = flags[1] = flags[2] = flags[3] = true;
  flags[7] = true;
  step::note_relocated(made);
  return made;
}

basic_string_t<char> summon_message(const unit::unit_t& unit, std::int32_t mode, std::int32_t extra_id) {
  text_builder_t b;
  // An extra id of 0 or 1 names no earlier unit, so mode 1 then falls through to the plain text
  // 88.
  if (mode == 1 && extra_id != 0 && extra_id != 1) {
    expand_text_tags(b, 238, 0);
    const text_handle_t* name = bt_text_find(1, extra_id);
    b.replace_placeholder(placeholder_item, name ? to_wstring(*name).c_str() : L"", nullptr);
  } else if (mode == 2) {
    expand_text_tags(b, 243, 0);
    // A missing name becomes an empty string, so the placeholder is still replaced.
    const text_handle_t* name = bt_text_find(1, extra_id);
    b.replace_placeholder(placeholder_str, name ? to_wstring(*name).c_str() : L"", nullptr);
  } else {
    expand_text_tags(b, 88, 0);
  }
  unit::unit_colored_name(b, unit);
  return to_narrow_text(b.text);
}

// Returns null and leaves both lists untouched if no unit could be made. Without an order the unit
// is still placed and targeted, but no display parts or message are queued.
std::shared_ptr<unit::unit_t> summon_unit(action_t& action, combatant_list_t& targets,
                                          std::vector<std::unique_ptr<combatant_t>>& owned,
                                          const summon_request_t& request, combatant_t** out) {
  if (!action.system) return nullptr;
  std::shared_ptr<unit::unit_t> made = create_summoned_unit(*action.system, request.id, request.skill_id,
                                                            request.centre, request.preferred, request.extra_id);
  if (!made) return nullptr;
  // The owner list keeps the combatant alive and targets holds a bare pointer to it. Growing the
  // vector of unique_ptr does not move the combatant, but clearing it would leave targets
  // dangling.
  owned.push_back(std::make_unique<combatant_t>(made));
  targets.push_back(owned.back().get());
  if (out) *out = owned.back().get();
  if (!action.order) return made;
  // This part holds a shared reference, so the unit lives at least as long as the part does.
  auto hold = std::make_unique<act::discard_object_t<3>>();
  hold->object = made;
  action.order->suborders.push_back(std::move(hold));
  action.order->suborders.push_back(make_valet_cockpit_part(*made));
  step::push_show_log3(*action.order, summon_message(*made, request.mode, request.extra_id));
  return made;
}

std::unique_ptr<act::add_valet_cockpit_so> make_valet_cockpit_part(const unit::unit_t& unit) {
  auto cockpit = std::make_unique<act::add_valet_cockpit_so>();
  const cockpit_values_t values = cockpit_values(unit);
  cockpit->info_key = values.info_key;
  cockpit->valet_value = values.level;
  cockpit->value_a = values.life;
  cockpit->value_b = values.max_life;
  cockpit->unit = values.unit;
  cockpit->panel = {values.chain_order, values.recalled};
  return cockpit;
}

cockpit_values_t cockpit_values(const unit::unit_t& unit) {
  cockpit_values_t out;
  out.info_key = current_row_id(unit);
  out.max_life = unit.max_life();
  out.unit = unit.id;
  // Life comes from the stored valet record, not from the unit. For a unit that is not a valet,
  // the level, life, chain order and recalled mark keep their defaults.
  if (const auto* v = dynamic_cast<const unit::valet_unit_t*>(&unit)) {
    out.level = v->dvalet_levels().level;
    out.life = data::valet_life(v->valet_id);
    out.chain_order = v->chain_order;
    out.recalled = v->recalled ? 1 : 0;
  }
  return out;
}

// Removes each unit from play and resets its entry in the caller's vector. Entries that are null
// are skipped, and a unit whose act part has outcome 1 stays, with its pointer kept. The units
// version goes from -1 straight to 1, so the counter does not pass through 0.
void dismiss_units(action_t& action, std::vector<std::shared_ptr<unit::unit_t>>& units, bool silent) {
  for (std::shared_ptr<unit::unit_t>& held : units) {
    if (!held) continue;
    unit::unit_t& u = *held;
    act::unit_t* part = unit_part_for(action, u);
    if (part) {
      if (part->outcome == 1) continue;
      // A part without a positive outcome is raised to 2, while a higher outcome already present
      // is kept.
      if (part->outcome <= 0) part->outcome = 2;
    }
    // The hug condition is removed on its own before the general clearing, because the order needs
    // the ids from before and after this one change.
    if (unit::unit_in_hug(u)) {
      const unit::condition_change_t change = u.remove_condition(kHugCondition);
      if (change.changed && action.order)
        step::push_condition_change_parts(*action.order, u, change.before, u.condition_ids(), {}, 0, 5);
    }
    u.clear_conditions();
    if (part) part->removal_count = 3;  // a companion sent back
    ds::erase_from_id_table(action.system, u.id);
    if (u.has_passive(134)) u.remove_condition(kFollowerCondition);
    // Life goes to 0 here without a call to a defeat routine.
    u.set_life(0.0, false);
    ds::erase_from_id_table(u.system, u.id);
    if (!silent && action.order) step::push_show_log3(*action.order, unit_text(233, u));
    // Off the floor: the cell is free again and the valet list lets go of
    // the unit once its last holder does.
    if (action.system && action.system->units.erase(u.id) != 0)
      action.system->units_version = action.system->units_version == -1 ? 1 : action.system->units_version + 1;
    ds::forget_hider(u);
    // Must come last: u refers to the object held here, and this reset may destroy it.
    held.reset();
  }
}

// Chooses the levels a summoned valet starts from. A non-zero third parameter selects the player's
// record if there is an active player. Otherwise the source decides: a valet passes on its own
// levels, a player the player's record, and no source gives level 1.
info::level_state_t valet_state_source(const action_t& action, const unit::unit_t* source) {
  const auto pc_triple = [] {
    const data::pc_record_t& pc = data::pc_section();
    return info::level_state_t{pc.level, pc.master_level, pc.experience};
  };
  if (ds::p(action.effect, 2) != 0 && action.system && action.system->active_player()) return pc_triple();
  if (!source) return {1, 1, 0};
  if (const auto* v = dynamic_cast<const unit::valet_unit_t*>(source)) return v->dvalet_levels();
  if (source->type_word().is_player()) return pc_triple();
  info::level_state_t triple{1, 1, 1};
  info::level_result_t result;
  // Other units have no stored triple, so one is built from level 1 up to the source's level, with
  // the maximum level, at least 1, passed as the bound.
  triple.set_level(result, std::max(1, data::max_level()), source->level(), 0);
  return triple;
}

std::shared_ptr<act::singly_od> make_unit_singly(const unit::unit_t& unit, std::int32_t number) {
  auto singly = std::make_shared<act::singly_od>();
  step::set_subject_form(*singly, unit);
  singly->lane = 0;
  singly->effect_id = number;
  singly->rect = step::unit_rect(unit);
  singly->effect_unit = unit.id;
  // Both rectangles are the unit's own, so it is the subject and the target of the effect at once.
  singly->rect_b = singly->rect;
  singly->delay = 0.0;
  return singly;
}

// Takes an enemy out of play in a fixed order: life and id entry first, then the reveal, the
// message, effect 31 and the defeat handling. The orders are appended in that sequence. The last
// parameter is not used, and the result is always true.
bool enemy_departure(act::order_list_t& orders, unit::unit_t& unit, void*) {
  unit.set_life(0.0, false);
  ds::erase_from_id_table(unit.system, unit.id);
  reveal_unit(unit, orders);
  step::push_log(orders, unit_text(234, unit));
  orders.push_back(make_unit_singly(unit, 31));
  unit_defeated_standalone(nullptr, unit, 3, false, 0, orders);
  if (unit.system) step::push_show_dark(*unit.system, orders, nullptr, false);
  return true;
}

// --- summon_t ---

bool summon_t::global_before_compute(combatant_list_t& targets) {
  targets.clear();
  if (!system || !user || !user->unit) return false;
  // Without a use record the id is 0, which create_summoned_unit turns down.
  const std::int32_t id = use ? use->words[0] : 0;
  // Tested before anything is dismissed, so a blocked summon leaves the present valets in place.
  if (system->summon_block) {
    if (order) step::push_show_log5(*order, ds::blocked_text(id));
    return false;
  }
  // Passing false also lists valets that are no longer alive, so they are cleared away too.
  std::vector<std::shared_ptr<unit::unit_t>> valets = listed_valets(*system, false);
  dismiss_units(*this, valets, false);
  summon_request_t request;
  request.id = id;
  request.centre = &user->unit->has_area_t::area;
  const auto made = summon_unit(*this, targets, added, request, nullptr);
  if (!made) return false;
  if (order) order->aim_area = step::unit_rect(*made);
  return true;
}

// --- s_summon_t ---

bool s_summon_t::global_before_compute(combatant_list_t& targets) {
  targets.clear();
  if (!system || !user || !user->unit) return false;
  std::vector<std::shared_ptr<unit::unit_t>> valets = listed_valets(*system, false);
  // Picks out living valets that carry the swap flag or passive 134. Life below 1 counts as dead.
  const auto swapped = [](const std::shared_ptr<unit::unit_t>& v) {
    if (!v || v->life() < 1.0) return false;
    const auto* valet = dynamic_cast<const unit::valet_unit_t*>(v.get());
    return (valet && valet->swap_flag) || v->has_passive(134);
  };
  // Using the skill while such a valet is present sends it back instead of summoning. The other
  // valets are dropped from the local vector first and stay on the floor. The action succeeds with
  // an empty target list.
  if (std::any_of(valets.begin(), valets.end(), swapped)) {
    std::erase_if(valets, [&](const std::shared_ptr<unit::unit_t>& v) { return !swapped(v); });
    dismiss_units(*this, valets, false);
    return true;
  }
  std::int32_t id = ds::p(effect, 0);
  // A first parameter of -1 asks for a random unit from the effect's weighted rows. Any other
  // value is the unit id itself.
  if (id == -1 && effect) {
    const weighted_rows_t rows = weighted_rows_without(effect->id(), 0);
    if (!rows.empty()) {
      std::uint32_t& stored = summon_random_state();
      // The pick draws from a copy and the stored state moves by exactly one step, so the stream
      // advances equally however many numbers the pick consumes.
      xorshift32_t copy{stored};
      xorshift32_t advance{stored};
      advance.step();
      stored = advance.x;
      id = ds::pick_row_id(rows, copy);
    }
  }
  if (id == 0) return false;
  if (system->summon_block) {
    if (order) step::push_show_log5(*order, ds::blocked_text(id));
    return false;
  }
  std::optional<stratum::int_point_t> preferred;
  std::int32_t extra_id = 0;
  const unit::unit_t* source = user->unit.get();
  if (!valets.empty() && valets.front()) {
    const unit::unit_t& first = *valets.front();
    // If the first valet holds something in a hug, the newcomer is to appear on the held cell,
    // otherwise on the valet's own corner cell.
    if (first.hug && !first.hug->held.expired()) {
      const auto [x, y] = unit::hug_held_cell(*first.hug);
      preferred = stratum::int_point_t{x, y};
    } else {
      preferred = stratum::int_point_t{first.has_area_t::area.x0, first.has_area_t::area.y0};
    }
    extra_id = first.initial_row ? first.initial_row->id() : current_row_id(first);
    // The replaced valet becomes the source of the levels. Without one, the user is the source.
    source = &first;
  }
  const info::level_state_t triple = valet_state_source(*this, source);
  // Levels are read and stored before the dismissal, because source may point to a valet that the
  // dismissal destroys. The record is also in place before the new unit is created.
  step::restore_valet_state(id, {triple.level, triple.highest, triple.experience});
  // Silent, so no farewell is logged for the units being replaced.
  dismiss_units(*this, valets, true);
  summon_request_t request;
  request.id = id;
  request.skill_id = effect ? effect->id() : 0;
  request.centre = &user->unit->has_area_t::area;
  request.preferred = preferred;
  // A zero third parameter selects text 238, which names the replaced unit. Any other value
  // selects 243 and goes with taking the player's levels in valet_state_source.
  request.mode = ds::p(effect, 2) == 0 ? 1 : 2;
  request.extra_id = extra_id;
  combatant_t* made_c = nullptr;
  const auto made = summon_unit(*this, targets, added, request, &made_c);
  if (!made) return false;
  // The condition is optional: if the second parameter matches no condition row, the summon still
  // succeeds.
  if (const info::conditioninf_t* row = info::condition_table().find(ds::p(effect, 1)); row && made_c)
    ds::give_summon_condition(*this, *made_c, *row, kDurationFromTable);
  if (order) order->aim_area = step::unit_rect(*made);
  return true;
}

// --- r_summon_t ---

bool r_summon_t::global_before_compute(combatant_list_t& targets) {
  targets.clear();
  if (!system || !user || !user->unit) return false;
  // Candidates are the recorded valets of kind 0 that are not already in the turn order. Valets
  // already present are not dismissed here.
  std::vector<std::int32_t> ids;
  for (const auto& [id, record] : data::dvalet_section()) {
    if (record.kind != 0) continue;
    if (!ds::valet_present(*system, id)) ids.push_back(id);
  }
  std::uint32_t& stored = summon_random_state();
  // The shuffle below works on this copy. The stored state moves one step whatever the number of
  // ids, and also when there are none and the action fails.
  std::uint32_t copy = stored;
  xorshift32_t advance{stored};
  advance.step();
  stored = advance.x;
  if (ids.empty()) return false;
  shuffle_xs32(copy, ids.begin(), ids.end());
  const info::conditioninf_t* row = ds::p(effect, 1) != 0 ? info::condition_table().find(ds::p(effect, 1)) : nullptr;
  // Set before the first unit is created and not cleared in this function, even if no summon
  // succeeds.
  recall_flag() = true;
  const std::int32_t wanted = ds::p(effect, 0);
  const std::int32_t duration = ds::p(effect, 2);
  std::int32_t recalled = 0;
  // A failed placement does not use up the wanted count: with 2 wanted and 4 ids, a failure on the
  // first id moves on to the second and third. Each id is popped before it is tried, so none is
  // tried twice and the loop ends.
  while (recalled < wanted && !ids.empty()) {
    const std::int32_t id = ids.back();
    ids.pop_back();
    summon_request_t request;
    request.id = id;
    request.skill_id = effect ? effect->id() : 0;
    request.centre = &user->unit->has_area_t::area;
    // The value 1 stands for no replaced unit, which keeps summon_message from looking up a name
    // in mode 1.
    request.extra_id = 1;
    combatant_t* c = nullptr;
    if (!summon_unit(*this, targets, added, request, &c)) continue;
    if (row && c) ds::give_summon_condition(*this, *c, *row, duration);
    ++recalled;
  }
  // One recalled valet is enough for success, even if more were wanted.
  return recalled > 0;
}

std::unique_ptr<action_t> make_summon_action(const action_args_t& a) {
  return std::make_unique<summon_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_s_summon_action(const action_args_t& a) {
  return std::make_unique<s_summon_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_r_summon_action(const action_args_t& a) {
  return std::make_unique<r_summon_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

}  // namespace varune::battle::logic

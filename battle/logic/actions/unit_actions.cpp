#include "battle/logic/actions/unit_actions.h"

#include <cfloat>
#include <climits>
#include <cmath>

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "battle/records/btText.h"
#include "battle/records/floor_state.h"
#include "battle/logic/actions/split.h"
#include "battle/unit/controllers.h"
#include "battle/step/steps.h"
#include "battle/step/effect_helpers.h"
#include "battle/step/geometry.h"
#include "battle/step/order_makers.h"
#include "battle/logic/state_orders.h"
#include "battle/scene/system.h"
#include "battle/unit/names.h"
#include "battle/unit/type_word.h"
#include "battle/unit/unit.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/info_tables.h"

namespace varune::battle::logic {

namespace detail_unit_actions {

bool is_player(const unit::unit_t& u) { return (u.type & 0x01u) != 0; }
bool reacts(const act::unit_t& part) { return part.info && part.info->has(info::fields::placed::reacts); }

// A group-2 text with the unit's coloured name and an optional number.
basic_string_t<char> unit_text(std::int32_t id, const unit::unit_t& unit, const std::int32_t* number,
                               const wchar_t* col) {
  text_builder_t b;
  expand_text_tags(b, id, 0);
  unit::unit_colored_name(b, unit);
  if (number) b.replace_num_placeholder(*number);
  if (col) b.replace_placeholder(placeholder_col, col, nullptr);
  return to_narrow_text(b.text);
}

void log(act::action_t* order, basic_string_t<char>&& text) {
  if (order && text.c_str() && *text.c_str()) step::push_show_log4_moved(*order, std::move(text));
}

std::int32_t truncated(double v) {
  if (!(v > INT32_MIN)) return INT32_MIN;
  if (!(v < INT32_MAX)) return INT32_MAX;
  return static_cast<std::int32_t>(v);
}

}  // namespace detail_unit_actions

namespace dua = detail_unit_actions;

// --- hit_t ---

bool hit_t::is_hit(combatant_t&) { return true; }
bool hit_t::apply(act::unit_t&, combatant_t&) { return true; }

// --- sacrifice_t ---

bool sacrifice_t::apply(act::unit_t& act_unit, combatant_t& target) {
  unit::unit_t* u = target.unit.get();
  if (act_unit.outcome < 2 || !u || u->life() < 1.0 || u->is_static()) return false;
  const double h = read_unit_value(target, target, 10, 0.0);
  // Down to one hit point; a unit at one loses the smallest normal double.
  const double amount = std::max(h - 1.0000000000000002, DBL_MIN);
  write_unit_value(target, 23, h - amount);
  note_life_change(act_unit, target, h - amount, -amount);
  const std::int32_t one = 1;
  dua::log(order, dua::unit_text(17, *u, &one, nullptr));
  if (amount > 0.0 && dua::reacts(act_unit) && order && (order->play_options & 0x01) != 0 && effect &&
      !effect->has(info::fields::skill::no_reaction_codes))
    act_unit.voice_ids.push_back(12);
  if (dua::is_player(*u)) {
    if (system) {
      std::int32_t& mark = system->floor_state.condition_level;
      mark = -1;
      data::set_ivalue(25, mark != 0 ? 1 : 0);
    }
    dua::log(order, dua::unit_text(96, *u, nullptr, nullptr));
  }
  return true;
}

// --- absorb_t ---

bool absorb_t::apply(act::unit_t& act_unit, combatant_t& target) {
  unit::unit_t* u = target.unit.get();
  if (!u || !effect || !user || !user->unit || u->is_static()) return false;
  const std::int32_t flags = effect->get(info::fields::absorb_params::flags);
  if ((flags & 0x02) == 0 && act_unit.outcome < 2) return false;
  if ((flags & 0x01) == 0 && u->life() < 1.0) return false;
  const std::int32_t id = effect->get(info::fields::absorb_params::value);
  const double factor = effect->get(info::fields::absorb_params::factor);
  double base = 0.0;
  if (id == INT32_MIN) {
    if (!(target.damage_taken > 0.0)) return false;
    base = target.damage_taken * factor;
  } else {
    base = read_target_value(*this, target, id, 0.0) * factor + effect->get(info::fields::absorb_params::addend);
  }
  // A base that is not a number drains nothing.
  if (std::isnan(base)) return false;
  const double amount = std::max(std::floor(base), 1.0);
  combatant_t& by = *user;
  const double before = read_unit_value(by, by, 10, 0.0);
  if (by.unit->set_life_capped(before + amount, true, by.max_life)) by.max_life = by.unit->max_life();
  if (order) {
    note_life_change(order->user, by, before + amount, amount);
    order->user.absorbed += amount;
  }
  total += amount;
  return true;
}

void absorb_t::global_after_compute(combatant_list_t&, std::int32_t) {
  if (total > 0.0 && order && order->user.object_id != 0 && user && user->unit) {
    const std::int32_t shown = dua::truncated(total);
    dua::log(order, dua::unit_text(16, *user->unit, &shown, kTextDefaultColour));
  }
  total = 0.0;
}

// --- repos_valet_t ---

bool repos_valet_t::global_before_compute(combatant_list_t&) {
  places.clear();
  if (!system) return false;
  const std::shared_ptr<unit::unit_t> player = system->active_player();
  if (!player || !effect) return false;
  return reposition_valets(*player, places, *effect);
}

bool repos_valet_t::apply(act::unit_t& act_unit, combatant_t& target) {
  unit::unit_t* u = target.unit.get();
  if (!u) return true;
  const auto it = places.find(u->id);
  if (it == places.end()) return true;
  u->dir = it->second.dir;
  u->has_area_t::area = {it->second.x, it->second.y, it->second.x + u->size, it->second.y + u->size};
  act_unit.turned_dir = u->dir;
  act_unit.to = step::unit_rect(*u);
  act_unit.outcome = 2;
  return true;
}

void repos_valet_t::global_after_compute(combatant_list_t&, std::int32_t) {
  if (!system) return;
  for (const auto& [id, object] : system->units) {
    auto* u = dynamic_cast<unit::unit_t*>(object.get());
    if (u && (u->type & unit::friend_valet) != 0) u->controller().turn_stamp = system->turn_second;
  }
  data::dungeon_store_t::body_for_change(data::dungeon_store()).valets_repositioned = 1;
}

// --- req_step_t ---

bool req_step_t::apply(act::unit_t&, combatant_t& target) {
  if ((target.item_taken || target.money_taken) && user && !(system && system->pending_step_alive()))
    user->step_again = true;
  return true;
}

// --- combine_t ---

namespace detail_unit_actions {

bool is_foe(const unit::unit_t& u) { return u.type_word().foe_flags() != 0; }

stratum::float_point_t centre_of(const unit::area_t& a) {
  return {static_cast<float>(a.x0 + a.x1 - 1) * 0.5f, static_cast<float>(a.y0 + a.y1 - 1) * 0.5f};
}

// The row name of a unit (group 1 of the texts), for a <str> placeholder.
void put_name(text_builder_t& b, const unit::unit_t& u) {
  const info::unitinf_t* row = u.current_row ? u.current_row : u.initial_row;
  if (!row) return;
  if (const text_handle_t* name = bt_text_find(1, row->id())) b.replace_placeholder_str(placeholder_str, *name, nullptr);
}

basic_string_t<char> pair_text(std::int32_t id, const unit::unit_t& coloured, const unit::unit_t* named) {
  text_builder_t b;
  expand_text_tags(b, id, 0);
  unit::unit_colored_name(b, coloured);
  if (named) put_name(b, *named);
  return to_narrow_text(b.text);
}

bool has_text(const basic_string_t<char>& text) { return text.c_str() && *text.c_str(); }

// Gathering: the partner goes to a free cell two cells from the target
// toward it, or stays where it was. False only when it did not move.
bool gather_partner(battle::system_t& system, unit::unit_t& target, const std::shared_ptr<unit::unit_t>& partner) {
  const unit::area_t was = partner->has_area_t::area;
  partner->has_area_t::area = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
  const unit::area_t& at = target.has_area_t::area;
  // A target that is its own partner is off the floor now: no candidate.
  bool moved = false;
  if (at.x0 != INT32_MIN && at.y0 != INT32_MIN && partner->current_row) {
    const stratum::float_point_t from = centre_of(at), to = centre_of(was);
    const std::int32_t d = step::direction_index_of(to.x - from.x, to.y - from.y);
    if (d >= 0) {
      const stratum::int_point_t step = spiral_offset(1, d);
      const stratum::int_point_t center{at.x0 + 2 * step.x, at.y0 + 2 * step.y};
      const step::cell_found_t found =
          step::nearest_free_cell(center, d, row_cell_search(system, *partner->current_row, 0), 0, std::nullopt);
      if (found.found) {
        partner->has_area_t::area = {found.cell.x, found.cell.y, found.cell.x + partner->size,
                                     found.cell.y + partner->size};
        partner->dir = d;
        step::note_relocated(partner);
        moved = true;
      }
    }
  }
  if (!moved) partner->has_area_t::area = was;
  return moved;
}

}  // namespace detail_unit_actions

std::shared_ptr<unit::unit_t> combine_partner(battle::system_t& system, std::int32_t kind) {
  for (const auto& [id, object] : system.units) {
    auto u = std::dynamic_pointer_cast<unit::unit_t>(object);
    if (!u || !u->current_row || u->current_row->id() != kind) continue;
    if (!dua::is_foe(*u) || !(u->life() >= 1.0)) continue;
    return unit::is_npc_class(u->unit_class) ? u : nullptr;
  }
  return nullptr;
}

bool combine_t::apply(act::unit_t& act_unit, combatant_t& target) {
  const std::shared_ptr<unit::unit_t> t = target.unit;
  if (act_unit.outcome < 2 || !t || !(t->life() >= 1.0) || t->is_static() || !dua::is_foe(*t) || !effect ||
      !system)
    return false;
  const info::unitinf_t* product = info::unit_table().find(effect->get(info::fields::combine_params::product));
  if (!product) return false;
  const std::shared_ptr<unit::unit_t> partner =
      combine_partner(*system, effect->get(info::fields::combine_params::partner));
  if (!partner) return false;
  const bool merge = effect->get(info::fields::combine_params::merges) != 0;
  const std::shared_ptr<unit::unit_t> pair[2] = {t, partner};
  std::shared_ptr<unit::unit_t> made;
  bool gathered = false;
  if (!merge) {
    gathered = dua::gather_partner(*system, *t, partner);
  } else {
    const std::uint32_t foe_bits = t->type & 0x600u;
    made = system
               ->make_npc_unit(*product, {t->has_area_t::area.x0, t->has_area_t::area.y0}, t->dir, 0, t->level(),
                               (foe_bits & 0x200u) != 0, false, false, nullptr, 0, 0)
               .unit;
    if (!made) return false;
    made->type = (made->type & ~0x600u) | foe_bits;
    if (order)
      for (const auto& u : pair) step::announce_condition_7(*order, *u);
    // The sum of the parts' whole lives, not cut to the product's maximum.
    double life = 0.0;
    for (const auto& u : pair) life += std::floor(u->effective_life());
    life = std::max(life, 1.0);
    made->set_life(life, false);
    if (order) push_show_hp(*order, *made, made->life(), made->max_life(), made->in_pinch() ? 1 : 0, 1);
    bool given = false;
    for (const auto& u : pair) given = !give_conditions(*u, *made, 0x24000007).empty() || given;
    if (given && order) step::push_actor_condition_part(*order, *made, 0);
  }
  if (order) {
    auto part = std::make_unique<act::combine_t>();
    part->unit = partner->id;
    part->info_key = partner->current_row->id();
    const stratum::float_point_t from = dua::centre_of(partner->has_area_t::area),
                                 to = dua::centre_of(t->has_area_t::area);
    const std::int32_t toward = step::direction_index_of(to.x - from.x, to.y - from.y);
    part->toward = toward < 0 ? partner->dir : toward;
    part->final_direction = partner->dir;
    part->partner = t->id;
    part->slot_value = effect->get(info::fields::combine_params::slot_value);
    if (gathered) {
      part->placement = std::make_unique<act::combine_placement_t>();
      part->placement->unit_cell = {partner->has_area_t::area.x0, partner->has_area_t::area.y0};
      part->placement->unit_direction = partner->dir;
      part->placement->partner_cell = {t->has_area_t::area.x0, t->has_area_t::area.y0};
      part->placement->partner_direction = t->dir;
    }
    order->suborders.push_back(std::move(part));
    auto marker = std::make_unique<act::update_marker_t>();
    marker->with_detect = false;
    marker->detect = data::dungeon_store_t::body(data::dungeon_store()).map_flags & 0x01;
    order->suborders.push_back(std::move(marker));
  }
  unit::unit_t* actor = user ? user->unit.get() : nullptr;
  if (actor && unit::is_npc_class(actor->unit_class)) npc_controller(*actor).gather_counter = -1;
  if (order) {
    if (!merge) {
      // The pair ordered against the target: the target first.
      basic_string_t<char> first = dua::pair_text(138, *partner, t.get());
      if (dua::has_text(first)) step::push_show_log0(*order, std::move(first));
      basic_string_t<char> second = dua::pair_text(167, *partner, t.get());
      if (dua::has_text(second)) step::push_show_log6(*order, std::move(second));
    } else {
      basic_string_t<char> first = dua::pair_text(138, actor ? *actor : *t, partner.get());
      if (dua::has_text(first)) step::push_show_log0(*order, std::move(first));
      basic_string_t<char> second = dua::pair_text(139, *made, nullptr);
      if (dua::has_text(second)) step::push_show_log6(*order, std::move(second));
    }
  }
  if (merge) {
    system->units.erase(t->id);
    system->units.erase(partner->id);
  }
  return true;
}

std::unique_ptr<action_t> make_repos_valet_action(const action_args_t& a) {
  return std::make_unique<repos_valet_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_req_step_action(const action_args_t& a) {
  return std::make_unique<req_step_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_combine_action(const action_args_t& a) {
  return std::make_unique<combine_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

std::unique_ptr<action_t> make_hit_action(const action_args_t& a) {
  return std::make_unique<hit_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_sacrifice_action(const action_args_t& a) {
  return std::make_unique<sacrifice_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_absorb_action(const action_args_t& a) {
  return std::make_unique<absorb_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

}  // namespace varune::battle::logic

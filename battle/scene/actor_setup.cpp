/*
 * Turns units and floor objects into what the presentation needs to show them, and queues the view
 * steps that follow their appearance. The info functions gather a plain record from the battle
 * state, and presentation_record copies it into the interface's own type. The setup functions then
 * extend a node chain, each step being pushed onto the node the previous one returned, so the
 * steps keep their order. They do nothing without an interface or a chain. Mode 2 also has the
 * player's markers worked out again at the end of that chain.
 */
#include "battle/scene/actor_setup.h"

#include "data/game_ports.h"
#include "battle/ports/presentation_link.h"
#include "battle/ports/turn_step.h"
#include "battle/scene/system.h"
#include "battle/unit/controllers.h"
#include "battle/unit/lower.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"
#include "data/valets.h"
#include "stratum/floor.h"

namespace varune::battle {

// Each class has its own bit, so callers can mask for one class or test for nonzero to mean any of
// the three.
std::uint8_t npc_kind_byte(const unit::unit_t& unit) {
  switch (unit.unit_class) {
    case unit::unit_class_t::enemy: return 0x01;
    case unit::unit_class_t::valet: return 0x02;
    case unit::unit_class_t::npc: return 0x04;
    default: return 0;
  }
}

std::int32_t picture_id_of(const info::unitinf_t& row) {
  // That one value of the second id counts as "none", and the row's own id is used as the picture.
  return static_cast<std::uint32_t>(row.second_id()) == 0x21FFFFFFu ? row.id() : row.second_id();
}

display_values_t actor_display_values(const unit::unit_t& unit, bool shrink, bool plain) {
  display_values_t v;
  v.picture = unit.current_row ? picture_id_of(*unit.current_row) : 0;
  // Despite the parameter's name, this half reaches the view as alpha: presentation_record copies
  // scale_a there and scale_b into scale.
  if (shrink) v.scale_a = 0.5f;
  const std::uint32_t party = unit.type_word().friend_flags();
  // Applies to the npc class or to party bits 0x04 and 0x08. Party bit 0x01 alone does not
  // qualify. Any party bit selects setting 110, so 111 is left for an npc without party bits.
  if (!plain && ((npc_kind_byte(unit) & 0x04) != 0 || (party & 0x0Cu) != 0))
    v.scale_b = static_cast<float>(data::config_real(party != 0 ? 110 : 111, 1.0));
  return v;
}

std::int32_t actor_kind_code(const unit::unit_t& unit) {
  const std::uint8_t npc = npc_kind_byte(unit);
  const std::uint32_t party = unit.type_word().friend_flags();
  // Valets first: they carry party bits too.
  if ((npc & 0x02) != 0) {
    // The valet record is looked up by the initial row, not the current one. With no row or no
    // record the kind is 0 and the code 9; kind 2 gives 10, and 3 or more gives 11.
    const std::int32_t id = unit.initial_row ? unit.initial_row->id() : 0;
    const data::valet_record_t* record = data::dvalet_find_const(id);
    const std::int32_t kind = record ? record->kind : 0;
    return kind >= 3 ? 11 : kind == 2 ? 10 : 9;
  }
  if (party != 0) return (party & 0x01) != 0 ? 13 : 12;
  if ((npc & 0x04) != 0) return 8;
  // Only enemies are left here, as valets and npcs have returned above. A unit without a current
  // row gets 7.
  if (npc != 0) return unit.current_row && unit.current_row->has(info::fields::creature::standing) ? 6 : 7;
  return 0;
}

// The order decides overlaps: an item type stays 2 even if its row reveals, while a type 3 row
// that reveals gives 5 and not 1.
std::int32_t lower_actor_kind_code(const info::unitinf_t& row) {
  const std::int32_t kind = row.type();
  if (kind >= 6 && kind <= 11) return 2;
  if (row.has(info::fields::object::reveals)) return 5;
  if (kind == 3) return 1;
  if (kind == 4) return 4;
  if (kind == 5) return 3;
  return 0;
}

namespace detail_actor_setup {

double floor_tone(system_t& system) {
  // Both the holder and the floor inside it can be empty; the tone is then 0.
  return system.stratum && *system.stratum ? system.stratum->get()->field.tone() : 0.0;
}

}  // namespace detail_actor_setup

unit_actor_init_t unit_actor_info(system_t& system, const unit::unit_t& unit) {
  const display_values_t d = actor_display_values(unit, unit.find_int_record(0x24000035), false);
  unit_actor_init_t r;
  r.id = unit.id;
  r.player = static_cast<std::uint8_t>(unit.type_word().friend_flags() & 0x01u);
  r.picture = d.picture;
  r.kind = actor_kind_code(unit);
  r.size = unit.size;
  r.tone = detail_actor_setup::floor_tone(system);
  r.scale_b = d.scale_b;
  r.scale_a = d.scale_a;
  r.flag_b = 1;
  // Only kind 8, an npc without party bits, starts with an effect taken from its passive factors.
  // Other units can still receive an aura later, in setup_unit_actor.
  if (r.kind == 8) {
    const auto [a, b] = unit.passive_factor_pair();
    r.effect_kind = 5;
    r.effect_a = a;
    r.effect_b = b;
  }
  // The unit must already have an area on the floor, since its position is read from there.
  r.x = unit.area()->x0;
  r.y = unit.area()->y0;
  r.direction = unit.dir;
  r.row_flag = unit.current_row ? (unit.current_row->has(info::fields::creature::actor_flag) ? 1 : 0) : 0;
  r.npc = npc_kind_byte(unit) != 0 ? 1 : 0;
  return r;
}

// Takes the row and the point separately, so a record can be made without a floor object at hand.
// The overload below passes an object's own values through here.
unit_actor_init_t lower_actor_info(system_t& system, gameid::UNIT_ID handle, const info::unitinf_t& row,
                                   stratum::int_point_t point) {
  unit_actor_init_t r;
  r.id = handle;
  r.picture = picture_id_of(row);
  r.kind = lower_actor_kind_code(row);
  r.tone = detail_actor_setup::floor_tone(system);
  r.flag_a = row.has(info::fields::object::hidden) ? 1 : 0;
  r.x = point.x;
  r.y = point.y;
  r.npc = 1;
  return r;
}

unit_actor_init_t lower_actor_info(system_t& system, const unit::lower_t& object) {
  // Without a row the result is a default record that does not carry the object's id.
  if (!object.current_row) return {};
  return lower_actor_info(system, object.id, *object.current_row, {object.cell_x, object.cell_z});
}

// Several fields change name on the way: picture becomes actor_kind, kind becomes marker_kind,
// tone becomes shadow_time and npc becomes world. Match them by these assignments, not by name.
std::shared_ptr<Interface::unit_actor_init_t> presentation_record(const unit_actor_init_t& info) {
  auto r = std::make_shared<Interface::unit_actor_init_t>();
  r->unit = info.id;
  r->unit_byte = info.player;
  r->actor_kind = info.picture;
  r->marker_kind = info.kind;
  r->size = info.size;
  r->shadow_time = info.tone;
  r->scale = info.scale_b;
  r->alpha = info.scale_a;
  r->hideable = info.flag_a != 0;
  r->initial_aura = Interface::aura_value_t{info.effect_kind, Interface::aura_scale_t{info.effect_a, info.effect_b}};
  r->x = info.x;
  r->y = info.y;
  r->direction = static_cast<std::uint32_t>(info.direction);
  r->puppet_option = info.row_flag;
  r->world = info.npc;
  return r;
}

void setup_unit_actor(system_t& system, const Interface::node_ptr& chain, unit::unit_t& unit, std::int32_t mode) {
  if (!system.interface || !chain) return;
  Interface::interface_t& view = *system.interface;
  Interface::node_ptr at = chain;
  if (mode != 2 && npc_kind_byte(unit) == 0x02) {
    // Life below 1 is sent as 0 and life above the maximum is capped: 0.4 gives 0, and 35 of 30
    // gives 30. The footer further down gets the unclamped value.
    const double hp = unit.life() >= 1.0 ? std::min(unit.life(), unit.max_life()) : 0.0;
    const std::int32_t row = unit.current_row ? unit.current_row->id() : 0;
    at = at->push(view.update_valet(system.turn_key(unit).order, row, unit.level(), hp, unit.max_life(), {}, true));
  }
  const std::vector<std::int32_t> marks = unit.condition_ids();
  if (!marks.empty()) at = at->push(view.set_status(unit.id, marks, {}));
  // The aura the controller last reported, or on a first look the
  // passive-79 scan (which keeps its answer in the controller).
  logic::log_t& controller = unit.controller();
  // A negative sight means no aura and no scan. The passive is tested before the scan, so units
  // without it never trigger one.
  const bool aura = controller.sight > 0 ||
                    (controller.sight == 0 && unit.has_passive(79) && battle::turn_step().aura_state_of(controller, unit, true).state >= 1);
  if (aura) {
    const auto [a, b] = unit.passive_factor_pair();
    at = at->push(view.set_aura(unit.id, std::make_shared<const Interface::aura_value_t>(
                                             Interface::aura_value_t{2, Interface::aura_scale_t{a, b}}),
                                true));
  }
  at = at->push(view.set_footer(unit.id, unit.display_name(), unit.is_dying() ? 1 : 0, unit.max_life(), unit.life()));
  if (npc_kind_byte(unit) != 0) refresh_view_after_appearance(system, at, mode);
}

void setup_lower_actor(system_t& system, const Interface::node_ptr& chain, unit::lower_t& object, std::int32_t mode) {
  if (!system.interface || !chain) return;
  Interface::interface_t& view = *system.interface;
  Interface::node_ptr at = chain;
  // Unless the difficulty shows every trap, a trap that may hide takes its
  // hidden state at once.
  const bool all_shown = system.difficulty && (system.difficulty->get(info::fields::difficulty::flags) & info::fields::kShowAllTraps) != 0;
  // Null for anything that is not a trap, so items and plain objects go straight to the footer
  // text.
  const auto* trap = dynamic_cast<const unit::ltrap_t*>(&object);
  if (!all_shown && trap && trap->current_row && trap->current_row->has(info::fields::object::hidden))
    at = at->push(view.show(object.id, !trap->ext, true));
  at = at->push(view.set_footer_text(object.id, object.display_name()));
  refresh_view_after_appearance(system, at, mode);
}

// Returns true once the markers were worked out, even if that gave no orders to play. Any other
// mode, or no active player, gives false and queues nothing.
bool refresh_view_after_appearance(system_t& system, const Interface::node_ptr& chain, std::int32_t mode) {
  if (mode != 2 || !system.interface || !chain) return false;
  const std::shared_ptr<unit::unit_t> player = system.active_player();
  if (!player) return false;
  // The player's room or sight view worked out again with the newcomer on
  // the floor; what it hides, shows and marks follows the appearance.
  act::order_list_t orders;
  const unit::area_t* at = player->area();
  // A player without an area is passed on as cell -1.
  const stratum::grid_no cell = at ? stratum::to_grid_no({at->x0, at->y0}) : -1;
  battle::turn_step().refresh_player_markers(orders, nullptr, *player, cell, mode, false);
  if (!orders.empty()) presentation().play_after(*system.interface, chain, orders);
  return true;
}

}  // namespace varune::battle

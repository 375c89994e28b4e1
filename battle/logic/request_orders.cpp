/*
 * Turns the requests an attack left on a combatant into changes on the battle and parts of the
 * action order. Each maker takes its request off the combatant before testing anything, so the
 * request is used up even when the unit is dead. The call and the low-life answer share one
 * routine, which places new units round the caller and announces them, while the transformation
 * changes the unit itself and then shows its look and gauge.
 */
#include "battle/logic/request_orders.h"

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "battle/act/action.h"
#include "battle/floor/floor_monsters.h"
#include "battle/logic/actions/calls.h"
#include "battle/logic/condition_change.h"
#include "battle/logic/state_orders.h"
#include "battle/logic/use.h"
#include "battle/scene/system.h"
#include "battle/step/geometry.h"
#include "battle/step/order_makers.h"
#include "battle/unit/type_word.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"

namespace varune::battle::logic {

namespace detail_request_orders {

constexpr std::int32_t kFloorLevel = std::numeric_limits<std::int32_t>::min();

// Life is a floating-point value: 0.5 left counts as dead here, since one whole point is needed.
bool alive(const combatant_t& c) { return c.unit && c.unit->life() >= 1.0; }

// The form bit the unit's kind keeps in its type word: a transformation
// changes the row and leaves the form as it is.
bool in_form(const unit::unit_t& u) {
  switch (u.unit_class) {
    case unit::unit_class_t::player: return (u.type & unit::friend_player_form) != 0;
    case unit::unit_class_t::valet: return (u.type & unit::friend_valet_form) != 0;
    default: return (u.type & 0x400u) != 0;
  }
}

// Each row of the list comes as an enemy next to the unit; the order shows
// the new units with the call's line.
void call_rows(act::action_t& order, unit::unit_t& caller, const std::vector<gameid::UNIT_ID>& ids) {
  system_t* system = caller.system;
  if (!system) return;
  const stratum::int_point_t at{caller.has_area_t::area.x0, caller.has_area_t::area.y0};
  std::vector<std::shared_ptr<unit::unit_t>> placed;
  for (const gameid::UNIT_ID id : ids) {
    const info::unitinf_t* row = info::unit_table().find(id);
    if (!row) continue;
    // The search runs once per row. A row without a free cell is passed over, and the later rows
    // still get their try.
    const step::cell_found_t found =
        step::nearest_free_cell(at, caller.dir, row_cell_search(*system, *row), 0, std::nullopt);
    if (!found.found) continue;
    if (auto made = system->make_npc_unit(*row, found.cell, caller.dir, 1, kFloorLevel, false, false, false,
                                          nullptr, 0, 0)
                        .unit)
      placed.push_back(std::move(made));
  }
  // The log line hangs on the announcement: when that answers false, no text is added.
  if (!announce_new_units(&order, system, placed, false, 1, 1, nullptr)) return;
  const basic_string_t<char> text = call_text();
  if (text.c_str() && *text.c_str()) step::push_show_log4(order, text);
}

}  // namespace detail_request_orders

namespace drq = detail_request_orders;

void make_transformation_orders(act::action_t& order, act::unit_t&, combatant_t& target) {
  const std::int32_t id = std::exchange(target.transformation_request, 0);
  if (id == 0 || !drq::alive(target)) return;
  const info::unitinf_t* row = info::unit_table().find(id);
  if (!row) return;
  unit::unit_t& u = *target.unit;
  // Both values must be read before set_form, because the gain is measured against the old form.
  const double old_maximum = u.base_max_life();
  const double old_life = u.effective_life();
  if (!u.set_form(row, drq::in_form(u), u.form_flag)) return;
  // Whole points are compared: a maximum going from 40.6 to 55.2 gives 55 - 40 = 15, so a life of
  // 12 becomes 27. A smaller maximum gives a negative gain, and set_life is not called.
  const double gained = std::floor(u.base_max_life()) - std::floor(old_maximum);
  if (gained >= 1.0) u.set_life(old_life + gained, false);
  step::look_footer_t footer;
  footer.current = u.life();
  footer.maximum = u.max_life();
  footer.danger = u.in_pinch() ? 1 : 0;
  const step::footer_look_t look = step::footer_look(u, u.find_int_record(0x24000035), u.find_int_record(0x24000019));
  step::push_look_parts(order, u, {look.appearance, look.alpha, look.scale, false, 0}, footer, false);
}

void make_call_orders(act::action_t& order, act::unit_t&, combatant_t& target) {
  // The local owner frees the list at return, also when nobody is placed.
  const std::unique_ptr<std::vector<gameid::UNIT_ID>> ids = std::move(target.call_request);
  target.call_real = 1.0;
  target.call_int = 0;
  if (ids && drq::alive(target)) drq::call_rows(order, *target.unit, *ids);
}

void make_low_life_orders(act::action_t& order, act::unit_t&, combatant_t& target) {
  const std::unique_ptr<std::vector<gameid::UNIT_ID>> ids = std::move(target.low_life_request);
  target.low_life_ratio = 0.0;
  target.low_life_row = nullptr;
  if (ids && drq::alive(target)) drq::call_rows(order, *target.unit, *ids);
}

void make_request_orders(act::action_t& order, act::unit_t& part, combatant_t& target) {
  // The change of form comes first, so both calls read the unit's area and direction as the
  // transformation left them.
  make_transformation_orders(order, part, target);
  make_call_orders(order, part, target);
  make_low_life_orders(order, part, target);
}

}  // namespace varune::battle::logic

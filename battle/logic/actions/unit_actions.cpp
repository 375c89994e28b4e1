#include "battle/logic/actions/unit_actions.h"

#include <cfloat>
#include <climits>
#include <cmath>

#include "battle/act/action.h"
#include "battle/btText.h"
#include "battle/floor_state.h"
#include "battle/step/order_makers.h"
#include "battle/system.h"
#include "battle/unit/names.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"
#include "data/info_tables.h"

namespace varune::battle::logic {

namespace detail_unit_actions {

bool is_player(const unit::unit_t& u) { return (u.type & 0x01u) != 0; }
bool reacts(const act::unit_t& part) { return part.info && (part.info->u8(70) & 0x20) != 0; }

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
      (row_view::u8_at<81>(*effect) & 0x20) == 0)
    act_unit.reaction_codes.push_back(12);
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
  const std::int32_t flags = row_view::param_i32<0>(*effect);
  if ((flags & 0x02) == 0 && act_unit.outcome < 2) return false;
  if ((flags & 0x01) == 0 && u->life() < 1.0) return false;
  const std::int32_t id = row_view::param_i32<4>(*effect);
  const double factor = row_view::param_f32<20>(*effect);
  double base = 0.0;
  if (id == INT32_MIN) {
    if (!(target.damage_taken > 0.0)) return false;
    base = target.damage_taken * factor;
  } else {
    base = read_target_value(*this, target, id, 0.0) * factor + row_view::param_f32<24>(*effect);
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

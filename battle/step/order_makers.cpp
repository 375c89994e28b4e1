/*
 * Builds log, effect, level, turn, actor removal and pile-up orders and fills in whom they
 * concern. The make functions return an order that the caller still has to queue, while the push
 * functions add it first and return access to it for further changes. Three forms (subject, pair
 * and bare) write the same five fields, so one can replace another without leftovers. Makers apply
 * a form first and then override single fields, and that order must be kept.
 */
#include "battle/step/order_makers.h"

#include <utility>

#include "battle/records/decision_serial.h"
#include "battle/unit/unit.h"

namespace varune::battle::step {

namespace detail_order_makers {

// Appends the part to the action's sub-orders; if the list cannot grow the
// part is destroyed with the exception and nothing is left half-added.
template <int N>
act::show_log_t<N>& append_log_part(act::action_t& action, text_t text) {
  auto part = std::make_unique<act::show_log_t<N>>();
  part->serial = decision_serial();
  part->text = std::move(text);
  // Taken before the move. The part stays at its address while its owner changes hands, so the
  // reference holds as long as the action keeps the part, even if the list grows.
  act::show_log_t<N>& out = *part;
  action.suborders.push_back(std::move(part));
  return out;
}

template <class Order>
std::unique_ptr<Order> make_base() {
  // The lane word of these orders is 0.
  return std::make_unique<Order>(0);
}

// The subject fields are not filled here; each caller has to apply a form afterwards.
std::unique_ptr<act::log_t> make_log(const text_t& text) {
  auto order = make_base<act::log_t>();
  order->serial = decision_serial();
  order->text = text;
  return order;
}

}  // namespace detail_order_makers

// A copy of the bounds, so an order holding it keeps the old place if the unit moves later.
act::rect_t unit_rect(const unit::unit_t& unit) {
  const unit::area_t& a = unit.has_area_t::area;
  return {a.x0, a.y0, a.x1, a.y1};
}

// The partner comes first: unit 7 with partner 3 gives {3, 7}.
std::vector<gameid::UNIT_ID> pair_unit_list(const unit::unit_t& unit, const unit::unit_t& partner) {
  return {partner.id, unit.id};
}

// Clearing the list matters when the order had a pair form before, or the old ids would remain
// beside the single one. This is the one form that waits for idle.
void set_subject_form(act::toppable_t& order, const unit::unit_t& unit) {
  order.unit = unit.id;
  order.units.clear();
  order.follow_chain = false;
  order.wait_idle = true;
  order.fresh = true;
}

// The ids go in the list and the single id is 0, so code that needs the main unit must take it
// from the second entry.
void set_pair_form(act::toppable_t& order, const unit::unit_t& unit, const unit::unit_t& partner) {
  order.unit = 0;
  order.units = pair_unit_list(unit, partner);
  order.follow_chain = false;
  order.wait_idle = false;
  order.fresh = true;
}

// Names nobody: the id is 0 and the list is empty.
void set_bare_form(act::toppable_t& order) {
  order.unit = 0;
  order.units.clear();
  order.follow_chain = false;
  order.wait_idle = false;
  order.fresh = true;
}

// A null partner means the unit acts alone and picks the subject form.
void set_unit_form(act::toppable_t& order, const unit::unit_t& unit, const unit::unit_t* partner) {
  if (partner)
    set_pair_form(order, unit, *partner);
  else
    set_subject_form(order, unit);
}

// The caller's text is moved from, so it must not be relied on afterwards.
act::show_log_t<3>& push_show_log3(act::action_t& action, text_t&& text) {
  return detail_order_makers::append_log_part<3>(action, std::move(text));
}
// Copies the text, for callers that use it again.
act::show_log_t<3>& push_show_log3_shared(act::action_t& action, const text_t& text) {
  return detail_order_makers::append_log_part<3>(action, text);
}
act::show_log_t<4>& push_show_log4(act::action_t& action, const text_t& text) {
  return detail_order_makers::append_log_part<4>(action, text);
}
// Gives the same part as push_show_log4 but takes over the text instead of copying it.
act::show_log_t<4>& push_show_log4_moved(act::action_t& action, text_t&& text) {
  return detail_order_makers::append_log_part<4>(action, std::move(text));
}
act::show_log_t<5>& push_show_log5(act::action_t& action, text_t&& text) {
  return detail_order_makers::append_log_part<5>(action, std::move(text));
}
act::show_log_t<6>& push_show_log6(act::action_t& action, text_t&& text) {
  return detail_order_makers::append_log_part<6>(action, std::move(text));
}
act::show_log_t<7>& push_show_log7(act::action_t& action, text_t&& text) {
  return detail_order_makers::append_log_part<7>(action, std::move(text));
}
act::show_log_t<8>& push_show_log8(act::action_t& action, text_t&& text) {
  return detail_order_makers::append_log_part<8>(action, std::move(text));
}
act::show_log_t<0>& push_show_log0(act::action_t& action, text_t&& text) {
  return detail_order_makers::append_log_part<0>(action, std::move(text));
}

// The list and the returned pointer share one order, so fields set by the caller afterwards reach
// the queued order too.
std::shared_ptr<act::log_t> push_log(act::order_list_t& orders, const text_t& text) {
  std::shared_ptr<act::log_t> order = detail_order_makers::make_log(text);
  set_bare_form(*order);
  orders.push_back(order);
  return order;
}

std::unique_ptr<act::log_t> make_unit_log(const unit::unit_t& unit, const text_t& text) {
  auto order = detail_order_makers::make_log(text);
  set_subject_form(*order, unit);
  // Has to follow the form, which sets this to true.
  order->wait_idle = false;
  return order;
}

std::unique_ptr<act::log_t> make_log_order(const unit::unit_t& unit, const unit::unit_t* partner, const text_t& text) {
  auto order = detail_order_makers::make_log(text);
  set_unit_form(*order, unit, partner);
  return order;
}

std::unique_ptr<act::log_t> make_log_order_with_value(const unit::unit_t& unit, const unit::unit_t* partner,
                                                      const text_t& text, double delay) {
  auto order = make_log_order(unit, partner, text);
  order->delay = delay;
  return order;
}

// The first number goes to the constructor, where the other makers pass 0. The second fills both
// the effect id and the effect unit, and the area fills both rectangles.
std::unique_ptr<act::singly_od> make_singly_order(const unit::unit_t& unit, const unit::unit_t* partner,
                                                  std::int32_t first, std::int32_t second, const act::rect_t& area) {
  auto order = std::make_unique<act::singly_od>(first);
  set_unit_form(*order, unit, partner);
  order->effect_id = second;
  order->rect = area;
  order->effect_unit = second;
  order->rect_b = area;
  // Alone the order gets a delay of 1.0; with a partner it gets none.
  order->delay = partner ? 0.0 : 1.0;
  return order;
}

std::unique_ptr<act::singly_od> make_singly_od(const unit::unit_t& unit, std::int32_t first, std::int32_t second,
                                               const act::rect_t& area, double delay) {
  // The null partner selects the subject form, and the given delay then replaces the 1.0 set
  // there.
  auto order = make_singly_order(unit, nullptr, first, second, area);
  order->delay = delay;
  return order;
}

std::unique_ptr<act::change_lv_t> make_change_lv(const unit::unit_t& unit, const unit::unit_t* partner,
                                                 const level_change_t& change) {
  auto order = detail_order_makers::make_base<act::change_lv_t>();
  set_unit_form(*order, unit, partner);
  // Set apart from the form, because in the pair form the order's own unit id is 0 and would not
  // tell whose level changed.
  order->target = unit.id;
  order->level = change.level;
  order->hp_after = change.hp_after;
  order->hp_maximum = change.hp_maximum;
  order->gained = change.gained;
  order->rect = unit_rect(unit);
  order->gauge_value = change.gauge_value;
  // Bits 0 and 1 of the type are read independently, so a type of 0x03 sets both flags.
  order->player = (unit.type & 0x01u) != 0;
  order->companion = (unit.type & 0x02u) != 0;
  order->fanfare_flag = change.fanfare_flag;
  order->focus = 0;
  return order;
}

std::unique_ptr<act::change_valet_turn_t> make_change_valet_turn(const unit::unit_t& unit,
                                                                 const unit::unit_t* partner, std::int32_t race,
                                                                 std::int32_t first, std::int32_t second) {
  auto order = detail_order_makers::make_base<act::change_valet_turn_t>();
  // The form decides only the subject; race and both numbers are passed on unchecked.
  set_unit_form(*order, unit, partner);
  order->race = race;
  order->first = first;
  order->second = second;
  return order;
}

// Works from the id alone, so the unit object is not needed when the order is made.
std::unique_ptr<act::del_unit_actor_t> make_del_unit_actor(gameid::UNIT_ID actor) {
  auto order = detail_order_makers::make_base<act::del_unit_actor_t>();
  set_bare_form(*order);
  // Overrides the bare form, which turns waiting off.
  order->wait_idle = true;
  order->target = actor;
  order->delay = 0.0;
  return order;
}

std::shared_ptr<act::pileup_t> make_pileup(const unit::unit_t& unit, const act::rect_t& from, const act::rect_t& to,
                                           text_t* text, std::int32_t value, act::pre_unit_t* part) {
  auto pileup = std::make_shared<act::pileup_t>();
  // Assigns only the base part, built from the unit. The pile-up's own fields are untouched and
  // filled below.
  static_cast<act::pre_unit_t&>(*pileup) = act::pre_unit_t(unit);
  pileup->from = from;
  pileup->to = to;
  // The text is optional. If given, it is moved out of the caller's variable; if null, the list
  // gets no entry.
  if (text) pileup->texts.push_back(std::move(*text));
  pileup->value = value;
  // Stored as passed, without taking ownership, so the caller must keep the part alive for as long
  // as the pile-up uses it.
  pileup->part = part;
  return pileup;
}

}  // namespace varune::battle::step

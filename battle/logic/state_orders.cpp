/*
 * Turns changes in a unit's state into orders for the log, the actors and the gauges. One
 * reaction, apply_condition_change, works out what a condition change means and reports it through
 * callbacks; order_callbacks answers with stand-alone orders at the end of a list, part_callbacks
 * with suborders of an action still being built. Look, level, aura and hug-release reports thus
 * have two forms that must be kept in step when one is edited. The remaining functions write
 * detection, removed-object and condition-display orders directly, without the callbacks.
 */
#include "battle/logic/state_orders.h"

#include <bit>
#include <utility>

#include "battle/act/orders.h"
#include "battle/act/suborders.h"
#include "battle/records/btText.h"
#include "battle/records/decision_serial.h"
#include "battle/logic/order_makers.h"
#include "battle/logic/use.h"
#include "battle/logic/view_refresh.h"
#include "battle/ports/turn_step.h"
#include "battle/logic/condition_change.h"
#include "battle/step/order_makers.h"
#include "battle/scene/system.h"
#include "battle/unit/lower.h"
#include "battle/unit/names.h"
#include "battle/unit/player.h"
#include "battle/unit/unit.h"

namespace varune::battle::step {

namespace detail_state_orders {

constexpr condition_id kHug = 0x24000007;

bool is_player(const unit::unit_t& u) { return (u.type & unit::friend_player) != 0; }
// The pointer is tested before it is read, so a null text and an empty one both count as not
// filled.
bool filled(const text_t& t) { return t.c_str() && *t.c_str(); }

// Starts an order of the given type already addressed to the unit; `second` may be null and is
// passed on so that set_unit_form can choose the form.
template <class Order>
std::shared_ptr<Order> make_order(const unit::unit_t& unit, const unit::unit_t* second) {
  auto order = std::make_shared<Order>(0);
  set_unit_form(*order, unit, second);
  return order;
}

// The unit's cell on the floor grid, -1 off it.
std::int32_t cell_of(const unit::unit_t& u) { return unit::lower_index_t::cell_of(*u.x0, *u.y0); }

// The life record of a look change: from = to = the life now.
act::hp_ex life_record(const unit::unit_t& u) {
  act::hp_ex hp;
  hp.before = u.life();
  hp.after = u.life();
  hp.maximum = u.max_life();
  return hp;
}

// The shape sent to the actor: appearance, alpha and scale (their bits),
// the faded look and the marker.
act::shape_t look_shape(std::int32_t id, float alpha, float scale, bool faded, std::int32_t marker) {
  // The floats travel as raw bits, not as converted numbers: 1.0f goes out as 0x3F800000, and the
  // reader has to cast the bits back. A plain conversion would turn an alpha of 0.5 into 0.
  return {id, std::bit_cast<std::int32_t>(alpha), std::bit_cast<std::int32_t>(scale), faded, marker};
}

// A footer is shown (look 1) only with a shown identity's name.
Interface::footer_value_t footer_of(const look_footer_t& f) {
  Interface::footer_value_t out;
  // Text, maximum and current are copied even when look is 0, so a reader has to go by look and
  // not by the numbers.
  out.look = filled(f.text) ? 1 : 0;
  out.text = f.text;
  out.maximum = f.maximum;
  out.current = f.current;
  return out;
}

// The aura part of the action for the unit: one per unit, the last report
// wins.
void set_aura_part(act::action_t& action, const unit::unit_t& u, std::int32_t kind, bool flag) {
  act::change_aura_so* part = nullptr;
  // The scan goes over the whole list without stopping at a hit, so if a unit had several aura
  // parts the last one would be taken.
  for (auto& s : action.suborders)
    if (auto* a = dynamic_cast<act::change_aura_so*>(s.get()); a && a->unit == u.id) part = a;
  if (!part) {
    auto made = std::make_unique<act::change_aura_so>();
    // The raw pointer is taken before ownership moves into the list. The part itself stays where
    // it is on the heap, so the pointer remains good even if the vector reallocates.
    part = made.get();
    action.suborders.push_back(std::move(made));
  }
  // Written for a found part as well as a new one. A found part keeps its place in the list and
  // gets new contents: a look change (kind 5) after an aura change (kind 2) leaves one part of
  // kind 5.
  part->unit = u.id;
  part->aura_value = aura_factor_value(u);
  part->aura_kind = kind;
  part->aura_flag = flag;
}

// The timing is part of the type, so N has to be known at compile time. The text is not tested
// here; a caller that wants no part for an empty text must check first.
template <int N>
void push_log_part(act::action_t& action, const text_t& text) {
  auto part = std::make_unique<act::show_log_t<N>>();
  part->serial = decision_serial();
  part->text = text;
  action.suborders.push_back(std::move(part));
}

}  // namespace detail_state_orders

void push_timed_log_part(act::action_t& action, const text_t& text, std::int32_t timing, std::int32_t fallback) {
  using detail_state_orders::push_log_part;
  // The fallback passes through the same switch. Timing 0 with fallback -4 gives show_log_t<0>,
  // with fallback 5 no part, and with fallback 0 it reaches the default, show_log_t<4>.
  if (timing == 0) timing = fallback;
  switch (timing) {
    // For -4 to 4 the slot is the timing plus 4, so 3 gives slot 7. The switch is needed because a
    // runtime number cannot be a template argument.
    case -4: push_log_part<0>(action, text); break;
    case -3: push_log_part<1>(action, text); break;
    case -2: push_log_part<2>(action, text); break;
    case -1: push_log_part<3>(action, text); break;
    case 1: push_log_part<5>(action, text); break;
    case 2: push_log_part<6>(action, text); break;
    case 3: push_log_part<7>(action, text); break;
    case 4: push_log_part<8>(action, text); break;
    case 5: break;
    default: push_log_part<4>(action, text); break;
  }
}

namespace detail_state_orders {

text_t message(std::int32_t id) {
  text_builder_t b;
  expand_text_tags(b, id, 0);
  return to_narrow_text(b.text);
}

// The callbacks hold references to the list and the unit and the bare `second` pointer, so all of
// these must outlive the returned set. The callbacks here ignore a report's log timing, since a
// stand-alone order is placed by its position in the list.
condition_change_callbacks_t order_callbacks(order_list_t& orders, unit::unit_t& u, const unit::unit_t* second) {
  condition_change_callbacks_t cb;
  cb.log = [&orders, &u, second](const text_t& text, std::int32_t, bool with_second) {
    // The pair log is used only when the report asks for it, the unit has a type bit among 8 to
    // 15, and the second unit exists with friend flags. If one of these fails, the text goes
    // through make_log_order instead.
    if (with_second && (u.type & 0xFF00u) != 0 && second && second->type_word().friend_flags() != 0) {
      auto order = std::make_shared<act::log_t>(0);
      set_pair_form(*order, u, *second);
      order->wait_idle = true;
      order->serial = decision_serial();
      order->text = text;
      orders.push_back(std::move(order));
      return;
    }
    orders.push_back(make_log_order(u, second, text));
  };
  cb.spare = [](bool) {};
  // Sends the whole visible state again in a fixed order: life, actor shape with footer, aura,
  // then TP for the player. Life itself does not change here, so the record has equal before and
  // after values.
  cb.look = [&orders, &u, second](std::int32_t id, float alpha, float scale, bool faded, bool quiet,
                                  std::int32_t marker, const look_footer_t& footer) {
    auto hp = make_order<act::change_hp_t>(u, second);
    hp->target = u.id;
    hp->hp = life_record(u);
    hp->gauge_value = u.in_pinch() ? 1 : 0;
    hp->rect = unit_rect(u);
    hp->player = (u.type & 0x01u) != 0;
    hp->companion = (u.type & 0x02u) != 0;
    orders.push_back(std::move(hp));
    auto modify = make_order<act::modify_actor_t>(u, second);
    // The actor order leaves target at 0, unlike the life and aura orders beside it; the unit is
    // given through the form set by make_order and through its rectangle.
    modify->target = 0;
    modify->target_rect = unit_rect(u);
    modify->force_effects = true;
    modify->shape = look_shape(id, alpha, scale, faded, marker);
    modify->skip_effects = quiet;
    // Depends only on whether a second unit was passed, not on the look.
    modify->quick = second == nullptr;
    modify->footer = footer_of(footer);
    modify->gauge_after = footer.current;
    modify->gauge_maximum = footer.maximum;
    modify->gauge_value = footer.danger;
    orders.push_back(std::move(modify));
    auto aura = make_order<act::change_aura_t>(u, second);
    aura->target = u.id;
    // Kind 5 marks an aura order that comes from a look change; the aura callback below sends kind
    // 2 with the same value source.
    aura->kind = 5;
    aura->value = aura_factor_value(u);
    aura->flag = faded;
    orders.push_back(std::move(aura));
    // player_tp and player_max_tp take no unit, so without this test another unit's id would be
    // sent with the player's TP.
    if (is_player(u)) {
      auto tp = make_order<act::change_tp_t>(u, second);
      tp->target = u.id;
      tp->tp = unit::player_tp();
      tp->tp_maximum = unit::player_max_tp();
      tp->flag = true;
      orders.push_back(std::move(tp));
    }
  };
  // The same cell is passed as both places, so the player-moved orders are requested without a
  // change of cell. The cell is -1 when the player stands off the grid.
  cb.condition_6 = [&orders, &u](bool) {
    if (!is_player(u)) return;
    const std::int32_t cell = cell_of(u);
    turn_step().player_moved_orders(orders, u, cell, cell, 0, true);
  };
  // An NPC partner gets its moved orders whether or not it was released; the end-hug order follows
  // only on a release, and carries the partner's own position and direction as they are at this
  // moment.
  cb.hug_partner = [&orders, &u, second](unit::unit_t& p, bool released) {
    if (unit::is_npc_class(p.unit_class)) {
      const std::int32_t cell = cell_of(p);
      turn_step().npc_moved_orders(orders, p, cell, cell, true);
    }
    if (!released) return;
    auto end = make_order<act::end_hug_t>(u, second);
    end->target = p.id;
    end->position = {*p.x0, *p.y0};
    end->direction = p.dir;
    orders.push_back(std::move(end));
  };
  cb.aura = [&orders, &u, second](bool on) {
    auto aura = make_order<act::change_aura_t>(u, second);
    aura->target = u.id;
    aura->kind = 2;
    aura->value = aura_factor_value(u);
    aura->flag = on;
    orders.push_back(std::move(aura));
  };
  // Valets and enemies are passed to the turn step's rule, which may add orders and whose answer
  // is returned. Every other class answers false without adding an order.
  cb.condition_28_ended = [&orders, &u]() {
    if (u.unit_class != unit::unit_class_t::valet && u.unit_class != unit::unit_class_t::enemy) return false;
    return turn_step().condition_28_end_rule(u, orders);
  };
  // Reads level and life from the unit at the time of the report, so the level must already have
  // been applied. The log order is added even for an empty text, whereas the action form below
  // leaves it out.
  cb.level = [&orders, &u, second](const info::level_result_t& result, const text_t& text) {
    level_change_t change;
    change.level = u.level();
    change.hp_after = u.effective_life();
    change.hp_maximum = u.max_life();
    change.gained = result.kind;
    change.gauge_value = u.in_pinch() ? 1 : 0;
    change.fanfare_flag = true;
    std::unique_ptr<act::change_lv_t> lv = make_change_lv(u, second, change);
    const std::shared_ptr<unit::unit_t> player = u.system ? u.system->active_player() : nullptr;
    // Focus is 0 when the unit has no system or the system has no active player.
    lv->focus = player ? player->id : 0;
    orders.push_back(std::move(lv));
    orders.push_back(make_log_order(u, second, text));
  };
  return cb;
}

// `timing` serves as the fallback for log reports that bring timing 0. With -4 as the default, a
// report with 0 goes to show_log_t<0>, and one with 2 still goes to show_log_t<6>.
condition_change_callbacks_t part_callbacks(act::action_t& action, unit::unit_t& u, std::int32_t timing) {
  condition_change_callbacks_t cb;
  cb.log = [&action, timing](const text_t& text, std::int32_t t, bool) {
    push_timed_log_part(action, text, t, timing);
  };
  cb.spare = [](bool) {};
  cb.look = [&action, &u, timing](std::int32_t id, float alpha, float scale, bool faded, bool,
                                  std::int32_t marker, const look_footer_t& footer) {
    // The quiet flag of the report is not used in this form; whether the actor changes at once
    // depends on the default timing being -4.
    push_look_parts(action, u, {id, alpha, scale, faded, marker}, footer, timing == -4);
  };
  // Gives no part of its own; the id is only noted in the action's marker_units.
  cb.condition_6 = [&action, &u](bool) { action.marker_units.insert(u.id); };
  cb.hug_partner = [&action](unit::unit_t& p, bool released) {
    action.marker_units.insert(p.id);
    if (!released) return;
    auto end = std::make_unique<act::end_hug_so>();
    end->unit = p.id;
    end->cell_x = *p.x0;
    end->cell_y = *p.y0;
    end->direction = p.dir;
    action.suborders.push_back(std::move(end));
    // The action may already hold an end area for the partner as target or user. These are
    // replaced by its present area so that they agree with the end-hug part; the loop does not
    // stop at the first match, so repeated target entries are updated too.
    const act::rect_t area = unit_rect(p);
    for (act::subject_t& t : action.targets)
      if (t.object_id == p.id) t.to = area;
    if (action.user.object_id == p.id) action.user.to = area;
  };
  cb.aura = [&action, &u](bool on) { set_aura_part(action, u, 2, on); };
  cb.condition_28_ended = []() { return false; };
  cb.level = [&action, &u](const info::level_result_t& result, const text_t& text) {
    auto lv = std::make_unique<act::show_levelup_t>();
    lv->display = static_cast<std::uint8_t>(u.type & 0xFFu);
    lv->unit = u.id;
    lv->position = unit_rect(u);
    lv->level = u.level();
    lv->hp = u.effective_life();
    lv->hp_max = u.max_life();
    lv->gauge_kind = u.in_pinch() ? 1 : 0;
    lv->levels_gained = result.kind;
    lv->effect_flag = 1;
    action.suborders.push_back(std::move(lv));
    // The level text has a fixed slot, 8, and does not follow the default timing; an empty text
    // adds no part.
    if (filled(text)) push_log_part<8>(action, text);
  };
  return cb;
}

}  // namespace detail_state_orders

namespace dso = detail_state_orders;

// The action counterpart of the look callback above, also open to other callers. Life, shape and
// TP parts are appended on each call, so two looks for one unit leave two of each, while the aura
// part is shared and overwritten.
void push_look_parts(act::action_t& action, const unit::unit_t& u, const look_t& look, const look_footer_t& footer,
                     bool immediate) {
  auto hp = std::make_unique<act::show_hp_t>();
  hp->display = static_cast<std::uint8_t>(u.type & 0xFFu);
  hp->unit = u.id;
  hp->hp = u.life();
  hp->hp_max = u.max_life();
  hp->gauge_kind = u.in_pinch() ? 1 : 0;
  action.suborders.push_back(std::move(hp));
  auto modify = std::make_unique<act::modify_actor_s>();
  modify->unit = u.id;
  modify->shape = dso::look_shape(look.appearance, look.alpha, look.scale, look.faded, look.marker);
  modify->footer = dso::footer_of(footer);
  modify->gauge_after = footer.current;
  modify->gauge_maximum = footer.maximum;
  modify->gauge_value = footer.danger;
  modify->immediate = immediate;
  action.suborders.push_back(std::move(modify));
  dso::set_aura_part(action, u, 5, look.faded);
  if (dso::is_player(u)) {
    auto tp = std::make_unique<act::show_tp_t>();
    tp->unit = u.id;
    tp->tp = unit::player_tp();
    tp->tp_max = unit::player_max_tp();
    tp->tp_flag = 1;
    action.suborders.push_back(std::move(tp));
  }
}

void push_condition_change_orders(order_list_t& orders, unit::unit_t& unit, const std::vector<condition_id>& before,
                                  const std::vector<condition_id>& after, const std::set<condition_id>& extra,
                                  const unit::unit_t* second) {
  // The callback set is a temporary that lasts until this call returns, which is what allows it to
  // hold references to the arguments.
  apply_condition_change(unit, before, after, extra, 0, dso::order_callbacks(orders, unit, second));
}

void push_condition_change_parts(act::action_t& action, unit::unit_t& unit, const std::vector<condition_id>& before,
                                 const std::vector<condition_id>& after, const std::set<condition_id>& extra,
                                 std::uint8_t text_flag, std::int32_t timing) {
  apply_condition_change(unit, before, after, extra, text_flag, dso::part_callbacks(action, unit, timing));
}

void push_condition_change_parts_of_target(act::action_t& action, logic::combatant_t& target,
                                           const std::vector<condition_id>& before,
                                           const std::vector<condition_id>& after,
                                           const std::set<condition_id>& extra, std::int32_t timing) {
  // Set before the unit is tested, so the mark is made even for a target that has no unit and
  // therefore gets no parts.
  target.refresh_conditions = true;
  if (target.unit) push_condition_change_parts(action, *target.unit, before, after, extra, 0, timing);
}

void push_detection_change_orders(order_list_t& orders, const unit::unit_t& unit, std::uint32_t old_bits,
                                  std::uint32_t new_bits, std::int32_t detect, const unit::unit_t* second) {
  // True only for a bit that was set before and is clear now; a bit that comes on gives no text.
  const auto went_off = [&](std::uint32_t bit) { return (old_bits & bit) != 0 && (new_bits & bit) == 0; };
  // One text at most. Old 0x0A with new 0x00 loses both bits and gives 73; old 0x0A with new 0x08
  // gives 71; old 0x02 with new 0x0A gives none.
  const std::int32_t id = went_off(0x08) ? 73 : went_off(0x02) ? 71 : 0;
  if (id != 0) {
    const text_t text = dso::message(id);
    if (dso::filled(text)) orders.push_back(make_log_order(unit, second, text));
  }
  // Sent in every case, even when no bit went off or the text was empty. `detect` comes from the
  // caller and is not derived from the two bit words.
  auto marker = dso::make_order<act::upd_marker_t>(unit, second);
  marker->has_detect = true;
  marker->detect = detect;
  orders.push_back(std::move(marker));
}

void push_removed_object_orders(order_list_t& orders, const unit::unit_t& unit,
                                const std::vector<std::shared_ptr<unit::lower_t>>& objects,
                                const unit::unit_t* second) {
  // The list shares ownership of the objects, so their ids and names can still be read here even
  // if the floor has already let them go.
  for (const std::shared_ptr<unit::lower_t>& object : objects) {
    if (!object) continue;
    auto del = dso::make_order<act::del_unit_actor_t>(unit, second);
    del->target = object->id;
    orders.push_back(std::move(del));
    text_builder_t b;
    expand_text_tags(b, 21, 0);
    unit::lower_display_name(b, *object);
    orders.push_back(make_log_order(unit, second, to_narrow_text(b.text)));
  }
}

void push_actor_condition_order(order_list_t& orders, const unit::unit_t& unit, std::int32_t) {
  auto order = dso::make_order<act::actor_condition_t>(unit, nullptr);
  order->target = unit.id;
  // The local names do not match the fields: the first list, `extra`, goes into conditions, and
  // the second, `rates`, goes into the field called extra. Keep this crossing in the part version
  // below as well.
  auto [extra, rates] = logic::condition_display_lists(unit);
  order->conditions = std::move(extra);
  order->extra = std::move(rates);
  orders.push_back(std::move(order));
}

void push_actor_condition_part(act::action_t& action, const unit::unit_t& unit, std::int32_t mode) {
  auto part = std::make_unique<act::actor_condition_so>();
  part->unit = unit.id;
  // Mode 2 is the only value told apart; any other mode gives false.
  part->at_end = mode == 2;
  auto [extra, rates] = logic::condition_display_lists(unit);
  part->conditions = std::move(extra);
  part->extra = std::move(rates);
  action.suborders.push_back(std::move(part));
}

// The ids before come from the removal record and the ids after from the unit, so the removal must
// run first. Text flag and timing are both 0, so a log report with timing 0 would land in
// show_log_t<4>.
void announce_condition_7(act::action_t& action, unit::unit_t& unit) {
  const unit::condition_change_t removed = unit.remove_condition(dso::kHug);
  if (removed.changed)
    push_condition_change_parts(action, unit, removed.before, unit.condition_ids(), {dso::kHug}, 0, 0);
}

// Stand-alone form of the above. With a null second unit, a look report from this change is sent
// with quick set.
void announce_condition_7(order_list_t& orders, unit::unit_t& unit) {
  const unit::condition_change_t removed = unit.remove_condition(dso::kHug);
  if (removed.changed)
    push_condition_change_orders(orders, unit, removed.before, unit.condition_ids(), {dso::kHug}, nullptr);
}

}  // namespace varune::battle::step

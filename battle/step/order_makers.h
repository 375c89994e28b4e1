#pragma once
// Makers of the battle-log lines and of a few standalone orders. Every
// maker only allocates and fills; playing is the presentation's.
//
// Standalone orders take one of three forms of their base:
//   subject form  unit = the unit's id, no unit list, (follow_chain, wait_idle) = (0, 1)
//   pair form     unit = 0, units = [partner, unit], (0, 0)
//   bare form     unit = 0, no unit list, (0, 0)
// In all three the lane word is 0, no play context, and fresh (the closing
// flag) is 1. Log lines copy the decision serial when they are made.
// A text is either moved in (the caller's handle is left empty) or shared
// (its count rises by one).
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/act/action.h"
#include "battle/act/orders.h"
#include "battle/act/suborders.h"
#include "vlib/basic_string.h"

namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::step {

using text_t = basic_string_t<char>;

// The unit's area as an order's rectangle.
act::rect_t unit_rect(const unit::unit_t& unit);

// The unit list of the pair form: the partner first, then the unit.
std::vector<gameid::UNIT_ID> pair_unit_list(const unit::unit_t& unit, const unit::unit_t& partner);

void set_subject_form(act::toppable_t& order, const unit::unit_t& unit);
void set_pair_form(act::toppable_t& order, const unit::unit_t& unit, const unit::unit_t& partner);
void set_bare_form(act::toppable_t& order);
// The pair form with a partner, else the subject form.
void set_unit_form(act::toppable_t& order, const unit::unit_t& unit, const unit::unit_t* partner);

// ---- log parts of the action being built (appended to its sub-orders) ----
act::show_log_t<3>& push_show_log3(act::action_t& action, text_t&& text);
act::show_log_t<3>& push_show_log3_shared(act::action_t& action, const text_t& text);
act::show_log_t<4>& push_show_log4(act::action_t& action, const text_t& text);
act::show_log_t<4>& push_show_log4_moved(act::action_t& action, text_t&& text);
act::show_log_t<5>& push_show_log5(act::action_t& action, text_t&& text);
act::show_log_t<6>& push_show_log6(act::action_t& action, text_t&& text);
act::show_log_t<7>& push_show_log7(act::action_t& action, text_t&& text);
act::show_log_t<8>& push_show_log8(act::action_t& action, text_t&& text);
act::show_log_t<0>& push_show_log0(act::action_t& action, text_t&& text);

// ---- standalone orders ----
// A bare log line appended to `orders`.
std::shared_ptr<act::log_t> push_log(act::order_list_t& orders, const text_t& text);
// The subject form with mode bytes (0, 0).
std::unique_ptr<act::log_t> make_unit_log(const unit::unit_t& unit, const text_t& text);
// The pair form with a partner, else the subject form.
std::unique_ptr<act::log_t> make_log_order(const unit::unit_t& unit, const unit::unit_t* partner, const text_t& text);
// The same with the caller's wait (the log's delay).
std::unique_ptr<act::log_t> make_log_order_with_value(const unit::unit_t& unit, const unit::unit_t* partner,
                                                      const text_t& text, double delay);
// singly_od: lane = first, effect_id = second, rect = area, effect_unit =
// second again, rect_b = area again, delay 1.0 in the subject form and 0.0
// in the pair form.
std::unique_ptr<act::singly_od> make_singly_order(const unit::unit_t& unit, const unit::unit_t* partner,
                                                  std::int32_t first, std::int32_t second, const act::rect_t& area);
// The subject form with the caller's double.
std::unique_ptr<act::singly_od> make_singly_od(const unit::unit_t& unit, std::int32_t first, std::int32_t second,
                                               const act::rect_t& area, double delay);
struct level_change_t {
  std::int32_t level = 0;
  double hp_after = 0.0;
  double hp_maximum = 0.0;
  std::int32_t gained = 0;
  std::int32_t gauge_value = 0;
  bool fanfare_flag = false;
};
// change_lv_t of the unit: its id and area, its type bits 0 and 1, the
// caller's values; focus 0.
std::unique_ptr<act::change_lv_t> make_change_lv(const unit::unit_t& unit, const unit::unit_t* partner,
                                                 const level_change_t& change);
std::unique_ptr<act::change_valet_turn_t> make_change_valet_turn(const unit::unit_t& unit,
                                                                 const unit::unit_t* partner, std::int32_t race,
                                                                 std::int32_t first, std::int32_t second);
// The bare form with mode bytes (0, 1) naming the actor to remove; delay 0.
std::unique_ptr<act::del_unit_actor_t> make_del_unit_actor(gameid::UNIT_ID actor);
// A unit pushed along by a knock-back, in one allocation: the snapshot of
// the unit with the two areas, the text (moved in, when given) as the first
// of its lines, the value and the unit part that pushes it; factor 1.0.
std::shared_ptr<act::pileup_t> make_pileup(const unit::unit_t& unit, const act::rect_t& from, const act::rect_t& to,
                                           text_t* text, std::int32_t value, act::pre_unit_t* part);

}  // namespace varune::battle::step

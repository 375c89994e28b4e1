/*
 * Stands in for the battle's ports in tests: an operation typically writes its name and arguments
 * to a log, then answers from a queue, a settable field or a hook. Where a queue has run out, a
 * fixed fallback is returned, so a test prepares just the answers it cares about. ports_t creates
 * the fakes around one shared log and installs them, which keeps calls to different ports in the
 * order they were made. The unit step fakes also run the NPC decisions through the installed AI
 * port, so the AI must be in place before a step runs. The factory fakes return usable objects,
 * not just log lines.
 */
#include "tests/support/port_fakes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "battle/act/orders.h"
#include "battle/records/decision_serial.h"
#include "battle/logic/use.h"
#include "battle/scene/system.h"
#include "battle/unit/factory.h"
#include "battle/unit/lower.h"
#include "battle/unit/unit.h"
#include "data/game_io.h"
#include "data/info_tables.h"

#include "data/dungeon_records.h"
#include "tests/support/battle_world.h"
#include "tests/support/order_dump.h"

namespace testsupport {

namespace detail_port_fakes {

std::string id_text(const vb::unit::unit_t& unit) { return "#" + std::to_string(unit.id); }

// Each queued answer is used once, in the order queued. With {true, false} queued and a fallback
// of false, the calls give true, false, and then false from there on. The answer is moved out
// before the pop destroys its slot.
template <class T>
T take(std::deque<T>& answers, T fallback) {
  if (answers.empty()) return fallback;
  T answer = std::move(answers.front());
  answers.pop_front();
  return answer;
}

// The direction 0..7 (0 up, clockwise) of a step (dx, dy), each -1..1.
std::int32_t direction_of(std::int32_t dx, std::int32_t dy) {
  // Rows are dy + 1 and columns dx + 1: the step (1, -1) reads table[0][2], which is 1, and (0, 1)
  // reads table[2][1], which is 4. No step at all gives -1. Larger steps would index outside the
  // table, so callers pass them through sign() first.
  static const std::int32_t table[3][3] = {{7, 0, 1}, {6, -1, 2}, {5, 4, 3}};
  return table[dy + 1][dx + 1];
}

// The difference of two comparisons gives -1, 0 or 1: for -5 it is 0 - 1.
std::int32_t sign(std::int32_t v) { return (v > 0) - (v < 0); }

}  // namespace detail_port_fakes

using detail_port_fakes::id_text;
using detail_port_fakes::take;

// --- turn step ---

std::weak_ptr<void> turn_step_fake_t::push_new_unit_markers(vb::act::action_t&, vb::unit::unit_t& unit) {
  log_->push_back({"turn_step_port::push_new_unit_markers", id_text(unit)});
  // The caller gets a weak reference, so it does not keep the handle alive. A unit with no entry
  // in marker_handles gets an empty one, which reads as expired.
  const auto it = marker_handles.find(unit.id);
  return it == marker_handles.end() ? std::weak_ptr<void>{} : std::weak_ptr<void>{it->second};
}
vb::aura_change_t turn_step_fake_t::aura_state_of(vb::logic::log_t&, vb::unit::unit_t& unit, bool has_aura) {
  // The text after the id tells only has_aura: " 79" for true and " -" for false.
  log_->push_back({"turn_step_port::aura_state_of", id_text(unit) + (has_aura ? " 79" : " -")});
  if (aura_answers.empty()) return {};
  const vb::aura_change_t a = aura_answers.front();
  aura_answers.pop_front();
  return a;
}
void turn_step_fake_t::player_moved_orders(std::vector<std::shared_ptr<vb::act::order_t>>&, vb::unit::unit_t& unit,
                                           std::int32_t new_cell, std::int32_t old_cell, std::int32_t mode,
                                           bool force) {
  // The new cell is logged before the old one, the reverse of npc_moved_orders. A forced move of
  // unit 1 from cell 5 to cell 6 in mode 0 reads "#1 6 5 0 force". No orders are added to the
  // list.
  log_->push_back({"turn_step_port::player_moved_orders", id_text(unit) + " " + std::to_string(new_cell) + " " +
                                                              std::to_string(old_cell) + " " + std::to_string(mode) +
                                                              (force ? " force" : "")});
}
void turn_step_fake_t::npc_moved_orders(std::vector<std::shared_ptr<vb::act::order_t>>&, vb::unit::unit_t& unit,
                                        std::int32_t old_cell, std::int32_t new_cell, bool view) {
  // Here the old cell comes first: unit 2 going from 5 to 6 reads "#2 5 6", with " view" added
  // only when the flag is set.
  log_->push_back({"turn_step_port::npc_moved_orders", id_text(unit) + " " + std::to_string(old_cell) + " " +
                                                           std::to_string(new_cell) + (view ? " view" : "")});
}
bool turn_step_fake_t::condition_28_end_rule(vb::unit::unit_t& unit, std::vector<std::shared_ptr<vb::act::order_t>>&) {
  log_->push_back({"turn_step_port::condition_28_end_rule", id_text(unit)});
  // With nothing queued the rule answers false; the order list is left alone either way.
  if (condition_28_answers.empty()) return false;
  const bool a = condition_28_answers.front();
  condition_28_answers.pop_front();
  return a;
}
std::vector<std::shared_ptr<vb::unit::unit_t>> turn_step_fake_t::spawn_units(vb::system_t&, std::int32_t x,
                                                                             std::int32_t y, std::int32_t a,
                                                                             std::int32_t b, std::int32_t c,
                                                                             std::int32_t d) {
  log_->push_back({"turn_step_port::spawn_units", std::to_string(x) + " " + std::to_string(y) + " " +
                                                      std::to_string(a) + " " + std::to_string(b) + " " +
                                                      std::to_string(c) + " " + std::to_string(d)});
  if (spawn_answers.empty()) return {};
  // The prepared list is moved out before its slot is popped. The units are only handed back:
  // nothing here enters them in the system, whose parameter is unused.
  auto units = std::move(spawn_answers.front());
  spawn_answers.pop_front();
  return units;
}
void turn_step_fake_t::refresh_player_markers(std::vector<std::shared_ptr<vb::act::order_t>>&,
                                              vb::act::action_t* action, vb::unit::unit_t& player, std::int32_t cell,
                                              std::int32_t mode, bool force) {
  // `force` is written as 0 or 1 here, not as a word, and " action" shows merely that an action
  // pointer was passed.
  log_->push_back({"turn_step_port::refresh_player_markers", id_text(player) + " " + std::to_string(cell) + " " +
                                                                 std::to_string(mode) + " " + std::to_string(force) +
                                                                 (action ? " action" : "")});
}
void turn_step_fake_t::perform_reserve(const varune::data::reserve_t<0>& record,
                                       std::vector<std::shared_ptr<vb::act::order_t>>& orders, vb::system_t&,
                                       std::int32_t, const std::shared_ptr<vb::unit::unit_t>&) {
  log_->push_back({"turn_step_port::perform_reserve", std::to_string(record.kind) + " " + std::to_string(record.id) +
                                                          " " + std::to_string(record.first)});
  // The hook runs after the call is logged, so calls it causes on these ports appear below this
  // one. It may add orders to the caller's list; without a hook the list stays as it was.
  if (on_reserve) on_reserve(record, orders);
}

vb::skill_effect_t turn_step_fake_t::evaluate_skill_effect(const varune::info::skillinf_t& row,
                                                           vb::unit::unit_t* user, vb::unit::unit_t& target) {
  // The user may be null and is then logged as "-", while the target is always there: row 12 on
  // unit 3 with no user reads "12 - #3".
  log_->push_back({"turn_step_port::evaluate_skill_effect",
                   std::to_string(row.id()) + " " + (user ? id_text(*user) : "-") + " " + id_text(target)});
  if (skill_effect_answers.empty()) return {};
  const vb::skill_effect_t a = skill_effect_answers.front();
  skill_effect_answers.pop_front();
  return a;
}
void turn_step_fake_t::death_follow_up(vb::unit::unit_t& unit, std::vector<std::shared_ptr<vb::act::order_t>>&,
                                       const vb::unit::unit_t* partner) {
  log_->push_back({"turn_step_port::death_follow_up", id_text(unit) + (partner ? " " + id_text(*partner) : "")});
}
void turn_step_fake_t::death_outcome(vb::unit::unit_t& unit, std::vector<std::shared_ptr<vb::act::order_t>>&,
                                     const vb::unit::unit_t* partner, std::int32_t cause_kind,
                                     std::uint64_t cause_detail) {
  // A null partner is left out without a placeholder, so the numbers after it move up: "#3 #1 2 0"
  // with a partner, "#3 2 0" without. The "#" tells a partner from the cause kind.
  log_->push_back({"turn_step_port::death_outcome", id_text(unit) + (partner ? " " + id_text(*partner) : "") + " " +
                                                        std::to_string(cause_kind) + " " +
                                                        std::to_string(cause_detail)});
}

void turn_step_fake_t::on_step_end(vb::unit::unit_t& unit, std::vector<std::shared_ptr<vb::act::order_t>>&,
                                   const vb::unit::unit_t* partner, std::int32_t mode, bool full) {
  // Unlike the death operations, a null partner leaves a "-" here, so the mode and the flag keep
  // their places in the line.
  log_->push_back({"turn_step_port::on_step_end", id_text(unit) + " " + (partner ? id_text(*partner) : "-") + " " +
                                                      std::to_string(mode) + " " + std::to_string(full)});
}
void turn_step_fake_t::on_enemy_step(vb::unit::unit_t& unit, std::vector<std::shared_ptr<vb::act::order_t>>&,
                                     const vb::unit::unit_t* partner, std::int32_t mode) {
  log_->push_back({"turn_step_port::on_enemy_step",
                   id_text(unit) + " " + (partner ? id_text(*partner) : "-") + " " + std::to_string(mode)});
}
void turn_step_fake_t::follow_weapon_flick(std::vector<std::shared_ptr<vb::act::order_t>>&, vb::unit::unit_t& unit) {
  log_->push_back({"turn_step_port::follow_weapon_flick", id_text(unit)});
}
bool turn_step_fake_t::skip_test(const vb::unit::unit_t& unit) {
  // The player is never skipped, even when its id is in skipped_units. This query is not logged.
  if (unit.type_word().is_player()) return false;
  return skipped_units.count(unit.id) != 0;
}

namespace detail_port_fakes {
// The NPC decisions of a step: every unit of the battle but the player.
void npc_decisions(vb::act::order_list_t& orders, vb::unit::unit_t& player) {
  // A player that belongs to no system has no NPCs to decide for, so the step ends without
  // decisions.
  if (!player.system) return;
  std::vector<std::shared_ptr<vb::unit::unit_t>> npcs;
  // The NPCs are collected before the first one decides. A decision may then add or remove units
  // without upsetting this loop, and the shared pointers keep each unit alive until its turn.
  // Objects in the map that are not units fail the cast and are left out.
  for (const auto& [id, object] : player.system->units) {
    auto unit = std::dynamic_pointer_cast<vb::unit::unit_t>(object);
    if (unit && unit.get() != &player) npcs.push_back(std::move(unit));
  }
  // Decisions follow the order of the system's unit map and go through the installed AI port, with
  // the player's id as main target and both skills and moves allowed. The returned verdicts are
  // dropped; only the orders count.
  for (const auto& unit : npcs)
    vb::ai().decide_npc_action(orders, 0, *unit, 0, player.id, 0, true, true, false);
}
}  // namespace detail_port_fakes

void turn_step_fake_t::run_unit_step(vb::act::order_list_t& orders, vb::unit::unit_t& player, std::uint8_t move_flag,
                                     const vb::step::step_callback_t& callback, bool continuing) {
  log_->push_back({"turn_step_port::run_unit_step", id_text(player) + " flag=" + std::to_string(move_flag) +
                                                        (callback ? "" : " idle") + (continuing ? " continuing" : "")});
  // The callback runs before the NPCs, so its orders precede theirs in the list and the NPCs see
  // what it changed. Whatever it stores in `action` or `flick` ends with this block. Unlike the
  // two step variants below, this one does not advance the decision serial itself.
  if (callback) {
    std::shared_ptr<vb::act::action_t> action;
    std::int32_t flick = 0;
    callback(orders, action, flick);
  }
  detail_port_fakes::npc_decisions(orders, player);
}

void turn_step_fake_t::run_unit_step_with_action(vb::act::order_list_t& orders, vb::unit::unit_t& player,
                                                 std::uint8_t move_flag, vb::logic::skill_use_t& context) {
  log_->push_back({"turn_step_port::run_unit_step_with_action", id_text(player) + " flag=" + std::to_string(move_flag)});
  // The context is written down before the hook gets it, so this text shows what the caller passed
  // even if the hook changes it. A context without a first row starts with "-".
  action_contexts.push_back((context.first_row ? std::to_string(context.first_row->id()) : std::string("-")) + " " +
                            std::to_string(context.words[1]) + " " + std::to_string(context.words[2]) + " " +
                            std::to_string(context.user_name_id));
  if (on_action_context) on_action_context(context);
  // The player's action takes one serial ahead of the NPCs. With ai_fake_t installed each NPC
  // decision takes another, so a step with two NPCs advances it three times.
  varune::battle::advance_decision_serial();
  detail_port_fakes::npc_decisions(orders, player);
}

void turn_step_fake_t::run_unit_step_auto(vb::act::order_list_t& orders, vb::unit::unit_t& player,
                                          std::uint8_t move_flag, const std::uint8_t*) {
  log_->push_back({"turn_step_port::run_unit_step_auto", id_text(player) + " flag=" + std::to_string(move_flag)});
  // No player action is carried out and the last argument is ignored, but the serial still moves
  // on once before the NPCs decide.
  varune::battle::advance_decision_serial();
  detail_port_fakes::npc_decisions(orders, player);
}

void turn_step_fake_t::turn_end_orders(vb::system_t&, vb::act::order_list_t& orders) {
  log_->push_back({"turn_step_port::turn_end_orders", ""});
  const vb::act::order_list_t answer = take(turn_end_answers, vb::act::order_list_t{});
  // The prepared orders go behind those already in the list. Pointers are copied, so a test that
  // kept one sees the same order object.
  orders.insert(orders.end(), answer.begin(), answer.end());
}

// --- AI ---

std::int32_t ai_fake_t::decide_npc_action(vb::act::order_list_t& orders, std::int32_t step, vb::unit::unit_t& unit,
                                          std::int32_t mode, varune::gameid::UNIT_ID main_target, std::int32_t phase,
                                          bool may_use_skill, bool may_move, bool follow_flag) {
  log_->push_back({"ai_port::decide_npc_action",
                   id_text(unit) + " step=" + std::to_string(step) + " mode=" + std::to_string(mode) +
                       " target=" + std::to_string(main_target) + " phase=" + std::to_string(phase) +
                       " skill=" + std::to_string(may_use_skill) + " move=" + std::to_string(may_move) +
                       " follow=" + std::to_string(follow_flag)});
  // The serial advances before the `decide` hook is looked at, so a scripted decision uses one up
  // just like a built-in one.
  varune::battle::advance_decision_serial();
  // The hook replaces the whole built-in decision. It is not given `step` or `main_target`; those
  // reach only the log.
  if (decide) return decide(orders, unit, mode, phase, may_use_skill, may_move, follow_flag);
  // The target comes from the `player` hook, not from the main_target id. With no hook, or a null
  // answer, the unit does nothing and the verdict is 0.
  const vb::unit::unit_t* target = player ? player() : nullptr;
  if (!target) return 0;
  const vb::unit::area_t& a = *unit.area();
  const vb::unit::area_t& b = *target->area();
  // Chebyshev distance between the two areas.
  const std::int32_t gap_x = std::max({0, b.x0 - a.x1 + 1, a.x0 - b.x1 + 1});
  // x1 and y1 lie one past the last cell, hence the + 1. For rows 3..4 against 6..7 the terms are
  // 6 - 4 + 1 = 3 and 3 - 7 + 1 = -3, so the gap is 3. Touching areas give 1, and overlapping ones
  // are held at 0.
  const std::int32_t gap_y = std::max({0, b.y0 - a.y1 + 1, a.y0 - b.y1 + 1});
  // A gap of 1 includes diagonal neighbours. Without an attack hook the verdict is 1 and no order
  // is made.
  if (std::max(gap_x, gap_y) <= 1) return attack ? attack(orders, unit, *target) : 1;
  // The same -1 is returned below whether or not a step was found, so a caller has to look at the
  // orders to learn if the unit moved.
  if (!may_move) return -1;
  // The heading is taken between the low corners of the two areas. Equal corners would mean
  // overlapping areas, which the gap test has already dealt with, so direction_of does not give -1
  // here.
  const std::int32_t dx = detail_port_fakes::sign(b.x0 - a.x0);
  const std::int32_t dy = detail_port_fakes::sign(b.y0 - a.y0);
  // The direct direction, else the two beside it.
  const std::int32_t direction = detail_port_fakes::direction_of(dx, dy);
  // Adding 7 modulo 8 turns back by one: direction 2 tries 2, 3 and then 1. Without a can_step
  // hook the direct way is taken at once. If all three are refused, the unit stays where it is and
  // gets no order.
  for (std::int32_t turn : {0, 1, 7}) {
    const std::int32_t d = (direction + turn) % 8;
    if (!can_step || can_step(unit, d)) {
      make_move_order(orders, unit, d);
      break;
    }
  }
  return -1;
}

bool ai_fake_t::make_move_order(vb::act::order_list_t& orders, vb::unit::unit_t& unit, std::int32_t direction) {
  log_->push_back({"ai_port::make_move_order", id_text(unit) + " " + std::to_string(direction)});
  // The offsets undo direction_of, with y growing downwards: direction 3 is (1, 1), and direction
  // 0 is (0, -1). A change to one table needs the matching change to the other.
  static const std::int32_t dx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
  static const std::int32_t dy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
  // A direction outside 0..7 is logged but changes neither the unit nor the orders. This has to
  // come before the offsets are indexed.
  if (direction < 0 || direction > 7) return false;
  // The qualified name reaches the data member of has_area_t; plain `area` on a unit names the
  // function that decide_npc_action calls.
  vb::unit::area_t& area = unit.has_area_t::area;
  // All four edges shift by the same offset, which keeps the unit's size. Nothing here asks
  // whether the new cells are free or on the floor; that is left to the caller's can_step.
  area = {area.x0 + dx[direction], area.y0 + dy[direction], area.x1 + dx[direction], area.y1 + dy[direction]};
  unit.dir = direction;
  auto move = std::make_shared<vb::act::move_t>();
  // The unit has already moved when its order is made, so `to` is the new low corner and not the
  // one it left.
  move->unit = unit.id;
  move->to = {area.x0, area.y0};
  move->direction = direction;
  orders.push_back(std::move(move));
  return true;
}

bool ai_fake_t::replace_skill_by_passive(const vb::skill_swap_t& swap, const varune::info::passiveinf_t& record) {
  // Either list may be absent, and an absent list is logged as 0, the same as an empty one.
  const std::size_t candidates = swap.candidates ? swap.candidates->size() : 0;
  const std::size_t extra = swap.extra ? swap.extra->size() : 0;
  log_->push_back({"ai_port::replace_skill_by_passive", std::to_string(record.owner_id()) + " candidates " +
                                                            std::to_string(candidates) + " extra " +
                                                            std::to_string(extra)});
  // The record is kept by address, so it has to outlive any use of `swaps` by the test.
  swaps.push_back({swap, &record});
  return take(swap_answers, false);
}

// --- scene driver ---

vb::walk_over_result_t driver_fake_t::walk_over_items(vb::unit::unit_t& unit) {
  log_->push_back({"driver_port::walk_over_items", id_text(unit)});
  return take(walk_answers, vb::walk_over_result_t{});
}
bool driver_fake_t::index_special_test(std::int32_t index, bool companion) {
  log_->push_back({"driver_port::index_special_test", std::to_string(index) + " " + std::to_string(companion)});
  return take(special_answers, false);
}
varune::basic_string_t<char> driver_fake_t::input_key_text(std::int32_t device, std::int32_t action) {
  log_->push_back({"driver_port::input_key_text", std::to_string(device) + " " + std::to_string(action)});
  // Texts are looked up by the pair of device and action; a pair the test did not set gives an
  // empty text.
  const auto it = key_texts.find({device, action});
  return it == key_texts.end() ? varune::basic_string_t<char>() : varune::basic_string_t<char>(it->second);
}
// This query leaves no log line, so a dump does not show how often the names were asked for.
vb::input_key_names_t driver_fake_t::input_key_names() { return key_names; }
std::unique_ptr<vb::logic::skill_use_t> driver_fake_t::prepare_item_use(std::int32_t index, std::int32_t code) {
  log_->push_back({"driver_port::prepare_item_use", std::to_string(index) + " " + std::to_string(code)});
  // The cast gives the fallback the queue's element type; a bare nullptr would make the two
  // deductions of T disagree. A queued null and an empty queue both end in a null result, and
  // `code` affects only the log.
  const varune::info::skillinf_t* row = take(use_rows, static_cast<const varune::info::skillinf_t*>(nullptr));
  if (!row) return nullptr;
  return std::make_unique<vb::logic::skill_use_t>(row, 0, 0, nullptr, 0);
}
bool driver_fake_t::can_use_entry(vb::io_t&, const varune::info::skillinf_t& entry) {
  log_->push_back({"driver_port::can_use_entry", std::to_string(entry.id())});
  return take(can_use_answers, false);
}
std::int32_t driver_fake_t::use_entry(vb::io_t&, const varune::info::skillinf_t& entry, varune::frame_input_t&) {
  log_->push_back({"driver_port::use_entry", std::to_string(entry.id())});
  // With no answer queued the result is -1; the frame input is not read.
  return take(use_answers, -1);
}

// --- presentation player ---

void presentation_link_fake_t::play_orders(varune::Interface::interface_t&, const vb::act::order_list_t& orders) {
  log_->push_back({"presentation_link::play_orders", std::to_string(orders.size())});
  // The orders are turned into text at once, so later changes to them do not alter what the test
  // compares. The logged size counts null entries, which the dump passes over.
  dumps.push_back(order_dump(orders));
}
void presentation_link_fake_t::play_now(varune::Interface::interface_t&, vb::act::order_list_t& orders) {
  log_->push_back({"presentation_link::play_now", std::to_string(orders.size())});
  dumps.push_back(order_dump(orders));
}

varune::Interface::node_ptr presentation_link_fake_t::play_self_action(varune::Interface::interface_t&,
                                                                     const vb::unit::unit_t& unit) {
  log_->push_back({"presentation_link::play_self_action", std::to_string(unit.id)});
  // The caller gets a new, non-null node each time. No dump is added here, so `dumps` does not
  // pair up one to one with the log lines of this port.
  return std::make_shared<varune::driver::dummy_t>();
}
void presentation_link_fake_t::play_after(varune::Interface::interface_t&, const varune::Interface::node_ptr& chain,
                                          vb::act::order_list_t& orders) {
  // The chain is only noted as present or not; nothing waits for it, and the orders are dumped
  // straight away.
  log_->push_back({"presentation_link::play_after", std::to_string(orders.size()) + (chain ? " chained" : " unchained")});
  dumps.push_back(order_dump(orders));
}

// --- camp and story ---

void camp_fake_t::on_battle_end(std::int32_t result) {
  log_->push_back({"camp_port::on_battle_end", std::to_string(result)});
}
std::int32_t camp_fake_t::story_variable(const char* name) {
  log_->push_back({"camp_port::story_variable", name});
  // An unknown name reads as 0, and find() keeps the lookup from adding it to `variables`.
  auto found = variables.find(name);
  return found == variables.end() ? 0 : found->second;
}
void camp_fake_t::set_story_variable(const char* name, std::int32_t value) {
  // The name must not be null, because a std::string is built from it. The stored value is what
  // story_variable returns from then on.
  log_->push_back({"camp_port::set_story_variable", std::string(name) + "=" + std::to_string(value)});
  variables[name] = value;
}
bool camp_fake_t::save_allowed() {
  log_->push_back({"camp_port::save_allowed", ""});
  return save_allowed_answer;
}
void camp_fake_t::automatic_save(const char* label) {
  // A null label is accepted and logged as "-".
  log_->push_back({"camp_port::automatic_save", label ? label : "-"});
}
void camp_fake_t::refresh_save_availability() { log_->push_back({"camp_port::refresh_save_availability", ""}); }
void camp_fake_t::hide_operation_guide() { log_->push_back({"camp_port::hide_operation_guide", ""}); }
bool camp_fake_t::valet_preparation_setting() {
  log_->push_back({"camp_port::valet_preparation_setting", ""});
  return valet_preparation;
}
bool camp_fake_t::status_hidden() {
  log_->push_back({"camp_port::status_hidden", ""});
  return status_hidden_answer;
}

bool camp_fake_t::camp_open() {
  log_->push_back({"camp_port::camp_open", ""});
  return camp_open_answer;
}

void camp_fake_t::player_switched(std::int32_t member_id) {
  log_->push_back({"camp_port::player_switched", std::to_string(member_id)});
}
bool camp_fake_t::open_facility(const vb::facility_request_t& request) {
  std::string text = "kind=" + std::to_string(request.kind) + " mode=" + std::to_string(request.mode) + " ids=";
  // The comma goes before each id but the first: ids 4 and 7 read "ids=4,7", and an empty list
  // leaves "ids=" with nothing after it.
  for (std::size_t i = 0; i < request.ids.size(); ++i) text += (i ? "," : "") + std::to_string(request.ids[i]);
  log_->push_back({"camp_port::open_facility", text});
  return open_facility_answer;
}

vb::shortcut_facility_t camp_fake_t::make_shortcut_facility(std::shared_ptr<varune::camp::io_t> io,
                                                            std::int32_t kind, std::int32_t position) {
  // `io` has to be examined before it is moved into shortcut_io below; afterwards the parameter is
  // null and would be logged as "none".
  const char* made = !io ? "none" : io->in_dungeon() ? "battle" : "camp";
  log_->push_back({"camp_port::make_shortcut_facility",
                   "kind=" + std::to_string(kind) + " position=" + std::to_string(position) + " io=" + made});
  shortcut_io = std::move(io);
  // Each accepted call makes a new node, and the same pointer is both kept and returned, so a test
  // can recognise its own by address. A refusal gives a null node but still returns the caption.
  shortcut_node = shortcut_refused ? nullptr : std::make_shared<int>(0);
  return {varune::basic_string_t<char>(shortcut_caption), shortcut_node};
}

// --- all of them ---

ports_t::ports_t()
    : turn_step(std::make_shared<turn_step_fake_t>(&log)),
      ai(std::make_shared<ai_fake_t>(&log)),
      driver(std::make_shared<driver_fake_t>(&log)),
      presentation(std::make_shared<presentation_link_fake_t>(&log)),
      camp(std::make_shared<camp_fake_t>(&log)) {
  // The fakes hold the address of this object's log, so a copy of a ports_t would not receive
  // their calls. A test should have one alive at a time, since the destructor clears the ports
  // without checking whose fakes are in them.
  vb::install_turn_step(turn_step);
  vb::install_ai(ai);
  vb::install_driver(driver);
  vb::install_presentation_link(presentation);
  vb::install_camp(camp);
  factory = std::make_shared<unit_factory_fake_t>(&log);
  vb::install_unit_factory(factory);
}

ports_t::~ports_t() {
  // The ports are cleared before the log is destroyed. A fake kept alive elsewhere by a shared
  // pointer must not be called after this, as its log pointer would dangle.
  vb::install_turn_step(nullptr);
  vb::install_ai(nullptr);
  vb::install_driver(nullptr);
  vb::install_presentation_link(nullptr);
  vb::install_camp(nullptr);
  vb::install_unit_factory(nullptr);
}

// --- unit factories ---

std::shared_ptr<vb::unit::unit_t> unit_factory_fake_t::make(const char* operation, const vb::unit::object_init_t& init,
                                                           const std::string& extra) {
  char b[200];
  // A missing row is logged as 0. The operation's extra text is joined on outside the buffer, so
  // the buffer's size does not limit it.
  std::snprintf(b, sizeof b, "id=0x%08x row=%d x=%d z=%d dir=%d type=0x%x seeds=0x%08x,0x%08x",
                static_cast<unsigned>(init.id), init.row ? init.row->id() : 0, init.x, init.z, init.dir, init.type,
                init.seeds[0], init.seeds[1]);
  log_->push_back({std::string("unit_factory_port::") + operation, b + extra});
  records.push_back(init);
  // The refusal comes after the log line and the record, so a test can still check what was asked
  // for.
  if (refuse) return nullptr;
  auto unit = std::make_shared<unit_double_t>(init);
  // The unit starts with its initial and current rows equal. Its life comes from the factory's
  // fields at this moment; changing them later affects only units made afterwards.
  unit->initial_row = init.row;
  unit->current_row = init.row;
  unit->life_value = life;
  unit->max_life_value = max_life;
  return unit;
}

std::shared_ptr<vb::unit::unit_t> unit_factory_fake_t::make_player(const vb::unit::object_init_t& init,
                                                                   const vb::unit::unit_t* previous) {
  // The previous player is only named in the log; nothing is carried over from it to the new unit.
  return make("make_player", init, previous ? " previous=" + id_text(*previous) : std::string(" previous=none"));
}

std::shared_ptr<vb::unit::unit_t> unit_factory_fake_t::make_valet(const vb::unit::object_init_t& init,
                                                                  const vb::valet_extra_t& extra) {
  return make("make_valet", init,
              " join=" + std::to_string(extra.join) + " flag=" + std::to_string(extra.flag) +
                  " value=" + std::to_string(extra.value) + " mode=" + std::to_string(extra.mode));
}

std::shared_ptr<vb::unit::unit_t> unit_factory_fake_t::make_enemy(const vb::unit::object_init_t& init,
                                                                  std::int32_t level, std::int32_t extra) {
  // The level and the extra value reach only the log text, so units made for different levels have
  // the same life.
  return make("make_enemy", init, " level=" + std::to_string(level) + " extra=" + std::to_string(extra));
}

std::shared_ptr<vb::unit::lower_t> unit_factory_fake_t::make_lower(const vb::lower_request_t& request) {
  char b[160];
  std::snprintf(b, sizeof b, "handle=0x%08x row=%d x=%d z=%d trap=%d level=%d hidden=%d value=%d",
                static_cast<unsigned>(request.handle), request.row ? request.row->id() : 0, request.x, request.z,
                request.trap ? 1 : 0, request.level, request.hidden ? 1 : 0, request.value);
  log_->push_back({"unit_factory_port::make_lower", b});
  lower_requests.push_back(request);
  if (refuse) return nullptr;
  // A real floor object at the requested cell (a trap when asked), so the
  // floor-object index can read its cell.
  vb::unit::object_init_t init;
  // Only the handle, row and cell carry over, with direction 0. The level, the hidden flag and the
  // value are seen just in the log and in lower_requests.
  init.id = request.handle;
  init.row = request.row;
  init.x = request.x;
  init.z = request.z;
  init.dir = 0;
  if (request.trap) return std::make_shared<vb::unit::ltrap_t>(init);
  return std::make_shared<vb::unit::lower_t>(init);
}

void unit_factory_fake_t::set_trap_hidden(vb::unit::lower_t&, bool hidden) {
  // The object is not changed and the line does not say which trap was meant.
  log_->push_back({"unit_factory_port::set_trap_hidden", hidden ? "1" : "0"});
}

std::shared_ptr<vb::unit::litem_t> unit_factory_fake_t::make_item(const vb::item_request_t& request) {
  char b[200];
  std::snprintf(b, sizeof b, "handle=0x%08x row=%d x=%d z=%d id=%d flags=0x%x count=%d level=%u",
                static_cast<unsigned>(request.handle), request.row ? request.row->id() : 0, request.x, request.z,
                request.item.id, request.item.flags, request.item.count, request.item.level_bits);
  log_->push_back({"unit_factory_port::make_item", b});
  item_requests.push_back(request);
  if (refuse) return nullptr;
  // A real item object (the real factory's), so the floor-object index and
  // the name read it.
  return vb::unit::unit_factory_t{}.make_item(request);
}

// The log is read without being cleared, so a second dump repeats the earlier calls. A call
// without arguments reads "camp_port::save_allowed()".
std::string ports_t::dump() const {
  std::string out;
  for (const port_call_t& call : log) out += call.operation + "(" + call.args + ")\n";
  return out;
}

}  // namespace testsupport

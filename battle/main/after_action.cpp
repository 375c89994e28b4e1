/*
 * Carries the battle through the phases that follow an action. Phase 0 gathers the floor objects
 * under the candidate rectangles, phase 1 picks up items and springs traps, phase 2 closes the
 * turn, and phase 3 saves and redraws the radar. The phase number and the object list live in
 * main_t between calls of advance_lowers_phase, and a handled object can send the phase back to 0.
 * The list is sorted so that the next object to handle stands at its back.
 */
#include "battle/main/after_action.h"

#include "battle/main/item_pickup.h"
#include "battle/main/trap_sequence.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "battle/act/orders.h"
#include "battle/records/btText.h"
#include "battle/records/decision_serial.h"
#include "battle/scene/lifecycle.h"
#include "battle/unit/controllers.h"
#include "battle/logic/predicates.h"
#include "battle/ports/presentation_link.h"
#include "battle/ports/turn_step.h"
#include "battle/scene/system.h"
#include "battle/turn/turn_end.h"
#include "battle/unit/lower.h"
#include "battle/unit/names.h"
#include "battle/unit/unit.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "stratum/grid.h"
#include "vlib/input_dispatch.h"

namespace varune::battle {

namespace detail_after_action {

constexpr std::int32_t kDone = 4;
// Definition kinds: 3 springs under suppression; 4 and 5 also when only
// reached.
constexpr std::int32_t kUnsuppressedKind = 3;
constexpr std::int32_t kReachedKindA = 4;
constexpr std::int32_t kReachedKindB = 5;
constexpr std::int32_t kAutoTargetPassive = 27;
// The blocked-state lines: stopped by condition 0x24000004 (3), by
// 0x24000002 (4), by both (5).
constexpr std::int32_t kBlockedEntryA = 125;
constexpr std::int32_t kBlockedEntryB = 124;


// INT_MIN stands for a missing coordinate. As not-a-number it makes the whole distance
// not-a-number, which candidate_distance_order ranks as farthest.
float coordinate(std::int32_t v) {
  return v == INT_MIN ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(v);
}

void redraw_radar(main_t& main) {
  if (!main.presentation) return;
  main.presentation->redraw_radar((data::dungeon_store_t::body(data::dungeon_store()).map_flags & 0x01) != 0);
}

// The auto-target byte, cleared when set and the unit lacks passive 27.
bool controller_flag(unit::unit_t& player) {
  // The answer is read after the clearing, so it is true only for a unit that has passive 27.
  logic::pc_t& pc = logic::unit_controller(player);
  if (pc.player_mode && !player.has_passive(kAutoTargetPassive)) pc.player_mode = false;
  return pc.player_mode;
}

// `continuing` finishes the turn that a stopped step left open (the item
// stop after the player's move counts the step but not the turn): run as a
// fresh step it would count both again and the counters would never meet.
void run_idle_step(main_t& main, unit::unit_t& player, bool flag, bool continuing) {
  act::order_list_t orders;
  frame_input_t frame;
  const std::uint8_t byte = continuing ? 1 : 0;
  main.step_idle(orders, player, flag ? 1 : 0, frame, &byte);
}

void post_blocked_line(main_t& main, unit::unit_t& player, std::int32_t entry) {
  if (!main.presentation) return;
  const std::shared_ptr<driver::has_push_t> node = main.presentation->main_node();
  if (!node) return;
  text_builder_t b;
  expand_text_tags(b, entry, 0);
  unit::unit_colored_name(b, player);
  node->push(main.presentation->post_log(decision_serial(), to_narrow_text(b.text)));
}

// The far corner is the near one plus the size, the reverse of how collect_lowers takes the
// player's size: x 5 and width 2 span 5 to 7.
unit::area_t rect_area(const candidate_rect_t& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }

void collect_lowers(main_t& main) {
  system_t& system = *main.system;
  const std::shared_ptr<unit::unit_t> player = system.active_player();
  if (!player) {
    main.candidate_rects.clear();
    return;
  }
  const unit::area_t& area = player->has_area_t::area;
  const candidate_rect_t own{area.x0, area.y0, area.x1 - area.x0, area.y1 - area.y0, true};
  const std::int32_t cell = stratum::to_grid_no({area.x0, area.y0});
  // The player's own rectangle joins only when its cell differs from the one noted last, so
  // standing still does not step on the same objects again. An equal rectangle already listed is
  // replaced, which keeps its objects from being collected twice and makes them count as stepped
  // on.
  if (cell != system.player_cell) {
    system.player_cell = cell;
    std::erase_if(main.candidate_rects, [&](const candidate_rect_t& r) {
      return r.x == own.x && r.y == own.y && r.width == own.width && r.height == own.height;
    });
    main.candidate_rects.push_back(own);
  }
  std::vector<lower_candidate_t> collected;
  for (const candidate_rect_t& r : main.candidate_rects) {
    for (std::shared_ptr<unit::lower_t>& object : system.lowers.objects_in_rect(rect_area(r)))
      collected.push_back({std::move(object), r.stepped});
  }
  main.candidate_rects.clear();
  if (collected.empty()) return;
  // Sizes count cells, so the centre lies half of width minus one from the first cell: x 4 and
  // width 3 cover 4, 5 and 6, with the centre at 5.
  const candidate_distance_order farther{static_cast<float>(own.x) + static_cast<float>(own.width - 1) * 0.5f,
                                         static_cast<float>(own.y) + static_cast<float>(own.height - 1) * 0.5f};
  // A stable sort: the order may hold not-a-number distances.
  std::stable_sort(collected.begin(), collected.end(), farther);
  // The stepped flag is part of the comparison, so an object both stepped on and merely reached
  // keeps an entry for each.
  collected.erase(std::unique(collected.begin(), collected.end(),
                              [](const lower_candidate_t& a, const lower_candidate_t& b) {
                                return a.object == b.object && a.stepped == b.stepped;
                              }),
                  collected.end());
  std::shared_ptr<main_t::lowers_t> lowers = main_t::lowers_t::from_candidates(collected);
  // An empty list is stored as null, because the later phases take a non-null list to mean that
  // objects are waiting.
  main.lowers = lowers->entries.empty() ? nullptr : std::move(lowers);
}

// Phase 1: one object handled per call.
void handle_lowers(main_t& main, phase_guard_t& guard) {
  if (!main.lowers) return;
  system_t& system = *main.system;
  const std::shared_ptr<unit::unit_t> player = system.active_player();
  std::vector<main_t::lowers_t::entry_t>& entries = main.lowers->entries;
  if (!player) entries.clear();
  while (!entries.empty()) {
    // The entry is copied because pop_back destroys the element that a reference would name.
    const main_t::lowers_t::entry_t entry = entries.back();
    entries.pop_back();
    const std::shared_ptr<unit::lower_t> object = entry.object.lock();
    // An object gone since phase 0 is dropped like one gone before it.
    if (!object) continue;
    if (lower_passed_over(*object)) continue;
    auto* trap = dynamic_cast<unit::ltrap_t*>(object.get());
    const std::int32_t kind = lower_kind(*object);
    // While suppression is on, other traps are dropped from the list without a message, and the
    // loop goes on to the next object.
    if (trap && system.floor_state.trap_suppression != 0 && kind != kUnsuppressedKind) continue;
    // Reached only for an object that is really handled; those skipped above leave the guard
    // armed.
    guard.disarm();
    floor_message_queue_t queue(system);
    queue.queue_object_message(*object);
    sequence_result_t result;
    auto* item = dynamic_cast<unit::litem_t*>(object.get());
    // An item merely reached, or stepped on while a key is held, gets its queued message but is
    // not picked up.
    if (item && entry.stepped && !held_key_down())
      pick_up_floor_item(main, result, *item, *player, queue);
    else if (trap && entry.stepped)
      spring_trap(main, result, *trap, *player, queue, false);
    else if (trap && (kind == kReachedKindA || kind == kReachedKindB))
      spring_trap(main, result, *trap, *player, queue, true);
    queue.close(queue.flush_here(result.node, {}));
    if (result.restart) {
      // The list is looked up again through main, since the calls above receive main and `entries`
      // refers into the list. Dropping the remaining objects and returning to phase 0 makes the
      // next call collect afresh.
      if (main.lowers) main.lowers->entries.clear();
      main.lowers_phase = 0;
    }
    break;
  }
  if (main.lowers && main.lowers->entries.empty()) main.lowers.reset();
}

// True while both turn values still equal the pair close_turn noted; without a mark it is false.
bool turn_marked(const main_t& main) {
  const system_t& s = *main.system;
  return main.turn_mark && main.turn_mark[0] == s.turn_first && main.turn_mark[1] == s.turn_second;
}

void run_phase(main_t& main, phase_guard_t& guard) {
  switch (main.lowers_phase) {
    case 0:
      redraw_radar(main);
      collect_lowers(main);
      return;
    case 1:
      handle_lowers(main, guard);
      return;
    case 2:
      close_turn(main);
      // Checked after close_turn, so objects still listed at that point hold back the save in this
      // call.
      if (main.lowers) return;
      if (!turn_marked(main) && !main.is_waiting()) return;
      // The phase moves on here because the work of phase 3 is done in this same call.
      main.lowers_phase = std::min(main.lowers_phase + 1, kDone);
      [[fallthrough]];
    case 3:
      battle_autosave(false, true, false);
      redraw_radar(main);
      return;
    default: return;
  }
}

}  // namespace detail_after_action

namespace daa = detail_after_action;

std::int32_t lower_kind(const unit::lower_t& object) { return object.current_row ? object.current_row->type() : 0; }

// Higher kinds come first, so handle_lowers, which takes from the back, meets the lowest kind
// first.
bool lowers_kind_order(const main_t::lowers_t::entry_t& a, const main_t::lowers_t::entry_t& b) {
  const std::shared_ptr<unit::lower_t> x = a.object.lock();
  const std::shared_ptr<unit::lower_t> y = b.object.lock();
  return (x ? lower_kind(*x) : 0) > (y ? lower_kind(*y) : 0);
}

// Farther objects sort first, which leaves the nearest at the back to be handled first. With the
// centre at (5, 5), an object at (8, 9) is 5 away and goes before one at (5, 6), which is 1 away.
bool candidate_distance_order::operator()(const lower_candidate_t& a, const lower_candidate_t& b) const {
  const auto distance = [this](const lower_candidate_t& c) {
    if (!c.object) return std::numeric_limits<float>::quiet_NaN();
    const float dx = daa::coordinate(c.object->cell_x) - centre_x;
    const float dy = daa::coordinate(c.object->cell_z) - centre_y;
    return std::sqrt(dx * dx + dy * dy);
  };
  // Not-a-number counts as farther than every number, so the order stays a
  // strict weak order.
  const float da = distance(a);
  const float db = distance(b);
  if (std::isnan(da)) return !std::isnan(db);
  if (std::isnan(db)) return false;
  return da > db;
}

// Expects the candidates already sorted by distance: the stable sort by kind keeps that order
// within a kind. Kind 3 at distances 2 and 1 and kind 5 at 4 become 5, 3 (2), 3 (1), and are
// handled in reverse. Null objects are dropped here, as their weak pointers count as expired.
std::shared_ptr<main_t::lowers_t> main_t::lowers_t::from_candidates(const std::vector<lower_candidate_t>& candidates) {
  auto lowers = std::make_shared<lowers_t>();
  lowers->entries.reserve(candidates.size());
  for (const lower_candidate_t& c : candidates) lowers->entries.push_back({c.object, c.stepped});
  std::erase_if(lowers->entries, [](const entry_t& e) { return e.object.expired(); });
  std::stable_sort(lowers->entries.begin(), lowers->entries.end(), lowers_kind_order);
  return lowers;
}

void main_t::advance_lowers_phase() {
  advance_decision_serial();
  ++main_test_hooks().phase_calls;
  {
    // The inner block ends the guard before the phase is tested below, so the test sees the value
    // the guard leaves.
    phase_guard_t guard(&lowers_phase);
    daa::run_phase(*this, guard);
  }
  // Nothing is left to hand to a later phase 1 once the phases are done.
  if (lowers_phase >= daa::kDone) lowers.reset();
}

void close_turn(main_t& main) {
  system_t& system = *main.system;
  const std::shared_ptr<unit::unit_t> player = system.active_player();
  const bool flag = player ? daa::controller_flag(*player) : false;
  // Finishing an open turn skips everything below: no new mark, no ageing of residues and no
  // turn-end orders.
  if (player && step::turn_left_open(system)) {
    daa::run_idle_step(main, *player, flag, true);
    return;
  }
  // Noted before the turn-end orders and the idle steps, so turn_marked can tell whether these
  // moved the values.
  if (main.turn_mark) {
    main.turn_mark[0] = system.turn_first;
    main.turn_mark[1] = system.turn_second;
  }
  if (main.presentation) main.presentation->age_residues();
  act::order_list_t orders;
  // The turn-end orders are built even without a presentation or a player; only playing them needs
  // the presentation.
  turn_step().turn_end_orders(system, orders);
  if (!orders.empty() && main.presentation) battle::presentation().play_orders(*main.presentation, orders);
  if (!player) return;
  const std::int32_t blocked = logic::skill_stop_reason(*player);
  const std::int32_t hold = player->controller_mark();
  // On this path a blocked player still gets an idle step, but no line is posted to say why.
  if (hold == 0 && player->compare_passives_28_27() != 0) {
    if (blocked != 0) daa::run_idle_step(main, *player, flag, false);
    return;
  }
  switch (blocked) {
    case 3:
      daa::post_blocked_line(main, *player, daa::kBlockedEntryA);
      break;
    case 4:
      daa::post_blocked_line(main, *player, daa::kBlockedEntryB);
      break;
    case 5:
      daa::post_blocked_line(main, *player, daa::kBlockedEntryA);
      daa::post_blocked_line(main, *player, daa::kBlockedEntryB);
      break;
    default:
      // Any other nonzero reason runs an idle step without a line. With reason 0 the step needs a
      // nonzero controller mark and a cleared auto-target flag: mark 2 with the flag set does
      // nothing here.
      if (blocked != 0 || (hold != 0 && !flag)) daa::run_idle_step(main, *player, flag, false);
      return;
  }
  daa::run_idle_step(main, *player, flag, false);
}

}  // namespace varune::battle

// The battle scene's per-frame step: key tables, type-ahead latches, at most
// one pending piece of the rule logic, cut-ins, the end watch, the pointer
// pick, floor upkeep and the player's commands, in that order.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <string>

#include "battle/act/orders.h"
#include "battle/scene/lifecycle.h"
#include "battle/logic/follow_ups.h"
#include "battle/logic/reach.h"
#include "battle/logic/use.h"
#include "battle/main/floor_markers.h"
#include "battle/main/hud_services.h"
#include "battle/main/main.h"
#include "battle/main/utility.h"
#include "battle/ports/not_built.h"
#include "battle/ports/presentation_link.h"
#include "battle/ports/turn_step.h"
#include "battle/ports/widget_stack.h"
#include "battle/step/geometry.h"
#include "battle/turn/npc_phase.h"
#include "battle/unit/npc.h"
#include "battle/unit/unit.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/log.h"
#include "stratum/grid.h"
#include "vlib/d3dx_math.h"
#include "vlib/debugdraw.h"
#include "vlib/fmath.h"
#include "vlib/holder_3d.h"
#include "vlib/input_dispatch.h"

namespace varune::battle {

namespace detail_frame_step {

constexpr double kStatusRefreshSeconds = 0.25;
// 0.8 seconds, added to the clock to give hold_until.
constexpr double kCellNoticeSeconds = 0.1 + 0.7;
constexpr unsigned kF2Key = 0x3C;
constexpr std::int32_t kRadarVariable = 5;
// The after-action loops of a frame stop after this many calls.
constexpr int kPhaseCallCap = 64;


bool overlay_showing(const system_t& system) { return system.debug && system.debug->text_shown(); }

// The radar cycle: 1 -> 2 -> 3 -> 1 forward, the other way back.
std::int32_t next_radar_mode(std::int32_t mode, std::int32_t d) {
  // A mode outside 1 to 3 comes back unchanged. Forward from 3 gives 3 % 3 + 1 = 1; back from 1
  // gives 2 % 3 + 1 = 3. Only the sign of d counts, and callers leave out d = 0.
  if (mode < 1 || mode > 3) return mode;
  if (d > 0) return mode % 3 + 1;
  return (mode + 1) % 3 + 1;
}

// The floor coordinates of a world point (the inverse of the grid's
// world mapping): x along the width, z along the height.
float floor_x_of(float x) { return x / stratum::world_cell_size + static_cast<float>(stratum::floor_width) * 0.5f; }
// The height axis is flipped: with a height of 10, z = 0 gives 10 - 1 - 5 = 4, and one cell
// further along z gives 3.
float floor_z_of(float z) {
  const float h = static_cast<float>(stratum::floor_height);
  return h - 1.0f - (z / stratum::world_cell_size + h * 0.5f);
}

// Rounds ties to even, so 2.5 gives 2 and 3.5 gives 4. NaN and values beyond the int32 range give
// the smallest int32, since casting them would be undefined; code that subtracts from the result
// must allow for that value.
std::int32_t cell_of(float v) {
  if (std::isnan(v) || !(std::fabs(v) < 2147483647.0f)) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(round_half_even(v));
}

// The player's cell number, -1 off the floor.
std::int32_t cell_number_of(const unit::unit_t& unit) {
  // Takes the x0, y0 corner, so a unit larger than one cell counts by its first cell.
  return stratum::to_grid_no({unit.has_area_t::area.x0, unit.has_area_t::area.y0});
}

// A queued request: a step context from its entry and two operands.
void perform_request(main_t& scene, const std::shared_ptr<unit::unit_t>& player, frame_input_t& frame,
                     const info::skillinf_t* row, std::int32_t first, std::int32_t second) {
  // The operands travel in words 1 and 2 of the context. The action queue passes its own pair, the
  // two command queues pass 0 and -1.
  logic::skill_use_t context(row, 0, 0, nullptr, 0);
  context.words[1] = first;
  context.words[2] = second;
  scene.perform_player_action(player, frame, context);
}

}  // namespace detail_frame_step

void main_t::later_part(const char* name) {
  main_test_hooks().later_calls.emplace_back(name);
  not_built_yet("main_t", name);
}

// Runs the steps on a copy of the input. They take that copy by reference, so what one step
// changes in it is seen by the next, and the result is true when the copy ends up consumed.
bool main_t::on_input(const frame_input_t& input) {
  // The scene may end itself during the frame: it stays alive until the
  // handler returns.
  const std::shared_ptr<main_t> keep = weak_this_.lock();
  if (!keep) return false;
  frame_input_t frame = input;
  // A. Key tables.
  if (frame.active && system->input_flag) {
    // A slot of 0 means the table is not registered. The overlaps are rebuilt once, before the
    // insertions, if at least one slot is missing.
    if (key_slot_a == 0 || key_slot_b == 0 || key_slot_c == 0) data::rebuild_key_overlaps(*key_config);
    if (key_slot_a == 0) key_slot_a = key_table_registry(0).insert(key_config);
    if (key_slot_b == 0) key_slot_b = key_table_registry(1).insert(&key_config->fixed_keys[0]);
    if (key_slot_c == 0) key_slot_c = key_table_registry(2).insert(&key_config->fixed_keys[4]);
  } else {
    unregister_key_tables();
  }
  // B. Type-ahead.
  latch_input(frame);
  // C. One pending piece of the logic.
  run_logic_part(frame);
  // D. Cut-ins: a batch that starts puts its token on the wait list, so
  // the kinds after it wait for a later frame.
  if (frame.enabled && frame.accepting && logic_ready()) {
    // The readiness test is repeated just after a kind that started something. If "capture" starts
    // nothing, "youkon" is tried at once; if it starts, the loop goes on only when the logic is
    // still ready.
    bool started = queue_cut_ins("capture");
    for (const char* kind : {"youkon", "kotodama", "tuisou"}) {
      if (started && !(frame.enabled && frame.accepting && logic_ready())) break;
      started = queue_cut_ins(kind);
    }
  }
  system->cutins.clear();
  // E. The cell notice.
  if (!system->tagged_enemy_ids.empty() && system->tag_token.expired()) {
    // Emptied first, so the notice is handled once for each batch of tagged ids, whether or not
    // the player's cell is blocked.
    system->tagged_enemy_ids.clear();
    system->cutins.clear();
    const std::shared_ptr<unit::unit_t> player = system->active_player();
    if (player && logic::cell_is_blocked(system, {player->has_area_t::area.x0, player->has_area_t::area.y0})) {
      later_part("cell_notice");
      // Set before input_logic_ready, so that call already sees the new hold time.
      hold_until = GetSeconds() + detail_frame_step::kCellNoticeSeconds;
      input_logic_ready(frame);
    }
  }
  // F. End watch and pointer.
  check_battle_end(frame);
  {
    // Fetched after the end check, and held for the length of the block because
    // update_pointer_pick receives a raw pointer.
    const std::shared_ptr<unit::unit_t> player = system->active_player();
    update_pointer_pick(frame, player.get());
  }
  // G. Floor upkeep.
  if (in_control) floor_upkeep(frame);
  // H. Debug words.
  if (run_debug_commands(frame)) return !frame.unconsumed;
  // I. A recorded result ends the scene.
  if (in_control && data::result_section().first != -1) suicide();
  // J, K, L-O.
  take_commands(frame);
  return !frame.unconsumed;
}

// Stores key and pointer presses with their time, so that a press made slightly early is not lost.
// It runs before the logic part and the commands of the same frame. The buffered flag says that
// something may be stored, which lets the clearing below run once instead of every blocked frame.
void main_t::latch_input(const frame_input_t& frame) {
  using namespace detail_frame_step;
  while (!wait_list.empty() && wait_list.back().expired()) wait_list.pop_back();
  // An open menu blocks input until its own widget is at the top of the stack; menu_open is then
  // dropped and input counts as free. The test for a non-null top keeps an empty stack from
  // matching an expired menu widget.
  bool menu_ok = !system->menu_open;
  if (!menu_ok) {
    const std::shared_ptr<void> own = system->menu_widget.lock();
    const void* top = widget_stack_top();
    if (top && top == own.get()) {
      system->menu_open = false;
      menu_ok = true;
    }
  }
  const bool free = wait_list.empty() && !system->busy && menu_ok;
  if (!free) {
    // Presses stored before the scene became busy are thrown away, so they cannot act once it is
    // free again. A pointer cell of -1 and a key value of 0 mean that nothing is stored.
    if (buffered) {
      confirm_latch.fired = confirm_latch.shared = 0;
      menu_latch.fired = menu_latch.shared = 0;
      pointer_latch.cell = -1;
      pointer_latch.set = false;
      number_latch.value = 0;
      number_latch.shared = false;
      item_latch.value = 0;
      item_latch.shared = false;
      buffered = false;
    }
    return;
  }
  // A free scene that does not accept input keeps its latches as they are.
  if (!frame.accepting) return;
  // The drop of a shared key holds only while something is still being waited for, so this has to
  // come before the keys are read.
  if (swallow_shared && !is_waiting()) swallow_shared = false;
  const double now = GetSeconds();
  const bool overlay = overlay_showing(*system);
  if (key_config->action2.binding_started(data::input_enable_t(!overlay))) {
    confirm_latch = {now, 1, 0};
    buffered = true;
  }
  // The pick is still that of an earlier frame, because on_input updates it after this step. A
  // held button is enough when the last step was of kind 3; otherwise a new press is needed.
  if (pick && pick->pointer_input != 0 && mouse_down(0) && (last_step_kind == 3 || mouse_pressed(0))) {
    const std::int32_t cell = stratum::to_grid_no({pick->cell_x, pick->cell_y});
    if (cell != -1) {
      pointer_latch = {now, cell, false};
      buffered = true;
    }
  }
  // A shared key right after a command is dropped once.
  auto swallowed = [this](bool shared) {
    // The flag is used up by the first shared key. If a shared menu key and a shared number key
    // arrive in one frame, the menu key is dropped and the number key is stored.
    if (shared && swallow_shared) {
      swallow_shared = false;
      return true;
    }
    return false;
  };
  // The keys are decoded with true here and with false in take_commands. The order of the tests
  // matters: swallowed() may clear its flag, so it is asked only for a key that fired.
  if (const menu_key_t r = decode_menu_key(frame, true); r.fired && !swallowed(r.shared)) {
    menu_latch = {now, 1, static_cast<std::uint8_t>(r.shared)};
    buffered = true;
  }
  if (const value_key_t r = decode_number_key(frame, true); r.value != 0 && !swallowed(r.shared)) {
    number_latch = {now, r.value, r.shared};
    buffered = true;
  }
  if (const value_key_t r = decode_item_key(frame, true); r.value != 0 && !swallowed(r.shared)) {
    item_latch = {now, r.value, r.shared};
    buffered = true;
  }
}

// Works through the sources of pending logic in a fixed priority. The first four stages return
// once they have performed something, or while the scene waits and they still have work, so later
// stages cannot overtake them. A stage that has nothing left falls through to the next.
void main_t::run_logic_part(frame_input_t& frame) {
  using namespace detail_frame_step;
  // 1. The player's queued actions.
  if (!system->pending_player_actions.empty()) {
    // The queue is kept and tried again next frame; until then nothing below runs.
    if (is_waiting()) return;
    if (const std::shared_ptr<unit::unit_t> player = system->active_player()) {
      run_queued_actions(player, frame);
      return;
    }
    // With no player these actions have nobody to perform them, so they are discarded and the
    // other stages get their turn.
    system->pending_player_actions.clear();
  }
  // 2. The action queue, smallest order first (ties in insertion order).
  while (!system->action_queue.empty()) {
    if (is_waiting()) return;
    // The shared pointer is copied before the erase so the record survives it. Erasing before
    // performing means the action cannot run twice, even if it queues more. A request without a
    // row or a player is dropped and the next one is tried.
    const std::shared_ptr<logic::handover_record_t> request = system->action_queue.begin()->second;
    system->action_queue.erase(system->action_queue.begin());
    const std::shared_ptr<unit::unit_t> player = system->active_player();
    if (request && request->row && player) {
      perform_request(*this, player, frame, request->row, request->first, request->second);
      return;
    }
  }
  // 3. The pending move and its placements.
  if (relocation) {
    if (is_waiting()) return;
    if (!relocation->placements.empty()) {
      const std::shared_ptr<driver::has_push_t> node = presentation ? presentation->main_node() : nullptr;
      // The positions in the rule logic change here at once; the nodes pushed below only show the
      // change. Ids that are gone or are not units are skipped.
      for (const auto& [id, target] : relocation->placements) {
        auto found = system->units.find(id);
        if (found == system->units.end()) continue;
        auto* unit = dynamic_cast<unit::unit_t*>(found->second.get());
        if (!unit) continue;
        unit::area_t& area = unit->has_area_t::area;
        const std::int32_t dx = target.first - area.x0;
        const std::int32_t dy = target.second - area.y0;
        // The eight-way direction of the move; none (-1) keeps the facing.
        std::int32_t facing = step::direction_index_of(static_cast<float>(dx), static_cast<float>(dy));
        if (facing == -1) facing = unit->dir;
        unit->dir = facing;
        // The far corner is exclusive: a unit of size 1 sent to (5, 2) gets the area 5, 2, 6, 3.
        area = {target.first, target.second, target.first + unit->size, target.second + unit->size};
        // Placing hangs from facing, so each unit turns before it is put on its cell. Without a
        // presentation the logic has still moved it.
        if (node) {
          node->push(presentation->face(unit->id, static_cast<std::uint32_t>(facing), false, false))
              ->push(presentation->place_at_cell(unit->id, {target.first, target.second}));
        }
      }
      // The relocation may live on for several frames of steps, and the placements must be applied
      // only once.
      relocation->placements.clear();
    }
    // One step per call: with steps_left at 2, two calls step and return, and the third ends the
    // relocation. If the player is gone, it ends at once whatever is left.
    if (relocation->steps_left > 0) {
      --relocation->steps_left;
      if (const std::shared_ptr<unit::unit_t> player = system->active_player()) {
        const unit::area_t& area = player->has_area_t::area;
        // A rectangle is added only when the player's corner differs from the last one noted, so a
        // step that did not move adds no duplicate. The area's corners become a position with
        // width and height.
        if (area.x0 != relocation->last_x || area.y0 != relocation->last_y) {
          relocation->last_x = area.x0;
          relocation->last_y = area.y0;
          candidate_rects.push_back({area.x0, area.y0, area.x1 - area.x0, area.y1 - area.y0, false});
        }
        last_move_time = GetSeconds();
        walk_plan.reset();
        act::order_list_t orders;
        // A copy, so the direction passed by pointer stays the same even if the move changes the
        // player's dir.
        const std::int32_t direction = player->dir;
        step_move(orders, *player, 0, frame, &direction);
        return;
      }
    }
    // Ended before the phase call, so that call no longer finds a relocation pending. Control then
    // goes on to the command queue in the same frame.
    relocation.reset();
    advance_lowers_phase();
  }
  // 4. The command queue.
  while (!system->command_queue.empty()) {
    if (is_waiting()) return;
    // Unlike the action queue this one is strictly first in, first out. Unusable entries are
    // dropped until one can be performed.
    const std::shared_ptr<logic::queued_action_t> command = system->command_queue.front();
    system->command_queue.pop_front();
    const std::shared_ptr<unit::unit_t> player = system->active_player();
    if (command && command->row && player) {
      perform_request(*this, player, frame, command->row, 0, -1);
      return;
    }
  }
  // 5. The dungeon record's pending event, the parked summon: taken out,
  // its orders played in one run.
  if (data::dungeon_store_t::body(data::dungeon_store()).level_state && !is_waiting()) {
    // No return follows, so the after-action phases below can still run in this frame. The summon
    // is consumed even without a presentation; only the playing is left out.
    act::order_list_t orders;
    step::consume_pending_summon(*system, orders, nullptr);
    if (presentation) battle::presentation().play_orders(*presentation, orders);
  }
  // 6. The after-action phases: every loop stops when a call made no
  // progress, and after a cap of calls per frame.
  if (frame.accepting) {
    // Shared by both loops below, so the cap of 64 covers all phase calls of the frame together.
    int calls = 0;
    auto progress_call = [&]() {
      // Progress means that the phase, the presence of lowers or one of the two turn counters
      // changed. Lowers being replaced by other lowers does not count by itself.
      const std::int32_t phase = lowers_phase;
      const bool had_lowers = lowers != nullptr;
      const std::int32_t first = system->turn_first;
      const std::int32_t second = system->turn_second;
      advance_lowers_phase();
      ++calls;
      return phase != lowers_phase || had_lowers != (lowers != nullptr) || first != system->turn_first ||
             second != system->turn_second;
    };
    // True only when no lowers remain; a call without progress or a reached cap gives false and so
    // keeps the turn loop from starting.
    auto drain = [&]() {
      while (lowers && calls < kPhaseCallCap) {
        if (!progress_call()) return false;
      }
      return !lowers;
    };
    // A turn is pending while the marked pair differs from the current counters; without a mark
    // there is none.
    auto turn_pending = [&]() {
      return turn_mark && (turn_mark[0] != system->turn_first || turn_mark[1] != system->turn_second);
    };
    if (drain()) {
      // Each round first empties the lowers, then makes one more call to move the turn on. Waiting
      // stops this loop, though not the drain inside a round that has begun.
      while (turn_pending() && !is_waiting() && calls < kPhaseCallCap) {
        if (!drain() || !progress_call()) break;
      }
    }
    // Also logged when the work happened to finish exactly on the last permitted call.
    if (calls >= kPhaseCallCap) LogPrintf("main_t: the after-action phases stopped after %d calls this frame", kPhaseCallCap);
  }
  // 7. The late command queue.
  if (!system->late_command_queue.empty()) {
    // Comes before the readiness test, because the end check can add to the wait list and update
    // control through the frame.
    check_battle_end(frame);
    if (frame.enabled && frame.accepting && logic_ready()) {
      while (!system->late_command_queue.empty()) {
        // At most one usable command is performed per frame; unusable ones before it are removed
        // in the same pass.
        const std::shared_ptr<logic::queued_action_t> command = system->late_command_queue.front();
        system->late_command_queue.pop_front();
        const std::shared_ptr<unit::unit_t> player = system->active_player();
        if (command && command->row && player) {
          perform_request(*this, player, frame, command->row, 0, -1);
          // Checked again because the command itself may have removed the last foe or the player.
          check_battle_end(frame);
          break;
        }
      }
    }
  }
}

// Called while the player is in control. It handles the milestones, a one-time pass at the start
// of a turn and the delayed status refresh.
void main_t::floor_upkeep(const frame_input_t& frame) {
  using namespace detail_frame_step;
  system->held_handle.reset();
  if (system->turn_total != system->checked_turn) system->check_milestones(false);
  if (system->first_turn_pending) {
    // Cleared before the conditions are tested, so the chance is used up even when turn_second is
    // not 1 or there is no player.
    system->first_turn_pending = false;
    const std::shared_ptr<unit::unit_t> player = system->active_player();
    if (system->turn_second == 1 && player) {
      // The NPCs that may hide decide again, forced, at the first sub-turn.
      act::order_list_t orders;
      // A shared list of weak pointers, tidied while it is walked. Erasing already yields the next
      // entry, so the iterator must not be advanced again in that case.
      auto& list = unit::hiding_npcs();
      for (auto it = list.begin(); it != list.end();) {
        const std::shared_ptr<unit::npc_unit_t> unit = it->lock();
        if (!unit) {
          it = list.erase(it);
          continue;
        }
        unit->pending_turn_end_orders(orders, 1);
        ++it;
      }
      if (!orders.empty()) {
        // Receives the same order list before it is played, so any orders it adds run together
        // with those of the NPCs.
        turn_step().refresh_player_markers(orders, nullptr, *player, cell_number_of(*player), 0, false);
        if (presentation) battle::presentation().play_orders(*presentation, orders);
      }
    }
  }
  // The status refresh: once, 0.25 s after the step counter changed.
  if (system->idle_turn == system->turn_total) {
    // After a counter change the time starts at 0. With frames of 0.1 s it reaches 0.3 on the
    // third frame, passes 0.25 and triggers the refresh.
    system->idle_time += frame.frame_time;
    if (system->idle_time > kStatusRefreshSeconds) {
      // Adding frame times never lifts minus infinity, so the refresh cannot repeat until a new
      // counter value sets the time back to 0.
      system->idle_time = -std::numeric_limits<double>::infinity();
      const std::shared_ptr<driver::has_push_t> node = presentation ? presentation->main_node() : nullptr;
      for (const auto& [id, object] : system->units) {
        auto* unit = dynamic_cast<unit::unit_t*>(object.get());
        // Written as a negated comparison so that a NaN life is skipped too, along with units
        // below 1.
        if (!unit || !(unit->life() >= 1.0) || unit->is_dying() || turn_step().skip_test(*unit)) continue;
        if (node) node->push(presentation->unit_status_command(unit->id));
      }
    }
  } else {
    system->idle_turn = system->turn_total;
    system->idle_time = 0.0;
  }
}

// Reads the player's commands in a fixed order. A move or item that was handled holds back the
// autosave and also reaches the facing mark at the end.
void main_t::take_commands(frame_input_t& frame) {
  using namespace detail_frame_step;
  // While the debug text is shown, bindings read with this switch are disabled, so typing there
  // does not steer the battle.
  const bool overlay = overlay_showing(*system);
  const data::input_enable_t enable(!overlay);
  // J1, J2. Held bindings.
  if (frame.stick_state != 0) {
    // A tilted stick turns the mode on by itself and leaves no request from the key.
    turn_mode = true;
    turn_request = {};
  } else {
    turn_mode = key_config->action6_a.binding_down_any(enable, mouse_down(3));
    turn_request = key_config->action6_b.binding_pressed(data::input_enable_t(turn_mode && !overlay), mouse_pressed(3));
  }
  diagonal_only = key_config->action5.binding_down_any(enable);
  update_hover();
  if (in_control && !system->pending_units.empty()) system->flush_deferred_turn_ends();
  // J5, J6. Move command and quick item.
  bool handled = false;
  const move_command_t move = decode_move_command(frame);
  if (move.kind != 0) handled = step_by_command(frame, move);
  // The key is decoded even after a handled move, but its value is then not used, so one frame
  // performs at most one of the two.
  if (const value_key_t r = decode_item_key(frame, false); r.value != 0 && !handled) {
    handled = use_entry_by_id(frame, r.value);
  }
  // J7. Autosave after a step.
  if (save_pending() && in_control && !handled) {
    // Waits for a frame in which no move or item was handled, so a further step comes before the
    // save.
    battle_autosave(true, true, false);
    system->hud_refresh = true;
    if (presentation)
      if (const std::shared_ptr<driver::has_push_t> last = presentation->last_node())
        last->push(presentation->make_clear_move_carry_callback());
  }
  // J8, J9. Menu and number keys.
  if (decode_menu_key(frame, false).fired) open_shortcut_menu(frame);
  if (const value_key_t r = decode_number_key(frame, false); r.value != 0) {
    right_button_latch = false;
    open_shortcut_facility(frame, r.value);
  }
  // J10. Log paging.
  if (input_ready) {
    // The wheel and the keys add up: a mark of 3 and a wheel value of 4 give -1, and action11 in
    // the same frame brings that to 0, so nothing pages. Several notches at once count as one. The
    // mark moves only on unconsumed frames, so turning the wheel during a consumed one shows up
    // later.
    std::int32_t d = 0;
    if (frame.unconsumed) {
      const std::int32_t wheel = frame.cursor.wheel;
      if (wheel > wheel_mark) d = -1;
      if (wheel < wheel_mark) d = 1;
      wheel_mark = wheel;
      if (key_config->action10.binding_pressed(enable).fired) d -= 1;
      if (key_config->action11.binding_pressed(enable).fired) d += 1;
    }
    if (d != 0) {
      right_button_latch = false;
      show_screen_and_commit(frame, make_log_click_wait(presentation, d, nullptr));
    }
  }
  // K. Function keys and radar.
  if (in_control && result_open && frame.unconsumed) {
    if (key_just_pressed(kF2Key)) open_battle_menu(frame);
    std::int32_t d = mouse_pressed(2) ? 1 : 0;
    if (key_config->action8.binding_pressed(enable).fired) d -= 1;
    if (key_config->action9.binding_pressed(enable).fired) d += 1;
    if (d != 0) {
      const std::vector<std::int32_t>& values = data::ivalue_values();
      // A variable list too short for this index reads as 0, and 0 is treated as mode 2, so the
      // first step forward gives 3.
      std::int32_t mode = values.size() > static_cast<std::size_t>(kRadarVariable) ? values[kRadarVariable] : 0;
      if (mode == 0) mode = 2;
      const std::int32_t next = next_radar_mode(mode, d);
      data::set_ivalue(kRadarVariable, next);
      // The mode reported back decides whether the input is committed and saved, not the mode
      // asked for.
      const std::int32_t now = presentation ? presentation->set_radar_mode(next) : 1;
      if (now != mode) {
        commit_input(frame, true);
        battle_autosave(true, true, false);
        // Makes latch_input drop the next shared key while the scene is still waiting.
        swallow_shared = true;
      }
    }
  }
  // L. Facing.
  const bool turn_fired = turn_request.fired;
  if (const std::int32_t r = decode_facing(frame).direction; r != -1) {
    const std::shared_ptr<unit::unit_t> player = system->active_player();
    // With no player this is -1, so a decoded direction always differs from it.
    const std::int32_t facing = player ? player->dir : -1;
    if (r != facing && !turn_fired && turn_mode) {
      // Settles the held turn key when it has led to a new facing without being newly pressed in
      // this frame.
      key_config->action6_a.binding_settle_all(data::input_enable_t(true, pointer_captured() == 0));
    }
    turn_player(r, false);
  }
  // M, N, O.
  update_highlight();
  // The guide is made once when all three conditions hold and released as soon as one fails. Its
  // rays start from the player's area at the time it was made.
  if (in_control && result_open && diagonal_only) {
    if (!diagonal_guide) {
      diagonal_guide = std::make_unique<diagonal_guide_t>();
      const std::shared_ptr<unit::unit_t> player = system->active_player();
      if (player) {
        const unit::area_t& a = player->has_area_t::area;
        const stratum::cell_rect_t area{a.x0, a.y0, a.x1, a.y1};
        // The member has the same name as the free function and hides it here, so the namespace
        // must be spelled out.
        diagonal_guide->node = battle::diagonal_guide(*system, &area);
      } else {
        diagonal_guide->node = battle::diagonal_guide(*system, nullptr);
      }
    }
  } else {
    diagonal_guide.reset();
  }
  update_turn_arrows();
  // True when a command was handled or the player is not in control.
  update_facing_mark(!(!handled && in_control));
}

// Follows the pointer from the screen to a ray, to a point on the floor plane and to a cell, then
// gives its offset and direction from the player.
void main_t::update_pointer_pick(const frame_input_t& frame, const unit::unit_t* player) {
  using namespace detail_frame_step;
  pointer_pick_t& p = *pick;
  // 1-3. The cursor.
  p.captured = frame.cursor.captured;
  // The right and bottom edges are exclusive: x = 1279.5 is inside, 1280 is not. A captured
  // pointer counts as input wherever it is.
  const bool inside = frame.cursor.x >= 0.0f && frame.cursor.x < 1280.0f && frame.cursor.y >= 0.0f &&
                      frame.cursor.y < 720.0f;
  p.pointer_input = static_cast<std::uint8_t>(p.captured != 0 || inside);
  p.screen_x = frame.cursor.x;
  p.screen_y = frame.cursor.y;
  // 4. The ray through the pointer meets the floor plane.
  graphic::device_camera_record_t camera;
  // Without a camera the previous hit point stays, and the floor coordinates below are worked out
  // from it again.
  if (graphic::read_device_camera(camera)) {
    // The plane y = 0 with its normal pointing up, computed once and kept as the coefficients 0,
    // 1, 0, 0.
    if (!plane_made_) {
      const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f), normal(0.0f, 1.0f, 0.0f);
      D3DXPLANE plane;
      D3DXPlaneFromPointNormal(&plane, &origin, &normal);
      plane_[0] = plane.a;
      plane_[1] = plane.b;
      plane_[2] = plane.c;
      plane_[3] = plane.d;
      plane_made_ = true;
    }
    // The same pixel at depth 0 and depth 1 gives the two ends of the ray. No world matrix is
    // passed, so both come out in world space.
    const D3DXVECTOR3 ends[2] = {{p.screen_x, p.screen_y, 0.0f}, {p.screen_x, p.screen_y, 1.0f}};
    D3DXVECTOR3 line[2];
    const auto* projection = reinterpret_cast<const D3DXMATRIX*>(&camera.projection);
    const auto* view = reinterpret_cast<const D3DXMATRIX*>(&camera.view);
    D3DXVec3UnprojectArray(line, sizeof(D3DXVECTOR3), ends, sizeof(D3DXVECTOR3), &camera.viewport, projection, view,
                           nullptr, 2);
    D3DXPLANE plane;
    plane.a = plane_[0];
    plane.b = plane_[1];
    plane.c = plane_[2];
    plane.d = plane_[3];
    D3DXVECTOR3 hit;
    // A line parallel to the floor has no intersection; the last hit point is kept then.
    if (D3DXPlaneIntersectLine(&hit, &plane, &line[0], &line[1])) {
      p.hit_x = hit.x;
      p.hit_y = hit.y;
      p.hit_z = hit.z;
    }
  }
  // 5. Floor coordinates and the cell, ties to even.
  p.floor_x = floor_x_of(p.hit_x);
  p.floor_z = floor_z_of(p.hit_z);
  p.cell_x = cell_of(p.floor_x);
  p.cell_y = cell_of(p.floor_z);
  // 6. From the player.
  if (!player) {
    // NaN marks values that have no meaning without a player, and -1 stands for no direction.
    p.player_x = p.player_z = pointer_pick_t::kNaN;
    p.offset_x = p.offset_z = 0.0f;
    p.offset_cells_x = p.offset_cells_y = 0;
    p.angle = pointer_pick_t::kNaN;
    p.direction = -1;
    return;
  }
  const unit::area_t& a = player->has_area_t::area;
  const stratum::float_point_t centre = stratum::rect_center({a.x0, a.y0, a.x1, a.y1});
  p.player_x = centre.x;
  p.player_z = centre.y;
  p.offset_x = p.floor_x - centre.x;
  p.offset_z = p.floor_z - centre.y;
  p.offset_cells_x = cell_of(p.offset_x);
  p.offset_cells_y = cell_of(p.offset_z);
  const stratum::int_point_t own = stratum::to_int_point(centre);
  // In another cell the direction comes from whole cells, so the exact spot within the cell does
  // not matter. In the player's own cell the fractional offset decides.
  if (p.cell_x != own.x || p.cell_y != own.y) {
    // Subtracted as doubles because cell_of may have returned the smallest int32, from which an
    // int subtraction could overflow.
    const float dx = static_cast<float>(static_cast<double>(p.cell_x) - own.x);
    const float dy = static_cast<float>(static_cast<double>(p.cell_y) - own.y);
    // The quarter turn puts angle 0 at decreasing y: dx = 0, dy = -1 gives -pi/2 + pi/2 = 0, and
    // dx = 2, dy = 0 gives pi/2.
    p.angle = std::atan2(dy, dx) + std::numbers::pi_v<float> / 2.0f;
    p.direction = step::direction_index_of(dx, dy);
  } else if (p.offset_x != 0.0f || p.offset_z != 0.0f) {
    p.angle = std::atan2(p.offset_z, p.offset_x) + std::numbers::pi_v<float> / 2.0f;
    p.direction = step::direction_index_of(p.offset_x, p.offset_z);
  } else {
    // Exactly on the centre no direction can be told.
    p.angle = pointer_pick_t::kNaN;
    p.direction = -1;
  }
}

}  // namespace varune::battle

/*
 * Builds and tears down the scene object of a battle, decides from frame to frame whether the
 * player may act, and writes the debug lines about the pointer and the turn counters. make_main
 * allocates the block and runs the constructor, which hooks the scene into the system's
 * containers. From then on input turns a step record into a frame record for on_input, and
 * update_control combines the frame's flags with logic_ready. That gate rests on the turn
 * snapshot, is_waiting and a clock limit; gaining control resets leftover input state and may play
 * the opening voice. The system_t queries reach the scene through a weak pointer and answer false
 * once it is gone.
 */
#include "battle/main/main.h"

#include <cmath>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "battle/records/btText.h"
#include "battle/records/decision_serial.h"
#include "battle/main/utility.h"
#include "battle/ports/presentation_link.h"
#include "battle/ports/widget_stack.h"
#include "battle/unit/unit.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "stratum/grid.h"
#include "vlib/debugdraw.h"
#include "vlib/input_dispatch.h"
#include "vlib/sound_table.h"

namespace varune::battle {

namespace detail_main {

// The result section's first word: -1 while no result is recorded.
bool no_result_recorded() { return data::result_section().first == -1; }

// Bits 16 to 23 of the floor word, whose low 16 bits are the floor number: 0x0003000C gives 3 here
// and floor 12 in play_opening_voice. The value 1 opens the notice in the constructor, and 3
// selects the bosses' lines.
std::uint8_t floor_record_third_byte(const system_t& system) {
  return static_cast<std::uint8_t>((static_cast<std::uint32_t>(system.floor_entry.floor_word) >> 16) & 0xFFu);
}

// The cell number of a cell, or -1 outside the floor.
std::int32_t cell_number(const system_t& system, std::int32_t x, std::int32_t y) {
  const auto width = static_cast<std::uint32_t>(system.floor_entry.width);
  const auto height = static_cast<std::uint32_t>(system.floor_entry.height);
  // The unsigned casts turn a negative coordinate into a huge one, so one comparison per axis
  // rejects both ends, kNoCell included. On a floor 20 wide and 10 high, (3, 2) gives 3 + 2 * 20 =
  // 43, while (-1, 2) gives -1.
  if (static_cast<std::uint32_t>(x) >= width || static_cast<std::uint32_t>(y) >= height) return -1;
  return x + y * system.floor_entry.width;
}

// Debug texts: each fills its line in a stream, then swaps it in.
void hand_over(std::ostringstream& out, basic_string_t<char>& text) {
  basic_string_t<char> line(out.str());
  std::swap(text, line);
}

void pointer_state_text(const main_t& scene, basic_string_t<char>& text) {
  const pointer_pick_t& pick = *scene.pick;
  std::ostringstream out;
  // A captured cursor has its own capitalised wording and is tested first, because pointer_input
  // is also set while captured.
  out << (pick.captured != 0 ? "On Screen" : pick.pointer_input != 0 ? "on screen" : "OffScreen");
  out << " world";
  write_vec3(out, pick.hit_x, pick.hit_y, pick.hit_z);
  out << " screen";
  write_vec2(out, pick.screen_x, pick.screen_y);
  hand_over(out, text);
}

void pointer_floor_text(const main_t& scene, basic_string_t<char>& text) {
  const pointer_pick_t& pick = *scene.pick;
  // The "grid" figures are the internal ones less 2, so an internal 5 shows as 3; grid_text does
  // the same for whole cells.
  auto less_two = [](float v) { return std::isnan(v) ? v : v - 2.0f; };
  std::ostringstream out;
  out << "grid(" << less_two(pick.floor_x) << ',' << less_two(pick.floor_z) << ')';
  std::int32_t cell = -1;
  // Converting NaN to an integer is undefined, so without a floor point the cell stays -1.
  if (!std::isnan(pick.floor_x) && !std::isnan(pick.floor_z)) {
    cell = cell_number(*scene.system, static_cast<std::int32_t>(std::nearbyint(pick.floor_x)),
                       static_cast<std::int32_t>(std::nearbyint(pick.floor_z)));
  }
  out << " internal(" << pick.floor_x << ',' << pick.floor_z << ':' << cell << ')';
  out << " offset";
  write_vec2(out, pick.offset_x, pick.offset_z);
  out << " dir(" << pick.angle << ')';
  hand_over(out, text);
}

void grid_text(const main_t& scene, basic_string_t<char>& text) {
  const pointer_pick_t& pick = *scene.pick;
  const system_t& system = *scene.system;
  auto less_two = [](std::int32_t v) {
    // kNoCell is the smallest integer and passes unchanged, as subtracting 2 would turn it into a
    // large positive cell. The unsigned subtraction keeps other values near that end free of
    // signed overflow.
    return v == pointer_pick_t::kNoCell ? v : static_cast<std::int32_t>(static_cast<std::uint32_t>(v) - 2u);
  };
  std::ostringstream out;
  out << "grid(" << less_two(pick.cell_x) << ',' << less_two(pick.cell_y) << ')';
  out << " internal(" << pick.cell_x << ',' << pick.cell_y << ':' << cell_number(system, pick.cell_x, pick.cell_y)
      << ')';
  out << " offset";
  write_point(out, pick.offset_cells_x, pick.offset_cells_y);
  out << " dir(";
  write_direction(out, pick.direction);
  out << ')';
  out << " turn(" << static_cast<std::uint32_t>(system.turn_second) << ':'
      << static_cast<std::uint32_t>(system.turn_first) << ':' << static_cast<std::uint32_t>(system.turn_total);
  if (system.floor_start_turn != 0) out << '-' << static_cast<std::uint32_t>(system.floor_start_turn);
  out << ')';
  hand_over(out, text);
}

// The frame's record from the scene core's step record.
frame_input_t frame_input_of(const inputter::state_t& step) {
  frame_input_t frame = frame_flags_of(step);
  // Without a cursor the frame keeps its default cursor fields and stick state, but a pending
  // click is still copied below.
  if (const input_info::input_inf_t::cursor_t* cursor = step.cursor) {
    frame.cursor.x = cursor->position.x;
    frame.cursor.y = cursor->position.y;
    frame.cursor.captured = static_cast<std::uint8_t>(pointer_captured() != 0);
    frame.cursor.change = static_cast<std::uint32_t>(cursor->version);
    frame.cursor.wheel = static_cast<std::int32_t>(cursor->wheel_total);
    frame.stick_state = cursor->stick.source == -1 ? 0 : 1;
    // The combined direction is handed on only while the step's input is enabled, unlike the
    // cursor fields above, which are copied regardless.
    if (step.input_enabled) pointer_manager().take_direction(cursor->combined);
  }
  if (const std::optional<click_record_t>& click = pointer_manager().pending_click) frame.click = *click;
  return frame;
}

void maybe_throw_after(std::int32_t step) {
  if (main_test_hooks().throw_after_step == step) throw std::runtime_error("main_t: test failure after a step");
}

// While armed, takes the scene out of the suicider container again (a
// constructor that fails after joining it must not leave a strong pointer
// to a block that is freed without its destructor).
struct suicider_guard_t {
  suicider::node_t* node = nullptr;
  ~suicider_guard_t() {
    if (node) suicider::container_t::detach(*node);
  }
};

}  // namespace detail_main

frame_input_t frame_flags_of(const inputter::state_t& step) {
  frame_input_t frame;
  frame.frame_time = step.frame_time;
  frame.enabled = step.input_enabled;
  frame.active = step.top_running;
  // accepting implies enabled, since input_enabled is part of both.
  frame.accepting = step.foreground && step.input_enabled;
  return frame;
}

main_test_hooks_t& main_test_hooks() {
  static main_test_hooks_t hooks;
  return hooks;
}

driver_sounds_t& driver_sounds() {
  // Handles are released at once: the sounds play to their end.
  static driver_sounds_t sounds{
      [](const char* name, float volume) { (void)sound::play(name, volume); },
      [](const std::vector<sound::voice_t>& voices) { (void)sound::play_voice(voices, 1.0f); },
  };
  return sounds;
}

// `self` points to storage whose object does not exist until this constructor runs. The system,
// the presentation and the turn pair are kept as plain pointers, so they must outlive their use by
// the scene. pick can be initialised from pointer_pick because that member is declared before it.
main_t::main_t(const std::shared_ptr<main_t>& self, system_t& owner, std::int32_t* turn_pair)
    : _has_weak_this_t<main_t>(self),
      key_config(&data::current_key_config()),
      system(&owner),
      presentation(owner.interface.get()),
      turn_mark(turn_pair),
      pointer_pick(std::make_unique<pointer_pick_t>()),
      pick(pointer_pick.get()) {
  result_open = detail_main::no_result_recorded();
  // 2. The inputter container (a weak entry).
  push_weak_entry(owner.input_list, self);
  detail_main::maybe_throw_after(2);
  // 3. The suicider container: the only strong reference.
  suicider::container_t::adopt(owner.owned, self);
  // Armed only after adopt: a failure before this point leaves just a weak entry behind, which
  // expires by itself, while a later one must also take back the strong reference.
  detail_main::suicider_guard_t guard{this};
  detail_main::maybe_throw_after(3);
  // 4. The scene's node list.
  owner.scene_nodes.push_back(std::weak_ptr<void>(self));
  detail_main::maybe_throw_after(4);
  // 5. The three debug texts, in this order.
  if (owner.debug) {
    // The three callbacks capture the plain `this`, so the scene must not go away while they can
    // still be called. Their handles are kept in debug_text_handles, which the destructor clears.
    debug_text_handles.push_back(
        owner.debug->raw_push([this](basic_string_t<char>& text) { detail_main::pointer_state_text(*this, text); }));
    debug_text_handles.push_back(
        owner.debug->raw_push([this](basic_string_t<char>& text) { detail_main::pointer_floor_text(*this, text); }));
    debug_text_handles.push_back(
        owner.debug->raw_push([this](basic_string_t<char>& text) { detail_main::grid_text(*this, text); }));
  }
  detail_main::maybe_throw_after(5);
  // 6. The opening notice.
  if (detail_main::floor_record_third_byte(owner) == 1) open_opening_notice();
  detail_main::maybe_throw_after(6);
  // Nothing after this can fail, so the guard is disarmed and the container keeps its strong
  // reference to the scene.
  guard.node = nullptr;
  ++main_test_hooks().constructed;
}

// An empty text leaves neither a log entry nor a box. The box is held only weakly in wait_list:
// is_waiting reports true while it lives, and the scene does not prolong its life.
void main_t::open_opening_notice() {
  if (!presentation) return;
  const basic_string_t<char> text = to_narrow_text(to_wstring(*bt_text_find(6, 0)));
  if (text.empty()) return;
  if (auto node = presentation->main_node()) node->push(presentation->post_log(decision_serial(), text));
  std::weak_ptr<const void> box = presentation->make_notice_msgbox(text);
  wait_list.push_back(std::move(box));
}

main_t::~main_t() {
  ++main_test_hooks().destroyed;
  unregister_key_tables();
  relocation.reset();
  facing_mark.mark.reset();
  candidate_rects.clear();
  diagonal_guide.reset();
  turn_arrows.reset();
  hover.highlights.clear();
  // The alias is cleared before its owner, so that pick does not dangle during the rest of the
  // teardown.
  pick = nullptr;
  pointer_pick.reset();
  lowers.reset();
  walk_plan.reset();
  wait_list.clear();
  debug_text_handles.clear();
  self.reset();
}

// A slot of 0 means not registered. Zeroing each slot after its removal makes a second call
// harmless, such as the destructor's after an earlier explicit one. Note the pairing: slot b
// belongs to registry 1, c to 2 and a to 0.
void main_t::unregister_key_tables() {
  if (key_slot_b != 0) {
    key_table_registry(1).remove(key_slot_b);
    key_slot_b = 0;
  }
  if (key_slot_c != 0) {
    key_table_registry(2).remove(key_slot_c);
    key_slot_c = 0;
  }
  if (key_slot_a != 0) {
    key_table_registry(0).remove(key_slot_a);
    key_slot_a = 0;
  }
}

// Only expired entries at the back are dropped, which is enough: the list ends up empty exactly
// when no entry is alive. With a dead entry followed by a live one both stay and the scene waits;
// once the second dies too, one call removes both.
bool main_t::is_waiting() {
  while (!wait_list.empty() && wait_list.back().expired()) wait_list.pop_back();
  if ((presentation && !presentation->blocking_drained()) || !wait_list.empty() || system->busy) return true;
  if (system->menu_open) {
    // With menu_open set, an empty widget stack also counts as waiting, so the flag falls only
    // when the system's own menu is the top widget. This query therefore changes state.
    const void* top = widget_stack_top();
    const std::shared_ptr<void> own = system->menu_widget.lock();
    if (!top || top != own.get()) return true;
    system->menu_open = false;
  }
  return false;
}

bool main_t::logic_ready() {
  // The snapshot is compared first, so a stale or null pair answers false without running
  // is_waiting and its side effects.
  if (!turn_mark || turn_mark[0] != system->turn_first || turn_mark[1] != system->turn_second) return false;
  if (is_waiting()) return false;
  return GetSeconds() > hold_until;
}

// While in_control is set the gate is not evaluated again, so a wait that began since the last
// update_control does not yet block a command.
bool main_t::can_command() { return in_control || logic_ready(); }

bool main_t::input_logic_ready(const frame_input_t& frame) {
  return frame.enabled && frame.accepting && logic_ready();
}

void main_t::update_control(const frame_input_t& frame) {
  const bool ready = frame.enabled && frame.accepting && logic_ready();
  bool control = ready && system->has_player();
  if (input_ready != ready) {
    input_ready = ready;
    // Taking the wheel total at the moment input becomes ready leaves out the turns made before
    // it: if the total moved from 5 to 8 during a wait, counting starts at 8.
    if (ready) wheel_mark = frame.cursor.wheel;
  }
  // Skipped only while control is held and stays held. If control is true inside this block,
  // in_control is still false, so a pending press can delay gaining control but cannot take it
  // away.
  if (!(control && in_control)) {
    FramePressRecord& press = GetFramePressRecord();
    if (control && press.index >= 0) {
      // A press of the frame loop still pending (index 0 is the first
      // entry): control waits a frame.
      press.reset();
      control = false;
    }
    if (in_control != control) {
      in_control = control;
      if (control) {
        last_move_time = 0.0;
        turn_request = {};
        walk_plan.reset();
        // Resetting one coordinate is enough to make the next hover update evaluate again, even if
        // the pointer has not moved.
        hover.last_x = pointer_pick_t::kNoCell;
        const bool overlay_showing = system->debug && system->debug->text_shown();
        // While the debug overlay shows its text, the bindings are settled with listening not
        // allowed.
        key_config->settle_all_bindings(!overlay_showing);
        const DIApplication* in = DIApplication::Current();
        // The high bit of a DirectInput button byte means held down. A left button still held
        // keeps last_step_kind across the wait; otherwise, or without an input object, it returns
        // to 0.
        const bool left_down = in && (in->mouse.rgbButtons[0] & 0x80) != 0;
        if (!left_down) last_step_kind = 0;
        if (system->opening_pending) {
          // Cleared before the call, so the opening voice is tried once, at the first gain of
          // control after the flag was set.
          system->opening_pending = false;
          play_opening_voice();
        }
      }
    }
  }
  result_open = detail_main::no_result_recorded();
}

// Input a command took is taken from the nodes after the scene as well, so
// that a screen the command opened does not take the same press.
void main_t::input(inputter::state_t& step) {
  if (on_input(detail_main::frame_input_of(step))) step.input_enabled = false;
}

// The dungeon record's stored floor number and pending-notice flag
// (elements 42 and 15 of its saved list).
std::int32_t& stored_floor_number(data::dungeon_t& record) { return record.ints[7]; }
bool& pending_floor_notice(data::dungeon_t& record) { return record.flags[0]; }

void main_t::play_opening_voice() {
  std::vector<sound::voice_t> voices;
  const auto floor_number = static_cast<std::int32_t>(system->floor_entry.floor_word & 0xFFFF);
  data::dungeon_t& dungeon = data::dungeon_store_t::body(data::dungeon_store());
  // The number is stored before the lines are collected, so the bosses speak once per arrival.
  // With floor word 0x0003000C and 11 stored, 12 is stored and the boss lines are gathered; a
  // further call finds 12 and falls through to the pending notice. When this branch is taken, that
  // notice flag stays set for a later call.
  if (detail_main::floor_record_third_byte(*system) == 3 && stored_floor_number(dungeon) != floor_number) {
    stored_floor_number(data::dungeon_store_t::body_for_change(data::dungeon_store())) = floor_number;
    // The bosses' floor-entry lines.
    for (const auto& [id, object] : system->units) {
      auto* unit = dynamic_cast<unit::unit_t*>(object.get());
      if (unit && unit->type_word().is_boss()) unit->append_voice_entries(voices, 1, 0);
    }
  } else if (pending_floor_notice(dungeon)) {
    pending_floor_notice(data::dungeon_store_t::body_for_change(data::dungeon_store())) = false;
    voices = system->player_voice_request(1);
  }
  // Nothing collected: no voice call.
  if (!voices.empty() && driver_sounds().play_voice_choice) driver_sounds().play_voice_choice(voices);
}

// ---- creation ----

std::shared_ptr<main_t> make_main(system_t& system, std::int32_t* turn_pair) {
  using block_t = pre_shared::detail::_block_t<main_t>;
  auto* block = new block_t;
  // Should the control block fail to allocate, the deleter frees the block.
  std::shared_ptr<main_t> self(block->object(), pre_shared::detail::_deleter_t<main_t>{block});
  // A throwing constructor unwinds through `self`: the deleter then frees the
  // block without a destructor call.
  ::new (static_cast<void*>(block->storage)) main_t(self, system, turn_pair);
  // Set only after the constructor has returned, because the deleter destroys the object only when
  // this flag is set and otherwise just frees the block.
  block->constructed = true;
  if (auto* weak_part = dynamic_cast<pre_shared::detail::_has_weak_this_t<main_t>*>(self.get())) {
    static_cast<main_t*>(weak_part)->set_weak_this(self);
  }
  return self;
}

// ---- the system's view of the scene ----

bool system_t::logic_ready() {
  // The locked pointer keeps the scene alive for the length of the call; the two queries below do
  // the same.
  const std::shared_ptr<main_t> scene = main.lock();
  return scene && scene->logic_ready();
}

bool system_t::can_command() {
  const std::shared_ptr<main_t> scene = main.lock();
  return scene && scene->can_command();
}

bool system_t::main_mode_active() {
  const std::shared_ptr<main_t> scene = main.lock();
  return scene && scene->relocation != nullptr;
}

void system_t::flush_deferred_turn_ends() {
  // Strong pointers keep the units alive while their orders are collected; units already gone are
  // skipped.
  std::map<gameid::UNIT_ID, std::shared_ptr<unit::unit_t>> live;
  for (const auto& [id, weak] : pending_units) {
    if (auto unit = weak.lock()) live.emplace(id, std::move(unit));
  }
  // Emptied before the units are asked for their orders, so a unit queued during that loop stays
  // for the next flush and the loop does not walk a map that is changing.
  pending_units.clear();
  act::order_list_t orders;
  for (const auto& [id, unit] : live) unit->pending_turn_end_orders(orders, 0);
  if (interface) presentation().play_orders(*interface, orders);
}

}  // namespace varune::battle

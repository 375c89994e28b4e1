#pragma once
// The running battle scene: one object per run of the battle loop, made by
// `_BTL_Run`'s start callable and held weakly by the battle system. It sits
// in the system's inputter container (its per-frame handler), its suicider
// container (the only strong reference) and its scene node list, keeps the
// state between the player's commands and the rule logic, and answers the
// gate of the logic: whether anything is still shown or open
// (`is_waiting`) and whether the logic may run its next step
// (`logic_ready`).
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "battle/act/order.h"
#include "battle/main/keycfg.h"
#include "battle/scene/system.h"
#include "vlib/input_dispatch.h"
#include "vlib/inputter.h"
#include "vlib/pre_shared.h"
#include "vlib/suicider.h"

namespace varune::info {
struct skillinf_t;
}
namespace varune::battle::logic {
class skill_use_t;
}

namespace varune::battle {

// Where the mouse pointer points on the floor (updated each frame by the
// per-frame handler; shown by the debug texts).
struct pointer_pick_t {
  static constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  static constexpr std::int32_t kNoCell = std::numeric_limits<std::int32_t>::min();

  float screen_x = kNaN, screen_y = kNaN;
  float hit_x = kNaN, hit_y = kNaN, hit_z = kNaN;  // where the pointer's ray meets the floor plane
  float floor_x = kNaN, floor_z = kNaN;            // that point along the floor's width and height
  std::int32_t cell_x = kNoCell, cell_y = kNoCell;  // nearest integer, ties to even
  float player_x = kNaN, player_z = kNaN;           // the player's centre
  float offset_x = 0.0f, offset_z = 0.0f;           // pointer point minus the player's centre
  std::int32_t offset_cells_x = 0, offset_cells_y = 0;
  float angle = kNaN;          // atan2(dy, dx) + pi/2
  std::int32_t direction = -1;  // eight-way; -1 without a player
  std::int32_t word_a = 0, word_b = 0;  // kept by the movement decoder
  std::uint8_t captured = 0;    // the cursor's captured byte
  std::uint8_t pointer_input = 0;  // captured, or inside the 1280 x 720 screen
};

// What the pointer designates: the hovered rectangle, its highlight list
// and the pointer position of the last turn.
struct hover_block_t {
  bool valid = false;
  std::vector<std::shared_ptr<void>> highlights;
  // The last pointer cell; kNoCell forces a new evaluation.
  std::int32_t last_x = pointer_pick_t::kNoCell, last_y = pointer_pick_t::kNoCell;
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // end-exclusive
  bool own = false;        // the rectangle is the player's own
  bool no_target = true;   // clear while the hover lies in a direction from the player
  float saved_x = -1.0f, saved_y = -1.0f;
};

// A candidate rectangle of the after-action pass.
struct candidate_rect_t {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool stepped = false;
};

// The delayed facing mark.
struct facing_mark_t {
  double due = 0.0;
  std::int32_t facing = -1;
  std::shared_ptr<void> mark;
};

// Type-ahead latches: presses kept while the scene waits, honoured within
// 0.3 s of their time.
struct pointer_latch_t {
  double time = -DBL_MAX;
  std::int32_t cell = -1;
  bool set = false;
};
struct press_latch_t {
  double time = -DBL_MAX;
  std::uint8_t fired = 0;
  std::uint8_t shared = 0;
};
struct value_latch_t {
  double time = -DBL_MAX;
  std::int32_t value = 0;
  bool shared = false;
};

// The turn-mode arrows and the diagonal guide (drawn by the hover and
// movement steps).
struct turn_arrows_t {
  std::shared_ptr<void> arrows;
  std::shared_ptr<void> facing;
};
struct diagonal_guide_t {
  std::shared_ptr<void> node;
};

class main_t : public suicider::node_t,
               public suicider::has_on_suicide,
               public inputter::node_t,
               public pre_shared::detail::_has_weak_this_t<main_t> {
 public:
  struct lowers_t;

  // Made through make_main only: `self` is the pointer under construction.
  main_t(const std::shared_ptr<main_t>& self, system_t& system, std::int32_t* turn_pair);
  ~main_t() override;

  // suicider::has_on_suicide: nothing to do.
  void on_suicide(bool) override {}
  // The per-frame handler (the scene core calls it once per frame).
  void input(inputter::state_t& step) override;
  // The per-frame handler on the frame's record; true when a command took
  // the frame's input.
  bool on_input(const frame_input_t& frame);

  // Removes the key configuration from the three key-table registries.
  void unregister_key_tables();
  // True while the scene must not start anything new: a wait entry is
  // alive, the blocking timeline still plays a command, the system is busy or
  // a foreign menu is on top (the own menu back on top clears the flag).
  bool is_waiting();
  // The turn snapshot equals the system's counters, nothing waits and the
  // clock is strictly after hold_until.
  bool logic_ready();
  // in_control, or else logic_ready.
  bool can_command();
  bool input_logic_ready(const frame_input_t& frame);
  // The per-frame update of input_ready and in_control.
  void update_control(const frame_input_t& frame);

  std::weak_ptr<main_t> weak_self() const { return weak_this_; }

  // --- command keys: capture mode tests the live input, take mode hands
  // back the latched result when it is at most 0.3 s old ---
  struct menu_key_t {
    bool fired = false;
    bool shared = false;
  };
  struct value_key_t {
    std::int32_t value = 0;  // 0: none
    bool shared = false;
  };
  menu_key_t decode_menu_key(const frame_input_t& frame, bool capture);
  value_key_t decode_number_key(const frame_input_t& frame, bool capture);
  value_key_t decode_item_key(const frame_input_t& frame, bool capture);

  // --- command commit and screens ---
  // "se001" when asked; the frame's input consumed; the end-of-step check.
  void commit_input(frame_input_t& frame, bool play_sound);
  // A live screen goes on the window stack and into wait_list ("se001").
  bool show_screen(const std::weak_ptr<void>& screen);
  bool show_screen_and_commit(frame_input_t& frame, const std::weak_ptr<void>& screen);
  void open_battle_menu(frame_input_t& frame);

  // --- step bridges: one unit step each, its orders played at once ---
  void step_move(act::order_list_t& orders, unit::unit_t& player, std::uint8_t move_flag, frame_input_t& frame,
                 const std::int32_t* direction);
  void step_stay(act::order_list_t& orders, unit::unit_t& player, std::uint8_t move_flag, frame_input_t& frame,
                 const std::int32_t* aim);
  void step_walk(act::order_list_t& orders, unit::unit_t& player, std::uint8_t move_flag, frame_input_t& frame,
                 const std::uint8_t* operand);
  void step_action(act::order_list_t& orders, unit::unit_t& player, std::uint8_t move_flag, frame_input_t& frame,
                   logic::skill_use_t& context);
  void step_idle(act::order_list_t& orders, unit::unit_t& player, std::uint8_t move_flag, frame_input_t& frame,
                 const std::uint8_t* operand);

  // One step of the after-action phases (battle/main/after_action.h).
  void advance_lowers_phase();
  // --- the player's commands: each becomes one step of the rule logic ---
  // kind 1 move, 2 stay, 3 walk on; the direction of a move or the aim of
  // a stay (-1: none).
  struct move_command_t {
    std::int32_t kind = 0;
    std::int32_t direction = -1;
  };
  // A chosen action: resolved and played at once when its entry says so
  // and it has no target, else through step_action.
  void perform_player_action(const std::shared_ptr<unit::unit_t>& player, frame_input_t& frame,
                             logic::skill_use_t& context);
  // The system's queued player actions, all in this frame: every one but
  // the last resolved directly, the last through the unit step.
  void run_queued_actions(const std::shared_ptr<unit::unit_t>& player, frame_input_t& frame);
  // The quick command: the skill entry of that id through the battle io;
  // "se003" and false when it is missing or refused.
  bool use_entry_by_id(frame_input_t& frame, std::int32_t id);
  // A move, stay or walk-on command; true when a step started.
  bool step_by_command(frame_input_t& frame, const move_command_t& command);
  // Turns the player in place (restarting the move timing); `rehover`
  // makes the next frame evaluate the hover again.
  void turn_player(std::int32_t direction, bool rehover);
  // The turn arrows exist while the turn binding is held in control;
  // refresh rebuilds both nodes of existing ones.
  void update_turn_arrows();
  void refresh_turn_arrows();
  // Rebuilds the highlight list from the hover and turns the player toward
  // a hovered target when the pointer moved.
  void update_highlight();

  // --- movement and facing input ---
  // Once a frame: a move (1, direction), stay (2) or walk-on (3) command
  // from the bindings, clicks and the held left button; {0, -1} for none.
  move_command_t decode_move_command(frame_input_t& frame);
  // A turn without acting: from a click, the automatic turn toward a
  // target, or the pointer hovering (hover true); direction -1 for none.
  struct facing_command_t {
    std::int32_t direction = -1;
    bool hover = false;
  };
  facing_command_t decode_facing(frame_input_t& frame);
  // The direction of a click (-1: none); a click not immediate counts only
  // 0.1 s after the last move or turn. A taken click is consumed.
  std::int32_t take_click_direction(const click_record_t& click, bool allow_straight);
  // The frame's click into the process-wide click state; false (and the
  // repeat reset) without a usable click.
  bool click_context(const frame_input_t& frame, bool allowed);
  void arm_click_repeat(const frame_input_t& frame);
  // Recomputes the hover when the pointer's cell changed.
  void update_hover();
  // The delayed area mark in front of the player.
  void update_facing_mark(bool hide);

  // The pointer's floor point, cell and direction from the player.
  void update_pointer_pick(const frame_input_t& frame, const unit::unit_t* player);

  // --- fields, in order ---
  data::KEYCFG* key_config;
  system_t* system;
  Interface::interface_t* presentation;
  std::vector<std::shared_ptr<void>> debug_text_handles;
  std::vector<std::weak_ptr<const void>> wait_list;
  // The busy token that keeps the battle scene running (on top of the
  // story screens) while this main lives; handed over by the start of the
  // battle main.
  std::shared_ptr<const void> scene_hold;
  std::int32_t wheel_mark = 0;
  std::int32_t pointer_word = 0;  // written by the movement decoder before it is read
  double last_move_time = 0.0;
  std::int32_t* turn_mark;
  std::unique_ptr<click_record_t> walk_plan;
  bool input_ready = false;
  bool in_control = false;
  bool result_open = true;
  bool defeat_watch = true;
  std::int32_t last_step_kind = 0;  // 0 none, 1 move, 2 stay, 3 walk on, 4 action, 5 idle step
  std::int32_t lowers_phase = 0;
  std::shared_ptr<lowers_t> lowers;
  bool right_button_latch = false;
  std::unique_ptr<pointer_pick_t> pointer_pick;
  pointer_pick_t* pick;  // a plain alias of pointer_pick
  hover_block_t hover;
  bool turn_mode = false;
  std::unique_ptr<turn_arrows_t> turn_arrows;
  data::press_t turn_request;
  bool diagonal_only = false;
  std::unique_ptr<diagonal_guide_t> diagonal_guide;
  std::vector<candidate_rect_t> candidate_rects;
  facing_mark_t facing_mark;
  bool buffered = false;
  bool swallow_shared = false;
  pointer_latch_t pointer_latch;
  press_latch_t confirm_latch;
  press_latch_t menu_latch;
  value_latch_t number_latch;
  value_latch_t item_latch;
  double hold_until = 0.0;
  std::int32_t key_slot_b = 0;
  std::int32_t key_slot_c = 0;
  std::int32_t key_slot_a = 0;
  std::unique_ptr<relocation_t> relocation;

 private:
  friend std::shared_ptr<main_t> make_main(system_t& system, std::int32_t* turn_pair);
  void set_weak_this(const std::shared_ptr<main_t>& self) { weak_this_ = self; }
  void open_opening_notice();
  void play_opening_voice();
  // The per-frame step's parts.
  void latch_input(const frame_input_t& frame);
  void run_logic_part(frame_input_t& frame);
  void floor_upkeep(const frame_input_t& frame);
  void take_commands(frame_input_t& frame);
  void function_keys(frame_input_t& frame);
  void bridge_end(act::order_list_t& orders, frame_input_t& frame, std::int32_t kind);
  // The end watch, the cut-in queues, the debug commands and the shortcut
  // screens; later_part logs a piece that has no body yet (the cell notice)
  // once, and main_test_hooks records the call.
  void check_battle_end(frame_input_t& frame);
  bool queue_cut_ins(const char* kind);
  bool run_debug_commands(frame_input_t& frame);
  void open_shortcut_menu(frame_input_t& frame);
  void open_shortcut_facility(frame_input_t& frame, std::int32_t number);
  void later_part(const char* name);
  // The floor plane of the pointer pick, made once.
  bool plane_made_ = false;
  float plane_[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// The frame's time and input flags from a step record, without the cursor
// and the click (the scene adds those; a menu acting for the battle does
// not).
frame_input_t frame_flags_of(const inputter::state_t& step);

// Makes the scene (one block: the constructed flag and the object; the
// deleter destroys only a constructed object). A constructor that throws
// leaves no scene behind and the exception goes on.
std::shared_ptr<main_t> make_main(system_t& system, std::int32_t* turn_pair);

// Registers a node in an inputter container: unless the container is being
// walked, expired entries leave its front (and its back) first; then the
// node is appended and its own link set. Returns a copy of the node pointer.
template <class T>
std::shared_ptr<T> push_weak_entry(inputter::container_t& list, const std::shared_ptr<T>& node) {
  list.purge_front();
  // The add purges nothing more during a walk, and sets the node's link.
  list.add(std::shared_ptr<inputter::node_t>(node));
  return node;
}

// The process-wide click state of the movement decoder: the last floor
// click with its repeat and first due times, the arming byte, and when
// the left button's hold started (0 while it is up).
struct click_state_t {
  click_record_t click;
  double repeat_time = 0.0;
  double first_due = 0.0;
  bool armed = false;
  double hold_start = 0.0;
};
click_state_t& click_state();

// The margin of the facing and hover searches: the unit's sight reach,
// applied only while the unit stands on a blocked cell.
struct reach_flags_t {
  std::int32_t value = 0;
  bool blocked = false;
};
reach_flags_t facing_reach_flags(const unit::unit_t& unit);

// Test hooks of the scene's construction and destruction.
struct main_test_hooks_t {
  std::int32_t constructed = 0;  // constructors that returned
  std::int32_t destroyed = 0;    // destructors run
  std::int32_t throw_after_step = 0;  // 2..6: the constructor throws after that step
  // The scene's calls into a piece that has no body yet (the cell notice),
  // in order ("name args").
  std::vector<std::string> later_calls;
  // Calls of the after-action phase step.
  std::int32_t phase_calls = 0;
  // The traps handed to the trap sequence, in order ("id not_stepped").
  std::vector<std::string> sprung;

  // Unit searches of the hover, the automatic turn and the facing mark.
  std::int32_t unit_searches = 0;
};
main_test_hooks_t& main_test_hooks();

// The driver's direct sounds (the program plays them; tests record them).
struct driver_sounds_t {
  std::function<void(const char* name, float volume)> play;
  std::function<void(const std::vector<sound::voice_t>& voices)> play_voice_choice;
};
driver_sounds_t& driver_sounds();

}  // namespace varune::battle

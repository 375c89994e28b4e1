// The player's commands of the battle scene: a chosen action, the queued
// player actions, the quick command by entry id and the move, stay and
// walk-on commands; and turning the player in place.
#include <cstdint>
#include <memory>
#include <utility>

#include "battle/act/orders.h"
#include "battle/btText.h"
#include "battle/decision_serial.h"
#include "battle/lifecycle.h"
#include "battle/logic/controllers.h"
#include "battle/logic/entry.h"
#include "battle/logic/follow_ups.h"
#include "battle/logic/predicates.h"
#include "battle/logic/use.h"
#include "battle/main/battle_io.h"
#include "battle/main/main.h"
#include "battle/ports/driver.h"
#include "battle/ports/presentation_link.h"
#include "battle/ports/turn_step.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace varune::battle {

namespace detail_player_action {

// The entry's flag byte 80: bit 0 resolves the action directly, bit 1
// keeps a relocation record after it.
// Entry kind of the partner actions and the two partners' unit rows.
constexpr std::uint32_t kPartnerKind = 0x14;
constexpr std::int32_t kFirstPartner = 10;
constexpr std::int32_t kSecondPartner = 20;
// The player may not move: notice texts by the int record 0x24000007.
constexpr std::int32_t kNoMoveText = 136;
constexpr std::int32_t kNoMoveHeldText = 137;
constexpr condition_id kHeldRecord = 0x24000007;
// The auto-target byte stays set only with passive kind 27.
constexpr std::int32_t kKeepAutoTarget = 27;
constexpr double kQueueBoosterSeconds = 0.1;

// A missing row counts as having no flags, so callers need not test it first.
bool row_flag(const info::skillinf_t* row, info::fields::flag_t flag) { return row && row->has(flag); }

// Read-and-clear of the player controller's auto-target byte.
std::uint8_t controller_flag(unit::unit_t& unit) {
  logic::pc_t& pc = logic::unit_controller(unit);
  // The result is read after this clearing: without passive 27 the caller gets 0 even if the byte
  // was set, and with it a set byte gives 1 and stays set.
  if (pc.player_mode && !unit.has_passive(kKeepAutoTarget)) pc.player_mode = false;
  return static_cast<std::uint8_t>(pc.player_mode ? 1 : 0);
}

// The player's movement flag handed to the unit step (the player's unit
// never skips the NPCs).
constexpr std::uint8_t kPlayerMoveFlag = 0;

basic_string_t<char> game_text(std::int32_t group, std::int32_t id) {
  const text_handle_t* text = bt_text_find(group, id);
  return text ? to_narrow_text(to_wstring(*text)) : basic_string_t<char>();
}

void play_sound(const char* name) {
  if (driver_sounds().play) driver_sounds().play(name, 1.0f);
}

// Held by the move callback: the presentation and the move token, weakly.
struct move_token_hold_t {
  Interface::interface_t* presentation = nullptr;
  std::weak_ptr<void> token;
};

}  // namespace detail_player_action

// Resolves the chosen action in one of two ways. A row that acts at once and has no living
// preferred target is executed here, its orders played and the input committed. Everything else
// goes through step_action with the auto-target flag.
void main_t::perform_player_action(const std::shared_ptr<unit::unit_t>& player, frame_input_t& frame,
                                   logic::skill_use_t& context) {
  using namespace detail_player_action;
  if (!player) return;
  const info::skillinf_t* entry = context.first_row;
  // The partner variant of a kind-0x14 entry, unless one is preset.
  if (entry && (static_cast<std::uint32_t>(entry->id()) >> 24) == kPartnerKind && context.user_name_id == 0 &&
      data::exist_section().size() >= 2) {
    // A player without a row gets id 0, which matches neither partner. Both tests below read
    // info_id and not user_name_id, so 10 gives 20 and 20 gives 10 without the second undoing the
    // first.
    const std::int32_t info_id = player->current_row ? player->current_row->id() : 0;
    if (info_id == kFirstPartner) context.user_name_id = kSecondPartner;
    if (info_id == kSecondPartner) context.user_name_id = kFirstPartner;
  }
  act::order_list_t orders;
  // expired() is also true for a target that was never set, so this path takes untargeted uses as
  // well as those whose target is gone.
  if (row_flag(entry, info::fields::skill::acts_at_once) && context.preferred_target.expired()) {
    std::unique_ptr<relocation_t> moved;
    // The cell is read before the action runs, because the action may move the player; a
    // relocation record made below needs the starting cell.
    const std::int32_t x = player->has_area_t::area.x0;
    const std::int32_t y = player->has_area_t::area.y0;
    logic::execute_action_fresh(orders, *player, context, &moved, 0);
    // An action without orders ends here: nothing is saved or played, and the input is not
    // committed.
    if (orders.empty()) return;
    battle_autosave(true, true, false);
    if (presentation) battle::presentation().play_orders(*presentation, orders);
    last_step_kind = 4;
    lowers_phase = 0;
    commit_input(frame, false);
    // The action may have filled moved itself; the flag makes a record from the starting cell only
    // when it did not.
    if (row_flag(entry, info::fields::skill::makes_relocation) && !moved) {
      moved = std::make_unique<relocation_t>();
      moved->last_x = x;
      moved->last_y = y;
    }
    if (moved) {
      relocation = std::move(moved);
    } else if (logic::skill_stop_reason(*player) != 0) {
      ++system->turn_first;
    }
    return;
  }
  step_action(orders, *player, controller_flag(*player), frame, context);
}

// Drains the pending actions in order and gathers their orders, so that saving, playing and
// committing happen once for the whole run. With three valid actions queued, the first two go
// through execute_action alone and the third, which leaves the queue empty, through the unit step.
void main_t::run_queued_actions(const std::shared_ptr<unit::unit_t>& player, frame_input_t& frame) {
  using namespace detail_player_action;
  right_button_latch = false;
  system->clear_action_marks();
  act::order_list_t orders;
  // Without a player the queue keeps its actions, though the latch and the marks are already
  // cleared.
  if (!player) return;
  const std::uint8_t flag = controller_flag(*player);
  bool save_after = false;
  auto& queue = system->pending_player_actions;
  while (!queue.empty()) {
    const std::shared_ptr<logic::queued_action_t> element = std::move(queue.front());
    // Popped before the action runs, so the empty test below tells whether this is the last one.
    // Anything the action itself queues is picked up by a later pass of the loop.
    queue.pop_front();
    if (!element) continue;
    // One element with this mark is enough to save after the whole run.
    save_after = save_after || element->queue_was_empty;
    logic::skill_use_t context(element->row, 0, 0, nullptr, 0);
    act::order_list_t step_orders;
    if (queue.empty()) {
      turn_step().run_unit_step_with_action(step_orders, *player, flag, context);
    } else {
      logic::reset_action_marks(player.get());
      logic::execute_action(step_orders, *player, context, nullptr, nullptr, 0);
    }
    orders.insert(orders.end(), step_orders.begin(), step_orders.end());
  }
  if (save_after) battle_autosave(false, true, false);
  if (presentation) battle::presentation().play_orders(*presentation, orders);
  last_step_kind = 4;
  lowers_phase = 0;
  commit_input(frame, false);
  system->add_booster(kQueueBoosterSeconds);
}

// Asks the driver whether the entry can be used and then uses it. An unknown id, a refusal and a
// use that returns -1 all end in the same sound and false.
bool main_t::use_entry_by_id(frame_input_t& frame, std::int32_t id) {
  using namespace detail_player_action;
  right_button_latch = false;
  if (const info::skillinf_t* entry = info::skill_table().find(id)) {
    // One battle interface for the question and the use (it raises the
    // serial once).
    io_t io(*system, weak_self());
    driver_port& port = driver();
    if (port.can_use_entry(io, *entry) && port.use_entry(io, *entry, frame) != -1) {
      swallow_shared = true;
      // Marks the frame's input as spent, so that decode_move_command gives no command and
      // decode_facing skips its click step for this frame.
      frame.unconsumed = false;
      return true;
    }
  }
  play_sound("se003");
  return false;
}

// Carries out the commands that decode_move_command builds. It returns false, without setting
// swallow_shared, when there is no player, the kind is not listed, or can_act refuses a step or a
// walk; a stay is not tested for that here.
bool main_t::step_by_command(frame_input_t& frame, const move_command_t& command) {
  using namespace detail_player_action;
  right_button_latch = false;
  const std::shared_ptr<unit::unit_t> player = system->active_player();
  if (!player) return false;
  act::order_list_t orders;
  switch (command.kind) {
    case 1: {
      if (!logic::can_act(*player)) {
        const std::int32_t id = player->find_int_record(kHeldRecord) ? kNoMoveHeldText : kNoMoveText;
        if (presentation) wait_list.push_back(presentation->make_notice_msgbox(game_text(0, id)));
        play_sound("se001");
        return false;
      }
      // Starts the pause that take_click_direction measures: for 0.1 s after this, clicks of a
      // kind other than 2 do not turn the player.
      last_move_time = GetSeconds();
      // A plan left by an earlier floor click could otherwise turn the player in decode_facing
      // after this step.
      walk_plan.reset();
      // The callback below holds the token only weakly, so the system's own pointer is what keeps
      // it alive.
      if (!system->move_token) system->move_token = std::make_shared<std::int32_t>(0);
      if (presentation) {
        if (const std::shared_ptr<driver::has_push_t> node = presentation->main_node()) {
          auto hold = std::make_shared<move_token_hold_t>();
          hold->presentation = presentation;
          hold->token = system->move_token;
          node->push(presentation->make_callback(std::move(hold)));
        }
      }
      step_move(orders, *player, kPlayerMoveFlag, frame, &command.direction);
      break;
    }
    case 2:
      // The direction is -1 for a plain stay, and 0 to 7 when a click met a visible unit next to
      // the player.
      step_stay(orders, *player, controller_flag(*player), frame, &command.direction);
      break;
    case 3:
      if (!logic::can_act(*player)) return false;
      step_walk(orders, *player, kPlayerMoveFlag, frame, nullptr);
      break;
    default:
      return false;
  }
  swallow_shared = true;
  return true;
}

// Turns the player in place without running a unit step. The move time, the walk plan and the
// saved pointer point are updated even when the player already faces that way.
void main_t::turn_player(std::int32_t direction, bool rehover) {
  last_move_time = GetSeconds();
  walk_plan.reset();
  if (const std::shared_ptr<unit::unit_t> player = system->active_player(); player && player->dir != direction) {
    // Must come before the refresh, which reads dir to build the facing arrow.
    player->dir = direction;
    refresh_turn_arrows();
    if (presentation) {
      if (const std::shared_ptr<driver::has_push_t> node = presentation->main_node()) {
        node->push(presentation->face(player->id, static_cast<std::uint32_t>(direction), false, false));
      }
    }
    // Makes the same-cell test in update_hover fail, so the hover is searched again although the
    // pointer has not left its cell.
    if (rehover) hover.last_x = pointer_pick_t::kNoCell;
  }
  // The hover turns in decode_facing and update_highlight need a pointer away from this point, so
  // a pointer at rest does not turn the player again.
  hover.saved_x = pick ? pick->screen_x : 0.0f;
  hover.saved_y = pick ? pick->screen_y : 0.0f;
}

}  // namespace varune::battle

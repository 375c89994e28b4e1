/*
 * Resolves a trap for the player: spring_trap copies the definition, decides whether it takes
 * effect, plays the presentation and runs the step its class asks for. The decisions zero local
 * copies of cls, act and effect, so later steps find nothing to do. Text gathers in the caller's
 * queue, while visuals are pushed onto a chain that starts at the view's main node.
 * trap_skill_effect may drain the queue into its orders, and ask_exit either leaves a question box
 * in the result or starts the exit at once.
 */
#include "battle/main/trap_sequence.h"

#include <string>
#include <utility>
#include <vector>

#include "battle/act/orders.h"
#include "battle/records/btText.h"
#include "battle/logic/entry.h"
#include "battle/main/main.h"
#include "battle/main/questions.h"
#include "battle/main/utility.h"
#include "battle/ports/presentation_link.h"
#include "battle/scene/system.h"
#include "battle/unit/lower.h"
#include "battle/unit/names.h"
#include "battle/unit/unit.h"
#include "data/dungeon_records.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/item_slot.h"
#include "data/reminiscence.h"
#include "data/save_ports.h"
#include "data/store_list.h"
#include "platform/log.h"
#include "stratum/grid.h"
#include "vlib/format_restricted.h"

namespace varune::battle {

namespace detail_trap_sequence {

// The definition's flags.
constexpr std::uint8_t kReveal = 0x01;
constexpr std::uint8_t kRemove = 0x02;
// Counts only while the class is still 2, 3 or 4 after the avoidance and protection steps.
constexpr std::uint8_t kHold = 0x04;

constexpr std::int32_t kUnsuppressedKind = 3;
constexpr std::int32_t kAvoidableKind = 4;
constexpr std::int32_t kAvoidanceConfig = 30;
constexpr std::int32_t kWeightPassive = 13;
constexpr std::int32_t kProtectionPassive = 70;
constexpr std::int32_t kAvoidedVoice = 13;
constexpr std::int32_t kProtectedVoice = 14;
constexpr double kHoldSeconds = 0.8;
constexpr double kDropSeconds = 0.5;

// Group 2 entries.
constexpr std::int32_t kProtectedEntry = 114;
constexpr std::int32_t kAvoidedEntry = 115;
constexpr std::int32_t kReachedEntry = 123;
constexpr std::int32_t kPlainExitEntry = 134;
constexpr std::int32_t kStairsExitEntry = 135;
constexpr std::int32_t kOutsideExitEntry = 166;
constexpr std::int32_t kSuppressedEntry = 242;

// Group 0 ids of the exit questions.
constexpr std::int32_t kFallQuestion = 28;
constexpr std::int32_t kFallAnswer = 29;
constexpr std::int32_t kFallbackAnswer = 1;

constexpr std::uint32_t kTuisouVariable = 39;
constexpr std::int32_t kTuisouCount = 32;
constexpr std::uint32_t kExitKindVariable = 22;

std::string game_text(std::int32_t group, std::int32_t id) {
  // A text that is not found gives an empty string; ask_exit relies on this to pick its fallback
  // answer.
  const text_handle_t* text = bt_text_find(group, id);
  return text ? std::string(to_narrow_text(to_wstring(*text)).c_str()) : std::string();
}

// Every line of group 2 entry `id`, filled in by `fill`, onto the queue.
template <class Fill>
void append_lines(floor_message_queue_t& queue, std::int32_t id, Fill&& fill) {
  const std::int32_t lines = text_line_count(id);
  for (std::int32_t i = 0; i < lines; ++i) {
    text_builder_t b;
    expand_text_tags(b, id, i);
    fill(b);
    // Lines go in unmarked, so drop_last_object_message treats them as part of the marked message
    // before them.
    queue.messages.push_back({to_narrow_text(b.text), false});
  }
}

// The messages from the back down to and including the last first-marked
// one go (all of them when none is marked).
void drop_last_object_message(std::vector<floor_message_t>& messages) {
  // With A marked, B marked and C unmarked, C and B go and A stays.
  while (!messages.empty()) {
    const bool first = messages.back().first;
    messages.pop_back();
    if (first) return;
  }
}

bool sealed(const data::item_t& slot) {
  // All three conditions are needed: a locked slot without the equipment flag, or with count 0, is
  // not sealed.
  return (slot.flags & data::item_t::equipment) != 0 && (slot.flags & data::item_t::locked) != 0 && slot.count != 0;
}

// The first passive 70 whose item lies unsealed in the inventory: one unit
// of it is used up. The item id, or 0 when none was found.
std::int32_t use_protective_item(unit::unit_t& player) {
  data::item_store_t& store = data::game_record().items;
  std::int32_t used = 0;
  player.has_passive_if(kProtectionPassive, [&](const info::passiveinf_t& row) {
    const std::int32_t id = row.value_a();
    const std::vector<data::item_t>& slots = data::item_store_t::slots(store);
    // The passive's value names the item to look for; sealed slots are passed over, and a later
    // slot with the same id can still serve.
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (slots[i].id != id || sealed(slots[i])) continue;
      const bool kept =
          data::with_store_list(store, true, [&](data::item_list_t& list) { return list.remove_one(i, false); });
      // When the removal answers false, the player's records are released and the game data is
      // touched before the search ends.
      if (!kept) {
        player.release_records();
        data::touch_game_data();
      }
      // The id is reported whatever the removal answered. Returning at once also keeps the loop
      // from going on with an index taken before the list changed.
      used = id;
      return true;
    }
    return false;
  });
  // Stays 0 when no passive 70 led to a usable slot, which the caller reads as no protection.
  return used;
}

Interface::grid_rect_t rect_of(const unit::unit_t& u) {
  const unit::area_t& a = u.has_area_t::area;
  return {a.x0, a.y0, a.x1, a.y1};
}

}  // namespace detail_trap_sequence

namespace dts = detail_trap_sequence;

trap_definition_t trap_definition_t::of(const info::unitinf_t& row) {
  // The values are positional and must follow the struct's field order: the row's type() becomes
  // kind, and its sub_kind becomes cls.
  return {row.id(),
          row.type(),
          row.get(info::fields::object::sub_kind),
          row.get(info::fields::object::act),
          row.get(info::fields::object::effect),
          static_cast<std::uint8_t>((row.has(info::fields::object::reveals) ? dts::kReveal : 0) |
                                    (row.has(info::fields::object::removed_after) ? dts::kRemove : 0) |
                                    (row.has(info::fields::object::holds) ? dts::kHold : 0))};
}

double passive_weight(const unit::unit_t& unit) {
  double sum = 0.0;
  unit.has_passive_if(dts::kWeightPassive, [&](const info::passiveinf_t& row) {
    // The value is read as unsigned, so only the factor can make a weight negative: value 20 with
    // factor -0.5 adds -10. Returning false lets the walk go on to the next passive.
    const float value = static_cast<float>(static_cast<std::uint32_t>(row.value_a()));
    sum += static_cast<double>(value * row.x());
    return false;
  });
  return sum;
}

void spring_trap(main_t& main, sequence_result_t& result, unit::ltrap_t& trap, unit::unit_t& player,
                 floor_message_queue_t& queue, bool not_stepped) {
  // Cleared first, so the early returns below leave no question, node or restart from an earlier
  // trap.
  result = {};
  main_test_hooks().sprung.push_back(std::to_string(trap.id) + (not_stepped ? " 1" : " 0"));
  if (!trap.current_row) {
    LogPrintf("battle: trap 0x%08x has no definition.", static_cast<unsigned>(trap.id));
    return;
  }
  const trap_definition_t def = trap_definition_t::of(*trap.current_row);
  // 1. These classes do nothing at all.
  if (def.cls == 5 || def.cls == 7) return;
  system_t& system = *main.system;
  Interface::interface_t* view = main.presentation;
  // Without a view the node stays null; the rules still run, and each presentation step checks for
  // it.
  const floor_message_queue_t::chain_t main_node = view ? view->main_node() : nullptr;

  // 2. Suppressed.
  if (system.floor_state.trap_suppression != 0 && def.kind != dts::kUnsuppressedKind) {
    // Suppression returns before the reveal and removal steps, so the trap stays on the floor as
    // it was. It is also tested before not_stepped, so a trap that was only reached gives this
    // line too.
    if (main_node) main_node->push(view->sound("se001", 1.0f));
    dts::append_lines(queue, dts::kSuppressedEntry, [&](text_builder_t& b) { b.replace_name_placeholder(def.id); });
    result.suppressed = true;
    result.node = main_node;
    return;
  }

  // 3.
  std::int32_t cls = def.cls;
  std::int32_t act = def.act;
  std::int32_t effect = def.effect;
  std::int32_t voice = 0;
  double hold = 0.0;

  if (not_stepped) {
    // 4. Only reached: its own line gives way to the reached line.
    cls = act = effect = voice = 0;
    // Only the working copies were zeroed. The definition's flags are untouched, so step 8 can
    // still reveal or remove a trap that was only reached.
    dts::drop_last_object_message(queue.messages);
    dts::append_lines(queue, dts::kReachedEntry, [&](text_builder_t& b) { unit::lower_display_name(b, trap); });
  } else {
    bool springs = true;
    if (def.kind == dts::kAvoidableKind) {
      // 5. The avoidance roll.
      Xorshift::xorshift_t<64>& rng = system.rtrap_source ? *system.rtrap_source : system.rtrap;
      // The base roll comes from the configuration; the weights summed below can then overturn it
      // either way.
      const bool base = rng.chance(data::config_real(dts::kAvoidanceConfig, 0.0));
      double sum = passive_weight(player);
      for_each_live_unit(system, [&](unit::unit_t& u) { sum += passive_weight(u); });
      // A positive sum can undo an avoidance and a negative one can grant it. With a sum of 20, a
      // successful base roll is overturned when chance(20) succeeds, and a failed one stands. With
      // a sum of 0 the base roll decides and no second roll is asked for.
      const bool avoided = base ? !(sum > 0.0 && rng.chance(sum)) : (sum < 0.0 && rng.chance(-sum));
      if (avoided) {
        // An avoided trap must not reach the protective step, or an item would be used up for
        // nothing.
        springs = false;
        cls = act = effect = 0;
        voice = dts::kAvoidedVoice;
        dts::append_lines(queue, dts::kAvoidedEntry, [](text_builder_t&) {});
      }
    }
    // 6. A protective item takes the trap's action on itself.
    if (springs && player.has_passive(dts::kProtectionPassive)) {
      if (const std::int32_t item = dts::use_protective_item(player); item != 0) {
        // Only the class is cleared: the trap's act and effect still play, but its skill, exit or
        // pick-up does not happen.
        cls = 0;
        voice = dts::kProtectedVoice;
        dts::append_lines(queue, dts::kProtectedEntry, [&](text_builder_t& b) { b.replace_name_placeholder(item); });
      }
    }
  }

  // 7.
  if ((cls == 2 || cls == 3 || cls == 4) && (def.flags & dts::kHold) != 0) {
    // A class of 2 to 4 here means the trap was neither avoided nor blocked by an item, so no
    // earlier voice is overwritten. The hold time is used only in the effect chain below, so it
    // adds no wait when effect is 0.
    hold = dts::kHoldSeconds;
    voice = dts::kAvoidedVoice;
  }

  // 8. The common presentation.
  floor_message_queue_t::chain_t node = main_node;
  if (view && main_node) {
    const Interface::grid_rect_t rect = dts::rect_of(player);
    // The act's node becomes the parent of what follows; without an act, voice and effect hang on
    // the main node.
    if (act != 0) node = main_node->push(view->presentation_order(act, rect));
    if (voice != 0) {
      if (Interface::voice_list_t voices = system.player_voice_request(voice); !voices.empty())
        node->push(view->speak_voices(std::move(voices), {}));
    }
    if (effect != 0) {
      // The closing callback owns the token and the watch on the blocking node sees it weakly. The
      // weak pointer has to be taken before the token is moved into the callback.
      auto token = std::make_shared<int>(0);
      if (const std::shared_ptr<driver::has_push_t> side = view->blocking_node())
        side->push(view->make_wait_watch(std::weak_ptr<const void>(token)));
      node->push(view->play_singly_effect(effect, rect, player.id, rect))
          ->push(view->make_wait_time(hold))
          ->push(view->make_callback(std::move(token)));
    }
  }
  // Removal wins over reveal: flags 0x03 remove the trap and never show it.
  if ((def.flags & dts::kRemove) != 0) {
    if (node) node->push(view->remove_actor(trap.id));
    // The class step below still reads the trap, so the object has to outlive its removal from the
    // lowers.
    system.lowers.remove_object(trap.id);
    system.lowers.bump_version();
  } else if ((def.flags & dts::kReveal) != 0) {
    trap.ext = false;
    if (node) node->push(view->show(trap.id, true, true));
  }
  // Switches on the working copy, not def.cls; a class cleared above lands in the default branch.
  switch (cls) {
    case 1:
      // A negative outcome asks the caller to restart; a missing skill row gives 0 and does not.
      if (trap_skill_effect(main, trap, player, queue, true) < 0) result.restart = true;
      break;
    case 2:
      ask_exit(main, result.question, node, trap, player, queue);
      break;
    case 4:
      // The outcome is ignored here: the fall follows whatever the skill did.
      trap_skill_effect(main, trap, player, queue, true);
      [[fallthrough]];
    case 3: {
      floor_message_queue_t::chain_t fall = node;
      if (fall) {
        // The question or exit is attached after the drop, while result.node keeps the node from
        // before the fall.
        fall = fall->push(view->make_drop_focus_callback())
                   ->push(view->sound("sc183", 1.0f))
                   ->push(view->drop(player.id, 0.0f, dts::kDropSeconds));
      }
      ask_exit(main, result.question, fall, trap, player, queue);
      break;
    }
    case 6:
      take_tuisou(main, node, trap);
      break;
    default:
      break;
  }
  // 9.
  result.node = node;
}

std::int32_t trap_skill_effect(main_t& main, unit::ltrap_t& trap, unit::unit_t& player, floor_message_queue_t& queue,
                               bool stepped) {
  const info::unitinf_t* def = trap.current_row;
  const info::skillinf_t* row = def ? info::skill_table().find(def->id()) : nullptr;
  if (!row) return 0;
  act::order_list_t orders;
  const std::int32_t outcome = logic::execute_action_scoped(orders, player, trap.id, def, row, stepped ? 1 : 0);
  // Without orders the queue is left as it is, so its lines remain for the caller to show.
  if (!orders.empty()) {
    // The trap's lines lead the orders.
    act::order_list_t lines;
    for (const floor_message_t& m : queue.messages) {
      auto log = std::make_shared<act::log_t>();
      log->serial = queue.serial;
      log->text = m.text;
      lines.push_back(std::move(log));
    }
    // The lines now live in the orders; leaving them here as well would show them twice.
    queue.messages.clear();
    orders.insert(orders.begin(), lines.begin(), lines.end());
    if (main.presentation) battle::presentation().play_orders(*main.presentation, orders);
  }
  return outcome;
}

std::int32_t take_tuisou(main_t& main, const floor_message_queue_t::chain_t& node, const unit::ltrap_t& trap) {
  const std::vector<std::int32_t>& values = data::ivalue_values();
  // Index 39 needs at least 40 values; a shorter list counts as nothing held.
  if (values.size() <= dts::kTuisouVariable) return 0;
  const std::int32_t n = values[dts::kTuisouVariable];
  if (n < 1 || n > dts::kTuisouCount) return 0;
  // Cleared before the pick-up is recorded, so springing another trap cannot take the same one
  // again.
  data::set_ivalue(dts::kTuisouVariable, 0);
  if (node && main.presentation) node->push(main.presentation->sound("sb050", 1.0f));
  const std::string name = data::tuisou_name(static_cast<std::uint32_t>(n));
  data::story_save_port_t& story = data::story_save_port();
  if (story.script_variable(name) == 0) {
    story.set_script_variable(name, 1);
    // The variable is read back, and the pair is queued only if the write took hold. One already
    // set is not queued again, yet the function still returns 1.
    if (story.script_variable(name) != 0) {
      const auto cell = static_cast<std::uint32_t>(stratum::to_grid_no({trap.cell_x, trap.cell_z}));
      data::dung2_store().pair_queue.emplace_back(n, cell);
    }
  }
  return 1;
}

void ask_exit(main_t& main, std::shared_ptr<void>& box, const floor_message_queue_t::chain_t& node,
              const unit::ltrap_t& trap, const unit::unit_t& player, floor_message_queue_t& queue) {
  const std::int32_t cls = trap.current_row ? trap_definition_t::of(*trap.current_row).cls : 0;
  const bool ask = cls == 3 || cls == 4;
  // Written before any box is made, so the exit kind is set for the immediate exit as well: 1 for
  // class 4, otherwise 0.
  data::set_ivalue(dts::kExitKindVariable, cls == 4 ? 1 : 0);
  const exit_request_t request{main.weak_self(), trap.no, ask, player.id};
  std::weak_ptr<const void> made;
  if (ask) {
    // The trap's name is the question's only argument.
    const std::string name = trap.name().c_str();
    const basic_string_t<char> question(format_restricted(dts::game_text(0, dts::kFallQuestion), {name}));
    made = ask_then_run(main, node, question, basic_string_t<char>(dts::game_text(0, dts::kFallAnswer)),
                        make_leave_function(request), make_motion_function(request));
    // ask_then_run has shown it already.
    if (!made.expired()) main.wait_list.push_back(made);
  } else if (main.presentation) {
    const bool stairs = trap.no == kExitDownward || trap.no == kExitUpward;
    const std::int32_t message = stairs ? dts::kStairsExitEntry : dts::kPlainExitEntry;
    // The answer's id follows its question's: 24 and 25 for outside, 22 and 23 for stairs, 20 and
    // 21 otherwise.
    const std::int32_t question_id = trap.no == kExitOutside ? 24 : stairs ? 22 : 20;
    std::string answer = dts::game_text(0, question_id + 1);
    if (answer.empty()) answer = dts::game_text(0, dts::kFallbackAnswer);
    made = main.presentation->make_query_msgbox(basic_string_t<char>(dts::game_text(0, question_id)),
                                                basic_string_t<char>(answer), make_exit_answer_callback(request), true);
    if (!made.expired()) {
      // The exit lines are added only once a box exists; an immediate exit goes without them.
      dts::append_lines(queue, trap.no == kExitOutside ? dts::kOutsideExitEntry : message, [](text_builder_t&) {});
      main.show_screen(std::const_pointer_cast<void>(made.lock()));
    }
  }
  if (const std::shared_ptr<const void> live = made.lock()) {
    // The result takes a strong hold on the box, and returning here leaves the exit to the
    // player's answer.
    box = std::const_pointer_cast<void>(live);
    return;
  }
  // Reached when no box is alive, which includes a plain exit without a presentation.
  request.leave_floor(node);
}

}  // namespace varune::battle

/*
 * Gives the battle code replaceable access to its turn step, AI, scene driver, presentation and
 * camp services. Each accessor returns the installed port, or a plain object of the port class
 * itself while none is installed. Many of those base methods adapt arguments and forward to the
 * step, logic, io and data functions; others report through not_built_yet and hand back a neutral
 * result. The camp port also draws on one shared table of story callbacks, installed apart from
 * the port, and the widget stack's top is found through an installed query.
 */
#include "battle/ports/ai.h"
#include "battle/ports/camp.h"
#include "battle/ports/driver.h"
#include "battle/ports/not_built.h"
#include "battle/ports/presentation_link.h"
#include "battle/ports/turn_step.h"
#include "battle/ports/widget_stack.h"
#include "battle/ai/skill_choice.h"
#include "battle/ai/npc_dispatch.h"
#include "battle/scene/lifecycle.h"
#include "battle/main/battle_io.h"
#include "battle/main/item_pickup.h"
#include "battle/main/keycfg.h"
#include "battle/turn/step_start.h"
#include "battle/turn/unit_step.h"
#include "battle/logic/entry.h"
#include "battle/logic/parked_units.h"
#include "battle/logic/use.h"
#include "battle/logic/view_refresh.h"
#include "battle/logic/visibility.h"
#include "battle/scene/system.h"
#include "battle/setup/populate.h"
#include "battle/unit/unit.h"
#include "data/game_reset.h"
#include "platform/log.h"
#include "platform/shell_settings.h"
#include "data/saveload.h"

namespace varune::battle {

namespace detail_ports {

// The fallback is a Port object held by value, so a port class must stay default constructible and
// can have no pure virtual methods.
template <class Port>
struct slot_t {
  // Null means that the fallback answers, so installing a null pointer brings the fallback back.
  std::shared_ptr<Port> installed;
  Port stand_in;
  // The choice is made anew at each call. A reference kept across an install still names the
  // former object, which is destroyed if the slot was its last owner, so callers should fetch the
  // port again rather than store it.
  Port& get() { return installed ? *installed : stand_in; }
};

// The slot is a function-local static, built at the first call. A port can therefore be installed
// even during another file's static initialisation, whatever the order of the files. The other
// slots below work the same way.
slot_t<turn_step_port>& turn_step_slot() {
  static slot_t<turn_step_port> slot;
  return slot;
}
slot_t<ai_port>& ai_slot() {
  static slot_t<ai_port> slot;
  return slot;
}
slot_t<driver_port>& driver_slot() {
  static slot_t<driver_port> slot;
  return slot;
}
slot_t<presentation_link>& presentation_slot() {
  static slot_t<presentation_link> slot;
  return slot;
}
slot_t<camp_port>& camp_slot() {
  static slot_t<camp_port> slot;
  return slot;
}
// One table shared by the camp methods. A callback in it may be empty, so each method tests the
// one it needs before calling it.
story_access_t& story_access() {
  static story_access_t access;
  return access;
}

}  // namespace detail_ports

// --- turn step ---
std::weak_ptr<void> turn_step_port::push_new_unit_markers(act::action_t& order, unit::unit_t& unit) {
  // A unit outside any system, or a system without an active player, gives an empty weak_ptr,
  // which a caller sees as already expired.
  if (!unit.system) return {};
  const std::shared_ptr<unit::unit_t> player = unit.system->active_player();
  if (!player) return {};
  return step::push_new_unit_view(order, *unit.system, *player, unit);
}
aura_change_t turn_step_port::aura_state_of(logic::log_t& controller, unit::unit_t& unit, bool has_aura) {
  // The pair is repacked by position into the port's own type, so aura_change_t must keep the
  // state first and the changed flag second.
  const auto [state, changed] = step::aura_state_of(controller, unit, has_aura);
  return {state, changed};
}
void turn_step_port::player_moved_orders(std::vector<std::shared_ptr<act::order_t>>& orders, unit::unit_t& unit,
                                         std::int32_t new_cell, std::int32_t old_cell, std::int32_t mode, bool force) {
  step::player_moved_orders(orders, unit, new_cell, old_cell, mode, force);
}
// Takes the old cell before the new one, the reverse of player_moved_orders. Both are plain
// integers, so the compiler does not notice a swap. The trailing bool is not passed on.
void turn_step_port::npc_moved_orders(std::vector<std::shared_ptr<act::order_t>>& orders, unit::unit_t& unit,
                                      std::int32_t old_cell, std::int32_t new_cell, bool) {
  step::npc_moved_orders(orders, unit, old_cell, new_cell);
}
bool turn_step_port::condition_28_end_rule(unit::unit_t&, std::vector<std::shared_ptr<act::order_t>>&) {
  not_built_yet("turn_step_port", "condition_28_end_rule");
  return false;
}
skill_effect_t turn_step_port::evaluate_skill_effect(const info::skillinf_t&, unit::unit_t*, unit::unit_t&) {
  not_built_yet("turn_step_port", "evaluate_skill_effect");
  return {};
}
void turn_step_port::death_follow_up(unit::unit_t& unit, std::vector<std::shared_ptr<act::order_t>>& orders,
                                     const unit::unit_t*) {
  step::step_death_follow_up(unit, orders);
}
// Unlike death_follow_up, this passes on the cause of the death; the other unit in the parameter
// list is ignored in both.
void turn_step_port::death_outcome(unit::unit_t& unit, std::vector<std::shared_ptr<act::order_t>>& orders,
                                   const unit::unit_t*, std::int32_t cause_kind, std::uint64_t cause_detail) {
  step::settle_step_death(unit, orders, cause_kind, cause_detail);
}

// Mode 4, the step's refill: enemies of the floor's races, made without
// their appearance (the step's add_unit_actor_t orders show them); a cell
// of (INT_MIN, INT_MIN) lets the spawner pick one. `flag` is the new units'
// flag byte; the step passes 0 for it and for `extra`, which the spawner
// does not take.
std::vector<std::shared_ptr<unit::unit_t>> turn_step_port::spawn_units(system_t& system, std::int32_t x,
                                                                       std::int32_t y, std::int32_t mode,
                                                                       std::int32_t count, std::int32_t flag,
                                                                       std::int32_t extra) {
  // Everything but mode 4 with a zero extra value is turned away before a request is built. Mode 4
  // with extra 2, for example, logs the pair and returns an empty list.
  if (mode != 4 || extra != 0) {
    LogPrintf("spawn: no spawn of mode %d with extra value %d", mode, extra);
    return {};
  }
  spawn_request_t request;
  request.cell = {x, y};
  // Only the low eight bits survive the cast: 0x101 would become 0x01.
  request.flags = static_cast<std::uint8_t>(flag);
  request.quiet = true;
  std::vector<std::shared_ptr<unit::unit_t>> out;
  // The units are moved out of the spawner's entries. The list is as long as what the spawner
  // returned and is not checked against count, so callers should go by its size.
  for (system_t::entered_unit_t& made : spawn_enemies(system, request, count)) out.push_back(std::move(made.unit));
  return out;
}
void turn_step_port::refresh_player_markers(std::vector<std::shared_ptr<act::order_t>>& orders, act::action_t* action,
                                            unit::unit_t& player, std::int32_t cell, std::int32_t mode, bool force) {
  // With an action, the new orders become its sub-orders and the orders list is left alone;
  // without one they go into the list. Sight is read from the player at this moment in both cases.
  if (action)
    step::refresh_view_suborders(*action, player, cell, step::sight_of(player), mode, force);
  else
    step::refresh_view_orders(orders, player, cell, step::sight_of(player), mode, force);
}
// A due floor-object reservation takes its row's objects off the floor; a
// due kind-1 reservation fires nothing (its record is just dropped).
void turn_step_port::perform_reserve(const data::reserve_t<0>& record, std::vector<std::shared_ptr<act::order_t>>& orders,
                                     system_t& system, std::int32_t, const std::shared_ptr<unit::unit_t>&) {
  // The record arrives as its base type, so the cast tells the kinds apart at run time. A record
  // that is not a reserve_t<2> gives null here and adds no order.
  if (const auto* two = dynamic_cast<const data::reserve_t<2>*>(&record))
    logic::remove_floor_objects_ordered(*two, {orders, nullptr}, system);
}
// The step ends read no mode of their own.
void turn_step_port::on_step_end(unit::unit_t& unit, std::vector<std::shared_ptr<act::order_t>>& orders,
                                 const unit::unit_t* partner, std::int32_t, bool full) {
  step::on_step_end(unit, orders, partner, full);
}
void turn_step_port::on_enemy_step(unit::unit_t& unit, std::vector<std::shared_ptr<act::order_t>>& orders,
                                   const unit::unit_t* partner, std::int32_t) {
  step::on_enemy_step(unit, orders, partner);
}
void turn_step_port::follow_weapon_flick(std::vector<std::shared_ptr<act::order_t>>& orders, unit::unit_t& unit) {
  logic::use_equipped_item(orders, unit);
}
// An NPC that is away (it can hide and its controller holds it hidden);
// never the player's unit.
bool turn_step_port::skip_test(const unit::unit_t& unit) {
  // This test comes first, so a player's unit is reported as present without its away state being
  // read.
  if (unit.type_word().is_player()) return false;
  return unit.is_away();
}
namespace detail_ports {
// The step runs on the shared handle that owns the player's unit.
std::shared_ptr<unit::unit_t> owned_unit(unit::unit_t& unit) {
  // A unit that no shared_ptr owns locks to null, which is logged and returned. The callers below
  // then do nothing. Otherwise the returned handle keeps the unit alive for the whole step, even
  // if the battle drops its own handle meanwhile.
  auto owned = std::static_pointer_cast<unit::unit_t>(unit.weak_from_this().lock());
  if (!owned) LogPrintf("unit step: the player's unit is not owned by the battle");
  return owned;
}
}  // namespace detail_ports
// The movement flag is the step's skip_npcs byte; only the idle bridge
// continues an open turn. The player's step start comes before the player
// acts.
void turn_step_port::run_unit_step(act::order_list_t& orders, unit::unit_t& player, std::uint8_t move_flag,
                                   const step::step_callback_t& callback, bool continuing) {
  // With no owned handle neither the start nor the step runs, and the order list stays as it was.
  if (auto unit = detail_ports::owned_unit(player)) {
    step::start_player_step(*unit, orders, nullptr);
    // The byte is reduced to a yes or no: 0 lets the NPCs act, while 1 and 5 both skip them.
    step::run_unit_step(orders, unit, callback, move_flag != 0, continuing);
  }
}
void turn_step_port::run_unit_step_with_action(act::order_list_t& orders, unit::unit_t& player, std::uint8_t move_flag,
                                               logic::skill_use_t& context) {
  // Same start and same handle rule as run_unit_step, but the step receives the caller's skill use
  // by reference, so the context must outlive this call.
  if (auto unit = detail_ports::owned_unit(player)) {
    step::start_player_step(*unit, orders, nullptr);
    step::run_unit_step_with_action(orders, unit, move_flag != 0, context);
  }
}
void turn_step_port::run_unit_step_auto(act::order_list_t& orders, unit::unit_t& player, std::uint8_t move_flag,
                                        const std::uint8_t* spare) {
  if (auto unit = detail_ports::owned_unit(player)) {
    step::start_player_step(*unit, orders, nullptr);
    // A null spare pointer is passed on as 0, so the step cannot tell it from a pointer to a zero
    // byte.
    step::run_unit_step_auto(orders, unit, move_flag != 0, spare ? *spare : 0);
  }
}
void turn_step_port::turn_end_orders(system_t&, act::order_list_t&) {
  not_built_yet("turn_step_port", "turn_end_orders");
}
turn_step_port& turn_step() { return detail_ports::turn_step_slot().get(); }
// Replaces the port for the next turn_step() call. No lock is taken here or in the accessor, so
// installing must not run alongside a step on another thread. The other install functions follow
// the same pattern.
void install_turn_step(std::shared_ptr<turn_step_port> port) { detail_ports::turn_step_slot().installed = std::move(port); }

// --- AI ---
std::int32_t ai_port::decide_npc_action(act::order_list_t& orders, std::int32_t step, unit::unit_t& unit,
                                        std::int32_t mode, gameid::UNIT_ID main_target, std::int32_t phase,
                                        bool may_use_skill, bool may_move, bool follow_flag) {
  // The target comes in as an id and is resolved here because the decision works on a unit
  // pointer. A unit without a system, or an id that is not found, leaves the target null, and the
  // decision is still called.
  std::shared_ptr<unit::unit_t> target = unit.system ? unit.system->find_unit(main_target, false) : nullptr;
  // A player's unit outside the registry is still in the unit map.
  if (!target && unit.system && main_target != 0) {
    // Id 0 never reaches this search. The map can hold objects other than units, and for those the
    // dynamic cast leaves the target null.
    auto found = unit.system->units.find(main_target);
    if (found != unit.system->units.end()) target = std::dynamic_pointer_cast<unit::unit_t>(found->second);
  }
  // The target goes over as a raw pointer; the local shared_ptr keeps it alive until the decision
  // returns.
  return logic::decide_npc_action(orders, step, unit, mode, target.get(), phase, may_use_skill, may_move,
                                  follow_flag);
}
bool ai_port::replace_skill_by_passive(const skill_swap_t& swap, const info::passiveinf_t& record) {
  return logic::replace_skill_by_passive(swap, record);
}
ai_port& ai() { return detail_ports::ai_slot().get(); }
void install_ai(std::shared_ptr<ai_port> port) { detail_ports::ai_slot().installed = std::move(port); }

// --- scene driver ---
walk_over_result_t driver_port::walk_over_items(unit::unit_t& unit) { return battle::walk_over_items(unit); }
// Answers false while no battle system is current. Otherwise a temporary io_t is built over that
// system and its main for this one question.
bool driver_port::index_special_test(std::int32_t index, bool companion) {
  system_t* system = current_system();
  if (!system) return false;
  io_t io(*system, system->main);
  return io.index_special_test(index, companion);
}
// The temporary io_t is gone when this returns, while the prepared use belongs to the caller. Null
// is returned when no system is current.
std::unique_ptr<logic::skill_use_t> driver_port::prepare_item_use(std::int32_t index, std::int32_t code) {
  system_t* system = current_system();
  if (!system) return nullptr;
  io_t io(*system, system->main);
  return io.prepare_item_use(index, code);
}
// Devices other than the keyboard and the pad give an empty text without the key configuration
// being read.
basic_string_t<char> driver_port::input_key_text(std::int32_t device, std::int32_t action) {
  if (device != data::kDeviceKeyboard && device != data::kDevicePad) return {};
  return data::current_key_config().input_key_text(device, action);
}
input_key_names_t driver_port::input_key_names() {
  const data::KEYCFG& config = data::current_key_config();
  input_key_names_t names;
  // Both markers come from the same function, one for the current keys and one for the default
  // keys, so the two can be compared directly.
  names.layout_marker = data::key_layout_marker(config);
  names.default_layout_marker = data::key_layout_marker(data::default_key_config());
  // The four movement keys are the consecutive actions 50 to 53: move_keys[0] shows action 50 and
  // move_keys[3] action 53. Only keyboard texts are read, even when a pad is in use.
  for (int i = 0; i < 4; ++i) names.move_keys[i] = config.input_key_text(data::kDeviceKeyboard, 50 + i);
  return names;
}
bool driver_port::can_use_entry(io_t& io, const info::skillinf_t& entry) { return io.can_use_entry(&entry); }
std::int32_t driver_port::use_entry(io_t& io, const info::skillinf_t& entry, frame_input_t& frame) {
  return io.use_entry(&entry, frame);
}
driver_port& driver() { return detail_ports::driver_slot().get(); }
void install_driver(std::shared_ptr<driver_port> port) { detail_ports::driver_slot().installed = std::move(port); }

// --- presentation player ---
void presentation_link::play_orders(Interface::interface_t&, const act::order_list_t&) {
  not_built_yet("presentation_link", "play_orders");
}
void presentation_link::play_now(Interface::interface_t&, act::order_list_t&) {
  not_built_yet("presentation_link", "play_now");
}
Interface::node_ptr presentation_link::play_self_action(Interface::interface_t&, const unit::unit_t&) {
  not_built_yet("presentation_link", "play_self_action");
  // A dummy node rather than null, so the caller has a node it can hand to play_after.
  return std::make_shared<driver::dummy_t>();
}
void presentation_link::play_after(Interface::interface_t&, const Interface::node_ptr&, act::order_list_t&) {
  not_built_yet("presentation_link", "play_after");
}
presentation_link& presentation() { return detail_ports::presentation_slot().get(); }
void install_presentation_link(std::shared_ptr<presentation_link> link) {
  detail_ports::presentation_slot().installed = std::move(link);
}

// --- camp and story ---
void camp_port::on_battle_end(std::int32_t) { not_built_yet("camp_port", "on_battle_end"); }
// Without a callback the answer is 0, the same as for a variable whose value is 0; only the
// not_built_yet report tells the two apart.
std::int32_t camp_port::story_variable(const char* name) {
  const story_access_t& story = detail_ports::story_access();
  if (story.variable) return story.variable(name);
  not_built_yet("camp_port", "story_variable");
  return 0;
}
void camp_port::set_story_variable(const char* name, std::int32_t value) {
  const story_access_t& story = detail_ports::story_access();
  if (story.set_variable) {
    story.set_variable(name, value);
  } else {
    not_built_yet("camp_port", "set_story_variable");
  }
}
// The story's system flag 1.
bool camp_port::save_allowed() {
  const story_access_t& story = detail_ports::story_access();
  // A missing callback counts as a refusal, so nothing may be saved until the story access is
  // installed. Unlike the variable methods, this case is not reported.
  return story.system_flag && story.system_flag(1);
}
void camp_port::automatic_save(const char* label) {
  data::save_game(nullptr, label, true, false, false, 0);
}
// The automatic save's thumbnail: a save-point snapshot is asked for.
void camp_port::refresh_save_availability() {
  // With no snapshot callback the request is dropped without a report.
  if (const story_access_t& story = detail_ports::story_access(); story.request_snapshot) story.request_snapshot();
}
void camp_port::hide_operation_guide() { run_reset_hook(reset_hook_t::operation_guides); }
bool camp_port::camp_open() {
  not_built_yet("camp_port", "camp_open");
  return false;
}
void camp_port::player_switched(std::int32_t) { not_built_yet("camp_port", "player_switched"); }
// The "EnableImageCache" switch of the other settings, which the image cache
// reads too.
bool camp_port::valet_preparation_setting() { return EnableImageCache != 0; }
// No game mode hides the status display.
bool camp_port::status_hidden() { return false; }
void camp_port::fade_story_music(double seconds) {
  const story_access_t& story = detail_ports::story_access();
  if (story.music_volume) {
    // Asks for volume 0 over the given time. Stopping the music is a separate request, made by
    // stop_story_music.
    story.music_volume(0, seconds);
  } else {
    not_built_yet("camp_port", "fade_story_music");
  }
}
void camp_port::stop_story_music() {
  const story_access_t& story = detail_ports::story_access();
  if (story.stop_music) {
    story.stop_music();
  } else {
    not_built_yet("camp_port", "stop_story_music");
  }
}
void camp_port::play_story_music(std::int32_t number) {
  const story_access_t& story = detail_ports::story_access();
  if (story.play_music) {
    // Only the track number varies; the other two arguments are the same for each track.
    story.play_music(number, 2, 100);
  } else {
    not_built_yet("camp_port", "play_story_music");
  }
}
bool camp_port::open_facility(const facility_request_t&) {
  not_built_yet("camp_port", "open_facility");
  return false;
}
shortcut_facility_t camp_port::make_shortcut_facility(std::shared_ptr<camp::io_t>, std::int32_t, std::int32_t) {
  not_built_yet("camp_port", "make_shortcut_facility");
  return {};
}
camp_port& camp() { return detail_ports::camp_slot().get(); }
void install_camp(std::shared_ptr<camp_port> port) { detail_ports::camp_slot().installed = std::move(port); }
// Replaces the whole table. A callback left empty in the new one is lost even if the old table had
// it, so the caller must pass the full set each time.
void install_story_access(story_access_t access) { detail_ports::story_access() = std::move(access); }

}  // namespace varune::battle

namespace varune::battle {

namespace detail_ports {
// Kept apart from the port slots because it holds a bare query with no fallback object; an empty
// query is handled by widget_stack_top.
widget_top_query_t& widget_top_query() {
  static widget_top_query_t query;
  return query;
}
}  // namespace detail_ports

const void* widget_stack_top() {
  // The query is fetched once and tested before it is called, since an empty one cannot be called.
  // A null result can therefore come from the installed query itself or from there being none.
  if (const widget_top_query_t& query = detail_ports::widget_top_query()) return query();
  not_built_yet("widget_stack", "top");
  return nullptr;
}
void install_widget_top_query(widget_top_query_t query) { detail_ports::widget_top_query() = std::move(query); }

}  // namespace varune::battle

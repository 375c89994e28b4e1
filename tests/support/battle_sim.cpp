/*
 * Plays a battle script without a window and writes what happens as a text transcript.
 * run_battle_sim checks the order scenario and the key text, fills a sandbox with small data
 * tables, installs fakes and recorders in program-wide hooks, runs the Lua script and then steps
 * the battle frame by frame. Orders from battle_sim_orders go to the presentation between the
 * script and the first frame. Recorded calls, sounds and changes of scene state are gathered in
 * one stream. Since hooks and tables are shared by the whole program, the run ends by resetting
 * them.
 */
#include "tests/support/battle_sim.h"

#include <lua.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "battle/act/action.h"
#include "battle/act/orders.h"
#include "battle/records/btText.h"
#include "battle/records/decision_serial.h"
#include "battle/scene/lifecycle.h"
#include "battle/main/main.h"
#include "battle/script/script_port.h"
#include "battle/scene/system.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "platform/file_path.h"
#include "script/LuaScript.h"
#include "script/bind/ports.h"
#include "stratum/stage.h"
#include "tests/support/battle_shell.h"
#include "tests/support/fake_input.h"
#include "tests/support/port_fakes.h"
#include "tests/support/rec_presentation.h"
#include "tests/support/sim_sandbox.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"
#include "tools/common/fldpack.h"
#include "vlib/debugdraw.h"
#include "vlib/packed_writer.h"

namespace testsupport {

namespace detail_battle_sim {

namespace vb = varune::battle;

// The dungeon of the harness: floor 1201 (plain), 1202 (sized 7 x 6), 1207
// (asks for the opening notice), with their stage names after the rows.
const char* kFloorRows =
    "format FLD1\nrow_size 168\n"
    "row i32:1201 i32:5 i32:0x25000001 u16:1 u8:0 u8:0 i32:3 u32:1\n"
    "row i32:1202 i32:6 i32:0x25000001 u16:2 u8:0 u8:0x20 i16:7 i16:6 u32:1\n"
    "row i32:1207 i32:5 i32:0x25000001 u16:7 u8:1 u8:0 i32:3 u32:1\n"
    // Floors to populate: enemies of race column 1 (three on 1203), traps
    // (two; four on 1204), one room stop and two items.
    "row i32:1203 i32:5 i32:0x25000001 u16:3 u8:0 u8:0 i32:3 u32:1 at:44 i8:2 i8:2 i8:2 i8:2"
    " at:78 i8:2 i8:2 i8:1 i8:1 at:94 i8:3 i8:3"
    " at:100 f32:1\n"
    "row i32:1204 i32:5 i32:0x25000001 u16:4 u8:0 u8:0 i32:3 u32:1 at:78 i8:4 i8:4 i8:1 i8:1 at:94 i8:3 i8:3"
    " at:100 f32:1\n"
    // The race columns: column 1 is the enemy 0x100.
    "row u32:0x80000000 at:100 f32:256\n"
    "tail 6D61705C6361766500\n";

// What populates floors 1203 and 1204: an enemy, a stop, a trap and an item, their
// drop rows, and difficulty 1 whose object tables lie one floor deeper.
const char* kUnitRows =
    "format FLD1\nrow_size 76\n"
    "row i32:0x100 at:12 i32:1 i32:1\n"
    "row i32:1012 at:12 i32:1 i32:1\n"
    "row i32:0x1000001 at:12 i32:4 i32:1 i32:1\n"
    "row i32:0x21000001 at:8 u32:0x21000020 i32:10\n";
const char* kDropRows =
    "format FLD1\nrow_size 36\n"
    "row u32:0x01000001 i16:1 i16:99 i32:0 at:16 i16:1 i16:99 i16:100 i16:100 at:32 u8:1\n"
    "row u32:0x260003F4 i16:1 i16:99 i32:0 at:16 i16:1 i16:99 i16:100 i16:100 at:32 u8:1\n"
    "row u32:0x21000001 i16:1 i16:99 i32:0 at:16 i16:1 i16:99 i16:100 i16:100 at:32 u8:1\n";
const char* kDifficultyRows =
    "format FLD1\nrow_size 196\n"
    "row i32:1 at:112 i8:1 i8:1 i8:1 i8:1\n";

// The opening notice (game text group 6, id 0).
void load_texts() {
  varune::value_writer_t w = varune::value_writer_t::object();
  {
    auto group = w.member_object("6");
    group.member("0", std::string("The floor is quiet."));
  }
  const std::vector<std::uint8_t> bytes = w.finish();
  varune::bt_text_load_from(bytes.data(), bytes.size());
}

struct key_event_t {
  std::int32_t frame = 0;
  bool button = false;
  int code = 0;
  bool down = false;
};

// Reads one event per line: "12 key 57 1 # go" becomes frame 12, button false, code 57, down true.
// The events keep the order of the text and need not be sorted by frame, since the run compares
// every event with the current frame. One bad line throws away the events read so far and leaves a
// message in error.
std::vector<key_event_t> parse_keys(const std::string& text, std::string& error) {
  std::vector<key_event_t> events;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines count too, so the number in the message is the line of the text.
    ++number;
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream fields(line);
    key_event_t event;
    std::string kind;
    int down = 0;
    if (!(fields >> event.frame)) continue;  // a blank line
    // The run numbers its frames from 1, so an event for frame 0 could never fire and is refused.
    if (!(fields >> kind >> event.code >> down) || (kind != "key" && kind != "button") || event.frame < 1) {
      error = "keys line " + std::to_string(number) + ": want \"<frame> key|button <code> <0|1>\"";
      return {};
    }
    event.button = kind == "button";
    event.down = down != 0;
    events.push_back(event);
  }
  return events;
}

// Describes the battle in a text that the run compares with that of the frame before, so a change
// shows in the transcript only if it alters something printed here. A missing system or a scene
// already gone gives a fixed phrase; the locked pointer keeps the scene alive while it is read.
std::string scene_state(vb::system_t* system) {
  if (!system) return "no battle";
  const std::shared_ptr<vb::main_t> scene = system->main.lock();
  if (!scene) return "no scene";
  std::ostringstream out;
  out << "scene waiting=" << scene->is_waiting() << " ready=" << scene->logic_ready()
      << " input=" << scene->input_ready << " control=" << scene->in_control << " keys=" << scene->key_slot_a << ','
      << scene->key_slot_b << ',' << scene->key_slot_c << " waits=" << scene->wait_list.size()
      << " turn=" << system->turn_first << ':' << system->turn_second << " mark=" << system->scene_turn_mark[0]
      << ':' << system->scene_turn_mark[1];
  if (system->debug) {
    for (const auto& weak : system->debug->implement->text_raw->sources) {
      auto source = weak.lock();
      const char* line = source ? source->line(0) : nullptr;
      if (line) out << "\n    debug " << line;
    }
  }
  return out.str();
}

}  // namespace detail_battle_sim

// Builds the named scenario. An unknown name gives an empty list, which the run reports as an
// error, so a scenario here must hold at least one order.
varune::battle::act::order_list_t battle_sim_orders(const std::string& name) {
  namespace va = varune::battle::act;
  va::order_list_t orders;
  if (name == "two_orders") {
    // Two orders of one unit on its chain: a discard after a wait of its
    // own, then a discard that starts where the first one's chain ended.
    constexpr varune::gameid::UNIT_ID kUnit = 0x20000001;
    auto first = std::make_shared<va::waited_discard_t>();
    first->unit = kUnit;
    first->follow_chain = true;
    first->wait_idle = false;
    first->delay = 0.5;
    first->objects = {std::make_shared<int>(1)};
    auto second = std::make_shared<va::discard_t>();
    second->unit = kUnit;
    second->follow_chain = true;
    second->objects = {std::make_shared<int>(2), std::make_shared<int>(3)};
    orders = {first, second};
  } else if (name == "short_orders") {
    // One unit's short orders on its chain: a log line, its markers, a hit
    // that pops its amount, a level-up of an enemy with camera work, its
    // death with the "kill" event, and the removal of another unit.
    constexpr varune::gameid::UNIT_ID kUnit = 0x20000001;
    const va::rect_t rect{4, 4, 5, 5};
    // Puts the order on the list at once and returns the same shared object, so fields set after
    // the call reach the listed order too.
    auto chained = [&orders](auto order) {
      order->unit = kUnit;
      order->follow_chain = true;
      order->wait_idle = false;
      orders.push_back(order);
      return order;
    };
    auto line = chained(std::make_shared<va::log_t>());
    line->serial = 1;
    line->text = varune::basic_string_t<char>("the blow lands");
    chained(std::make_shared<va::marker_t>())->marked = {kUnit};
    auto hit = chained(std::make_shared<va::change_hp_t>());
    hit->target = kUnit;
    hit->hp = {40.0, 10.0, 50.0, -30.0, false};
    hit->rect = rect;
    hit->pop = true;
    auto level = chained(std::make_shared<va::change_lv_t>());
    level->target = kUnit;
    level->level = 3;
    level->hp_after = 10.0;
    level->hp_maximum = 60.0;
    level->gained = 1;
    level->rect = rect;
    level->focus = -1;
    auto death = chained(std::make_shared<va::dead_to_hide_t>());
    death->target = kUnit;
    death->info_key = 0x100;
    death->rect = rect;
    death->script_flag = true;
    // Made without chained, since it concerns another unit: follow_chain keeps its default and the
    // order has a delay of its own.
    auto removal = std::make_shared<va::del_unit_actor_t>();
    removal->target = 0x20000002;
    removal->delay = 0.25;
    removal->wait_idle = false;
    orders.push_back(removal);
  } else if (name == "battle_step") {
    // One battle step: two enemies step together, the first attacks the
    // player (a hit of 6; its step waits 0.25 s, the action holds both
    // actors to its end), then the second steps again after it.
    constexpr varune::gameid::UNIT_ID kPlayer = 0x20000001;
    constexpr varune::gameid::UNIT_ID kFoeA = 0x20000002;
    constexpr varune::gameid::UNIT_ID kFoeB = 0x20000003;
    auto step = [&orders](varune::gameid::UNIT_ID unit, std::int32_t direction, va::point_t to) {
      auto m = std::make_shared<va::move_t>();
      m->unit = unit;
      m->direction = direction;
      m->to = to;
      orders.push_back(m);
    };
    step(kFoeA, 6, {5, 4});
    step(kFoeB, 6, {7, 6});
    auto attack = std::make_shared<va::action_t>();
    attack->log_serial = 1;
    attack->motion_id = 0x100;
    attack->user.object_id = kFoeA;
    attack->user.unit_id = 0x100;
    // The rectangle is one tile with its far corner one past it: {5, 4, 6, 5} is tile (5, 4),
    // where the first step took this enemy. Change it together with that step; the player's tile
    // (4, 4) lies next to it.
    attack->user.from = attack->user.to = {5, 4, 6, 5};
    attack->origin_rect = attack->user.from;
    attack->user_direction = 6;
    va::subject_t player;
    player.object_id = kPlayer;
    player.unit_id = 0x01;
    player.from = player.to = {4, 4, 5, 5};
    player.direction = 6;
    player.reaction = std::make_shared<va::hp_change_t>();
    player.reaction->hp = {40.0, 34.0, 50.0, -6.0, false};
    attack->targets.push_back(std::move(player));
    orders.push_back(attack);
    step(kFoeB, 6, {6, 6});
  }
  return orders;
}

battle_sim_result_t run_battle_sim(const battle_sim_options_t& options) {
  namespace d = detail_battle_sim;
  namespace vb = varune::battle;
  battle_sim_result_t result;
  varune::battle::act::order_list_t orders;
  // The scenario name and the key text are checked before anything shared is touched, so these
  // returns leave nothing to undo.
  if (!options.orders.empty()) {
    orders = battle_sim_orders(options.orders);
    if (orders.empty()) {
      result.error = "unknown order scenario \"" + options.orders + "\"";
      return result;
    }
  }
  std::string key_error;
  const std::vector<d::key_event_t> events = d::parse_keys(options.keys, key_error);
  if (!key_error.empty()) {
    result.error = key_error;
    return result;
  }

  sim_sandbox_t sandbox;
  TempDir& root = sandbox.root;
  // Tables left by an earlier run are dropped, so that their rows cannot stand in for the ones
  // written below.
  varune::info::floor_table().unload();
  varune::stratum::field_table().unload();
  std::vector<std::uint8_t> table;
  std::string message;
  if (!fldpack::Encode(d::kFloorRows, &table, &message)) {
    result.error = "floor rows: " + message;
    return result;
  }
  root.write("program/data/btFloor.dat", std::string(table.begin(), table.end()));
  for (const auto& [name, text] : {std::pair{"btUnit", d::kUnitRows}, std::pair{"btDropped", d::kDropRows},
                                   std::pair{"btDifficulty", d::kDifficultyRows}}) {
    if (!fldpack::Encode(text, &table, &message)) {
      result.error = std::string(name) + " rows: " + message;
      return result;
    }
    root.write(std::string("program/data/") + name + ".dat", std::string(table.begin(), table.end()));
  }
  varune::info::unit_table().unload();
  varune::info::dropped_table().unload();
  varune::info::difficulty_table().unload();
  // These record values are program-wide, so they are zeroed to keep the result independent of
  // what ran before.
  for (std::uint32_t i = 0; i < 40; ++i) varune::data::set_ivalue(i, 0);
  d::load_texts();

  std::ostringstream out;
  battle_shell_t shell;
  ports_t ports;
  if (options.link) vb::install_presentation_link(options.link);
  fake_input_t input;
  // Set through its address when the maker runs; a script that makes no battle leaves it null,
  // hence the tests below.
  rec_presentation_t* rec = nullptr;
  varune::Interface::install_presentation_maker(rec_presentation_t::maker(&rec));
  // Kept for the end: the two callbacks below write to out, a local of this function, and must not
  // stay installed after it returns.
  const vb::driver_sounds_t saved_sounds = vb::driver_sounds();
  vb::driver_sounds().play = [&out](const char* name, float volume) {
    out << "  sound " << (name ? name : "") << ' ' << volume << '\n';
  };
  vb::driver_sounds().play_voice_choice = [&out](const std::vector<varune::sound::voice_t>& voices) {
    out << "  voice choice of " << voices.size() << '\n';
  };
  vb::main_test_hooks() = {};
  const varune::bind::ScriptPorts previous_ports = varune::bind::script_ports();
  create_script_stack();
  open_script_libraries();
  lua_State* L = script_stack()->state;
  vb::install_script_port();

  out << "script " << options.script_name << '\n';
  std::size_t seen_calls = 0;
  // Prints the calls recorded since the last time. After three printed calls and two new ones,
  // seen_calls is 3 and the loop prints entries 3 and 4. Sounds go to out as they happen, so
  // within a frame they stand above the calls, whichever came first.
  auto new_calls = [&] {
    if (!rec) return;
    for (; seen_calls < rec->calls.size(); ++seen_calls) {
      const rec_presentation_t::call_t& call = rec->calls[seen_calls];
      out << "  call " << call.label << '(' << call.args << ')';
      if (!call.parent.empty()) out << " <- " << call.parent;
      out << '\n';
    }
  };
  // The = in the chunk name makes Lua use the rest as it stands, so a message reads like
  // "script:3: ...".
  if (luaL_loadbuffer(L, options.script.data(), options.script.size(), "=script") != 0 ||
      lua_pcall(L, 0, 0, 0) != 0) {
    // The message is copied before the pop, after which Lua may free it. An error value that is
    // not text gives the fallback. There is no return here: the hooks are installed by now and the
    // teardown below has to run.
    result.error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "script error";
    lua_pop(L, 1);
  }
  new_calls();
  // What the script made, as the unit factory saw it.
  for (const port_call_t& call : ports.log) {
    constexpr std::string_view factory = "unit_factory_port::";
    if (call.operation.rfind(factory, 0) == 0)
      out << "  made " << call.operation.substr(factory.size()) << '(' << call.args << ")\n";
  }
  if (!orders.empty()) {
    vb::system_t* system = vb::current_system();
    if (system && system->interface) {
      out << "orders " << options.orders << '\n';
      vb::presentation().play_orders(*system->interface, orders);
      orders.clear();
      new_calls();
    } else if (result.error.empty()) {
      // An error of the script is kept in preference to this one, since it may be why there is no
      // battle.
      result.error = "no battle to play the orders in";
    }
  }
  // Empty at first, and scene_state never returns an empty text, so frame 1 prints its state.
  std::string last_state;
  for (std::int32_t frame = 1; frame <= options.frames; ++frame) {
    for (const d::key_event_t& event : events) {
      if (event.frame != frame) continue;
      if (event.button) {
        input.mouse_button(event.code, event.down);
      } else {
        input.key(event.code, event.down);
      }
    }
    input.step();
    out << "frame " << frame << '\n';
    if (rec) {
      // The recorder moves first, then the scene takes its input step, both by the same given
      // time, so simulated time does not depend on the speed of the machine.
      rec->drive(options.frame_seconds);
      rec->run_requests();
    }
    // Looked up anew in each frame, because the battle may have ended in the one before.
    if (vb::system_t* system = vb::current_system()) {
      varune::inputter::state_t step;
      step.frame_time = options.frame_seconds;
      step.advance_time = options.frame_seconds;
      step.foreground = step.top = step.running = step.top_running = true;
      step.input_enabled = true;
      step.input_list = &system->input_list;
      system->input_list.dispatch(step);
    }
    new_calls();
    const std::string state = d::scene_state(vb::current_system());
    if (state != last_state) out << "  " << state << '\n';
    last_state = state;
  }

  if (rec) {
    result.trace = rec->trace();
    out << "trace\n";
    std::istringstream lines(result.trace);
    for (std::string line; std::getline(lines, line);) out << "  " << line << '\n';
  }
  // This count is read before the release and the other after it, so that a scene ended by the
  // release is counted.
  result.scenes_made = vb::main_test_hooks().constructed;
  vb::do_BTL_Release();
  result.scenes_ended = vb::main_test_hooks().destroyed;
  out << "released: scenes made " << result.scenes_made << ", ended " << result.scenes_ended << '\n';
  destroy_script_stack();
  varune::bind::install_script_ports(previous_ports);
  // The maker was given the address of the local rec and must not stay installed after this call.
  varune::Interface::install_presentation_maker(nullptr);
  vb::driver_sounds() = saved_sounds;
  // The rows belong to this run's sandbox; unloading the tables keeps them from later tests.
  varune::info::floor_table().unload();
  varune::info::unit_table().unload();
  varune::info::dropped_table().unload();
  varune::info::difficulty_table().unload();
  varune::stratum::field_table().unload();
  varune::data::reset_record_state();
  varune::bt_text_reset();
  vb::test_reset_program_caches();
  result.ok = result.error.empty();
  // Filled in after a script error as well, whereas the early returns carry just the error.
  result.transcript = out.str();
  return result;
}

}  // namespace testsupport

/*
 * Drives a real battle scene over a generated floor, either with text commands, giving a
 * transcript, or with timed frames, giving the seconds each one took. Both entry points read a
 * scenario, prepare its tables in a sandbox folder, build a scene world, run it and let it go
 * before the floor state is reset. The scene world installs shared hooks (clock, unit factory,
 * presentation maker, turn step, driver) and undoes them in its destructor, so two of them must
 * not be alive at once. A command's part of the transcript is found by comparing the recorders'
 * logs before and after it.
 */
#include "tests/support/bridge_sim.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <memory>
#include <sstream>
#include <vector>

#include "battle/act/orders.h"
#include "battle/setup/creation.h"
#include "battle/records/decision_serial.h"
#include "battle/scene/lifecycle.h"
#include "battle/main/item_pickup.h"
#include "battle/main/main.h"
#include "battle/ports/driver.h"
#include "battle/ports/turn_step.h"
#include "battle/ports/widget_stack.h"
#include "battle/turn/step_callbacks.h"
#include "battle/main/set_up.h"
#include "battle/scene/system.h"
#include "battle/unit/factory.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "interface/core/implement.h"
#include "platform/clock.h"
#include "platform/clock_seam.h"
#include "platform/input.h"
#include "sys/clock.h"
#include "tests/support/battle_shell.h"
#include "tests/support/battle_world.h"
#include "tests/support/fake_input.h"
#include "tests/support/floor_battle.h"
#include "tests/support/manual_clock.h"
#include "tests/support/order_dump.h"
#include "tests/support/port_fakes.h"
#include "tests/support/rec_presentation.h"
#include "tests/support/scenario_words.h"
#include "tests/support/sim_sandbox.h"
#include "tests/support/step_sim.h"
#include "vlib/input_dispatch.h"

namespace testsupport {

namespace detail_bridge_sim {

namespace vb = varune::battle;

// value stays 0 for words that take no argument; line keeps the source text, which the transcript
// echoes.
struct command_t {
  std::string word;
  std::int64_t value = 0;
  std::string line;
};

bool parse(const std::string& text, std::vector<command_t>& commands, std::string& error) {
  // Word and argument count must fit together: "move 2" and "idle" are taken, "move" and "idle 3"
  // are refused by returning false. w[0] is read unchecked, so the reader must not pass an empty
  // word list.
  const auto read_line = [&commands](const std::vector<std::string>& w, const std::string& line, std::string&) {
    const bool with_value = w[0] == "move" || w[0] == "stay" || w[0] == "key" || w[0] == "button" ||
                            w[0] == "answer" || w[0] == "win";
    const bool plain = w[0] == "idle" || w[0] == "close" || w[0] == "frame" || w[0] == "defeat" || w[0] == "autoend";
    if (with_value && w.size() == 2) {
      commands.push_back({w[0], scenario_words::number(w[1]), line});
    } else if (plain && w.size() == 1) {
      commands.push_back({w[0], 0, line});
    } else {
      return false;
    }
    return true;
  };
  return scenario_words::read_scenario_lines(text, read_line, error);
}

// The port fake with the turn step's own unit step: the bridges run the
// real step.
class real_step_port_t : public turn_step_fake_t {
 public:
  using turn_step_fake_t::turn_step_fake_t;
  void run_unit_step(vb::act::order_list_t& orders, varune::battle::unit::unit_t& player, std::uint8_t move_flag,
                     const vb::step::step_callback_t& callback, bool continuing = false) override {
    // The qualified name picks turn_step_port's own step, so the call neither stops at the fake
    // nor comes back to this override. The two overrides below rely on the same.
    vb::turn_step_port::run_unit_step(orders, player, move_flag, callback, continuing);
  }
  void run_unit_step_with_action(vb::act::order_list_t& orders, varune::battle::unit::unit_t& player,
                                 std::uint8_t move_flag, vb::logic::skill_use_t& context) override {
    vb::turn_step_port::run_unit_step_with_action(orders, player, move_flag, context);
  }
  void run_unit_step_auto(vb::act::order_list_t& orders, varune::battle::unit::unit_t& player, std::uint8_t move_flag,
                          const std::uint8_t* spare) override {
    vb::turn_step_port::run_unit_step_auto(orders, player, move_flag, spare);
  }
};

// The driver fake with the battle's own take of the items under a walking
// unit.
class real_walk_driver_t : public driver_fake_t {
 public:
  using driver_fake_t::driver_fake_t;
  vb::walk_over_result_t walk_over_items(varune::battle::unit::unit_t& unit) override {
    // The vb:: is needed: a plain walk_over_items would find this member first and call itself.
    return vb::walk_over_items(unit);
  }
};

// The floor, its party and the battle scene over it, with the fakes, the
// clock seam and the input fake; everything put back when it goes.
class scene_world_t {
 public:
  explicit scene_world_t(bool real_presentation = false) {
    clock.counter_value = 5000;
    // The manual clock goes in before the seconds restart, so that they count from its fixed start
    // and not from real time. The destructor keeps the same order when it takes the clock out.
    sys::SetClockSource(&clock);
    RestartSecondsForTest();
    vb::install_unit_factory(std::make_shared<varune::battle::unit::unit_factory_t>());
    // The maker receives the address of rec, which is still null here and is filled when the scene
    // makes its presentation. Read rec only after make() has succeeded.
    varune::Interface::install_presentation_maker(
        real_presentation ? rec_presentation_t::forwarding_maker(varune::Interface::make_battle_presentation, &rec)
                          : rec_presentation_t::maker(&rec));
    vb::install_widget_top_query([] { return static_cast<const void*>(nullptr); });
    GetFramePressRecord().reset();
    vb::save_pending() = false;
    keys = varune::data::default_key_config();
    // These two replace the fakes held by ports but write to the same log; the destructor puts the
    // plain fakes back before anything else.
    vb::install_turn_step(std::make_shared<real_step_port_t>(&ports.log));
    vb::install_driver(std::make_shared<real_walk_driver_t>(&ports.log));
  }
  ~scene_world_t() {
    vb::install_turn_step(ports.turn_step);
    vb::install_driver(ports.driver);
    unscript_npcs(ports);
    // make() can fail part way, so scene and system may be null here. The scene is told to end
    // before it is released, and the units are dropped while the system they were made for still
    // exists.
    if (scene) scene->suicide();
    scene.reset();
    if (system) system->units.clear();
    player.reset();
    system.reset();
    vb::install_widget_top_query(nullptr);
    vb::install_unit_factory(nullptr);
    varune::Interface::install_presentation_maker(nullptr);
    sys::SetClockSource(nullptr);
    RestartSecondsForTest();
    GetFramePressRecord().reset();
    vb::save_pending() = false;
  }
  scene_world_t(const scene_world_t&) = delete;
  scene_world_t& operator=(const scene_world_t&) = delete;

  // The floor, the party and the scene; the placement line into `out`.
  bool make(const step_scenario_t& s, std::ostream& out, std::string& error) {
    namespace vu = varune::battle::unit;
    system = vb::make_battle_system(true, false);
    if (!system) {
      error = "the battle system cannot be made";
      return false;
    }
    // The steps build on one another: the party needs the floor, the floor objects are placed
    // around the player, and the scene is made over the finished floor. A failure returns at once
    // and leaves what was made so far to the destructor.
    if (!generate_scenario_floor(*system, s, error)) return false;
    floor_party_t party;
    if (!enter_scenario_party(*system, s, party, error)) return false;
    player = party.player;
    out << "placed:";
    for (const auto& [id, object] : system->units)
      if (const auto u = std::dynamic_pointer_cast<vu::unit_t>(object)) {
        // Counts units other than the player; map objects that are not units are neither counted
        // nor listed. An entry such as "7@3,4/2" is id 7 at cell (3, 4) with direction 2.
        if (u != player) ++npcs;
        out << ' ' << id << '@' << u->has_area_t::area.x0 << ',' << u->has_area_t::area.y0 << '/' << u->dir;
      }
    out << '\n';
    if (!place_objects(s, out, error)) return false;
    script_npcs(ports, *system, player, s.attack);
    scene = vb::make_main(*system, system->scene_turn_mark.data());
    system->main = scene;
    // The scene keeps a pointer to this object's keys. That holds because the destructor releases
    // the scene before the members go.
    scene->key_config = &keys;
    // Sets the mark to the battle's present turn pair before the first frame runs.
    system->scene_turn_mark = {system->turn_first, system->turn_second};
    scene->hold_until = -1.0;
    // One frame to take control. Each frame the scene's own update (which
    // the harness calls, as nothing else does yet) settles who has control.
    varune::frame_input_t frame = fake_input_t::ready_frame();
    scene->update_control(frame);
    scene->on_input(frame);
    return true;
  }

  // The scenario's floor items and traps about the player's cell, each
  // reported with its id and cell.
  bool place_objects(const step_scenario_t& s, std::ostream& out, std::string& error) {
    // Directions run clockwise from 0, which is y - 1; 2 is x + 1 and odd numbers are diagonals.
    // Direction 3 at distance 2 from a player at (5, 5) gives (7, 7).
    static const std::int32_t dx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    static const std::int32_t dy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
    // A negative limit keeps the game record's own value, while zero is applied as a real limit.
    if (s.item_limit >= 0) varune::data::game_record().items.limit = s.item_limit;
    for (const step_scenario_t::floor_object_t& o : s.objects) {
      const varune::info::unitinf_t* row = varune::info::unit_table().find(o.row);
      // The direction is checked before it indexes the two tables, which have eight entries.
      if (!row || o.dir < 0 || o.dir > 7) {
        error = "a floor object without its row or with a bad direction";
        return false;
      }
      // For a player larger than one cell the offset counts from the area's first corner.
      const auto& a = player->has_area_t::area;
      const varune::stratum::int_point_t p{a.x0 + dx[o.dir] * o.distance, a.y0 + dy[o.dir] * o.distance};
      std::shared_ptr<varune::battle::unit::lower_t> object;
      if (o.item) {
        varune::data::item_t item{};
        item.id = o.item_id;
        item.count = 1;
        item.flags = varune::data::item_t::identified;
        object = vb::add_select_item(*system, *row, p, 1, item, nullptr).object;
      } else {
        object = system->add_lower(*row, p, 0, 0, nullptr, 0).object;
      }
      // Both ways of placing report a refusal by a null object. That ends the run with an error,
      // so a scenario cannot go on with an item or trap missing.
      if (!object) {
        error = "a floor object cannot be placed";
        return false;
      }
      out << (o.item ? "item " : "trap ") << object->id << '@' << p.x << ',' << p.y << '\n';
    }
    return true;
  }

  battle_shell_t shell;
  ports_t ports;
  driver_sound_recorder_t sounds;
  manual_clock_t clock;
  fake_input_t input;
  rec_presentation_t* rec = nullptr;
  varune::data::KEYCFG keys;
  std::shared_ptr<vb::system_t> system;
  std::shared_ptr<varune::battle::unit::unit_t> player;
  std::shared_ptr<vb::main_t> scene;
  std::size_t npcs = 0;
};

// The commands, each reported as the file comment says.
void run_commands(scene_world_t& w, const std::vector<command_t>& commands, std::ostream& out) {
  namespace va = varune::battle::act;
  vb::main_t& scene = *w.scene;
  // Serials are reported relative to this start, so the transcript does not depend on battles run
  // earlier in the process.
  const std::uint64_t first_serial = vb::decision_serial();
  std::size_t moves = 0, stills = 0;
  std::int32_t at = 0;
  for (const command_t& c : commands) {
    ++at;
    w.clock.counter_value += 1000;  // a second between commands
    // The recorders only grow, so entries from these positions on belong to this command. The
    // sound list is cleared instead.
    const std::size_t calls_before = w.rec->calls.size();
    const std::size_t played_before = w.ports.presentation->dumps.size();
    w.sounds.played.clear();
    out << "command " << at << ": " << c.line << '\n';
    varune::frame_input_t frame = fake_input_t::ready_frame();
    if (c.word == "close") {
      // The player closes every screen the presentation opened.
      out << "  screens closed " << w.rec->close_screens() << '\n';
    } else if (c.word == "frame" || c.word == "defeat" || c.word == "answer" || c.word == "win" ||
               c.word == "autoend") {
      if (c.word == "defeat") {
        // Takes the player out of the battle and drops the cached pointer, which would otherwise
        // still lead to it. w.player keeps the object alive, so the closing player line can still
        // be written.
        w.system->units.erase(w.player->id);
        w.system->active_player_cache.reset();
      }
      if (c.word == "win") w.system->win_event = static_cast<std::int32_t>(c.value);
      if (c.word == "autoend") w.system->auto_end = true;
      if (c.word == "answer") {
        // The newest box gets the answer, and any nonzero value means yes. Without a box the
        // command still runs its frame.
        if (w.rec->boxes.empty()) {
          out << "  no box to answer\n";
        } else {
          w.rec->boxes.back()->answer(c.value != 0);
          out << "  answered " << (c.value != 0 ? "yes" : "no") << '\n';
        }
      }
      // The commands the presentation holds run to the end, then a frame.
      while (!w.rec->commands_idle() && w.rec->step_commands(0.5)) {
      }
      // A scene without a container has ended and is given no more frames; the commands it left
      // are still run out below.
      const bool ended = scene.container == nullptr;
      if (!ended) {
        scene.update_control(frame);
        scene.on_input(frame);
      }
      // Runs out the commands that the frame itself gave. The loop also stops when step_commands
      // returns false, so a command that cannot go on does not hang the run.
      while (!w.rec->commands_idle() && w.rec->step_commands(0.5)) {
      }
      // The orders the scene played in the frame (the after-action phases'),
      // each list in turn.
      for (std::size_t i = played_before; i < w.ports.presentation->dumps.size(); ++i) {
        out << "  played:\n";
        std::istringstream dump(w.ports.presentation->dumps[i]);
        for (std::string line; std::getline(dump, line);) out << "    " << line << '\n';
      }
      // The container is looked at again, as the frame just run may have ended the scene.
      out << "  requests " << w.system->requests.size() << " boxes " << w.rec->boxes.size() << " ended "
          << (scene.container == nullptr ? 1 : 0) << '\n';
    } else if (c.word == "key" || c.word == "button") {
      // A frame without presses first: the scene takes control again.
      scene.update_control(frame);
      scene.on_input(frame);
      // Press and release take a frame each. The event is queued first, then step() moves the
      // input on, and only then is the frame built, so that the frame can carry it. State is
      // reported after the press alone.
      for (const bool down : {true, false}) {
        if (c.word == "key")
          w.input.key(static_cast<int>(c.value), down);
        else
          w.input.mouse_button(static_cast<int>(c.value), down);
        w.input.step();
        frame = fake_input_t::ready_frame();
        scene.update_control(frame);
        scene.on_input(frame);
        if (down) out << "  in control " << scene.in_control << " logic ready " << scene.logic_ready() << '\n';
      }
    } else {
      va::order_list_t orders;
      // The step functions take their argument by pointer, a 32-bit word for move and stay and a
      // byte for idle, so both locals exist whichever word was given.
      const std::int32_t word = static_cast<std::int32_t>(c.value);
      const std::uint8_t byte = 0;
      if (c.word == "move") scene.step_move(orders, *w.player, 0, frame, &word);
      if (c.word == "stay") scene.step_stay(orders, *w.player, 0, frame, &word);
      if (c.word == "idle") scene.step_idle(orders, *w.player, 0, frame, &byte);
      // The frame holds the opposite flag: "consumed 1" means that the step cleared unconsumed.
      out << "  kind " << scene.last_step_kind << " consumed " << (frame.unconsumed ? 0 : 1) << '\n';
      // Counts go on over all commands and are printed once, after the last.
      for (const auto& order : orders) {
        if (dynamic_cast<const va::move_t*>(order.get())) ++moves;
        if (dynamic_cast<const va::still_t*>(order.get())) ++stills;
      }
      std::istringstream dump(order_dump(orders));
      for (std::string line; std::getline(dump, line);) out << "  " << line << '\n';
    }
    // The difference is to the start of the run, not to the previous command: two commands that
    // each use one serial print +1 and then +2.
    out << "  serial +" << vb::decision_serial() - first_serial << '\n';
    for (std::size_t i = calls_before; i < w.rec->calls.size(); ++i)
      out << "  call " << w.rec->calls[i].label << '(' << w.rec->calls[i].args << ")\n";
    for (const std::string& sound : w.sounds.played) out << "  sound " << sound << '\n';
    out << "  radar " << varune::data::get_ivalue(5) << " shown " << w.rec->radar.mode << '\n';
  }
  out << "moves " << moves << " stills " << stills << '\n';
  const auto& a = w.player->has_area_t::area;
  out << "player: " << a.x0 << ',' << a.y0 << '/' << w.player->dir << '\n';
}

// Timed frames, each after its move when asked.
void run_frames(scene_world_t& w, const frame_sim_options_t& options, frame_sim_result_t& result) {
  // Reserving first keeps the vector from growing between the timed frames. The max matters for a
  // negative count, which would turn into a huge size; such a run makes no frames.
  result.frame_seconds.reserve(static_cast<std::size_t>(std::max(options.frames, 0)));
  for (std::int32_t n = 0; n < options.frames; ++n) {
    w.clock.counter_value += 17;  // about one frame at 60 per second
    varune::frame_input_t frame = fake_input_t::ready_frame();
    // Time is measured on the real steady clock, as the manual one stands still during a frame.
    // The building of the first frame input lies outside the measurement; a move and its second
    // input lie inside.
    const auto started = std::chrono::steady_clock::now();
    if (options.move_every_frame) {
      // East and west in turn, so the player stays where it was placed.
      const std::int32_t direction = (n & 1) ? 6 : 2;
      varune::battle::act::order_list_t orders;
      w.scene->step_move(orders, *w.player, 0, frame, &direction);
      // The step may have consumed the first input, so the scene's own update gets a new one.
      frame = fake_input_t::ready_frame();
    }
    w.scene->update_control(frame);
    w.scene->on_input(frame);
    result.frame_seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
}

}  // namespace detail_bridge_sim

bridge_sim_result_t run_bridge_sim(const bridge_sim_options_t& options) {
  namespace d = detail_bridge_sim;
  bridge_sim_result_t result;
  step_scenario_t s;
  // Scenario and commands are both read before the sandbox is made, so a text error returns
  // without touching any tables.
  if (!read_step_scenario(options.scenario, s, result.error)) return result;
  std::vector<d::command_t> commands;
  if (!d::parse(options.commands, commands, result.error)) return result;
  sim_sandbox_t sandbox;
  if (!prepare_floor_tables(sandbox.root, s, result.error)) return result;
  std::ostringstream out;
  {
    // The block ends the world before reset_after_floor_run(), so the scene and its units are gone
    // when the floor state is reset. The sandbox is declared outside and lasts beyond both.
    d::scene_world_t w(options.real_presentation);
    if (w.make(s, out, result.error)) d::run_commands(w, commands, out);
  }
  reset_after_floor_run();
  // The text is kept after a failed make() too; it then shows how far the placement came, beside
  // the error.
  result.transcript = out.str();
  // Success is judged by the error text alone, so each step that fails has to fill it.
  result.ok = result.error.empty();
  return result;
}

frame_sim_result_t run_frame_sim(const frame_sim_options_t& options) {
  namespace d = detail_bridge_sim;
  frame_sim_result_t result;
  step_scenario_t s;
  if (!read_step_scenario(options.scenario, s, result.error)) return result;
  // When set, this replaces the scenario's enemies before the floor is made, so one scenario can
  // be timed under different loads.
  if (options.enemies) s.enemies = *options.enemies;
  sim_sandbox_t sandbox;
  if (!prepare_floor_tables(sandbox.root, s, result.error)) return result;
  {
    d::scene_world_t w;
    // make() needs a stream for its placement lines; a timed run drops them and keeps the unit
    // count.
    std::ostringstream placed;
    if (w.make(s, placed, result.error)) {
      result.npcs = w.npcs;
      d::run_frames(w, options, result);
    }
  }
  reset_after_floor_run();
  result.ok = result.error.empty();
  return result;
}

}  // namespace testsupport

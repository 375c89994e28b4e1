/*
 * Runs one scripted battle on a generated floor and writes what happened as a text transcript. The
 * scenario is parsed, the tables go into a sandbox, and the battle is made, populated and given
 * its named cast. Each step then finds its actor by name, resolves one use into orders, plays them
 * and prints the calls and floor changes that followed. Program-wide hooks are installed for the
 * run, so teardown has a fixed order: the battle goes first, then the hooks, then the shared
 * tables. Output order matters, because the transcript is built from it line by line.
 */
#include "tests/support/floor_sim.h"

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "battle/records/btText.h"
#include "battle/logic/dungeon_random.h"
#include "battle/logic/entry.h"
#include "battle/logic/use.h"
#include "battle/setup/placement.h"
#include "battle/setup/populate.h"
#include "battle/main/set_up.h"
#include "battle/step/geometry.h"
#include "battle/scene/system.h"
#include "battle/unit/factory.h"
#include "battle/unit/unit.h"
#include "interface/core/implement.h"
#include "interface/core/voice.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/passive_sets.h"
#include "platform/file_path.h"
#include "stratum/floor.h"
#include "stratum/floor_build.h"
#include "tests/support/battle_shell.h"
#include "tests/support/battle_world.h"
#include "tests/support/floor_battle.h"
#include "tests/support/order_dump.h"
#include "tests/support/port_fakes.h"
#include "tests/support/rec_presentation.h"
#include "tests/support/scenario_words.h"
#include "tests/support/sim_sandbox.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"
#include "tools/common/valpack.h"

namespace testsupport {

namespace detail_floor_sim {

namespace vb = varune::battle;
namespace vu = varune::battle::unit;
namespace vl = varune::battle::logic;

using scenario_words::number;
using scenario_words::rest_after;

// One "step" line; an empty `near` leaves the actor where it stands.
struct step_spec_t {
  std::string actor;
  std::int32_t skill = 0;
  std::int32_t tag = 0;
  std::string near;
};

// The generators the output shows and a scenario may seed, in order.
const std::vector<std::pair<const char*, vl::dungeon_random_t>>& shown_generators() {
  // The names serve both as the words of a "seed" line and as the labels in the output, so
  // renaming or reordering entries changes scenarios or transcripts.
  static const std::vector<std::pair<const char*, vl::dungeon_random_t>> list{
      {"guard", vl::dungeon_random_t::guard},         {"critical", vl::dungeon_random_t::critical},
      {"condition_a", vl::dungeon_random_t::condition_a}, {"duration", vl::dungeon_random_t::duration},
      {"evasion", vl::dungeon_random_t::evasion},     {"warp", vl::dungeon_random_t::warp},
      {"steal", vl::dungeon_random_t::steal},         {"capture", vl::dungeon_random_t::capture},
      {"placement", vl::dungeon_random_t::placement}};
  return list;
}

struct scenario_t : floor_scenario_t {
    std::vector<step_spec_t> steps;
  std::int32_t step_count = -1;  // -1: the list once
  std::vector<std::pair<vl::dungeon_random_t, std::uint32_t>> seeds;
  std::set<std::int32_t> show_generators_after;
  std::vector<std::string> expected;
  bool until_cleared = false;
  bool demo_look = false;
};

// Each line is offered to read_floor_line first and only then matched against this harness's own
// keys. What a whole scenario must have, a player and at least one step, can be checked only after
// the last line.
bool parse(const std::string& text, scenario_t& s, std::string& error) {
  const auto read_line = [&s](const std::vector<std::string>& w, const std::string& line, std::string& why) {
    if (read_floor_line(w, line, s)) return true;
    const std::string& key = w[0];
    // The key, actor and skill make three words and each option adds a pair, so a valid count is
    // odd. "step P 12 near E1 tag 3" has seven: the loop reads "near E1" at 3 and "tag 3" at 5.
    if (key == "step" && w.size() >= 3 && w.size() % 2 == 1) {
      step_spec_t step;
      step.actor = w[1];
      step.skill = static_cast<std::int32_t>(number(w[2]));
      for (std::size_t i = 3; i + 1 < w.size(); i += 2) {
        if (w[i] == "near") {
          step.near = w[i + 1];
        } else if (w[i] == "tag") {
          step.tag = static_cast<std::int32_t>(number(w[i + 1]));
        } else {
          // An unknown option refuses the line before the step is added to the list.
          return false;
        }
      }
      s.steps.push_back(step);
    } else if (key == "seed" && w.size() == 3) {
      const auto& list = shown_generators();
      const auto it = std::find_if(list.begin(), list.end(), [&](const auto& g) { return w[1] == g.first; });
      if (it == list.end()) {
        why = "no generator \"" + w[1] + "\"";
        return false;
      }
      s.seeds.emplace_back(it->second, static_cast<std::uint32_t>(number(w[2])));
    } else if (key == "generators" && w.size() == 3 && w[1] == "after") {
      s.show_generators_after.insert(static_cast<std::int32_t>(number(w[2])));
    } else if (key == "steps" && w.size() == 2) {
      s.step_count = static_cast<std::int32_t>(number(w[1]));
    } else if (key == "until" && w.size() == 2 && w[1] == "cleared") {
      s.until_cleared = true;
    } else if (key == "look" && w.size() == 2 && w[1] == "demo") {
      s.demo_look = true;
    } else if (key == "expect") {
      s.expected.push_back(rest_after(line, 1));
    } else {
      return false;
    }
    return true;
  };
  if (!scenario_words::read_scenario_lines(text, read_line, error)) return false;
  // Row 0 is also the default, so "player 0" counts as no player.
  if (s.player == 0) error = "no player";
  if (s.steps.empty() && error.empty()) error = "no step";
  return error.empty();
}

// The scenario's name of a unit: P, V1.., E1.. .
struct cast_t {
  // Weak pointers keep the cast from holding a unit alive after the battle has let it go.
  std::map<std::string, std::weak_ptr<vu::unit_t>> by_name;
  // An entry stays after its unit has left, so that changes() can still name the unit in its
  // "left" list.
  std::map<varune::gameid::UNIT_ID, std::string> names;
  // Null is accepted and ignored, which lets the caller pass a valet that did not enter and still
  // number the others by position.
  void add(const std::string& name, const std::shared_ptr<vu::unit_t>& unit) {
    if (!unit) return;
    by_name[name] = unit;
    names[unit->id] = name;
  }
  std::int32_t summoned = 0;
  // Names the units new on the floor (S1, S2 ..) and lists them, then the
  // named units that left it.
  std::string changes(const vb::system_t& system, std::set<varune::gameid::UNIT_ID>& on_floor) {
    std::string joined, gone;
    for (const auto& [id, object] : system.units) {
      auto u = std::dynamic_pointer_cast<vu::unit_t>(object);
      if (!u || on_floor.count(id)) continue;
      // A unit that comes back under an id already named keeps its old name; only an unknown id
      // draws the next S number.
      if (!names.count(id)) add("S" + std::to_string(++summoned), u);
      joined += ' ' + names[id] + '@' + std::to_string(u->has_area_t::area.x0) + ',' +
                std::to_string(u->has_area_t::area.y0) + '/' + std::to_string(u->dir);
    }
    for (const varune::gameid::UNIT_ID id : on_floor) {
      if (system.units.count(id)) continue;
      const auto it = names.find(id);
      gone += ' ' + (it == names.end() ? "#" + std::to_string(id) : it->second);
    }
    // The set is rebuilt from the present floor, so the next call reports only what changed after
    // this one.
    on_floor.clear();
    for (const auto& [id, object] : system.units)
      if (std::dynamic_pointer_cast<vu::unit_t>(object)) on_floor.insert(id);
    return (joined.empty() ? "" : "  joined:" + joined + '\n') + (gone.empty() ? "" : "  left:" + gone + '\n');
  }
  std::shared_ptr<vu::unit_t> find(const vb::system_t& system, const std::string& name) const {
    const auto it = by_name.find(name);
    if (it == by_name.end()) return nullptr;
    auto unit = it->second.lock();
    // A unit that left the floor does not act.
    if (!unit || !system.units.count(unit->id)) return nullptr;
    return unit;
  }
};

std::string generator_line() {
  std::ostringstream out;
  out << "generators:";
  for (const auto& [name, which] : shown_generators()) out << ' ' << name << ' ' << vl::dungeon_random_state(which);
  return out.str();
}

std::string generator_lines(const vb::system_t& system) {
  std::ostringstream out;
  out << generator_line();
  // The longest text fits: three values of at most 16 hex digits and 33 other characters make 81,
  // plus the closing zero.
  char b[96];
  std::snprintf(b, sizeof b, "\nengines: ritem %llx reloc %llx rlocate %llx\n",
                static_cast<unsigned long long>(system.ritem.x), static_cast<unsigned long long>(system.reloc.x),
                static_cast<unsigned long long>(system.rlocate.x));
  out << b;
  return out.str();
}

// Whether an enemy is still on the floor.
bool enemies_left(const vb::system_t& system) {
  for (const auto& [id, object] : system.units) {
    const auto u = std::dynamic_pointer_cast<vu::unit_t>(object);
    if (u && u->unit_class == vu::unit_class_t::enemy) return true;
  }
  return false;
}

// One frame of the battle's scene: a pass over its advancer list.
void step_scene(vb::system_t& system, double dt) {
  varune::inputter::state_t record;
  record.frame_time = dt;
  record.advance_time = dt;
  record.running = true;
  record.top_running = true;
  record.top = true;
  record.foreground = true;
  varune::advancer::container_t& list = system.advance_list;
  // The list is put in order before the pass, not during it, so the nodes are visited in one
  // settled order.
  list.sort_if_changed();
  list.for_each([&](varune::advancer::node_t& node) { node.advance(record); });
  system.release_kept_until_drawn();
}

// Copies the files under `from` into `to` where `to` has none of that
// name; false with a message on the first that cannot be copied.
bool add_files(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) {
  namespace fs = std::filesystem;
  // A source folder that cannot be opened sets `ec` in the iterator's constructor; the loop is
  // then skipped and the error is reported below.
  std::error_code ec;
  for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const fs::path target = to / fs::relative(it->path(), from);
    if (fs::exists(target)) continue;
    fs::create_directories(target.parent_path(), ec);
    if (!ec) fs::copy_file(it->path(), target, ec);
    // Leaving at once keeps the error: the loop's increment would clear `ec` on success and the
    // failed copy would go unnoticed.
    if (ec) break;
  }
  if (ec) error = "cannot copy " + from.string() + ": " + ec.message();
  return !ec;
}

// Takes blocks of the common sizes and gives them back first to last: the
// allocator hands out the last given back first.
void reverse_heap() {
  std::vector<void*> blocks;
  // 64 sizes with 32 blocks each, 2048 blocks in all.
  for (std::size_t size = 16; size <= 1024; size += 16)
    for (int i = 0; i < 32; ++i) blocks.push_back(::operator new(size));
  for (void* block : blocks) ::operator delete(block);
}

}  // namespace detail_floor_sim

// A failed run returns with `error` set and `ok` false. When the failure comes from a presentation
// that stays busy, the transcript up to that point is still filled in.
floor_sim_result_t run_floor_sim(const floor_sim_options_t& options) {
  namespace d = detail_floor_sim;
  namespace vb = varune::battle;
  namespace vl = varune::battle::logic;
  namespace vu = varune::battle::unit;
  floor_sim_result_t result;
  d::scenario_t s;
  if (!d::parse(options.scenario, s, result.error)) return result;
  // Done before the sandbox and the battle are made, so that their allocations draw on the
  // rearranged blocks.
  if (options.reversed_heap) d::reverse_heap();
  if (options.seed) s.seed = *options.seed;
  if (options.steps) s.step_count = *options.steps;
  // With no count given the list runs once. A count above the list's length starts it over: three
  // steps and "steps 7" run 1, 2, 3, 1, 2, 3, 1.
  if (s.step_count < 0) s.step_count = static_cast<std::int32_t>(s.steps.size());
  result.expected = s.expected;

  sim_sandbox_t sandbox;
  TempDir& root = sandbox.root;
  // The run's tables have to be in place before the demo's files are added, because add_files
  // skips a file that already exists.
  if (!prepare_floor_tables(root, s, result.error)) return result;
  // The demo's pictures, sprite sets and stage meshes beside the run's own
  // tables (the run's files win).
  if (s.demo_look && !d::add_files(source_path("../demo/src/pak").lexically_normal(), root.path() / "program",
                                   result.error))
    return result;

  std::ostringstream out;
  {
    // The block ends the life of the shell, the ports and the party before reset_after_floor_run
    // drops the tables below.
    battle_shell_t shell;
    ports_t ports;
    // Comes after the ports are set up, so the caller's link takes the place of the one they
    // installed.
    if (options.link) vb::install_presentation_link(options.link);
    vb::install_unit_factory(std::make_shared<vu::unit_factory_t>());
    // Filled in through the maker when the battle makes its presentation, and null until then,
    // hence the checks before each use.
    rec_presentation_t* rec = nullptr;
    double clock = 0.0;
    if (options.real_presentation) {
      varune::Interface::install_presentation_maker(
          rec_presentation_t::forwarding_maker(varune::Interface::make_battle_presentation, &rec));
      // The voice clock reads the local `clock` by reference, so finish() has to take it out
      // before this block ends.
      varune::Interface::set_voice_clock([&clock] { return clock; });
    } else {
      varune::Interface::install_presentation_maker(rec_presentation_t::maker(&rec));
    }
    std::shared_ptr<vb::system_t> system = vb::make_battle_system(true, false);
    d::cast_t cast;
    // Each return from this block after this point calls it first. The units and the system go
    // while the factory and the presentation maker are still installed; the hooks are removed only
    // afterwards.
    const auto finish = [&] {
      cast = {};
      if (system) system->units.clear();
      system.reset();
      vb::install_unit_factory(nullptr);
      varune::Interface::install_presentation_maker(nullptr);
      if (options.real_presentation) varune::Interface::set_voice_clock(nullptr);
    };
    if (!system) {
      result.error = "the battle system cannot be made";
      finish();
      return result;
    }
    if (!generate_scenario_floor(*system, s, result.error)) {
      finish();
      return result;
    }
    // The demo's stage on the generated floor.
    if (s.demo_look) system->finish_stratum(varune::basic_string_t<char>("map\\demo"), 0, true);
    const varune::stratum::implement_t& floor = *system->stratum->get();
    out << "floor: seed " << s.seed << " rooms " << floor.room_count << '\n';

    floor_party_t party;
    if (!enter_scenario_party(*system, s, party, result.error)) {
      finish();
      return result;
    }
    cast.add("P", party.player);
    for (std::size_t i = 0; i < party.valets.size(); ++i) cast.add("V" + std::to_string(i + 1), party.valets[i]);
    for (std::size_t i = 0; i < party.enemies.size(); ++i) cast.add("E" + std::to_string(i + 1), party.enemies[i]);
    out << "placed:";
    // The map is keyed by unit id, so units are printed in id order and not as P, V and E groups.
    for (const auto& [id, name] : cast.names) {
      const auto u = cast.find(*system, name);
      if (!u) continue;
      out << ' ' << name << '@' << u->has_area_t::area.x0 << ',' << u->has_area_t::area.y0 << '/' << u->dir;
    }
    out << '\n';

    std::set<varune::gameid::UNIT_ID> on_floor;
    // The result is dropped on purpose: this call only fills `on_floor` with the starting units,
    // so the first step does not list them as joined.
    cast.changes(*system, on_floor);
    // Set after the floor and the party are in place, so the draws made during setup do not move
    // the seeded states.
    for (const auto& [which, value] : s.seeds) vl::dungeon_random_state(which) = value;
    // Calls recorded during setup lie before this index and are not printed under the first step.
    std::size_t seen_calls = rec ? rec->calls.size() : 0;
    std::vector<std::string> script_labels;
    // The real presentation's frames: until container A drained and B ran
    // out (the orders' own commands go on B).
    const auto play_frames = [&]() -> std::int32_t {
      auto* real = rec ? dynamic_cast<varune::Interface::implement_t*>(rec->forwarded_to()) : nullptr;
      if (!real) return 0;
      std::int32_t frames = 0;
      // At least one frame runs even if the presentation is idle already, so the scene gets a pass
      // after each use.
      while (!real->commands_idle() || frames == 0) {
        // Idleness is tested first, so a presentation that drains in exactly `step_frames` frames
        // passes. With the default of 3600 the limit is 60 seconds of battle time.
        if (frames == options.step_frames) {
          result.error = "the presentation was still busy after " + std::to_string(frames) + " frames";
          break;
        }
        rec->sync_parents();
        // The voice clock moves by the same 1/60 s as the scene and does not follow real time,
        // which keeps the frames repeatable.
        clock += 1.0 / 60.0;
        d::step_scene(*system, 1.0 / 60.0);
        // The battle's runner of the presentation's script requests (the
        // labels a death or a capture raises), standing in for the scene.
        while (!system->requests.empty()) {
          // The request is taken off the queue before its callbacks run, so one that queues
          // another request does not disturb it; the new request is served in this same loop.
          varune::battle::script_request_t request = std::move(system->requests.front());
          system->requests.pop_front();
          if (request.first) request.first();
          if (request.second) request.second();
          script_labels.emplace_back(request.label.c_str() ? request.label.c_str() : "");
        }
        ++frames;
        // `frames` counts this step alone and is what the transcript shows; `result.frames` runs
        // on over the whole battle and numbers the on_frame calls.
        ++result.frames;
        if (options.on_frame) options.on_frame(result.frames, *system);
      }
      rec->sync_parents();
      return frames;
    };
    // An error set while frames are played lets the current step finish its output and stops the
    // loop before the next one.
    for (std::int32_t n = 0; n < s.step_count && result.error.empty(); ++n) {
      if (s.until_cleared && !d::enemies_left(*system)) break;
      const d::step_spec_t& step = s.steps[static_cast<std::size_t>(n) % s.steps.size()];
      char b[128];
      std::snprintf(b, sizeof b, "step %d: %s 0x%08X", n + 1, step.actor.c_str(), static_cast<unsigned>(step.skill));
      out << b;
      const std::shared_ptr<vu::unit_t> actor = cast.find(*system, step.actor);
      const varune::info::skillinf_t* row = varune::info::skill_table().find(step.skill);
      // A step that cannot run is noted and skipped. It still uses up its number, but it does not
      // count in `steps_run` and prints no floor changes or generator states.
      if (!actor || !row) {
        out << (row ? ": the actor is gone\n" : ": no such skill\n");
        continue;
      }
      if (!step.near.empty()) {
        const std::shared_ptr<vu::unit_t> whom = cast.find(*system, step.near);
        if (!whom) {
          out << ": " << step.near << " is gone\n";
          continue;
        }
        // The walk the turn step would make: beside the unit, facing it.
        const vu::area_t& target = whom->has_area_t::area;
        vb::placement_spec_t spec;
        spec.row_id = actor->current_row ? actor->current_row->id() : 0;
        spec.size = actor->size;
        const varune::stratum::int_point_t goal{target.x0, target.y0};
        const vb::step::cell_found_t found = vb::place_near_target(*system, spec, *whom, goal);
        // The actor is moved only when a cell was found that is not the target's own corner;
        // otherwise it acts from where it stands.
        if (found.found && (found.cell.x != target.x0 || found.cell.y != target.y0)) {
          actor->has_area_t::area = {found.cell.x, found.cell.y, found.cell.x + actor->size,
                                     found.cell.y + actor->size};
        }
        // Measured from the actor's cell after the move. An actor at 4,4 beside a target at 5,4
        // gives the difference 1,0.
        const std::int32_t dir = vb::step::direction_index_of(static_cast<float>(target.x0 - actor->has_area_t::area.x0),
                                                              static_cast<float>(target.y0 - actor->has_area_t::area.y0));
        // A negative index means no direction, and the actor keeps the one it had.
        if (dir >= 0) actor->dir = dir;
        out << " at " << actor->has_area_t::area.x0 << ',' << actor->has_area_t::area.y0 << '/' << actor->dir;
      }
      // Runs after the walk, so the callback sees the actor where the use will start.
      if (options.before_step) options.before_step(*system, *actor, *row);
      vl::skill_use_t use(row, step.tag, 0, nullptr, 0);
      vb::act::order_list_t orders;
      std::unique_ptr<vl::walk_request_t> walk;
      const std::int32_t answer = vl::execute_action(orders, *actor, use, nullptr, &walk, 0);
      // The orders are written out before they are handed to the order player.
      out << ": result " << answer << '\n' << order_dump(orders);
      // order_player returns a callable, and the second pair of parentheses runs it at once.
      vb::order_player(*system, orders)();
      // The frames are played before the calls are read, so calls the presentation makes while
      // they run are listed under this step.
      const std::int32_t frames = options.real_presentation ? play_frames() : 0;
      if (rec) {
        // The index carries over from step to step, so each recorded call is printed once.
        for (; seen_calls < rec->calls.size(); ++seen_calls) {
          const auto& call = rec->calls[seen_calls];
          out << "  | " << call.label << '(' << call.args << ')';
          if (options.real_presentation && !call.parent.empty()) out << " <- " << call.parent;
          out << '\n';
        }
      }
      if (options.real_presentation) out << "  frames " << frames << '\n';
      for (const std::string& label : script_labels) out << "  script " << label << '\n';
      script_labels.clear();
      out << cast.changes(*system, on_floor);
      // Step numbers in the scenario count from 1 while `n` counts from 0.
      if (s.show_generators_after.count(n + 1)) out << "  " << d::generator_line() << '\n';
      ++result.steps_run;
    }
    // Also reached when the presentation stayed busy, with the battle still whole.
    if (options.on_end) options.on_end(result.frames, *system);
    if (s.until_cleared) out << (d::enemies_left(*system) ? "enemies left\n" : "cleared\n");
    // The dump must come before finish(), which empties the unit list.
    out << "units:\n" << unit_state_dump(*system) << d::generator_lines(*system);
    finish();
  }
  reset_after_floor_run();
  result.transcript = out.str();
  result.ok = result.error.empty();
  return result;
}

}  // namespace testsupport

/*
 * Runs a battle scenario text headless and turns it into a transcript. The text is parsed into a
 * step_scenario_t, whose tables go into a temporary sandbox; a floor is generated, the party and
 * enemies enter it, and whole unit steps run with scripted NPC decisions. The script's callbacks
 * hold the player and refer to the battle system, so they must be dropped before that system goes.
 * Failures travel as text in the result's error, and a run is ok just when that text is empty.
 */
#include "tests/support/step_sim.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <vector>

#include "battle/act/orders.h"
#include "battle/records/btText.h"
#include "battle/logic/entry.h"
#include "battle/logic/parked_units.h"
#include "battle/logic/use.h"
#include "battle/setup/populate.h"
#include "battle/main/set_up.h"
#include "battle/turn/step_callbacks.h"
#include "battle/turn/unit_order.h"
#include "battle/turn/unit_step.h"
#include "battle/scene/system.h"
#include "battle/unit/factory.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/passive_sets.h"
#include "interface/core/implement.h"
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
#include "tools/common/valpack.h"

namespace testsupport {

namespace detail_step_sim {

namespace vb = varune::battle;
namespace vu = varune::battle::unit;
namespace vl = varune::battle::logic;

using scenario_words::number;

// Fills s from the text. The return value is taken from error, so the caller must pass it in
// empty: text left from an earlier call would make a good scenario fail.
bool parse(const std::string& text, step_scenario_t& s, std::string& error) {
  const auto read_line = [&s](const std::vector<std::string>& w, const std::string& line, std::string&) {
    // Floor lines are tried first, so a line that read_floor_line accepts never reaches the
    // branches below.
    if (read_floor_line(w, line, s)) return true;
    if (w[0] == "attack" && w.size() == 2) {
      s.attack = static_cast<std::int32_t>(number(w[1]));
    } else if (w[0] == "steps" && w.size() == 2) {
      s.steps = static_cast<std::int32_t>(number(w[1]));
    } else if (w[0] == "item" && w.size() == 5) {
      // The braces follow floor_object_t's field order: "item 5 40 2 3" gives row 5, item id 40,
      // direction 2, distance 3. Objects add up over the lines, while a repeated attack, steps or
      // itemlimit line replaces the earlier value.
      s.objects.push_back({true, static_cast<std::int32_t>(number(w[1])), static_cast<std::int32_t>(number(w[2])),
                           static_cast<std::int32_t>(number(w[3])), static_cast<std::int32_t>(number(w[4]))});
    } else if (w[0] == "trap" && w.size() == 4) {
      // A trap has no item id, so 0 fills that field: "trap 7 2 3" becomes {false, 7, 0, 2, 3}.
      s.objects.push_back({false, static_cast<std::int32_t>(number(w[1])), 0, static_cast<std::int32_t>(number(w[2])),
                           static_cast<std::int32_t>(number(w[3]))});
    } else if (w[0] == "itemlimit" && w.size() == 2) {
      s.item_limit = static_cast<std::int32_t>(number(w[1]));
    } else {
      // A known word with the wrong number of arguments ends here too, since each branch also
      // tests the word count: "steps 3 4" is refused, not read as 3.
      return false;
    }
    return true;
  };
  if (!scenario_words::read_scenario_lines(text, read_line, error)) return false;
  // Row 0 stands for no player, so a "player 0" line fails like a missing one.
  if (s.player == 0) error = "no player";
  return error.empty();
}

// The direction from a to b (both area origins), 0 up, clockwise.
std::int32_t direction_toward(const vu::unit_t& a, const vu::unit_t& b) {
  // The comparisons reduce each distance to its sign, -1, 0 or 1, so the direction is the same
  // however far apart the units are.
  const std::int32_t dx = (b.has_area_t::area.x0 > a.has_area_t::area.x0) - (b.has_area_t::area.x0 < a.has_area_t::area.x0);
  const std::int32_t dy = (b.has_area_t::area.y0 > a.has_area_t::area.y0) - (b.has_area_t::area.y0 < a.has_area_t::area.y0);
  // Rows are dy and columns dx, both shifted by one to index from 0. With a at (4,4) and b at
  // (6,3), dx is 1 and dy is -1, so table[0][2] gives 1, up and right. Equal origins give -1.
  static const std::int32_t table[3][3] = {{7, 0, 1}, {6, -1, 2}, {5, 4, 3}};
  return table[dy + 1][dx + 1];
}

}  // namespace detail_step_sim

bool read_step_scenario(const std::string& text, step_scenario_t& scenario, std::string& error) {
  return detail_step_sim::parse(text, scenario, error);
}

void script_npcs(ports_t& ports, varune::battle::system_t& system, const std::shared_ptr<varune::battle::unit::unit_t>& player,
                 std::int32_t attack_skill) {
  namespace d = detail_step_sim;
  namespace vl = varune::battle::logic;
  namespace vu = varune::battle::unit;
  // Toward the player over free cells; enemies next to it attack, valets
  // stay by it.
  const varune::info::skillinf_t* attack = varune::info::skill_table().find(attack_skill);
  // The callback owns a share of the player, which stays alive until unscript_npcs clears it.
  ports.ai->player = [player] { return player.get(); };
  ports.ai->can_step = [&system](const vu::unit_t& unit, std::int32_t direction) {
    static const std::int32_t dx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    static const std::int32_t dy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
    // Refuses -1 and other values outside 0 to 7 before they index the offset tables.
    if (direction < 0 || direction > 7) return false;
    const auto& a = unit.has_area_t::area;
    return vl::cell_free_for_unit(system, unit, {a.x0 + dx[direction], a.y0 + dy[direction]});
  };
  ports.ai->attack = [attack, player](varune::battle::act::order_list_t& orders, vu::unit_t& unit,
                                      const vu::unit_t&) -> std::int32_t {
    // -1 reports that no attack was made: valets get it, and so do enemies when the skill table
    // has no row for attack_skill.
    if (!attack || unit.unit_class != vu::unit_class_t::enemy) return -1;
    // The attacker turns to the player before the action is executed; when both origins coincide
    // there is no direction and it keeps its own.
    const std::int32_t dir = d::direction_toward(unit, *player);
    if (dir >= 0) unit.dir = dir;
    vl::skill_use_t use(attack, 0, 0, player, 0);
    return vl::execute_action(orders, unit, use, nullptr, nullptr, 0);
  };
}

void unscript_npcs(ports_t& ports) {
  ports.ai->player = nullptr;
  ports.ai->attack = nullptr;
  ports.ai->can_step = nullptr;
}

step_sim_result_t run_step_sim(const step_sim_options_t& options) {
  namespace d = detail_step_sim;
  namespace vb = varune::battle;
  namespace vl = varune::battle::logic;
  namespace vu = varune::battle::unit;
  step_sim_result_t result;
  step_scenario_t s;
  if (!d::parse(options.scenario, s, result.error)) return result;
  // Overrides apply after parsing and before the tables and floor are made from s. The optionals
  // are tested for presence, so an override of 0 counts.
  if (options.seed) s.seed = *options.seed;
  if (options.steps) s.steps = *options.steps;
  if (options.enemies) s.enemies = *options.enemies;

  sim_sandbox_t sandbox;
  if (!prepare_floor_tables(sandbox.root, s, result.error)) return result;

  std::ostringstream out;
  {
    battle_shell_t shell;
    ports_t ports;
    vb::install_unit_factory(std::make_shared<vu::unit_factory_t>());
    rec_presentation_t* rec = nullptr;
    varune::Interface::install_presentation_maker(
        options.real_presentation
            ? rec_presentation_t::forwarding_maker(varune::Interface::make_battle_presentation, &rec)
            : rec_presentation_t::maker(&rec));
    std::shared_ptr<vb::system_t> system = vb::make_battle_system(true, false);
    // Shared by the normal end and the early failures, hence the test for a null system. The
    // script goes first because can_step refers to the system; the units are cleared before the
    // system is released, and the installed factory and maker are removed last.
    const auto finish = [&] {
      unscript_npcs(ports);
      if (system) system->units.clear();
      system.reset();
      vb::install_unit_factory(nullptr);
      varune::Interface::install_presentation_maker(nullptr);
    };
    if (!system || !generate_scenario_floor(*system, s, result.error)) {
      if (!system) result.error = "the battle system cannot be made";
      finish();
      return result;
    }
    const varune::stratum::implement_t& floor = *system->stratum->get();
    out << "floor: seed " << s.seed << " size " << floor.width << 'x' << floor.height << " rooms " << floor.room_count
        << '\n';

    floor_party_t party;
    if (!enter_scenario_party(*system, s, party, result.error)) {
      finish();
      return result;
    }
    const std::shared_ptr<vu::unit_t> player = party.player;
    out << "placed:";
    for (const auto& [id, object] : system->units) {
      const auto u = std::dynamic_pointer_cast<vu::unit_t>(object);
      if (!u) continue;
      // Counts valets and enemies alike; objects that are not units were skipped above.
      if (u != player) ++result.npcs;
      out << ' ' << id << '@' << u->has_area_t::area.x0 << ',' << u->has_area_t::area.y0 << '/' << u->dir;
    }
    out << '\n';

    script_npcs(ports, *system, player, s.attack);

    // The ordering's evaluations with and without its memos, on the units
    // as they stand.
    const auto count_order_evaluations = [&] {
      vb::step::unit_handles_t valets, enemies;
      for (const auto& [id, object] : system->units) {
        const auto u = std::dynamic_pointer_cast<vu::unit_t>(object);
        if (!u || u == player) continue;
        (u->unit_class == vu::unit_class_t::valet ? valets : enemies).push_back(u);
      }
      for (const bool memoise : {true, false}) {
        vb::step::unit_order_context_t context = vb::step::make_unit_order_context(*system, player);
        context.memoise = memoise;
        // Each pass sorts fresh copies, so the run without memos starts from the same order as the
        // one with them and the counts compare like with like. One context serves both sorts, so
        // its count covers valets and enemies together.
        vb::step::unit_handles_t v = valets, e = enemies;
        vb::step::sort_valets(v, context);
        vb::step::sort_enemies(e, context);
        (memoise ? result.order_evaluations_memo : result.order_evaluations_plain) += context.evaluations;
      }
    };
    double sort_seconds = 0.0;
    const auto started = std::chrono::steady_clock::now();
    for (std::int32_t n = 0; n < s.steps; ++n) {
      if (options.count_order_evaluations) {
        const auto before = std::chrono::steady_clock::now();
        count_order_evaluations();
        sort_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
      }
      vb::act::order_list_t orders;
      vb::step::run_unit_step(orders, player, vb::step::make_stay_callback(player, -1), false, false);
      std::size_t ends = 0;
      for (const auto& order : orders)
        if (dynamic_cast<const vb::act::turnend_t*>(order.get())) ++ends;
      const bool last = !orders.empty() && dynamic_cast<const vb::act::turnend_t*>(orders.back().get());
      // Both tests are needed: the count catches a missing or second turn end, and the last-order
      // test catches orders after a single one, such as turn end followed by a move. The failing
      // step is neither dumped nor counted in steps_run.
      if (ends != 1 || !last) {
        result.error = "step " + std::to_string(n + 1) + " does not end with one turn end";
        break;
      }
      if (!options.quiet) out << "step " << n + 1 << ":\n" << order_dump(orders);
      ++result.steps_run;
    }
    // Sorting for the evaluation counts happens inside the timed loop, so its time is taken off:
    // 3.0 s in the loop with 1.0 s of sorting reports 2.0 s.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() - sort_seconds;
    result.seconds = seconds;
    if (options.quiet) {
      char b[96];
      std::snprintf(b, sizeof b, "steps %d npcs %zu seconds %.6f\n", result.steps_run, result.npcs, seconds);
      out << b;
    } else {
      out << "turns: " << system->turn_first << ' ' << system->turn_second << '\n';
      out << "units:\n" << unit_state_dump(*system);
    }
    finish();
  }
  reset_after_floor_run();
  result.transcript = out.str();
  result.ok = result.error.empty();
  return result;
}

}  // namespace testsupport

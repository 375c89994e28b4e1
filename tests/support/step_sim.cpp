#include "tests/support/step_sim.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <vector>

#include "battle/act/orders.h"
#include "battle/btText.h"
#include "battle/logic/entry.h"
#include "battle/logic/parked_units.h"
#include "battle/logic/use.h"
#include "battle/populate.h"
#include "battle/set_up.h"
#include "battle/step/step_callbacks.h"
#include "battle/step/unit_step.h"
#include "battle/system.h"
#include "battle/unit/factory.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/passive_sets.h"
#include "stratum/floor.h"
#include "stratum/floor_build.h"
#include "tests/support/battle_shell.h"
#include "tests/support/battle_world.h"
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
using scenario_words::rest_after;
using scenario_words::words_of;

struct scenario_t {
  std::uint32_t seed = 1;
  std::uint32_t key = 0;
  std::int32_t player = 0;
  std::vector<std::int32_t> valets;
  std::vector<std::pair<std::int32_t, double>> races;
  std::int32_t enemies = 0;
  std::int32_t attack = 0;
  std::int32_t steps = 0;
  std::vector<std::string> skills, passives, conditions, unit_rows;
  std::map<std::int64_t, std::map<std::int64_t, std::string>> ranges;
  std::map<std::int32_t, std::map<std::int32_t, std::string>> texts;
};

bool parse(const std::string& text, scenario_t& s, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int at = 0;
  try {
    while (std::getline(in, line)) {
      ++at;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::vector<std::string> w = words_of(line);
      if (w.empty() || w[0][0] == '#') continue;
      const std::string& key = w[0];
      if (key == "generate" && w.size() >= 2) {
        s.seed = static_cast<std::uint32_t>(number(w[1]));
        if (w.size() == 4 && w[2] == "key") s.key = static_cast<std::uint32_t>(number(w[3]));
      } else if (key == "player" && w.size() == 2) {
        s.player = static_cast<std::int32_t>(number(w[1]));
      } else if (key == "valet" && w.size() == 2) {
        s.valets.push_back(static_cast<std::int32_t>(number(w[1])));
      } else if (key == "race" && w.size() == 3) {
        s.races.emplace_back(static_cast<std::int32_t>(number(w[1])), std::stod(w[2]));
      } else if (key == "enemies" && w.size() == 2) {
        s.enemies = static_cast<std::int32_t>(number(w[1]));
      } else if (key == "attack" && w.size() == 2) {
        s.attack = static_cast<std::int32_t>(number(w[1]));
      } else if (key == "steps" && w.size() == 2) {
        s.steps = static_cast<std::int32_t>(number(w[1]));
      } else if (key == "skill") {
        s.skills.push_back(rest_after(line, 1));
      } else if (key == "passive") {
        s.passives.push_back(rest_after(line, 1));
      } else if (key == "condition") {
        s.conditions.push_back(rest_after(line, 1));
      } else if (key == "unitrow") {
        s.unit_rows.push_back(rest_after(line, 1));
      } else if (key == "range" && w.size() >= 4) {
        s.ranges[number(w[1])][number(w[2])] = rest_after(line, 3);
      } else if (key == "text" && w.size() >= 3) {
        s.texts[static_cast<std::int32_t>(number(w[1]))][static_cast<std::int32_t>(number(w[2]))] =
            rest_after(line, 3);
      } else {
        error = "line " + std::to_string(at) + ": cannot read \"" + line + "\"";
        return false;
      }
    }
  } catch (const std::exception&) {
    error = "line " + std::to_string(at) + ": bad number in \"" + line + "\"";
    return false;
  }
  if (s.player == 0) error = "no player";
  return error.empty();
}

bool write_tables(TempDir& root, const scenario_t& s, std::string& error) {
  try {
    root.write("program/data/btSkill.dat", fld_table(88, s.skills));
    root.write("program/data/btPassive.dat", fld_table(48, s.passives));
    root.write("program/data/btUnit.dat", fld_table(76, s.unit_rows));
    if (!s.conditions.empty()) root.write("program/data/btCondition.dat", fld_table(54, s.conditions));
    if (!s.ranges.empty()) {
      std::string document = "{";
      for (const auto& [id, widths] : s.ranges) {
        document += "\"" + std::to_string(id) + "\": {";
        for (const auto& [width, entry] : widths) document += "\"" + std::to_string(width) + "\": " + entry + ",";
        document += "},";
      }
      document += "}";
      std::vector<std::uint8_t> bytes;
      std::string message;
      if (!valpack::Encode(document, valpack::Options{}, &bytes, &message)) {
        error = "ranges: " + message;
        return false;
      }
      root.write("program/data/btRange.dat", std::string(bytes.begin(), bytes.end()));
    }
  } catch (const std::exception& e) {
    error = std::string("table rows: ") + e.what();
    return false;
  }
  return true;
}

// The direction from a to b (both area origins), 0 up, clockwise.
std::int32_t direction_toward(const vu::unit_t& a, const vu::unit_t& b) {
  const std::int32_t dx = (b.has_area_t::area.x0 > a.has_area_t::area.x0) - (b.has_area_t::area.x0 < a.has_area_t::area.x0);
  const std::int32_t dy = (b.has_area_t::area.y0 > a.has_area_t::area.y0) - (b.has_area_t::area.y0 < a.has_area_t::area.y0);
  static const std::int32_t table[3][3] = {{7, 0, 1}, {6, -1, 2}, {5, 4, 3}};
  return table[dy + 1][dx + 1];
}

}  // namespace detail_step_sim

step_sim_result_t run_step_sim(const step_sim_options_t& options) {
  namespace d = detail_step_sim;
  namespace vb = varune::battle;
  namespace vl = varune::battle::logic;
  namespace vu = varune::battle::unit;
  step_sim_result_t result;
  d::scenario_t s;
  if (!d::parse(options.scenario, s, result.error)) return result;
  if (options.seed) s.seed = *options.seed;
  if (options.steps) s.steps = *options.steps;
  if (options.enemies) s.enemies = *options.enemies;

  sim_sandbox_t sandbox;
  varune::info::unload_info_tables();
  varune::data::drop_passive_caches();
  if (!d::write_tables(sandbox.root, s, result.error)) return result;
  load_battle_texts(s.texts);
  // The battle's seed words (script variables 8 to 11).
  std::uint64_t mix = 0x9E3779B97F4A7C15ull * (s.seed | 1ull);
  for (std::uint32_t i = 8; i < 12; ++i) {
    mix ^= mix << 13;
    mix ^= mix >> 7;
    mix ^= mix << 17;
    varune::data::set_ivalue(i, static_cast<std::int32_t>(static_cast<std::uint32_t>(mix)));
  }

  std::ostringstream out;
  {
    battle_shell_t shell;
    ports_t ports;
    vb::install_unit_factory(std::make_shared<vu::unit_factory_t>());
    rec_presentation_t* rec = nullptr;
    varune::Interface::install_presentation_maker(rec_presentation_t::maker(&rec));
    std::shared_ptr<vb::system_t> system = vb::make_battle_system(true, false);
    const auto finish = [&] {
      ports.ai->player = nullptr;
      ports.ai->attack = nullptr;
      ports.ai->can_step = nullptr;
      if (system) system->units.clear();
      system.reset();
      vb::install_unit_factory(nullptr);
      varune::Interface::install_presentation_maker(nullptr);
    };
    varune::xorshift128_t floor_state;
    floor_state.x = s.seed;
    floor_state.y = s.seed * 2654435761u;
    floor_state.z = ~s.seed;
    floor_state.w = 0x9E3779B9u;
    if (system) system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
    if (!system || !system->stratum->build_floor(varune::stratum::floor_seed_from(floor_state), 0, 0, 0, s.key,
                                                 nullptr, varune::stratum::make_room_rows({}))) {
      result.error = "the floor cannot be generated";
      finish();
      return result;
    }
    const varune::stratum::implement_t& floor = *system->stratum->get();
    out << "floor: seed " << s.seed << " size " << floor.width << 'x' << floor.height << " rooms " << floor.room_count
        << '\n';

    for (std::int32_t id : s.valets) varune::data::dvalet_section_for_change()[id].id = id;
    varune::data::keyed_section_t::entries_b(varune::data::game_record().avalet) =
        varune::data::id_set_t(s.valets.begin(), s.valets.end());
    const vb::system_t::set_player_result_t party = system->set_player(s.player, varune::stratum::unset_point, -1, 1);
    if (!party.ok) {
      result.error = "the player cannot enter";
      finish();
      return result;
    }
    system->finish_set_player(party.command, party.valets);
    const std::shared_ptr<vu::unit_t> player = party.player;
    vb::system_data_t::race_distributer_t& races = system->race_distributer();
    for (const auto& [race, weight] : s.races) races.add(weight, race);
    races.prepare();
    if (s.enemies > 0) vb::do_BTL_AddInitialEnemy(*system, 0, s.enemies);
    out << "placed:";
    for (const auto& [id, object] : system->units) {
      const auto u = std::dynamic_pointer_cast<vu::unit_t>(object);
      if (!u) continue;
      if (u != player) ++result.npcs;
      out << ' ' << id << '@' << u->has_area_t::area.x0 << ',' << u->has_area_t::area.y0 << '/' << u->dir;
    }
    out << '\n';

    // The scripted NPCs: toward the player over free cells; enemies next to
    // it attack, valets stay by it.
    const varune::info::skillinf_t* attack = varune::info::skill_table().find(s.attack);
    ports.ai->player = [player] { return player.get(); };
    ports.ai->can_step = [&system](const vu::unit_t& unit, std::int32_t direction) {
      static const std::int32_t dx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
      static const std::int32_t dy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
      if (direction < 0 || direction > 7) return false;
      const auto& a = unit.has_area_t::area;
      return vl::cell_free_for_unit(*system, unit, {a.x0 + dx[direction], a.y0 + dy[direction]});
    };
    ports.ai->attack = [attack, player](vb::act::order_list_t& orders, vu::unit_t& unit,
                                        const vu::unit_t&) -> std::int32_t {
      if (!attack || unit.unit_class != vu::unit_class_t::enemy) return -1;
      const std::int32_t dir = d::direction_toward(unit, *player);
      if (dir >= 0) unit.dir = dir;
      vl::skill_use_t use(attack, 0, 0, player, 0);
      return vl::execute_action(orders, unit, use, nullptr, nullptr, 0);
    };

    const auto started = std::chrono::steady_clock::now();
    for (std::int32_t n = 0; n < s.steps; ++n) {
      vb::act::order_list_t orders;
      vb::step::run_unit_step(orders, player, vb::step::make_stay_callback(player, -1), false, false);
      std::size_t ends = 0;
      for (const auto& order : orders)
        if (dynamic_cast<const vb::act::turnend_t*>(order.get())) ++ends;
      const bool last = !orders.empty() && dynamic_cast<const vb::act::turnend_t*>(orders.back().get());
      if (ends != 1 || !last) {
        result.error = "step " + std::to_string(n + 1) + " does not end with one turn end";
        break;
      }
      if (!options.quiet) out << "step " << n + 1 << ":\n" << order_dump(orders);
      ++result.steps_run;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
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
  varune::info::unload_info_tables();
  varune::data::reset_record_state();
  varune::data::drop_passive_caches();
  varune::bt_text_reset();
  vb::test_reset_program_caches();
  result.transcript = out.str();
  result.ok = result.error.empty();
  return result;
}

}  // namespace testsupport

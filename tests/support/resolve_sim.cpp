#include "tests/support/resolve_sim.h"

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "battle/act/action.h"
#include "battle/btText.h"
#include "battle/decision_serial.h"
#include "battle/logic/dungeon_random.h"
#include "battle/logic/resolve.h"
#include "battle/system.h"
#include "battle/unit/type_word.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/passive_sets.h"
#include "platform/file_path.h"
#include "stratum/floor.h"
#include "tests/support/ascii_floor.h"
#include "tests/support/battle_shell.h"
#include "tests/support/battle_world.h"
#include "tests/support/order_dump.h"
#include "tests/support/port_fakes.h"
#include "tests/support/rec_presentation.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_actions.h"
#include "tests/sys/scoped_env.h"
#include "vlib/pre_shared.h"

namespace testsupport {

namespace detail_resolve_sim {

namespace vb = varune::battle;
namespace vu = varune::battle::unit;

std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::string rest_after(const std::string& line, std::size_t words) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < words; ++i) {
    at = line.find_first_not_of(' ', at);
    at = line.find(' ', at);
    if (at == std::string::npos) return "";
  }
  return line.substr(line.find_first_not_of(' ', at));
}

long long number(const std::string& s) { return std::stoll(s, nullptr, 0); }

struct unit_spec_t {
  std::string name;
  char kind = 'E';
  std::int32_t x = 0, y = 0, dir = 4;
  double life = 10.0;
};

struct use_spec_t {
  std::string actor;
  std::int32_t skill = 0;
  std::vector<std::string> targets;
  bool search = true;
  std::uint8_t flags = 0;
  bool confused = false;
};

struct scenario_t {
  std::vector<std::string> floor;
  std::vector<std::string> skills, passives;
  std::map<std::int32_t, std::map<std::int32_t, std::string>> texts;
  std::vector<unit_spec_t> units;
  std::vector<std::pair<std::string, std::int32_t>> gifts;
  std::map<std::string, std::uint32_t> seeds;
  std::optional<std::uint64_t> decision;
  std::map<std::int32_t, test_action_script_t> actions;
  std::vector<use_spec_t> uses;
  std::vector<std::string> expected;
};

bool parse(const std::string& text, scenario_t& s, std::string& error) {
  std::istringstream in(text);
  std::string line;
  bool in_floor = false;
  int number_of_line = 0;
  try {
    while (std::getline(in, line)) {
      ++number_of_line;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (in_floor) {
        if (line == "end") {
          in_floor = false;
        } else {
          s.floor.push_back(line);
        }
        continue;
      }
      const std::vector<std::string> w = words_of(line);
      if (w.empty() || w[0][0] == '#') continue;
      const std::string& key = w[0];
      if (key == "floor") {
        in_floor = true;
      } else if (key == "skill") {
        s.skills.push_back(rest_after(line, 1));
      } else if (key == "passive") {
        s.passives.push_back(rest_after(line, 1));
      } else if (key == "text" && w.size() >= 3) {
        s.texts[static_cast<std::int32_t>(number(w[1]))][static_cast<std::int32_t>(number(w[2]))] =
            rest_after(line, 3);
      } else if (key == "unit" && w.size() >= 5) {
        unit_spec_t u;
        u.name = w[1];
        u.kind = w[2][0];
        u.x = static_cast<std::int32_t>(number(w[3]));
        u.y = static_cast<std::int32_t>(number(w[4]));
        for (std::size_t i = 5; i + 1 < w.size(); i += 2) {
          if (w[i] == "dir") u.dir = static_cast<std::int32_t>(number(w[i + 1]));
          if (w[i] == "life") u.life = std::stod(w[i + 1]);
        }
        s.units.push_back(u);
      } else if (key == "give" && w.size() == 3) {
        s.gifts.emplace_back(w[1], static_cast<std::int32_t>(number(w[2])));
      } else if (key == "seed" && w.size() == 3) {
        s.seeds[w[1]] = static_cast<std::uint32_t>(number(w[2]));
      } else if (key == "decision" && w.size() == 2) {
        s.decision = static_cast<std::uint64_t>(number(w[1]));
      } else if (key == "action" && w.size() >= 2) {
        test_action_script_t a;
        for (std::size_t i = 2; i < w.size(); ++i) {
          if (w[i] == "hit") a.shape = test_action_script_t::shape_t::hit;
          if (w[i] == "before") a.shape = test_action_script_t::shape_t::before;
          if (w[i] == "after") a.shape = test_action_script_t::shape_t::after;
          if (w[i] == "miss") a.is_hit = [](varune::battle::logic::combatant_t&) { return false; };
          if (w[i] == "again") a.step_again = true;
          if (w[i] == "damage" && i + 1 < w.size()) a.damage = std::stod(w[++i]);
        }
        s.actions[static_cast<std::int32_t>(number(w[1]))] = a;
      } else if (key == "use" && w.size() >= 3) {
        use_spec_t u;
        u.actor = w[1];
        u.skill = static_cast<std::int32_t>(number(w[2]));
        for (std::size_t i = 3; i < w.size(); ++i) {
          if (w[i] == "targets" && i + 1 < w.size()) {
            u.search = false;
            std::istringstream names(w[++i]);
            for (std::string n; std::getline(names, n, ',');) u.targets.push_back(n);
          } else if (w[i] == "flags" && i + 1 < w.size()) {
            u.flags = static_cast<std::uint8_t>(number(w[++i]));
          } else if (w[i] == "confused") {
            u.confused = true;
          }
        }
        s.uses.push_back(u);
      } else if (key == "expect") {
        s.expected.push_back(rest_after(line, 1));
      } else {
        error = "line " + std::to_string(number_of_line) + ": cannot read \"" + line + "\"";
        return false;
      }
    }
  } catch (const std::exception&) {
    error = "line " + std::to_string(number_of_line) + ": bad number in \"" + line + "\"";
    return false;
  }
  return true;
}

std::uint32_t type_of(char kind) {
  switch (kind) {
    case 'P': return vu::friend_player;
    case 'V': return vu::friend_valet;
    case 'B': return vu::foe_boss;
    default: return vu::foe_class1;
  }
}

vu::unit_class_t class_of(char kind) {
  switch (kind) {
    case 'P': return vu::unit_class_t::player;
    case 'V': return vu::unit_class_t::valet;
    default: return vu::unit_class_t::enemy;
  }
}

}  // namespace detail_resolve_sim

resolve_sim_result_t run_resolve_sim(const std::string& text, bool reversed) {
  namespace d = detail_resolve_sim;
  namespace vb = varune::battle;
  namespace vl = varune::battle::logic;
  namespace vu = varune::battle::unit;
  resolve_sim_result_t result;
  d::scenario_t s;
  if (!d::parse(text, s, result.error)) return result;
  result.expected = s.expected;

  TempDir root;
  ScopedEnv program{"VARUNE_PROGRAM_DIR", (root.path() / "program").string()};
  ScopedEnv user{"VARUNE_USER_DIR", (root.path() / "documents").string()};
  ScopedEnv config_override{"VARUNE_CONFIG_DIR", std::nullopt};
  ScopedEnv config{"XDG_CONFIG_HOME", (root.path() / "config").string()};
  InstallFilePathTables();
  vb::test_reset_program_caches();
  varune::data::reset_record_state();
  varune::info::unload_info_tables();
  varune::data::drop_passive_caches();
  try {
    root.write("program/data/btSkill.dat", fld_table(88, s.skills));
    root.write("program/data/btPassive.dat", fld_table(48, s.passives));
  } catch (const std::exception& e) {
    result.error = std::string("table rows: ") + e.what();
    return result;
  }
  load_battle_texts(s.texts);

  std::ostringstream out;
  {
    battle_shell_t shell;
    ports_t ports;
    rec_presentation_t* rec = nullptr;
    varune::Interface::install_presentation_maker(rec_presentation_t::maker(&rec));
    auto system = varune::pre_shared::make_pre_shared<vb::system_t>(true, false);
    battle_world_t world;
    world.system = system.get();
    if (!s.floor.empty()) {
      system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
      if (!system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0, ascii_floor(s.floor))) {
        result.error = "the floor cannot be built";
        varune::Interface::install_presentation_maker(nullptr);
        return result;
      }
    }
    // Units: ids by their order in the scenario, whatever the order of
    // allocation.
    std::map<std::string, std::shared_ptr<unit_double_t>> named;
    const std::int32_t base = world.serial;
    const std::size_t n = s.units.size();
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = reversed ? n - 1 - k : k;
      const d::unit_spec_t& spec = s.units[i];
      world.serial = base + static_cast<std::int32_t>(i);
      auto u = world.add(0x100, d::type_of(spec.kind), spec.x, spec.y, spec.dir);
      u->unit_class = d::class_of(spec.kind);
      u->life_value = spec.life;
      u->max_life_value = std::max(spec.life, 1.0);
      system->units[u->id] = u;
      named[spec.name] = u;
      if (spec.kind == 'P') system->active_player_cache = u;
    }
    world.serial = base + static_cast<std::int32_t>(n);
    for (const auto& [name, kind] : s.gifts) {
      const auto it = named.find(name);
      if (it == named.end()) continue;
      for (const auto& row : varune::info::passive_table().rows()) {
        if (row.kind() != kind) continue;
        it->second->passives.emplace(row.kind(), std::pair(varune::data::passive_t{row.owner_id(), row.second(), &row}, 1u));
        break;
      }
    }
    for (const auto& [name, state] : s.seeds) {
      if (name == "confusion") vl::dungeon_random_state(vl::dungeon_random_t::confusion) = state;
      if (name == "reflect") vl::dungeon_random_state(vl::dungeon_random_t::reflect) = state;
    }
    if (s.decision) vb::test_set_decision_serial(*s.decision);

    action_log_t log;
    test_action_factory_t factory(&log);
    factory.scripts = s.actions;
    defeat_hooks_scope_t hooks(&log);
    vb::act::order_list_t orders;
    for (const d::use_spec_t& use_spec : s.uses) {
      const auto actor = named.find(use_spec.actor);
      const varune::info::skillinf_t* row = varune::info::skill_table().find(use_spec.skill);
      if (actor == named.end() || !row) {
        result.error = "use of " + use_spec.actor + ": unknown unit or skill";
        break;
      }
      vl::skill_use_t use(row, 0, 0, nullptr, 0);
      std::vector<std::shared_ptr<vu::unit_t>> given;
      for (const std::string& t : use_spec.targets)
        if (named.count(t)) given.push_back(named[t]);
      vl::perform_options_t options;
      const std::array<std::uint8_t, 2> roll{0, static_cast<std::uint8_t>(use_spec.confused ? 1 : 0)};
      options.roll = &roll;
      options.flags = use_spec.flags;
      options.given_targets = &given;
      std::shared_ptr<vb::act::action_t> out_order;
      log.clear();
      const std::int32_t answer = vl::perform_action(orders, out_order, *actor->second, use, options);
      char b[96];
      std::snprintf(b, sizeof b, "use %s 0x%08X: result %d\n", use_spec.actor.c_str(),
                    static_cast<unsigned>(use_spec.skill), answer);
      out << b;
      for (const std::string& l : log) out << "  " << l << '\n';
      for (const auto& line : out_order->use_log) out << "  use log: " << line.c_str() << '\n';
    }
    out << "orders:\n" << order_dump(orders);
    out << "units:\n";
    for (const auto& spec : s.units) {
      const auto& u = named[spec.name];
      char b[160];
      std::snprintf(b, sizeof b, "%s %s life %g dir %d%s\n", spec.name.c_str(),
                    ("#" + std::to_string(u->id)).c_str(), u->life_value, u->dir,
                    system->units.count(u->id) ? "" : " (left the map)");
      out << b;
    }
    out << world.dump();
    char g[96];
    std::snprintf(g, sizeof g, "generators: confusion %u reflect %u\n",
                  vl::dungeon_random_state(vl::dungeon_random_t::confusion),
                  vl::dungeon_random_state(vl::dungeon_random_t::reflect));
    out << g;
    orders.clear();
    world.units.clear();
    named.clear();
    system.reset();
    varune::Interface::install_presentation_maker(nullptr);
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

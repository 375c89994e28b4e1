/*
 * Runs a text scenario through the battle resolution code and returns a transcript of what
 * happened. parse turns the text into a scenario_t; run_resolve_sim then writes the table rows
 * into a sandbox, builds the units in a battle system, resolves the uses one after another with
 * perform_action, takes the walks and prints the end state. Info tables, passive caches, the game
 * record and the installed ports and makers are global, so the run drops old tables and caches
 * before it starts and resets what it touched when it ends. The expected lines are handed back
 * beside the transcript, not compared here.
 */
#include "tests/support/resolve_sim.h"

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "battle/unit/controllers.h"
#include "battle/logic/defeat_report_makers.h"
#include "data/game_ports.h"
#include "battle/records/btText.h"
#include "battle/records/decision_serial.h"
#include "battle/floor/floor_select.h"
#include "battle/logic/dungeon_random.h"
#include "battle/logic/reactions.h"
#include "battle/logic/resolve.h"
#include "battle/ports/factory.h"
#include "battle/logic/view_refresh.h"
#include "battle/unit/enemy.h"
#include "battle/unit/factory.h"
#include "battle/unit/lower.h"
#include "data/dungeon_records.h"
#include "data/item_slot.h"
#include "battle/scene/system.h"
#include "battle/unit/player.h"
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
#include "tests/support/scenario_words.h"
#include "tests/support/sim_sandbox.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_actions.h"
#include "tests/sys/scoped_env.h"
#include "vlib/pre_shared.h"

namespace testsupport {

namespace detail_resolve_sim {

namespace vb = varune::battle;
namespace vu = varune::battle::unit;

using scenario_words::number;
using scenario_words::rest_after;
using scenario_words::words_of;

// One "unit" line. The row 0x100 doubles as "not given": the run then leaves a double with the
// rows world.add gave it, while a real enemy is built from whatever row stands here.
struct unit_spec_t {
  std::string name;
  char kind = 'E';
  std::int32_t x = 0, y = 0, dir = 4;
  double life = 10.0;
  double max_life = 0.0;  // 0: the life
  std::int32_t level = 1;
  std::int32_t row = 0x100;
  bool ai = false;  // an NPC controller
  bool real = false;  // an enemy of the real enemy kind (its row's table entry)
};

// One "trap" line. The run hands no over as the init's direction and ext as its first seed.
struct trap_spec_t {
  std::int32_t row = 0;
  std::int32_t x = 0, y = 0;
  std::int32_t no = 0;
  bool ext = false;
};

// One "use" line. Actor and targets are kept as names and looked up when the use runs, so the line
// may stand before the units it names.
struct use_spec_t {
  std::string actor;
  std::int32_t skill = 0;
  std::vector<std::string> targets;
  bool search = true;
  std::uint8_t flags = 0;
  bool confused = false;
  bool live = false;  // run for real: reactions may answer
  std::int32_t tag = 0;  // the command's target id
};

// Everything the text says, gathered before anything is built, so a use may come before its units
// or tables. The order still counts among lines of one kind: units get their ids by it and uses
// run in it. The optional members tell "not given" from zero; a placement seed of 0 still turns
// the placement output on.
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
  // The effect classes' scenarios: real kinds, condition and unit rows,
  // passive rows given by owner, conditions held, configuration reals.
  std::set<std::int32_t> real;
  // Raw text of the rows without the key word; fld_table turns it into table files later.
  std::vector<std::string> conditions, unit_rows;
  std::vector<std::pair<std::string, std::int32_t>> grants;
  std::vector<std::tuple<std::string, std::int32_t, std::int32_t>> holds;
  std::map<std::int32_t, double> config;
  // The reactions and costs scenarios: the player's gauges (MP, TP) and
  // integer configuration values.
  std::optional<std::pair<std::int32_t, std::int32_t>> gauges;
  std::map<std::int32_t, std::int32_t> config_ints;
  std::map<std::uint32_t, std::int32_t> ivalues;  // script integer variables

  // The item, warp and capture scenarios: inventory slots (id, flags,
  // count) and its limit, capture rows, floor traps. Any of them also gives
  // the player its controller and enters the companions into the valet list.
  bool property = false;
  // The cells are 64 bits wide so that a flags word with its top bit set keeps its value until the
  // run casts it to std::uint32_t.
  std::vector<std::array<std::int64_t, 3>> items;
  std::int32_t item_limit = 20;
  std::vector<std::string> capture_rows;
  std::vector<trap_spec_t> traps;

  // The defeats scenario: enemies' defeats handled for real, their reward
  // orders made by the order makers; the records they leave are listed.
  bool real_defeats = false;
  // The calls and bombs: floor table rows, the current floor row, the
  // placement generator (printed after every use when seeded).
  std::vector<std::string> floor_rows;
  std::optional<std::pair<std::int32_t, std::int32_t>> on_floor;  // row id, level
  std::optional<std::uint32_t> placement;
  // The view scenarios: sight ranges of units and the player's steps, run
  // after the uses.
  std::map<std::string, std::int32_t> sights;
  // The floor-state scenarios: the floor objects and the alert, silence
  // and loss states are listed after the uses.
  bool floor_state = false;
  std::vector<std::tuple<std::string, std::int32_t, std::int32_t>> walks;
};

// Picks a branch by the first word of each line. The word counts are part of the conditions, so a
// known key such as "seed" with a word missing falls through to the last else and is reported as
// unreadable. Stops at the first bad line and returns false with its number in error; s then holds
// what was read before it.
bool parse(const std::string& text, scenario_t& s, std::string& error) {
  std::istringstream in(text);
  std::string line;
  bool in_floor = false;
  int number_of_line = 0;
  try {
    while (std::getline(in, line)) {
      ++number_of_line;
      // std::getline removes only the line feed. A carriage return left from a CRLF file would
      // stay on the last word and keep "end" from matching.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Map lines are taken untouched: a blank line or one starting with '#' is part of the map
      // here, not a comment. Only a line that is exactly "end" closes the block.
      if (in_floor) {
        if (line == "end") {
          in_floor = false;
        } else {
          s.floor.push_back(line);
        }
        continue;
      }
      const std::vector<std::string> w = words_of(line);
      // The test for no words has to come first, since w[0] does not exist on a blank line.
      if (w.empty() || w[0][0] == '#') continue;
      const std::string& key = w[0];
      if (key == "floor") {
        in_floor = true;
      } else if (key == "skill") {
        s.skills.push_back(rest_after(line, 1));
      } else if (key == "passive") {
        s.passives.push_back(rest_after(line, 1));
      } else if (key == "text" && w.size() >= 3) {
        // "text 3 7 Hello" is stored as texts[3][7] = "Hello".
        s.texts[static_cast<std::int32_t>(number(w[1]))][static_cast<std::int32_t>(number(w[2]))] =
            rest_after(line, 3);
      } else if (key == "unit" && w.size() >= 5) {
        unit_spec_t u;
        u.name = w[1];
        u.kind = w[2][0];
        u.x = static_cast<std::int32_t>(number(w[3]));
        u.y = static_cast<std::int32_t>(number(w[4]));
        // "ai" and "real" are single words; the other options are pairs, and the extra ++i at the
        // bottom steps over the value. In "unit a E 1 2 dir 2 life 5" the index goes from 5 (dir)
        // to 7 (life). An unknown word is skipped together with the word after it.
        for (std::size_t i = 5; i < w.size(); ++i) {
          if (w[i] == "ai") {
            u.ai = true;
            continue;
          }
          if (w[i] == "real") {
            u.real = true;
            // Real enemies come from the unit factory, which the run installs only when property
            // is set.
            s.property = true;
            continue;
          }
          // A pair word at the end of the line has no value; stopping here keeps w[i + 1] inside
          // the vector.
          if (i + 1 >= w.size()) break;
          if (w[i] == "dir") u.dir = static_cast<std::int32_t>(number(w[i + 1]));
          if (w[i] == "life") u.life = std::stod(w[i + 1]);
          if (w[i] == "max") u.max_life = std::stod(w[i + 1]);
          if (w[i] == "level") u.level = static_cast<std::int32_t>(number(w[i + 1]));
          if (w[i] == "row") u.row = static_cast<std::int32_t>(number(w[i + 1]));
          ++i;
        }
        s.units.push_back(u);
      } else if (key == "real") {
        for (std::size_t i = 1; i < w.size(); ++i) s.real.insert(static_cast<std::int32_t>(number(w[i])));
      } else if (key == "condition") {
        s.conditions.push_back(rest_after(line, 1));
      } else if (key == "unitrow") {
        s.unit_rows.push_back(rest_after(line, 1));
      } else if (key == "grant" && w.size() == 3) {
        s.grants.emplace_back(w[1], static_cast<std::int32_t>(number(w[2])));
      } else if (key == "hold" && w.size() == 4) {
        s.holds.emplace_back(w[1], static_cast<std::int32_t>(number(w[2])), static_cast<std::int32_t>(number(w[3])));
      } else if (key == "config" && w.size() == 3) {
        s.config[static_cast<std::int32_t>(number(w[1]))] = std::stod(w[2]);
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
          // The test answers false whatever target it is given, so the scripted action misses all
          // of them.
          if (w[i] == "miss") a.is_hit = [](varune::battle::logic::combatant_t&) { return false; };
          if (w[i] == "again") a.step_again = true;
          // The increment takes the value as well, so the loop goes on with the word after the
          // number.
          if (w[i] == "damage" && i + 1 < w.size()) a.damage = std::stod(w[++i]);
        }
        // A later line for the same kind replaces the earlier script as a whole; the two are not
        // merged.
        s.actions[static_cast<std::int32_t>(number(w[1]))] = a;
      } else if (key == "use" && w.size() >= 3) {
        use_spec_t u;
        u.actor = w[1];
        u.skill = static_cast<std::int32_t>(number(w[2]));
        for (std::size_t i = 3; i < w.size(); ++i) {
          if (w[i] == "targets" && i + 1 < w.size()) {
            u.search = false;
            // The list is one word split at commas: "a,b" names two units, while "a, b" would end
            // the list after the comma and leave "b" to be passed over as an unknown option.
            std::istringstream names(w[++i]);
            for (std::string n; std::getline(names, n, ',');) u.targets.push_back(n);
          } else if (w[i] == "flags" && i + 1 < w.size()) {
            // Only the low eight bits are kept, so 257 would arrive as 1.
            u.flags = static_cast<std::uint8_t>(number(w[++i]));
          } else if (w[i] == "confused") {
            u.confused = true;
          } else if (w[i] == "live") {
            u.live = true;
          } else if (w[i] == "tag" && i + 1 < w.size()) {
            u.tag = static_cast<std::int32_t>(number(w[++i]));
          }
        }
        // Uses are appended, so the same actor and skill can be used several times and each run
        // sees the state the one before it left.
        s.uses.push_back(u);
      } else if (key == "gauges" && w.size() == 3) {
        s.gauges = std::pair(static_cast<std::int32_t>(number(w[1])), static_cast<std::int32_t>(number(w[2])));
      } else if (key == "ivalue" && w.size() == 3) {
        s.ivalues[static_cast<std::uint32_t>(number(w[1]))] = static_cast<std::int32_t>(number(w[2]));
      } else if (key == "configint" && w.size() == 3) {
        s.config_ints[static_cast<std::int32_t>(number(w[1]))] = static_cast<std::int32_t>(number(w[2]));

      } else if (key == "item" && w.size() == 4) {
        s.property = true;
        s.items.push_back({number(w[1]), number(w[2]), number(w[3])});
      } else if (key == "itemlimit" && w.size() == 2) {
        s.property = true;
        s.item_limit = static_cast<std::int32_t>(number(w[1]));
      } else if (key == "capturerow") {
        s.property = true;
        s.capture_rows.push_back(rest_after(line, 1));
      } else if (key == "trap" && w.size() >= 4) {
        // Giving a trap also switches on the property setup, as items, the item limit, capture
        // rows and real enemies do. The run places traps only inside that setup.
        s.property = true;
        trap_spec_t t;
        t.row = static_cast<std::int32_t>(number(w[1]));
        t.x = static_cast<std::int32_t>(number(w[2]));
        t.y = static_cast<std::int32_t>(number(w[3]));
        for (std::size_t i = 4; i < w.size(); ++i) {
          if (w[i] == "ext") t.ext = true;
          if (w[i] == "no" && i + 1 < w.size()) t.no = static_cast<std::int32_t>(number(w[++i]));
        }
        s.traps.push_back(t);
      } else if (key == "defeats" && w.size() == 2 && w[1] == "real") {
        s.real_defeats = true;
      } else if (key == "floorstate" && w.size() == 1) {
        s.floor_state = true;
      } else if (key == "floorrow") {
        s.floor_rows.push_back(rest_after(line, 1));
      } else if (key == "onfloor" && w.size() == 3) {
        s.on_floor = std::pair(static_cast<std::int32_t>(number(w[1])), static_cast<std::int32_t>(number(w[2])));
      } else if (key == "placement" && w.size() == 2) {
        s.placement = static_cast<std::uint32_t>(number(w[1]));
      } else if (key == "sight" && w.size() == 3) {
        s.sights[w[1]] = static_cast<std::int32_t>(number(w[2]));
      } else if (key == "walk" && w.size() == 4) {
        s.walks.emplace_back(w[1], static_cast<std::int32_t>(number(w[2])), static_cast<std::int32_t>(number(w[3])));
      } else if (key == "expect") {
        s.expected.push_back(rest_after(line, 1));
      } else {
        error = "line " + std::to_string(number_of_line) + ": cannot read \"" + line + "\"";
        return false;
      }
    }
  } catch (const std::exception&) {
    // std::stod throws on text that does not start with a number. line still holds the text being
    // read, so the message can quote it.
    error = "line " + std::to_string(number_of_line) + ": bad number in \"" + line + "\"";
    return false;
  }
  return true;
}

// Letters without a case, the default 'E' among them, give an ordinary foe of the first class.
std::uint32_t type_of(char kind) {
  switch (kind) {
    case 'P': return vu::friend_player;
    case 'V': return vu::friend_valet;
    case 'B': return vu::foe_boss;
    default: return vu::foe_class1;
  }
}

// A boss differs from other enemies in its type word only; its class is enemy, so 'B' goes to the
// default here.
vu::unit_class_t class_of(char kind) {
  switch (kind) {
    case 'P': return vu::unit_class_t::player;
    case 'V': return vu::unit_class_t::valet;
    default: return vu::unit_class_t::enemy;
  }
}

namespace vl = varune::battle::logic;

// The names a "seed" line may use. An unknown name gives nullopt, and the run passes over such a
// seed. The listings dereference the result without a test, so the fixed names they print must
// stay in this map. The placement generator is not among them because it is seeded by its own
// scenario line.
std::optional<vl::dungeon_random_t> generator_of(const std::string& name) {
  static const std::map<std::string, vl::dungeon_random_t> names{
      {"confusion", vl::dungeon_random_t::confusion}, {"reflect", vl::dungeon_random_t::reflect},
      {"guard", vl::dungeon_random_t::guard},         {"critical", vl::dungeon_random_t::critical},
      {"condition_a", vl::dungeon_random_t::condition_a}, {"condition_b", vl::dungeon_random_t::condition_b},
      {"duration", vl::dungeon_random_t::duration},   {"cure_a", vl::dungeon_random_t::cure_a},
      {"cure_b", vl::dungeon_random_t::cure_b},       {"drain", vl::dungeon_random_t::drain},
      {"call", vl::dungeon_random_t::call},           {"evasion", vl::dungeon_random_t::evasion},
      {"warp", vl::dungeon_random_t::warp},           {"steal", vl::dungeon_random_t::steal},
      {"capture", vl::dungeon_random_t::capture},     {"item_pick", vl::dungeon_random_t::item_pick},
      {"static_drop", vl::dungeon_random_t::static_drop}};
  const auto it = names.find(name);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

// The effect actions' marks on the parts, the order's log lines and the
// conditions of the parts' units.
std::string effect_lines(const vb::act::action_t& order) {
  std::ostringstream out;
  char b[256];
  for (const auto& part : order.targets) {
    std::string codes;
    // The comma goes in front of each code but the first: 3 and 12 give "3,12", and no codes give
    // "[]".
    for (std::int32_t c : part.voice_ids) codes += (codes.empty() ? "" : ",") + std::to_string(c);
    std::snprintf(b, sizeof b, "  part #%d outcome %d critical %d defeated %d reflected %d codes [%s]",
                  static_cast<int>(part.object_id), part.outcome, part.critical ? 1 : 0, part.defeated ? 1 : 0,
                  part.reflected ? 1 : 0, codes.c_str());
    out << b;
    // The reaction and the motion are optional parts of a target, and their text is left out when
    // they are absent. A line may therefore end right after the codes.
    if (part.reaction) {
      // Seventeen significant digits are enough to tell any two doubles apart, so a difference in
      // the last bit shows in the transcript: 0.1 is printed as 0.10000000000000001.
      std::snprintf(b, sizeof b, " life %.17g -> %.17g (%.17g)", part.reaction->hp.before, part.reaction->hp.after,
                    part.reaction->hp.delta);
      out << b;
    }
    // A negative direction means the part was not turned; 0 is a real direction and is printed.
    if (part.direction >= 0) out << " turned " << part.direction;
    if (part.motion) {
      std::snprintf(b, sizeof b, " user #%d %.17g -> %.17g", static_cast<int>(part.motion->unit),
                    part.motion->change.hp.before, part.motion->change.hp.after);
      out << b;
    }
    out << '\n';
  }
  // Log lines and hugs are picked out by their dynamic type; sub-orders of other types are passed
  // over and keep no place in this text.
  for (const auto& so : order.suborders) {
    if (const auto* log = dynamic_cast<const vb::act::show_log_t<0>*>(so.get())) {
      // Streaming a null char pointer is undefined behaviour, so a text whose c_str() is null is
      // printed as empty.
      out << "  log: " << (log->text.c_str() ? log->text.c_str() : "") << '\n';
    } else if (const auto* hug = dynamic_cast<const vb::act::begin_hug_so*>(so.get())) {
      out << "  begin hug #" << hug->unit << " holds #" << hug->partner << '\n';
    }
  }
  return out.str();
}

std::string generator_lines() {
  std::ostringstream out;
  out << "generators of the effects:";
  // The order of the names fixes the order in the transcript, so moving one changes the text that
  // is compared.
  for (const char* name : {"guard", "critical", "condition_a", "condition_b", "duration", "cure_a", "cure_b", "drain",
                           "call", "evasion"})
    out << ' ' << name << ' ' << vl::dungeon_random_state(*generator_of(name));
  out << '\n';
  return out.str();
}

// The reactions a use queued (from `from` on).
std::string reaction_lines(const vb::system_t& system, std::size_t from) {
  std::ostringstream out;
  // from is the queue's length before the use. If it was 2 and is now 4, entries 2 and 3 are the
  // ones this use added.
  for (std::size_t i = from; i < system.reaction_queue.size(); ++i) {
    const vl::reaction_record_t& r = *system.reaction_queue[i];
    // The record holds its units weakly. One that no longer exists is printed as #0 instead of
    // being dereferenced.
    const auto reactor = r.reactor.lock();
    const auto aim = r.aim.lock();
    out << "  reaction " << r.kind << " #" << (reactor ? reactor->id : 0) << " -> #" << (aim ? aim->id : 0);
    if (r.skill) out << " skill " << r.skill->id();
    out << '\n';
  }
  return out.str();
}

// The gauges a use paid (its show_consumed_t sub-orders).
std::string cost_lines(const vb::act::action_t& order) {
  std::ostringstream out;
  for (const auto& so : order.suborders) {
    const auto* c = dynamic_cast<const vb::act::show_consumed_t*>(so.get());
    if (!c) continue;
    out << "  consumed #" << c->unit;
    // INT32_MIN marks a gauge the sub-order does not carry, so a gauge that has fallen to 0 is
    // still printed.
    if (c->mp != INT32_MIN) out << " mp " << c->mp << "/" << c->mp_max;
    if (c->tp != INT32_MIN) out << " tp " << c->tp << "/" << c->tp_max;
    out << " voices " << (c->voices ? c->voices->size() : 0u) << '\n';
  }
  return out.str();
}

}  // namespace detail_resolve_sim

// reversed turns round only the order in which the doubles are created; ids and listings follow
// the scenario. Comparing the transcripts of both runs thus shows whether a result depends on
// allocation order. Trouble with the text, the table rows or the floor returns at once without a
// transcript. Later errors, such as an unknown skill, end the loop they occur in, and the
// transcript is still filled.
resolve_sim_result_t run_resolve_sim(const std::string& text, bool reversed) {
  namespace d = detail_resolve_sim;
  namespace vb = varune::battle;
  namespace vl = varune::battle::logic;
  namespace vu = varune::battle::unit;
  resolve_sim_result_t result;
  d::scenario_t s;
  if (!d::parse(text, s, result.error)) return result;
  result.expected = s.expected;

  sim_sandbox_t sandbox;
  TempDir& root = sandbox.root;
  // Rows loaded by an earlier run in the same process would otherwise be found instead of the ones
  // written below.
  varune::info::unload_info_tables();
  varune::data::drop_passive_caches();
  try {
    // The skill and passive tables are written even when the scenario has no rows for them; the
    // other tables only when it has.
    root.write("program/data/btSkill.dat", fld_table(88, s.skills));
    root.write("program/data/btPassive.dat", fld_table(48, s.passives));
    if (!s.conditions.empty()) root.write("program/data/btCondition.dat", fld_table(54, s.conditions));
    if (!s.unit_rows.empty()) root.write("program/data/btUnit.dat", fld_table(76, s.unit_rows));
    if (!s.capture_rows.empty()) root.write("program/data/btCapture.dat", fld_table(32, s.capture_rows));
    if (!s.floor_rows.empty()) root.write("program/data/btFloor.dat", fld_table(168, s.floor_rows));
  } catch (const std::exception& e) {
    result.error = std::string("table rows: ") + e.what();
    return result;
  }
  load_battle_texts(s.texts);
  // Configuration reals through the configuration port (the real store
  // reads no file here).
  struct config_fake_t : varune::data::config_port_t {
    std::map<std::int32_t, varune::variant_t> cells;
    varune::data::config_port_t* previous = nullptr;
    bool installed = false;
    // Puts the previous port back on every way out of the function, the early return for a floor
    // that cannot be built included. The object stands outside the block below, so it outlives the
    // system that may read from it.
    ~config_fake_t() override {
      if (installed) varune::data::set_config_port(previous);
    }
    const varune::variant_t* cell(std::int32_t id) override {
      // The answer points into the map, so cells must not change while the battle runs. An id the
      // scenario does not set gives null.
      const auto it = cells.find(id);
      return it == cells.end() ? nullptr : &it->second;
    }
    // Left empty on purpose: a reset during the run must not lose the scenario's values.
    void reset() override {}
  } config_fake;
  // Reals are narrowed to float, so 0.1 becomes the nearest float and not the nearest double.
  // Integers are entered afterwards and win where both use the same id.
  for (const auto& [id, v] : s.config) config_fake.cells[id] = varune::variant_t::make_float(static_cast<float>(v));
  for (const auto& [id, v] : s.config_ints) config_fake.cells[id] = varune::variant_t::make_int(v);
  if (!s.real.empty() || !s.config_ints.empty()) {
    config_fake.previous = varune::data::set_config_port(&config_fake);
    config_fake.installed = true;
  }

  // Declared outside the block because the text is needed after the shell, the ports and the
  // system are gone.
  std::ostringstream out;
  {
    battle_shell_t shell;
    ports_t ports;
    rec_presentation_t* rec = nullptr;
    // The maker is given the address of the local rec, so it must be taken out before this block
    // ends. Both the floor failure and the normal end do so.
    varune::Interface::install_presentation_maker(rec_presentation_t::maker(&rec));
    auto system = varune::pre_shared::make_pre_shared<vb::system_t>(true, false);
    battle_world_t world;
    world.system = system.get();
    if (!s.floor.empty()) {
      system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
      // The seeds are constants, so the same map lines give the same floor in each run.
      if (!system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0, ascii_floor(s.floor))) {
        result.error = "the floor cannot be built";
        varune::Interface::install_presentation_maker(nullptr);
        return result;
      }
    }
    // Units: ids by their order in the scenario, whatever the order of
    // allocation.
    std::map<std::string, std::shared_ptr<unit_double_t>> named;
    // Both maps hold owning pointers. A unit that leaves the map during a use therefore stays
    // alive and can be listed at the end with "(left the map)".
    std::map<std::string, std::shared_ptr<vu::enemy_unit_t>> real_named;
    if (s.property) vb::install_unit_factory(std::make_shared<vu::unit_factory_t>());
    const std::int32_t base = world.serial;
    const std::size_t n = s.units.size();
    for (std::size_t k = 0; k < n; ++k) {
      // With three units and reversed set, k = 0, 1, 2 gives i = 2, 1, 0.
      const std::size_t i = reversed ? n - 1 - k : k;
      const d::unit_spec_t& spec = s.units[i];
      if (spec.real) continue;
      // Sets the serial from the unit's place in the scenario before each add. Unit 2 gets base +
      // 2 whether it is created first or last.
      world.serial = base + static_cast<std::int32_t>(i);
      auto u = world.add(0x100, d::type_of(spec.kind), spec.x, spec.y, spec.dir);
      u->unit_class = d::class_of(spec.kind);
      u->life_value = spec.life;
      // Without a maximum the life is used, but at least 1: life 12.5 gives 12.5, and life 0 gives
      // 1, so the maximum does not become zero.
      u->max_life_value = spec.max_life > 0.0 ? spec.max_life : std::max(spec.life, 1.0);
      u->level_value = spec.level;
      if (spec.row != 0x100) {
        // A row the table does not have leaves the double's own rows in place.
        if (const varune::info::unitinf_t* row = varune::info::unit_table().find(spec.row)) {
          u->initial_row = row;
          u->current_row = row;
        }
      }
      if (spec.ai) u->ai_controller = std::make_shared<varune::battle::logic::ai_t>(*u);
      system->units[u->id] = u;
      named[spec.name] = u;
      if (spec.kind == 'P') system->active_player_cache = u;
      if (s.property && spec.kind == 'P') u->pc_controller = std::make_shared<varune::battle::logic::pc_t>();
      if (s.property && spec.kind == 'V') system->enter_turn_order(u);
    }
    // Real enemies are made after the doubles and in scenario order, whatever reversed says.
    for (const d::unit_spec_t& spec : s.units) {
      if (!spec.real) continue;
      vu::object_init_t init = vu::unit_init_from_parameters(*system, varune::info::unit_table().find(spec.row), spec.x,
                                                             spec.y, spec.dir, d::type_of(spec.kind), nullptr);
      // The id of its place in the scenario, as the doubles have.
      init.id = varune::gameid::unit_id_of_serial(base + static_cast<std::int32_t>(&spec - s.units.data()));
      // The cast gives null when the factory made nothing or something other than an enemy. The
      // error then ends this loop, and the run goes on with the units made so far.
      auto e = std::dynamic_pointer_cast<vu::enemy_unit_t>(vb::unit_factory().make_enemy(init, spec.level, 0));
      if (!e) {
        result.error = "unit " + spec.name + ": no enemy of row " + std::to_string(spec.row);
        break;
      }
      // The unit listing reads the controller without testing it, so each real enemy must have
      // one.
      if (!e->ai_controller) e->ai_controller = std::make_shared<varune::battle::logic::ai_t>(*e);
      e->set_life(spec.life, false);
      system->units[e->id] = e;
      real_named[spec.name] = e;
    }
    if (s.property) {
      std::vector<varune::data::item_t>& slots =
          varune::data::item_store_t::slots_for_change(varune::data::game_record().items);
      for (const auto& [id, flags, count] : s.items) {
        varune::data::item_t slot;
        slot.id = static_cast<std::int32_t>(id);
        slot.flags = static_cast<std::uint32_t>(flags);
        slot.count = static_cast<std::int32_t>(count);
        // The slot's info is its row in the unit table, found by the item's id; there is no
        // separate item table here.
        slot.info = varune::info::unit_table().find(slot.id);
        slots.push_back(slot);
      }
      varune::data::game_record().items.limit = s.item_limit;
      // Traps count from a start of their own, 0x4000, 0x4001 and so on, so adding a unit to a
      // scenario does not shift their ids.
      std::int32_t trap_serial = 0x4000;
      for (const d::trap_spec_t& t : s.traps) {
        vu::object_init_t init;
        init.id = varune::gameid::unit_id_of_serial(trap_serial++);
        init.row = varune::info::unit_table().find(t.row);
        init.x = t.x;
        init.z = t.y;
        init.dir = t.no;
        init.seeds[0] = t.ext ? 1u : 0u;
        system->lowers.add(std::make_shared<vu::ltrap_t>(init));
      }
    }
    // Looks among the doubles first, so a double hides a real enemy of the same name. Uses go
    // through here. Gifts, grants, held conditions, sights and walks search only the doubles.
    const auto find_named = [&](const std::string& name) -> std::shared_ptr<vu::unit_t> {
      if (const auto it = named.find(name); it != named.end()) return it->second;
      if (const auto it = real_named.find(name); it != real_named.end()) return it->second;
      return nullptr;
    };
    // The loop above leaves the serial near the unit made last, which depends on reversed. Setting
    // it past all the scenario's units, base + 3 for three of them, gives later units the same ids
    // in both orders.
    world.serial = base + static_cast<std::int32_t>(n);
    for (const auto& [name, kind] : s.gifts) {
      const auto it = named.find(name);
      if (it == named.end()) continue;
      // "give" names a passive by kind and takes the first table row of that kind, then stops.
      for (const auto& row : varune::info::passive_table().rows()) {
        if (row.kind() != kind) continue;
        it->second->passives.emplace(row.kind(), std::pair(varune::data::passive_t{row.owner_id(), row.second(), &row}, 1u));
        break;
      }
    }
    for (const auto& [name, kind] : s.grants) {
      const auto it = named.find(name);
      if (it == named.end()) continue;
      // "grant" names an owner and takes all of that owner's rows. emplace keeps an entry that is
      // already there, so where two rows share a kind the first one counts, and a gift made above
      // is not replaced.
      for (const auto& row : varune::info::passive_table().rows()) {
        if (row.owner_id() != kind) continue;
        it->second->passives.emplace(row.kind(), std::pair(varune::data::passive_t{row.owner_id(), row.second(), &row}, 1u));
      }
    }
    for (const auto& [name, id, duration] : s.holds) {
      const auto it = named.find(name);
      const varune::info::conditioninf_t* row = varune::info::condition_table().find(id);
      // A hold whose unit or condition row is not found is passed over without an error.
      if (it != named.end() && row) it->second->add_condition(*row, duration);
    }
    // Seeded after the units are made, so nothing drawn while building them can shift the states
    // the uses start from.
    for (const auto& [name, state] : s.seeds) {
      if (const auto which = d::generator_of(name)) vl::dungeon_random_state(*which) = state;
    }
    for (const auto& [name, range] : s.sights)
      if (const auto it = named.find(name); it != named.end()) it->second->count_limit_value = {range, false};
    if (s.decision) vb::test_set_decision_serial(*s.decision);
    if (s.placement) vl::dungeon_random_state(vl::dungeon_random_t::placement) = *s.placement;
    if (s.on_floor) {
      system->floor_entry.floor_row = varune::info::floor_table().find(s.on_floor->first);
      system->floor_entry.floor_level = s.on_floor->second;
    }
    // Units the uses place take the ids after the scenario's.
    if (s.placement) {
      // The token is made when it is missing, then raised to at least world.serial and not
      // lowered. Units placed during a use thus cannot take an id that belongs to a scenario unit.
      if (!system->stratum_token) system->stratum_token = std::make_shared<std::int32_t>(0);
      *system->stratum_token = std::max(*system->stratum_token, world.serial);
    }
    // Units already on the map; the others were placed by the uses.
    std::set<varune::gameid::UNIT_ID> first_units;
    // Copied before the first use, since the final listing tells placed units by their absence
    // from this set.
    for (const auto& [id, object] : system->units) first_units.insert(id);
    for (const auto& [n, v] : s.ivalues) varune::data::set_ivalue(n, v);
    if (s.gauges) {
      vu::player_set_mp(s.gauges->first);
      vu::player_set_tp(s.gauges->second);
    }

    // Starts behind whatever the setup logged, so the first use does not list port calls made
    // while building.
    std::size_t port_seen = ports.log.size();
    action_log_t log;
    // The factory keeps writing to this one log; the loop clears it before each use so that a use
    // prints its own lines only.
    test_action_factory_t factory(&log);
    factory.scripts = s.actions;
    factory.real_kinds = s.real;
    defeat_hooks_scope_t hooks(&log, s.real_defeats);
    // Installed for the whole process, so the end of the defeats listing has to take them out
    // again.
    if (s.real_defeats) vl::install_defeat_order_makers();
    // One list collects the orders of all the uses and is dumped once after the loop, which shows
    // them in the order they were queued.
    vb::act::order_list_t orders;
    for (const d::use_spec_t& use_spec : s.uses) {
      const std::shared_ptr<vu::unit_t> actor = find_named(use_spec.actor);
      const varune::info::skillinf_t* row = varune::info::skill_table().find(use_spec.skill);
      // Ends the uses here, but walks and listings still run, so the transcript shows the state
      // reached before the error.
      if (!actor || !row) {
        result.error = "use of " + use_spec.actor + ": unknown unit or skill";
        break;
      }
      vl::skill_use_t use(row, use_spec.tag, 0, nullptr, 0);
      use.live_use = use_spec.live ? 1 : 0;
      // Earlier uses may have left reactions in the queue; the length taken now separates theirs
      // from this one's.
      const std::size_t reactions_before = system->reaction_queue.size();
      std::vector<std::shared_ptr<vu::unit_t>> given;
      // A target name that matches no unit is left out of the list, and the use goes on with the
      // rest.
      for (const std::string& t : use_spec.targets)
        if (auto u = find_named(t)) given.push_back(u);
      vl::perform_options_t options;
      // The second byte carries the confusion. The options take pointers to roll, given and walk,
      // so all three must live until perform_action has returned.
      const std::array<std::uint8_t, 2> roll{0, static_cast<std::uint8_t>(use_spec.confused ? 1 : 0)};
      options.roll = &roll;
      options.flags = use_spec.flags;
      options.given_targets = &given;
      std::shared_ptr<vb::act::action_t> out_order;
      std::unique_ptr<vl::walk_request_t> walk;
      options.out_extra = &walk;
      log.clear();
      const std::int32_t answer = vl::perform_action(orders, out_order, *actor, use, options);
      char b[96];
      // The skill is printed as eight hex digits: skill 26 appears as 0x0000001A.
      std::snprintf(b, sizeof b, "use %s 0x%08X: result %d\n", use_spec.actor.c_str(),
                    static_cast<unsigned>(use_spec.skill), answer);
      out << b;
      for (const std::string& l : log) out << "  " << l << '\n';
      for (const auto& line : out_order->use_log) out << "  use log: " << line.c_str() << '\n';
      out << d::reaction_lines(*system, reactions_before) << d::cost_lines(*out_order);
      // The walk request is filled in only by some uses; when the pointer stays null no line is
      // printed.
      if (walk) {
        out << "  walk request: steps " << walk->steps_left << " from (" << walk->last_x << ',' << walk->last_y
            << ") placements";
        for (const auto& [id, at] : walk->placements) out << " #" << id << '@' << at.first << ',' << at.second;
        out << '\n';
      }
      if (s.placement) {
        out << "  placement " << vl::dungeon_random_state(vl::dungeon_random_t::placement) << " y-summons "
            << vb::dungeon_floor_values().floor_summon_count << " recall "
            << (vb::dungeon_floor_values().floor_summon_flag ? 1 : 0) << '\n';
        if (actor->ai_controller)
          out << "  " << use_spec.actor << " summons " << actor->ai_controller->summon_counter << " third seed "
              << actor->ai_controller->seeds[2].x << '\n';
      }
      if (!s.real.empty()) {
        // The port log is then read on from port_seen, which keeps its place between uses. Each
        // condition change thus appears once, under the use that caused it, and other operations
        // are passed over.
        out << d::effect_lines(*out_order);
        // The condition changes handed to the turn step.
        for (; port_seen < ports.log.size(); ++port_seen)
          if (ports.log[port_seen].operation.find("condition") != std::string::npos)
            out << "  " << ports.log[port_seen].operation << ' ' << ports.log[port_seen].args << '\n';
      }
    }
    for (const auto& [name, x, y] : s.walks) {
      const auto it = named.find(name);
      if (it == named.end()) {
        result.error = "walk of " + name + ": unknown unit";
        break;
      }
      testsupport::unit_double_t& u = *it->second;
      // The old area is copied before place moves the unit; both the orders and the printed line
      // need the cell it came from.
      const vu::area_t from = u.has_area_t::area;
      const std::int32_t old_cell = varune::stratum::to_grid_no({from.x0, from.y0});
      u.place(x, y);
      // Each walk has a list of its own, dumped at once, so its orders do not mix with those of
      // the uses.
      vb::act::order_list_t step_orders;
      vb::step::player_moved_orders(step_orders, u, varune::stratum::to_grid_no({x, y}), old_cell, 0, false);
      out << "walk " << name << " (" << from.x0 << ',' << from.y0 << ") -> (" << x << ',' << y << "):\n"
          << order_dump(step_orders);
    }
    out << "orders:\n" << order_dump(orders);
    out << "units:\n";
    // Follows the scenario and not the maps or the order of creation, so the listing is the same
    // when the units were made in reverse.
    for (const auto& spec : s.units) {
      if (spec.real) {
        const auto& e = real_named[spec.name];
        // operator[] enters a null pointer for a real enemy that was never made, as happens after
        // the error above; such a unit gets no line.
        if (!e) continue;
        const vu::area_t& a = e->has_area_t::area;
        out << spec.name << " #" << e->id << " (real) life " << e->life() << " at (" << a.x0 << "," << a.y0
            << ") stock " << e->state().stock << " items " << e->state().carried_items.size() << " theft "
            << e->ai_controller->flee_count << " robbed " << (e->ai_controller->step_flags[5] ? 1 : 0)
            << (system->units.count(e->id) ? "" : " (left the map)") << '\n';
        continue;
      }
      const auto& u = named[spec.name];
      char b[160];
      std::snprintf(b, sizeof b, "%s %s life %g dir %d%s\n", spec.name.c_str(),
                    ("#" + std::to_string(u->id)).c_str(), u->life_value, u->dir,
                    system->units.count(u->id) ? "" : " (left the map)");
      out << b;
    }
    out << world.dump();
    if (s.placement) {
      // The units the uses placed, by id.
      for (const auto& [id, object] : system->units) {
        // What remains are the units that came onto the map during the uses and are still on it.
        // Each is printed with its whole area, since it may cover more than one cell.
        if (first_units.count(id)) continue;
        // The map can hold objects that are not units; those have no level or life to print and
        // are skipped.
        const auto* u = dynamic_cast<const vu::unit_t*>(object.get());
        if (!u) continue;
        const vu::area_t& a = u->has_area_t::area;
        char b[192];
        std::snprintf(b, sizeof b, "placed #%d row 0x%X area (%d,%d,%d,%d) dir %d level %d life %g%s\n",
                      static_cast<int>(id), static_cast<unsigned>(u->current_row ? u->current_row->id() : 0), a.x0,
                      a.y0, a.x1, a.y1, u->dir, u->level(), u->life(), u->is_static() ? " static" : "");
        out << b;
      }
    }
    char g[96];
    // These two states are printed for every scenario. They show how far a run has drawn from them
    // even when no other line differs.
    std::snprintf(g, sizeof g, "generators: confusion %u reflect %u\n",
                  vl::dungeon_random_state(vl::dungeon_random_t::confusion),
                  vl::dungeon_random_state(vl::dungeon_random_t::reflect));
    out << g;
    if (!s.real.empty()) out << d::generator_lines();
    if (s.gauges) out << "gauges: mp " << vu::player_mp() << " tp " << vu::player_tp() << '\n';

    if (s.property) {
      out << "inventory:";
      // std::hex stays set on the stream, so each id is followed by std::dec. Id 256 with flags 1
      // and count 3 gives " 0x100/1/3".
      for (const auto& slot : varune::data::item_store_t::slots(varune::data::game_record().items))
        out << " 0x" << std::hex << slot.id << std::dec << "/" << slot.flags << "/" << slot.count;
      out << "\ncapture list:";
      for (const auto& [valet, cell] : varune::data::dung2_store().captures) out << " 0x" << std::hex << valet << std::dec << "@" << cell;
      out << "\ncompanions:";
      for (const auto& [id, record] : varune::data::dvalet_section()) out << " 0x" << std::hex << id << std::dec << " level " << record.level;
      out << "\nwarp mark " << system->player_warp_mark << "\ngenerators of the items:";
      for (const char* name : {"warp", "steal", "capture", "item_pick"})
        out << ' ' << name << ' ' << vl::dungeon_random_state(*d::generator_of(name));
      out << '\n';
    }
    if (s.floor_state) {
      out << "floor objects:\n";
      for (const auto& entry : system->lowers.entries) {
        const vu::lower_t* o = entry.object.get();
        // An entry of the list may have no object any more; it is passed over.
        if (!o) continue;
        // Only a trap has a shown or hidden state, so other floor objects end after their cell.
        const auto* trap = dynamic_cast<const vu::ltrap_t*>(o);
        char b[128];
        std::snprintf(b, sizeof b, "  #%d row 0x%X at (%d,%d)%s\n", static_cast<int>(o->id),
                      static_cast<unsigned>(o->current_row ? o->current_row->id() : 0), o->cell_x, o->cell_z,
                      trap ? (trap->ext ? " trap hidden" : " trap shown") : "");
        out << b;
      }
      const vb::floor_state_t& f = system->floor_state;
      // A null pointer means the state is not in force. The captured stream lets the alert and
      // silence lines share one layout.
      const auto state = [&out](const char* name, const vb::alert_state_t* a) {
        out << name;
        if (a) out << " turns " << a->turns << " rate " << a->rate << " extra " << a->extra << '\n';
        else out << " off\n";
      };
      state("alert", f.alert.get());
      state("silence", f.anacoustic.get());
      // loss is optional too, so a loss of 0 is printed as 0 and not as "off".
      out << "loss " << (f.loss ? std::to_string(*f.loss) : std::string("off")) << '\n';
    }
    if (s.real_defeats) {
      out << "defeats: kill";
      for (const std::int32_t race : varune::data::keyed_section_t::entries_b(varune::data::game_record().kill))
        out << " 0x" << std::hex << race << std::dec;
      const varune::data::dung2_t& store = varune::data::dung2_store();
      out << "\nreward drops: pairs";
      for (const auto& [id, cell] : store.pairs) out << " 0x" << std::hex << id << std::dec << '@' << cell;
      out << " queue";
      for (const std::uint32_t cell : store.queue) out << ' ' << cell;
      out << "\nscript cell " << varune::data::get_ivalue(19) << ' ' << varune::data::get_ivalue(20) << ' '
          << varune::data::get_ivalue(21) << " enemy defeated " << (system->enemy_defeated ? 1 : 0)
          << "\ngenerator of the static drop " << vl::dungeon_random_state(vl::dungeon_random_t::static_drop)
          << '\n';
      // Undoes the installation made before the uses, so a later run without real defeats does not
      // meet these makers.
      vl::install_defeat_report_makers(nullptr, nullptr);
    }
    // The orders, the world and the name maps give up their references to the units before the
    // system is reset. The presentation maker goes last, while rec, whose address it was given,
    // still exists.
    orders.clear();
    world.units.clear();
    named.clear();
    real_named.clear();
    if (s.property) vb::install_unit_factory(nullptr);
    system.reset();
    varune::Interface::install_presentation_maker(nullptr);
  }
  // The tables just used came from this sandbox's files. Dropping them with the record, passives,
  // texts and program caches keeps the next run in the process from seeing this scenario's data.
  varune::info::unload_info_tables();
  varune::data::reset_record_state();
  varune::data::drop_passive_caches();
  varune::bt_text_reset();
  vb::test_reset_program_caches();
  result.transcript = out.str();
  // ok says that no step reported an error, not that the transcript matches the expected lines; a
  // transcript can be present while ok is false.
  result.ok = result.error.empty();
  return result;
}

}  // namespace testsupport

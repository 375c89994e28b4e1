/*
 * Turns scenario lines into a floor_scenario_t and then into a battle ready to run. The calls
 * depend on each other: the lines are read first, the tables are written before anything looks up
 * a row, the floor is built into the battle's holder, and only then does the party enter with the
 * enemies after it. The scenario stays constant after reading, while the tables, game record and
 * caches are program-wide, so reset_after_floor_run has to follow a run before the next one.
 * Failures come back as false with a message in `error`.
 */
#include "tests/support/floor_battle.h"

#include <algorithm>
#include <exception>

#include "battle/records/btText.h"
#include "battle/records/decision_serial.h"
#include "battle/setup/populate.h"
#include "battle/scene/system.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/passive_sets.h"
#include "stratum/floor.h"
#include "stratum/floor_build.h"
#include "tests/support/battle_world.h"
#include "tests/support/scenario_words.h"
#include "tools/common/valpack.h"

namespace testsupport {

namespace detail_floor_battle {
using scenario_words::number;
using scenario_words::rest_after;
}  // namespace detail_floor_battle

// Keys with a single value keep the last line given, while list keys append in line order. A known
// key with the wrong number of words falls through to the final else and counts as not read, so
// the caller may still try the line against its own keys.
bool read_floor_line(const std::vector<std::string>& w, const std::string& line, floor_scenario_t& s) {
  using detail_floor_battle::number;
  using detail_floor_battle::rest_after;
  if (w.empty()) return false;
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
  } else if (key == "skill") {
    s.skills.push_back(rest_after(line, 1));
  } else if (key == "passive") {
    s.passives.push_back(rest_after(line, 1));
  } else if (key == "condition") {
    s.conditions.push_back(rest_after(line, 1));
  } else if (key == "unitrow") {
    s.unit_rows.push_back(rest_after(line, 1));
  } else if (key == "capturerow") {
    s.capture_rows.push_back(rest_after(line, 1));
  } else if (key == "range" && w.size() >= 4) {
    // A second line with the same id and width replaces the first entry; other widths of that id
    // stay beside it.
    s.ranges[number(w[1])][number(w[2])] = rest_after(line, 3);
  } else if (key == "text" && w.size() >= 3) {
    s.texts[static_cast<std::int32_t>(number(w[1]))][static_cast<std::int32_t>(number(w[2]))] = rest_after(line, 3);
  } else {
    return false;
  }
  return true;
}

// The skill, passive and unit tables are written even when the scenario has no rows for them; the
// condition, capture and range tables only when it has some.
bool prepare_floor_tables(TempDir& root, const floor_scenario_t& s, std::string& error) {
  // Rows and passive sets held from an earlier run are dropped before the new files are written.
  varune::info::unload_info_tables();
  varune::data::drop_passive_caches();
  try {
    root.write("program/data/btSkill.dat", fld_table(88, s.skills));
    root.write("program/data/btPassive.dat", fld_table(48, s.passives));
    root.write("program/data/btUnit.dat", fld_table(76, s.unit_rows));
    if (!s.conditions.empty()) root.write("program/data/btCondition.dat", fld_table(54, s.conditions));
    if (!s.capture_rows.empty()) root.write("program/data/btCapture.dat", fld_table(32, s.capture_rows));
    if (!s.ranges.empty()) {
      // A line "range 5 2 X" becomes {"5": {"2": X,},}. The maps give ids and widths in ascending
      // order, so the text does not depend on the order of the lines.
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
      // The string is built from the iterator pair because the encoded bytes may hold zeros, at
      // which a C string would end.
      root.write("program/data/btRange.dat", std::string(bytes.begin(), bytes.end()));
    }
  } catch (const std::exception& e) {
    error = std::string("table rows: ") + e.what();
    return false;
  }
  load_battle_texts(s.texts);
  // The OR makes the seed odd, and the product of two odd numbers is odd even after wrapping to 64
  // bits, so the xorshift below starts from a nonzero state; from zero it would stay at zero.
  // Seeds 0 and 1 therefore give the same four words.
  std::uint64_t mix = 0x9E3779B97F4A7C15ull * (s.seed | 1ull);
  for (std::uint32_t i = 8; i < 12; ++i) {
    mix ^= mix << 13;
    mix ^= mix >> 7;
    mix ^= mix << 17;
    // Only the low 32 bits of the state are stored; the full 64 bits carry on into the next round.
    varune::data::set_ivalue(i, static_cast<std::int32_t>(static_cast<std::uint32_t>(mix)));
  }
  return true;
}

bool generate_scenario_floor(varune::battle::system_t& system, const floor_scenario_t& s, std::string& error) {
  // The four words depend on the seed alone, so a seed repeats its floor. The fixed w keeps the
  // state from being all zero: seed 0 gives x and y of 0 and z of 0xFFFFFFFF.
  varune::xorshift128_t state;
  state.x = s.seed;
  state.y = s.seed * 2654435761u;
  state.z = ~s.seed;
  state.w = 0x9E3779B9u;
  // Into the battle's own holder: the presentation keeps a pointer to it.
  if (!system.stratum) system.stratum = std::make_shared<varune::stratum::floor_holder_t>();
  if (!system.stratum->build_floor(varune::stratum::floor_seed_from(state), 0, 0, 0, s.key, nullptr,
                                   varune::stratum::make_room_rows({}))) {
    error = "the floor cannot be generated";
    return false;
  }
  return true;
}

bool enter_scenario_party(varune::battle::system_t& system, const floor_scenario_t& s, floor_party_t& party,
                          std::string& error) {
  namespace vb = varune::battle;
  namespace vu = varune::battle::unit;
  // The valets that follow the player come from the game record.
  for (std::int32_t id : s.valets) varune::data::dvalet_section_for_change()[id].id = id;
  // The record must name the valets before set_player runs, as that call is what brings them in
  // along with the player.
  varune::data::keyed_section_t::entries_b(varune::data::game_record().avalet) =
      varune::data::id_set_t(s.valets.begin(), s.valets.end());
  const vb::system_t::set_player_result_t entered = system.set_player(s.player, varune::stratum::unset_point, -1, 1);
  if (!entered.ok) {
    error = "the player cannot enter";
    return false;
  }
  system.finish_set_player(entered.command, entered.valets);
  party.player = entered.player;
  for (const auto& [id, valet] : entered.valets)
    if (valet) valet->set_life(valet->max_life(), false);
  // A valet that did not enter still takes a place as null, so positions match the scenario: with
  // the first of two valets missing, the second is still at index 1.
  for (std::int32_t id : s.valets) {
    const auto it = entered.valets.find(id);
    party.valets.push_back(it != entered.valets.end() ? it->second : nullptr);
  }
  vb::system_data_t::race_distributer_t& races = system.race_distributer();
  for (const auto& [race, weight] : s.races) races.add(weight, race);
  // The picker is prepared once, after the last race is added and before the enemies are drawn
  // from it.
  races.prepare();
  // The enemies are found by difference: the ids present before the call are noted, and units with
  // other ids afterwards are the new ones. Objects that are not units are passed over.
  std::vector<varune::gameid::UNIT_ID> before;
  for (const auto& [id, object] : system.units) before.push_back(id);
  if (s.enemies > 0) vb::do_BTL_AddInitialEnemy(system, 0, s.enemies);
  for (const auto& [id, object] : system.units) {
    if (std::find(before.begin(), before.end(), id) != before.end()) continue;
    if (auto u = std::dynamic_pointer_cast<vu::unit_t>(object)) party.enemies.push_back(std::move(u));
  }
  return true;
}

// Call it once the battle is gone, since the tables, records and texts its units were made from
// are dropped here.
void reset_after_floor_run() {
  varune::info::unload_info_tables();
  varune::data::reset_record_state();
  varune::data::drop_passive_caches();
  varune::bt_text_reset();
  varune::battle::test_reset_program_caches();
}

}  // namespace testsupport

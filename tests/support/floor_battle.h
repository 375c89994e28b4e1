#pragma once
// What the generated-floor harnesses of battle_sim share: the scenario lines
// of the floor, its tables and its party, the tables written into the
// sandbox, the floor generated from the seed, the party and the initial
// enemies entered, and the program-wide state put back after a run.
//
//   generate <seed> [key K]   the floor and the battle's seed words
//   player <row>              the player's party member
//   valet <row>               a valet that follows it (in order)
//   race <row> <weight>       an enemy race of the floor's picker
//   enemies <count>           the initial enemies
//   skill / passive / condition / unitrow / capturerow <fldpack row>
//   text <group> <id> <text...>
//   range <action id> <width> <entry>   an entry of the range table
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "battle/records/gameid.h"
#include "tests/support/temp_dir.h"

namespace varune::battle {
class system_t;
}
namespace varune::battle::unit {
class unit_t;
}

namespace testsupport {

struct floor_scenario_t {
  std::uint32_t seed = 1;
  std::uint32_t key = 0;
  std::int32_t player = 0;
  std::vector<std::int32_t> valets;
  std::vector<std::pair<std::int32_t, double>> races;
  std::int32_t enemies = 0;
  std::vector<std::string> skills, passives, conditions, unit_rows, capture_rows;
  std::map<std::int64_t, std::map<std::int64_t, std::string>> ranges;  // id -> width -> entry
  std::map<std::int32_t, std::map<std::int32_t, std::string>> texts;
};

// Reads a line of the shared keys (`w` its words); false when its key is not
// one of them. Throws on a bad number.
bool read_floor_line(const std::vector<std::string>& w, const std::string& line, floor_scenario_t& s);

// Writes the scenario's tables into the sandbox, loads its texts and sets
// the battle's seed words (script variables 8 to 11).
bool prepare_floor_tables(TempDir& root, const floor_scenario_t& s, std::string& error);

// Generates the battle's floor from the scenario's seed and key.
bool generate_scenario_floor(varune::battle::system_t& system, const floor_scenario_t& s, std::string& error);

// The player and its valets (at full life, as a saved party holds them),
// then the initial enemies from the floor's race picker.
struct floor_party_t {
  std::shared_ptr<varune::battle::unit::unit_t> player;
  std::vector<std::shared_ptr<varune::battle::unit::unit_t>> valets;   // the scenario's order; null: not entered
  std::vector<std::shared_ptr<varune::battle::unit::unit_t>> enemies;  // in key order
};
bool enter_scenario_party(varune::battle::system_t& system, const floor_scenario_t& s, floor_party_t& party,
                          std::string& error);

// Puts back the tables, records, texts and caches a run changed.
void reset_after_floor_run();

}  // namespace testsupport

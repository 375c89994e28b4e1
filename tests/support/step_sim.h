#pragma once
// The unit-step harness of battle_sim: a generated floor and a battle made
// as every battle is made, the player and its valets entered, the initial
// enemies placed, then whole unit steps: the player stays, the NPCs are
// the scripted AI fake's (a step toward the player, the attack skill
// through execute_action when next to it, a pass otherwise; valets do not
// attack). A scenario is a list of lines ('#' starts a comment):
//
//   generate <seed> [key K]   the floor (its size the generator's) and the
//                             battle's seed words
//   player <row>              the player's party member
//   valet <row>               a valet that follows it (in order)
//   race <row> <weight>       an enemy race of the floor's picker
//   enemies <count>           the initial enemies
//   attack <skill id>         the NPCs' attack
//   steps <n>                 the unit steps
//   skill / passive / condition / unitrow <fldpack row>
//   text <group> <id> <text...>
//   range <action id> <width> <entry>   an entry of the range table
//   item <row> <item id> <dir> <n>      an identified floor item n cells
//                                       from the player's cell in
//                                       direction dir (the bridges only)
//   trap <row> <dir> <n>                a shown trap likewise
//   itemlimit <n>                       the inventory's slot count
//
// The output: the floor, the units placed, per step its orders (the order
// dump), then the units' state. A step that does not end with exactly one
// turn end fails the run.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/floor_battle.h"

namespace testsupport {

class ports_t;

// The scenario's lines: the floor's, the attack and the step count.
struct step_scenario_t : floor_scenario_t {
  std::int32_t attack = 0;
  std::int32_t steps = 0;
  struct floor_object_t {
    bool item = false;
    std::int32_t row = 0;
    std::int32_t item_id = 0;
    std::int32_t dir = 0;
    std::int32_t distance = 0;
  };
  std::vector<floor_object_t> objects;
  std::int32_t item_limit = -1;  // -1: as the game record has it
};
bool read_step_scenario(const std::string& text, step_scenario_t& scenario, std::string& error);

// The scripted NPCs on the ports' AI fake (see above), about `player` on
// the system's floor; unscript_npcs drops what they hold.
void script_npcs(ports_t& ports, varune::battle::system_t& system,
                 const std::shared_ptr<varune::battle::unit::unit_t>& player, std::int32_t attack_skill);
void unscript_npcs(ports_t& ports);

struct step_sim_options_t {
  std::string scenario;
  std::optional<std::uint32_t> seed;  // in place of the scenario's
  std::optional<std::int32_t> steps;
  std::optional<std::int32_t> enemies;  // in place of the scenario's
  // Only the step count and the time in the transcript (benches).
  bool quiet = false;
  // Before each step, sort the valets and the enemies as a phase row does,
  // once with the ordering memos and once without, counting the costly
  // predicate evaluations (not timed).
  bool count_order_evaluations = false;
  // The recording passes every call on to the real presentation.
  bool real_presentation = false;
};

struct step_sim_result_t {
  bool ok = false;
  std::string error;
  std::string transcript;
  std::int32_t steps_run = 0;
  std::size_t npcs = 0;
  double seconds = 0.0;  // the steps alone, without the set-up
  std::int64_t order_evaluations_memo = 0;
  std::int64_t order_evaluations_plain = 0;
};

step_sim_result_t run_step_sim(const step_sim_options_t& options);

}  // namespace testsupport

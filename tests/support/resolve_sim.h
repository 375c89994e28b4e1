#pragma once
// The resolution harness of battle_sim: a scenario text in, the orders of
// its uses and the units' state out. A scenario is a list of lines ('#'
// starts a comment):
//
//   floor                  the floor follows, one text row a line (ascii
//   #######                floor tiles), up to "end"
//   end
//   skill <fldpack row>    a row of the skill table (88 B)
//   passive <fldpack row>  a row of the passive table (48 B)
//   text <group> <id> <text...>
//   unit <name> <P|V|E|B> <x> <y> [dir D] [life L]
//                          the player, a valet, an enemy, a boss
//   give <name> <kind>     the first passive row of that kind
//   seed <confusion|reflect> <state>
//   decision <n>           the decision serial
//   action <kind> [hit|before|after] [damage D] [miss] [again]
//                          the effect action of a kind (recording)
//   use <name> <skill id> [targets <name>,...] [flags N] [confused]
//   sight <name> <range>   the unit's sight range (it sees)
//   walk <name> <x> <y>    moves the player's unit after the uses and
//                          prints the orders of the move's view refresh
//   expect <text...>       a line the output must hold (checked by tests)
//
// The output: per use the result, the action log and the order dump; then
// the units and the generators.
#include <string>
#include <vector>

namespace testsupport {

struct resolve_sim_result_t {
  bool ok = false;
  std::string error;
  std::string transcript;
  std::vector<std::string> expected;  // the scenario's expect lines
};

// `reversed` allocates the units in reverse order (same ids).
resolve_sim_result_t run_resolve_sim(const std::string& scenario, bool reversed = false);

}  // namespace testsupport

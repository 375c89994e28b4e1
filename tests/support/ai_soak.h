#pragma once
// The AI soak: whole battles that play themselves out headless. Each
// battle is a floor generated and populated from its seed, with the player,
// three valets and six enemies; each turn is one real unit step in which
// the player stays and every NPC decides through the real deciders. A
// battle ends when the player falls, when the last enemy falls, or after
// 2,000 turns. Shared by the CTest, tools/battle_sim --ai-soak and
// bench/ai_soak.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The fixed seeds of the soak (50).
const std::vector<std::uint32_t>& ai_soak_seeds();

struct ai_soak_battle_t {
  std::uint32_t seed = 0;
  std::int32_t turns = 0;     // unit steps run
  std::string outcome;        // "player fell", "enemies fell", "cap"
  std::int64_t decisions = 0;
  std::int64_t moves = 0;     // move orders made by decisions
  std::int64_t skills = 0;    // decisions that performed an action
  std::int32_t most_decisions_in_a_step = 0;
  // The seconds of each step's decisions together (one NPC pass).
  std::vector<double> pass_seconds;
  std::string error;          // the first broken check; empty when none
  std::string transcript;     // per turn: the decisions and their verdicts
};

// One battle of the soak. The checks: every unit step returns ending with
// one turn end, advances the turn counter and makes at most 64 decisions;
// every move order of a decision goes in a direction area_in_direction
// allowed when the decision began; the log lines of a decision carry its
// serial; the controller shows the step flags of its last verdict.
ai_soak_battle_t run_ai_soak_battle(std::uint32_t seed, bool keep_transcript);

// "seed S turns T outcome O moves M skills K decisions D".
std::string ai_soak_line(const ai_soak_battle_t& battle);

}  // namespace testsupport

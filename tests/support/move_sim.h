#pragma once
// The NPC movement harness: a floor from the floor generator and a seed,
// the battle made as every battle is made, the party and the initial
// enemies entered (floor_battle.h's lines), then a run of movement
// decisions. Each decision goes through the NPC dispatch with a decider
// that takes one movement step of the kind it is given, and the turn
// step's bookkeeping of an NPC's move (trail, doorways) follows each step.
// Besides the floor lines a scenario has:
//
//   masterrow <fldpack row>   a row of the master table (the units' basic
//                             attacks)
//   seeds <seed> ...          the floors, run one after the other
//   decisions <n>             the decisions on each floor
//
// The transcript: per floor its seed, rooms and units placed; per decision
// one line "<n> <who> <kind> <from> <result>" with the result ">x,y" (a
// step), "stay" or "none"; per floor the last decision serial.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace varune::battle {
class system_t;
namespace unit {
class unit_t;
}
}  // namespace varune::battle

namespace testsupport {

// The movement steps a decision may take, in the order the runs cycle
// through them.
enum class move_kind_t { approach, away, wander, retreat, trail };
const char* move_kind_name(move_kind_t kind);

struct move_scenario_t;

// One generated floor with its battle, ready for decisions.
class move_floor_t {
 public:
  // `enemies` >= 0 in place of the scenario's count.
  move_floor_t(const std::string& scenario, std::uint32_t seed, std::int32_t enemies = -1);
  ~move_floor_t();
  move_floor_t(const move_floor_t&) = delete;
  move_floor_t& operator=(const move_floor_t&) = delete;

  bool ok() const { return error.empty(); }
  // The NPCs that take decisions (valets, then enemies in placement order)
  // and their names (V1.., E1..).
  std::size_t npc_count() const;
  const std::string& npc_name(std::size_t i) const;
  varune::battle::system_t& system();
  varune::battle::unit::unit_t& npc(std::size_t i);
  varune::battle::unit::unit_t& player();

  struct outcome_t {
    std::int32_t verdict = 0;
    std::int32_t moves = 0;       // move orders made
    bool placed_ok = true;        // every move left the unit where it may stand
  };
  // One decision of NPC i through the dispatch; its line in `line`.
  outcome_t decide(std::size_t i, move_kind_t kind, std::string* line);

  std::string header;  // seed, rooms and units placed
  std::string error;

 private:
  struct impl_t;
  std::unique_ptr<impl_t> impl_;
};

struct move_sim_result_t {
  bool ok = false;
  std::string error;
  std::string transcript;
  std::int32_t decisions = 0;
  std::int32_t moved = 0;       // decisions that made a move order
  std::int32_t misplaced = 0;   // moves that left a unit where it may not stand
};

// Every seed of the scenario, `decisions` decisions each: NPC n mod count
// decides, with the kinds in turn.
move_sim_result_t run_move_sim(const std::string& scenario);

}  // namespace testsupport

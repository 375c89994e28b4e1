/*
 * Plays whole battles on generated floors, one per seed, in which the player stays put and the
 * program's AI decides for the companions and enemies. A built-in scenario text is parsed into
 * table rows, which are written to a sandbox before the battle system is made. A counting AI
 * stands in the AI port, passes each decision on to the real one and checks the orders that come
 * back. The turn loop collects its counts and its first error, adds checks of its own on each
 * turn, and stops when a side has fallen, a check fails or the turn cap is reached. What is
 * installed globally for a battle has to be taken out again before the next one.
 */
#include "tests/support/ai_soak.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>

#include "battle/act/orders.h"
#include "battle/records/decision_serial.h"
#include "battle/unit/controllers.h"
#include "battle/step/steps.h"
#include "battle/ports/ai.h"
#include "battle/main/set_up.h"
#include "battle/turn/step_callbacks.h"
#include "battle/turn/unit_step.h"
#include "battle/scene/system.h"
#include "battle/unit/factory.h"
#include "battle/unit/unit.h"
#include "interface/core/implement.h"
#include "stratum/floor.h"
#include "tests/support/battle_shell.h"
#include "tests/support/battle_world.h"
#include "tests/support/floor_battle.h"
#include "tests/support/port_fakes.h"
#include "tests/support/rec_presentation.h"
#include "tests/support/scenario_words.h"
#include "tests/support/sim_sandbox.h"

namespace testsupport {

namespace detail_ai_soak {

namespace vb = varune::battle;
namespace vl = varune::battle::logic;
namespace vu = varune::battle::unit;
using scenario_words::rest_after;

// Reaching this many turns is an outcome, "cap", and not an error.
constexpr std::int32_t kTurnCap = 2000;
// The limit for a single step. Three valets and six enemies make nine deciding units, so 64 leaves
// about seven decisions for each; more counts as a step that does not settle.
constexpr std::int32_t kMostDecisions = 64;

// The player, three valets and six enemies; plain attacks of the reach
// of one cell that deal a fixed 6. Each is a basic attack of the second
// tier (byte 84 0xA0; the last also first tier, 0xB0): the skill choice
// picks a standard action only as its fallback, which asks for the second
// tier, and a companion's first-tier skill may aim at the player. The unit
// rows carry no AI flags: the skill choice checks reach and contact.
const char* const kScenario = R"(generate 1
player 0x200
valet 0x202
valet 0x203
valet 0x204
race 0x300 3
race 0x301 2
race 0x302 2
race 0x303 1
enemies 6
unitrow i32:0x200 at:12 i32:1 i32:1 at:28 i32:10 at:44 f32:120 at:69 u8:0x00 u8:0x20
unitrow i32:0x202 at:12 i32:1 i32:1 at:28 i32:12 at:44 f32:50 at:69 u8:0x00 u8:0x20
unitrow i32:0x203 at:12 i32:1 i32:1 at:28 i32:9 at:44 f32:50 at:69 u8:0x00 u8:0x20
unitrow i32:0x204 at:12 i32:1 i32:1 at:28 i32:11 at:44 f32:50 at:69 u8:0x00 u8:0x20
unitrow i32:0x300 at:12 i32:1 i32:1 at:28 i32:7 at:44 f32:40 at:69 u8:0x00 u8:0x20
unitrow i32:0x301 at:12 i32:1 i32:1 at:28 i32:8 at:44 f32:30 at:69 u8:0x00 u8:0x20
unitrow i32:0x302 at:12 i32:1 i32:1 at:28 i32:6 at:44 f32:30 at:69 u8:0x00 u8:0x20
unitrow i32:0x303 at:12 i32:1 i32:1 at:28 i32:5 at:44 f32:30 at:69 u8:0x00 u8:0x20
masterrow i32:0x200 at:8 i32:0x10000050 i16:0 i16:999 f32:1
masterrow i32:0x202 at:8 i32:0x10000051 i16:0 i16:999 f32:1
masterrow i32:0x203 at:8 i32:0x10000051 i16:0 i16:999 f32:1
masterrow i32:0x204 at:8 i32:0x10000050 i16:0 i16:999 f32:1
masterrow i32:0x300 at:8 i32:0x10000052 i16:0 i16:999 f32:1
masterrow i32:0x301 at:8 i32:0x10000053 i16:0 i16:999 f32:1
masterrow i32:0x302 at:8 i32:0x10000051 i16:0 i16:999 f32:1
masterrow i32:0x303 at:8 i32:0x10000050 i16:0 i16:999 f32:1
range 0x23000001 1 [0x0, [0, -1], [1, -1]]
skill i32:0x10000050 at:8 i32:0x23FFFFFF i32:0x23000001 at:28 i32:2 u8:0x11 at:52 f32:1 f32:6 f32:1 at:68 i32:-1 at:84 u8:0xA0
skill i32:0x10000051 at:8 i32:0x23FFFFFF i32:0x23000001 at:28 i32:2 u8:0x11 at:52 f32:1 f32:6 f32:1 at:68 i32:-1 at:84 u8:0xA0
skill i32:0x10000052 at:8 i32:0x23FFFFFF i32:0x23000001 at:28 i32:2 u8:0x11 at:52 f32:1 f32:6 f32:1 at:68 i32:-1 at:84 u8:0xA0
skill i32:0x10000053 at:8 i32:0x23FFFFFF i32:0x23000001 at:28 i32:2 u8:0x11 at:52 f32:1 f32:6 f32:1 at:68 i32:-1 at:84 u8:0xB0
text 1 0x200 Hero
text 1 0x202 Pixie
text 1 0x203 Sprite
text 1 0x204 Elf
text 1 0x300 Imp
text 1 0x301 Wisp
text 1 0x302 Gnome
text 1 0x303 Slime
text 2 14 <unit> takes <num> damage.
)";

// The floor part is filled by the shared reader. The master rows are kept apart because that
// reader does not take them, and they go into a table of their own.
struct scenario_t {
  floor_scenario_t floor;
  std::vector<std::string> master_rows;
};

bool parse(scenario_t& s, std::string& error) {
  // The shared reader gets each line first, and only what it declines is tried as a master row.
  // Dropping the first word leaves the row itself: "masterrow i32:0x200 at:8 ..." is stored as
  // "i32:0x200 at:8 ...". Any other word is refused.
  const auto read_line = [&s](const std::vector<std::string>& w, const std::string& line, std::string&) {
    if (read_floor_line(w, line, s.floor)) return true;
    if (w[0] != "masterrow") return false;
    s.master_rows.push_back(rest_after(line, 1));
    return true;
  };
  return scenario_words::read_scenario_lines(kScenario, read_line, error);
}

// The program's AI, counted and checked decision by decision.
class counting_ai_t : public vb::ai_port {
 public:
  std::int32_t decide_npc_action(vb::act::order_list_t& orders, std::int32_t step, vu::unit_t& unit,
                                 std::int32_t mode, varune::gameid::UNIT_ID main_target, std::int32_t phase,
                                 bool may_use_skill, bool may_move, bool follow_flag) override {
    // The caller sets the step flags after this method has returned, so the previous verdict can
    // be checked only now, on the next call.
    check_previous(unit.system);
    // Worked out before the decision, while the unit and its surroundings are as the AI will find
    // them. A direction counts as allowed if at least one of the three flag values permits it.
    bool allowed[8] = {};
    for (std::int32_t d = 0; d < 8; ++d)
      for (std::int32_t flags : {0, 2, 3}) allowed[d] = allowed[d] || vl::area_in_direction(unit, d, flags);
    // The list is shared by the whole step, so the checks start at the first order this decision
    // adds.
    const std::size_t before = orders.size();
    const auto started = std::chrono::steady_clock::now();
    // The qualified name calls the base class's version. An unqualified call would come back to
    // this override without end.
    const std::int32_t verdict = vb::ai_port::decide_npc_action(orders, step, unit, mode, main_target, phase,
                                                                may_use_skill, may_move, follow_flag);
    // Only the real decision is timed, not the checks around it. The sum grows until the turn loop
    // sets it back to zero.
    pass_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ++decisions;
    if (verdict > 0) ++skills;
    for (std::size_t i = before; i < orders.size(); ++i) {
      const auto* move = dynamic_cast<const vb::act::move_t*>(orders[i].get());
      if (!move || move->unit != unit.id) continue;
      ++moves;
      // The range test comes before the lookup, so a direction outside 0 to 7 is counted as a move
      // but never indexes the array. The first error is kept and later ones do not replace it.
      if (move->direction >= 0 && move->direction < 8 && !allowed[move->direction] && error.empty())
        error = "unit " + std::to_string(unit.id) + " moved in a direction it could not take: " +
                std::to_string(move->direction);
    }
    // The log lines of one decision carry its serial.
    for (std::size_t i = before; i < orders.size(); ++i) {
      const auto* line = dynamic_cast<const vb::act::log_t*>(orders[i].get());
      if (line && line->serial != vb::decision_serial() && error.empty())
        error = "a log line of unit " + std::to_string(unit.id) + " carries another serial";
    }
    // Adds the low 16 bits of the id and the verdict, so a unit with id 0x30002 that gets -1
    // appears as " 2:-1".
    if (log) *log << ' ' << (unit.id & 0xFFFF) << ':' << verdict;
    // Kept as a weak pointer, so remembering the unit does not keep it alive if it falls before
    // the next decision.
    previous = std::static_pointer_cast<vu::unit_t>(unit.shared_from_this());
    previous_verdict = verdict;
    previous_turn = unit.system ? unit.system->turn_second : 0;
    return verdict;
  }

  // The unit step marks the controller after each decision: acted after a
  // positive verdict, passed and passed again after -1.
  void check_previous(vb::system_t* system) {
    std::shared_ptr<vu::unit_t> u = previous.lock();
    // Cleared at once, so that a verdict is compared at most once.
    previous.reset();
    // Nothing is compared when the unit is gone or the turn has moved on, since the flags then no
    // longer belong to that verdict.
    if (!u || !system || system->turn_second != previous_turn || !error.empty()) return;
    const vl::ai_t& ai = vl::npc_controller(*u);
    // A verdict of 0 makes no demand on the flags. A positive one needs acted(), a negative one
    // needs both passed flags.
    if ((previous_verdict > 0 && !ai.acted()) || (previous_verdict < 0 && !(ai.passed() && ai.passed_again())))
      error = "unit " + std::to_string(u->id) + " lacks the step flags of its verdict " +
              std::to_string(previous_verdict);
  }

  std::int64_t decisions = 0;
  std::int64_t moves = 0;
  std::int64_t skills = 0;
  // Unlike the counters above, which run through the whole battle, this is reset by the turn loop
  // every turn.
  double pass_seconds = 0.0;
  std::string error;
  // Borrowed, and null when no transcript is wanted. The stream has to outlive the decisions.
  std::ostringstream* log = nullptr;
  std::weak_ptr<vu::unit_t> previous;
  std::int32_t previous_verdict = 0;
  std::int32_t previous_turn = 0;
};

bool enemy_left(vb::system_t& system) {
  for (const auto& [id, object] : system.units) {
    const auto u = std::dynamic_pointer_cast<vu::unit_t>(object);
    // Life is fractional, and below 1.0 a unit counts as fallen, so 0.5 is not a survivor. The
    // turn loop applies the same limit to the player. Objects that are not units are passed over
    // by the cast.
    if (u && u->unit_class == vu::unit_class_t::enemy && u->life() >= 1.0) return true;
  }
  return false;
}

}  // namespace detail_ai_soak

const std::vector<std::uint32_t>& ai_soak_seeds() {
  static const std::vector<std::uint32_t> seeds = [] {
    std::vector<std::uint32_t> s;
    // Runs from 101 in steps of 37 up to 101 + 37 * 49 = 1914.
    for (std::uint32_t i = 0; i < 50; ++i) s.push_back(101 + 37 * i);
    return s;
  }();
  return seeds;
}

ai_soak_battle_t run_ai_soak_battle(std::uint32_t seed, bool keep_transcript) {
  namespace d = detail_ai_soak;
  namespace vb = varune::battle;
  namespace vu = varune::battle::unit;
  ai_soak_battle_t out;
  out.seed = seed;
  d::scenario_t s;
  if (!d::parse(s, out.error)) return out;
  // Set after the parse, so no line of the scenario text can override the caller's seed.
  s.floor.seed = seed;
  sim_sandbox_t sandbox;
  if (!prepare_floor_tables(sandbox.root, s.floor, out.error)) return out;
  try {
    sandbox.root.write("program/data/btMaster.dat", fld_table(128, s.master_rows));
  } catch (const std::exception& e) {
    out.error = std::string("master rows: ") + e.what();
    return out;
  }
  // Declared outside the block below, because the AI writes to it and the transcript is read after
  // the battle is gone.
  std::ostringstream log;
  {
    battle_shell_t shell;
    ports_t ports;
    auto ai = std::make_shared<d::counting_ai_t>();
    if (keep_transcript) ai->log = &log;
    vb::install_ai(ai);
    vb::install_unit_factory(std::make_shared<vu::unit_factory_t>());
    rec_presentation_t* rec = nullptr;
    varune::Interface::install_presentation_maker(rec_presentation_t::maker(&rec));
    std::shared_ptr<vb::system_t> system = vb::make_battle_system(true, false);
    // Undoes the installation on each way out of the block. The units go first, while the system
    // they point to still exists, then the system, and after that the AI of the ports returns and
    // the factory and the maker are removed.
    const auto finish = [&] {
      if (system) system->units.clear();
      system.reset();
      vb::install_ai(ports.ai);
      vb::install_unit_factory(nullptr);
      varune::Interface::install_presentation_maker(nullptr);
    };
    floor_party_t party;
    // The tests run in order, so a null system is never dereferenced. The two later steps fill in
    // the error themselves, and only the missing system needs a message here.
    if (!system || !generate_scenario_floor(*system, s.floor, out.error) ||
        !enter_scenario_party(*system, s.floor, party, out.error)) {
      if (!system) out.error = "the battle system cannot be made";
      finish();
      reset_after_floor_run();
      return out;
    }
    // An owning pointer, so the life of the player can still be read after the battle has dropped
    // the unit.
    const std::shared_ptr<vu::unit_t> player = party.player;
    // Stands unless a side falls. A battle stopped by an error keeps it too, so the error has to
    // be looked at first.
    out.outcome = "cap";
    for (std::int32_t turn = 1; turn <= d::kTurnCap; ++turn) {
      const std::int32_t turn_before = system->turn_second;
      const std::int64_t decisions_before = ai->decisions;
      ai->pass_seconds = 0.0;
      if (keep_transcript) log << "turn " << turn << ':';
      vb::act::order_list_t orders;
      vb::step::run_unit_step(orders, player, vb::step::make_stay_callback(player, -1), false, false);
      if (keep_transcript) log << '\n';
      ++out.turns;
      // One entry per turn, including a turn that then fails its checks, so the list is as long as
      // `turns`.
      out.pass_seconds.push_back(ai->pass_seconds);
      std::size_t ends = 0;
      for (const auto& order : orders)
        if (dynamic_cast<const vb::act::turnend_t*>(order.get())) ++ends;
      const std::int32_t made = static_cast<std::int32_t>(ai->decisions - decisions_before);
      out.most_decisions_in_a_step = std::max(out.most_decisions_in_a_step, made);
      // Exactly one turn end must be there and it must be the last order. The chain reports the
      // first broken rule only.
      if (ends != 1 || orders.empty() || !dynamic_cast<const vb::act::turnend_t*>(orders.back().get()))
        out.error = "turn " + std::to_string(turn) + " does not end with one turn end";
      else if (system->turn_second == turn_before)
        out.error = "turn " + std::to_string(turn) + " does not advance the turn counter";
      else if (made > d::kMostDecisions)
        out.error = "turn " + std::to_string(turn) + " makes " + std::to_string(made) + " decisions";
      else if (!ai->error.empty())
        out.error = "turn " + std::to_string(turn) + ": " + ai->error;
      if (!out.error.empty()) break;
      // Tested before the enemies, so a turn in which both sides fall counts as the player's
      // defeat.
      if (player->life() < 1.0) {
        out.outcome = "player fell";
        break;
      }
      if (!d::enemy_left(*system)) {
        out.outcome = "enemies fell";
        break;
      }
    }
    out.decisions = ai->decisions;
    out.moves = ai->moves;
    out.skills = ai->skills;
    finish();
  }
  reset_after_floor_run();
  out.transcript = log.str();
  return out;
}

std::string ai_soak_line(const ai_soak_battle_t& b) {
  char line[200];
  std::snprintf(line, sizeof line, "seed %u turns %d outcome %s moves %lld skills %lld decisions %lld", b.seed,
                b.turns, b.outcome.c_str(), static_cast<long long>(b.moves), static_cast<long long>(b.skills),
                static_cast<long long>(b.decisions));
  // The error is appended outside the buffer, so a long message is not cut at its 200 bytes. The
  // line holds no timings, which would differ from run to run.
  return b.error.empty() ? line : std::string(line) + " error " + b.error;
}

}  // namespace testsupport

/*
 * Lets NPCs of a generated battle floor take single movement steps and writes down what each one
 * did. run_move_sim builds a new move_floor_t for each seed and calls decide with an NPC and a
 * movement kind; decide goes through the battle's own dispatcher, whose action overrides here make
 * the step, and then checks the resulting move orders against the unit's place. Setup has a fixed
 * order: tables in the sandbox, unit factory and presentation maker, battle system, floor, party.
 * The factory and the maker are installed globally and cleared when a floor dies, so two floors
 * must not live at the same time.
 */
#include "tests/support/move_sim.h"

#include <sstream>

#include "battle/act/orders.h"
#include "battle/records/decision_serial.h"
#include "battle/ai/npc_dispatch.h"
#include "battle/logic/reach.h"
#include "battle/step/steps.h"
#include "battle/main/set_up.h"
#include "battle/logic/view_refresh.h"
#include "battle/scene/system.h"
#include "battle/unit/factory.h"
#include "battle/unit/unit.h"
#include "stratum/floor.h"
#include "tests/support/battle_shell.h"
#include "tests/support/battle_world.h"
#include "tests/support/floor_battle.h"
#include "tests/support/port_fakes.h"
#include "tests/support/rec_presentation.h"
#include "tests/support/scenario_words.h"
#include "tests/support/sim_sandbox.h"

namespace testsupport {

// What a scenario text holds: the lines shared with other floor tests, and those of this
// simulation. `decisions` counts per seed, and an empty `seeds` makes run_move_sim use floor.seed.
struct move_scenario_t {
  floor_scenario_t floor;
  std::vector<std::string> master_rows;
  std::vector<std::uint32_t> seeds;
  std::int32_t decisions = 0;
};

namespace detail_move_sim {

namespace vb = varune::battle;
namespace vl = varune::battle::logic;
namespace vu = varune::battle::unit;
using scenario_words::number;
using scenario_words::rest_after;

bool parse(const std::string& text, move_scenario_t& s, std::string& error) {
  const auto read_line = [&s](const std::vector<std::string>& w, const std::string& line, std::string&) {
    // The shared floor reader sees each line first, so the keys below only get what it did not
    // take.
    if (read_floor_line(w, line, s.floor)) return true;
    const std::string& key = w[0];
    if (key == "masterrow") {
      s.master_rows.push_back(rest_after(line, 1));
    } else if (key == "seeds" && w.size() >= 2) {
      // Further lines add to the list: "seeds 3 5" and then "seeds 7" give 3, 5, 7.
      for (std::size_t i = 1; i < w.size(); ++i) s.seeds.push_back(static_cast<std::uint32_t>(number(w[i])));
    } else if (key == "decisions" && w.size() == 2) {
      s.decisions = static_cast<std::int32_t>(number(w[1]));
    } else {
      return false;
    }
    return true;
  };
  if (!scenario_words::read_scenario_lines(text, read_line, error)) return false;
  // The player is the target of every decision, so a scenario without one is refused.
  if (s.floor.player == 0) error = "no player";
  return error.empty();
}

// A decider that takes one movement step of the kind it is set to:
// 1 after a step, -1 when it stayed, 0 when nothing was done.
class step_decider_t : public vl::npc_dispatch_t {
 public:
  move_kind_t kind = move_kind_t::approach;
  // The dispatcher, the step functions and the standing check in decide all get this same mode, so
  // a place is judged by the rules it was chosen under.
  static constexpr std::int32_t mode = 1;

 private:
  // Looks up the room by the corner cell (x0, y0) of the unit's area. The answer is -1 when there
  // is no system or floor, or when the corner has no valid cell number.
  static std::int32_t room_of(const vu::unit_t& unit) {
    if (!unit.system || !unit.system->stratum || !*unit.system->stratum) return -1;
    const vu::area_t& a = unit.has_area_t::area;
    const std::int32_t cell = varune::stratum::to_grid_no({a.x0, a.y0});
    return cell < 0 ? -1 : unit.system->stratum->get()->room_of_cell(cell);
  }
  std::int32_t step(vb::act::order_list_t& orders, vu::unit_t& unit, vu::unit_t& target) {
    const std::size_t before = orders.size();
    const std::int32_t room = room_of(unit);
    std::int32_t r = 0;
    switch (kind) {
      case move_kind_t::approach: {
        bool blocked = false;
        r = vl::approach_area(orders, unit, mode, 0, 0, true, room, target.has_area_t::area, &blocked);
        break;
      }
      case move_kind_t::away:
        r = vl::step_away_from_unit(orders, unit, mode, target) ? 1 : 0;
        break;
      case move_kind_t::wander:
        r = vl::room_wander_step(orders, unit, mode, room) ? -1 : 0;
        break;
      case move_kind_t::retreat:
        r = vl::room_retreat_step(orders, unit, mode, room, target) ? -1 : 0;
        break;
      case move_kind_t::trail:
        r = vl::trail_step(orders, unit, mode);
        break;
    }
    // A new order is what proves a step, whatever r says. Without one, a positive r drops to 0 and
    // -1 is kept: wander answering true gives 1 with an order and -1 without, while away answering
    // true without an order gives 0.
    if (orders.size() > before) return 1;
    return r > 0 ? 0 : r;
  }
  // The dispatcher has separate entries for enemies and valets; both lead to the same step, so the
  // kind under test does not depend on the side.
  std::int32_t decide_enemy_action(vb::act::order_list_t& orders, std::int32_t, vu::unit_t& unit, std::int32_t,
                                   vu::unit_t& target, std::int32_t, bool, bool) override {
    return step(orders, unit, target);
  }
  std::int32_t decide_valet_action(vb::act::order_list_t& orders, std::int32_t, vu::unit_t& unit, std::int32_t,
                                   vu::unit_t& target, std::int32_t, bool, bool, bool) override {
    return step(orders, unit, target);
  }
};

}  // namespace detail_move_sim

const char* move_kind_name(move_kind_t kind) {
  switch (kind) {
    case move_kind_t::approach: return "approach";
    case move_kind_t::away: return "away";
    case move_kind_t::wander: return "wander";
    case move_kind_t::retreat: return "retreat";
    case move_kind_t::trail: return "trail";
  }
  // Reached only by a value outside the enum, which a cast can produce.
  return "?";
}

struct move_floor_t::impl_t {
  sim_sandbox_t sandbox;
  battle_shell_t shell;
  ports_t ports;
  rec_presentation_t* rec = nullptr;
  std::shared_ptr<varune::battle::system_t> system;
  floor_party_t party;
  std::vector<std::shared_ptr<varune::battle::unit::unit_t>> npcs;
  std::vector<std::string> names;
  detail_move_sim::step_decider_t decider;

  // Units go before the system they refer to: first the lists held here, then the system's own
  // list, then the system. The sandbox is the first member and so is destroyed last, after
  // everything that may use its files.
  ~impl_t() {
    npcs.clear();
    party = {};
    if (system) system->units.clear();
    system.reset();
    varune::battle::install_unit_factory(nullptr);
    varune::Interface::install_presentation_maker(nullptr);
  }
};

// Failures are reported through `error` and not thrown, so a caller has to check ok() first. After
// a parse error impl_ is null; after a later one it exists but is only partly filled.
move_floor_t::move_floor_t(const std::string& scenario, std::uint32_t seed, std::int32_t enemies) {
  namespace vb = varune::battle;
  namespace vu = varune::battle::unit;
  move_scenario_t s;
  if (!detail_move_sim::parse(scenario, s, error)) return;
  s.floor.seed = seed;
  // A negative count keeps the number of enemies from the scenario.
  if (enemies >= 0) s.floor.enemies = enemies;
  impl_ = std::make_unique<impl_t>();
  impl_t& m = *impl_;
  if (!prepare_floor_tables(m.sandbox.root, s.floor, error)) return;
  try {
    // Written after the floor tables, so the scenario's rows are the ones in place when the battle
    // system is made. A row text that cannot be built throws, and the handler turns that into an
    // error message.
    if (!s.master_rows.empty()) m.sandbox.root.write("program/data/btMaster.dat", fld_table(128, s.master_rows));
  } catch (const std::exception& e) {
    error = std::string("master rows: ") + e.what();
    return;
  }
  vb::install_unit_factory(std::make_shared<vu::unit_factory_t>());
  // The maker keeps the address of m.rec to fill in, so it must be uninstalled before impl_t goes;
  // ~impl_t does that.
  varune::Interface::install_presentation_maker(rec_presentation_t::maker(&m.rec));
  m.system = vb::make_battle_system(true, false);
  if (!m.system) {
    error = "the battle system cannot be made";
    return;
  }
  if (!generate_scenario_floor(*m.system, s.floor, error)) return;
  if (!enter_scenario_party(*m.system, s.floor, m.party, error)) return;
  for (std::size_t i = 0; i < m.party.valets.size(); ++i) {
    // An empty slot is skipped but keeps its number: with the first slot empty, the second valet
    // is still "V2". npcs and names grow together and share one index.
    if (!m.party.valets[i]) continue;
    m.npcs.push_back(m.party.valets[i]);
    m.names.push_back("V" + std::to_string(i + 1));
  }
  for (std::size_t i = 0; i < m.party.enemies.size(); ++i) {
    m.npcs.push_back(m.party.enemies[i]);
    m.names.push_back("E" + std::to_string(i + 1));
  }
  std::ostringstream out;
  out << "floor: seed " << seed << " rooms " << m.system->stratum->get()->room_count << "\nplaced:";
  const auto put = [&out](const std::string& name, const vu::unit_t& u) {
    out << ' ' << name << '@' << u.has_area_t::area.x0 << ',' << u.has_area_t::area.y0;
  };
  put("P", *m.party.player);
  for (std::size_t i = 0; i < m.npcs.size(); ++i) put(m.names[i], *m.npcs[i]);
  out << '\n';
  header = out.str();
}

move_floor_t::~move_floor_t() {
  // The battle objects must be gone before the state they shared is reset.
  impl_.reset();
  reset_after_floor_run();
}

// Answers 0 for a floor that failed to parse; the accessors below need a floor that was built.
std::size_t move_floor_t::npc_count() const { return impl_ ? impl_->npcs.size() : 0; }
const std::string& move_floor_t::npc_name(std::size_t i) const { return impl_->names.at(i); }
varune::battle::system_t& move_floor_t::system() { return *impl_->system; }
varune::battle::unit::unit_t& move_floor_t::npc(std::size_t i) { return *impl_->npcs.at(i); }
varune::battle::unit::unit_t& move_floor_t::player() { return *impl_->party.player; }

move_floor_t::outcome_t move_floor_t::decide(std::size_t i, move_kind_t kind, std::string* line) {
  namespace vb = varune::battle;
  namespace vl = varune::battle::logic;
  namespace vu = varune::battle::unit;
  outcome_t outcome;
  vu::unit_t& unit = npc(i);
  // A copy, because the decision itself moves the unit and the old place is needed afterwards.
  const vu::area_t from = unit.has_area_t::area;
  impl_->decider.kind = kind;
  vb::act::order_list_t orders;
  outcome.verdict = impl_->decider.decide(orders, 0, unit, detail_move_sim::step_decider_t::mode,
                                          impl_->party.player.get(), 0, true, true, false);
  for (const auto& order : orders) {
    const auto* move = dynamic_cast<const vb::act::move_t*>(order.get());
    if (!move) continue;
    ++outcome.moves;
    const vu::area_t& a = unit.has_area_t::area;
    // The unit already stands at its new place here, so the target of a move must equal the
    // current corner, and the unit must be able to stand there.
    if (move->to.x != a.x0 || move->to.y != a.y0 ||
        !vl::unit_can_stand(unit, vl::step_area_flags(detail_move_sim::step_decider_t::mode), vl::rect_of(a)))
      outcome.placed_ok = false;
  }
  const vu::area_t& to = unit.has_area_t::area;
  // The orders are dropped at the end of this call and not carried out, so the battle is told of
  // the change of cell here; otherwise later decisions would work with the old one.
  if (to.x0 != from.x0 || to.y0 != from.y0)
    vb::step::npc_moved(unit, varune::stratum::to_grid_no({from.x0, from.y0}),
                        varune::stratum::to_grid_no({to.x0, to.y0}), false, nullptr, nullptr);
  if (line) {
    std::ostringstream out;
    // Typical lines are "E1 approach 3,4 >4,4", "V1 wander 3,4 stay" and "E2 away 3,4 none".
    out << impl_->names[i] << ' ' << move_kind_name(kind) << ' ' << from.x0 << ',' << from.y0 << ' ';
    if (outcome.moves > 0)
      out << '>' << to.x0 << ',' << to.y0;
    else
      out << (outcome.verdict < 0 ? "stay" : "none");
    if (!outcome.placed_ok) out << " MISPLACED";
    *line = out.str();
  }
  return outcome;
}

// The first floor that cannot be built ends the run with ok false and no transcript, though the
// counters keep what earlier seeds added.
move_sim_result_t run_move_sim(const std::string& scenario) {
  move_sim_result_t result;
  move_scenario_t s;
  if (!detail_move_sim::parse(scenario, s, result.error)) return result;
  if (s.seeds.empty()) s.seeds.push_back(s.floor.seed);
  std::ostringstream out;
  // Must equal the number of move_kind_t values, since the cast below turns 0 to 4 into a kind.
  constexpr std::int32_t kinds = 5;
  for (std::uint32_t seed : s.seeds) {
    move_floor_t floor(scenario, seed);
    if (!floor.ok()) {
      result.error = "seed " + std::to_string(seed) + ": " + floor.error;
      return result;
    }
    out << floor.header;
    const std::size_t count = floor.npc_count();
    if (count == 0) {
      out << "no NPC\n";
      continue;
    }
    // Read after the floor is built, so the difference printed below covers the decisions alone.
    const std::uint64_t first_serial = varune::battle::decision_serial();
    for (std::int32_t n = 0; n < s.decisions; ++n) {
      // NPCs take turns, and each moves on to the next kind every round. With 3 NPCs, n = 7 gives
      // who 1, round 2 and kind (1 + 2) % 5 = 3.
      const std::size_t who = static_cast<std::size_t>(n) % count;
      const auto round = static_cast<std::int32_t>(static_cast<std::size_t>(n) / count);
      const auto kind = static_cast<move_kind_t>((static_cast<std::int32_t>(who) + round) % kinds);
      std::string line;
      const move_floor_t::outcome_t o = floor.decide(who, kind, &line);
      out << n + 1 << ' ' << line << '\n';
      ++result.decisions;
      if (o.moves > 0) ++result.moved;
      if (!o.placed_ok) ++result.misplaced;
    }
    out << "serials: " << varune::battle::decision_serial() - first_serial << '\n';
  }
  result.transcript = out.str();
  result.ok = true;
  return result;
}

}  // namespace testsupport

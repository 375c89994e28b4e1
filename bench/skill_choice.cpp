// The NPC skill choice (choose_npc_skill) on the unit_steps scenario's
// generated floor with 40 units (the player, two valets, 37 enemies): one
// enemy away from the player with 12 attack candidates of its own. Their
// range (0x22000001, five cells ahead) needs no opponent nearby, so the
// call goes past the contact check and tries each candidate over the
// eight directions (hit lists through the rule core's target search); it
// finds nobody of the other side there and performs nothing, so calls
// repeat alike. Reports calls per second and the 99th percentile in µs
// (goal: below 1 ms). The set-up is not timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <fstream>
#include <iterator>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "battle/ai/skill_choice.h"
#include "battle/unit/controllers.h"
#include "battle/main/set_up.h"
#include "battle/scene/system.h"
#include "battle/unit/factory.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"
#include "tests/support/battle_shell.h"
#include "tests/support/floor_battle.h"
#include "tests/support/port_fakes.h"
#include "tests/support/rec_presentation.h"
#include "tests/support/sim_sandbox.h"

namespace {

constexpr std::int32_t kUnits = 40;
constexpr std::int32_t kSkills = 12;
constexpr std::int32_t kFirstSkill = 0x10000040;

std::string scenario() {
  std::ifstream in(std::string(VARUNE_BENCH_SOURCE_DIR) + "/../tests/fixtures/battle/scenarios/unit_steps.txt");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_SkillChoice(benchmark::State& state) {
  namespace vb = varune::battle;
  namespace vl = varune::battle::logic;
  namespace vu = varune::battle::unit;
  testsupport::floor_scenario_t s;
  {
    std::istringstream lines(scenario());
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
      if (!w.empty() && w[0][0] != '#') testsupport::read_floor_line(w, line, s);
    }
  }
  s.enemies = kUnits - 3;
  char row[160];
  for (std::int32_t i = 0; i < kSkills; ++i) {
    std::snprintf(row, sizeof row,
                  "i32:%d at:8 i32:0x23FFFFFF i32:0x22000001 at:28 i32:2 u8:0x11 at:52 f32:1 f32:6 f32:1 at:68 "
                  "i32:-1 at:84 u8:0x20 u8:0x10",
                  kFirstSkill + i);
    s.skills.push_back(row);
  }
  std::sort(s.skills.begin(), s.skills.end());
  s.ranges[0x22000001][1] = "[0x0, [0, -1, 0, -2, 0, -3, -1, -2, 1, -2], [1, -1, 2, -2, 3, -3, 1, -2, 2, -1]]";
  testsupport::sim_sandbox_t sandbox;
  std::string error;
  if (!testsupport::prepare_floor_tables(sandbox.root, s, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  testsupport::battle_shell_t shell;
  testsupport::ports_t ports;
  vb::install_unit_factory(std::make_shared<vu::unit_factory_t>());
  testsupport::rec_presentation_t* rec = nullptr;
  varune::Interface::install_presentation_maker(testsupport::rec_presentation_t::maker(&rec));
  std::shared_ptr<vb::system_t> system = vb::make_battle_system(true, false);
  testsupport::floor_party_t party;
  if (!system || !testsupport::generate_scenario_floor(*system, s, error) ||
      !testsupport::enter_scenario_party(*system, s, party, error) || party.enemies.empty()) {
    state.SkipWithError(error.empty() ? "no floor or no enemy" : error.c_str());
    return;
  }
  // The enemy farthest from the player.
  std::shared_ptr<vu::unit_t> enemy;
  std::int64_t best = -1;
  for (const auto& e : party.enemies) {
    if (!e) continue;
    const std::int64_t dx = e->has_area_t::area.x0 - party.player->has_area_t::area.x0;
    const std::int64_t dy = e->has_area_t::area.y0 - party.player->has_area_t::area.y0;
    if (dx * dx + dy * dy > best) best = dx * dx + dy * dy, enemy = e;
  }
  std::deque<varune::info::skill_entry_t> uses;
  std::vector<vl::npc_skill_candidate_t> list;
  for (std::int32_t i = 0; i < kSkills; ++i) {
    uses.emplace_back();
    uses.back().set(kFirstSkill + i, 0, 0, 100.0f);
    list.push_back({&uses.back(), 0, 0});
  }
  std::vector<double> all;
  vb::act::order_list_t orders;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::int32_t r = vl::choose_npc_skill_from(list, 2147483647, orders, 0, *enemy, *party.player, {});
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(r);
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(seconds);
    all.push_back(seconds);
  }
  system->units.clear();
  system.reset();
  vb::install_unit_factory(nullptr);
  varune::Interface::install_presentation_maker(nullptr);
  testsupport::reset_after_floor_run();
  if (all.empty()) return;
  std::sort(all.begin(), all.end());
  const double mean = std::accumulate(all.begin(), all.end(), 0.0) / static_cast<double>(all.size());
  state.counters["ordered"] = static_cast<double>(vl::last_skill_choice_trace().ordered.size());
  state.counters["tried"] = static_cast<double>(vl::last_skill_choice_trace().tried.size());
  state.counters["calls_per_s"] = mean > 0.0 ? 1.0 / mean : 0.0;
  state.counters["mean_us"] = mean * 1e6;
  state.counters["p99_us"] = all[std::min(all.size() - 1, all.size() * 99 / 100)] * 1e6;
}
BENCHMARK(BM_SkillChoice)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();

// The resolution of attacks on a 48 x 48 floor with 30 units: a basic
// attack on one target, a 3 x 3 area attack on the 8 units around the
// actor, and the damage prediction alone (items per second = uses or
// predictions per second). The units keep their life, so every iteration
// resolves the same use.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "battle/act/action.h"
#include "battle/logic/actions/attack.h"
#include "battle/logic/resolve.h"
#include "battle/system.h"
#include "bench/battle_unit.h"
#include "data/info_tables.h"
#include "platform/log.h"
#include "stratum/floor.h"
#include "tests/support/ascii_floor.h"
#include "vlib/pre_shared.h"

namespace {

namespace vb = varune::battle;
namespace vl = varune::battle::logic;
namespace vu = varune::battle::unit;

struct world_t {
  world_t() {
    LogEnabled = 0;
    std::vector<std::string> rows(48, std::string(48, '#'));
    for (int y = 1; y < 47; ++y)
      for (int x = 1; x < 47; ++x) rows[y][x] = '1';
    system = varune::pre_shared::make_pre_shared<vb::system_t>(true, false);
    system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
    system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0, testsupport::ascii_floor(rows));
    unit_row.bytes[16] = 1;
    const std::int32_t row_id = 0x100;
    std::memcpy(unit_row.bytes, &row_id, 4);
    std::int32_t serial = 1;
    auto add = [&](std::int32_t x, std::int32_t y, std::uint32_t type) {
      vu::object_init_t init;
      init.system = system.get();
      init.id = vu::next_object_id(serial);
      init.row = &unit_row;
      init.x = x;
      init.z = y;
      init.dir = 0;
      init.type = type;
      auto u = std::make_shared<benchsupport::bench_unit_t>(init);
      system->units[u->id] = u;
      return u;
    };
    actor = add(20, 20, 0x01u);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (dx != 0 || dy != 0) ring.push_back(add(20 + dx, 20 + dy, 0x100u));
    for (int i = 0; static_cast<int>(system->units.size()) < 30; ++i)
      add(3 + (i * 7) % 42, 3 + (i * 11) % 4, 0x100u);
    // The attack: physical, scale 1.5 of stat 2 plus 4, critical 10 %,
    // guard 10 %; hit-tested.
    attack.bytes[32] = 0x01;
    attack.bytes[40] = 10;
    attack.bytes[42] = 10;
    const std::int32_t id = 0x10000100, kind = 2, none = -1;
    const float scale = 1.5f, offset = 4.0f, power = 1.0f;
    std::memcpy(attack.bytes, &id, 4);
    std::memcpy(attack.bytes + 28, &kind, 4);
    std::memcpy(attack.bytes + 52, &scale, 4);
    std::memcpy(attack.bytes + 56, &offset, 4);
    std::memcpy(attack.bytes + 60, &power, 4);
    std::memcpy(attack.bytes + 68, &none, 4);
    attack.bytes[85] = 0x10;
  }

  std::int32_t perform(const std::vector<std::shared_ptr<vu::unit_t>>& targets) {
    vl::skill_use_t use(&attack, 0, 0, nullptr, 0);
    vl::perform_options_t options;
    const std::array<std::uint8_t, 2> roll{0, 0};
    options.roll = &roll;
    options.given_targets = &targets;
    vb::act::order_list_t orders;
    std::shared_ptr<vb::act::action_t> order;
    return vl::perform_action(orders, order, *actor, use, options);
  }

  varune::info::unitinf_t unit_row{};
  varune::info::skillinf_t attack{};
  std::shared_ptr<vb::system_t> system;
  std::shared_ptr<benchsupport::bench_unit_t> actor;
  std::vector<std::shared_ptr<vu::unit_t>> ring;
};

world_t& world() {
  static world_t w;
  return w;
}

void BM_PerformBasicAttack(benchmark::State& state) {
  world_t& w = world();
  const std::vector<std::shared_ptr<vu::unit_t>> one{w.ring[1]};
  for (auto _ : state) benchmark::DoNotOptimize(w.perform(one));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_PerformArea3x3(benchmark::State& state) {
  world_t& w = world();
  for (auto _ : state) benchmark::DoNotOptimize(w.perform(w.ring));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_ComputeDamage(benchmark::State& state) {
  world_t& w = world();
  vl::combatant_t attacker(w.actor);
  vl::combatant_t victim(w.ring[1]);
  vl::passive_view_t view(w.actor.get());
  vl::damage_args_t args;
  args.victim_life = 10.0;
  args.attacker = &attacker;
  args.view = &view;
  args.victim = &victim;
  args.row = &w.attack;
  for (auto _ : state) {
    double damage = 0.0;
    bool item_flag = false;
    vl::compute_damage(damage, item_flag, args, nullptr);
    benchmark::DoNotOptimize(damage);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK(BM_PerformBasicAttack);
BENCHMARK(BM_PerformArea3x3);
BENCHMARK(BM_ComputeDamage);

}  // namespace

BENCHMARK_MAIN();

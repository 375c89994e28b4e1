// The AI's knockback filter on a 48 x 48 floor with 30 units: a companion's
// three-cell push of a unit with two more in line behind it, simulated and
// undone (items per second = filter calls per second), next to a basic
// attack resolved by perform_action on the same floor.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "battle/act/action.h"
#include "battle/logic/actions/knockback.h"
#include "battle/logic/resolve.h"
#include "battle/scene/system.h"
#include "bench/battle_unit.h"
#include "data/info_tables.h"

namespace {

namespace vb = varune::battle;
namespace vl = varune::battle::logic;
namespace vu = varune::battle::unit;

struct world_t {
  world_t() {
    player = floor.add(10, 10, 0x01u, 2);
    companion = floor.add(20, 20, 0x02u, 2);
    target = floor.add(21, 20, 0x100u, 2);
    floor.add(22, 20, 0x100u, 2);
    floor.add(23, 20, 0x100u, 2);
    floor.fill_to(30);
    // Knockback along the facing, three cells.
    const std::int32_t kb_id = 0x10000200, kb_kind = 21, p1 = 1, p2 = 3;
    std::memcpy(knockback.bytes, &kb_id, 4);
    std::memcpy(knockback.bytes + 28, &kb_kind, 4);
    std::memcpy(knockback.bytes + 32, &p1, 4);
    std::memcpy(knockback.bytes + 36, &p2, 4);
    // A plain physical attack for the comparison.
    const std::int32_t id = 0x10000100, kind = 2, none = -1;
    const float scale = 1.5f, offset = 4.0f, power = 1.0f;
    attack.bytes[32] = 0x01;
    std::memcpy(attack.bytes, &id, 4);
    std::memcpy(attack.bytes + 28, &kind, 4);
    std::memcpy(attack.bytes + 52, &scale, 4);
    std::memcpy(attack.bytes + 56, &offset, 4);
    std::memcpy(attack.bytes + 60, &power, 4);
    std::memcpy(attack.bytes + 68, &none, 4);
  }

  benchsupport::open_floor_t floor;
  varune::info::skillinf_t knockback{};
  varune::info::skillinf_t attack{};
  const std::shared_ptr<vb::system_t>& system = floor.system;
  std::shared_ptr<benchsupport::bench_unit_t> player;
  std::shared_ptr<benchsupport::bench_unit_t> companion;
  std::shared_ptr<benchsupport::bench_unit_t> target;
};

world_t& world() {
  static world_t w;
  return w;
}

void BM_KnockbackSpoilsPlayerReach(benchmark::State& state) {
  world_t& w = world();
  const std::shared_ptr<vu::unit_t> target = w.target;
  for (auto _ : state)
    benchmark::DoNotOptimize(vl::knockback_spoils_player_reach(*w.system, *w.companion, target, w.knockback));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_PerformBasicAttack(benchmark::State& state) {
  world_t& w = world();
  const std::vector<std::shared_ptr<vu::unit_t>> one{w.target};
  for (auto _ : state) {
    vl::skill_use_t use(&w.attack, 0, 0, nullptr, 0);
    vl::perform_options_t options;
    const std::array<std::uint8_t, 2> roll{0, 0};
    options.roll = &roll;
    options.given_targets = &one;
    vb::act::order_list_t orders;
    std::shared_ptr<vb::act::action_t> order;
    benchmark::DoNotOptimize(vl::perform_action(orders, order, *w.companion, use, options));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK(BM_KnockbackSpoilsPlayerReach);
BENCHMARK(BM_PerformBasicAttack);

}  // namespace

BENCHMARK_MAIN();

// The AI's knockback filter on a 48 x 48 floor with 30 units: a companion's
// three-cell push of a unit with two more in line behind it, simulated and
// undone (items per second = filter calls per second), next to a basic
// attack resolved by perform_action on the same floor.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "battle/act/action.h"
#include "battle/logic/actions/knockback.h"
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
      init.dir = 2;
      init.type = type;
      auto u = std::make_shared<benchsupport::bench_unit_t>(init);
      system->units[u->id] = u;
      return u;
    };
    player = add(10, 10, 0x01u);
    companion = add(20, 20, 0x02u);
    target = add(21, 20, 0x100u);
    add(22, 20, 0x100u);
    add(23, 20, 0x100u);
    for (int i = 0; static_cast<int>(system->units.size()) < 30; ++i)
      add(3 + (i * 7) % 42, 3 + (i * 11) % 4, 0x100u);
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

  varune::info::unitinf_t unit_row{};
  varune::info::skillinf_t knockback{};
  varune::info::skillinf_t attack{};
  std::shared_ptr<vb::system_t> system;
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

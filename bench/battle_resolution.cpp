// The resolution of attacks on a 48 x 48 floor with 30 units: a basic
// attack on one target, a 3 x 3 area attack on the 8 units around the
// actor, and the damage prediction alone (items per second = uses or
// predictions per second). The units keep their life, so every iteration
// resolves the same use.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "battle/act/action.h"
#include "battle/logic/actions/attack.h"
#include "battle/logic/resolve.h"
#include "battle/scene/system.h"
#include "bench/battle_unit.h"
#include "data/info_tables.h"

namespace {

namespace vb = varune::battle;
namespace vl = varune::battle::logic;
namespace vu = varune::battle::unit;

// One attacker, the ring of units round it and the attack record, shared by the three benchmarks.
// Whatever a benchmark changes here is still changed when the next one runs.
struct world_t {
  world_t() {
    actor = floor.add(20, 20, 0x01u, 0);
    // The centre is left out because the actor stands there, which leaves eight units. They are
    // stored row by row from dy = -1, so ring[1] is the unit at 20, 19, right beside the actor.
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (dx != 0 || dy != 0) ring.push_back(floor.add(20 + dx, 20 + dy, 0x100u, 0));
    floor.fill_to(30);
    // The attack: physical, scale 1.5 of stat 2 plus 4, critical 10 %,
    // guard 10 %; hit-tested.
    attack.bytes[32] = 0x01;
    attack.bytes[40] = 10;
    attack.bytes[42] = 10;
    const std::int32_t id = 0x10000100, kind = 2, none = -1;
    const float scale = 1.5f, offset = 4.0f, power = 1.0f;
    // The record is raw bytes, so each value is copied in at its offset with memcpy, which needs
    // no alignment and keeps the host's byte order.
    std::memcpy(attack.bytes, &id, 4);
    std::memcpy(attack.bytes + 28, &kind, 4);
    std::memcpy(attack.bytes + 52, &scale, 4);
    std::memcpy(attack.bytes + 56, &offset, 4);
    std::memcpy(attack.bytes + 60, &power, 4);
    std::memcpy(attack.bytes + 68, &none, 4);
    attack.bytes[85] = 0x10;
  }

  // Resolves one use from fresh objects: the use, the options and the order list are rebuilt on
  // each call, so no orders pile up over the iterations. Building them is part of the measured
  // time.
  std::int32_t perform(const std::vector<std::shared_ptr<vu::unit_t>>& targets) {
    vl::skill_use_t use(&attack, 0, 0, nullptr, 0);
    vl::perform_options_t options;
    const std::array<std::uint8_t, 2> roll{0, 0};
    // The options keep pointers to the local roll and to the caller's target list, so both must
    // live until perform_action returns.
    options.roll = &roll;
    options.given_targets = &targets;
    vb::act::order_list_t orders;
    std::shared_ptr<vb::act::action_t> order;
    return vl::perform_action(orders, order, *actor, use, options);
  }

  benchsupport::open_floor_t floor;
  varune::info::skillinf_t attack{};
  const std::shared_ptr<vb::system_t>& system = floor.system;
  std::shared_ptr<benchsupport::bench_unit_t> actor;
  std::vector<std::shared_ptr<vu::unit_t>> ring;
};

// Built on the first call and kept until the program ends. The benchmarks call it before their
// loops, so the set-up is not timed.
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
  // A use counts as one item even though it has eight targets, so this rate compares with the
  // basic attack per use and not per target.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_ComputeDamage(benchmark::State& state) {
  world_t& w = world();
  vl::combatant_t attacker(w.actor);
  vl::combatant_t victim(w.ring[1]);
  vl::passive_view_t view(w.actor.get());
  // The arguments point to the attacker, the view, the victim and the row, and are filled once.
  // Those objects must therefore outlive the whole loop.
  vl::damage_args_t args;
  args.victim_life = 10.0;
  args.attacker = &attacker;
  args.view = &view;
  args.victim = &victim;
  args.row = &w.attack;
  for (auto _ : state) {
    // Both outputs are declared inside the loop, so each prediction starts from zero and false and
    // not from the result before.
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

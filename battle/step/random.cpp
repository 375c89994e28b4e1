/*
 * Seeds random sources, stirs engines by a clock-dependent number of steps, and turns grid numbers
 * into points. For the two unit kinds a source's state is drawn from a per-unit engine; other
 * kinds get a fixed state. All stirs share one counter, so their order matters.
 */
#include "battle/step/random.h"

#include "battle/unit/controllers.h"
#include "battle/unit/unit.h"
#include "sys/clock.h"

namespace varune::battle::step {

std::uint32_t seed_stir_counter = 0;

void reset_random_source(random_source_t& source, std::int32_t kind) {
  source.kind = kind;
  source.engine.x = kind != 0 ? standard_seed : 0;
}

void seed_random_source_from(random_source_t& source, std::int32_t kind,
                             std::shared_ptr<Xorshift::xorshift_t<64>>& per_unit,
                             const Xorshift::xorshift_t<64>& seeds_in_use) {
  if (kind != unit_engine_kind && kind != unit_engine_kind_b) {
    reset_random_source(source, kind);
    return;
  }
  source.kind = kind;
  // The range starts at 1 because a xorshift state of 0 stays 0 forever. Each draw advances the
  // per-unit engine, so sources seeded in turn start differently.
  source.engine.x = uniform_int64_draw({1, ~std::uint64_t{0}}, per_unit_engine(per_unit, seeds_in_use));
}

Xorshift::xorshift_t<64>& per_unit_engine(std::shared_ptr<Xorshift::xorshift_t<64>>& per_unit,
                                          const Xorshift::xorshift_t<64>& seeds_in_use) {
  if (!per_unit) {
    // Works on a copy, so the unit's own seeds do not advance. Later calls return the existing
    // engine and ignore seeds_in_use.
    per_unit = std::make_shared<Xorshift::xorshift_t<64>>(seeds_in_use);
    per_unit->discard(4);
  }
  return *per_unit;
}

void seed_unit_random_source(random_source_t& source, std::int32_t kind, unit::unit_t& unit) {
  if (kind != unit_engine_kind && kind != unit_engine_kind_b) {
    reset_random_source(source, kind);
    return;
  }
  seed_random_source_from(source, kind, unit.controller().private_seeds,
                          unit.seeds_in_use ? *unit.seeds_in_use : unit.seeds);
}

std::uint32_t take_stir_steps() {
  // Gives 0 to 12 steps. Counter 5 at 1100 ms gives (5 + 20) % 13 = 12; a second call in the same
  // 55 ms gives 0.
  const std::uint32_t n = (seed_stir_counter + sys::timeGetTime() / 55u) % 13u;
  ++seed_stir_counter;
  return n;
}

void stir_engine(Xorshift::xorshift_t<64>& engine) { engine.discard(take_stir_steps()); }

void stir_boss_seeds(unit::unit_t& unit) {
  if (!unit.type_word().is_boss()) return;
  logic::ai_t& ai = logic::npc_controller(unit);
  stir_engine(unit.seeds_in_use ? *unit.seeds_in_use : unit.seeds);
  for (auto& stream : ai.seeds) stir_engine(stream);
  if (ai.extra_seeds) stir_engine(*ai.extra_seeds);
}

std::vector<stratum::int_point_t>& grid_cells_to_points(std::span<const stratum::grid_no> route,
                                                        std::vector<stratum::int_point_t>& points) {
  for (const stratum::grid_no c : route) {
    // The unsigned cast makes negative numbers huge, so one test rejects both ends. Bad cells
    // still add a point, keeping one per route cell. On a floor 20 wide, cell 45 becomes (5, 2).
    if (static_cast<std::uint32_t>(c) < stratum::floor_cell_count && stratum::floor_width != 0) {
      const auto n = static_cast<std::uint32_t>(c);
      points.push_back({static_cast<std::int32_t>(n % stratum::floor_width),
                        static_cast<std::int32_t>(n / stratum::floor_width)});
    } else {
      points.push_back(stratum::unset_point);
    }
  }
  return points;
}

}  // namespace varune::battle::step

namespace varune::battle::unit {

// The mixin's stir: the seeds in use advance by one stir.
void has_seeds_t::stir_seeds() { step::stir_engine(seeds_in_use ? *seeds_in_use : seeds); }

}  // namespace varune::battle::unit

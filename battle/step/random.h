#pragma once
// The random sources of the battle rules: the per-action source and its
// seeding, the per-unit engine kept in a unit's controller, the stirring of
// a unit's seeds by the clock, and the conversion of a planned route into
// points. The engines and their draws are vlib/rng.h's.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "stratum/grid.h"
#include "vlib/rng.h"

namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::step {

// The state every ordinary source starts from.
inline constexpr std::uint64_t standard_seed = 88172645463325252ull;  // 0x0139408DCBBF7A44
// The two kinds that draw from the unit's own per-unit engine.
inline constexpr std::int32_t unit_engine_kind = 0x220000F6;
inline constexpr std::int32_t unit_engine_kind_b = 0x220000F7;

// The random source of one action: the effect or skill id (0 none) and a
// xorshift64 state.
struct random_source_t {
  std::int32_t kind = 0;
  Xorshift::xorshift_t<64> engine;
};

// kind 0: state 0; any other kind: the standard seed.
void reset_random_source(random_source_t& source, std::int32_t kind);
// As reset, except that the two unit-engine kinds take a nonzero state
// drawn over [1, 2^64 - 1] from the unit's per-unit engine, kept in its
// controller (log_t::private_seeds) and made on first use as a copy of the
// unit's seeds in use advanced by 4 steps.
void seed_unit_random_source(random_source_t& source, std::int32_t kind, unit::unit_t& unit);
// The same over the engine slot and the seeds themselves.
void seed_random_source_from(random_source_t& source, std::int32_t kind,
                             std::shared_ptr<Xorshift::xorshift_t<64>>& per_unit,
                             const Xorshift::xorshift_t<64>& seeds_in_use);
// The per-unit engine, made on first use as a copy of the seeds in use
// advanced by 4 steps.
Xorshift::xorshift_t<64>& per_unit_engine(std::shared_ptr<Xorshift::xorshift_t<64>>& per_unit,
                                          const Xorshift::xorshift_t<64>& seeds_in_use);

// The program-wide count of stirs (from 0, wraps).
extern std::uint32_t seed_stir_counter;
// The steps of one stir: (counter + milliseconds of the clock / 55) mod 13
// with the counter's old value; the counter then advances.
std::uint32_t take_stir_steps();
// Advances the engine by one stir.
void stir_engine(Xorshift::xorshift_t<64>& engine);
// The enemy's stir: nothing unless the unit is a boss; then its seeds in
// use, the four streams of its AI controller in order and the fifth when
// present, each with a stir of its own.
void stir_boss_seeds(unit::unit_t& unit);

// One point per route cell in order: (c mod width, c div width) for a cell
// below the floor's cell count (as unsigned, so -1 fails), else both
// coordinates unset. Appended to `points`, which is returned.
std::vector<stratum::int_point_t>& grid_cells_to_points(std::span<const stratum::grid_no> route,
                                                        std::vector<stratum::int_point_t>& points);

}  // namespace varune::battle::step

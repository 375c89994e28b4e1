/*
 * Advances what runs out with a unit's turns. A unit's own part counts its conditions down through
 * the data layer, with rates fed by its kind-56 rows, and then steps its alternation word. The
 * player's advance runs that part first, then raises the turn counters and script variable 32 and
 * ticks the floor's traps and detection sources. Everything that ran out is gathered in one
 * result, which the caller gets back.
 */
#include "battle/unit/condition_timers.h"

#include <algorithm>

#include "battle/unit/controllers.h"
#include "battle/scene/system.h"
#include "battle/unit/lower.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"
#include "data/passive_sets.h"

namespace varune::battle::step {

namespace detail_condition_timers {

constexpr condition_id kHalving = 0x24000009;
constexpr std::int32_t kRatePassive = 56;
constexpr std::uint32_t kTurnVariable = 32;

// The unit's kind-56 rows with their counts: its passive source, its
// condition map and the conditions appended to every unit.
data::passive_counts_t rate_passives(const unit::unit_t& unit) {
  // Stands in for a missing passive source, so the condition rows are still collected.
  static const data::passive_set_t empty;
  const unit::passive_source_t* source = unit.passive_source();
  data::passive_counts_t counts =
      data::collect_passives(kRatePassive, source ? *source : empty, unit.conditions(), nullptr);
  const data::append_conditions_t* app = unit.append_conditions();
  const auto [first, last] = app->rows.equal_range(kRatePassive);
  // Each appended row adds one to its count, on top of what the collection found; null rows are
  // skipped.
  for (auto it = first; it != last; ++it)
    if (it->second) counts[it->second] += 1;
  return counts;
}

void tick_traps(system_t& system, logic::advance_conditions_result_ex& r) {
  unit::lower_index_t& index = system.lowers;
  bool erased = false;
  for (auto it = index.entries.begin(); it != index.entries.end();) {
    auto trap = std::dynamic_pointer_cast<unit::ltrap_t>(it->object);
    // A trap holding kTrapNoCount has no timer and must not be decremented.
    if (!trap || trap->rem == unit::kTrapNoCount) {
      ++it;
      continue;
    }
    // A count of 1 drops to 0 and expires in this tick; a count of 2 drops to 1 and is reported as
    // running.
    trap->rem -= 1;
    if (trap->rem >= 1) {
      r.running_traps.push_back(std::move(trap));
      ++it;
      continue;
    }
    r.traps_expired = true;
    // The result takes over the pointer before the entry is erased, so an expired trap outlives
    // its place in the index.
    r.expired_traps.push_back(std::move(trap));
    it = index.entries.erase(it);
    erased = true;
  }
  if (erased) index.bump_version();
}

void tick_detection(floor_state_t& floor, logic::advance_conditions_result_ex& r) {
  auto& sources = floor.gacnd;
  bool erased = false;
  for (auto it = sources.begin(); it != sources.end();) {
    it->first -= 1;
    // A source goes when its count falls below 0, so one that starts at 1 survives this tick at 0
    // and is removed by the next.
    if (it->first >= 0) {
      ++it;
      continue;
    }
    if (!r.detect_expired) {
      r.detect_expired = true;
      // Gathered once, before the first erase, so the bits still include the source that is about
      // to go.
      for (const auto& s : sources) r.detect_bits_before |= s.second;
    }
    it = sources.erase(it);
    erased = true;
  }
  // The flags are derived from the sources, so they are rebuilt once after the removals.
  if (erased) floor.recompute_flags();
}

}  // namespace detail_condition_timers

namespace dct = detail_condition_timers;

void advance_condition_timers(unit::unit_t& unit, logic::advance_conditions_result_t& result) {
  const unit::condition_map_t* held = unit.conditions();
  if (held && !held->empty()) {
    const data::passive_counts_t counts = dct::rate_passives(unit);
    const std::uint32_t side = unit.type_word().friend_flags();
    const bool player = (side & unit::friend_player) != 0;
    data::condition_step_t context;
    context.first = (side & unit::friend_valet) != 0;
    context.counts = &counts;
    context.second = unit.find_int_record(dct::kHalving);
    // Only the player passes a list here, so `reported` stays empty for other units.
    context.reported = player ? &result.reported : nullptr;
    if (unit::condition_map_t* map = unit.conditions_for_write()) {
      const data::advance_conditions_result_t r = data::advance_conditions(*map, context);
      result.changed = r.changed;
      result.before = r.before;
    }
  }
  const std::int32_t v = unit.compare_passives_28_27();
  logic::log_t& c = unit.controller();
  // With a steady nonzero v the word alternates v, 0, v, 0 over successive calls; a v of 0 resets
  // it.
  c.alternation_word = v == 0 ? 0 : (c.alternation_word == 0 ? v : 0);
}

std::shared_ptr<logic::advance_conditions_result_ex> advance_player_conditions(unit::unit_t& player) {
  system_t* system = player.system;
  // Read before the timers run, so the stopped-turn count and the trap tick below use the same
  // answer.
  const bool stopped = system && system->floor_state.stw != nullptr;
  auto r = std::make_shared<logic::advance_conditions_result_ex>();
  advance_condition_timers(player, *r);
  if (system) {
    system->player_turns += 1;
    if (stopped) system->stopped_turns += 1;
  }
  const std::vector<std::int32_t>& values = data::ivalue_values();
  // A value list too short to hold the variable counts as 0, so the first advance stores 1.
  const std::int32_t turns = values.size() > dct::kTurnVariable ? values[dct::kTurnVariable] : 0;
  data::set_ivalue(dct::kTurnVariable, turns + 1);
  const std::int32_t v = player.compare_passives_27_28();
  logic::pc_t& pc = logic::unit_controller(player);
  // Flips on each advance while the comparison is nonzero and drops to false as soon as it is 0.
  pc.alternation_flag = v != 0 ? !pc.alternation_flag : false;
  if (system) {
    if (!stopped) dct::tick_traps(*system, *r);
    dct::tick_detection(system->floor_state, *r);
  }
  return r;
}

}  // namespace varune::battle::step

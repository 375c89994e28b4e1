/*
 * Carries a unit through one step: status footer and floor effects first, then a tally of life
 * changes, then the application of that tally and, if the unit falls, the death outcome. Hunger,
 * regeneration and starvation do not touch life directly; they move the signed life_meter, and
 * convert_meter shifts its whole points into the tally. Hence meter changes must come before
 * convert_meter, and that before the tally is applied. The controller's stepped flag keeps a
 * unit's first step free of meter changes.
 */
#include "battle/turn/step_start.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "battle/act/orders.h"
#include "battle/records/floor_state.h"
#include "battle/logic/actions/attack.h"
#include "battle/logic/arrivals.h"
#include "battle/unit/controllers.h"
#include "battle/logic/defeat_report_makers.h"
#include "battle/logic/defeat_rewards.h"
#include "battle/logic/leader_defeat.h"
#include "battle/logic/order_makers.h"
#include "battle/logic/reactions.h"
#include "battle/ports/turn_step.h"
#include "battle/logic/deaths.h"
#include "battle/turn/dormant.h"
#include "battle/step/order_makers.h"
#include "battle/logic/timed_states.h"
#include "battle/step/valet_walks.h"
#include "battle/scene/system.h"
#include "battle/unit/hug.h"
#include "battle/unit/player.h"
#include "battle/unit/unit.h"
#include "data/dungeon_records.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/info_tables.h"

namespace varune::battle::step {

namespace detail_step_start {

constexpr std::int32_t kStarvationCause = 4;

// A first field of -1 means that no result has been recorded yet.
bool battle_decided() { return data::result_section().first != -1; }

std::uint32_t difficulty_flags(const system_t* system) {
  return system && system->difficulty ? system->difficulty->get(info::fields::difficulty::flags) : 0u;
}

// The sum is formed in 64 bits and then clamped, so INT32_MAX plus 1 stays INT32_MAX instead of
// wrapping.
std::int32_t add_saturated(std::int32_t a, std::int64_t b) {
  const std::int64_t s = static_cast<std::int64_t>(a) + b;
  if (s > INT32_MAX) return INT32_MAX;
  if (s < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(s);
}

// A change of the meter: a meter of the other sign is zeroed first.
void add_to_meter(unit::unit_t& unit, std::int32_t d) {
  // Gains and losses never offset each other: a meter of 3000 changed by -500 ends at -500, not
  // 2500. A change of 0 leaves the meter alone.
  if ((d < 0 && unit.life_meter > 0) || (d > 0 && unit.life_meter < 0)) unit.life_meter = 0;
  unit.life_meter = add_saturated(unit.life_meter, d);
}

// One kind-10 record: a = max(minimum, a + step x count).
std::int32_t apply_hunger_records(const unit::unit_t& unit, std::int32_t a) {
  for (const logic::passive_entry_t& e : logic::passive_list(unit, 10)) {
    const double step = static_cast<double>(e.row->value_a()) * static_cast<double>(static_cast<std::uint32_t>(e.count));
    // The minimum is applied after each record, not once at the end, so the order of the list can
    // change the result.
    a = std::max(e.row->value_b(), saturate_to_int32(static_cast<double>(a) + step));
  }
  return a;
}

// The hunger of one step: configuration 101, the valets' and the unit's
// kind-10 records, the floor's and the difficulty's factors.
std::int32_t step_hunger(unit::unit_t& unit) {
  // Needs a unit with a system; start_player_step has checked that before it gets here.
  system_t& system = *unit.system;
  std::int32_t a = data::config_int(101, 20);
  bool has_valets = false;
  for_each_valet(system, [&](const valet_ptr_t& valet) {
    if (!valet) return;
    has_valets = true;
    a = apply_hunger_records(*valet, a);
  });
  // Added once however many valets there are: with the default values and no records, 20 becomes
  // 30.
  if (has_valets) a = add_saturated(a, data::config_int(102, 10));
  a = apply_hunger_records(unit, a);
  const std::int32_t minimum = system.difficulty ? system.difficulty->get(info::fields::difficulty::least_hunger) : 0;
  // The configured value is a surcharge on top of 1: at 0.5 a hunger of 30 becomes 45, at the
  // default 0.0 it keeps its value. The difficulty's minimum is enforced only inside this branch
  // and the next.
  if ((system.floor_settings_flags_b & 0x04) != 0)
    a = std::max(minimum, saturate_to_int32(std::trunc(a * (data::config_real(103, 0.0) + 1.0))));
  const float factor = system.difficulty ? system.difficulty->get(info::fields::difficulty::hunger_factor) : 0.0f;
  // A factor of 0 skips the minimum as well as the scaling.
  if (factor != 0.0f)
    a = std::max(minimum, saturate_to_int32(std::trunc(a * (static_cast<double>(factor) + 1.0))));
  return a;
}

void push_speak(act::order_list_t& orders, unit::unit_t& unit, const unit::unit_t* partner, std::int32_t kind) {
  auto speak = std::make_shared<act::speak_t>(0);
  set_unit_form(*speak, unit, partner);
  speak->voices = std::make_shared<act::voice_list_t>();
  unit.append_voice_entries(*speak->voices, kind, 0);
  orders.push_back(std::move(speak));
}

// TP one lower, its order and the speech of the new level.
void lose_tp(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* partner) {
  // The levels before and after are both read through the clamped getter, since the voice kind is
  // chosen from the pair; kind 0 means no speech.
  const std::int32_t before = unit::player_tp_clamped();
  unit::player_set_tp(before - 1);
  const std::int32_t after = unit::player_tp_clamped();
  auto tp = std::make_shared<act::change_tp_t>(0);
  set_subject_form(*tp, unit);
  tp->target = unit.id;
  tp->tp = unit::player_tp();
  tp->tp_maximum = unit::player_max_tp();
  tp->flag = false;
  orders.push_back(std::move(tp));
  const std::int32_t kind = logic::tp_voice_kind(before, after);
  if (kind != 0) push_speak(orders, unit, partner, kind);
}

// The whole points of the meter into the tally.
void convert_meter(unit::unit_t& unit, step_tally_t& tally) {
  // The points leave the meter before the cap below. At 10000 per point a meter of -25000 gives -2
  // and keeps -5000; with difficulty bit 0x10 only -1 is tallied, and the meter still keeps -5000.
  std::int32_t n = hp_meter_take(unit.life_meter);
  if (n == 0) return;
  if ((difficulty_flags(unit.system) & 0x10u) != 0 && n < -1) n = -1;
  tally.total = add_saturated(tally.total, n);
  if (n < 0) {
    // A loss gathered earlier in the step keeps its place as the cause; starvation is entered only
    // when there is none.
    if (tally.first_loss_kind == -1) tally.first_loss_kind = kStarvationCause;
    tally.singles.push_back(n);
  }
}

void advance_ai_engines(unit::unit_t& unit) {
  logic::ai_t& ai = logic::npc_controller(unit);
  ai.seeds[2].step();
  ai.seeds[3].step();
  ai.held_cells.clear();
}

// A turn end the NPC holds back is played into the step's orders.
void settle_pending_turn_end(unit::unit_t& unit, act::order_list_t& orders) {
  if (!unit.system) return;
  const auto it = unit.system->pending_units.find(unit.id);
  if (it == unit.system->pending_units.end()) return;
  // The entry is erased before the unit plays its turn end, so it is already gone from the map
  // while that call runs and cannot be played twice.
  unit.system->pending_units.erase(it);
  unit.pending_turn_end_orders(orders, 0);
}

}  // namespace detail_step_start

namespace dss = detail_step_start;

std::int32_t hp_meter_take(std::int32_t& meter) {
  std::int32_t per_point = data::config_int(108, 10000);
  // A configured value of 0 or below falls back to 10000, which also keeps the division below from
  // dividing by zero.
  if (per_point <= 0) per_point = 10000;
  // Integer division rounds toward zero, so losses and gains behave alike: -9999 gives 0 points
  // and stays whole in the meter.
  const std::int32_t n = meter / per_point;
  meter -= n * per_point;
  return n;
}

std::int32_t add_starvation_drain(unit::unit_t& unit, double maximum, std::int32_t weight) {
  // With the default 0.05, a maximum of 100 and weight 1 this is -5000, half a life point at 10000
  // units per point; weight 2 makes it a full point.
  const std::int32_t d =
      saturate_to_int32(std::trunc(data::config_real(100, 0.05) * maximum * -1000.0 * static_cast<double>(weight)));
  dss::add_to_meter(unit, d);
  return d;
}

void add_natural_regen(unit::unit_t& unit, double maximum) {
  // With the defaults, level 10 gives 0.5 x (200 - 10) = 95, so a maximum of 100 adds 9500 units.
  // From level 200 on the value is 0 or negative and is held at 0 below.
  const double r = data::config_real(107, 0.5) *
                   (static_cast<double>(data::config_int(105, 200)) - data::config_real(106, 1.0) * unit.level());
  // Bonuses add up rather than multiply: two records of 0.5 give a factor of 2.0. Records of 0 or
  // less are ignored.
  double f = 1.0;
  for (const logic::passive_entry_t& e : logic::passive_list(unit, 92))
    if (e.row->x() > 0.0f) f += static_cast<double>(e.row->x());
  dss::add_to_meter(unit, saturate_to_int32(std::trunc(std::max(0.0, r) * maximum * f)));
}

void start_player_step(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* partner) {
  if (dss::battle_decided() || !unit.system) return;
  system_t& system = *unit.system;
  // Holds a reference for the whole call, so the unit outlives any step that drops its other
  // owners.
  const auto keep = unit.shared_from_this();
  logic::log_t& controller = unit.controller();
  // Read before the flag is set: on the first step it is false, and the hunger and regeneration
  // branch is passed over.
  const bool stepped_before = controller.stepped;
  controller.stepped = true;

  run_step_footer(unit, orders, partner, false);
  end_world_stop_step(unit, orders, partner);
  end_loss_step(unit, orders, partner);
  respawn_traps(unit, orders, partner);

  // The step's DP drain while a companion swaps or holds passive 134. Once
  // the DP is below 1 those companions can no longer be kept: they are sent
  // away, in the follower list's order.
  const logic::dp_step_t dp = logic::dp_step_cost(system);
  if (dp.drained) {
    logic::push_change_dp(orders, unit, dp.dp, partner);
    if (!dp.followers.empty()) logic::dismiss_unit_list(dp.followers, orders);
  }

  step_tally_t tally;
  init_step_tally(tally);
  gather_step_changes(unit, orders, partner, tally, 3, false);

  std::int32_t& no_heal = system.floor_state.condition_level;
  // A negative level is turned into 1 here, which starts hunger afresh and skips the meter for
  // this step. Being nonzero, it also cancels a net gain further down.
  if (no_heal < 0) {
    no_heal = 1;
    data::set_ivalue(25, 1);
    system.hunger_progress = 0;
  } else if (stepped_before && !unit.has_passive(24) && unit.life() >= 1.0) {
    // NaN marks a maximum that has not been filled in yet.
    if (std::isnan(tally.maximum)) tally.maximum = unit.max_life();
    const std::int32_t stored = unit::player_tp();
    // The gate is the configured value limited by the TP in store: with the default 1, a TP of 5
    // gives 1 and a TP of 0 gives 0.
    const std::int32_t gate = std::min(std::max(data::config_int(3, 1), 0), std::max(stored, 0));
    std::int32_t& kept_gate = data::dung2_store().hunger_gate();
    const std::int32_t previous = kept_gate;
    kept_gate = gate;
    // When set, this adds 2 to the drain weight and turns natural regeneration off; together with
    // empty TP the weight reaches 3.
    const std::int32_t extra = system.stage_mode != 2 && system.stage_flag != 0 ? 1 : 0;
    std::int32_t weight = 2 * extra;
    const std::int32_t tp = unit::player_tp_clamped();
    if (tp <= 0) {
      // A gate higher than the one kept from the previous step restarts the hunger count; without
      // TP, only a gate that has not risen adds starvation.
      if (previous >= gate) {
        weight += 1;
        system.hunger_progress = 0;
      }
    } else if (previous < gate) {
      system.hunger_progress = 0;
    } else if ((dss::difficulty_flags(&system) & 0x20u) == 0) {
      system.hunger_progress = dss::add_saturated(system.hunger_progress, dss::step_hunger(unit));
      // At 20 per step and the default threshold of 200, the tenth step costs one TP. Any surplus
      // over the threshold is dropped.
      if (system.hunger_progress >= data::config_int(104, 200)) {
        system.hunger_progress = 0;
        dss::lose_tp(unit, orders, partner);
      }
    }
    // Regeneration goes in first, so a drain in the same step wipes it out; the other way round,
    // regeneration would wipe out the drain.
    if (extra == 0) add_natural_regen(unit, tally.maximum);
    if (weight > 0) add_starvation_drain(unit, tally.maximum, weight);
    dss::convert_meter(unit, tally);
  }

  if (tally.total == 0 && tally.singles.empty()) return;
  // Only a net gain is cancelled. Single losses stay in the tally, which is why emptiness is
  // tested again afterwards.
  if ((no_heal != 0 || unit.has_passive(82)) && tally.total > 0) tally.total = 0;
  if (tally.total == 0 && tally.singles.empty()) return;
  if (tally.first_loss_kind == -1) tally.first_loss_kind = dss::kStarvationCause;
  // The death outcome follows only when applying the change answers true.
  if (!apply_step_hp_change(unit, orders, tally, partner)) return;
  turn_step().death_outcome(unit, orders, partner, tally.first_loss_kind, tally.first_loss_detail);
}

void on_step_end(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* partner, bool full) {
  const auto keep = unit.shared_from_this();
  step_tally_t tally;
  init_step_tally(tally);
  if (!full) {
    gather_step_changes(unit, orders, partner, tally, 3, false);
  } else {
    if (dss::battle_decided()) return;
    logic::log_t& controller = unit.controller();
    const bool stepped_before = controller.stepped;
    controller.stepped = true;
    dss::advance_ai_engines(unit);
    dss::settle_pending_turn_end(unit, orders);
    run_step_footer(unit, orders, partner, false);
    gather_step_changes(unit, orders, partner, tally, 3, false);
    if (stepped_before && !unit.has_passive(24) && unit.life() >= 1.0) {
      if (std::isnan(tally.maximum)) tally.maximum = unit.max_life();
      // It is the player's TP, not the NPC's own state, that decides whether the NPC regenerates.
      if (unit::player_tp() > 0) add_natural_regen(unit, tally.maximum);
      dss::convert_meter(unit, tally);
    }
  }
  if (tally.total == 0 && tally.singles.empty()) return;
  if (!apply_step_hp_change(unit, orders, tally, partner)) return;
  turn_step().death_outcome(unit, orders, partner, tally.first_loss_kind, tally.first_loss_detail);
}

void on_enemy_step(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* partner) {
  const auto keep = unit.shared_from_this();
  auto notice = std::make_shared<act::on_enemy_t>(0);
  set_unit_form(*notice, unit, partner);
  // Queued ahead of the battle test, so the notice is shown even when a result already exists.
  orders.push_back(std::move(notice));
  if (dss::battle_decided()) return;
  unit.controller().stepped = true;
  dss::advance_ai_engines(unit);
  const bool world_stopped = unit.system && unit.system->floor_state.stw != nullptr;
  if (!world_stopped) {
    // A dormant step that answers true replaces the rest: no turn end, footer or life changes
    // follow.
    if (unit.has_passive(84) && dormant_npc_step(unit, orders, partner)) return;
    dss::settle_pending_turn_end(unit, orders);
  }
  run_step_footer(unit, orders, partner, world_stopped);
  step_tally_t tally;
  init_step_tally(tally);
  gather_step_changes(unit, orders, partner, tally, 3, world_stopped);
  apply_step_tally(orders, unit, tally, partner);
}

void step_death_follow_up(unit::unit_t& unit, act::order_list_t& orders) {
  if (!unit.system) return;
  const auto keep = unit.shared_from_this();
  if (unit.type_word().is_boss())
    logic::settle_death_in_step(orders, unit, nullptr, 0.0);
  else
    logic::call_off_pending_orders(*unit.system, unit, orders, nullptr);
}

void settle_step_death(unit::unit_t& unit, act::order_list_t& orders, std::int32_t cause_kind,
                       std::uint64_t cause_detail) {
  if (!unit.system) return;
  system_t& system = *unit.system;
  const auto keep = unit.shared_from_this();
  // The unit is released before its defeat is recorded, on both the player's path and the others'.
  unit::hug_drop(unit);
  system.defer_turn_end(unit, false);
  if ((unit.type & 0x01u) != 0) {
    logic::defeat_cause_t cause;
    // Only the low 32 bits of the detail become the cause's id; a detail of 0 passes no cause at
    // all.
    cause.id = static_cast<std::int32_t>(static_cast<std::uint32_t>(cause_detail));
    logic::record_player_defeat(&system, nullptr, unit, cause_kind, cause_detail != 0 ? &cause : nullptr);
    return;
  }
  logic::on_unit_defeated(system, nullptr, unit, nullptr, 0, logic::defeat_reports_standalone(system, orders));
}

}  // namespace varune::battle::step

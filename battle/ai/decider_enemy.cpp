// The enemy decider: reactions, skills, pursuit, patrol and walking on.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include "battle/act/orders.h"
#include "battle/ai/decider.h"
#include "battle/ai/decider_parts.h"
#include "battle/records/btText.h"
#include "battle/records/decision_serial.h"
#include "battle/logic/approach.h"
#include "battle/logic/evasion_steps.h"
#include "battle/logic/npc_steps.h"
#include "battle/logic/reserved_places.h"
#include "battle/logic/resolve.h"
#include "battle/logic/room_steps.h"
#include "battle/logic/rules.h"
#include "battle/step/steps.h"
#include "battle/logic/use.h"
#include "battle/unit/names.h"

namespace varune::battle::logic {

namespace detail_enemy_decider {

using namespace detail_deciders;

constexpr std::int32_t kBackStepSkill = 0x10000083;
constexpr condition_id kSideStepCondition = 0x24000034;
constexpr std::int32_t kPlainAction = 0x22000001;
constexpr std::int32_t kBackStepText = 265;
constexpr std::int32_t kTrimPeriod = 100;

// Takes the found unit out of a plan, so that one find is answered at most once, even if the
// caller then cannot act on it. The answer is null without step data or when the unit is already
// gone.
std::shared_ptr<unit::unit_t> take_target(evasive_step_t& plan) {
  bs_step_t::data_t* data = step_data(plan);
  if (!data) return nullptr;
  std::shared_ptr<unit::unit_t> target = data->found.lock();
  data->found.reset();
  data->fresh = false;
  return target;
}
// Peeks without taking.
std::shared_ptr<unit::unit_t> live_target(const evasive_step_t& plan) {
  bs_step_t::data_t* data = step_data(plan);
  return data ? data->found.lock() : nullptr;
}
void refresh_plan(evasive_step_t& plan, const unit::unit_t& u) {
  if (plan.enabled) refresh_step(plan, u);
}

// Skills are blocked by a kind-52 record: value 0 always, others while a
// hold is pending on the unit.
bool kind52_blocks(const unit::unit_t& u, const ai_t& ai) {
  return u.has_passive_if(52, [&](const info::passiveinf_t& row) { return row.value_a() == 0 || ai.hold(); });
}

// The units seen this decision, by room (compared unsigned: corridors
// last), equal rooms in the order found.
struct seen_units_t {
  std::multimap<std::uint32_t, std::shared_ptr<unit::unit_t>> by_room;
  // The cast turns -1 into 0xFFFFFFFF, the key of units in corridors, so callers that mean a real
  // room test for -1 first.
  bool holds_room(std::int32_t room) const { return by_room.count(static_cast<std::uint32_t>(room)) != 0; }
};

// State of one decision. Test `sees`, not whether `seen` is empty: with nobody in view,
// look_around files the main target in `seen` all the same. `engaged` also covers a main target
// that is merely in reach.
struct decision_t : decision_base_t {
  bool free = true;
  bool near = false;
  bool engaged = false;
  bool sees = false;
  seen_units_t seen{};
  std::shared_ptr<void> guard{};  // the reserved position, released before any action
};

std::int32_t skill_kind(const decision_t& d) {
  return d.phase == 2 && (foe_ai(d.unit) || phase2_kind3(d.unit)) ? 3 : 2;
}
std::int32_t attempt(decision_t& d, std::int32_t aim, std::int32_t kind, warpable_t options = {}) {
  return skill_attempt(d.orders, d.step, d.unit, d.main_target, d.mode, &options, d.sight.straight_only, &d.guard,
                       aim, kind);
}
// The early attempt's record: a warp search from the main target to the
// unit while the target's footprint lies within the unit's warp reach;
// otherwise the default record, so the unit keeps all its skills.
warpable_t early_record(const decision_t& d) {
  const auto self = std::static_pointer_cast<unit::unit_t>(d.unit.shared_from_this());
  const auto main = std::static_pointer_cast<unit::unit_t>(d.main_target.shared_from_this());
  warpable_t record = make_warpable_from_units(main, self);
  if (!record.within_reach(d.unit)) return {};
  return record;
}

// The pursuit rule R(room, sense, value).
void pursuit_rule(decision_t& d, std::int32_t sense, std::int32_t value) {
  // Outside straight-only sight, a numbered room shared with an entry of `seen` gives 15.
  // Otherwise a positive `sense` sets `value`, 0 sets it only if a present unit in `seen` is
  // within reach, and a negative one never does. Where nothing was set, pursuit drops to 0 if the
  // unit is in a corridor and the front cell of its trail lies in a room.
  std::int32_t& pursuit = d.ai.pursuit();
  if (d.room != -1 && d.seen.holds_room(d.room) && !d.sight.straight_only) {
    pursuit = 15;
    return;
  }
  bool some_within = false;
  if (sense == 0) {
    for (const auto& [room, u] : d.seen.by_room)
      if (!u->is_away() && within_reach(d.unit, *u, d.room, d.sight)) some_within = true;
  }
  if (sense > 0 || (sense == 0 && some_within)) {
    pursuit = value;
    return;
  }
  if (d.room == -1 && !d.ai.trail.empty() && room_of_cell(d.unit, d.ai.trail.front()) != -1) pursuit = 0;
}

std::int32_t stepped(decision_t& d) {
  pursuit_rule(d, 0, 2);
  return -1;
}

// Step 3.3: the back step in contact with its target.
std::int32_t back_step(decision_t& d) {
  std::shared_ptr<unit::unit_t> target = take_target(d.ai.back_step);
  if (!target || !touching(d.unit, *target)) return 0;
  // Away from the unit as seen from the target: the unit's facing toward it.
  const std::int32_t toward = away_direction(rect_of_unit(*target), rect_of_unit(d.unit));
  const info::skillinf_t* row = info::skill_table().find(kBackStepSkill);
  if (toward < 0 || !row) return 0;
  // The reservation must go before the unit turns and acts, because the unit is back on its own
  // origin only once the guard is released.
  d.guard.reset();
  const bool turned = d.unit.dir != toward;
  d.unit.dir = toward;
  skill_use_t use(row, 0, 0, nullptr, 0);
  perform_options_t options;
  options.turned = turned ? 1 : 0;
  options.forced = npc_row::keeps_empty(*row) ? 1 : 0;
  options.user_flag = d.mode == 2 ? 1 : 0;
  options.flags = 0x03;
  std::shared_ptr<act::action_t> out;
  const std::int32_t result = perform_action(d.orders, out, d.unit, use, options);
  if (result == 0) return 0;
  text_builder_t text;
  expand_text_tags(text, kBackStepText, 0);
  unit::unit_colored_name(text, d.unit);
  auto log = std::make_shared<act::log_t>(0);
  log->serial = decision_serial();
  log->text = to_narrow_text(text.text);
  d.orders.push_back(log);
  // decide asks for this stamp + 2 < the current turn, so after a back step on turn 10 the plan
  // looks for a target again on turn 13 at the earliest.
  d.ai.back_step_turn() = battle_turn(d.unit);
  return result;
}

// Step 6: room, nearness and the units seen.
void look_around(decision_t& d) {
  // The room comes first because the reach tests below use it.
  d.room = room_of_unit(d.unit);
  d.near = !d.main_target.is_away() && within_reach(d.unit, d.main_target, d.room, d.sight);
  if (d.unit.system) {
    for (const auto& [key, weak] : d.unit.system->turn_order) {
      std::shared_ptr<unit::unit_t> u = std::dynamic_pointer_cast<unit::unit_t>(weak.lock());
      if (!u || u.get() == &d.unit || u->is_away()) continue;
      // Only the enemy's opponents count as seen.
      if (u->type_word().friend_flags() == 0 || !alive(*u)) continue;
      if (!within_reach(d.unit, *u, d.room, d.sight)) continue;
      d.seen.by_room.emplace(static_cast<std::uint32_t>(room_of_unit(*u)), u);
    }
  }
  // Has to be read before the main target is added below, or it would be true in every decision.
  d.sees = !d.seen.by_room.empty();
  if (!d.sees)
    d.seen.by_room.emplace(static_cast<std::uint32_t>(room_of_unit(d.main_target)),
                           std::static_pointer_cast<unit::unit_t>(d.main_target.shared_from_this()));
  d.engaged = d.sees || d.near;
}

// Step 8.1's collector: a plain attacker in reach makes the skills free.
void wary_collect(decision_t& d) {
  if (!d.unit.system) return;
  // Units in `seen` can turn up again in the turn order; the set spares them a second test, and
  // the first success ends all further tests.
  std::set<const unit::unit_t*> tested;
  const auto test = [&](const unit::unit_t& u) {
    if (d.free || !tested.insert(&u).second) return;
    if (u.basic_skill_record().action_id != kPlainAction) return;
    if (unit_reach_test(u, d.unit, 0)) d.free = true;
  };
  for (const auto& [room, u] : d.seen.by_room) test(*u);
  for (const auto& [key, weak] : d.unit.system->turn_order)
    if (std::shared_ptr<unit::unit_t> u = std::dynamic_pointer_cast<unit::unit_t>(weak.lock())) test(*u);
}

// Step 9.3: approach the main target, then the units seen.
std::int32_t approach(decision_t& d) {
  // For the main target an answer above 0 counts at once, one below 0 only if passive94_answers
  // agrees. After that the units seen are tried, numbered rooms before corridors, and any nonzero
  // answer ends the search.
  if (d.near || (detection_count(d.unit) != 0 && !d.main_target.is_away())) {
    const std::int32_t r = approach_area(d.orders, d.unit, d.mode, 0, 0, d.near, d.room,
                                         d.main_target.has_area_t::area, nullptr);
    if (r > 0) return stepped(d);
    if (r < 0 && passive94_answers(d.unit, d.main_target, d.sight)) return stepped(d);
  }
  if (d.sees) {
    for (const auto& [room, u] : d.seen.by_room)
      if (approach_area(d.orders, d.unit, d.mode, 0, 0, true, d.room, u->has_area_t::area, nullptr) != 0)
        return stepped(d);
  }
  return 0;
}

enum class next_t { done, patrol, fallback, skill };
struct outcome_t {
  next_t next = next_t::done;
  std::int32_t verdict = 0;
};

// Step 9.
outcome_t pursue(decision_t& d, bool& deferred, bool considered) {
  // Counted down before the step, so that a successful step can refill it through pursuit_rule: 1
  // falls to 0 here, then goes back to 2 if a unit seen is still within reach, or to 15 if one
  // shares the room.
  --d.ai.pursuit();
  if (!d.free) {
    if (step_away_from_unit(d.orders, d.unit, d.mode, d.main_target)) return {next_t::done, stepped(d)};
    return {next_t::patrol, 0};
  }
  std::shared_ptr<unit::unit_t> side = take_target(d.ai.side_step);
  if (side && touching(d.unit, *side)) {
    step_candidate_list_t candidates = shuffled_step_candidates(d.unit);
    const stratum::cell_rect_t target = rect_of_unit(*side);
    const stratum::cell_rect_t own = rect_of_unit(d.unit);
    // Keeps only steps that leave the unit in contact with its target. A candidate is an origin
    // cell, so the unit's size is added back: a unit 2 wide and 1 high offered (5, 4) is tested as
    // the rectangle from (5, 4) to (7, 5), ends exclusive.
    std::erase_if(candidates, [&](const step_candidate_t& c) {
      const stratum::cell_rect_t moved{c.x, c.y, c.x + (own.x1 - own.x0), c.y + (own.y1 - own.y0)};
      return !step::rect_touches(moved, target);
    });
    if (!candidates.empty() && try_step_candidates(d.orders, d.unit, 2, 1, candidates, 3) > 0) {
      if (d.mode == 1) {
        if (const info::conditioninf_t* row = info::condition_table().find(kSideStepCondition))
          d.unit.add_condition(*row, static_cast<std::int32_t>(0x80000000u));
      }
      return {next_t::done, stepped(d)};
    }
  }
  if (side) {
    // decide skipped the early skill because this target was waiting. It has been taken now, so
    // the skill gets its chance at the end, unless a back step target is still pending.
    deferred = considered && !live_target(d.ai.back_step);
    d.ai.patrol() = 0;
    return {next_t::fallback, 0};
  }
  const std::int32_t r = approach(d);
  if (r != 0) return {next_t::done, r};
  return {next_t::patrol, 0};
}

// Step 10.1-10.4.
outcome_t patrol(decision_t& d, bool& have_floor_room) {
  const stratum::implement_t* floor = floor_of(d.unit);
  have_floor_room = floor && d.room != -1;
  if (!have_floor_room || detection_count(d.unit) != 0) {
    d.ai.patrol() = 0;
    return {next_t::fallback, 0};
  }
  std::int32_t& patrol = d.ai.patrol();
  const cell_queue_t& trail = d.ai.trail;
  // A patrol starts when the trail shows a fresh arrival from a corridor, even if an earlier count
  // is still running. The other two ways in, a room without exit cells or an empty trail, need a
  // count of 0.
  bool start = false;
  if (patrol == 0 && floor->room_exit_cells(static_cast<std::uint32_t>(d.room)).empty()) start = true;
  else if (trail.size() >= 2) {
    const std::int32_t first = room_of_cell(d.unit, trail[0]);
    start = first == -1 || (first == d.room && room_of_cell(d.unit, trail[1]) == -1);
  } else {
    start = patrol == 0 && trail.empty();
  }
  if (start) {
    // The size is the number of rounds left, 10 to 30 or just 1 for a short patrol; the sign is
    // the sense of rotation that patrol_waypoint reads.
    patrol = short_patrol(d.unit) ? 1 : 10 + uniform_int(d.ai.seeds[0], 0, 20);
    if (d.ai.seeds[0].chance(0.5)) patrol = -patrol;
  }
  if (patrol == 0) return {next_t::fallback, 0};
  const stratum::cell_rect_t area = rect_of_unit(d.unit);
  if (d.ai.goal_cell >= 0) {
    const stratum::int_point_t g = floor->point_of(d.ai.goal_cell);
    const bool covered = g.x >= area.x0 && g.x < area.x1 && g.y >= area.y0 && g.y < area.y1;
    if (room_of_cell(d.unit, d.ai.goal_cell) != d.room || covered) d.ai.goal_cell = -1;
  }
  if (d.ai.goal_cell < 0) {
    const stratum::int_point_t p =
        patrol_waypoint(floor->room_rect(static_cast<std::uint32_t>(d.room)), origin_of(d.unit), patrol, d.ai.seeds[0]);
    d.ai.goal_cell = floor->cell_of(p);
  }
  // Moves toward 0 from either side, 12 to 11 or -12 to -11, and only after the waypoint choice,
  // which needs the sign.
  patrol += patrol > 0 ? -1 : 1;
  // Saved first, because the last round clears the stored goal before its step is tried.
  const std::int32_t goal = d.ai.goal_cell;
  if (patrol == 0) {
    d.ai.goal_cell = -1;
    d.ai.wander_steps() = 0;
    d.ai.entrances.clear();
  }
  if (goal >= 0 && step_toward_cell(d.orders, d.unit, d.mode, 0, 0, floor->point_of(goal))) {
    pursuit_rule(d, 0, 2);
    ++d.ai.wander_steps();
    return {next_t::done, -1};
  }
  if (patrol == 0) pursuit_rule(d, 0, 2);
  return {next_t::fallback, 0};
}

// Step 10.5.
outcome_t fallback(decision_t& d, bool was_alert) {
  const stratum::implement_t* floor = floor_of(d.unit);
  if (d.room == -1 || !floor) {
    const std::int32_t r = trail_step(d.orders, d.unit, d.mode);
    if (r > 0) return {next_t::done, stepped(d)};
    if (r < 0) return {next_t::skill, 0};
    // This draw is made only for a free unit. When it succeeds the unit tries to close in, and it
    // does not fall through to stepping away if that fails.
    if (d.free && d.ai.seeds[0].chance(0.5)) {
      if (approach_area(d.orders, d.unit, d.mode, 1, 0, d.engaged, d.room, d.main_target.has_area_t::area,
                        nullptr) != 0)
        return {next_t::done, stepped(d)};
      return {next_t::skill, 0};
    }
    if (step_away_from_unit(d.orders, d.unit, d.mode, d.main_target)) return {next_t::done, stepped(d)};
    return {next_t::skill, 0};
  }
  if (d.free) {
    if (detection_count(d.unit) != 0) {
      const std::int32_t r = approach(d);
      return {next_t::skill, r};
    }
    if (was_alert) {
      std::int32_t marked = -1;
      // The player's marked cell: the doorway it last came through.
      if (d.main_target.pc_controller) marked = d.main_target.pc_controller->last_room_cell;
      if (marked >= 0 && marked != d.ai.goal_cell && room_of_cell(d.unit, marked) == d.room) d.ai.goal_cell = marked;
    }
  }
  // Patrol steps raise the same counter. On reaching 100 it restarts: with a goal in this room all
  // stored entrances are forgotten, otherwise the goal is dropped and only this room's entrances
  // go.
  if (++d.ai.wander_steps() >= kTrimPeriod) {
    d.ai.wander_steps() = 0;
    if (d.ai.goal_cell >= 0 && room_of_cell(d.unit, d.ai.goal_cell) == d.room) {
      d.ai.entrances.clear();
    } else {
      d.ai.goal_cell = -1;
      std::erase_if(d.ai.entrances, [&](std::int32_t cell) { return room_of_cell(d.unit, cell) == d.room; });
    }
  }
  if (room_wander_step(d.orders, d.unit, d.mode, d.room)) return {next_t::done, stepped(d)};
  return {next_t::skill, 0};
}

// Runs the steps in order until one acts. Reactions and the early skill come before the movement
// gate, so a unit that may not move can still back step or use a skill. A skill that was put off
// is remembered in `deferred` and tried last, by late_skill.
std::int32_t decide(decision_t& d, bool may_use_skill, bool may_move) {
  unit::unit_t& u = d.unit;
  ai_t& ai = d.ai;
  // 2.
  d.free = !kind52_blocks(u, ai);
  // 3. reactions
  if (!d.sight.straight_only) {
    refresh_plan(ai.side_step, u);
    // Both plans look for targets in phase 1 only, side steps in mode 1 only. pursue answers a
    // side step in a later phase, since phase 1 ends before any walking.
    if (bs_step_t::data_t* data = step_data(ai.side_step); data && d.phase == 1 && d.mode == 1)
      data->decide(1, u, d.main_target);
    refresh_plan(ai.back_step, u);
    if (bs_step_t::data_t* data = step_data(ai.back_step);
        data && d.phase == 1 && ai.back_step_turn() + 2 < battle_turn(u))
      data->decide(0, u, d.main_target);
    if (const std::int32_t r = back_step(d); r != 0) return r;
  }
  // 4. early skill
  bool deferred = false;
  bool considered = may_use_skill && d.phase >= 1 && may_use_skill_now(u);
  if (considered && d.mode == 2 && ai.passed_again())
    considered = u.has_passive_if(27, [](const info::passiveinf_t& row) { return row.value_a() <= 0; });
  if (considered && !live_target(ai.side_step) && !live_target(ai.back_step)) {
    if (!d.free) {
      deferred = true;
    } else {
      if (const std::int32_t r = attempt(d, -1, skill_kind(d), early_record(d)); r != 0) return r;
      const std::int32_t aim = ai.aim_direction();
      if (d.phase == 2 && aim != -1 && ai.warp_turn == battle_turn(u)) {
        // Aimed back at a meddling striker: the cells in the way count.
        const treatment_scope_t path = in_the_way_path(u);
        if (const std::int32_t r = attempt(d, aim, skill_kind(d)); r != 0) return r;
      }
    }
  }
  // Captures by reference, so it sees a `deferred` that pursue sets later on. It passes the
  // default warp record, not the one early_record builds.
  const auto late_skill = [&]() -> std::int32_t {
    if (!deferred) return 0;
    return attempt(d, -1, foe_ai(u) && d.phase == 2 ? 3 : 2);
  };
  // 5. movement gate
  if (!may_move) return late_skill();
  // Without passive 28 a leftover mark is cleared, so it can hold back only units that have that
  // passive.
  if (!u.has_passive(28)) ai.mark = 0;
  if (ai.mark != 0 || !may_move_now(u)) return late_skill();
  if (d.phase < 2) return d.free ? late_skill() : 0;
  // 6. sight
  look_around(d);
  // Read before the update. Contact sets 2, so the next two decisions without contact that get
  // this far read 2 and then 1, and the third reads 0.
  const std::int32_t was_alert = ai.alert();
  if (d.engaged) ai.alert() = 2;
  else if (ai.alert() > 0) --ai.alert();
  // 7. straight walkers
  if (d.sight.straight_only) {
    step_candidate_list_t candidates;
    if (d.room == -1) {
      candidates.push_back(make_step_candidate(origin_of(u), u.dir));
    } else {
      candidates = shuffled_step_candidates(u);
      std::stable_partition(candidates.begin(), candidates.end(),
                            [&](const step_candidate_t& c) { return c.direction == u.dir; });
    }
    if (try_step_candidates_in_mode(d.orders, u, d.mode, 0, candidates)) return -1;
    const outcome_t f = fallback(d, was_alert > 0);
    return f.next == next_t::done ? f.verdict : late_skill();
  }
  // 8. pursuit counters
  const std::int32_t detect = detection_count(u);
  if (d.engaged || detect != 0) {
    if (wary(u)) wary_collect(d);
    if (d.free) {
      ai.flee_count = 0;
    } else if (ai.flee_count > 0) {
      --ai.flee_count;
      ai.pursuit() = std::max(ai.pursuit(), 2);
      if (d.room != -1 && room_retreat_step(d.orders, u, d.mode, d.room, d.main_target)) return -1;
    }
  }
  // With a detection count, contact keeps pursuit at 1 or more and lack of contact ends it.
  // Without one, an idle unit or a provoked one in contact goes through pursuit_rule, while a free
  // unit below 3 gets 15 for an entry of `seen` in its room, or else 1 on contact.
  if (detect != 0) {
    ai.pursuit() = d.engaged ? std::max(std::abs(ai.pursuit()), 1) : 0;
  } else if (ai.pursuit() == 0 && ai.patrol() == 0) {
    pursuit_rule(d, d.engaged ? 1 : -1, 1);
  } else if (ai.provoked() && d.engaged) {
    pursuit_rule(d, 1, 1);
  } else if (d.free && ai.pursuit() < 3) {
    if (d.room != -1 && d.seen.holds_room(d.room)) ai.pursuit() = 15;
    else if (d.engaged) ai.pursuit() = 1;
  }
  ai.provoked() = false;
  // 9. pursuit, 10. patrol
  next_t next = next_t::patrol;
  if (ai.pursuit() > 0) {
    const outcome_t o = pursue(d, deferred, considered);
    if (o.next == next_t::done) return o.verdict;
    next = o.next;
  }
  if (next == next_t::patrol) {
    bool in_room = false;
    const outcome_t o = patrol(d, in_room);
    if (o.next == next_t::done) return o.verdict;
  }
  const outcome_t f = fallback(d, was_alert > 0);
  if (f.next == next_t::done) return f.verdict;
  // 11.
  return late_skill();
}

}  // namespace detail_enemy_decider

// In a room from (0, 0) to (8, 8), a unit at (1, 1) with patrol above 0 gets sx -1 and sy flipped
// to 1. As x follows sy and y follows sx, the goal before jitter is (6, 2). From there it goes on
// to (6, 6), (2, 6) and (2, 2); a negative patrol goes round the other way, first to (2, 6).
stratum::int_point_t patrol_waypoint(const stratum::cell_rect_t& room, stratum::int_point_t at, std::int32_t patrol,
                                     Xorshift::xorshift_t<64>& source) {
  const std::int32_t w = room.x1 - room.x0;
  const std::int32_t h = room.y1 - room.y0;
  const std::int32_t cx = room.x0 + w / 2;
  const std::int32_t cy = room.y0 + h / 2;
  std::int32_t sx = at.x >= cx ? 1 : -1;
  std::int32_t sy = at.y >= cy ? 1 : -1;
  if (patrol > 0) sy = -sy;
  else sx = -sx;
  std::int32_t x = sy >= 0 ? room.x0 + w * 3 / 4 : room.x0 + w / 4;
  std::int32_t y = sx >= 0 ? room.y0 + h * 3 / 4 : room.y0 + h / 4;
  x += uniform_int(source, -1, 1);
  y += uniform_int(source, -1, 1);
  // Each half needs one bound only, since the jitter is a single cell. In a room 1 wide, jitters
  // of -1 and 1 both come back to x0.
  x = x < cx ? std::max(x, room.x0) : std::min(x, room.x1 - 1);
  y = y < cy ? std::max(y, room.y0) : std::min(y, room.y1 - 1);
  return {x, y};
}

std::int32_t decide_enemy_action(act::order_list_t& orders, std::int32_t step, unit::unit_t& unit, std::int32_t mode,
                                 unit::unit_t& main_target, std::int32_t phase, bool may_use_skill, bool may_move) {
  namespace de = detail_enemy_decider;
  ai_t& ai = npc_controller(unit);
  de::decision_t d{{orders, step, unit, mode, main_target, phase, ai, de::sight_of(unit)}};
  // 1. A unit holding a reservation stands on it and does not move; it is
  // back on its own origin before any action and when the decision ends.
  if (position_guard_holder_t holder = reserved_position_guard(unit)) {
    may_move = false;
    position_guard_t* raw = holder.release();
    // Ownership passes from the holder to a shared pointer whose deleter rebuilds the holder and
    // releases it. The release thus happens once, when the last reference is reset, and the code
    // that resets it need not know the guard's type.
    d.guard = std::shared_ptr<position_guard_t>(raw, [](position_guard_t* p) {
      position_guard_holder_t back(p);
      release_position_guard(back);
    });
  }
  const std::int32_t verdict = de::decide(d, may_use_skill, may_move);
  // Does nothing if the guard was released earlier; otherwise the unit is put back before the
  // caller gets the verdict.
  d.guard.reset();
  return verdict;
}

}  // namespace varune::battle::logic

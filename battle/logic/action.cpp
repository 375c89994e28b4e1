/*
 * Supplies the base of the effect actions, with its serial, default hooks and reflection verdict,
 * and the helpers they share for random draws, unit values and hugging units. A derived action
 * overrides apply or execute; the base execute forwards to apply. The random helpers load a
 * generator's state from the dungeon record, draw, and store the advanced state back, so the draws
 * of one generator form a single sequence kept in the record. A value change takes two steps:
 * write_unit_value alters the unit, and note_value_change records the change in a part of the
 * order, which unit_part_for finds or appends.
 */
#include "battle/logic/action.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "battle/act/action.h"
#include "battle/act/units.h"
#include "battle/logic/dungeon_random.h"
#include "battle/step/effect_helpers.h"
#include "battle/step/orderings.h"
#include "battle/scene/system.h"
#include "battle/unit/hug.h"
#include "battle/unit/lower.h"
#include "battle/unit/player.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "vlib/convert.h"
#include "vlib/log_stream.h"
#include "vlib/rng.h"

namespace varune::battle::logic {

namespace detail_action {
std::int32_t g_action_serial = 0;

void log_line(const std::string& text) { LOG::logstream() << ("battle\\logic: " + text + "\r\n") << std::flush; }
}  // namespace detail_action

std::int32_t next_action_serial() {
  std::int32_t& s = detail_action::g_action_serial;
  // -1 is the one value whose successor would be 0, so it is followed by 1 and 0 is never handed
  // out.
  if (s == -1) {
    s = 1;
  } else {
    // Wraps from INT32_MAX to INT32_MIN through unsigned arithmetic.
    s = static_cast<std::int32_t>(static_cast<std::uint32_t>(s) + 1u);
  }
  return s;
}

void test_set_action_serial(std::int32_t previous) { detail_action::g_action_serial = previous; }

// --- dungeon generators ---

std::uint32_t& dungeon_random_state(dungeon_random_t which) {
  // Fetching the body for change marks the record changed, even if the caller only reads the word.
  // Selectors from kDungeonUnsignedBase on address the generator words, counted from that base;
  // lower ones index seeds directly.
  data::dungeon_t& d = data::dungeon_store_t::body_for_change(data::dungeon_store());
  const auto w = static_cast<std::int32_t>(which);
  if (w >= kDungeonUnsignedBase) return data::dungeon_generator_word(d, static_cast<std::size_t>(w - kDungeonUnsignedBase));
  return d.seeds[static_cast<std::size_t>(w)];
}

double dungeon_random_unit(dungeon_random_t which) {
  std::uint32_t& state = dungeon_random_state(which);
  // The engine works on a copy of the state. Without the write-back after the draw, the next call
  // would repeat the same number.
  xorshift32_t engine{state};
  const double u = engine.draw_unit();
  state = engine.x;
  return u;
}

std::int32_t dungeon_random_below(dungeon_random_t which, std::int32_t n) {
  std::uint32_t& state = dungeon_random_state(which);
  xorshift32_t engine{state};
  // An n below 1 is treated as 1, which leaves 0 as the only result. The result is below n, so it
  // fits the signed return type.
  const std::uint32_t r = uniform_index(engine, static_cast<std::uint32_t>(std::max(n, 1)), 0x7FFFFFFFu);
  state = engine.x;
  return static_cast<std::int32_t>(r);
}

bool dungeon_random_chance(dungeon_random_t which, double p) {
  std::uint32_t& state = dungeon_random_state(which);
  xorshift32_t engine{state};
  const bool ok = engine.chance(p);
  state = engine.x;
  return ok;
}

void dungeon_random_advance(dungeon_random_t which) {
  std::uint32_t& state = dungeon_random_state(which);
  xorshift32_t engine{state};
  // Moves the sequence on by one step and discards the value, so later draws shift.
  engine.step();
  state = engine.x;
}

std::int32_t dungeon_random_between(dungeon_random_t which, std::int32_t low, std::int32_t high) {
  if (low > high) std::swap(low, high);
  // Both ends are included: 3 to 7 gives a span of 5 and a result of 3 plus 0 to 4. The 64-bit
  // arithmetic matters because a range such as INT32_MIN to INT32_MAX overflows 32 bits.
  const std::int64_t span = static_cast<std::int64_t>(high) - low + 1;
  if (span > 0x7FFFFFFF) return static_cast<std::int32_t>(low + dungeon_random_below(which, 0x7FFFFFFF));
  return static_cast<std::int32_t>(low + dungeon_random_below(which, static_cast<std::int32_t>(span)));
}

std::uint64_t dungeon_engine_state() {
  // Uses the read-only body, so looking at the state does not mark the record changed.
  const data::dungeon_t& d = data::dungeon_store_t::body(data::dungeon_store());
  return (static_cast<std::uint64_t>(d.seeds[kDungeonEngineHigh]) << 32) | d.seeds[kDungeonEngineLow];
}

void set_dungeon_engine_state(std::uint64_t state) {
  data::dungeon_t& d = data::dungeon_store_t::body_for_change(data::dungeon_store());
  d.seeds[kDungeonEngineLow] = static_cast<std::uint32_t>(state);
  d.seeds[kDungeonEngineHigh] = static_cast<std::uint32_t>(state >> 32);
}

double dungeon_engine_unit() {
  xorshift64_t engine;
  engine.x = dungeon_engine_state();
  // An xorshift generator never leaves the state 0, so a zero state is replaced by a fixed nonzero
  // one before drawing.
  if (engine.x == 0) engine.x = 0x0139408DCBBF7A44ull;
  const double u = engine.draw_unit();
  set_dungeon_engine_state(engine.x);  // marks the record changed
  return u;
}

// --- the base ---

action_t::action_t(act::action_t* order_record, combatant_t* user_record, item_pool_t* item_pool,
                   skill_use_t* use_record, const info::skillinf_t* effect_row, const info::skillinf_t* lead_row)
    : order(order_record),
      user(user_record),
      use(use_record),
      effect(effect_row),
      lead_effect(lead_row),
      pool(item_pool),
      serial(next_action_serial()) {
  // Without a user or its unit, system stays null, so derived classes must check it before use.
  if (user && user->unit) system = user->unit->system;
}

action_t::~action_t() = default;

bool action_t::apply(act::unit_t&, combatant_t&) { return false; }

bool action_t::execute(act::unit_t& act_unit, combatant_t& target, combatant_list_t&) {
  return apply(act_unit, target);
}

std::int32_t base_add_condition_t::condition_refusal(act::unit_t&, combatant_t&) { return 0; }

namespace {

// The first row of the skill whose kind is 2 (attack), byte-32 bit 0x01
// set and byte-33 bit 0x02 clear.
bool has_reflectable_attack_row(const info::skillinf_t& row) {
  for (const info::skillinf_t& r : step::equal_range_skillinf(row)) {
    namespace attack = info::fields::attack_params;
    if (r.effect_kind() == 2 && (r.get(attack::flags_a) & 0x01) != 0 && (r.get(attack::flags_b) & 0x02) == 0) return true;
  }
  return false;
}

}  // namespace

// The exclusions come before the cache and return 0 without storing anything. A verdict reached
// after them is stored per unit id, so one action gives the same answer each time it asks about a
// unit.
std::int32_t action_t::reflect_verdict(const combatant_t& target) {
  if (!effect || !effect->has(info::fields::skill::reach_far)) return 0;
  if (use && use->first_row && use->first_row->has(info::fields::skill::unreflected)) return 0;
  const unit::unit_t* unit = target.unit.get();
  if (!unit || (user && unit == user->unit.get()) || lead_effect || (use && use->free_use)) return 0;
  if (const auto it = reflect_cache.find(unit->id); it != reflect_cache.end()) return it->second;
  std::int32_t verdict = 0;
  // Passive 101 is certain and takes precedence; the chance of passive 137 is then neither summed
  // nor drawn.
  if (unit->has_passive(101)) {
    verdict = 1;
  } else if (unit->has_passive(137) && has_reflectable_attack_row(*effect)) {
    const double p = passive_rate_sum(*unit, 137);
    // A summed rate of 1 or more succeeds without a draw, which leaves the reflect generator where
    // it was.
    if (p >= 1.0) {
      verdict = 2;
    } else {
      dungeon_random_state(dungeon_random_t::reflect);  // marks the record changed
      if (p > 0.0 && dungeon_random_unit(dungeon_random_t::reflect) < p) verdict = 2;
    }
  }
  // A verdict of 0 is stored too, so a failed roll is not repeated for the same unit.
  reflect_cache[unit->id] = verdict;
  return verdict;
}

// --- unit values ---

namespace {

bool battle_has_player(const combatant_t& c) {
  return c.unit && c.unit->system && c.unit->system->active_player() != nullptr;
}

// Takes an index from 0, so value kinds 1 to 4 arrive as 0 to 3. There is no range check.
double stat_of(const combatant_t& c, std::int32_t i) {
  const auto k = static_cast<std::size_t>(i);
  return c.base_stats[k] + c.passive_part[k];
}

bool is_player(const unit::unit_t& u) { return u.unit_class == unit::unit_class_t::player; }
bool is_valet(const unit::unit_t& u) { return u.unit_class == unit::unit_class_t::valet; }

std::int32_t saturated(double value, const char* what) {
  if (std::isnan(value)) detail_action::log_line(std::string("a NaN ") + what + " was written as 0");
  return to_i32_sat(value);
}

}  // namespace

double read_unit_value(const combatant_t& first, const combatant_t& second, std::int32_t kind, double fallback) {
  // Kinds 14 to 26 swap the combatants and subtract 13: kind 19 becomes kind 6 of the second, its
  // recorded maximum life. The reduced kind is 1 to 13, so the recursion goes one level deep.
  if (kind >= 14 && kind <= 26) return read_unit_value(second, first, kind - 13, fallback);
  const unit::unit_t* u = first.unit.get();
  switch (kind) {
    case 1:
    case 2:
    case 3:
    case 4: return stat_of(first, kind - 1);
    case 5: return u ? u->base_max_life() : fallback;
    // The maximum recorded in the combatant, which can differ from the unit's base maximum of kind
    // 5.
    case 6: return first.max_life;
    case 7: return unit::player_max_mp();
    case 8: return unit::player_max_tp();
    case 9: return battle_has_player(first) ? static_cast<double>(unit::player_max_dp()) : 0.0;
    case 10: {
      // Life below 1 reads as 0, matching the limit at which note_value_change marks a defeat; a
      // remainder of 0.5 does not count as alive.
      if (!u || u->life() < 1.0) return 0.0;
      return u->life_capped(first.max_life);
    }
    case 11: return unit::player_mp_clamped();
    case 12: return unit::player_tp_clamped();
    case 13: return battle_has_player(first) ? static_cast<double>(unit::player_dp_clamped()) : 0.0;
    case 28: return u ? u->level() : fallback;
    default: return fallback;
  }
}

double read_target_value(const action_t& action, const combatant_t& target, std::int32_t kind, double fallback) {
  if (!action.user) return fallback;
  return read_unit_value(*action.user, target, kind, fallback);
}

double read_value_or_max(const action_t& action, const combatant_t& target, std::int32_t kind, std::int32_t sub_kind,
                         double fallback) {
  if (kind != 27) return read_target_value(action, target, kind, fallback);
  if (sub_kind == 23) return target.max_life;
  if (target.unit && is_player(*target.unit)) {
    switch (sub_kind) {
      case 24: return unit::player_max_mp();
      case 25: return unit::player_max_tp();
      case 26: return battle_has_player(target) ? static_cast<double>(unit::player_max_dp()) : 0.0;
      default: break;
    }
  }
  return fallback;
}

bool write_unit_value(combatant_t& combatant, std::int32_t kind, double value) {
  unit::unit_t* u = combatant.unit.get();
  if (!u) return false;
  if (kind == 23) {
    // When the call reports true, the recorded maximum is read again from the unit, so later reads
    // of kind 6 agree with it.
    if (u->set_life_capped(value, false, combatant.max_life)) combatant.max_life = u->max_life();
    return true;
  }
  const bool player = is_player(*u);
  if (kind == 24 && player) {
    // MP and TP are stored as saturated integers, while DP keeps its fraction as a float. All
    // three branches fall through to the false return, so false does not mean that nothing was
    // written.
    unit::player_set_mp(saturated(value, "MP"));
  } else if (kind == 25 && (player || is_valet(*u))) {
    unit::player_set_tp(saturated(value, "TP"));
  } else if (kind == 26 && player) {
    unit::player_set_dp(static_cast<float>(value));
  }
  return false;
}

void note_value_change(act::unit_t& act_unit, const combatant_t& combatant, std::int32_t kind, double old_value,
                       double new_value, double delta, bool mark_defeat) {
  if (kind == 23) {
    const bool pinch = combatant.unit && combatant.unit->in_pinch();
    act::record_life_change(act_unit, delta, pinch ? 1 : 0, old_value, new_value, combatant.max_life);
    // The defeat mark is only ever set here; a later change that lifts life to 1 or more does not
    // clear it.
    if (new_value < 1.0) act_unit.defeat_state = 1;
    if (mark_defeat) {
      if (auto* subject = dynamic_cast<act::pre_subject_t*>(&act_unit); subject && subject->motion)
        subject->motion->defeat = 1;
    }
    return;
  }
  if (kind < 24 || kind > 26) return;
  auto* subject = dynamic_cast<act::subject_t*>(&act_unit);
  if (!subject) return;
  // The groups are initialised on the first change only. Doing it again would wipe the first old
  // value and the running total.
  if (!subject->value_changes_made) {
    act::init_value_changes(subject->value_changes);
    subject->value_changes_made = true;
  }
  act::value_change_t& group = subject->value_changes[static_cast<std::size_t>(kind - 24)];
  // The old value is taken once, the new value each time. Changes from 30 to 20 and then to 15
  // leave 30 as the old value and 15 as the new, with -10 and -5 added to the total.
  if (group[0] == act::kUnset) group[0] = to_i32_sat(old_value);
  group[1] = to_i32_sat(new_value);
  // Subtracting 17 turns kinds 24, 25 and 26 into the maximum kinds 7, 8 and 9.
  group[2] = to_i32_sat(read_unit_value(combatant, combatant, kind - 17, 0.0));
  // The sum is formed as a double and then saturated, so a long run of changes cannot overflow the
  // integer.
  group[3] = to_i32_sat(static_cast<double>(group[3]) + std::trunc(delta));
}

void note_life_change(act::unit_t& act_unit, const combatant_t& combatant, double new_life, double delta) {
  // The old life is worked back: 40 left after a delta of -10 gives 50.
  note_value_change(act_unit, combatant, 23, new_life - delta, new_life, delta, false);
}

// --- helpers ---

bool on_kind5_trap(battle::system_t& system, const unit::area_t& area) {
  // The upper bounds are exclusive, so a one-cell area has a difference of 1. Anything larger is
  // refused before the objects are searched.
  if (area.x1 - area.x0 > 1 || area.y1 - area.y0 > 1) return false;
  return system.lowers.any_in_rect(area, [](const unit::lower_t& object) {
    const auto* trap = dynamic_cast<const unit::ltrap_t*>(&object);
    return trap && trap->current_row && trap->current_row->get(info::fields::object::sub_kind) == 5;
  });
}

bool on_kind5_trap_cached(combatant_t& c) {
  if (!c.unit || !c.unit->system) return false;
  const std::int32_t x = c.unit->has_area_t::area.x0;
  const std::int32_t y = c.unit->has_area_t::area.y0;
  // Only the origin is compared. If the traps change under a unit that stays put, the stored
  // answer remains until kind5_known is cleared.
  if (!c.kind5_known || c.kind5_x != x || c.kind5_y != y) {
    c.kind5_on = on_kind5_trap(*c.unit->system, c.unit->has_area_t::area);
    c.kind5_known = true;
    c.kind5_x = x;
    c.kind5_y = y;
  }
  return c.kind5_on;
}

void follow_hug(unit::unit_t& unit, const moved_callback_t& on_moved) {
  // A unit may be on either side of the link, so its own hug is tried first and then the weak
  // reference to the partner's.
  std::shared_ptr<unit::hug_t> link = unit.hug ? unit.hug : unit.hug_partner.lock();
  if (!link) return;
  const bool holder = link->holder_id == unit.id;
  const std::shared_ptr<unit::unit_t> partner = holder ? link->held.lock() : link->holder.lock();
  if (!partner) return;
  // The link's copy of the partner's position.
  std::int32_t* copy = holder ? link->held_cell : link->holder_cell;
  // The link's copy is refreshed even if the unit itself does not move, hence before the size
  // check.
  copy[0] = partner->has_area_t::area.x0;
  copy[1] = partner->has_area_t::area.y0;
  if (unit.size <= 1) return;
  const float cx = static_cast<float>(partner->has_area_t::area.x0 + partner->has_area_t::area.x1) * 0.5f;
  const float cy = static_cast<float>(partner->has_area_t::area.y0 + partner->has_area_t::area.y1) * 0.5f;
  // A larger unit puts its origin on whichever of its cells lies nearest the partner's centre.
  // With size 2 at (4,4) and a partner on the single cell (6,5), the centre is (6.5,5.5); cell
  // (5,5) is nearest, and the new area runs from (5,5) to (7,7).
  const unit::area_t old = unit.has_area_t::area;
  std::int32_t best_x = old.x0;
  std::int32_t best_y = old.y0;
  float best = std::numeric_limits<float>::infinity();
  for (std::int32_t y = old.y0; y < old.y1; ++y) {
    for (std::int32_t x = old.x0; x < old.x1; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - cx;
      const float dy = static_cast<float>(y) + 0.5f - cy;
      const float d = dx * dx + dy * dy;
      // The strict comparison keeps the first cell on a tie: the lowest y, then the lowest x.
      if (d < best) {
        best = d;
        best_x = x;
        best_y = y;
      }
    }
  }
  if (best_x == old.x0 && best_y == old.y0) return;
  // The area is set before the callback runs, so the callback sees the new one in the unit and
  // gets the old one as its argument.
  unit.has_area_t::area = {best_x, best_y, best_x + unit.size, best_y + unit.size};
  if (on_moved) on_moved(unit, old);
}

void follow_hug_reported(action_t& action, unit::unit_t& unit) {
  follow_hug(unit, [&action](unit::unit_t& moved, const unit::area_t&) {
    const unit::area_t& a = moved.has_area_t::area;
    const act::rect_t area{a.x0, a.y0, a.x1, a.y1};
    if (act::action_t* order = action.order) {
      bool found = false;
      // The loop does not stop at the first match, because a unit can have several parts and each
      // must end at the new area.
      for (act::subject_t& part : order->targets) {
        if (part.object_id != moved.id) continue;
        part.to = area;
        found = true;
      }
      if (order->user.object_id == moved.id) {
        order->user.to = area;
        found = true;
      }
      if (!found) order->area_units[moved.id] = area;
    }
    step::note_relocated(std::static_pointer_cast<unit::unit_t>(moved.weak_from_this().lock()));
  });
}

act::unit_t* unit_part_for(action_t& action, const unit::unit_t& unit) {
  act::action_t* order = action.order;
  if (!order) return nullptr;
  // Only the target parts are searched. The order's user part is not, so a user affected by its
  // own action gets a target part as well.
  for (act::subject_t& part : order->targets)
    if (part.object_id == unit.id) return &part;
  order->targets.emplace_back(unit);
  return &order->targets.back();
}

}  // namespace varune::battle::logic

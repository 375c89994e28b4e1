/*
 * Decides whether a condition takes hold on a unit, works out how long it lasts, puts it on and
 * reports the change. The actions test condition_applicable, then roll in condition_takes, which
 * calls back into the action's own condition_refusal. A success goes through inflict_condition,
 * which snapshots the held ids, calls add_condition and hands the snapshot to
 * report_condition_added. It also leaves marks on the combatant records (bad_condition_id,
 * bad_condition_count, began_hug); the global_after_compute methods read those, so they must run
 * after the conditions were given. Rolls use the dungeon's random records, so an extra or dropped
 * roll shifts later ones.
 */
#include "battle/logic/actions/condition.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "battle/act/units.h"
#include "data/game_ports.h"
#include "battle/records/btText.h"
#include "battle/logic/actions/attack.h"
#include "battle/unit/controllers.h"
#include "battle/logic/dungeon_random.h"
#include "battle/logic/resolve.h"
#include "battle/ports/turn_step.h"
#include "battle/step/effect_helpers.h"
#include "battle/step/order_makers.h"
#include "battle/logic/state_orders.h"
#include "battle/scene/system.h"
#include "battle/unit/hug.h"
#include "battle/unit/names.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/item_passives.h"
#include "vlib/convert.h"

namespace varune::battle::logic {

namespace detail_condition {

// Wildcard in a passive row's value_a: the row then applies to conditions in general instead of
// one id. Immunity rows honour it only for conditions whose own row has any_immunity.
constexpr std::int32_t kAnyValue = std::numeric_limits<std::int32_t>::min();

std::uint8_t friend_of(const unit::unit_t& u) { return u.type_word().friend_flags(); }
std::uint8_t foe_of(const unit::unit_t& u) { return u.type_word().foe_flags(); }
bool row_static(const unit::unit_t& u) { return u.current_row && u.current_row->has(info::fields::creature::standing); }
// Demands an ai_controller as well as the class, so code behind this test may dereference the
// controller without a further check.
bool is_npc(const unit::unit_t& u) { return unit::is_npc_class(u.unit_class) && u.ai_controller != nullptr; }
bool reacts(const act::unit_t& part) { return part.info && part.info->has(info::fields::placed::reacts); }

// The giver's side rule of the duration: by the giver's party flags.
bool same_side(const unit::unit_t& giver, const unit::unit_t& unit) {
  // Bit 0x01 is tested before 0x02, so a giver with both counts as the player's side. A giver with
  // neither is matched against the unit's foe flags, not against missing friend flags.
  if ((friend_of(giver) & 0x01) != 0) return (friend_of(unit) & 0x01) != 0;
  if ((friend_of(giver) & 0x02) != 0) return (friend_of(unit) & 0x02) != 0;
  return foe_of(unit) != 0;
}

// 0 the player's side, 1 valets, 2 the others.
std::int32_t side_of(const unit::unit_t& u) {
  if ((friend_of(u) & 0x01) != 0) return 0;
  if ((friend_of(u) & 0x02) != 0) return 1;
  return 2;
}

// Durations are summed in 64 bits and brought back here, so a large adjustment or the doubling
// stops at the int32 limits instead of overflowing.
std::int32_t saturate(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max()));
}

bool holds(const std::vector<condition_id>& ids, condition_id id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The class a condition's duration is read by: a class-1 unit counts as
// class 2 on a boss floor when the condition row says so.
std::int32_t duration_class(const unit::unit_t& u, const info::conditioninf_t& row) {
  // With the doubled_on_boss_floor flag and stage_mode 3, class 1 reads the class 2 column; other
  // classes keep their own. The result indexes both the condition's duration table and the effect
  // row's durations.
  const std::int32_t c = type_class_of(u);
  if (c == 1 && row.has(info::fields::condition::doubled_on_boss_floor) && u.system && u.system->stage_mode == 3)
    return 2;
  return c;
}

// An item slot that the item-bound condition lowers.
bool item_qualifies(const data::item_t& slot, const unit::unit_t& target) {
  // Qualifies only for a type 7 item whose flag bit 0x01 is set and whose owner is the target's
  // current row. The level must still be above the negated config limit: with a limit of 99, level
  // -98 qualifies and can drop to -99, after which the slot no longer does.
  const info::unitinf_t* row = info::unit_table().find(slot.id);
  if (!row || row->type() != 7) return false;
  const bool flagged = (slot.flags & 0x01) != 0;
  const std::int32_t owner = flagged ? slot.owner() : 0;
  const std::int32_t level = flagged ? slot.level() : 0;
  const std::int32_t target_row = target.current_row ? target.current_row->id() : 0;
  return flagged && owner == target_row && level > -data::config_int(10, 99);
}

// The user's rows of kind 100 lower a chance (p - (X - 1) * p0 / X).
double lowered_by_100(const unit::unit_t* user, condition_id id, double p) {
  if (!user || !user->has_passive(100)) return p;
  // Each row takes its share of the starting chance, not of what earlier rows left, so the
  // reductions add up. With p0 = 0.6, one row of X = 2 takes off 0.3 and leaves 0.3; a second such
  // row leaves 0. Rows with X = 0 are skipped because X is the divisor.
  const double p0 = p;
  for (const auto& e : passive_list(*user, 100)) {
    const std::int32_t a = e.row->value_a();
    const double x = e.row->x();
    if ((a == id || a == kAnyValue) && x != 0.0) p = p - (x - 1.0) * p0 / x;
  }
  return p;
}

struct text_entry_t {
  condition_id id;
  // Text id for a renewal; base + 1 is the text for a condition newly gained.
  std::int32_t base;
  // Voice id given to a reacting part, for new and renewed conditions alike; 0 means no voice.
  std::int32_t code;
};
// A condition without an entry gets no text and no voice, but its display change is still pushed
// by report_condition_added.
constexpr text_entry_t kTexts[] = {
    {0x24000001, 22, 18},  {0x24000002, 25, 19},  {0x24000003, 28, 20},  {0x24000004, 31, 21},
    {0x24000005, 34, 0},   {0x24000006, 37, 23},  {0x24000007, 152, 0},  {0x24000008, 40, 25},
    {0x24000009, 43, 0},   {0x2400000A, 48, 0},   {0x2400000B, 57, 0},   {0x2400000C, 51, 0},
    {0x2400000D, 59, 0},   {0x2400000E, 54, 0},   {0x2400000F, 61, 0},   {0x24000010, 63, 0},
    {0x24000011, 74, 0},   {0x24000015, 45, 0},   {0x24000017, 57, 0},   {0x24000018, 61, 0},
    {0x2400001A, 169, 0},  {0x2400001B, 66, 0},   {0x2400001F, 187, 0},  {0x24000021, 190, 0},
    {0x24000022, 77, 0},   {0x24000023, 225, 0},  {0x24000032, 262, 0},  {0x24000035, 266, 0},
    {0x24000036, 269, 0},
};

step::text_t unit_text(std::int32_t id, const unit::unit_t& unit) {
  text_builder_t b;
  expand_text_tags(b, id, 0);
  unit::unit_colored_name(b, unit);
  return to_narrow_text(b.text);
}

// A stand-in part for the rolls that need none.
act::unit_t& scratch_part() {
  static act::unit_t part;
  return part;
}

}  // namespace detail_condition

namespace dc = detail_condition;

// --- applicability and rolls ---

bool condition_applicable(const combatant_t& target, const info::conditioninf_t* row) {
  // Life is fractional, so a unit below 1.0 counts as dead here even if it is not exactly 0.
  if (!row || !target.unit || target.unit->life() < 1.0) return false;
  const unit::unit_t& u = *target.unit;
  // The item-bound condition acts on item slots, not on the unit, so it skips the tests below. It
  // needs a unit of the player's side and at least one qualifying slot.
  if (row->id() == 0x24000014) {
    if ((dc::friend_of(u) & 0x01) == 0) return false;
    for (const data::item_t& slot : data::item_store_t::slots(data::game_record().items))
      if (dc::item_qualifies(slot, u)) return true;
    return false;
  }
  if (dc::row_static(u)) return false;
  if (row->has(info::fields::condition::spares_companions) && (dc::friend_of(u) & 0x02) != 0) return false;
  if (row->has(info::fields::condition::marks) && u.has_passive(38)) return false;
  // A unit can be in one hug at a time: it is refused both when it holds one itself and while the
  // partner pointer is still alive.
  if (row->id() == 0x24000007 && (u.hug || !u.hug_partner.expired())) return false;
  return true;
}

// Picks the random record by the same foe test as condition_pair_chance, so the record touched
// here is the one a roll for this target would use. Both choices must stay in step.
std::uint32_t& condition_pair_state(const unit::unit_t& target) {
  return dungeon_random_state(dc::foe_of(target) != 0 ? dungeon_random_t::condition_b
                                                      : dungeon_random_t::condition_a);
}

bool condition_pair_chance(const unit::unit_t& target, double p) {
  return dungeon_random_chance(dc::foe_of(target) != 0 ? dungeon_random_t::condition_b : dungeon_random_t::condition_a,
                               p);
}

// Settles the roll in a fixed order: full immunity, renewal resistance, the action's
// condition_refusal, then partial immunity. The target must have a unit, which
// condition_applicable checks beforehand. With via_refusal only the action's own answer counts,
// and 0 is then enough to take.
bool condition_takes(base_add_condition_t& action, combatant_t& target, const info::conditioninf_t& row,
                     bool via_refusal) {
  act::unit_t& part = dc::scratch_part();
  if (via_refusal) return action.condition_refusal(part, target) >= 0;
  const unit::unit_t& u = *target.unit;
  const condition_id id = row.id();
  // Immunity.
  double p = 0.0;
  // Partial immunities are summed for the last roll, while a single row of 1.0 or more refuses at
  // once and cannot be lowered. Rows of 0.3 and 0.4 give p = 0.7; two rows of 0.6 give 1.2, which
  // the user's kind 100 rows may still bring down.
  for (const auto& e : passive_list(u, 3)) {
    const std::int32_t a = e.row->value_a();
    if (a != id && !(a == dc::kAnyValue && row.has(info::fields::condition::any_immunity))) continue;
    const double c = class_column(*e.row, target.type_class);
    if (c >= 1.0) return false;
    p += c;
  }
  // Renewal resistance of the player's side.
  if ((dc::friend_of(u) & 0x01) != 0 &&
      (row.has(info::fields::condition::negative) || row.has(info::fields::condition::renewal_resisted) || row.has(info::fields::condition::any_immunity)) && id != 0x24000014 &&
      u.find_int_record(id)) {
    // Only a unit of the player's side that already holds the condition gets this extra roll;
    // success means the renewal is resisted.
    if (condition_pair_chance(u, data::config_real(40, 0.0))) return false;
  }
  // A positive answer makes the condition take and skips the partial immunity roll, a negative one
  // stops it, and 0 leaves the decision to the immunity roll below.
  const std::int32_t r = action.condition_refusal(part, target);
  if (r != 0) return r > 0;
  if (p > 0.0 && action.user && action.user->unit) p = dc::lowered_by_100(action.user->unit.get(), id, p);
  // The chance p is the chance to resist, hence the negation.
  return !condition_pair_chance(u, p);
}

// --- durations ---

std::pair<std::int32_t, std::int32_t> duration_pair(const info::conditioninf_t& row, std::int32_t level,
                                                    std::int32_t type_class) {
  // Pair n is the two int16 halves 2n and 2n + 1 of the duration table.
  const std::int64_t n = 3 * static_cast<std::int64_t>(level) + type_class;
  // A pair takes 4 bytes, so the table must be at least (n + 1) * 4 bytes wide. Level 1 with class
  // 2 gives n = 5, halves 10 and 11, and needs 24 bytes. A pair outside the table yields a
  // duration of 0 instead of reading past the row.
  if (n < 0 || (n + 1) * 4 > static_cast<std::int64_t>(info::fields::condition::durations.width)) return {0, 0};
  // The largest int16 stands for no limit in the table and is widened to the constant the rest of
  // the code compares with.
  auto read = [&](std::size_t half) {
    const std::int32_t v = row.duration_half(half);
    return v >= 0x7FFF ? kUnlimitedDuration : v;
  };
  return {read(static_cast<std::size_t>(2 * n)), read(static_cast<std::size_t>(2 * n + 1))};
}

// Resolves the table sentinel first, then adjusts only timed, positive, limited durations. Bonus
// comes first with a floor of 1, then the side adjustment, then the doubling. For example, 3 with
// bonus -5 becomes 1, a side adjustment of 2 makes it 3, and 0x24000008 on a unit outside the
// player's side doubles that to 6.
std::int32_t condition_duration(const unit::unit_t& unit, const info::conditioninf_t& row, std::int32_t level,
                                std::int32_t duration, std::int32_t bonus, const unit::unit_t* giver) {
  if (duration == kDurationFromTable) {
    const auto [low, high] = duration_pair(row, level, dc::duration_class(unit, row));
    // A pair written high to low draws over the same span.
    duration = low == high ? low : dungeon_random_between(dungeon_random_t::duration, low, high);
  }
  if (!row.has(info::fields::condition::untimed) && duration > 0 && duration != kUnlimitedDuration) {
    std::int64_t d = duration;
    if (bonus != 0) d = std::max<std::int64_t>(d + bonus, 1);
    // Without a giver the other-side adjustment is used.
    const bool same = giver ? dc::same_side(*giver, unit) : false;
    d += row.get(same ? info::fields::condition::same_side_adjust : info::fields::condition::other_side_adjust);
    if (row.id() == 0x24000008 && (dc::friend_of(unit) & 0x01) == 0) d *= 2;
    duration = dc::saturate(d);
  }
  // Applied last and outside the block above, so it also shortens untimed rows with a positive
  // number. Unlimited durations are left alone because the constant must stay intact to be
  // recognised.
  if (unit.unit_class == unit::unit_class_t::valet && unit.ai_controller && unit.ai_controller->step_flags[3] &&
      duration > 0 && duration != kUnlimitedDuration)
    duration -= 1;
  return duration;
}

// Changes the unit without logging anything; inflict_condition does the messages. The result says
// whether the unit's record changed and whether a hug link was found, with the direction the giver
// has to face.
add_condition_result_t add_condition(const std::shared_ptr<unit::unit_t>& unit, const info::conditioninf_t& row,
                                     std::int32_t level, std::int32_t duration, std::int32_t bonus,
                                     const std::shared_ptr<unit::unit_t>& giver) {
  add_condition_result_t out;
  unit::unit_t& u = *unit;
  const condition_id id = row.id();
  const std::int32_t d = condition_duration(u, row, level, duration, bonus, giver.get());
  // Must be read before the add, since the relocation and hug steps below react to a change in
  // holding, not to a renewal.
  const bool held_before = u.find_int_record(id);
  out.inserted = u.add_condition(row, d).changed;
  if (out.inserted) {
    if ((dc::friend_of(u) & 0x01) != 0 && (id == 0x24000001 || id == 0x24000007) && giver) {
      // Remembers the giver's type and row under the condition id, for these two conditions on the
      // player's side only. A later giver overwrites the earlier one.
      data::dungeon_t& dungeon = data::dungeon_store_t::body_for_change(data::dungeon_store());
      dungeon.rows[id] = {giver->type, giver->current_row ? giver->current_row->id() : 0};
    }
    for (int i = 0; i < 3; ++i) {
      const condition_id other = row.removes(i);
      // The row's own id is skipped so that a condition listing itself does not undo the add just
      // made.
      if (other != 0 && other != id) u.remove_condition(other);
    }
    if (row.has(info::fields::condition::clears_under_38) && u.has_passive(38)) u.clear_conditions();
    if (row.has(info::fields::condition::wakes)) u.remove_condition(0x24000019);
  }
  // Read again instead of trusting out.inserted: the clearing under passive 38 may have removed
  // the condition that was just added.
  const bool held_now = u.find_int_record(id);
  if (id == 0x24000006 && held_now != held_before) step::note_relocated(unit);
  // A renewed hug makes no new link, and a unit cannot hug itself.
  if (id == 0x24000007 && held_now && !held_before && giver && giver != unit) {
    const auto [link, direction] = unit::hug_link_facing(unit, giver);
    if (link) {
      out.hug = true;
      out.hug_direction = link->direction;
    }
    (void)direction;
  }
  return out;
}

// --- messages ---

condition_text_t condition_added_text(condition_id id, bool renewed, bool show_renewal) {
  // For 0x24000001, a new condition gives text 23, a renewal gives text 22 if show_renewal is set,
  // and the code is 18 in each case. A hidden renewal therefore still returns its code.
  for (const auto& e : dc::kTexts) {
    if (e.id != id) continue;
    condition_text_t out;
    out.code = e.code;
    if (!renewed) out.text_id = e.base + 1;
    else if (show_renewal) out.text_id = e.base;
    return out;
  }
  return {};
}

// Compares the ids held before with those held now, so the caller must take the before list ahead
// of the add. The action may lack an order; the logs and display parts are then skipped, but the
// direction, voice and refresh flag are still set.
void report_condition_added(action_t& action, combatant_t& target, const info::conditioninf_t& row,
                            const std::vector<condition_id>& before, bool show_renewal, act::unit_t& act_unit) {
  unit::unit_t& u = *target.unit;
  const std::vector<condition_id> now = u.condition_ids();
  const bool held = dc::holds(now, row.id());
  const bool renewed = held && dc::holds(before, row.id());
  // Turns the unit only when the condition is new, so a renewal keeps its direction. A subject
  // part carries its own direction and has to be kept equal to the unit's.
  if (row.id() == 0x24000006 && held && !renewed) {
    u.dir = confused_direction(u.dir);
    if (auto* subject = dynamic_cast<act::subject_t*>(&act_unit)) subject->direction = u.dir;
  }
  std::set<condition_id> given;
  if (held) {
    // The condition and those it replaces log no end.
    given.insert(row.id());
    for (int i = 0; i < 3; ++i)
      if (row.removes(i) != 0) given.insert(row.removes(i));
    const condition_text_t t = condition_added_text(row.id(), renewed, show_renewal);
    if (t.text_id != 0 && action.order) {
      step::text_t text = dc::unit_text(t.text_id, u);
      if (text.c_str() && *text.c_str()) step::push_show_log4_moved(*action.order, std::move(text));
    }
    if (t.code != 0 && dc::reacts(act_unit)) act_unit.voice_ids.push_back(t.code);
  }
  target.refresh_conditions = true;
  if (action.order) step::push_condition_change_parts(*action.order, u, before, now, given, 0, 0);
}

// The shared path for giving a condition once the rolls are done: it makes none of its own for
// success. The item-bound condition lowers item levels and returns early; the others are added,
// marked on the combatant, logged and reported. The target must have a unit, and inserted in the
// result tells whether anything changed.
inflict_result_t inflict_condition(action_t& action, act::unit_t& act_unit, combatant_t& target,
                                   const info::conditioninf_t& row, std::int32_t level, std::int32_t duration,
                                   std::int32_t bonus, bool show_renewal, const basic_string_t<char>* pre_text,
                                   const basic_string_t<char>* post_text) {
  inflict_result_t out;
  unit::unit_t& u = *target.unit;
  if (row.id() == 0x24000014) {
    if ((dc::friend_of(u) & 0x01) == 0) return out;
    // Every qualifying slot loses one level, not just the first, and each gets its own log line.
    for (data::item_t& slot : data::item_store_t::slots_for_change(data::game_record().items)) {
      if (!dc::item_qualifies(slot, u)) continue;
      if (action.order) {
        text_builder_t b;
        expand_text_tags(b, 80, 0);
        b.replace_name_placeholder(slot.id);
        step::push_show_log4_moved(*action.order, to_narrow_text(b.text));
      }
      slot.set_level(slot.level() - 1);
      u.release_records();
      out.inserted = true;
    }
    if (out.inserted) target.touched = true;
    return out;
  }
  // Snapshot for the report; taken after the add it would make each new condition look like a
  // renewal.
  const std::vector<condition_id> before = u.condition_ids();
  const bool held_before = dc::holds(before, row.id());
  const std::shared_ptr<unit::unit_t> giver = action.user ? action.user->unit : nullptr;
  const add_condition_result_t added = add_condition(target.unit, row, level, duration, bonus, giver);
  out.inserted = added.inserted;
  if (added.inserted) {
    // Read later by hug_condition_t::global_after_compute, which answers a hug begun in this use.
    if (row.id() == 0x24000007 && action.user) action.user->began_hug = true;
    if (row.has(info::fields::condition::bad)) {
      // Keeps the lowest id of the bad conditions added, while the count covers them all. After
      // 0x24000003 and then 0x24000001 the id is 0x24000001 and the count 2; answer_bad_conditions
      // words its text by these.
      if (target.bad_condition_id == 0 || target.bad_condition_id > row.id()) target.bad_condition_id = row.id();
      ++target.bad_condition_count;
    }
    if (row.has(info::fields::condition::marks)) target.condition_mark = true;
    // Only a first-time condition touches the controller. The step flag is set only if giver and
    // target are on the same side by side_of.
    if (dc::is_npc(u) && !held_before) {
      if (row.id() == 0x24000008) u.controller().mark = 0;
      if (row.id() == 0x24000009 && giver && dc::side_of(*giver) == dc::side_of(u))
        u.ai_controller->step_flags[6] = true;
    }
  }
  if (action.order) {
    auto shown = [](const basic_string_t<char>* t) { return t && t->c_str() && *t->c_str(); };
    // The text before is logged whether or not the condition was added, the text after only if it
    // was. Both come ahead of the condition's own message from report_condition_added.
    if (shown(pre_text)) step::push_show_log4(*action.order, *pre_text);
    if (added.inserted && shown(post_text)) step::push_show_log4(*action.order, *post_text);
  }
  if (added.hug && giver) {
    // The giver turns to its partner, and the order's user direction must follow because the order
    // holds its own copy. The turned mark is set only if that copy really changes.
    if (added.hug_direction >= 0 && added.hug_direction <= 7) giver->dir = added.hug_direction;
    if (action.order) {
      if (action.order->user_direction != giver->dir) {
        action.order->user_direction = giver->dir;
        action.order->user.turned = 1;
      }
      auto so = std::make_unique<act::begin_hug_so>();
      so->unit = giver->id;
      so->partner = u.id;
      action.order->suborders.push_back(std::move(so));
    }
  }
  report_condition_added(action, target, row, before, show_renewal, act_unit);
  if (added.inserted) target.touched = true;
  return out;
}

// Gives a condition at level 0 without surrounding texts, so a duration from the table uses the
// first three pairs. It returns the handled field, not inserted.
bool give_condition(action_t& action, act::unit_t& act_unit, combatant_t& target, const info::conditioninf_t& row,
                    std::int32_t duration, std::int32_t bonus, bool show_renewal) {
  return inflict_condition(action, act_unit, target, row, 0, duration, bonus, show_renewal, nullptr, nullptr).handled;
}

// Returns 2 for a static candidate, one that already holds the condition, or one on the same side
// with full immunity, and 0 otherwise. Immunity is not looked at when only one of the two has
// friend flags; such a candidate gives 0.
std::int32_t condition_usable(const unit::unit_t& user, const unit::unit_t& candidate, const info::skillinf_t& row,
                              std::int32_t) {
  const condition_id id = row.get(info::fields::condition_params::condition);
  if (candidate.is_static() || candidate.find_int_record(id)) return 2;
  const info::conditioninf_t* cond = info::condition_table().find(id);
  if (((dc::friend_of(user) == 0) != (dc::friend_of(candidate) == 0)) || !cond) return 0;
  const std::int32_t cls = type_class_of(candidate);
  for (const auto& e : passive_list(candidate, 3)) {
    const std::int32_t a = e.row->value_a();
    if (a != id && !(a == dc::kAnyValue && cond->has(info::fields::condition::any_immunity))) continue;
    if (class_column(*e.row, cls) >= 1.0) return 2;
  }
  return 0;
}

// --- condition_t ---

condition_t::condition_t(act::action_t* order_record, combatant_t* user_record, item_pool_t* item_pool,
                         skill_use_t* use_record, const info::skillinf_t* effect_row,
                         const info::skillinf_t* lead_row)
    : base_add_condition_t(order_record, user_record, item_pool, use_record, effect_row, lead_row),
      params_row(effect_row) {}

// NaN marks a chance as unset. The far chance applies when it is set and the units do not touch;
// otherwise the near chance is used, and with neither set the result is 0 without a roll. From 100
// up the condition takes regardless of partial immunity; from 1.0 up it merely passes on to that
// roll.
std::int32_t condition_t::condition_refusal(act::unit_t&, combatant_t& target) {
  const double far_chance = params_row->get(info::fields::condition_params::far_chance);
  const double near_chance = params_row->get(info::fields::condition_params::near_chance);
  bool touches = false;
  if (user && user->unit && target.unit) {
    const unit::area_t& a = *user->unit->area();
    const unit::area_t& b = *target.unit->area();
    // The user's area is widened by one on each side, so diagonal neighbours count as touching.
    // With the user spanning x 3 to 4, a target from 4 to 5 touches on that axis, and one from 5
    // to 6 does not.
    touches = a.x0 - 1 < b.x1 && b.x0 < a.x1 + 1 && a.y0 - 1 < b.y1 && b.y0 < a.y1 + 1;
  }
  double q = 0.0;
  if (!std::isnan(far_chance) && !touches) q = far_chance;
  else if (!std::isnan(near_chance)) q = near_chance;
  else return 0;
  if (q >= 100.0) return 1;
  const condition_id id = params_row->get(info::fields::condition_params::condition);
  if (user && user->unit && user->unit->has_passive(100)) {
    const double q0 = q;
    for (const auto& e : passive_list(*user->unit, 100)) {
      const std::int32_t a = e.row->value_a();
      // Here kind 100 rows raise the chance, each by a share of the starting value: q0 = 0.2 with
      // X = 3 gives 0.6. This comes after the test for 100, so a raised chance does not reach the
      // sure result.
      if ((a == id || a == dc::kAnyValue) && e.row->x() != 0.0) q += (e.row->x() - 1.0) * q0;
    }
  }
  condition_pair_state(*target.unit);  // marks the record changed
  if (q >= 1.0) return 0;
  if (q > 0.0) return condition_pair_chance(*target.unit, q) ? 0 : -1;
  return -1;
}

// Keeps one verdict per unit, so is_hit and a later apply agree and the target is not rolled
// twice. Applicability is tested afresh each time, since it can change between the calls. The key
// is the unit and not the condition: two reflected variants tried on the user share one verdict.
bool condition_t::condition_check(combatant_t& target, const info::conditioninf_t* row) {
  if (!condition_applicable(target, row)) return false;
  const auto it = hit_cache.find(target.unit.get());
  if (it != hit_cache.end()) return it->second != 0;
  const bool takes = condition_takes(*this, target, *row, false);
  hit_cache[target.unit.get()] = takes ? 1 : 0;
  return takes;
}

bool condition_t::is_hit(combatant_t& target) {
  const info::conditioninf_t* cond = info::condition_table().find(params_row->get(info::fields::condition_params::condition));
  // When the condition will be reflected, the target's own roll does not matter, so only
  // applicability is checked; apply then rolls against the user.
  if (cond && cond->has_variants() && reflect_verdict(target) != 0)
    return condition_applicable(target, cond);
  return condition_check(target, cond);
}

bool condition_t::apply(act::unit_t& act_unit, combatant_t& target) {
  if (act_unit.outcome <= 1 || !target.unit || target.unit->life() < 1.0 || dc::row_static(*target.unit))
    return false;
  const info::conditioninf_t* cond = info::condition_table().find(params_row->get(info::fields::condition_params::condition));
  if (!cond) return false;
  bool any = false;
  auto give = [&](combatant_t& who, act::unit_t& part, const info::conditioninf_t& row) {
    // The duration is read for the class of the unit that receives the condition, which is the
    // user when it is reflected.
    const std::int32_t c = dc::duration_class(*who.unit, row);
    std::int32_t duration =
        params_row->element<std::int32_t>(info::fields::condition_params::durations, static_cast<std::size_t>(c));
    const double extra = params_row->get(info::fields::condition_params::extra_duration);
    // The table sentinel must reach inflict_condition unchanged, so no extra is added to it. A
    // duration of 5 with an extra of 3 becomes 5 plus a draw between 0 and 2. The cap keeps an
    // unlimited duration from growing past its constant.
    if (duration != kDurationFromTable && extra > 0.0) {
      const std::int32_t top = to_i32_sat(extra);
      if (top > 0) {
        const std::int64_t d = static_cast<std::int64_t>(duration) +
                               dungeon_random_between(dungeon_random_t::duration, 0, top - 1);
        duration = static_cast<std::int32_t>(std::min<std::int64_t>(d, kUnlimitedDuration));
      }
    }
    basic_string_t<char> pre;
    const std::int32_t pre_id = to_i32_sat(params_row->get(info::fields::condition_params::item_text));
    if (pre_id != 0 && use && use->item_id != 0) {
      text_builder_t b;
      expand_text_tags(b, pre_id, 0);
      unit::unit_colored_name(b, *who.unit);
      b.replace_name_placeholder(use->item_id);
      pre = to_narrow_text(b.text);
    }
    inflict_condition(*this, part, who, row, params_row->get(info::fields::condition_params::level), duration, 0, true, &pre, nullptr);
    any = true;
    if (row.id() == 0x24000012 && dc::is_npc(*who.unit)) who.unit->ai_controller->countdown = data::config_int(173, 12);
  };
  if (cond->has_variants() && reflect_verdict(target) != 0 && user) {
    // A reflected condition gives the user the variants from the row, where 0 marks an empty
    // place. The target gets nothing in this branch.
    for (const condition_id v : {cond->get(info::fields::condition::reflected_a), cond->get(info::fields::condition::reflected_b)}) {
      if (v == 0) continue;
      const info::conditioninf_t* variant = v == cond->id() ? cond : info::condition_table().find(v);
      if (variant && condition_check(*user, variant)) give(*user, act_unit, *variant);
    }
  } else if (condition_check(target, cond)) {
    give(target, act_unit, *cond);
  } else if (act_unit.outcome == 0) {
    act_unit.outcome = 1;
  }
  return any;
}

// --- inflict_t ---

std::int32_t inflict_t::condition_refusal(act::unit_t&, combatant_t& target) {
  // Relies on copied, the passive row now being tried, which the callers set before
  // condition_takes and clear after their loops. Without it there is no chance to read and the
  // result is 0.
  if (!copied || !target.unit) return 0;
  const double q = class_column(*copied, type_class_of(*target.unit));
  if (q >= 100.0) return 1;
  condition_pair_state(*target.unit);
  if (q >= 1.0) return 0;
  return condition_pair_chance(*target.unit, q) ? 0 : -1;
}

bool inflict_t::apply(act::unit_t& act_unit, combatant_t& target) {
  if (act_unit.outcome <= 1 || !target.unit || target.unit->life() < 1.0 || dc::row_static(*target.unit) ||
      (use && use->free_use) || !user || !user->unit)
    return false;
  passive_list_t rows;
  const data::item_t* item = use ? use->used_item.lock().get() : nullptr;
  const info::unitinf_t* item_row = item ? info::unit_table().find(item->id) : nullptr;
  // A used item of type 6 or 7 brings its own kind 2 passives in place of the user's, provided
  // there is a lead effect.
  if (lead_effect && item_row && (item_row->type() == 6 || item_row->type() == 7)) {
    for (const auto& [row, count] : data::item_passives_t::passive_counts(*item, 2, 0, true))
      if (row) rows.push_back({row, count});
  } else {
    rows = passive_list(*user->unit, 2);
  }
  bool any = false;
  for (const auto& e : rows) {
    copied = e.row;
    const info::conditioninf_t* cond = info::condition_table().find(e.row->value_a());
    if (!condition_applicable(target, cond)) continue;
    if (cond->has_variants() && reflect_verdict(target) != 0) continue;
    // A passive held several times gets that many tries, ending at the first success, so the
    // condition is given once per row. Two tries at 0.3 with no immunity succeed with 1 - 0.7 *
    // 0.7 = 0.51.
    for (std::int32_t i = 0; i < e.count; ++i) {
      if (!condition_takes(*this, target, *cond, false)) continue;
      give_condition(*this, act_unit, target, *cond, kDurationFromTable, e.row->value_b(), true);
      any = true;
      break;
    }
  }
  copied = nullptr;
  if (any && effect && effect->get(info::fields::skill_params::first) != 0) target.refresh_conditions = true;
  return any;
}

// The user's kind 62 passives put conditions on the user itself before the use is computed, with
// one try per row whatever its count. It returns true in each case, so it does not hold up the
// use.
bool inflict_t::global_before_compute(combatant_list_t&) {
  if (!user || !user->unit || !user->unit->has_passive(62) || !order) return true;
  for (const auto& e : passive_list(*user->unit, 62)) {
    const info::conditioninf_t* cond = info::condition_table().find(e.row->value_a());
    if (!condition_applicable(*user, cond)) continue;
    copied = e.row;
    if (condition_takes(*this, *user, *cond, false)) {
      give_condition(*this, order->user, *user, *cond, kDurationFromTable, 0, false);
      user->refresh_conditions = true;
    }
  }
  copied = nullptr;
  return true;
}

// --- answers to given conditions ---

void refresh_condition_display(act::action_t& order, combatant_t& combatant) {
  combatant.refresh_conditions = false;
  if (combatant.unit) step::push_actor_condition_part(order, *combatant.unit, 0);
}

// Answers bad conditions gained during the use with the conditions of the unit's kind 114
// passives. The text is built before the loop, because the conditions given there may themselves
// change the bad id and count.
void bad_condition_t::answer_bad_conditions(combatant_t& c) {
  if (c.bad_condition_id == 0 || !c.unit || !c.unit->has_passive(114) || !order) return;
  act::unit_t& part = *unit_part_for(*this, *c.unit);
  text_builder_t b;
  expand_text_tags(b, c.bad_condition_count <= 1 ? 212 : 213, 0);
  unit::unit_colored_name(b, *c.unit);
  b.replace_placeholder_str(placeholder_str, *bt_text_find(1, c.bad_condition_id), nullptr);
  basic_string_t<char> text = to_narrow_text(b.text);
  bool any = false;
  for (const auto& e : passive_list(*c.unit, 114)) {
    const info::conditioninf_t* row = info::condition_table().find(e.row->value_a());
    if (!row) continue;
    const inflict_result_t r =
        inflict_condition(*this, part, c, *row, e.row->value_b(), kDurationFromTable, 0, true, nullptr, &text);
    if (r.inserted) {
      any = true;
      // The text introduces the answer once. Emptied after the first success, it is skipped by
      // inflict_condition for later rows.
      text = basic_string_t<char>();
    }
  }
  if (any) refresh_condition_display(*order, c);
}

void bad_condition_t::global_after_compute(combatant_list_t& targets, std::int32_t) {
  if (user) answer_bad_conditions(*user);
  for (combatant_t* c : targets)
    if (c) answer_bad_conditions(*c);
}

void hug_condition_t::global_after_compute(combatant_list_t&, std::int32_t) {
  if (!user || !user->began_hug || !user->unit || !user->unit->has_passive(120) || !order) return;
  act::unit_t& part = *unit_part_for(*this, *user->unit);
  bool any = false;
  for (const auto& e : passive_list(*user->unit, 120)) {
    const info::conditioninf_t* row = info::condition_table().find(e.row->value_a());
    if (!row) continue;
    if (inflict_condition(*this, part, *user, *row, e.row->value_b(), kDurationFromTable, 0, true, nullptr, nullptr)
            .inserted) {
      any = true;
      // A part still at outcome 0 is raised to 2 once a condition was added; higher or already
      // decided outcomes are kept.
      if (part.outcome == 0) part.outcome = 2;
    }
  }
  if (any) refresh_condition_display(*order, *user);
}

std::unique_ptr<action_t> make_bad_condition_action(const action_args_t& a) {
  return std::make_unique<bad_condition_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

std::unique_ptr<action_t> make_hug_condition_action(const action_args_t& a) {
  return std::make_unique<hug_condition_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

std::unique_ptr<action_t> make_condition_action(const action_args_t& a) {
  return std::make_unique<condition_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

std::unique_ptr<action_t> make_inflict_action(const action_args_t& a) {
  return std::make_unique<inflict_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

}  // namespace varune::battle::logic

/*
 * Works out one attack effect on one target and applies it. The action's execute() drops evaded
 * targets, reads both lives, runs compute_damage() for the user or for each neighbour of the
 * target, and hands the total to apply_attack_damage(), with the two sides swapped when the attack
 * is reflected. That step writes the new life, logs the hit and starts the follow-ups: shaken-off
 * conditions, drains, counterattack and requests left on the target's combatant record. Passives
 * are read through a passive_view_t, which a thrown item can replace for the rest of the hit. The
 * draws share the dungeon's random streams, so their number and order are part of the behaviour.
 */
#include "battle/logic/actions/attack.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "battle/act/units.h"
#include "data/game_ports.h"
#include "battle/records/btText.h"
#include "battle/logic/actions/condition.h"
#include "battle/unit/controllers.h"
#include "battle/logic/dungeon_random.h"
#include "battle/ports/turn_step.h"
#include "battle/logic/hit_tests.h"
#include "battle/step/order_makers.h"
#include "battle/logic/state_orders.h"
#include "battle/scene/system.h"
#include "battle/unit/hug.h"
#include "battle/unit/names.h"
#include "battle/unit/player.h"
#include "battle/unit/unit.h"
#include "data/config_rules.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/item_lists.h"
#include "data/item_passives.h"
#include "data/passive_sets.h"
#include "vlib/convert.h"
#include "vlib/log_stream.h"

namespace varune::battle::logic {

namespace detail_attack {

// A marker in the rows' value columns. Kinds 5 and 6 take it as a match for anything, condition
// rows as "some held condition with the flag", while the guard rows of kind 21 take it in value_b
// as a row to skip.
constexpr std::int32_t kAnyValue = std::numeric_limits<std::int32_t>::min();
// The smallest normal positive double. As a lower bound for a divisor it turns 0 / 0 into 0 /
// tiny, which is 0 instead of NaN.
constexpr double kTiny = 2.2250738585072014e-308;

void log_line(const std::string& text) { LOG::logstream() << ("battle\\logic: " + text + "\r\n") << std::flush; }

// A static object, because callers keep a reference to it beyond this call.
const data::passive_set_t& empty_source() {
  static const data::passive_set_t empty;
  return empty;
}

std::uint8_t friend_of(const unit::unit_t& u) { return u.type_word().friend_flags(); }
std::uint8_t foe_of(const unit::unit_t& u) { return u.type_word().foe_flags(); }
// The controller is part of the test, so code that has passed it may dereference ai_controller
// without a check of its own.
bool is_npc(const unit::unit_t& u) { return unit::is_npc_class(u.unit_class) && u.ai_controller != nullptr; }
bool row_static(const unit::unit_t& u) { return u.current_row && u.current_row->has(info::fields::creature::standing); }
bool row_breakable(const unit::unit_t& u) { return u.current_row && u.current_row->has(info::fields::placed::breakable); }
bool reacts(const act::unit_t& part) { return part.info && part.info->has(info::fields::placed::reacts); }

double sum_count_y(const passive_list_t& list) {
  double s = 0.0;
  for (const auto& e : list) s += e.count * static_cast<double>(e.row->y());
  return s;
}

// The smallest negative and the largest non-negative of the values.
double extremes(const std::vector<double>& values) {
  // Bonuses of this sort don't stack: {-0.3, -0.1, 0.2, 0.5} gives -0.3 + 0.5 = 0.2. An empty list
  // gives 0.
  double low = 0.0, high = 0.0;
  bool any_high = false;
  for (double v : values) {
    if (v < 0.0) {
      low = std::min(low, v);
    } else if (!any_high || v > high) {
      high = v;
      any_high = true;
    }
  }
  return low + high;
}

// The largest positive and the smallest negative.
double signed_extremes(const std::vector<double>& values) {
  // A NaN fails both comparisons here and is left out of the result, unlike in extremes(), where
  // it can become the high value.
  double low = 0.0, high = 0.0;
  for (double v : values) {
    if (v > 0.0) high = std::max(high, v);
    if (v < 0.0) low = std::min(low, v);
  }
  return low + high;
}

// A unit without a condition map holds nothing, and an entry may lack its condition row, so both
// pointers are tested.
bool holds_condition_flag(const unit::unit_t& u, info::fields::flag_t flag) {
  const unit::condition_map_t* map = u.conditions();
  if (!map) return false;
  for (const auto& [kind, entry] : *map)
    if (entry.condition && entry.condition->has(flag)) return true;
  return false;
}

bool holds_any_condition(const unit::unit_t& u) {
  const unit::condition_map_t* map = u.conditions();
  return map && !map->empty();
}

// Steps 10 and 16: the rows of a kind matching the conditions the holder
// holds add their class column.
double condition_rows_bonus(const passive_list_t& rows, const unit::unit_t& holder, std::int32_t victim_class) {
  double m = 0.0;
  for (const auto& e : rows) {
    // The marker value asks for a held condition with the renewal_resisted flag; another value is
    // the id of the one condition that must be held. A matching row adds its column once, whatever
    // its count.
    const std::int32_t a = e.row->value_a();
    const bool match = a == kAnyValue ? holds_condition_flag(holder, info::fields::condition::renewal_resisted) : holder.find_int_record(a);
    if (match) m += class_column(*e.row, victim_class);
  }
  return m;
}

// Tags are expanded first, then the name and the number go into the expanded text. With a null
// unit or number that replacement is skipped.
step::text_t group2_text(std::int32_t id, const unit::unit_t* unit, const std::int32_t* number) {
  text_builder_t b;
  expand_text_tags(b, id, 0);
  if (unit) unit::unit_colored_name(b, *unit);
  if (number) b.replace_num_placeholder(*number);
  return to_narrow_text(b.text);
}

// A log line; a text missing from the table makes none.
void log_text(act::action_t* order, step::text_t&& text) {
  if (order && text.c_str() && *text.c_str()) step::push_show_log4_moved(*order, std::move(text));
}

bool skill_has_name(std::int32_t id) {
  const text_handle_t* t = bt_text_find(1, id);
  return t && t->c_str() && *t->c_str();
}

// The motion record of a subject: the life change it shows on its own.
void record_subject_change(act::unit_t& part, const unit::unit_t& unit, double before, double after, double maximum) {
  // Parts that aren't subjects have no motion record, and nothing is recorded for them.
  auto* subject = dynamic_cast<act::subject_t*>(&part);
  if (!subject) return;
  if (!subject->motion) subject->motion = std::make_unique<act::motion_record_t>();
  act::motion_record_t& m = *subject->motion;
  // The first change of a unit sets "before" and later ones keep it. If a counterattack takes the
  // user from 50 to 40 and a life drain then gives 6 back, the record spans 50 to 46, while delta
  // holds only the last step, +6.
  if (std::isnan(m.change.hp.before) || m.unit != unit.id) m.change.hp.before = before;
  m.unit = unit.id;
  m.change.hp.after = after;
  m.change.hp.maximum = maximum;
  m.change.hp.delta = after - before;
  m.defeat = after < 1.0 ? 1 : 0;
}

}  // namespace detail_attack

namespace da = detail_attack;
namespace attack_fields = info::fields::attack_params;

// --- passive rows ---

passive_list_t passive_list(const unit::unit_t& unit, std::int32_t kind) {
  passive_list_t out;
  const unit::passive_source_t* source = unit.passive_source();
  const unit::condition_map_t* cond = unit.conditions();
  // A player's passive set on a unit without a condition map takes the conditions from the game
  // record's status, so passives granted by conditions still count there.
  if (data::is_player_passive_set(source) && !cond) {
    if (const auto& status = data::game_record().status) cond = &status->passives;
  }
  const data::passive_counts_t counts =
      data::collect_passives(kind, source ? *source : da::empty_source(), cond, nullptr);
  for (const auto& [row, count] : counts)
    if (row) out.push_back({row, count});
  if (const data::append_conditions_t* app = unit.append_conditions()) {
    // Appended rows follow the collected ones as separate entries of count 1; they aren't merged
    // with an equal row already in the list. The order matters to callers that use the first or
    // the last row.
    const auto [first, last] = app->rows.equal_range(kind);
    for (auto it = first; it != last; ++it)
      if (it->second) out.push_back({it->second, 1});
  }
  return out;
}

// Class 0 reads x, 1 reads y and 2 reads z; an unknown class falls back to x.
double class_column(const info::passiveinf_t& row, std::int32_t type_class) {
  switch (type_class) {
    case 1: return static_cast<double>(row.y());
    case 2: return static_cast<double>(row.z());
    default: return static_cast<double>(row.x());
  }
}

// Bit 0x02 outranks the other foe bits: foe flags 0x03 give 2, 0x01 or 0x04 give 1, and no foe bit
// gives 0.
std::int32_t type_class_of(const unit::unit_t& unit) {
  const std::uint8_t foe = da::foe_of(unit);
  return (foe & 0x02) != 0 ? 2 : (foe != 0 ? 1 : 0);
}

// Zero stands for "no type", and the callers test for it before they compare types.
std::int32_t unit_type_of(const unit::unit_t& unit) { return unit.current_row ? unit.current_row->get(info::fields::creature::race_type) : 0; }

bool passive_view_t::has(std::int32_t kind) const {
  // A snapshot answers alone, even when it is empty; the unit's own passives are then out of
  // sight.
  if (has_snapshot_) {
    for (const auto& e : snapshot_)
      if (e.row->kind() == kind) return true;
    return false;
  }
  return unit_ && unit_->has_passive(kind);
}

passive_list_t passive_view_t::list(std::int32_t kind) const {
  if (!has_snapshot_) return unit_ ? passive_list(*unit_, kind) : passive_list_t{};
  passive_list_t out;
  for (const auto& e : snapshot_)
    if (e.row->kind() == kind) out.push_back(e);
  return out;
}

// There is no way back to the unit's passives after this. compute_damage() calls it on the
// caller's view, so the drains that run later with the same view see the thrown item's rows too.
void passive_view_t::replace(passive_list_t snapshot) {
  snapshot_ = std::move(snapshot);
  has_snapshot_ = true;
}

// --- thrown items ---

double thrown_item_power(const data::item_t& item, const unit::stats_t& thrower) {
  // Four values are filled from the item's passives, scaled by the thrower's first four stats. The
  // item's type then picks one of them.
  double values[4] = {0.0, 0.0, 0.0, 0.0};
  const double scale[4] = {thrower[0], thrower[1], thrower[2], thrower[3]};
  data::item_passives_t::add_to_values(item, values, scale, false);
  // Type 7 depends on its parameter: bit 0x10 picks the fourth value, otherwise it counts like
  // type 6. Types not listed give 0, so the caller's damage is then offset * scale alone.
  switch (data::item_rules_t::type(item)) {
    case 6: return values[1];
    case 7: return (data::item_rules_t::parameter(item) & 0x10) != 0 ? values[3] : values[1];
    case 8: return values[2];
    default: return 0.0;
  }
}

// The result is -1 for "no element". The first effect row of kind 2 decides, and its -2, which
// elsewhere means the weapon's element, is folded into -1 because no weapon is involved.
std::int32_t thrown_item_element(const data::item_t& item) {
  const info::skillinf_t* own = info::skill_table().find(item.id);
  if (!own) return -1;
  for (const info::skillinf_t* r : effect_rows(*own)) {
    if (r->effect_kind() != 2) continue;
    const std::int32_t element = r->get(attack_fields::element);
    return element == -2 ? -1 : element;
  }
  return -1;
}

passive_list_t item_passive_list(const data::item_t& item) {
  // Row -> count, in table order.
  std::map<const info::passiveinf_t*, std::int32_t> counts;
  // Several entries can point to the same row; their counts are added up so that the row appears
  // once.
  for (const auto& [kind, entry] : data::item_passives_t::passives(item, 0, true))
    if (entry.first.row) counts[entry.first.row] += static_cast<std::int32_t>(entry.second);
  passive_list_t out;
  for (const auto& [row, count] : counts) out.push_back({row, count});
  return out;
}

// --- small rules ---

double guard_share(std::int32_t guard, std::int32_t miss, std::int32_t critical) {
  // Below a total of 100 the percentage is used as it stands: 20, 30, 10 gives 0.2. From 100 on
  // the miss part leaves the divisor and the rest are weights: 20, 60, 20 gives 20 / 40 = 0.5.
  if (guard + miss + critical < 100) return guard / 100.0;
  return guard / std::max(static_cast<double>(guard + critical), da::kTiny);
}

double critical_share(std::int32_t guard, std::int32_t miss, std::int32_t critical) {
  // The same split as guard_share(), for the critical part: guard 10, miss 60, critical 30 add up
  // to 100 and give 30 / 40 = 0.75.
  if (guard + miss + critical < 100) return critical / 100.0;
  return critical / std::max(static_cast<double>(guard + critical), da::kTiny);
}

double all_nines_above(double v) {
  // The next power of ten above v, found without log10's rounding.
  double p = 1.0;
  // 250 leads to p = 1000 and a result just under it, so 999 once the fraction is dropped. An
  // exact power moves on: 1000 leads to just under 10000. Values below 1 give just under 1, and
  // the bound on p ends the loop for huge or infinite input.
  if (v >= 1.0) {
    while (p <= v && p < 1e308) p *= 10.0;
  }
  return std::nextafter(p, 0.0);
}

// --- the damage formula ---

bool compute_damage(double& damage, bool& item_flag, const damage_args_t& a, bool* critical_out) {
  // The attacker, the victim, both units and the row must be set; the other arguments may be null
  // and switch parts of the formula off. Besides the two results the call may write act_unit's
  // critical and outcome, add messages to the victim and replace the view. The steps build on each
  // other, with clamps in between, so they can't be reordered freely.
  const combatant_t& A = *a.attacker;
  combatant_t& V = *a.victim;
  const unit::unit_t& au = *A.unit;
  const unit::unit_t& vu = *V.unit;
  passive_view_t own(&au);
  passive_view_t& view = a.view ? *a.view : own;
  const std::uint8_t flags_a = a.row->get(attack_fields::flags_a), flags_b = a.row->get(attack_fields::flags_b),
                     flags_c = a.row->get(attack_fields::flags_c);
  const std::uint8_t flags_g = a.row->skill_class().c0, flags_h = a.row->skill_class().c1;
  std::uint8_t b0 = flags_a;
  // The shift moves bit 0x02 into the place of 0x01, so for such a unit an attack flagged 0x02
  // counts as physical. Only b0 is shifted; later tests on flags_a see the row's own bits.
  if (au.current_row && au.current_row->has(info::fields::creature::shifted_attack)) b0 = static_cast<std::uint8_t>(b0 >> 1);
  const bool physical = (b0 & 0x01) != 0;
  const std::int32_t target_type = a.row->get(attack_fields::target_type);
  const std::int32_t guard_pc = a.row->get(attack_fields::guard_percent);
  const std::int32_t miss_pc = a.row->get(attack_fields::miss_percent);
  const std::int32_t critical_pc = a.row->get(attack_fields::critical_percent);
  const double scale = a.row->get(attack_fields::scale), offset = a.row->get(attack_fields::offset), power = a.row->get(attack_fields::power);
  const bool no_lead = a.lead == nullptr;
  const bool no_free = a.free_use == nullptr;
  const std::int32_t vclass = V.type_class;
  const std::uint8_t v_friend = da::friend_of(vu), v_foe = da::foe_of(vu);

  // 1-3.
  std::int32_t element = a.row->get(attack_fields::element);
  // -2 means "the element of the user's weapon".
  if (element == -2) element = au.weapon_id();
  // Fixed attacks, and those that follow a lead effect, don't have the victim's value 16
  // subtracted in step 6.
  const bool fixed = (flags_a & 0x80) != 0 || !no_lead;
  // 0 is the ordinary case. Flag 0x40 makes it -1, or 1 if the view holds kind 37. A negative sign
  // skips scale, offset and power, and leaves the victim alive in step 25.
  std::int32_t sign = 0;
  if ((flags_a & 0x40) != 0) sign = view.has(37) ? 1 : -1;

  // 4. The base damage.
  item_flag = false;
  // The offset is added before scaling here: power 12, offset 3 and scale 2 give 30, where the
  // ordinary branch would give 27. The view must be replaced before the steps below, which then
  // read the item's passives instead of the thrower's.
  if ((flags_b & 0x20) != 0 && !no_lead && a.item) {
    damage = (thrown_item_power(*a.item, A.base_stats) + offset) * scale;
    item_flag = true;
    element = thrown_item_element(*a.item);
    view.replace(item_passive_list(*a.item));
  } else if ((flags_b & 0x08) != 0) {
    // A placeholder of great size; the branch for the same flag in steps 22-24 puts in a value
    // based on the victim's maximum life.
    damage = static_cast<double>(FLT_MAX);
  } else if ((flags_a & 0x10) != 0) {
    damage = offset;
  } else {
    // k is the number of the unit value the damage is based on. The tests go by priority, so a row
    // with both 0x04 and 0x02 uses 19.
    std::int32_t k = 2;
    if ((flags_b & 0x10) != 0) k = 28;
    else if ((flags_a & 0x04) != 0) k = 19;
    else if ((flags_a & 0x08) != 0) k = 23;
    else if ((flags_a & 0x02) != 0) k = 4;
    double base = 0.0;
    if (!no_free) {
      // The weapon lookup may itself have returned -2, which would leave the marker in place; a
      // free use then has no element.
      if (element == -2) element = -1;
      double stats[4] = {0.0, 0.0, 0.0, 0.0};
      // The floor's level, at least 1.
      const std::int32_t level = au.system ? std::max(1, au.system->floor_entry.floor_level) : 1;
      data::unit_growth_value(stats, level, false, false, false, *a.free_use);
      // Only k from 1 to 4 has a growth stat behind it, so another k gives a base of 0.
      base = (k >= 1 && k <= 4) ? stats[k - 1] : 0.0;
    } else {
      base = read_unit_value(A, V, k, 0.0);
      if ((da::friend_of(au) & 0x01) != 0 && k == 2) {
        // Kind 61 rows give a share (y) and a flat part (x): base 50 with shares of 0.2 and a flat
        // 3 becomes 50 * 1.2 + 3 = 63. For a negative base the share's sign is turned, so a
        // positive share raises it as well: -10 becomes -8.
        double pa = 0.0, pb = 0.0;
        for (const auto& e : view.list(61)) {
          pa += e.count * static_cast<double>(e.row->y());
          pb += e.count * static_cast<double>(e.row->x());
        }
        if (pa != 0.0) base = base * (1.0 + (base < 0.0 ? -pa : pa));
        if (pb != 0.0) base = base + pb;
      }
      if ((flags_c & 0x04) != 0 && au.unit_class == unit::unit_class_t::player && (da::friend_of(au) & 0x01) != 0)
        base = base * std::max(1.0, read_unit_value(A, A, 11, 0.0));
    }
    damage = sign >= 0 ? scale * base + offset : base;
    item_flag = (flags_g & 0x80) != 0;
  }

  // 5. Critical.
  bool critical = false;
  bool guarded = false;
  // Critical, guard and the subtraction of value 16 need an act_unit. Surrounding attackers and
  // counterattacks pass none, so their damage skips this whole block.
  if (a.act_unit) {
    const bool no_critical = (flags_b & 0x08) != 0 || (v_foe & 0x06) != 0 || (v_friend & 0x0C) != 0 || !no_free;
    const std::int32_t vtype = unit_type_of(vu);
    // The cases below exclude each other, first match wins: barred, certain against the row's
    // target type, the row's own percentage, the configured chance, and last the attacker's
    // passives for physical attacks.
    if (no_critical) {
    } else if ((flags_b & 0x01) != 0 && vtype != 0 && target_type == vtype) {
      critical = true;
    } else if (critical_pc != 0) {
      critical = dungeon_random_chance(dungeon_random_t::critical, critical_share(guard_pc, miss_pc, critical_pc));
    } else if ((flags_b & 0x80) != 0) {
      critical = dungeon_random_chance(dungeon_random_t::critical, data::config_real(63, 0.0));
    } else if (physical) {
      if (vtype != 0 && view.has(71)) {
        for (const auto& e : view.list(71))
          if (e.row->value_a() == vtype) critical = true;
      }
      // Kind 80 on the victim blocks the critical chances of kind 20, but not the certain
      // criticals of kind 71 above.
      if (!critical && view.has(20) && !vu.has_passive(80)) {
        if ((flags_g & 0x80) == 0) dungeon_random_advance(dungeon_random_t::critical);
        for (const auto& e : view.list(20)) {
          double q = class_column(*e.row, type_class_of(vu));
          if (a.strong) q = q * static_cast<double>(data::config_float(64, 1.0f));
          if (q <= 0.0) continue;
          // Each copy of a row draws separately until one succeeds: three copies at 0.1 give 1 -
          // 0.9 * 0.9 * 0.9 = 0.271.
          for (std::int32_t i = 0; i < e.count && !critical; ++i)
            critical = dungeon_random_chance(dungeon_random_t::critical, q);
          if (critical) break;
        }
      }
    }
    a.act_unit->critical = critical;

    // 6. Guard.
    if (!critical && a.action && a.action->guard_check(V, item_flag, view)) {
      guarded = true;
      a.act_unit->outcome = 3;
      damage = damage + data::config_real(151, 0.0);
    } else if (!fixed) {
      // Half of value 16 comes off: damage 40 against a value of 20 leaves 30.
      damage = damage - 0.5 * read_unit_value(A, V, 16, 0.0);
    }
  }

  // 7-9.
  damage = std::max(damage, 1.0);
  // m gathers the bonuses as a sum around 1, so two bonuses of 0.2 give 1.4 and not 1.44.
  double m = 1.0;
  std::int32_t vt = unit_type_of(vu);
  // Kind 30 changes the victim's type for the bonuses of these steps only; the critical test and
  // the immunity in step 28 use the type from the unit's row.
  if (vu.has_passive(30)) vt = 0x28000001;
  if (physical && view.has(57) && vt != 0) {
    for (const auto& e : view.list(57))
      if (e.row->value_a() == vt) m += e.count * static_cast<double>(e.row->y());
  }
  if ((flags_c & 0x20) != 0 && target_type != 0 && target_type == vt) m += data::config_real(69, 0.0);
  // 10.
  if (no_lead && no_free && physical && da::holds_any_condition(au)) m += da::condition_rows_bonus(view.list(63), au, vclass);
  // 11.
  if (no_lead && no_free) {
    // Kind 6 rows can be tied to this skill row by value_b. The matching values are collected
    // first because only the strongest bonus and the strongest penalty count.
    std::vector<double> ys;
    for (const auto& e : view.list(6)) {
      const std::int32_t b = e.row->value_b();
      if (b != da::kAnyValue && b != a.row->id()) continue;
      const std::int32_t va = e.row->value_a();
      if ((va == 1 && physical) || (va == 3 && (flags_a & 0x02) != 0)) ys.push_back(e.row->y());
    }
    m += da::extremes(ys);
  }
  // 12.
  double t = m;
  {
    std::vector<double> ys;
    for (const auto& e : passive_list(vu, 7)) ys.push_back(e.row->y());
    t += da::extremes(ys);
  }
  if (guarded) t += data::config_real(150, 0.0);
  // 13.
  const double x = sign >= 0 ? (power < 1.0 ? power * t : (power - 1.0) + t) : t;
  damage = std::max(x * damage, 1.0);
  // 14.
  if (no_free) {
    // Kind 31 rows name up to four attackers by id, and a row counts if one of them is this
    // attacker. Penalties can take the damage down to 0 here, below the minimum of 1 used before.
    double r = 1.0;
    const std::int32_t aid = au.current_row ? au.current_row->id() : 0;
    for (const auto& e : passive_list(vu, 31)) {
      const auto* row = e.row;
      if (row->value_a() == aid || row->value_b() == aid || row->value_c() == aid || row->value_d() == aid)
        r += e.count * static_cast<double>(row->y());
    }
    damage = std::max(r * damage, 0.0);
  }
  // 15. The element factor.
  if (!a.reflected && element >= 0 && element <= 2) {
    // R sums the victim's resistances and N those with a negative value_b, which count twice over.
    // Rows with a positive value_b are passed by.
    double R = 0.0, N = 0.0;
    for (const auto& e : passive_list(vu, 5)) {
      if (e.row->value_a() != element && e.row->value_a() != da::kAnyValue) continue;
      const double w = e.count * class_column(*e.row, vclass);
      if (e.row->value_b() <= 0) R += w;
      if (e.row->value_b() < 0) N += w;
    }
    // For N = 0.5 alone, R becomes 0.5 + 0.5 * 0.5 = 0.75, which leaves a quarter of the damage,
    // the same as halving it twice.
    if (N != 0.0) R = R + (1.0 - N) * N;
    double att = 0.0;
    if (no_lead && no_free) {
      for (const auto& e : view.list(4))
        if (e.row->value_a() == element) att += e.count * class_column(*e.row, vclass);
    }
    // With att = 0.3 and R = 0.75 the factor is 0.55. If R exceeds 1 + att it turns negative, and
    // so does the damage, which is why later steps test for damage > 0.
    damage = (att - R + 1.0) * damage;
  }
  // 16.
  {
    // As with m above, the attacker's and the victim's shares are added into one factor before it
    // is applied.
    double r = 1.0;
    if (no_lead && no_free) {
      for (const auto& e : view.list(8)) {
        if (e.row->value_a() == 1 && !item_flag) continue;
        r += e.count * static_cast<double>(e.row->y());
      }
    }
    r += da::sum_count_y(passive_list(vu, 9));
    if (da::holds_any_condition(vu)) r += da::condition_rows_bonus(passive_list(vu, 72), vu, vclass);
    if (no_free) {
      // Kind 79 works only while the holder's sight is above 0; x applies when it attacks and y
      // when it is hit. controller() can't be called on a const unit, hence the cast.
      if (view.has(79) && const_cast<unit::unit_t&>(au).controller().sight > 0) {
        std::vector<double> v;
        for (const auto& e : view.list(79)) v.push_back(e.count * static_cast<double>(e.row->x()));
        r += da::signed_extremes(v);
      }
      if (vu.has_passive(79) && const_cast<unit::unit_t&>(vu).controller().sight > 0) {
        std::vector<double> v;
        for (const auto& e : passive_list(vu, 79)) v.push_back(e.count * static_cast<double>(e.row->y()));
        r += da::signed_extremes(v);
      }
    }
    damage = r * damage;
  }
  // 17-18.
  auto attacker_kind_factor = [&](std::int32_t k) {
    // Only the last row that qualifies has an effect: damage 100 with y = 0.25 and x = 5 becomes
    // 130. A row with value_a 1 needs both bits of 0x0C in the skill's class.
    if (!view.has(k)) return;
    const passive_list_t rows = view.list(k);
    const info::passiveinf_t* last = nullptr;
    for (const auto& e : rows) {
      if (e.row->value_a() == 1 && !((flags_h & 0x0C) == 0x0C)) continue;
      last = e.row;
    }
    if (last) damage = damage * (1.0 + last->y()) + last->x();
  };
  auto victim_kind_factor = [&](std::int32_t k) {
    // The same rule for the victim, without a condition on the rows: the last one listed counts.
    if (!vu.has_passive(k)) return;
    const passive_list_t rows = passive_list(vu, k);
    if (!rows.empty()) damage = damage * (1.0 + rows.back().row->y()) + rows.back().row->x();
  };
  if (damage > 0.0) {
    if ((flags_a & 0x01) != 0) attacker_kind_factor(96);
    else if ((flags_a & 0x02) != 0) attacker_kind_factor(97);
  }
  // Tested again because the attacker's row may have taken the damage to 0 or below.
  if (damage > 0.0) {
    if (vu.hug || !vu.hug_partner.expired()) victim_kind_factor(75);
    if ((flags_a & 0x01) != 0) victim_kind_factor(88);
    else if ((flags_a & 0x02) != 0) victim_kind_factor(89);
    // Doubling and halving cancel out when both apply, and the damage is then left alone.
    double f = 1.0;
    if ((flags_c & 0x02) != 0 && da::holds_condition_flag(au, info::fields::condition::bad)) f = 2.0;
    if ((flags_b & 0x04) != 0) f = f * 0.5;
    if (f != 1.0) damage = damage * f;
  }
  // 19. Difficulty.
  const info::difficultyinf_t* difficulty = vu.system ? vu.system->difficulty : nullptr;
  if (difficulty) {
    const double d = difficulty->get(v_foe == 0 ? info::fields::difficulty::damage_factor
                                                    : info::fields::difficulty::foe_damage_factor);
    // Kind 101 on the victim keeps a difficulty from lowering the damage, but not from raising it.
    if (d > 1.0 || (d < 1.0 && !vu.has_passive(101))) damage = std::max(d * damage, 1.0);
  }
  // 20.
  if (damage > 0.0 && element >= 0 && element <= 2) {
    // The sum is the factor itself, not a bonus on top of 1: a single row with x = 2 doubles the
    // damage. A sum of 0 means no row applies and changes nothing.
    double e_sum = 0.0;
    for (const auto& e : passive_list(vu, 44))
      if (e.row->value_a() == element) e_sum += e.count * static_cast<double>(e.row->x());
    if (e_sum != 0.0) damage = damage * e_sum;
  }
  // 21. Rounding toward zero, the magnitude kept below 2^31 + 1.
  if (std::isnan(damage)) da::log_line("a damage that is not a number was counted as 0");
  damage = trunc_magnitude(damage);
  // 22-24.
  if ((flags_b & 0x40) != 0) damage = 1.0;
  if (critical_out) *critical_out = critical;
  if (critical) {
    // A critical takes at least the victim's whole life and shows as nines: damage 180 against a
    // maximum of 250 becomes just under 1000.
    damage = all_nines_above(std::max({damage, V.max_life, a.victim_life}));
  } else if ((flags_b & 0x08) != 0) {
    // Just under the next whole number: a maximum of 50 gives just under 51, which shows as 50
    // once truncated.
    damage = std::max(V.max_life, std::nextafter(std::floor(V.max_life + 1.0), 0.0));
  }
  // 25-26.
  const std::uint32_t difficulty_flags = difficulty ? difficulty->get(info::fields::difficulty::flags) : 0u;
  // Three reasons to spare the victim. Damage 45 against a life of 30 is cut to about 29; the tiny
  // excess over 1 is there because a life below 1.0 counts as defeat further on.
  if (sign < 0 || (flags_c & 0x01) != 0 || ((difficulty_flags & 0x04) != 0 && v_friend != 0)) {
    if (a.victim_life - damage < 1.0) damage = a.victim_life - 1.0000000000000002;
  }
  if ((difficulty_flags & 0x10) != 0 && damage > 1.0 && v_friend != 0 && !vu.has_passive(101)) damage = 1.0;
  // 27.
  if ((flags_a & 0x20) != 0) {
    // Flag 0x20 ends the computation here, so such a hit adds no immunity message.
    damage = 0.0;
    return true;
  }
  // 28. Immunity by type.
  const std::int32_t vtype = unit_type_of(vu);
  if (damage > 0.0 && physical && vtype != 0 && view.has(67)) {
    // The loop goes on after a match because each matching row of a player's attack leaves its own
    // message. The messages wait in the victim's record until apply_attack_damage() logs them.
    bool immune = false;
    for (const auto& e : view.list(67)) {
      if (e.row->value_a() != vtype) continue;
      immune = true;
      if (au.unit_class == unit::unit_class_t::player) {
        text_builder_t b;
        expand_text_tags(b, 172, 0);
        b.replace_name_placeholder(e.row->owner_id());
        unit::unit_colored_name(b, vu);
        V.messages.push_back(b.text);
      }
    }
    if (immune) damage = 0.0;
  }
  return true;
}

// --- the action ---

attack_t::attack_t(act::action_t* order_record, combatant_t* user_record, item_pool_t* item_pool,
                   skill_use_t* use_record, const info::skillinf_t* effect_row, const info::skillinf_t* lead_row)
    : action_t(order_record, user_record, item_pool, use_record, effect_row, lead_row),
      params(effect_row ? effect_row->block(info::fields::skill::params) : nullptr) {}

bool attack_t::is_hit(combatant_t& target) {
  // The evade test keeps its verdict in this action's map.
  return !step::attack_evades(*this, *this, target);
}

bool attack_t::guard_check(const combatant_t& V, bool item_flag, const passive_view_t&) {
  // A free use can't be guarded, nor can an effect with a lead row unless the user holds kind 129.
  if (use && use->free_use) return false;
  if (lead_effect && !(user && user->unit && user->unit->has_passive(129))) return false;
  const std::int32_t guard_pc = param(attack_fields::guard_percent);
  const std::int32_t miss_pc = param(attack_fields::miss_percent);
  const std::int32_t critical_pc = param(attack_fields::critical_percent);
  std::uint8_t b0 = param(attack_fields::flags_a);
  if (user && user->unit && user->unit->current_row && user->unit->current_row->has(info::fields::creature::shifted_attack))
    b0 = static_cast<std::uint8_t>(b0 >> 1);
  const unit::unit_t& vu = *V.unit;
  double p = 0.0;
  // A guard percentage in the effect's row replaces the victim's guard passives altogether,
  // including the cap of kind 83.
  if (guard_pc != 0) {
    p = guard_share(guard_pc, miss_pc, critical_pc);
  } else if ((b0 & 0x01) != 0) {
    // For these victims value_b holds the chance in ten-thousandths, so 2500 is 0.25. Others use
    // the column of their class.
    const bool by_b = (da::foe_of(vu) & 0x04) != 0 || (da::friend_of(vu) & 0x0C) != 0;
    bool any = false;
    for (const auto& e : passive_list(vu, 21)) {
      if (e.row->value_a() != 0 && !item_flag) continue;
      double c = 0.0;
      if (by_b) {
        if (e.row->value_b() == da::kAnyValue) continue;
        c = e.row->value_b() / 10000.0;
      } else {
        c = class_column(*e.row, V.type_class);
      }
      // The best row counts, not the sum of the rows.
      if (!any || c > p) p = c;
      any = true;
    }
    if (p > 0.0 && vu.has_passive(83)) {
      // Kind 83 caps the chance: 0.4 with a row of x = 0.25 becomes 0.25.
      for (const auto& e : passive_list(vu, 83)) p = std::min(p, static_cast<double>(e.row->x()));
    }
  }
  // A physical attack goes through the guard stream even with a chance of 0; other attacks touch
  // it only when there is a chance to test.
  if ((b0 & 0x01) != 0 || p > 0.0) {
    if (!row_flag(info::fields::skill::basic_attack)) dungeon_random_advance(dungeon_random_t::guard);
    return dungeon_random_chance(dungeon_random_t::guard, p);
  }
  return false;
}

bool attack_t::global_before_compute(combatant_list_t&) {
  // Prepares an effect shown before the hit. Each path returns true, so the attack goes on whether
  // or not a suborder was added.
  if (lead_effect || !user || !user->unit || !order) return true;
  const unit::unit_t& u = *user->unit;
  if (!u.has_passive(58) && !u.has_passive(59)) return true;
  // The ids of the items of types 7, 8 and 9 worn by the user's current row.
  std::int32_t worn[3] = {0, 0, 0};
  const std::int32_t row_id = u.current_row ? u.current_row->id() : 0;
  for (const data::item_t& slot : data::item_store_t::slots(data::game_record().items)) {
    if ((slot.flags & data::item_t::equipment) == 0 || slot.owner() != row_id) continue;
    const info::unitinf_t* item_row = info::unit_table().find(slot.id);
    if (!item_row) continue;
    const std::int32_t type = item_row->type();
    // The first item found of each type is kept; 0 means that none is worn.
    if (type >= 7 && type <= 9 && worn[type - 7] == 0) worn[type - 7] = slot.id;
  }
  // 0 accepts anything, a positive value must equal the worn id, and a negative one excludes an
  // id: -7 passes unless item 7 is worn.
  auto passes = [&](std::int32_t v, std::int32_t id) { return v == 0 || (v > 0 ? v == id : -v != id); };
  std::int32_t n = 0;
  double y = 0.0;
  // The break leaves only the inner loop, so the first match of kind 59 replaces one found for
  // kind 58.
  for (std::int32_t kind : {58, 59}) {
    for (const auto& e : passive_list(u, kind)) {
      const std::int32_t value = to_i32_sat(e.row->x());
      if (value == 0) continue;
      if (!passes(e.row->value_a(), worn[0]) || !passes(e.row->value_b(), worn[1]) ||
          !passes(e.row->value_c(), worn[2]))
        continue;
      n = value;
      y = std::isnan(e.row->y()) ? 0.0 : static_cast<double>(e.row->y());
      break;
    }
  }
  const act::rect_t area = step::unit_rect(u);
  // The sign of the number selects the kind of suborder, and the effect's id is its magnitude.
  if (n > 0) {
    auto so = std::make_unique<act::singly_so>();
    so->effect = n;
    so->from_unit = u.id;
    so->from = area;
    so->offset = y;
    order->suborders.push_back(std::move(so));
  } else if (n < 0) {
    auto so = std::make_unique<act::effect_so>();
    so->effect = -n;
    so->effect_arg = u.dir;
    so->from = area;
    so->offset = y;
    order->suborders.push_back(std::move(so));
  }
  return true;
}

bool attack_t::execute(act::unit_t& act_unit, combatant_t& target, combatant_list_t& targets) {
  // An outcome below 2 was decided earlier, and is_hit() isn't called for it, so no evade test is
  // made.
  if (act_unit.outcome < 2 || !is_hit(target)) {
    if (target.warded && order) order->warded = true;
    return false;
  }
  unit::unit_t& v = *target.unit;
  // A breakable target that is already down isn't hit again, except by itself.
  if (da::row_breakable(v) && user && &v != user->unit.get() && da::is_npc(v) && v.ai_controller->down_level != 0)
    return false;
  // Both lives are read before any damage is written. All attackers in a surround are computed
  // against the same life, and a reflected hit needs the user's.
  const double user_life = read_unit_value(*user, *user, 10, 0.0);
  const double target_life = read_unit_value(target, target, 10, 0.0);
  double total = 0.0;
  const bool reflected = reflect_verdict(target) != 0;
  const bool strong = order && (order->play_options & 0x04) != 0;
  bool item_flag = false;
  // The lock keeps the item alive until this method ends, because the arguments below hold only a
  // plain pointer to it.
  const std::shared_ptr<data::item_t> used_item = use ? use->used_item.lock() : nullptr;

  // The formula's arguments for one attacker on this target.
  auto args_for = [&](combatant_t* attacker, passive_view_t& view) {
    damage_args_t args;
    args.victim_life = target_life;
    args.attacker = attacker;
    args.view = &view;
    args.victim = &target;
    args.row = effect;
    args.lead = lead_effect;
    args.item = used_item.get();
    args.free_use = use ? use->free_use : nullptr;
    args.reflected = reflected;
    return args;
  };
  bool surrounded = false;
  // In this mode the attackers are the other listed targets with friend bit 0x02 that stand next
  // to the victim, diagonals included: (3,4) and (4,5) are at distance 1. Their damages are added
  // up and applied as one hit.
  if ((param(attack_fields::flags_b) & 0x10) != 0) {
    for (combatant_t* c : targets) {
      if (!c || !c->unit || c->unit.get() == &v) continue;
      if ((da::friend_of(*c->unit) & 0x02) == 0) continue;
      const std::int32_t dx = std::abs(c->unit->area()->x0 - v.area()->x0);
      const std::int32_t dy = std::abs(c->unit->area()->y0 - v.area()->y0);
      if (std::max(dx, dy) != 1) continue;
      passive_view_t view(c->unit.get());
      double d = 0.0;
      compute_damage(d, item_flag, args_for(c, view), nullptr);
      total += d;
      surrounded = true;
    }
  }
  passive_view_t view(user->unit.get());
  // With no neighbour to attack, or without the flag, the user attacks alone. Only this call
  // passes the action and the act_unit, and so can become critical or guarded.
  if (!surrounded) {
    damage_args_t args = args_for(user, view);
    args.strong = strong;
    args.action = this;
    args.act_unit = &act_unit;
    bool critical = false;
    compute_damage(total, item_flag, args, &critical);
    if (critical && (param(attack_fields::flags_b) & 0x80) != 0 && use && use->item_id != 0 && order) {
      text_builder_t b;
      expand_text_tags(b, 185, 0);
      unit::unit_colored_name(b, v);
      b.replace_name_placeholder(use->item_id);
      step::push_show_log4_moved(*order, to_narrow_text(b.text));
    }
  }
  if (total > 0.0 && da::is_npc(v)) {
    // Counted before the damage is applied, because call_request() reads the counter during this
    // same hit. It stops at the largest value instead of overflowing.
    std::int32_t& hits = v.ai_controller->hits_taken;
    if (hits < std::numeric_limits<std::int32_t>::max()) ++hits;
  }
  const bool guarded = act_unit.outcome >= 3;
  if (reflected) {
    act_unit.reflected = true;
    // The damage returns to the user, so the result belongs on the user's own part if it is among
    // the order's targets; otherwise it stays on this one. Victim and attacker trade places in the
    // call below, and the passives are those of the target.
    act::unit_t* subject = &act_unit;
    if (order) {
      for (act::subject_t& s : order->targets)
        if (s.object_id == user->unit->id) subject = &s;
    }
    passive_view_t target_view(target.unit.get());
    return apply_attack_damage(*subject, *user, target, target_view, user_life, total, item_flag, act_unit.critical,
                               guarded, strong, true);
  }
  (void)surrounded;
  return apply_attack_damage(act_unit, target, *user, view, target_life, total, item_flag, act_unit.critical, guarded,
                             strong, false);
}

bool attack_t::apply_attack_damage(act::unit_t& act_unit, combatant_t& V, combatant_t& A, passive_view_t& view,
                                   double life, double damage, bool item_flag, bool critical, bool guarded,
                                   bool strong, bool reflected) {
  unit::unit_t& vu = *V.unit;
  unit::unit_t& au = *A.unit;
  // 1-2.
  V.damage_taken += damage;
  // This goes below 0 on overkill and above the old life when the damage is negative.
  double rest = life - damage;
  // A breakable unit isn't defeated here: its life stays at 1 and its id is queued in the system's
  // downed_units. If it hits itself, the method returns before any life is written.
  if (da::row_breakable(vu) && rest < 1.0) {
    if (&au == &vu) {
      act_unit.defeated = true;
      return true;
    }
    rest = 1.0;
    if (vu.system) {
      if (!vu.system->downed_units) vu.system->downed_units = std::make_unique<std::vector<gameid::UNIT_ID>>();
      vu.system->downed_units->push_back(vu.id);
    }
    if (da::is_npc(vu)) {
      std::int32_t& field = vu.ai_controller->down_level;
      if (!da::is_npc(au)) {
        field = 1;
      } else {
        const std::int32_t up = au.ai_controller->down_level;
        const std::int32_t n = std::max(1, up < std::numeric_limits<std::int32_t>::max() ? up + 1 : up);
        // The level counts the steps of a chain: 1 when hit by a unit that isn't an NPC, otherwise
        // the attacker's level plus 1. The lowest level stays, so a unit at 3 hit by one at level
        // 1 drops to 2.
        field = field == 0 ? n : std::min(field, n);
      }
    }
  }
  // 3.
  write_unit_value(V, 23, rest);
  act::record_life_change(act_unit, -damage, vu.in_pinch() ? 1 : 0, life, rest, V.max_life);
  if (rest < 1.0) act_unit.defeated = true;
  // 4.
  if (damage > 0.0 && da::is_npc(vu)) vu.ai_controller->hit_flags |= au.type;
  // 5.
  if (reflected && order) {
    // Position packed into one number: x = 5 and y = 2 give 131077. The set accepts each pair of
    // unit and cell once, so several reflected hits in one order log a single line.
    const std::int32_t cell = au.area()->x0 + au.area()->y0 * 0x10000;
    if (order->reflection_notes.insert({au.id, cell}).second) {
      const std::int32_t skill = use && use->first_row ? use->first_row->id() : 0;
      text_builder_t b;
      if (skill != 0 && da::skill_has_name(skill)) {
        expand_text_tags(b, 193, 0);
        b.replace_skill_placeholder(skill);
      } else {
        expand_text_tags(b, 194, 0);
      }
      unit::unit_colored_name(b, au);
      step::push_show_log4_moved(*order, to_narrow_text(b.text));
    }
  }
  // 6. The hit's messages.
  if (order && act_unit.reaction && !(da::row_static(vu) && da::row_static(au))) {
    const double d = act_unit.reaction->hp.delta;
    const std::int32_t shown = to_i32_sat(std::fabs(d));
    if (critical) {
      da::log_text(order, da::group2_text(12, &vu, nullptr));
    } else {
      if (guarded) da::log_text(order, da::group2_text(13, &vu, nullptr));
      da::log_text(order, da::group2_text(d > 0.0 ? 16 : 14, &vu, &shown));
      if (V.shown_link) *V.shown_link = 1;
    }
  }
  // 7.
  if (order) {
    for (const std::wstring& m : V.messages) step::push_show_log4_moved(*order, to_narrow_text(m));
  }
  // Emptied so that a later hit on the same record doesn't log them again.
  V.messages.clear();
  // 8. Reaction codes.
  if (damage > 0.0 && da::reacts(act_unit) && !row_flag(info::fields::skill::no_reaction_codes)) {
    V.touched = true;
    if (order && (order->play_options & 0x01) != 0) act_unit.voice_ids.push_back(12);
    if (vu.life() < 1.0) {
      const bool a_party = da::friend_of(au) == 0, v_party = da::friend_of(vu) == 0;
      // A defeat gives code 17 when exactly one of the two units has no friend flags, and 16
      // otherwise.
      act_unit.voice_ids.push_back(16 + ((a_party != v_party) ? 1 : 0));
    } else if (V.max_life > 0.0) {
      // Code 15 marks the hit that crosses 20 percent: from 30 to 18 of 100 it is added, from 18
      // to 10 it isn't.
      const std::int32_t after = to_i32_sat(rest / V.max_life * 100.0);
      const std::int32_t before = to_i32_sat(life / V.max_life * 100.0);
      if (after <= 20 && 20 < before) act_unit.voice_ids.push_back(15);
    }
  }
  // 9. Follow-ups.
  const bool surround_mode = (param(attack_fields::flags_b) & 0x10) != 0;
  shake_off_conditions(vu, &V);
  // A surround has no single attacker, so drains and counterattack are left out. The counterattack
  // comes before the life drain, which does nothing once the attacker's life is below 1.
  if (!surround_mode) {
    drain_tp(act_unit, V, view, damage);
    if (dynamic_cast<act::subject_t*>(&act_unit)) counterattack(act_unit, V, A, damage);
    drain_life(act_unit, V, A, item_flag, view, strong, damage);
  }
  // 10. The transformation request.
  if (damage > 0.0 && vu.life() >= 1.0 && vu.has_passive(81) && V.max_life > 0.0) {
    // The first row whose x reaches the remaining share wins: 50 of 200 is 0.25, which a row with
    // x = 0.3 covers. Rows naming an unknown unit are passed over.
    const double ratio = V.life_capped() / V.max_life;
    for (const auto& e : passive_list(vu, 81)) {
      if (static_cast<double>(e.row->x()) >= ratio && info::unit_table().find(e.row->value_a())) {
        V.transformation_request = e.row->value_a();
        break;
      }
    }
  }
  // 11.
  low_life_request(V, damage);
  call_request(V, A, damage);
  return true;
}

// --- follow-ups ---

bool attack_t::shake_off_conditions(unit::unit_t& vu, combatant_t* V) {
  // params is tested before param() is used; without a parameter block no condition is spared.
  return logic::shake_off_conditions(order, vu, V, params && (param(attack_fields::flags_c) & 0x10) != 0, 0);
}

bool shake_off_conditions(act::action_t* order, unit::unit_t& vu, combatant_t* V, bool spare_sleep,
                          std::int32_t mode) {
  // A unit without conditions ends the call here, before the hug partner is looked at.
  if (!da::holds_any_condition(vu)) return false;
  const std::int32_t vclass = type_class_of(vu);
  const dungeon_random_t cure = vclass != 0 ? dungeon_random_t::cure_b : dungeon_random_t::cure_a;
  // Condition id -> chance -> count.
  std::map<condition_id, std::map<double, std::int32_t>> groups;
  for (const auto& e : passive_list(vu, 55)) {
    const condition_id id = e.row->value_a();
    if (spare_sleep && id == 0x24000002) continue;
    groups[id][class_column(*e.row, vclass)] += e.count;
  }
  const std::vector<condition_id> before = vu.condition_ids();
  bool removed = false;
  for (const auto& [id, chances] : groups) {
    // A condition that isn't held uses up no draws.
    if (!vu.find_int_record(id)) continue;
    bool gone = false;
    for (const auto& [p, count] : chances) {
      for (std::int32_t i = 0; i < count && !gone; ++i) gone = dungeon_random_chance(cure, p);
      if (gone) break;
    }
    if (gone) {
      vu.remove_condition(id);
      removed = true;
    }
  }
  // This condition goes without a draw whenever the function gets this far.
  if (vu.find_int_record(0x24000019)) {
    vu.remove_condition(0x24000019);
    removed = true;
  }
  if (removed) {
    if (V) V->refresh_conditions = true;
    if (order) step::push_condition_change_parts(*order, vu, before, vu.condition_ids(), {}, 0, mode);
  }
  // The hug partner may let go.
  if (auto link = vu.hug_partner.lock()) {
    if (auto partner = link->holder.lock()) {
      bool gone = false;
      for (const auto& e : passive_list(*partner, 73)) {
        const double p = class_column(*e.row, vclass);
        for (std::int32_t i = 0; i < e.count && !gone; ++i) gone = dungeon_random_chance(cure, p);
        if (gone) break;
      }
      if (gone && partner->find_int_record(0x24000007)) {
        const std::vector<condition_id> partner_before = partner->condition_ids();
        partner->remove_condition(0x24000007);
        if (order)
          step::push_condition_change_parts(*order, *partner, partner_before, partner->condition_ids(), {}, 0, mode);
        removed = true;
      }
    }
  }
  return removed;
}

void attack_t::drain_tp(act::unit_t& act_unit, combatant_t& V, const passive_view_t& view, double damage) {
  std::uint8_t b0 = param(attack_fields::flags_a);
  const unit::unit_t* au = view.unit();
  if (au && au->current_row && au->current_row->has(info::fields::creature::shifted_attack)) b0 = static_cast<std::uint8_t>(b0 >> 1);
  // Only a player can lose tp, and only to a physical hit by another unit that did damage; kind
  // 142 protects from it.
  if ((b0 & 0x01) == 0 || (use && use->free_use) || damage <= 0.0 || au == V.unit.get() || !view.has(53) ||
      V.unit->has_passive(142) || V.unit->unit_class != unit::unit_class_t::player)
    return;
  dungeon_random_state(dungeon_random_t::drain);  // marks the record changed
  // Wide enough for a sum of many rows. Each copy of a row draws for itself and adds its value_a
  // on success.
  std::int64_t x = 0;
  for (const auto& e : view.list(53)) {
    for (std::int32_t i = 0; i < e.count; ++i)
      if (dungeon_random_chance(dungeon_random_t::drain, e.row->x())) x += e.row->value_a();
  }
  if (x <= 0) return;
  const std::int32_t old_tp = unit::player_tp_clamped();
  const std::int64_t new_tp = static_cast<std::int64_t>(old_tp) - x;
  write_unit_value(V, 25, static_cast<double>(new_tp));
  note_value_change(act_unit, V, 25, old_tp, static_cast<double>(new_tp), -static_cast<double>(x), false);
  const std::int32_t shown = static_cast<std::int32_t>(std::min<std::int64_t>(x, 0x7FFFFFFF));
  da::log_text(order, da::group2_text(11, V.unit.get(), &shown));
  if (da::reacts(act_unit)) {
    // One code at most: 34 when tp reaches 0, else 33 when it crosses 20 or 10. From 25 to 18
    // gives 33, from 12 to 0 gives 34 alone.
    if (new_tp <= 0 && 0 < old_tp) act_unit.voice_ids.push_back(34);
    else if ((new_tp <= 10 && 10 < old_tp) || (new_tp <= 20 && 20 < old_tp)) act_unit.voice_ids.push_back(33);
  }
}

void attack_t::counterattack(act::unit_t& subject, combatant_t& V, combatant_t& A, double damage) {
  // Only plain physical hits are answered: no lead effect, no free use, and flag 0x02 of flags_b
  // absent. The row's unshifted bit is used here.
  if ((param(attack_fields::flags_a) & 0x01) == 0 || (param(attack_fields::flags_b) & 0x02) != 0 || lead_effect || (use && use->free_use)) return;
  unit::unit_t& au = *A.unit;
  if (da::is_npc(au) && au.ai_controller->down_level > 0) return;
  unit::unit_t& vu = *V.unit;
  for (const auto& e : passive_list(vu, 46)) {
    const info::passiveinf_t& row = *e.row;
    namespace counter = info::fields::counter_values;
    const std::int32_t type = row.get(counter::type);
    if (type != 0 && type != unit_type_of(au)) continue;
    const bool show = row.get(counter::shown) != 0, may_kill = row.get(counter::may_kill) != 0,
               always = row.get(counter::always) != 0;
    // Rows not marked "always" answer only a hit that did damage.
    if (!always && !(damage > 0.0)) continue;
    const info::skillinf_t* skill = info::skill_table().find(row.value_a());
    if (!skill) continue;
    if (row.value_c() != 0) da::log_text(order, da::group2_text(row.value_c(), &vu, nullptr));
    for (const info::skillinf_t* r : effect_rows(*skill)) {
      if (r->effect_kind() != 2) continue;
      // Read again for each effect, since the one before may have lowered it.
      const double hp = read_unit_value(A, A, 10, 0.0);
      passive_view_t view(&vu);
      // The roles are reversed: the unit that was hit attacks with its own passives. No action or
      // act_unit is passed, so a counterattack is neither critical nor guarded, and it doesn't
      // lead to further counterattacks.
      damage_args_t args;
      args.victim_life = hp;
      args.attacker = &V;
      args.view = &view;
      args.victim = &A;
      args.row = r;
      double counter = 0.0;
      bool flag = false;
      compute_damage(counter, flag, args, nullptr);
      const double rest = hp - counter;
      write_unit_value(A, 23, rest);
      da::record_subject_change(subject, au, hp, rest, A.max_life);
      if (counter > 0.0 && da::is_npc(vu)) vu.ai_controller->hit_flags |= au.type;
      if (may_kill && rest < 1.0) A.killer = V.unit;
      if (show && order) {
        const std::int32_t third = skill->get(info::fields::skill::shown);
        // The text that names the skill needs a name, a nonzero "shown" value and a top byte other
        // than 0x23. It is used only when the attacker didn't gain life; the general lines cover
        // the rest.
        const bool named = da::skill_has_name(skill->id()) && third != 0 && ((third >> 24) & 0xFF) != 0x23;
        const double d = rest - hp;
        const std::int32_t shown = to_i32_sat(std::fabs(d));
        if (named && !(d > 0.0)) {
          text_builder_t b;
          expand_text_tags(b, 168, 0);
          b.replace_skill_placeholder(skill->id());
          b.replace_colour_placeholder(kTextPink);
          unit::unit_colored_name(b, au);
          b.replace_num_placeholder(shown);
          da::log_text(order, to_narrow_text(b.text));
        } else {
          da::log_text(order, da::group2_text(d > 0.0 ? 16 : 14, &au, &shown));
        }
      }
    }
  }
}

void attack_t::drain_life(act::unit_t& subject, combatant_t& V, combatant_t& A, bool item_flag,
                          const passive_view_t& view, bool strong, double damage) {
  std::uint8_t b0 = param(attack_fields::flags_a);
  unit::unit_t& au = *A.unit;
  if (au.current_row && au.current_row->has(info::fields::creature::shifted_attack)) b0 = static_cast<std::uint8_t>(b0 >> 1);
  // A dead attacker, a static victim, a hit on itself or a hit without damage drains nothing.
  if ((b0 & 0x01) == 0 || (use && use->free_use) || au.life() < 1.0 || da::row_static(*V.unit) || !(damage > 0.0) ||
      &au == V.unit.get() || !view.has(19))
    return;
  if (!row_flag(info::fields::skill::basic_attack)) dungeon_random_advance(dungeon_random_t::drain);
  else dungeon_random_state(dungeon_random_t::drain);
  const std::int32_t cls = (da::foe_of(*V.unit) & 0x04) != 0 ? 2 : V.type_class;
  double sum = 0.0;
  for (const auto& e : view.list(19)) {
    if (e.row->value_a() != 0 && !item_flag) continue;
    double q = class_column(*e.row, cls);
    // A strong attack keeps only value_c percent of the chance: 50 turns 0.4 into 0.2.
    if (strong) q = e.row->value_c() * q / 100.0;
    // value_b is a percentage of the damage: 25 of 80 damage gives 20. Successful rows add up.
    if (dungeon_random_chance(dungeon_random_t::drain, q)) sum += e.row->value_b() * damage / 100.0;
  }
  if (!(sum > 0.0)) return;
  // Whole points, and at least one: a sum of 0.4 still heals 1.
  const double h = std::max(1.0, std::floor(sum));
  const double before = A.life_capped();
  // A heal: capped by the recorded maximum.
  if (au.set_life_capped(before + h, true, A.max_life)) A.max_life = au.max_life();
  da::record_subject_change(subject, au, before, au.life(), A.max_life);
  const std::int32_t shown = to_i32_sat(h);
  da::log_text(order, da::group2_text(16, &au, &shown));
}

void attack_t::low_life_request(combatant_t& V, double damage) {
  unit::unit_t& vu = *V.unit;
  if (!(damage > 0.0) || !((param(attack_fields::flags_a) & 0x01) != 0 || row_flag(info::fields::skill::basic_attack) || row_flag(info::fields::skill::basic_like))) return;
  if (vu.life() < 1.0 || !vu.has_passive(49) || (da::foe_of(vu) & 0x04) != 0 || (da::friend_of(vu) & 0x0C) != 0)
    return;
  const double ratio = V.max_life > 0.0 ? std::max(0.0, V.life_capped() / V.max_life) : 0.0;
  unit::passive_set_t rows;
  vu.passives_of_kind(rows, 49);
  for (const info::passiveinf_t* row : rows) {
    // x must be strictly above the remaining share, which is never negative, so the division below
    // can't be by zero. A share of 0.1 against x = 0.25 stores a ratio of 0.4.
    if (!(static_cast<double>(row->x()) > ratio) || !info::unit_table().find(row->value_a())) continue;
    if (!V.low_life_request) V.low_life_request = std::make_unique<std::vector<gameid::UNIT_ID>>();
    V.low_life_request->push_back(row->value_a());
    V.low_life_ratio = ratio / row->x();
    V.low_life_row = row;
    break;
  }
}

float call_chance(const info::passiveinf_t& row, std::int32_t hits) {
  const float d = static_cast<float>(row.value_d());
  const float x = row.x(), y = row.y(), z = row.z();
  if (y == z) return y;
  // A straight line from y at d hits to z at x hits: with d = 2, x = 6, y = 0.1 and z = 0.5, four
  // hits give 0.3. It isn't capped at x, so eight hits give 0.7. If x equals d the result is z,
  // which avoids a division by zero.
  const float t = x == d ? 1.0f : (static_cast<float>(hits) - d) / (x - d);
  return y + (z - y) * t;
}

void attack_t::call_request(combatant_t& V, combatant_t& A, double damage) {
  unit::unit_t& vu = *V.unit;
  if (!(damage > 0.0) || (da::friend_of(*A.unit) & 0x01) == 0 || vu.life() < 1.0 || !vu.has_passive(48) ||
      !da::is_npc(vu))
    return;
  std::int32_t& hits = vu.ai_controller->hits_taken;
  for (const auto& e : passive_list(vu, 48)) {
    const info::passiveinf_t& row = *e.row;
    // value_d is the number of hits needed before a row may call at all.
    if (row.value_d() > hits) continue;
    const double chance = call_chance(row, hits);
    if (!dungeon_random_chance(dungeon_random_t::call, chance)) continue;
    if (!V.call_request) {
      V.call_request = std::make_unique<std::vector<gameid::UNIT_ID>>();
      V.call_real = 1.0;
      V.call_int = 0;
    }
    for (std::int32_t id : {row.value_a(), row.value_b(), row.value_c()})
      if (info::unit_table().find(id)) V.call_request->push_back(id);
    if (!V.call_request->empty()) {
      // hits refers to the controller's own counter, so a successful call makes the unit count
      // from 0 again.
      hits = 0;
      return;
    }
    // None of the row's ids was known; the empty list is dropped and the next row gets its try.
    V.call_request.reset();
  }
}

std::int32_t attack_usable(const unit::unit_t& user, const unit::unit_t& candidate, const info::skillinf_t& row,
                           std::int32_t) {
  // The result is 1 in two cases and 0 otherwise. The first: the user has friend bit 0x02, the
  // candidate holds condition 0x24000002 and the row lacks flag 0x08.
  if ((da::friend_of(user) & 0x02) != 0 && (row.get(info::fields::attack_params::flags_c) & 0x08) == 0 && candidate.find_int_record(0x24000002))
    return 1;
  if ((row.has(info::fields::skill::basic_attack) || row.has(info::fields::skill::basic_like))) {
    // The second case concerns basic attacks while the user's hug partner still exists; an expired
    // link or holder doesn't count.
    const auto link = user.hug_partner.lock();
    if (link && !link->holder.expired()) return 1;
  }
  return 0;
}

std::unique_ptr<action_t> make_attack_action(const action_args_t& a) {
  return std::make_unique<attack_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

}  // namespace varune::battle::logic

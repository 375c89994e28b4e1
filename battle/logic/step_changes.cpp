/*
 * Computes the life a unit gains or loses on a step and then runs the end of the step for its
 * conditions. gather_step_changes adds up passive effects and floor damage by key in two maps,
 * gains and losses, and passes the sums to log_gain and log_loss, which record them in the shared
 * step_tally_t and append the log orders. The unit's life is not written here; the result is left
 * in the tally. run_step_footer is separate: it adds conditions granted by passives, advances the
 * unit's conditions and turns what ended into orders.
 */
#include "battle/logic/step_changes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <set>

#include "battle/records/btText.h"
#include "battle/logic/actions/attack.h"
#include "battle/logic/actions/condition.h"
#include "battle/unit/controllers.h"
#include "battle/ports/facade.h"
#include "battle/ports/turn_step.h"
#include "battle/unit/condition_timers.h"
#include "battle/step/order_makers.h"
#include "battle/logic/state_orders.h"
#include "battle/scene/system.h"
#include "battle/unit/hug.h"
#include "battle/unit/lower.h"
#include "battle/unit/names.h"
#include "battle/unit/unit.h"
#include "data/camp_rows.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "stratum/grid.h"

namespace varune::battle::step {

namespace detail_step_changes {

using change_map_t = std::map<std::int32_t, double>;

constexpr std::int32_t kKeyHeld = -3;  // applies while the controller's counter is positive
// The negative keys share one map with condition ids, which are positive as 32-bit numbers
// (0x24000001 and up), so the two cannot collide.
constexpr std::int32_t kKeyMirror = -2;
constexpr std::int32_t kKeyFloor = -4;
constexpr condition_id kPoison = 0x24000001;
constexpr condition_id kRegen = 0x24000004;
constexpr condition_id kHug = 0x24000007;
// Used both as the row id of the floor object and as the key of the skill that gives its damage.
constexpr std::int32_t kFloorDamageRow = 1015;

// The low byte of the type holds the friend bits and the next byte the foe bits: type 0x0201 gives
// friend 0x01 and foe 0x02.
std::uint8_t friend_byte(const unit::unit_t& u) { return static_cast<std::uint8_t>(u.type & 0xFFu); }
std::uint8_t foe_byte(const unit::unit_t& u) { return static_cast<std::uint8_t>((u.type >> 8) & 0xFFu); }

// Without a system or a difficulty the flags read as 0, so no difficulty rule applies.
std::uint32_t difficulty_flags(const unit::unit_t& u) {
  return u.system && u.system->difficulty ? u.system->difficulty->get(info::fields::difficulty::flags) : 0u;
}

// Index 1 reads y and 2 reads z; 0 and any other index fall back to x.
float side_factor(const info::passiveinf_t& row, std::int32_t index) {
  switch (index) {
    case 1: return row.y();
    case 2: return row.z();
    default: return row.x();
  }
}

// Key -3 keeps the strongest value only; other keys add up.
void put(change_map_t& map, std::int32_t key, double amount, bool gain) {
  // The first amount for a key is stored as it is. After that 5 and 3 under an ordinary key make
  // 8, while under the held key 5 remains; for held losses -5 and -3 leave -5.
  auto [it, fresh] = map.emplace(key, amount);
  if (fresh) return;
  if (key != kKeyHeld) it->second += amount;
  else if (gain ? amount > it->second : amount < it->second) it->second = amount;
}

// Zero and NaN enter neither map, so a passive without effect does not create an entry and the
// later tests for empty maps still work.
void put_signed(change_map_t& gains, change_map_t& losses, std::int32_t key, double amount) {
  if (amount > 0.0) put(gains, key, amount, true);
  else if (amount < 0.0) put(losses, key, amount, false);
}

// The dungeon record's two loss details.
std::int32_t loss_detail(std::size_t which) {
  const data::dungeon_t& d = data::dungeon_store_t::body(data::dungeon_store());
  return d.ints[which];
}

std::uint64_t widen(std::int32_t v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(v)); }

// Adds in 64 bits, where two 32-bit values cannot overflow, then clamps: 2147483000 plus 1000
// gives 2147483647.
std::int32_t add_saturated(std::int32_t a, std::int32_t b) {
  const std::int64_t s = static_cast<std::int64_t>(a) + b;
  if (s > INT32_MAX) return INT32_MAX;
  if (s < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(s);
}

void trim_trailing_spaces(std::wstring& text) {
  // Trailing bytes of a double-byte character are never 0x20, so trimming
  // the wide text drops exactly the narrow text's trailing spaces.
  while (!text.empty() && text.back() == L' ') text.pop_back();
}

double sum_of(const change_map_t& map, std::int32_t key) {
  const auto it = map.find(key);
  return it == map.end() ? 0.0 : it->second;
}

double sum_other(const change_map_t& map, const std::set<std::int32_t>& taken) {
  double s = 0.0;
  for (const auto& [key, amount] : map)
    if (!taken.count(key)) s += amount;
  return s;
}

// The centre of the unit's area on the screen lies in the view.
bool centre_in_view(const unit::unit_t& u) {
  if (!u.system || !u.system->interface) return false;
  const unit::area_t& a = u.has_area_t::area;
  const stratum::float_point_t c = stratum::rect_center({a.x0, a.y0, a.x1, a.y1});
  const Interface::float_point_t p = u.system->interface->project_to_screen({c.x, c.y}, 0.0f);
  // The view is 1280 by 720 with the far edges outside: x = 1279.5 is in, x = 1280 is out.
  return p.x >= 0.0f && p.x < 1280.0f && p.y >= 0.0f && p.y < 720.0f;
}

// Text id 0 means the amount is counted but not told. The lines take wait_a as it stands now, so a
// wait raised earlier in the same tally also delays them.
void append_log_lines(step_log_t& log, std::int32_t text_id, std::int32_t n) {
  if (text_id == 0) return;
  for (text_t& line : step_text_lines(log.unit, text_id, n))
    log.orders.push_back(make_log_order_with_value(log.unit, log.partner, line, log.tally.wait_a));
}

// Halves go to the even neighbour, so 2.5 becomes 2 and 3.5 becomes 4; the result is then clamped
// to 32 bits.
std::int32_t rounded(double amount) { return saturate_to_int32(camp::round_half_even_d(amount)); }

}  // namespace detail_step_changes

namespace dsc = detail_step_changes;

void init_step_tally(step_tally_t& tally) { tally = step_tally_t{}; }

std::int32_t saturate_to_int32(double value) {
  // NaN must be caught first: it fails both comparisons below and would reach the cast, whose
  // result is undefined for it and for values out of range.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

std::vector<text_t> step_text_lines(const unit::unit_t& unit, std::int32_t text_id, std::int32_t n) {
  std::vector<text_t> out;
  // There is no line count to go by; the loop ends at the first line that comes out empty. An
  // empty line in the middle of a text would therefore cut off the rest.
  for (std::int32_t line = 0;; ++line) {
    text_builder_t b;
    expand_text_tags(b, text_id, line);
    unit::unit_colored_name(b, unit);
    b.replace_num_placeholder(n);
    b.replace_colour_placeholder(kTextDefaultColour);
    // Trimmed before the test for emptiness, so a line of nothing but spaces also ends the text.
    dsc::trim_trailing_spaces(b.text);
    if (b.text.empty()) break;
    out.push_back(to_narrow_text(b.text));
  }
  return out;
}

void log_gain(step_log_t& log, std::int32_t text_id, double amount) {
  // Written as a negated comparison so that NaN is turned away together with zero and losses.
  if (!(amount > 0.0)) return;
  // A gain that exists counts for at least 1: 0.2 rounds to 0 and is raised to 1.
  const std::int32_t n = std::max(1, dsc::rounded(amount));
  log.tally.total = dsc::add_saturated(log.tally.total, n);
  log.tally.singles.push_back(n);
  dsc::append_log_lines(log, text_id, n);
}

// Takes a negative amount and ignores anything else. The text id also selects side effects such as
// a mirror order, a sound or a longer wait; these come before the log lines so that their orders
// precede the text and a raised wait_a already holds for it.
void log_loss(step_log_t& log, std::int32_t text_id, std::int32_t cause_kind, std::uint64_t cause_detail,
              double amount) {
  if (!(amount < 0.0)) return;
  unit::unit_t& u = log.unit;
  switch (text_id) {
    // The mirror order lists the ids of all units in the system. wait_a is raised to at least 0.5
    // and stays so in the tally, for these lines and later ones.
    case 160: {
      auto mirror = std::make_shared<act::mirror_t>(0);
      if (u.system)
        for (const auto& [id, object] : u.system->units) mirror->units.push_back(id);
      mirror->follow_chain = true;
      mirror->wait_idle = false;
      mirror->target = u.id;
      mirror->rect = unit_rect(u);
      log.orders.push_back(std::move(mirror));
      log.tally.wait_a = std::max(log.tally.wait_a, 0.5);
      break;
    }
    case 161:
      // The view test guards only the sound; a loss off screen is still counted and logged.
      if (dsc::centre_in_view(u)) push_se_speak(log.orders, u, log.partner, 12, "sb024");
      break;
    case 151: push_se_speak(log.orders, u, log.partner, 12, "sc016"); break;
    case 15: log.tally.wait_b = std::max(log.tally.wait_b, 0.05); break;
    default: break;
  }
  // -1 marks that no cause is recorded yet. Later losses leave the first one in place, so the
  // order of calls decides which cause is kept.
  if (log.tally.first_loss_kind == -1) {
    log.tally.first_loss_kind = cause_kind;
    log.tally.first_loss_detail = cause_detail;
  }
  // The mirror image of the gain rule: -0.3 rounds to 0 and is lowered to -1.
  const std::int32_t n = std::min(-1, dsc::rounded(amount));
  log.tally.total = dsc::add_saturated(log.tally.total, n);
  log.tally.singles.push_back(n);
  dsc::append_log_lines(log, text_id, n);
}

// Bit 1 of `parts` turns on the passive effects and bit 2 the floor damage. With `skip` set, or
// when nothing is found, neither the tally nor the orders are touched.
void gather_step_changes(unit::unit_t& unit, order_list_t& orders, const unit::unit_t* partner, step_tally_t& tally,
                         std::int32_t parts, bool skip) {
  if (skip) return;
  dsc::change_map_t gains;
  dsc::change_map_t losses;
  const std::int32_t counter = unit.controller().mark;
  const unit::condition_map_t* keyed = unit.conditions();
  const bool any_keyed = keyed && !keyed->empty();

  if ((parts & 1) != 0 && (counter > 0 || any_keyed)) {
    // Kind 22 gives shares of maximum life, kind 23 plain amounts, and kind 74 names skills whose
    // effect is lost to the holder of a hug.
    const logic::passive_list_t relative = logic::passive_list(unit, 22);
    const logic::passive_list_t absolute = logic::passive_list(unit, 23);
    const logic::passive_list_t drains = logic::passive_list(unit, 74);
    if (!relative.empty() || !absolute.empty() || !drains.empty()) {
      const std::uint8_t foe = dsc::foe_byte(unit);
      const std::int32_t side = (foe & 0x02) != 0 ? 2 : foe != 0 ? 1 : 0;
      // Gains can read another column than losses. A foe byte of 0x04 gives side 1 and gain side
      // 2, so losses use y and gains use z.
      const std::int32_t gain_side = (foe & 0x04) != 0 || (dsc::friend_byte(unit) & 0x0C) != 0 ? 2 : side;
      const auto applies = [&](const info::passiveinf_t& row) {
        const std::int32_t key = row.target_id();
        return key == dsc::kKeyHeld ? counter > 0 : unit.find_int_record(key);
      };
      const auto factor = [&](const info::passiveinf_t& row) {
        // The sign of the ordinary side's factor decides first; only a positive one is replaced by
        // the factor of the gain side.
        float f = dsc::side_factor(row, side);
        if (f > 0.0f) f = dsc::side_factor(row, gain_side);
        return f;
      };
      for (const logic::passive_entry_t& e : relative) {
        if (!applies(*e.row)) continue;
        const double amount = static_cast<double>(static_cast<std::uint32_t>(e.count)) * factor(*e.row);
        dsc::put_signed(gains, losses, e.row->target_id(), amount);
      }
      // The scaling has to happen here, while the maps hold nothing but shares; plain amounts and
      // drains added below must not be multiplied. With a count of 3, a factor of 0.02 and a
      // maximum of 500, the gain is about 30.
      if (!gains.empty() || !losses.empty()) {
        // NaN means not read yet. The maximum is kept in the tally, so further calls with the same
        // tally use the same figure.
        if (std::isnan(tally.maximum)) tally.maximum = unit.max_life();
        for (auto& [key, amount] : gains) amount *= tally.maximum;
        for (auto& [key, amount] : losses) amount *= tally.maximum;
      }
      for (const logic::passive_entry_t& e : absolute) {
        if (!applies(*e.row)) continue;
        const float amount = static_cast<float>(static_cast<std::uint32_t>(e.count)) * factor(*e.row);
        dsc::put_signed(gains, losses, e.row->target_id(), static_cast<double>(amount));
      }
      // Needs a holder; without one the drains have no effect. Each skill that applies takes count
      // times amount: a count of 2 and an amount of 5 put -10 under the hug key.
      if (const std::shared_ptr<unit::unit_t> holder = unit::hug_holder_of(unit)) {
        for (const logic::passive_entry_t& e : drains) {
          const info::skillinf_t* skill = info::skill_table().find(e.row->target_id());
          if (!skill || skill->effect_kind() != 2) continue;
          const skill_effect_t effect = turn_step().evaluate_skill_effect(*skill, &unit, *holder);
          if (effect.applies)
            losses[dsc::kHug] -= static_cast<double>(static_cast<std::uint32_t>(e.count)) * effect.amount;
        }
      }
      // Passive 124 turns the poison loss into a gain, so -12 becomes +12, while 76 just drops the
      // loss. When a unit has both, 124 wins.
      if (unit.has_passive(124)) {
        if (const auto it = losses.find(dsc::kPoison); it != losses.end()) {
          gains[dsc::kPoison] -= it->second;
          losses.erase(it);
        }
      } else if (unit.has_passive(76)) {
        losses.erase(dsc::kPoison);
      }
    }
  }

  const bool fixed_life = unit.current_row && unit.current_row->has(info::fields::placed::breakable);
  const unit::area_t& area = unit.has_area_t::area;
  // The far edges of the area are exclusive, hence the -1. Both corner cells must lie on the grid,
  // so a unit partly off it takes no floor damage.
  const bool on_floor = unit::lower_index_t::cell_of(area.x0, area.y0) >= 0 &&
                        unit::lower_index_t::cell_of(area.x1 - 1, area.y1 - 1) >= 0;
  if ((parts & 2) != 0 && !fixed_life && on_floor && unit.system) {
    unit.system->lowers.visit_in_rect(area, [&](const unit::lower_t& object) {
      if (!object.current_row || object.current_row->id() != dsc::kFloorDamageRow) return false;
      const info::skillinf_t* skill = info::skill_table().find(dsc::kFloorDamageRow);
      if (!skill || skill->effect_kind() != 2) return false;
      const skill_effect_t effect = turn_step().evaluate_skill_effect(*skill, nullptr, unit);
      if (effect.applies) losses[dsc::kKeyFloor] -= effect.amount;
      return true;
    });
  }

  if (gains.empty() && losses.empty()) return;
  // Under this difficulty flag each loss entry of a friend is cut to 1 life: -30 becomes -1 and
  // -0.4 stays. It runs before the factors of passive 44, which can still enlarge the result.
  if ((dsc::difficulty_flags(unit) & 0x10) != 0 && dsc::friend_byte(unit) != 0)
    for (auto& [key, amount] : losses)
      if (amount < -1.0) amount = -1.0;
  if (unit.has_passive(44)) {
    std::map<std::int32_t, float> factors;
    for (const logic::passive_entry_t& e : logic::passive_list(unit, 44)) {
      const std::int32_t key = e.row->value();
      if (key == INT32_MIN) continue;
      // Factors for the same key are added before use, not multiplied together: two passives of
      // 0.5 with count 1 make 1.0 and leave the loss as it was.
      factors[key] += static_cast<float>(static_cast<std::uint32_t>(e.count)) * e.row->x();
    }
    for (const auto& [key, f] : factors) {
      const auto it = losses.find(key);
      if (it == losses.end()) continue;
      it->second *= static_cast<double>(f);
      // A negative sum turns the loss into a gain: -20 times -0.5 is +10, which moves to the
      // gains. A sum of 0 leaves a loss of zero, which log_loss ignores.
      if (f < 0.0f) {
        gains[key] += it->second;
        losses.erase(it);
      }
    }
  }

  const double s1 = dsc::sum_of(gains, dsc::kPoison);
  const double s4 = dsc::sum_of(gains, dsc::kRegen);
  const double sm3 = dsc::sum_of(gains, dsc::kKeyHeld);
  // Collects gains under keys without a text of their own, including any under the hug or mirror
  // key; the matching sum for losses likewise takes in the regeneration and held keys.
  const double sg = dsc::sum_other(gains, {dsc::kPoison, dsc::kRegen, dsc::kKeyHeld});
  const double l1 = dsc::sum_of(losses, dsc::kPoison);
  const double l7 = dsc::sum_of(losses, dsc::kHug);
  const double lm2 = dsc::sum_of(losses, dsc::kKeyMirror);
  const double lm4 = dsc::sum_of(losses, dsc::kKeyFloor);
  const double lo = dsc::sum_other(losses, {dsc::kPoison, dsc::kHug, dsc::kKeyMirror, dsc::kKeyFloor});
  const std::int32_t second_detail = dsc::loss_detail(1);

  step_log_t log{unit, partner, orders, tally};
  // The order matters. The mirror loss comes first, so its wait also holds for the lines after it,
  // and the recorded first cause follows this sequence: mirror, other losses, poison, hug, floor.
  log_loss(log, 160, 5, 0, lm2);
  log_gain(log, 16, sg);
  log_gain(log, 159, s1);
  log_gain(log, 133, s4);
  // Gains under the held key count towards the total but have no log line.
  log_gain(log, 0, sm3);
  log_loss(log, 14, 3, 0, lo);
  log_loss(log, 15, 1, dsc::widen(dsc::loss_detail(0)), l1);
  // The cause kind depends on the second loss detail: 1 when that detail is 0, otherwise 0 with
  // the detail passed along.
  log_loss(log, 151, second_detail == 0 ? 1 : 0, dsc::widen(second_detail), l7);
  log_loss(log, 161, 5, 0, lm4);
}

// The order is addressed through the unit, but its target is the id passed as `record`, such as a
// trap's. Look is set to 1 without testing the text.
void push_footer(order_list_t& orders, const unit::unit_t& unit, const unit::unit_t* partner,
                 gameid::UNIT_ID record, const text_t& text) {
  auto order = std::make_shared<act::footer_t>(0);
  set_unit_form(*order, unit, partner);
  order->target = record;
  order->footer.look = 1;
  order->footer.text = text;
  orders.push_back(std::move(order));
}

void push_se_speak(order_list_t& orders, unit::unit_t& unit, const unit::unit_t* partner, std::int32_t voice_kind,
                   const char* sound) {
  auto order = std::make_shared<act::se_speak_t>(0);
  set_unit_form(*order, unit, partner);
  order->target = unit.id;
  order->sound = text_t(sound);
  unit.append_voice_entries(order->voices, voice_kind, 0);
  orders.push_back(std::move(order));
}

// Passives of kind 135 are handled first, so a condition they add is already there when conditions
// are advanced. `leave_advance_out` skips everything after that step but not the step itself.
void run_step_footer(unit::unit_t& unit, order_list_t& orders, const unit::unit_t* partner, bool leave_advance_out) {
  if (unit.has_passive(135)) {
    // shared_from_this requires the unit to be owned by a shared_ptr; on one that is not, it
    // throws.
    const auto self = std::static_pointer_cast<unit::unit_t>(unit.shared_from_this());
    for (const logic::passive_entry_t& e : logic::passive_list(unit, 135)) {
      const std::int32_t key = e.row->target_id();
      // A condition the unit already has is not added again, and a key missing from the condition
      // table is passed over.
      if (unit.find_int_record(key)) continue;
      if (const info::conditioninf_t* row = info::condition_table().find(key))
        logic::add_condition(self, *row, 0, logic::kDurationFromTable, -1, nullptr);
    }
  }
  if (leave_advance_out) return;
  const std::shared_ptr<logic::advance_conditions_result_t> result = unit.advance_conditions();
  if (!result) return;
  if (result->changed) {
    std::vector<condition_id> now = unit.condition_ids();
    std::sort(now.begin(), now.end());
    push_condition_change_orders(orders, unit, result->before, now, {}, partner);
    push_actor_condition_order(orders, unit, 0);
  }
  if (const auto* ex = dynamic_cast<const logic::advance_conditions_result_ex*>(result.get())) {
    system_t* system = unit.system;
    if (ex->detect_expired && system) {
      std::uint32_t now = 0;
      // Joins the bits of all detection sources on the floor. A bit thus counts as gone only when
      // no source gives it: if one of two sources with 0x08 is left, no text appears.
      for (const auto& source : system->floor_state.gacnd) now |= source.second;
      push_detection_change_orders(orders, unit, ex->detect_bits_before, now,
                                   static_cast<std::int32_t>(system->floor_state.combined_flags()), partner);
    }
    if (ex->traps_expired) {
      std::vector<std::shared_ptr<unit::lower_t>> removed(ex->expired_traps.begin(), ex->expired_traps.end());
      push_removed_object_orders(orders, unit, removed, partner);
    }
    // Each running trap gets its own footer with its name; null entries are skipped.
    for (const auto& trap : ex->running_traps)
      if (trap) push_footer(orders, unit, partner, trap->id, trap->display_name());
  }
  if ((unit.type & 0x01u) != 0 && !result->reported.empty() && unit.system) {
    for (const auto& [id, object] : unit.system->units) {
      // The system's units can include objects of other types; the cast gives null for these and
      // they are skipped.
      auto* valet = dynamic_cast<unit::unit_t*>(object.get());
      if (!valet || (valet->type & 0x02u) == 0) continue;
      // A party condition that ran out on the player ends on the valets too
      // (it never counts down on them).
      for (const condition_id reported : result->reported) {
        // Done one condition at a time, each with its own before and after lists, so a valet that
        // loses two conditions gets two changes and two display orders. A condition the valet did
        // not have gives none.
        const unit::condition_change_t removed = valet->remove_condition(reported);
        if (!removed.changed) continue;
        std::vector<condition_id> now = valet->condition_ids();
        std::sort(now.begin(), now.end());
        push_condition_change_orders(orders, *valet, removed.before, now, {}, nullptr);
        push_actor_condition_order(orders, *valet, 0);
      }
    }
  }
}

}  // namespace varune::battle::step

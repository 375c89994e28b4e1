/*
 * Decides whether an attack, a curse, an appraisal or a capture takes on one target. The first
 * three answer true when the target escapes the effect, while capture_result gives a result code.
 * An answer that reaches the end of a test is kept in the memo under the unit, so asking again
 * with that memo makes no new draw. The checks placed before the memo lookup run on every call and
 * can override a kept answer. Chances are drawn from generators in the dungeon record, so an added
 * or dropped draw shifts the later ones from the same source.
 */
#include "battle/logic/hit_tests.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "battle/logic/dungeon_random.h"
#include "battle/scene/system.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/item_slot.h"

namespace varune::battle::step {


namespace {

const unit::unit_t* unit_of(const logic::combatant_t& target) {
  // The owning pointer wins over the raw one. The result can be null, which the callers test.
  return target.unit ? target.unit.get() : target.raw_unit;
}

// The memo's answer for the unit, if any.
bool memo_find(const logic::has_is_hit_t& memo, const unit::unit_t* unit, std::int32_t& out) {
  const auto it = memo.hit_cache.find(unit);
  if (it == memo.hit_cache.end()) return false;
  out = it->second;
  return true;
}

// The chance test of the curse and the appraisal: false (it takes) when
// the chance is NaN or at least 1, true when it is 0 or less; otherwise a
// draw from effect source 1 for a target without foe flags, 2 for a foe.
bool resists_by_chance(const logic::combatant_t& target, float chance) {
  // NaN must be caught here: it fails both comparisons, so it would reach the draw and come out as
  // resisted, the opposite of what is wanted.
  if (std::isnan(chance) || chance >= 1.0f) return false;
  if (chance <= 0.0f) return true;
  const auto source = target.type_class == 0 ? logic::dungeon_random_t::effect_1 : logic::dungeon_random_t::effect_2;
  // The chance must exceed the draw: at 0.25 a draw of 0.2 takes effect and returns false, while a
  // draw of exactly 0.25 resists.
  return !(static_cast<double>(chance) > logic::dungeon_random_unit(source));
}

std::vector<data::item_t>& party_slots() { return data::item_store_t::slots(data::game_record().items); }

// A slot the curse can take: worn equipment (flags 0x01 and 0x20) with an
// owner.
bool has_curse_capable_slot() {
  for (const data::item_t& slot : party_slots()) {
    if ((slot.flags & 0x21u) == 0x21u && slot.count != 0) return true;
  }
  return false;
}

// The appraisal's scan: true when it stops at a slot (something to
// appraise: an empty slot, an unidentified one, or one whose row does not
// identify it), false when it walks past the end.
bool has_appraisable_slot() {
  for (const data::item_t& slot : party_slots()) {
    if (slot.id == 0) return true;
    const bool b3 = (slot.flags & 0x08u) != 0;
    const bool b4 = (slot.flags & 0x10u) != 0;
    // A slot with bit 0x10 set is passed over whatever bit 0x08 says. With neither bit the row
    // decides, and a slot without a row counts as unidentified.
    if (!b3 && !b4 && (!slot.info || !slot.info->has(info::fields::item::always_identified))) return true;
    if (b3 && !b4) return true;
  }
  return false;
}

// The kind-105 value of one record by the attack's flag bits 0 and 1.
double evasion_value(const info::passiveinf_t& row, std::uint8_t flags_a) {
  const double first = std::max(0.0, static_cast<double>(row.x()));
  // Bit 1 is tested first, so it also decides when both are set. With x 0.1 and y 0.3, flags 0x02
  // or 0x03 give 0.3, 0x01 gives 0.1 and neither gives 0.
  if ((flags_a & 0x02) != 0) return std::max(first, static_cast<double>(row.y()));
  if ((flags_a & 0x01) != 0) return first;
  return 0.0;
}

}  // namespace

bool evasion_chance(double p) {
  // Written as a negation so that NaN fails too. The return comes before the generator is taken,
  // so the record is not marked changed and no draw is spent.
  if (!(p > 0.0)) return false;
  std::uint32_t& state = logic::dungeon_random_state(logic::dungeon_random_t::evasion);  // marks the record changed
  // The engine steps a copy of the state; unless it is written back below, the next call would
  // repeat the same draw.
  xorshift32_t engine{state};
  const bool hit = engine.chance(p);
  state = engine.x;
  return hit;
}

bool attack_evades(logic::action_t& action, logic::has_is_hit_t& memo, logic::combatant_t& target) {
  const unit::unit_t* unit = unit_of(target);
  // Flags set by an earlier test of this target decide before the memo is read, and a missing unit
  // or effect counts as a miss.
  if (target.warded || target.dodged) return true;
  if (!unit || !action.effect) return true;
  if (std::int32_t known = 0; memo_find(memo, unit, known)) return known != 0;
  const info::skillinf_t& row = *action.effect;
  namespace attack = info::fields::attack_params;
  const std::uint8_t flags_a = row.get(attack::flags_a);
  const std::uint8_t flags_b = row.get(attack::flags_b);
  bool answer = false;
  if (unit->life() < 1.0) {
    answer = true;
  } else if ((flags_b & 0x08) != 0) {
    answer = false;  // unavoidable
  } else {
    // The guard, the evasion passive and the row's own miss chance are tried in this order. The
    // first to succeed clears open, so the later ones make no draw.
    bool open = true;
    if (row.get(attack::guard_percent) == 0 && unit->has_passive(36)) {
      target.ward_checked = true;  // guarded
      // The verdict is asked for before the flag is looked at, so swapping the two conditions
      // would skip the call for attacks without bit 0. When this test fails, ward_checked stays
      // set and the attack goes on to the evasion test.
      if (action.reflect_verdict(target) != 2 && (flags_a & 0x01) != 0) {
        target.warded = true;  // sidestepped
        answer = true;
        open = false;
      }
    }
    if (open && unit->has_passive(105)) {
      double sum = 0.0;
      // The values add up to one chance and one draw: records of 0.2 and 0.15 give 0.35. The
      // predicate returns false so that the walk goes through to the last record.
      unit->has_passive_if(105, [&](const info::passiveinf_t& p) {
        sum += evasion_value(p, flags_a);
        return false;
      });
      if (evasion_chance(sum)) {
        target.dodged = true;  // evaded
        answer = true;
        open = false;
      }
    }
    if (open) {
      const std::int8_t percent = row.get(attack::miss_percent);
      // A whole percentage, so 25 becomes 0.25. Zero skips the call, and a negative value fails
      // inside it without a draw.
      answer = percent != 0 && evasion_chance(percent / 100.0);
    }
  }
  memo.hit_cache[unit] = answer ? 1 : 0;
  return answer;
}

bool curse_resisted(logic::action_t& action, logic::has_is_hit_t& memo, logic::combatant_t& target) {
  const unit::unit_t* unit = unit_of(target);
  if (!unit || !action.effect) return true;
  const info::skillinf_t& row = *action.effect;
  if (unit->life() < 1.0 || unit->is_static()) return true;
  // The passive protects against rows that curse; a row with curses at 0 goes on to the slot and
  // chance tests.
  if (row.get(info::fields::curse_params::curses) != 0 && unit->has_passive(107)) return true;
  const float chance = row.get(info::fields::curse_params::chance);
  // A NaN chance skips the slot test and then takes without a draw, so such a row works even with
  // no slot to curse. The scan runs before the memo, so a party that has lost its last such slot
  // resists whatever was kept.
  if (!std::isnan(chance) && !has_curse_capable_slot()) return true;
  if (std::int32_t known = 0; memo_find(memo, unit, known)) return known != 0;
  const bool answer = resists_by_chance(target, chance);
  memo.hit_cache[unit] = answer ? 1 : 0;
  return answer;
}

bool appraise_resisted(logic::action_t& action, logic::has_is_hit_t& memo, logic::combatant_t& target) {
  const unit::unit_t* unit = unit_of(target);
  if (!unit || !action.effect) return true;
  if (unit->life() < 1.0 || unit->is_static()) return true;
  const float chance = action.effect->get(info::fields::appraise_params::appraise_chance);
  // As with the curse, a NaN chance needs no matching slot, and the scan comes before the memo.
  if (!std::isnan(chance) && !has_appraisable_slot()) return true;
  if (std::int32_t known = 0; memo_find(memo, unit, known)) return known != 0;
  const bool answer = resists_by_chance(target, chance);
  memo.hit_cache[unit] = answer ? 1 : 0;
  return answer;
}

capture_candidate_t capture_candidate(const unit::unit_t& target) {
  capture_candidate_t c;
  if (target.is_static()) return c;
  // A unit with friend flags is its own companion and has no capture row; without a current row
  // the candidate stays empty.
  if ((target.type & 0xFFu) != 0) {
    if (target.current_row) {
      c.valet_id = target.current_row->id();
      c.companion = target.current_row;
    }
    return c;
  }
  if (!target.initial_row) return c;
  // Looked up by the row the unit started with, so a later change of current_row does not alter
  // what it is captured as.
  const info::captureinf_t* row = info::capture_table().find(target.initial_row->id());
  if (!row) return c;
  c.valet_id = row->valet_id();
  c.capture = row;
  // This can be null when the unit table lacks the id; capture_result then refuses the capture.
  c.companion = info::unit_table().find(row->valet_id());
  return c;
}

std::int32_t capture_result(logic::action_t& action, logic::has_is_hit_t& memo, logic::combatant_t& target,
                            const capture_candidate_t& candidate) {
  const unit::unit_t* unit = unit_of(target);
  if (!unit) return kCannotCapture;
  const std::uint32_t friend_flags = unit->type & 0xFFu;
  const std::uint32_t foe_flags = (unit->type >> 8) & 0xFFu;
  if ((friend_flags & 0x01u) != 0) return kCannotCapture;
  // A unit with this bit skips the refusals, the attempt count and the chance below, and ends as
  // captured unless the memo says otherwise.
  const bool valet = (friend_flags & 0x02u) != 0;
  if (!valet) {
    if (action.user && action.user->unit && action.user->unit->id == unit->id) return kCannotCapture;
    // The action's system comes first, then the unit's; with neither, the permission test is
    // passed over.
    const system_t* system = action.system ? action.system : unit->system;
    if (system && !system->capture_enabled) return kCaptureNotAllowed;
    if ((foe_flags & 0x06u) != 0) return kCannotCapture;
    if (!candidate.capture || !candidate.companion) return kCannotCapture;
  }
  // Read before the count goes up, so that asking twice about one unit does not use up a second
  // attempt.
  if (std::int32_t known = 0; memo_find(memo, unit, known)) return known;
  std::int32_t answer = kCaptured;
  if (!valet) {
    const info::captureinf_t& row = *candidate.capture;
    data::lazy_section_t<data::id_map_t>& section = data::game_record().cvalet;
    std::int32_t& count = data::keyed_section_t::entries(section)[candidate.valet_id];
    // The count stops at the int32 maximum instead of overflowing.
    if (count < std::numeric_limits<std::int32_t>::max()) ++count;
    section.saved_valid = 0;
    // The count already includes this attempt. With attempts at 3, the first two go by chance and
    // the third is sure, as it skips this block and keeps kCaptured.
    if (count < row.attempts()) {
      const unit::capture_rates_t rates{row.attempts(), row.first_rate(), row.last_rate(), row.full_factor(),
                                        row.pinch_factor()};
      const double p = unit::capture_chance(row, rates, count, unit->life(), unit->max_life());
      bool caught = p >= 1.0;
      // A draw is made just for a chance between 0 and 1; at 0 or below, or NaN, the capture fails
      // without one.
      if (!caught && p > 0.0) caught = p > logic::dungeon_random_unit(logic::dungeon_random_t::capture);
      if (!caught) answer = unit->in_pinch() ? kCaptureFailedInPinch : kCaptureFailed;
    }
  }
  memo.hit_cache[unit] = answer;
  return answer;
}

std::int32_t capture_result(logic::action_t& action, logic::has_is_hit_t& memo, logic::combatant_t& target) {
  const unit::unit_t* unit = unit_of(target);
  // A null unit gets an empty candidate, which the other overload never reads because it refuses
  // first.
  return capture_result(action, memo, target, unit ? capture_candidate(*unit) : capture_candidate_t{});
}

}  // namespace varune::battle::step

// The small target filters and picks of the NPC skill choice: the skill
// swap of kind-123 passives, the kind-121 spared kinds, the target
// predicate, direction tests, hit-list exclusions and the primary-target
// picks; and the flag readers of skill and unit rows.
#include <algorithm>
#include <cmath>
#include <limits>

#include "battle/ai/skill_choice.h"
#include "battle/unit/controllers.h"
#include "battle/logic/reach.h"
#include "battle/logic/row_tests.h"
#include "battle/step/effect_helpers.h"
#include "battle/step/geometry.h"
#include "battle/scene/system.h"
#include "battle/unit/type_word.h"
#include "battle/unit/unit.h"

namespace varune::battle::logic {

namespace npc_row {
namespace sf = info::fields::skill;
// Settles which units an NPC's skill may aim at and which skill follows another. The row readers
// answer questions about skill and unit rows, and passive records swap skill candidates or forbid
// unit kinds for a skill. choose_outside drops excluded units and hands the rest to choose, which
// narrows them by unit family and leaves the last step to pick. That step ranks the targets or
// draws one from the controller's generator, so the early returns also decide how far the
// generator advances.
bool forget_after_use(const info::skillinf_t& r) { return r.has(sf::forget_after_use); }
bool phase_one_only(const info::skillinf_t& r) { return r.has(sf::phase_one_only); }
bool phase_two_only(const info::skillinf_t& r) { return r.has(sf::phase_two_only); }
bool free_use(const info::skillinf_t& r) { return r.has(sf::free_use); }
bool no_party_pass(const info::skillinf_t& r) { return r.has(sf::first_line); }
bool chains(const info::skillinf_t& r) { return r.has(sf::second_line); }
bool near_guard(const info::skillinf_t& r) { return r.has(sf::near_guard); }
bool standard_variant(const info::skillinf_t& r) { return r.has(sf::basic_like); }
bool barred_in_warp(const info::skillinf_t& r) { return r.has(sf::no_warp); }
bool spares_allies(const info::skillinf_t& r) { return r.has(sf::spares_allies); }
bool spares_user(const info::skillinf_t& r) { return r.has(sf::leaves_footprint); }
bool self_hit_roll(const info::skillinf_t& r) { return r.has(sf::reacted_to); }
bool first_tier(const info::skillinf_t& r) { return r.has(sf::reach_near); }
bool second_tier(const info::skillinf_t& r) { return r.has(sf::reach_far); }
bool standard_action(const info::skillinf_t& r) { return r.has(sf::basic_attack); }
bool usage_gated(const info::skillinf_t& r) { return r.has(sf::hit_tested); }
bool usage_exempt(const info::skillinf_t& r) { return r.has(sf::usage_exempt); }
bool unengaged_only(const info::skillinf_t& r) { return r.has(sf::not_when_hugged); }
bool doubled_when_linked(const info::skillinf_t& r) { return r.has(sf::doubled_when_linked); }
bool keeps_empty(const info::skillinf_t& r) { return r.has(sf::keeps_empty); }
bool is_standard(const info::skillinf_t& r) { return standard_action(r) || standard_variant(r); }
std::int32_t range_id(const info::skillinf_t& r) { return r.action_id(); }
std::int32_t effect_id(const info::skillinf_t& r) { return r.source_kind(); }
std::int32_t effect_kind(const info::skillinf_t& r) { return r.effect_kind(); }
bool ai_unrestricted(const info::unitinf_t* row) { return row && row->has(info::fields::placed::breakable); }
bool expands_skill_packs(const info::unitinf_t* row) { return row && row->has(info::fields::creature::skill_packs); }
bool alternates_skill_classes(const info::unitinf_t* row) { return row && row->has(info::fields::creature::alternates_skills); }
}  // namespace npc_row

namespace skill_choice_detail {

std::int32_t info_id(const unit::unit_t& u) { return u.current_row ? u.current_row->id() : 0; }

// A float as an int: NaN and values outside the int range count as 0.
std::int32_t checked_int(float v) {
  // The test is negated so that NaN, which fails both comparisons, lands on 0. The upper bound is
  // exclusive because 2147483648 no longer fits an int and the cast would be undefined.
  if (!(v >= -2147483648.0f && v < 2147483648.0f)) return 0;
  return static_cast<std::int32_t>(v);
}
std::int32_t unset_as_zero(std::int32_t v) { return v == std::numeric_limits<std::int32_t>::min() ? 0 : v; }
// Both 0 and the smallest int mark an absent id.
bool id_set(std::int32_t id) { return id != 0 && id != std::numeric_limits<std::int32_t>::min(); }

stratum::float_point_t centre_of(const unit::unit_t& u) { return stratum::rect_center(rect_of(u.has_area_t::area)); }

}  // namespace skill_choice_detail

namespace scd = skill_choice_detail;

std::uint32_t unit_family(std::int32_t info_id) {
  // Ids from 300 up share the families of the ids 200 below them, and a family is a block of ten:
  // 312 becomes 112 and gives 11, as 112 itself does.
  const std::uint32_t id = static_cast<std::uint32_t>(info_id >= 300 ? info_id - 200 : info_id);
  return id / 10u;
}

// Applies one passive record: value_a and y form a condition, value_b names the skill to take out
// of the candidates and value_c the one to add to extra. The outcome lies in those two lists; the
// return value is false on every path and does not tell whether a swap took place.
bool replace_skill_by_passive(const skill_swap_t& swap, const info::passiveinf_t& record) {
  if (!swap.candidates || !swap.extra) return false;
  const std::int32_t parameter = record.value_a();
  // The added 0.1 keeps a code stored slightly low from being cut to the number below: 1.95
  // becomes 2.05 and then 2.
  const std::int32_t code = scd::checked_int(record.y() + 0.1f);
  bool holds = false;
  switch (code) {
    case 0: holds = true; break;
    case 1: holds = swap.system && swap.system->stage_mode == static_cast<std::uint8_t>(parameter & 0xFF); break;
    case 2:
    case 3: {
      bool any = false;
      if (swap.system) {
        for (const auto& [id, object] : swap.system->units) {
          auto* u = dynamic_cast<const unit::unit_t*>(object.get());
          if (u && u->life() >= 1.0 && scd::info_id(*u) == parameter) {
            any = true;
            break;
          }
        }
      }
      // Code 2 wants a living unit with the parameter's row id, code 3 wants none. Without a
      // system nothing is found, so code 3 holds.
      holds = code == 2 ? any : !any;
      break;
    }
    default: break;
  }
  if (!holds) return false;
  const std::int32_t a = record.value_b();
  const std::int32_t b = record.value_c();
  auto& list = *swap.candidates;
  const auto of_a = [a](const info::skill_entry_ref_t& c) { return c.entry && c.entry->skill_id() == a; };
  // Without a replacement id the record only removes its value_b skill.
  if (!scd::id_set(b)) {
    if (scd::id_set(a)) list.erase(std::remove_if(list.begin(), list.end(), of_a), list.end());
    return false;
  }
  // The mark stays 1 when there was nothing to replace. If the old skill was listed, the mark is 1
  // only when one of its candidates had a nonzero flag, so the flags must be read before the
  // erase.
  std::uint8_t byte = 1;
  if (scd::id_set(a) && std::any_of(list.begin(), list.end(), of_a)) {
    byte = 0;
    for (const auto& c : list)
      if (of_a(c) && c.flag != 0) byte = 1;
    list.erase(std::remove_if(list.begin(), list.end(), of_a), list.end());
  }
  skill_swap_entry_t entry;
  // One int carries two 16-bit numbers: 0x00020005 gives 5 from the low half and 2 from the high
  // half.
  const std::uint32_t d = static_cast<std::uint32_t>(record.value_d());
  entry.use.set(b, static_cast<std::int16_t>(d & 0xFFFFu), static_cast<std::int16_t>(d >> 16), record.x());
  entry.added = byte;
  swap.extra->push_back(entry);
  return false;
}

// Looks for a passive 121 record whose value_a is this skill and compares the target's row id with
// six ids, three held as ints and three as floats.
bool passive121_excludes(const unit::unit_t& a, std::int32_t skill_id, const unit::unit_t& t) {
  const std::int32_t kind = scd::info_id(t);
  return a.has_passive_if(121, [&](const info::passiveinf_t& r) {
    if (r.value_a() != skill_id) return false;
    const std::int32_t listed[6] = {scd::unset_as_zero(r.value_b()), scd::unset_as_zero(r.value_c()),
                                    scd::unset_as_zero(r.value_d()), scd::checked_int(r.x()),
                                    scd::checked_int(r.y()), scd::checked_int(r.z())};
    return std::find(std::begin(listed), std::end(listed), kind) != std::end(listed);
  });
}

bool target_filter_t::operator()(const unit::unit_t& t) const {
  const std::uint32_t t_friend = t.type_word().friend_flags();
  if (no_party_pass && (t_friend & unit::friend_valet) != 0) return false;
  // These rules apply only without has26 and with a known unit. A unit lacking friend_valet may
  // not aim at static targets; one that has it loses them only when unrestricted is set, and loses
  // players when spares_allies is set.
  if (!has26 && unit) {
    const bool ally_ai = (unit->type_word().friend_flags() & unit::friend_valet) != 0;
    if (!ally_ai && t.is_static()) return false;
    if (ally_ai && ((spares_allies && (t_friend & unit::friend_player) != 0) || (unrestricted && t.is_static())))
      return false;
  }
  if (passive121 && unit && passive121_excludes(*unit, skill_id, t)) return false;
  return true;
}

bool direction_differs_cell(stratum::float_point_t origin, std::int32_t direction, stratum::int_point_t cell) {
  // An unset cell counts as differing, which keeps its marker value out of the direction
  // arithmetic.
  if (cell.x == stratum::unset_coord || cell.y == stratum::unset_coord) return true;
  const std::int32_t d = step::direction_index_of(static_cast<float>(cell.x) - origin.x,
                                                  static_cast<float>(cell.y) - origin.y);
  return d != direction;
}

bool direction_differs_unit(stratum::float_point_t origin, std::int32_t direction, const unit::unit_t* unit) {
  if (!unit) return true;
  const stratum::float_point_t c = scd::centre_of(*unit);
  return step::direction_index_of(c.x - origin.x, c.y - origin.y) != direction;
}

// True just when passive 121 forbids the target for this skill. Its cells join those already in
// the set, with the far edges exclusive: x0 4 and x1 6 add columns 4 and 5.
bool collect_passive_cells(const unit::unit_t& a, std::int32_t skill_id, cell_set_t& cells, const unit::unit_t* t) {
  if (!t || !passive121_excludes(a, skill_id, *t)) return false;
  const unit::area_t& r = t->has_area_t::area;
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) cells.insert({x, y});
  return true;
}

// A step stays in the list even when its cells and units both run empty, so the positions of the
// steps do not shift.
void exclude_from_options(hit_steps_t& steps, std::int32_t unit_id, const stratum::cell_rect_t& area) {
  for (hit_step_t& s : steps) {
    std::erase_if(s.cells, [&](const stratum::int_point_t& p) {
      return p.x >= area.x0 && p.x < area.x1 && p.y >= area.y0 && p.y < area.y1;
    });
    std::erase_if(s.units, [&](const std::shared_ptr<unit::unit_t>& u) {
      return u && static_cast<std::int32_t>(u->id) == unit_id;
    });
  }
}

bool in_exclusion_list(const exclusion_list_t& list, const unit::unit_t* unit) {
  // The list must be sorted by ascending pointer, or a unit that is in it can be missed.
  return std::binary_search(list.begin(), list.end(), unit);
}

namespace skill_choice_detail {

bool wants_nearest(wants_nearest_t& w, const unit::unit_t& unit) {
  if (w.cache == 0) {
    // The special record of the rule core: the unit's basic action record,
    // its flag byte bit 0.
    const unit::basic_action_record_t record = unit.basic_action();
    // 0 means not asked yet, so a no is stored as -1 and the record is not read again for it.
    w.cache = (record.flag & 0x01) != 0 ? 1 : -1;
  }
  return w.cache == 1;
}

}  // namespace skill_choice_detail

std::shared_ptr<unit::unit_t> target_picker_t::pick(const std::vector<std::shared_ptr<unit::unit_t>>& targets,
                                                    bool flag) const {
  if (targets.empty() || !unit) return nullptr;
  const bool ally_ai = (unit->type_word().friend_flags() & unit::friend_valet) != 0;
  if (flag && (ally_ai || (nearest && scd::wants_nearest(*nearest, *unit)))) {
    std::vector<row_candidate_t> entries;
    entries.reserve(targets.size());
    // A null target is entered as not passing, without calling the predicate on it.
    for (const auto& t : targets) entries.push_back({t, t && passes ? passes(*t) : false});
    auto best = best_target(entries, origin, unit->dir, rect_of(unit->has_area_t::area));
    // A ranking that finds nothing, or puts the unit itself first, falls through to the random
    // draw.
    if (best != entries.end() && best->target && best->target.get() != unit) return best->target;
  }
  ai_t& ai = npc_controller(*unit);
  // The draw advances the controller's generator, so an added or dropped call changes later draws
  // from it. With three targets, a draw of 7 gives index 1.
  const std::uint32_t low = ai.seeds[1].next();
  return targets[low % targets.size()];
}

std::shared_ptr<unit::unit_t> target_picker_t::choose(std::vector<std::shared_ptr<unit::unit_t>> targets,
                                                      bool flag_a, bool flag_b) const {
  if (targets.empty()) return nullptr;
  if (targets.size() == 1) return targets.front();
  const bool both_clear = !flag_a && !flag_b;
  if (both_clear && unit) {
    const std::uint32_t own = unit_family(scd::info_id(*unit));
    const auto same = [&](const std::shared_ptr<unit::unit_t>& t) {
      return t && unit_family(scd::info_id(*t)) == own;
    };
    const bool any_same = std::any_of(targets.begin(), targets.end(), same);
    const bool any_other = std::any_of(targets.begin(), targets.end(), [&](const auto& t) { return !same(t); });
    // Only a mixed list is narrowed, to the units outside the chooser's own family: for family 11,
    // targets of families 11, 11 and 12 shrink to the last. any_other guarantees that one is left;
    // a null pointer counts as other.
    if (any_same && any_other) {
      std::erase_if(targets, same);
      if (targets.size() == 1) return targets.front();
      return pick(targets, true);
    }
  }
  // Either flag being set turns off both the narrowing above and the ranking in pick, leaving a
  // plain draw.
  return pick(targets, both_clear);
}

std::shared_ptr<unit::unit_t> target_picker_t::choose_outside(std::vector<std::shared_ptr<unit::unit_t>> targets,
                                                              const exclusion_list_t& outside) const {
  if (!outside.empty())
    std::erase_if(targets, [&](const auto& t) { return in_exclusion_list(outside, t.get()); });
  return choose(std::move(targets), false, false);
}

const info::skillinf_t* next_chain_skill(std::int32_t skill_id, Xorshift::xorshift_t<64>& coin) {
  const info::skillinf_t* first = info::skill_table().find(skill_id);
  if (!first) return nullptr;
  for (const info::skillinf_t& row : step::equal_range_skillinf(*first)) {
    // The first row of effect kind 50 decides the result; later rows are not looked at.
    if (npc_row::effect_kind(row) != 50) continue;
    const std::int32_t a = row.get(info::fields::skill_params::first);
    const std::int32_t b = row.get(info::fields::skill_params::second);
    if (a == skill_id) return nullptr;
    const info::skillinf_t* ra = info::skill_table().find(a);
    const info::skillinf_t* rb = scd::id_set(b) ? info::skill_table().find(b) : nullptr;
    if (rb) {
      if (!ra) return rb;
      // The coin is used only when both successors exist, so a single successor leaves its
      // generator untouched.
      return coin.chance(0.5) ? rb : ra;
    }
    return ra;
  }
  return nullptr;
}

}  // namespace varune::battle::logic

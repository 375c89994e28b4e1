/*
 * Turns a defeated or weakened enemy unit into a companion record, by two actions that share
 * take_record. capture_t works on a unit that still has life and follows the verdict of
 * step::capture_result; auto_capture_t works on one whose life has fallen below 1 and decides by a
 * flag or a roll. In both, the record must exist before the unit loses its conditions and gets the
 * removal_count that says how it was taken. Log lines and display parts go to the action's order,
 * and without an order the state changes happen silently.
 */
#include "battle/logic/actions/capture.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "battle/act/units.h"
#include "battle/btText.h"
#include "battle/logic/actions/vitals.h"
#include "battle/logic/dungeon_random.h"
#include "battle/ports/turn_step.h"
#include "battle/step/hit_tests.h"
#include "battle/step/order_makers.h"
#include "battle/step/state_orders.h"
#include "battle/system.h"
#include "battle/unit/hug.h"
#include "battle/unit/names.h"
#include "battle/unit/unit.h"
#include "battle/unit/valet.h"
#include "data/config_rules.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/levels.h"
#include "data/valets.h"
#include "stratum/grid.h"

namespace varune::battle::logic {

namespace detail_capture {

constexpr condition_id kHugCondition = 0x24000007;
constexpr condition_id kDarkCondition = 0x24000028;
const wchar_t* const kSkillColour = L"[ff80ff]";

// Tests the whole low byte, so a valet (bit 0x02) also counts as party, while a type of 0x0200 has
// a low byte of 0 and does not.
bool is_party(const unit::unit_t& u) { return (u.type & 0xFFu) != 0; }
bool is_valet(const unit::unit_t& u) { return (u.type & 0x02u) != 0; }

// The skill ids the number of present companions unlocks.
std::set<std::int32_t> party_skill_ids() {
  std::int32_t present = 0;
  for (const auto& [id, record] : data::dvalet_section())
    if (record.kind == 0) ++present;
  std::set<std::int32_t> ids;
  // The count of kind 0 records stands in for the level here, so one more companion can unlock
  // further skills.
  for (const info::skill_entry_ref_t& e : info::skill_set_t::build_for_level(present).skills)
    if (e.entry) ids.insert(e.entry->skill_id());
  return ids;
}

// Climbs from level 1 while the next threshold is reached. If levels 2 and 3 needed 10 and 30, an
// experience of 29 would give 2 and 30 would give 3. The cap is at least 1, so the result is too.
std::int32_t level_for_experience(std::int32_t experience) {
  std::int32_t level = 1;
  const std::int32_t cap = std::max(1, data::max_level());
  while (level < cap && info::levelinf_threshold(level + 1) <= experience) ++level;
  return level;
}

// The companion record of a capture; the attempts of the id end with it.
std::pair<data::valet_record_t*, bool> capture_valet_record(std::int32_t valet_id, std::int32_t level) {
  auto made = data::dvalet_build(valet_id, level);
  if (made.first) {
    // Runs for an existing record as well as a new one; only a failed build keeps the entry.
    data::keyed_section_t::entries(data::game_record().cvalet).erase(valet_id);
    data::game_record().cvalet.saved_valid = 0;
  }
  return made;
}

// Difficulty bit 0x08: a companion comes back with the experience it had.
void restore_remembered_experience(data::valet_record_t& record) {
  const info::difficultyinf_t* d = data::current_difficulty_info();
  if (!d || (d->get(info::fields::difficulty::flags) & info::fields::kCaptureFlag) == 0) return;
  const std::int32_t remembered = data::bexp_value(record.id);
  // Restoring only ever raises experience; a record already at or above the remembered value stays
  // untouched.
  if (record.experience >= remembered) return;
  data::dvalet_section_for_change();
  record.experience = remembered;
  // The level is derived again from the new experience so that the two agree, and highest_level
  // can only rise with it.
  record.level = level_for_experience(remembered);
  record.highest_level = std::max(record.highest_level, record.level);
}

// The condition sits on the holder, so a held target leads to its holder, and a target without one
// is used itself if its hug is set. Must run before the target's conditions are cleared, or a
// target that is the holder would lose the condition without the order being told.
void end_hug(action_t& action, unit::unit_t& target, std::int32_t mode) {
  std::shared_ptr<unit::unit_t> holder = unit::hug_holder_of(target);
  unit::unit_t* loser = holder ? holder.get() : (target.hug ? &target : nullptr);
  if (!loser || !loser->find_int_record(kHugCondition)) return;
  // Copied before the removal because the order part is built from the lists before and after.
  const std::vector<condition_id> before = loser->condition_ids();
  loser->remove_condition(kHugCondition);
  if (action.order) step::push_condition_change_parts(*action.order, *loser, before, loser->condition_ids(), {}, 0, mode);
}

// The upper bounds are exclusive: x0 = 4 and x1 = 7 cover 4 to 6 and give 5. An even width takes
// the lower middle, so 4 and 6 give 4.
std::int32_t centre_cell(const unit::area_t& a) {
  const stratum::int_point_t c{(a.x0 + a.x1 - 1) / 2, (a.y0 + a.y1 - 1) / 2};
  return static_cast<std::int32_t>(stratum::to_grid_no(c));
}

// Steps 4, 5 and 10 of a capture: the record, and for a new one the
// capture list and the lines of the newly unlocked skills.
struct captured_t {
  data::valet_record_t* record = nullptr;
  bool made = false;
};
captured_t take_record(action_t& action, unit::unit_t& target, std::int32_t valet_id) {
  // Must be read before the record is built, since the newly unlocked skills are found by
  // comparing with this set.
  const std::set<std::int32_t> before = party_skill_ids();
  std::shared_ptr<unit::unit_t> player = action.system ? action.system->active_player() : nullptr;
  const std::int32_t level = player ? data::pc_section().level : 2147483647;
  auto [record, made] = capture_valet_record(valet_id, level);
  captured_t out{record, made};
  if (!record) return out;
  restore_remembered_experience(*record);
  // A record that already existed stops here, with its experience restored but no revision change,
  // capture entry or skill lines.
  if (!made) return out;
  ++unit::valet_revision();
  // The capture is stored at the active player's cell; the target's own cell serves only when
  // there is no player.
  const unit::area_t& area = player ? player->has_area_t::area : target.has_area_t::area;
  data::dung2_store().captures.emplace_back(valet_id, static_cast<std::uint32_t>(centre_cell(area)));
  for (std::int32_t id : party_skill_ids()) {
    if (before.count(id) != 0 || !action.order) continue;
    text_builder_t b;
    expand_text_tags(b, 235, 0);
    const text_handle_t* name = bt_text_find(1, id);
    b.replace_placeholder(placeholder_skill, name ? to_wstring(*name).c_str() : L"", kSkillColour);
    step::push_show_log8(*action.order, to_narrow_text(b.text));
  }
  return out;
}

void log7(action_t& action, std::int32_t text_id, const unit::unit_t& unit) {
  if (action.order) step::push_show_log7(*action.order, unit_text(text_id, unit));
}

}  // namespace detail_capture

namespace dcap = detail_capture;

bool capture_t::is_hit(combatant_t& target) { return step::capture_result(*this, *this, target) == step::kCaptured; }

bool capture_t::apply(act::unit_t& act_unit, combatant_t& target) {
  unit::unit_t* t = target.unit.get();
  if (!t || t->life() < 1.0) return false;
  const step::capture_candidate_t candidate = step::capture_candidate(*t);
  const std::int32_t v = step::capture_result(*this, *this, target, candidate);
  if (act_unit.outcome < 2 || v != step::kCaptured) {
    if (act_unit.outcome == 0) act_unit.outcome = 1;
    if (order) {
      const std::int32_t text = v == step::kCannotCapture ? 90 : v == step::kCaptureNotAllowed ? 251 : 93;
      step::push_show_log4_moved(*order, unit_text(text, *t));
      if (v == step::kCaptureFailed) {
        text_builder_t b;
        step::push_show_log4_moved(*order, to_narrow_text(expand_text_tags(b, 250, 0).text));
      }
    }
    return false;
  }
  const bool valet = dcap::is_valet(*t);
  const dcap::captured_t got = dcap::take_record(*this, *t, candidate.valet_id);
  if (!got.record) {
    if (act_unit.outcome == 0) act_unit.outcome = 1;
    dcap::log7(*this, 90, *t);
    return false;
  }
  dcap::end_hug(*this, *t, 5);
  // Taken off separately, ahead of clear_conditions, so that the order also receives its
  // show_dark_so.
  if (t->find_int_record(dcap::kDarkCondition)) {
    t->remove_condition(dcap::kDarkCondition);
    if (order) order->suborders.push_back(std::make_unique<act::show_dark_so>());
  }
  if (!got.made && valet) act_unit.returned_valet = true;
  // Being a valet is tested first, so such a target counts as returned even if its record was
  // newly made.
  act_unit.removal_count = valet ? kCaptureReturned : got.made ? kCaptureNew : kCaptureOwned;
  t->clear_conditions();
  // A non-valet whose record already existed gets no log line.
  if (got.made) dcap::log7(*this, system && system->summon_block ? 215 : 178, *t);
  else if (valet) dcap::log7(*this, 233, *t);
  return true;
}

auto_capture_t::auto_capture_t(act::action_t* order, combatant_t* user, item_pool_t* pool, skill_use_t* use,
                               const info::skillinf_t* effect, const info::skillinf_t* lead_effect, bool sure)
    : action_t(order, user, pool, use, effect, lead_effect), sure(sure) {}

// Every refusal comes before the roll: the target must be down, not static and not of the party,
// the user must be of the party, and the companion must not have a record yet.
bool auto_capture_t::apply(act::unit_t& act_unit, combatant_t& target) {
  unit::unit_t* t = target.unit.get();
  if (!t || t->life() >= 1.0 || t->is_static() || dcap::is_party(*t) || (t->type & 0x0200u) != 0) return false;
  if (!user || !user->unit || !dcap::is_party(*user->unit)) return false;
  if (!system || system->summon_block || !system->capture_enabled) return false;
  if (!t->initial_row) return false;
  const info::captureinf_t* row = info::capture_table().find(t->initial_row->id());
  if (!row || data::dvalet_exists(row->valet_id())) return false;
  bool caught = false;
  // Both values lose their fraction first, so damage of 120.2 against a maximum of 120.9 compares
  // 120 with 120 and passes. In this case sure alone decides and no roll is made.
  if (act_unit.outcome < 3 && std::trunc(target.damage_taken) >= std::trunc(target.max_life)) {
    caught = sure;
  } else {
    caught = dungeon_random_chance(dungeon_random_t::capture, static_cast<double>(row->auto_rate()));
  }
  if (!caught) return false;
  const dcap::captured_t got = dcap::take_record(*this, *t, row->valet_id());
  if (!got.record) return false;
  // take_record raises the revision only for a new record, so this covers the other case and each
  // success raises it exactly once.
  if (!got.made) ++unit::valet_revision();
  t->clear_conditions();
  act_unit.removal_count = kCaptureAuto;
  dcap::log7(*this, 237, *t);
  return true;
}

std::unique_ptr<action_t> make_capture_action(const action_args_t& a) {
  return std::make_unique<capture_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

// Unlike the plain capture, this one also passes on a.flag, which becomes sure.
std::unique_ptr<action_t> make_auto_capture_action(const action_args_t& a) {
  return std::make_unique<auto_capture_t>(a.order, a.user, a.pool, a.use, a.row, a.lead, a.flag);
}

}  // namespace varune::battle::logic

/*
 * Applies effects that change life or the player's MP and TP, or that move conditions from a
 * target to the user, and tells the AI whether repair and oust are worth using. The value changes
 * share one path: turn away units that can't take the effect, read the current value, work out and
 * write the new one, record it on the act part, then log texts and, for repair and lowering, push
 * voice codes. Recording comes before the texts because they read numbers back from the part. In
 * the value kinds, 10 and 23 are the user's and the target's life, 11 and 24 the player's MP, 12
 * and 25 the player's TP.
 */
#include "battle/logic/actions/repair.h"

#include <algorithm>
#include <set>
#include <cfloat>
#include <cmath>

#include "battle/act/action.h"
#include "battle/act/units.h"
#include "data/game_ports.h"
#include "battle/records/btText.h"
#include "battle/logic/actions/attack.h"
#include "battle/unit/controllers.h"
#include "battle/ports/turn_step.h"
#include "battle/step/order_makers.h"
#include "battle/logic/state_orders.h"
#include "battle/scene/system.h"
#include "battle/unit/names.h"
#include "battle/unit/player.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"
#include "data/passive_sets.h"
#include "vlib/convert.h"

namespace varune::battle::logic {

namespace detail_repair {

bool row_static(const unit::unit_t& u) { return u.current_row && u.current_row->has(info::fields::creature::standing); }
bool reacts(const act::unit_t& part) { return part.info && part.info->has(info::fields::placed::reacts); }
std::uint8_t low_byte(const unit::unit_t& u) { return static_cast<std::uint8_t>(u.type & 0xFFu); }
// Only a zero or non-zero low byte decides the side: types 1 and 2 are on the same side, type 0 is
// on the other.
bool same_side(const unit::unit_t& a, const unit::unit_t& b) { return (low_byte(a) == 0) == (low_byte(b) == 0); }

// A group-2 text with the unit's coloured name and, when given, a number.
step::text_t unit_num_text(std::int32_t id, const unit::unit_t& unit, const std::int32_t* number) {
  text_builder_t b;
  expand_text_tags(b, id, 0);
  unit::unit_colored_name(b, unit);
  if (number) b.replace_num_placeholder(*number);
  return to_narrow_text(b.text);
}

void log_text(act::action_t* order, step::text_t&& text) {
  // The text is moved into the order. A null order or an empty text logs nothing, so callers need
  // not test for either.
  if (order && text.c_str() && *text.c_str()) step::push_show_log4_moved(*order, std::move(text));
}

// Text 16 for a rise, 14 for a fall, from the part's life change.
void log_popup(act::action_t* order, const act::unit_t& part, const unit::unit_t& unit) {
  // Reads the change recorded on the part, so callers run it after note_value_change. A change of
  // exactly 0 counts as a rise.
  if (!part.reaction) return;
  const double v = part.reaction->hp.delta;
  const std::int32_t shown = to_i32_sat(std::fabs(v));
  log_text(order, unit_num_text(v >= 0.0 ? 16 : 14, unit, &shown));
}

// The total delta of a player value kind (24-26) on the part; 0 without a
// record.
bool value_delta(const act::unit_t& part, std::int32_t kind, std::int32_t& delta) {
  const auto* subject = dynamic_cast<const act::subject_t*>(&part);
  if (!subject || !subject->value_changes_made) return false;
  // The kind must be 24 to 26, since kind - 24 is the row index: 25 reads row 1. When the result
  // is false, delta keeps its old value, which is why callers start it at 0.
  delta = subject->value_changes[static_cast<std::size_t>(kind - 24)][3];
  return true;
}

bool is_free_use(const action_t& a) { return a.use && a.use->free_use; }

// A fill ratio in [0, 1]; an empty maximum counts as full.
double fill(double value, double maximum) {
  const double r = value / maximum;
  // 0/0 gives NaN, which clamp would pass on, so it is caught first; 5/0 gives infinity and is
  // clamped to 1.
  return std::isnan(r) ? 1.0 : std::clamp(r, 0.0, 1.0);
}

}  // namespace detail_repair

namespace dr = detail_repair;

// --- repair ---

repair_t::repair_t(act::action_t* order, combatant_t* user, item_pool_t* pool, skill_use_t* use,
                   const info::skillinf_t* effect, const info::skillinf_t* lead_effect)
    : action_t(order, user, pool, use, effect, lead_effect),
      params(effect ? effect->block(info::fields::skill::params) : nullptr) {}

bool repair_t::apply(act::unit_t& act_unit, combatant_t& target) {
  unit::unit_t* tu = target.unit.get();
  // False means nothing was written: the outcome must be at least 2, and the target must have life
  // of at least 1.0 and a row that is not standing.
  if (!effect || act_unit.outcome < 2 || !tu || tu->life() < 1.0 || dr::row_static(*tu)) return false;
  namespace amount_of = info::fields::amount_params;
  const std::int32_t k = effect->get(amount_of::boosted);
  const std::int32_t b = effect->get(amount_of::sub_kind);
  // 2. The amount.
  double amount = 0.0;
  bool full = false;
  // Sub-kind 27 takes the amount straight from the value or its maximum and skips rate, base,
  // scale and passive 115. Other sub-kinds compute it: rate 0.5, value 40, base 10 and scale 1
  // give (20 + 10) * 1 = 30.
  if (b == 27) {
    amount = read_value_or_max(*this, target, 27, k, 0.0);
    full = true;
  } else {
    amount = (static_cast<double>(effect->get(amount_of::rate)) * read_target_value(*this, target, b, 0.0) +
              static_cast<double>(effect->get(amount_of::base))) *
             static_cast<double>(effect->get(amount_of::scale));
    if (amount > 0.0 && user && user->unit && user->unit->has_passive(115)) {
      const bool any_c = effect->has(info::fields::skill::class_g);
      double x = 0.0, y = 0.0;
      // x and y are overwritten, not summed, so the last matching entry decides. Its value_a must
      // pair with the sub-kind (1 with 2, 2 with 3, 3 with 4), and an entry whose value_c is 1
      // counts only for rows with class_g.
      for (const passive_entry_t& e : passive_list(*user->unit, 115)) {
        if (e.row->value_c() == 1 && !any_c) continue;
        const std::int32_t a = e.row->value_a();
        if ((a == 1 && b == 2) || (a == 2 && b == 3) || (a == 3 && b == 4)) {
          x = e.row->x();
          y = e.row->y();
        }
      }
      // y is a share of the amount and x a flat extra: 30 with y 0.2 and x 5 becomes 30 + 6 + 5 =
      // 41.
      amount = amount + y * amount + x;
    }
  }
  // 3. At least 1.
  const double a = amount < 1.0 ? 1.0 : amount;
  // 4. Passive 45 turns or scales a life repair.
  double x = a;
  if (k == 23 && tu->has_passive(45)) {
    double s = 0.0;
    for (const passive_entry_t& e : passive_list(*tu, 45))
      s += static_cast<double>(static_cast<float>(static_cast<float>(e.count) * e.row->x()));
    // A negative sum turns the repair into damage: 30 with a sum of -1 gives -30. Clearing full
    // matters, because the full branch below adds a and would ignore x. A sum of 0 leaves the
    // repair as it was.
    if (s != 0.0) {
      x = a * s;
      full = false;
    }
  }
  // 5.-6.
  const double cur = read_target_value(*this, target, k, 0.0);
  double now = 0.0, delta = 0.0;
  if (full) {
    now = std::max(a, cur + a);
    delta = a;
  } else {
    const double r = trunc_magnitude(x);
    // The new value stops at 0 but delta keeps the whole change: 20 life with r = -30 ends at 0
    // and records -30, not -20.
    now = std::max(0.0, cur + r);
    delta = r;
  }
  write_unit_value(target, k, now);
  note_value_change(act_unit, target, k, cur, now, delta, false);
  // 7. The pop-up's text.
  dr::log_popup(order, act_unit, *tu);
  // 8. The player values' texts.
  std::int32_t d24 = 0, d25 = 0;
  // MP and TP each get a line if they changed, unless the repair was aimed at the other one; an
  // unchanged value gets its line only when it was the one aimed at. So a TP repair (25) that adds
  // nothing still logs a change of 0 TP.
  if (dr::value_delta(act_unit, 24, d24) && dr::value_delta(act_unit, 25, d25)) {
    if ((d24 != 0 && k != 25) || (d24 == 0 && k == 24)) {
      // INT32_MIN has no positive counterpart, so abs would overflow on it.
      const std::int32_t shown = d24 == INT32_MIN ? INT32_MAX : std::abs(d24);
      dr::log_text(order, dr::unit_num_text(d24 >= 0 ? 19 : 18, *tu, &shown));
    }
    if ((d25 != 0 && k != 24) || (d25 == 0 && k == 25)) {
      const std::int32_t shown = d25 == INT32_MIN ? INT32_MAX : std::abs(d25);
      dr::log_text(order, dr::unit_num_text(d25 >= 0 ? 10 : 11, *tu, &shown));
    }
  }
  // 9. Reaction codes.
  if (order && dr::reacts(act_unit) && (order->play_options & 0x01) != 0 && user && user->unit) {
    const unit::unit_t& uu = *user->unit;
    // The amount is at least 1 before passive 45, which acts only on kind 23, so a negative delta
    // here means lost life. That is why the code below may measure cur and now against max_life.
    if (delta >= 0.0) {
      if (dr::same_side(uu, *tu) && &uu != tu && uu.current_row && uu.current_row->type() == 1)
        act_unit.voice_ids.push_back(37);
    } else if (!effect->has(info::fields::skill::no_reaction_codes)) {
      act_unit.voice_ids.push_back(12);
      if (target.is_dead()) {
        // 17 when user and target are on different sides, 16 when they share one.
        act_unit.voice_ids.push_back(16 + (((dr::low_byte(uu) == 0) != (dr::low_byte(*tu) == 0)) ? 1 : 0));
      } else if (target.max_life > 0.0) {
        const std::int32_t after = to_i32_sat(now / target.max_life * 100.0);
        const std::int32_t before = to_i32_sat(cur / target.max_life * 100.0);
        // Pushed only on the hit that crosses the 20% mark: with 200 maximum life, 60 to 30 is 30%
        // to 15% and counts, while 30 to 20 does not.
        if (after <= 20 && 20 < before) act_unit.voice_ids.push_back(15);
      }
    }
  }
  return true;
}

std::int32_t repair_usable(unit::unit_t& user, const unit::unit_t& candidate, const info::skillinf_t& row,
                           std::int32_t) {
  if (candidate.is_static()) return 2;
  const std::int32_t k = row.get(info::fields::amount_params::boosted);
  // Stays at DBL_MAX for an unhandled kind, a missing player or player values that don't concern
  // the pair, so the limit test below answers 2.
  double r = DBL_MAX;
  const bool has_player = user.system && user.system->active_player() != nullptr;
  const bool player_values = dr::low_byte(user) == 0 || (dr::low_byte(candidate) & 0x01) != 0;
  switch (k) {
    case 10: r = dr::fill(user.life(), user.max_life()); break;
    case 23: r = dr::fill(candidate.life(), candidate.max_life()); break;
    case 11: case 24:
      if (has_player && (k == 11 || player_values)) r = dr::fill(unit::player_mp(), unit::player_max_mp());
      break;
    case 12: case 25:
      if (has_player && (k == 12 || player_values)) r = dr::fill(unit::player_tp(), unit::player_max_tp());
      break;
    default: break;
  }
  // With the default 0.9, a unit at 95 of 100 life is not worth repairing, while one at exactly 90
  // still goes on to the roll.
  if (r > data::config_real(34, 0.9)) return 2;
  // Passive 45 can turn a life repair into damage, so its holders are ruled out.
  if ((k == 10 && user.has_passive(45)) || (k == 23 && candidate.has_passive(45))) return 2;
  // The extra seeds, made once from the seeds in use.
  Xorshift::xorshift_t<64> local = *user.seeds_in_use;
  Xorshift::xorshift_t<64>* seeds = &local;
  if (user.ai_controller) {
    std::optional<Xorshift::xorshift_t<64>>& extra = user.ai_controller->extra_seeds;
    if (!extra) {
      // A copy is advanced, so asking the AI question never moves the seeds in use. With a
      // controller the copy is kept and later calls go on from it; without one, each call starts
      // again from the current seeds.
      extra = *user.seeds_in_use;
      extra->discard(3);
    }
    seeds = &*extra;
  } else {
    local.discard(3);
  }
  const double hi = data::config_real(37, 1.0), lo = data::config_real(36, 0.0), e = data::config_real(35, 1.5);
  // The chance grows as the value empties: with the defaults, a half-full value gives 0.5^1.5,
  // about 0.35, and an empty one gives 1.
  double p = hi != lo ? lo + (hi - lo) * std::pow(1.0 - r, e) : lo;
  // Taking min and max keeps the clamp's bounds in order even if the configured low exceeds the
  // high.
  p = std::clamp(p, std::min(lo, hi), std::max(lo, hi));
  return seeds->chance(p) ? 0 : 2;
}

// --- morale down ---

down_mtg_t::down_mtg_t(act::action_t* order, combatant_t* user, item_pool_t* pool, skill_use_t* use,
                       const info::skillinf_t* effect, const info::skillinf_t* lead_effect)
    : action_t(order, user, pool, use, effect, lead_effect),
      params(effect ? effect->block(info::fields::skill::params) : nullptr) {}

bool down_mtg_t::apply(act::unit_t& act_unit, combatant_t& target) {
  unit::unit_t* tu = target.unit.get();
  if (!effect || act_unit.outcome < 2 || !tu || tu->life() < 1.0 || dr::row_static(*tu)) return false;
  const std::int32_t k = effect->get(info::fields::lower_params::value);
  const bool free_use = dr::is_free_use(*this);
  // Which passive protects depends on whether the use is free. It is looked up on the user for
  // kind 12 and on the target for kind 25.
  const std::int32_t guard = free_use ? 68 : 142;
  const unit::unit_t* uu = user ? user->unit.get() : nullptr;
  if (k == 12 && uu && uu->has_passive(guard)) return false;
  if (k == 25 && tu->has_passive(guard)) return false;
  if (system && system->difficulty && (system->difficulty->get(info::fields::difficulty::flags) & info::fields::kNoHunger) != 0) {
    if (k == 12 && uu && (dr::low_byte(*uu) & 0x01) != 0) return false;
    if (k == 25 && (dr::low_byte(*tu) & 0x01) != 0) return false;
  }
  const double amount = effect->get(info::fields::lower_params::amount);
  const double cur = read_target_value(*this, target, k, 0.0);
  // Unlike repair_t, no floor at 0 is applied here, so now can be negative, and the voice test
  // below uses <= 0.
  const double now = cur - amount;
  write_unit_value(target, k, now);
  note_value_change(act_unit, target, k, cur, now, -amount, false);
  dr::log_popup(order, act_unit, *tu);
  if (!free_use && (k == 12 || k == 25) && amount > 0.0) {
    const std::int32_t shown = to_i32_sat(std::fabs(amount));
    dr::log_text(order, dr::unit_num_text(11, *tu, &shown));
  }
  if (k == 25 && dr::reacts(act_unit)) {
    const std::int32_t n = to_i32_sat(now), o = to_i32_sat(cur);
    // 34 marks reaching 0; if the value was already 0 or less, only a free use repeats it. 33
    // marks crossing 20 or 10: 25 to 18 counts, 18 to 15 does not.
    if (n <= 0 && (o > 0 || free_use)) act_unit.voice_ids.push_back(34);
    else if ((n <= 10 && 10 < o) || (n <= 20 && 20 < o)) act_unit.voice_ids.push_back(33);
    else if (free_use) act_unit.voice_ids.push_back(13);
  }
  target.touched = true;
  return true;
}

// --- TP after damage ---

void add_tp_t::global_after_compute(combatant_list_t& targets, std::int32_t) {
  if (!system || !effect) return;
  const std::shared_ptr<unit::unit_t> player = system->active_player();
  if (!player) return;
  // The gain depends on damage to at least one target, but its size does not: it is the row's
  // fixed amount, given once per call.
  if (std::none_of(targets.begin(), targets.end(), [](const combatant_t* c) { return c && c->damage_taken != 0.0; }))
    return;
  combatant_t* c = nullptr;
  for (combatant_t* t : targets)
    if (t && t->unit && (dr::low_byte(*t->unit) & 0x01) != 0) {
      c = t;
      break;
    }
  if (!c) {
    // added owns the combatant while targets holds a bare pointer to it, so this action must
    // outlive the use of that list. Growing the vector does not move the combatant.
    added.push_back(std::make_unique<combatant_t>(player));
    c = added.back().get();
    targets.push_back(c);
  }
  act::unit_t* part = unit_part_for(*this, *c->unit);
  const double amount = effect->get(info::fields::add_tp_params::amount);
  const double cur = read_target_value(*this, *c, 25, 0.0);
  const double now = std::max(0.0, amount + cur);
  write_unit_value(*c, 25, now);
  // The value is already written; without a part only the record and the text are dropped.
  if (!part) return;
  note_value_change(*part, *c, 25, cur, now, amount, false);
  std::int32_t d = 0;
  dr::value_delta(*part, 25, d);
  const std::int32_t shown = d == INT32_MIN ? INT32_MAX : std::abs(d);
  dr::log_text(order, dr::unit_num_text(d >= 0 ? 10 : 11, *c->unit, &shown));
}

// --- oust ---

bool can_oust(const unit::unit_t& user, const unit::unit_t& target) {
  if (target.is_static()) return false;
  const unit::condition_map_t* map = target.conditions();
  if (!map) return false;
  // A user with bit 0x02 in its low type byte cannot take conditions flagged spares_companions.
  // One other oustable condition is enough for true.
  const bool spare = (dr::low_byte(user) & 0x02) != 0;
  for (const auto& [kind, entry] : *map) {
    if (!entry.condition) continue;
    const info::conditioninf_t& c = *entry.condition;
    if (c.has(info::fields::condition::oustable) && !(spare && c.has(info::fields::condition::spares_companions))) return true;
  }
  return false;
}

bool oust_t::is_hit(combatant_t& target) {
  if (!target.unit || !user || !user->unit || !can_oust(*user->unit, *target.unit)) return false;
  // The first call stores 0, which means a hit; an entry already holding another value makes it a
  // miss. can_oust is asked anew each time, so a target with nothing left to take fails whatever
  // is stored.
  const auto [it, made] = hit_cache.try_emplace(target.unit.get(), 0);
  return it->second == 0;
}

bool oust_t::apply(act::unit_t& act_unit, combatant_t& target) {
  unit::unit_t* tu = target.unit.get();
  if (!tu || tu->life() < 1.0) return false;
  if (act_unit.outcome < 2 || !is_hit(target)) {
    // A failed oust raises outcome 0 to 1 and leaves higher outcomes alone.
    if (act_unit.outcome == 0) act_unit.outcome = 1;
    return false;
  }
  unit::unit_t* uu = user ? user->unit.get() : nullptr;
  if (!uu || uu == tu) return true;
  unit::condition_map_t* to = uu->conditions_for_write();
  unit::condition_map_t* from = tu->conditions_for_write();
  if (!to || !from) return true;
  // The ids from before the move come back in moved, since both maps have changed by now; the
  // texts and condition parts below compare against them.
  const data::moved_conditions_t moved = data::move_oustable_conditions(*to, *from, (dr::low_byte(*uu) & 0x02) != 0);
  if (!moved.changed) return true;
  const std::vector<condition_id> user_now = uu->condition_ids();
  std::vector<condition_id> shown;
  for (condition_id id : user_now) {
    // Conditions the user already had are not announced. The binary search relies on
    // destination_before being sorted.
    if (std::binary_search(moved.destination_before.begin(), moved.destination_before.end(), id)) continue;
    const text_handle_t* name = bt_text_find(1, id);
    if (!name || !name->c_str() || !*name->c_str()) continue;
    text_builder_t b;
    expand_text_tags(b, dr::low_byte(*uu) == 0 ? 136 : 137, 0);
    unit::unit_colored_name(b, *tu);
    b.replace_placeholder_str(placeholder_str, *name, nullptr);
    step::text_t text = to_narrow_text(b.text);
    if (!text.c_str() || !*text.c_str()) continue;
    // Noted only once a text is certain, so a condition without a name or text does not count as
    // announced.
    shown.push_back(id);
    dr::log_text(order, std::move(text));
  }
  if (user) user->refresh_conditions = true;
  if (order) {
    // The moved conditions announced above log no end of their own.
    const std::set<condition_id> announced(shown.begin(), shown.end());
    step::push_condition_change_parts(*order, *uu, moved.destination_before, user_now, announced, 0, 0);
    step::push_condition_change_parts(*order, *tu, moved.source_before, tu->condition_ids(), announced, 0, 0);
  }
  return true;
}

std::int32_t oust_usable(const unit::unit_t& user, const unit::unit_t& candidate, const info::skillinf_t&,
                         std::int32_t) {
  return can_oust(user, candidate) ? 0 : 2;
}

// --- makers ---

std::unique_ptr<action_t> make_repair_action(const action_args_t& a) {
  return std::make_unique<repair_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_oust_action(const action_args_t& a) {
  return std::make_unique<oust_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_down_mtg_action(const action_args_t& a) {
  return std::make_unique<down_mtg_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_add_tp_action(const action_args_t& a) {
  return std::make_unique<add_tp_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

}  // namespace varune::battle::logic

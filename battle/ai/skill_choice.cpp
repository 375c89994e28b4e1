// The NPC skill choice: candidates gathered and ordered, each tried by its
// usage roll, permission checks and target options, the first that finds
// targets performed through the resolution with its follow-ups.
#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <span>

#include "battle/ai/skill_choice.h"
#include "battle/records/btConfig.h"
#include "battle/logic/action_flags.h"
#include "battle/logic/actions/attack.h"
#include "battle/unit/controllers.h"
#include "battle/logic/predicates.h"
#include "battle/logic/range_table.h"
#include "battle/logic/reach.h"
#include "battle/logic/resolve.h"
#include "battle/logic/row_tests.h"
#include "battle/logic/rules.h"
#include "battle/logic/targets.h"
#include "battle/logic/use.h"
#include "battle/logic/warp_reach.h"
#include "battle/step/effect_helpers.h"
#include "battle/step/geometry.h"
#include "battle/step/seals.h"
#include "battle/logic/ai_helpers.h"
#include "battle/scene/system.h"
#include "battle/scene/turn_walk.h"
#include "battle/unit/hug.h"
#include "battle/unit/npc.h"
#include "battle/unit/type_word.h"
#include "battle/unit/unit.h"
#include "platform/log.h"

namespace varune::battle::logic {

namespace skill_choice_detail {

std::int32_t info_id(const unit::unit_t& u);
bool id_set(std::int32_t id);
stratum::float_point_t centre_of(const unit::unit_t& u);

using unit_ref_t = std::shared_ptr<unit::unit_t>;
using targets_t = std::vector<unit_ref_t>;

// The largest 32-bit value marks a skill list without a reach limit; gather_and_try() compares for
// it and then leaves out the reach step.
constexpr std::int32_t kUnlimitedReach = 2147483647;
// Upper bound on the follow-ups of one performed skill. A chain that leads back to itself could
// otherwise run until the unit's life falls below 1.
constexpr std::int32_t kMaxFollowUps = 32;

// One record shared by the whole program: choose_npc_skill_from() empties it when a call starts
// and the later steps fill it in, so it describes the latest call only.
skill_choice_trace_t& trace() {
  static skill_choice_trace_t t;
  return t;
}

// The result is null both for a candidate without an entry and for an id the table does not hold,
// so tests on it must allow for null.
const info::skillinf_t* row_of(const npc_skill_candidate_t& c) {
  return c.entry ? info::skill_table().find(c.entry->skill_id()) : nullptr;
}
std::int32_t id_of(const npc_skill_candidate_t& c) { return c.entry ? c.entry->skill_id() : 0; }

bool ally_ai(const unit::unit_t& u) { return (u.type_word().friend_flags() & unit::friend_valet) != 0; }
// The constant is shifted down eight bits to line up with the value foe_flags() returns; unshifted
// it would test other bits.
bool foe_ai(const unit::unit_t& u) { return (u.type_word().foe_flags() & (unit::foe_boss >> 8)) != 0; }
bool hostile(const unit::unit_t& u) { return u.type_word().foe_flags() != 0; }
// The unit kind of the condition record: 2 a valet, 1 another unit of the
// player's side, 0 any other.
std::int32_t unit_kind_of(const unit::unit_t& u) {
  // The valet flag is tested first because a valet has nonzero friend flags too and would
  // otherwise come out as 1. The result also indexes the lists of a condition record entry in
  // evaluate(), so a new kind would need a place there.
  const std::uint32_t f = u.type_word().friend_flags();
  return (f & unit::friend_valet) != 0 ? 2 : (f != 0 ? 1 : 0);
}
bool opposite_sides(const unit::unit_t& a, const unit::unit_t& t) {
  // The test is symmetric, and a unit with neither friend nor foe flags is opposed to nobody.
  return (a.type_word().friend_flags() != 0 && t.type_word().foe_flags() != 0) ||
         (a.type_word().foe_flags() != 0 && t.type_word().friend_flags() != 0);
}

// The unit's rectangle widened by `reach` overlaps u's (64-bit sums).
bool within_reach(const unit::unit_t& unit, std::int32_t reach, const unit::unit_t& u) {
  const unit::area_t& a = unit.has_area_t::area;
  const unit::area_t& b = u.has_area_t::area;
  // Widening happens in 64 bits because a large reach added to a coordinate could overflow 32
  // bits. The upper bounds are exclusive: with x1 = 3 and reach 2 the limit is 5, so a unit
  // starting at column 4 overlaps and one starting at column 5 does not.
  const std::int64_t r = reach;
  return b.x0 < a.x1 + r && a.x0 - r < b.x1 && b.y0 < a.y1 + r && a.y0 - r < b.y1;
}

std::int32_t room_of(const unit::unit_t& u) {
  // The top-left cell alone decides the room, also for a unit that covers several cells.
  return rule_room_index(u.system, {u.has_area_t::area.x0, u.has_area_t::area.y0});
}

// The unit notices t: its sight is unlimited, or t touches it within reach.
bool in_contact(const unit::unit_t& unit, const unit::unit_t& t) {
  const unit::count_limit_t sight = unit.count_limit();
  if (sight.unlimited) return true;
  return areas_touch(unit, t, room_of(unit), touch_options_t{sight.count, false});
}

unit_ref_t held_partner(const unit::unit_t& u) { return u.hug ? u.hug->held.lock() : nullptr; }
unit_ref_t holding_partner(const unit::unit_t& u) {
  // Two weak links are followed, first the hug and then its holder, and the answer is null as soon
  // as either is gone.
  std::shared_ptr<unit::hug_t> h = u.hug_partner.lock();
  return h ? h->holder.lock() : nullptr;
}
// On the held side the hug itself is asked for, not its holder, so a unit whose hug still exists
// counts as engaged even when the holder is gone.
bool unengaged(const unit::unit_t& u) { return !held_partner(u) && !u.hug_partner.lock(); }

// Fisher-Yates from the front with the rejection draw of the AI.
template <class T>
void shuffle_front(std::vector<T>& list, Xorshift::xorshift_t<64>& source) {
  // A list of n elements takes n - 1 draws, and one with fewer than two takes none, so the length
  // of the list decides how far the random source moves.
  for (std::size_t i = 1; i < list.size(); ++i) {
    const std::size_t j = static_cast<std::size_t>(uniform_int(source, 0, static_cast<std::int32_t>(i)));
    std::swap(list[i], list[j]);
  }
}

// One way to use the tried skill: a direction and the units its hits would reach there. The target
// list may be empty when the row keeps empty hits.
struct option_t {
  std::int32_t direction = -1;
  std::int32_t mark = 0;
  targets_t targets;
};
using options_t = std::vector<option_t>;

// One call's state.
struct call_t {
  act::order_list_t& orders;
  unit::unit_t& unit;
  unit::unit_t& main_target;
  const skill_choice_args_t& args;
  ai_t& ai;
  bool forced = false;
  // Set once from passive 26. While it is true, evaluate() leaves out the retaliation target, the
  // full-life and condition exclusions and the choice of a primary target.
  bool has26 = false;
  bool warp_active = false;
  std::int32_t warp_direction = -1;
  bool unrestricted = true;
  // Id of the opening favourite, 0 for none. While it is set, the reach and contact steps are left
  // out for the whole list, and the favourite itself needs no usage roll.
  std::int32_t favoured = 0;
  // Working copies of two controller seeds, taken in gather_and_try(). This one serves the
  // shuffles, the self-hit chance and the choice of follow-ups; roll_source serves the usage
  // rolls.
  Xorshift::xorshift_t<64> order_source{};
  Xorshift::xorshift_t<64> roll_source{};
  std::vector<npc_skill_candidate_t> candidates{};
  std::vector<std::int32_t> directions{};
  // A deque, because candidates keep pointers to these records and push_back on a deque leaves the
  // addresses of earlier elements unchanged. A vector could move them.
  std::deque<npc_skill_use_t> made{};               // pack records
  // Candidates point into this vector as well, so it must not grow once those pointers have been
  // taken; gather_and_try() takes them after the last swap has been added.
  std::vector<skill_swap_entry_t> extra{};          // swap records
  exclusion_list_t excluded{};                      // the call's candidate-target list
  // The unit aimed at, keyed by direction. The filters of trial_t clear and refill it together
  // with the options they return, and perform() looks up the final direction in it, so an option
  // whose direction changes must have its key moved too.
  std::map<std::int32_t, unit_ref_t> aim_targets{};
  // The held opponent that takes the place of the normal target search, or null. evaluate() sets
  // it anew for each tried skill, and perform() hands it on as the given target.
  unit_ref_t retaliation{};
  bool passive116 = false;
  bool passive130 = false;
  wants_nearest_t nearest{};
  // The warp search of the caller's record, held while the call runs.
  std::shared_ptr<warping_t> warping{};
  // The per-row answers of the usage filter, kept for the whole call.
  std::map<const info::skillinf_t*, row_check_cache_t> effect_memory{};
};

// --- target options of one tried skill ---

struct trial_t {
  call_t& call;
  const info::skillinf_t& row;
  std::int32_t skill_id;
  std::span<const info::skillinf_t> rows;
  // Empty until evaluate() fills it. target_test() dereferences filter.unit, so it must not be
  // called before that.
  target_filter_t filter;
  // Row answers for this trial alone, used by passes(). The usage filter has its own memory in the
  // call, which outlives the trial and is handed to the resolution.
  std::map<const info::skillinf_t*, row_check_cache_t> caches;

  bool target_test(const unit::unit_t& t) const { return filter(t) && in_contact(*filter.unit, t); }

  // The effect tests of the skill's gated rows on t.
  bool passes(const unit::unit_t& t) {
    // A target passes when no row applies to it, or when at least one applying row finds it usable
    // and the rows have left nothing in `records`. Two applying rows, one usable and one not,
    // still pass if `records` stays empty.
    bool any = false;
    bool zero = false;
    std::set<std::int32_t> records;
    for (const info::skillinf_t& r : rows) {
      // Sharing ownership with an empty pointer gives a shared_ptr that points at t without owning
      // it, so t is not deleted when the entry goes away.
      row_candidate_t entry{std::shared_ptr<unit::unit_t>(std::shared_ptr<unit::unit_t>{}, const_cast<unit::unit_t*>(&t)),
                            false};
      if (!row_applies({&call.unit, skill_id}, r, entry, caches[&r], &records)) continue;
      any = true;
      zero = zero || entry.usable;
    }
    return !any || (zero && records.empty());
  }
  target_picker_t picker() {
    target_picker_t p;
    p.unit = &call.unit;
    p.nearest = &call.nearest;
    p.origin = centre_of(call.unit);
    // The lambda holds `this`, so a picker must not be used after its trial has ended.
    p.passes = [this](const unit::unit_t& t) { return passes(t); };
    return p;
  }
  unit_ref_t choose(const targets_t& list) {
    return picker().choose(list, call.has26, npc_row::no_party_pass(row));
  }

  // Keeps the options that reach x and records x as their aim. The aims are cleared before the
  // null check, so a null x leaves no aims from an earlier filter behind.
  options_t with_target(const options_t& options, const unit_ref_t& x) {
    options_t out;
    call.aim_targets.clear();
    if (!x) return out;
    for (const option_t& o : options) {
      if (std::find(o.targets.begin(), o.targets.end(), x) == o.targets.end() || !passes(*x)) continue;
      out.push_back(o);
      call.aim_targets[o.direction] = x;
    }
    return out;
  }
  options_t hitting_player(const options_t& options) {
    return with_target(options, call.unit.system ? call.unit.system->active_player() : nullptr);
  }
  // The unit this one holds is tried before the one holding it. with_target() clears the aims on
  // each attempt, so the loop has to stop at the first partner that gives an option.
  options_t hitting_hug_partner(const options_t& options) {
    for (const unit_ref_t& p : {held_partner(call.unit), holding_partner(call.unit)}) {
      if (!p || in_exclusion_list(call.excluded, p.get())) continue;
      options_t out = with_target(options, p);
      if (!out.empty()) return out;
    }
    return {};
  }
  // Common body of the filters below: for each option the eligible, not excluded targets that pass
  // the row tests go to `choice`, and its answer becomes the aim. An option without such a target,
  // or without a choice, is dropped. A kept option retains its full target list, since the later
  // count of targets is about all units hit and not only the eligible ones.
  template <class Eligible, class Choice>
  options_t filtered(const options_t& options, Eligible eligible, Choice choice) {
    options_t out;
    call.aim_targets.clear();
    for (const option_t& o : options) {
      targets_t list;
      for (const unit_ref_t& t : o.targets)
        if (t && !in_exclusion_list(call.excluded, t.get()) && eligible(*t) && passes(*t)) list.push_back(t);
      if (list.empty()) continue;
      unit_ref_t chosen = choice(list);
      if (!chosen) continue;
      call.aim_targets[o.direction] = chosen;
      out.push_back(o);
    }
    return out;
  }
  options_t hitting_ally_ai_units(const options_t& options) {
    bool any_alive = false;
    if (call.unit.system) {
      turn_walk_t walk(*call.unit.system);
      walk.erasing([&](const unit_ref_t& u) {
        any_alive = u->life() >= 1.0;
        return !any_alive;
      });
    }
    if (!any_alive) {
      call.aim_targets.clear();
      return {};
    }
    const stratum::cell_rect_t own = rect_of(call.unit.has_area_t::area);
    return filtered(options, [](const unit::unit_t& t) { return ally_ai(t); },
                    [&](targets_t list) {
                      // Targets at another distance than the first one are dropped before the
                      // picker runs: with distances 2, 3 and 2 it chooses between the first and
                      // the third.
                      const std::int32_t first = step::rect_distance(own, rect_of(list.front()->has_area_t::area));
                      std::erase_if(list, [&](const unit_ref_t& t) {
                        return step::rect_distance(own, rect_of(t->has_area_t::area)) != first;
                      });
                      return choose(list);
                    });
  }
  options_t hitting_foe_ai_units(const options_t& options) {
    // Takes the first eligible unit of the list without asking the picker, unlike the filters
    // below.
    return filtered(options, [](const unit::unit_t& t) { return foe_ai(t); },
                    [](const targets_t& list) { return list.front(); });
  }
  options_t hitting_foe_side(const options_t& options) {
    return filtered(options, [](const unit::unit_t& t) { return hostile(t) && !t.is_static(); },
                    [&](const targets_t& list) { return choose(list); });
  }
  options_t hitting_other_units(const options_t& options) {
    return filtered(options, [&](const unit::unit_t& t) { return &t != &call.unit; },
                    [&](const targets_t& list) { return choose(list); });
  }

  // The hit list of one direction as steps.
  hit_steps_t hit_list(std::int32_t d, bool& one_direction) {
    // A row whose effect id gives no family is searched as a whole-floor effect.
    std::int32_t family = effect_id_family(npc_row::effect_id(row));
    if (family == 0) family = range_id::whole_floor;
    random_source_t source;
    source.kind = family;
    // The search gets a fixed seed of its own, so looking at a direction does not move the random
    // sources of the call, and each direction starts from the same state.
    source.state.x = standard_seed;
    candidate_list_t list;
    find_skill_targets_by_row(list, row, source, call.unit, d, npc_row::keeps_empty(row), call.has26);
    // Tells the direction loop that this one list already stands for all directions.
    one_direction = list.auto_aimed != 0;
    hit_steps_t steps;
    for (target_candidate_t& c : list.candidates) steps.push_back({std::move(c.cells), std::move(c.units)});
    return steps;
  }

  // The direction of the tried skill, or -1.
  std::int32_t evaluate() {
    // Returns the direction to use, or -1 when the skill has no acceptable option. The rest of the
    // result stays in the call: aim_targets, retaliation and the two passive marks are read by
    // perform(), which must therefore run before another trial is evaluated.
    unit::unit_t& unit = call.unit;
    // 1. preparation
    call.passive116 = unit.has_passive_if(116, [&](const info::passiveinf_t& r) { return r.value_b() == skill_id; });
    call.passive130 = unit.has_passive_if(130, [&](const info::passiveinf_t& r) { return r.value_b() == skill_id; });
    const bool limited = !unit.count_limit().unlimited;
    filter = {npc_row::no_party_pass(row), call.has26, &unit, npc_row::spares_allies(row), call.unrestricted,
              !call.has26 && limited && unit.has_passive(121), skill_id};
    // Cleared first because the call outlives the trial; a partner found for an earlier skill
    // would otherwise be hit by this one.
    call.retaliation = nullptr;
    if (!call.has26 && npc_row::is_standard(row)) {
      unit_ref_t p = held_partner(unit);
      // The partner becomes the target only if it passes the filter and belongs to the opposite
      // side, so a hug between allies does not trigger this.
      if (p && filter(*p) && opposite_sides(unit, *p)) call.retaliation = p;
    }
    call.aim_targets.clear();
    // 2. forced call
    if (call.forced) {
      // A held opponent rules out a forced use. Without one, the fixed direction or the present
      // facing is returned at once, with no target search and no aim.
      if (call.retaliation) return -1;
      return call.args.fixed_aim != -1 ? call.args.fixed_aim : unit.dir;
    }
    options_t options;
    // Set when one hit list covers all directions; the option then has only a provisional
    // direction, which is corrected at the end.
    bool single = false;
    if (call.retaliation) {
      // 3. the retaliation option
      const stratum::cell_rect_t a = rect_of(unit.has_area_t::area);
      const stratum::cell_rect_t b = rect_of(call.retaliation->has_area_t::area);
      const stratum::float_point_t ca = stratum::rect_center(a), cb = stratum::rect_center(b);
      // The facing is kept when both areas or their centres coincide, since a zero offset gives no
      // direction.
      std::int32_t d = unit.dir;
      if (!(a == b) && (cb.x != ca.x || cb.y != ca.y)) d = step::direction_index_of(cb.x - ca.x, cb.y - ca.y);
      options.push_back({d, 0, {call.retaliation}});
    } else {
      // 4. the direction loop
      const bool full_life = !npc_row::ai_unrestricted(unit.current_row) && npc_row::first_tier(row) &&
                             npc_row::range_id(row) != range_id::area_default && !call.has26 &&
                             std::any_of(rows.begin(), rows.end(), [](const info::skillinf_t& r) {
                               return npc_row::effect_kind(r) == 3 && r.get(info::fields::amount_params::boosted) == 23 &&
                                      npc_row::usage_gated(r);
                             });
      // The condition exclusion: the conditions the skill gives (its gated
      // condition rows) and, per unit-info id and unit kind, whether the
      // battle's record lists them all already.
      const condition_record_t* conditions = unit.system ? unit.system->condition_record.get() : nullptr;
      // Stays empty unless the battle has a condition record and the skill meets the tests below.
      // resists() dereferences that record, so it may only be called while this set is not empty.
      std::set<std::int32_t> given;
      if (conditions && !npc_row::ai_unrestricted(unit.current_row) && npc_row::second_tier(row) &&
          !npc_row::standard_action(row) && !call.has26 && !rows.empty() && npc_row::effect_kind(rows.front()) == 4)
        for (const info::skillinf_t& r : rows)
          if (npc_row::effect_kind(r) == 4 && npc_row::usage_gated(r)) given.insert(r.get(info::fields::condition_params::condition));
      std::map<std::pair<std::int32_t, std::int32_t>, bool> resisted;
      // True when the record already lists each given condition for this unit's id and kind. A
      // skill giving conditions 5 and 9 does not exclude a unit listed with 5 alone. The answer is
      // kept per id and kind, so equal units met in later directions need no second comparison.
      const auto resists = [&](const unit::unit_t& u) {
        const std::int32_t id = info_id(u);
        const condition_record_t::entry_t* entry = conditions->entry(id);
        if (!entry) return false;
        const std::int32_t kind = unit_kind_of(u);
        const auto key = std::make_pair(id, kind);
        auto it = resisted.find(key);
        if (it == resisted.end()) {
          const std::set<std::int32_t>& listed = (*entry)[static_cast<std::size_t>(kind)];
          const bool all = std::all_of(given.begin(), given.end(), [&](std::int32_t c) { return listed.count(c) != 0; });
          it = resisted.emplace(key, all).first;
        }
        return it->second;
      };
      for (std::int32_t d : call.directions) {
        // The exclusions below edit the steps of this direction only, and they come before the
        // pruning and the option making, which judge what is left.
        bool one_direction = false;
        hit_steps_t steps = hit_list(d, one_direction);
        if (npc_row::spares_allies(row) && ally_ai(unit))
          exclude_from_options(steps, static_cast<std::int32_t>(call.main_target.id),
                               rect_of(call.main_target.has_area_t::area));
        // With a unit, asks whether the steps contain it; with null, whether they contain anybody
        // other than the user.
        const auto lists = [&](const unit::unit_t* who) {
          return std::any_of(steps.begin(), steps.end(), [&](const hit_step_t& s) {
            return std::any_of(s.units.begin(), s.units.end(), [&](const unit_ref_t& u) {
              return u && (who ? u.get() == who : u.get() != &unit);
            });
          });
        };
        if (npc_row::spares_user(row)) {
          // The user is taken out only if somebody else is hit too. When it is the only unit
          // listed the steps stay as they are, and the pruning below decides with target_test().
          if (lists(nullptr)) exclude_from_options(steps, static_cast<std::int32_t>(unit.id), rect_of(unit.has_area_t::area));
        } else if (npc_row::self_hit_roll(row)) {
          // NaN stands for no matching record, which keeps it apart from a real chance of 0. With
          // several matching records the smallest chance counts: 0.5 and 0.3 give 0.3.
          double p = std::numeric_limits<double>::quiet_NaN();
          unit.has_passive_if(99, [&](const info::passiveinf_t& r) {
            if (r.value_a() == skill_id) p = std::isnan(p) ? r.x() : std::min(p, static_cast<double>(r.x()));
            return false;
          });
          // The chance is drawn before the steps are searched for the user, so a matching record
          // uses up a draw for each direction, even where the user is not hit. Swapping the two
          // tests would shift the later draws.
          if (!std::isnan(p) && call.order_source.chance(p) && lists(&unit)) {
            // After a successful roll only the user's own cells and the user itself remain in the
            // steps, so the skill is judged as aimed at the user alone.
            const stratum::cell_rect_t own = rect_of(unit.has_area_t::area);
            for (hit_step_t& s : steps) {
              std::erase_if(s.cells, [&](const stratum::int_point_t& c) {
                return !(c.x >= own.x0 && c.x < own.x1 && c.y >= own.y0 && c.y < own.y1);
              });
              std::erase_if(s.units, [&](const unit_ref_t& u) { return u.get() != &unit; });
            }
          }
        }
        if (npc_row::unengaged_only(row)) {
          // A step stays whole if one of its units is free of any hug; otherwise it is emptied,
          // not removed. It then has no units, passes the pruning and can still give an option for
          // a row that keeps empty hits.
          for (hit_step_t& s : steps) {
            if (std::none_of(s.units.begin(), s.units.end(), [](const unit_ref_t& u) { return u && unengaged(*u); })) {
              s.units.clear();
              s.cells.clear();
            }
          }
        }
        if (full_life) {
          // Units are gathered first and excluded afterwards, because the exclusion changes the
          // very lists this loop walks through. The copied pointers also keep the units alive
          // meanwhile.
          std::vector<unit_ref_t> full;
          for (const hit_step_t& s : steps)
            for (const unit_ref_t& u : s.units)
              if (u && u->life() >= u->max_life()) full.push_back(u);
          for (const unit_ref_t& u : full)
            exclude_from_options(steps, static_cast<std::int32_t>(u->id), rect_of(u->has_area_t::area));
        }
        if (!given.empty()) {
          // Collected before the exclusion for the same reason as the units at full life.
          std::vector<unit_ref_t> out;
          for (const hit_step_t& s : steps)
            for (const unit_ref_t& u : s.units)
              if (u && resists(*u)) out.push_back(u);
          for (const unit_ref_t& u : out)
            exclude_from_options(steps, static_cast<std::int32_t>(u->id), rect_of(u->has_area_t::area));
        }
        if (call.passive116) split_off(steps, 116, false);
        if (call.passive130) split_off(steps, 130, true);
        // 8. step pruning
        std::erase_if(steps, [&](hit_step_t& s) {
          // A step without units is kept, and a step with one unit depends on target_test() alone.
          // With more units, only those whose area contains a cell of the step count: one wanted
          // unit among several unwanted ones saves the step, and a step whose covered units are
          // all unwanted is dropped. If no unit is covered, the step stays.
          std::size_t present = 0;
          for (const unit_ref_t& u : s.units) present += u ? 1 : 0;
          if (present == 0) return false;
          if (present == 1) {
            for (const unit_ref_t& u : s.units)
              if (u) return !target_test(*u);
          }
          bool wanted = false, unwanted = false;
          for (const unit_ref_t& u : s.units) {
            if (!u) continue;
            const unit::area_t& a = u->has_area_t::area;
            const bool covers = std::any_of(s.cells.begin(), s.cells.end(), [&](const stratum::int_point_t& c) {
              return c.x >= a.x0 && c.x < a.x1 && c.y >= a.y0 && c.y < a.y1;
            });
            if (!covers) continue;
            (target_test(*u) ? wanted : unwanted) = true;
          }
          return !wanted && unwanted;
        });
        // 9. option making
        if (steps.size() == 1) {
          // A single step keeps its units in the order of the search, which matters to the filter
          // that takes the first eligible one.
          targets_t units;
          for (const unit_ref_t& u : steps.front().units)
            if (u) units.push_back(u);
          if (!units.empty() || npc_row::keeps_empty(row)) options.push_back({d, 0, std::move(units)});
        } else if (steps.size() > 1) {
          targets_t units;
          for (const hit_step_t& s : steps)
            for (const unit_ref_t& u : s.units)
              if (u) units.push_back(u);
          // A unit hit by several steps must count once, because options are later compared by the
          // number of their targets; unique() only removes neighbours, hence the sort.
          std::sort(units.begin(), units.end());
          units.erase(std::unique(units.begin(), units.end()), units.end());
          if (!units.empty() || npc_row::keeps_empty(row)) options.push_back({d, 0, std::move(units)});
        }
        // 10. a hit list for every direction at once
        if (one_direction && !options.empty()) {
          // The list holds for all directions, so looking at the others would only repeat it. The
          // present facing serves as the direction until the aim is known.
          options.back().direction = unit.dir;
          single = true;
          break;
        }
      }
    }
    // 5. warp restriction
    if (call.warp_active)
      std::erase_if(options, [&](const option_t& o) { return o.direction != call.warp_direction; });
    // 5.2 the usage filter
    if (!options.empty() && usage_refused(options) && !npc_row::keeps_empty(row)) options.clear();
    // 6. the narrowing cascade
    if (!options.empty()) narrow(options);
    // 7. the choice among several options
    if (options.size() > 1) {
      // For these effect ids the number of targets does not matter: options that hit somebody
      // merely replace those that hit nobody, and the first in the order of the directions wins.
      const std::int32_t e = npc_row::effect_id(row);
      if (e == 0 || e == range_id::area_default || e == range_id::one_unit) {
        if (std::any_of(options.begin(), options.end(), [](const option_t& o) { return !o.targets.empty(); }))
          std::erase_if(options, [](const option_t& o) { return o.targets.empty(); });
      } else {
        // The sort is stable, so among equal counts the order of the directions decides. Options
        // with 1, 3 and 3 targets leave the two with 3, and the one searched first is used.
        std::stable_sort(options.begin(), options.end(),
                         [](const option_t& a, const option_t& b) { return a.targets.size() > b.targets.size(); });
        const std::size_t most = options.front().targets.size();
        std::erase_if(options, [&](const option_t& o) { return o.targets.size() < most; });
      }
    }
    if (options.empty()) return -1;
    option_t& first = options.front();
    // 8. single-direction re-aim
    if (single) {
      // The provisional facing gives way to the direction from the unit's centre to the chosen
      // target's. The aim moves to the new key as well, since perform() looks it up by the final
      // direction; the pointer is copied before erase() ends the life of the entry.
      auto it = call.aim_targets.find(first.direction);
      if (it != call.aim_targets.end() && it->second) {
        const stratum::float_point_t a = centre_of(unit), b = centre_of(*it->second);
        const std::int32_t d = step::direction_index_of(b.x - a.x, b.y - a.y);
        unit_ref_t t = it->second;
        call.aim_targets.erase(it);
        first.direction = d;
        call.aim_targets[d] = t;
      }
    }
    // 9. the primary target
    if (!call.has26 && !npc_row::no_party_pass(row) && first.targets.size() > 1) {
      // With several targets, a hostile unit that also hits the main target either leaves the aim
      // as the narrowing set it or, when the nearest target is wanted, drops it so that a new one
      // is picked below.
      bool go_on = true;
      if (hostile(unit)) {
        const bool has_main = std::any_of(first.targets.begin(), first.targets.end(),
                                          [&](const unit_ref_t& t) { return t.get() == &call.main_target; });
        if (has_main) {
          if (scd_wants_nearest()) call.aim_targets.erase(first.direction);
          else go_on = false;
        }
      }
      if (go_on) {
        auto it = call.aim_targets.find(first.direction);
        // An aim that is among the final option's targets is kept; a missing or foreign one is
        // replaced by the picker's choice, or removed if the picker finds nobody.
        const bool listed = it != call.aim_targets.end() &&
                            std::find(first.targets.begin(), first.targets.end(), it->second) != first.targets.end();
        if (!listed) {
          target_picker_t p = picker();
          unit_ref_t t = call.excluded.empty() ? p.choose(first.targets, call.has26, false)
                                               : p.choose_outside(first.targets, call.excluded);
          if (t) call.aim_targets[first.direction] = t;
          else call.aim_targets.erase(first.direction);
        }
      }
    }
    return first.direction;
  }

  bool scd_wants_nearest();

  // The usage filter: the check of every gated effect row (its answers kept
  // in the call's memory) over the options' targets; true when one row
  // refuses some target, whose option directions are collected.
  bool usage_refused(const options_t& options) {
    std::set<std::int32_t> refused;
    for (const info::skillinf_t& r : rows) {
      // Rows that are not target tested, and rows whose kind has no check, cannot refuse anything.
      if (!row_is_target_tested(r)) continue;
      const row_check_t check = row_test_of(npc_row::effect_kind(r));
      if (!check) continue;
      const std::int32_t flag = npc_row::effect_kind(r) == 37 && foe_ai(call.unit) ? 1 : 0;
      // The memory belongs to the call, so answers found here are still there for later skills and
      // are passed to the resolution by perform().
      row_check_cache_t& memory = call.effect_memory[&r];
      for (const option_t& o : options)
        for (const unit_ref_t& t : o.targets) {
          const row_candidate_t entry{t, false};
          if (cached_row_check({&call.unit, o.direction}, entry, r, memory, check, flag) == kRowRefuses)
            refused.insert(o.direction);
        }
      // Tested after each row, so rows after the refusing one are not checked. The caller then
      // drops all options, not just the refused directions, unless the row keeps empty hits.
      if (!refused.empty()) return true;
    }
    return false;
  }

  // The passive target adjustment: units of a kind a record names whose
  // condition state matches (the record's flag set: it holds the
  // condition; clear: it does not; `invert` turns it round) leave the
  // steps, and the cells of their areas leave every step.
  void split_off(hit_steps_t& steps, std::int32_t kind, bool invert) {
    // Cells are collected over all steps before any is removed, because a unit listed in one step
    // may stand on cells of another.
    std::vector<std::pair<std::int32_t, std::int32_t>> cells;
    const auto matches = [&](const unit::unit_t& t) {
      return call.unit.has_passive_if(kind, [&](const info::passiveinf_t& r) {
        if (r.value_c() != info_id(t)) return false;
        const bool holds = t.find_int_record(r.value_a());
        // With value_d set and invert false, a unit holding the condition matches; with invert
        // true, the unit not holding it does. Clearing value_d swaps the two cases again.
        return (r.value_d() != 0 ? holds : !holds) != invert;
      });
    };
    for (hit_step_t& s : steps) {
      std::erase_if(s.units, [&](const unit_ref_t& u) {
        if (!u || !matches(*u)) return false;
        const unit::area_t& a = u->has_area_t::area;
        for (std::int32_t y = a.y0; y < a.y1; ++y)
          for (std::int32_t x = a.x0; x < a.x1; ++x) cells.push_back({x, y});
        return true;
      });
    }
    if (cells.empty()) return;
    for (hit_step_t& s : steps)
      std::erase_if(s.cells, [&](const stratum::int_point_t& c) {
        // Removes the ground of the units taken out, so that the pruning finds no cells of the
        // skill under them.
        return std::find(cells.begin(), cells.end(), std::pair{c.x, c.y}) != cells.end();
      });
  }

  void narrow(options_t& options) {
    // Options are replaced only by a filter that found something; a failed one leaves them
    // untouched, though it may have cleared the aims. The cascade must end at the first success,
    // since a further filter would wipe the aims that belong to the accepted options.
    const auto take = [&](options_t r) {
      if (r.empty()) return false;
      options = std::move(r);
      return true;
    };
    unit::unit_t& unit = call.unit;
    // The tier of the skill and the side of the unit select one of four orders of preference. In
    // two of them, finding nobody empties the options and so gives the skill up; in the other two
    // the unfiltered options remain.
    const bool second = npc_row::second_tier(row);
    if (ally_ai(unit) && second) {
      if (unit.system && unit.system->stage_mode == 3 && take(hitting_foe_ai_units(options))) return;
      if (take(hitting_foe_side(options))) return;
      // Under an active warp a standard action keeps its options even though no foe was found;
      // other skills go on to the tests below.
      if (call.warp_active && npc_row::standard_action(row)) return;
      if (npc_row::first_tier(row)) {
        if (take(hitting_player(options))) return;
        if (!npc_row::no_party_pass(row) && take(hitting_ally_ai_units(options))) return;
      }
      // A valet's second-tier skill is given up when no preferred target is hit, so the trial loop
      // can turn to the next candidate.
      options.clear();
    } else if (ally_ai(unit)) {
      if (take(hitting_hug_partner(options))) return;
      if (!npc_row::spares_allies(row) && take(hitting_player(options))) return;
      if (!npc_row::no_party_pass(row) && take(hitting_ally_ai_units(options))) return;
      // The result is ignored on purpose of the order: if this last filter fails too, the options
      // stay and the skill can be used without a preferred target.
      take(hitting_foe_side(options));
    } else if (second) {
      if (take(hitting_hug_partner(options))) return;
      if (take(hitting_player(options))) return;
      if (!npc_row::no_party_pass(row) && take(hitting_ally_ai_units(options))) return;
      if (take(hitting_foe_side(options))) return;
      // Only unrestricted units, and foe_ai() units with a free-use skill, may go on without a
      // preferred target.
      if (!(npc_row::ai_unrestricted(unit.current_row) || (foe_ai(unit) && npc_row::free_use(row)))) options.clear();
    } else {
      take(hitting_other_units(options));
    }
  }
};

bool wants_nearest(wants_nearest_t& w, const unit::unit_t& unit);
bool trial_t::scd_wants_nearest() { return wants_nearest(call.nearest, call.unit); }

// The near-unit search of a near-guarded skill: the caller's, else the rule
// core's (relation mode 8, the unit's normal-attack cells all round, its
// hug state).
bool near_unit_found(const call_t& call) {
  if (call.args.near_unit) return call.args.near_unit(call.unit);
  return find_attack_target(call.unit, nullptr) != nullptr;
}

// --- the trial loop ---

enum class pick_t { none, ordinary, fallback };

std::size_t pick_candidate(call_t& call, pick_t& how) {
  auto& list = call.candidates;
  // Returns the index of the first match, or the size of the list for none. Candidates without a
  // row are passed over, so they cannot be picked.
  const auto first = [&](auto test) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const info::skillinf_t* r = row_of(list[i]);
      if (r && test(list[i], *r)) return i;
    }
    return list.size();
  };
  // Classes are tried in a fixed order and the first match within a class wins, so the order made
  // by gather_and_try() matters only inside a class. For an unforced foe_ai() unit that is free
  // use, first tier, second tier, then the standard fallback.
  how = pick_t::ordinary;
  std::size_t i = list.size();
  if (foe_ai(call.unit)) i = first([](const auto&, const info::skillinf_t& r) { return npc_row::free_use(r); });
  if (i == list.size() && call.forced)
    i = first([](const auto& c, const info::skillinf_t& r) {
      return id_of(c) != 0 && npc_row::second_tier(r) && !npc_row::is_standard(r) && npc_row::effect_kind(r) == 2;
    });
  if (i == list.size() && !call.forced) {
    i = first([](const auto& c, const info::skillinf_t& r) {
      return id_of(c) != 0 && npc_row::first_tier(r) && !npc_row::is_standard(r);
    });
    if (i == list.size())
      i = first([](const auto& c, const info::skillinf_t& r) {
        return id_of(c) != 0 && npc_row::second_tier(r) && !npc_row::is_standard(r);
      });
  }
  if (i == list.size()) {
    // The fallback is reported separately because trial_loop() uses it without a usage roll or
    // near-unit test.
    how = pick_t::fallback;
    i = first([](const auto&, const info::skillinf_t& r) { return npc_row::second_tier(r) && npc_row::is_standard(r); });
  }
  if (i == list.size()) how = pick_t::none;
  return i;
}

// The usage roll of a picked candidate; true: use it.
bool usage_roll(call_t& call, const npc_skill_candidate_t& c, const info::skillinf_t* row) {
  unit::unit_t& unit = call.unit;
  const std::int32_t id = id_of(c);
  // The factor is a percentage, so 30 starts as 0.3, and passive 103 adds count times x for this
  // skill. The early-turn raise adds 0.25 but lifts nothing beyond 0.75: 0.3 becomes 0.55, 0.6
  // becomes 0.75, and 0.9 stays 0.9.
  double p = static_cast<double>(c.entry->factor()) / 100.0;
  if (unit.has_passive(103)) {
    for (const passive_entry_t& e : passive_list(unit, 103))
      if (e.row->value_a() == id) p += static_cast<double>(static_cast<float>(e.count) * e.row->x());
  }
  // The early-turn raise of a held unit (its hold test answers).
  if (foe_ai(unit) && unit.system && unit.system->turn_first <= 2 && unit.compare_passives_28_27() != 0 &&
      call.ai.mark != 0)
    p = std::min(p + 0.25, std::max(p, 0.75));
  // Doubling may take the value past 1, for example 0.6 to 1.2. It is not capped here, because the
  // bonus below can still bring it down.
  if (row && npc_row::doubled_when_linked(*row) && unit.hug_partner.lock()) p *= 2.0;
  // A percentage applied at the end; 100 leaves the rate unchanged.
  std::uint32_t bonus = 100;
  if (row && unit.has_passive(93) && !npc_row::is_standard(*row)) {
    // The two marks say which value of a passive 93 entry applies, value_b or value_c; a skill
    // whose rows set both gets the larger.
    bool one = false, two = false;
    for (const info::skillinf_t& r : step::equal_range_skillinf(*row)) {
      namespace amount = info::fields::amount_params;
      if (npc_row::effect_kind(r) == 2) ((r.get(amount::flags_a) & 0x04) != 0 ? two : one) = true;
      else if (npc_row::effect_kind(r) == 3 && r.get(amount::sub_kind) == 2) one = true;
      else if (npc_row::effect_kind(r) == 3 && r.get(amount::sub_kind) == 4) two = true;
      if (one && two) break;
    }
    if (one || two) {
      bool first = true;
      for (const passive_entry_t& e : passive_list(unit, 93)) {
        const std::int32_t cond = e.row->value_a();
        if (cond != 0 && !unit.find_int_record(cond)) continue;
        // The first entry that applies replaces the default 100, so entries can lower a rate as
        // well as raise it. Values of 50 and 80 give 80, and a rate of 0.5 becomes 0.4; if no
        // entry applies, 100 remains.
        if (first) bonus = 0, first = false;
        if (one) bonus = std::max(bonus, static_cast<std::uint32_t>(e.row->value_b()));
        if (two) bonus = std::max(bonus, static_cast<std::uint32_t>(e.row->value_c()));
      }
    }
  }
  p = static_cast<double>(bonus) * p / 100.0;
  // Only a real chance goes through the controller's smoother, which is created on first use.
  // Rates of 0 or less and of 1 or more take the plain roll, as do units for which foe_ai() is
  // false.
  if (foe_ai(unit) && p > 0.0 && p < 1.0) {
    if (!call.ai.rate_smoother) rate_smoother_of(call.ai);
    const std::uint8_t use = logic::weighted_mode_choice(*call.ai.rate_smoother, call.roll_source,
                                                         {{p, 1}, {1.0 - p, 0}}, 0);
    return use == 1;
  }
  return call.roll_source.chance(p);
}

bool permitted(call_t& call, const info::skillinf_t& row) {
  unit::unit_t& unit = call.unit;
  // This comes before the other tests, so an unrestricted unit or a free-use skill also gets past
  // the warp owner's list, can_use_skill() and the forced-call rule.
  if (npc_row::ai_unrestricted(unit.current_row) || (foe_ai(unit) && npc_row::free_use(row))) return true;
  // A warp record that does not allow any skill lets through only its own NPC, and that one only
  // with skills the record allows.
  if (call.args.options && !call.args.options->any_skill &&
      !(call.args.options->npc_is(unit) && call.args.options->skill_allowed(unit, row)))
    return false;
  if (!can_use_skill(unit, row)) return false;
  if (call.forced && npc_row::effect_kind(row) != 2) return false;
  return true;
}

std::int32_t perform(call_t& call, const info::skillinf_t& row, std::int32_t direction) {
  unit::unit_t& unit = call.unit;
  if (call.args.override_slot) call.args.override_slot->reset();
  std::uint8_t turned = 0;
  // The unit turns before the action is performed, so the resolution works with the new facing;
  // `turned` tells it that this happened.
  if (unit.dir != direction) {
    unit.dir = direction;
    turned = 1;
  }
  auto aim = call.aim_targets.find(direction);
  skill_use_t use(&row, 0, 0, aim != call.aim_targets.end() ? aim->second : nullptr, 0);
  const std::int32_t aim_id =
      aim != call.aim_targets.end() && aim->second ? static_cast<std::int32_t>(aim->second->id) : 0;
  // The follow-up is drawn before the first action because bit 0x02 of the flags must say whether
  // this is the last one: the byte is 0x01 with a follow-up and 0x03 without.
  const info::skillinf_t* follow = npc_row::chains(row) ? next_chain_skill(row.id(), call.order_source) : nullptr;
  const std::uint8_t option_byte = static_cast<std::uint8_t>(0x01 | (follow ? 0 : 0x02));
  perform_options_t options;
  options.turned = turned;
  options.forced = npc_row::keeps_empty(row) || call.forced ? 1 : 0;
  options.user_flag = call.args.mode == 2 ? 1 : 0;
  options.flags = option_byte;
  // The options hold a pointer to this list, and the follow-ups use it again, so it has to live
  // until the end of the function.
  unit_ptr_list_t retaliation;
  if (call.retaliation) retaliation.push_back(call.retaliation);
  options.given_targets = call.retaliation ? &retaliation : nullptr;
  options.warp_search = call.warping ? &call.warping : nullptr;
  options.ai_context = &call.effect_memory;
  options.passive116 = call.passive116 ? 1 : -1;
  options.passive130 = call.passive130 ? 1 : -1;
  std::shared_ptr<act::action_t> out;
  const std::int32_t result = perform_action(call.orders, out, unit, use, options);
  // With a result of 0 neither the remembered skill nor the controller's seeds are touched, and
  // trial_loop() goes on with another candidate.
  if (result == 0) return 0;
  trace().aim = aim_id;
  // What the controller remembers.
  call.ai.last_skill() = (npc_row::is_standard(row) || npc_row::forget_after_use(row) ||
                          (!foe_ai(unit) && npc_row::second_tier(row)))
                             ? 0
                             : row.id();
  // Follow-ups.
  std::int32_t count = 0;
  // The unit's life is tested before each follow-up, since an action of the chain may have brought
  // the user down. What the follow-ups return is ignored; the caller gets the result of the first
  // action.
  while (follow && unit.life() >= 1.0) {
    if (count == kMaxFollowUps) {
      LogPrintf("npc skill choice: follow-ups of skill 0x%08X stopped after %d", static_cast<unsigned>(row.id()),
                kMaxFollowUps);
      break;
    }
    ++count;
    const info::skillinf_t& next = *follow;
    skill_use_t chained(&next, 0, 0, nullptr, 0);
    // The skill after this one is drawn now, because the flags of this action depend on whether
    // another follows.
    follow = npc_row::chains(next) ? next_chain_skill(next.id(), call.order_source) : nullptr;
    const action_flags_t flags = roll_action_flags(unit, &next);
    const std::array<std::uint8_t, 2> roll = {static_cast<std::uint8_t>(flags.flag0),
                                              static_cast<std::uint8_t>(flags.flag1)};
    perform_options_t o;
    // The option points at the local array, which lives until this action has been performed.
    o.roll = &roll;
    o.forced = npc_row::keeps_empty(next) ? 1 : 0;
    o.flags = static_cast<std::uint8_t>(follow ? 0 : 0x02);
    o.given_targets = call.retaliation ? &retaliation : nullptr;
    o.ai_context = &call.effect_memory;
    std::shared_ptr<act::action_t> chained_out;
    perform_action(call.orders, chained_out, unit, chained, o);
  }
  trace().follow_ups = count;
  // The call drew from copies, so the stored seeds move only here, by one step each, after a skill
  // was performed. A call that performs nothing leaves them as they were, and a repeat from the
  // same seeds draws the same numbers.
  call.ai.seeds[2].discard(1);
  call.ai.seeds[3].discard(1);
  return result;
}

std::int32_t trial_loop(call_t& call) {
  auto& list = call.candidates;
  // Each pass either returns or removes one candidate, so the loop ends after at most as many
  // passes as there are candidates.
  while (!list.empty()) {
    pick_t how = pick_t::none;
    std::size_t i = pick_candidate(call, how);
    if (how == pick_t::none) return 0;
    const info::skillinf_t* row = row_of(list[i]);
    if (how == pick_t::ordinary) {
      // The opening favourite has already won its own chance, and a foe_ai() unit's free-use skill
      // needs none.
      const bool skip_roll = id_of(list[i]) == call.favoured || (foe_ai(call.unit) && row && npc_row::free_use(*row));
      if (!skip_roll && !usage_roll(call, list[i], row)) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      if (!call.forced && row && npc_row::near_guard(*row) && near_unit_found(call)) {
        // With a unit near, a guarded skill gives way to the first second-tier standard candidate.
        // From here on the index means that substitute, so a later failure removes it and leaves
        // the guarded skill in the list.
        std::size_t j = list.size();
        for (std::size_t k = 0; k < list.size(); ++k) {
          const info::skillinf_t* r = row_of(list[k]);
          if (r && npc_row::second_tier(*r) && npc_row::is_standard(*r)) {
            j = k;
            break;
          }
        }
        // Without a substitute the whole call ends; the remaining candidates are not tried.
        if (j == list.size()) return 0;
        i = j;
        row = row_of(list[i]);
      }
    }
    if (!row || !permitted(call, *row)) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    trace().tried.push_back(id_of(list[i]));
    // The trial starts with an empty filter and empty caches, so row answers found by passes() do
    // not carry over from one skill to the next.
    trial_t trial{call, *row, row->id(), step::equal_range_skillinf(*row), {}, {}};
    const std::int32_t direction = trial.evaluate();
    if (direction == -1) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // A direction alone is not enough: if the resolution yields 0, the candidate is dropped like
    // one without targets.
    const std::int32_t result = perform(call, *row, direction);
    if (result == 0) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    trace().performed = row->id();
    trace().direction = direction;
    return result;
  }
  return 0;
}

// --- the candidates ---

std::int32_t gather_and_try(call_t& call, std::int32_t skill_reach) {
  // Narrows and orders the candidates step by step, then hands them to trial_loop(). The order of
  // the steps matters: swaps come after the forced restriction and so are not subject to it, while
  // the reach and contact steps need to know whether there is a favourite.
  unit::unit_t& unit = call.unit;
  auto& list = call.candidates;
  warpable_t* options = call.args.options;
  // 1. warp owner: the record's NPC, its target within warp reach
  if (options && !options->any_skill && !options->within_reach(unit)) return 0;
  // 2. the warp search (held until the call ends) and passive 26
  if (options) call.warping = options->warping();
  call.has26 = unit.has_passive(26);
  // Keeps the candidates for which the test answers true. The row passed in may be null, so each
  // test has to decide what happens to a candidate without one.
  const auto keep = [&](auto test) {
    std::erase_if(list, [&](const npc_skill_candidate_t& c) { return !test(c, row_of(c)); });
  };
  // 4. warp restriction
  const auto warp_filter = [&] {
    if (call.warp_active)
      keep([](const auto&, const info::skillinf_t* r) {
        return r && npc_row::second_tier(*r) && !npc_row::barred_in_warp(*r);
      });
  };
  warp_filter();
  // 5. forced restriction
  if (call.forced) keep([](const auto&, const info::skillinf_t* r) { return r && npc_row::is_standard(*r); });
  // 6. skill swaps
  if (unit.has_passive(123)) {
    // The swap works on the candidate list and gathers additions in call.extra. They join the list
    // only after the last record has been handled, when the vector no longer grows and pointers
    // into it stay valid.
    const skill_swap_t swap{nullptr, unit.system, &list, &call.extra};
    unit.has_passive_if(123, [&](const info::passiveinf_t& r) { return replace_skill_by_passive(swap, r); });
    for (skill_swap_entry_t& e : call.extra) list.push_back({&e.use, 0, e.added});
  }
  // 7. opening favourite
  if (unit.system && unit.system->turn_first <= 1 && unit.has_passive(98)) {
    // The chance is drawn from a copy, so the stored seed does not move and the usage rolls later
    // start from that same state.
    Xorshift::xorshift_t<64> copy = call.ai.seeds[3];
    unit.has_passive_if(98, [&](const info::passiveinf_t& r) {
      const bool listed = std::any_of(list.begin(), list.end(),
                                      [&](const npc_skill_candidate_t& c) { return id_of(c) == r.value_a(); });
      // A record for a skill that is not in the list uses up no draw, so it does not affect the
      // chance of the next record.
      if (!listed || !copy.chance(r.x())) return false;
      call.favoured = r.value_a();
      return true;
    });
  }
  // 8. once-per-battle skills
  if (foe_ai(unit) && unit.has_passive(141)) {
    std::set<std::int32_t> once;
    unit.has_passive_if(141, [&](const info::passiveinf_t& r) {
      once.insert(r.value_a());
      return false;
    });
    // For an NPC a once-per-battle skill goes only if its id is already among the controller's
    // known ids; for other units such skills are dropped outright.
    if (dynamic_cast<unit::npc_unit_t*>(&unit)) {
      call.ai.known_ids.noted = true;
      std::erase_if(list, [&](const auto& c) { return once.count(id_of(c)) && call.ai.known_ids.ids.count(id_of(c)); });
    } else {
      std::erase_if(list, [&](const auto& c) { return once.count(id_of(c)) != 0; });
    }
  }
  // 9. the passive filter of the skill list
  {
    const step::seal_keys_t keys = step::collect_seal_keys(unit);
    std::erase_if(list, [&](const auto& c) { return keys.sealed.count(id_of(c)) != 0; });
    const bool npc = is_npc_class(unit.unit_class);
    std::erase_if(list, [&](const auto& c) {
      const std::int32_t k = id_of(c);
      if (keys.controller.count(k) == 0) return false;
      return npc ? step::controller_seal_allows(k, unit, 1) : true;
    });
  }
  // 10. phase restriction
  if (call.args.mode != 0)
    keep([&](const auto&, const info::skillinf_t* r) {
      // A candidate without a row passes this step.
      if (!r) return true;
      // Mode 1 drops skills bound to phase two and mode 2 those bound to phase one; any other
      // nonzero mode drops both kinds.
      return !(npc_row::phase_one_only(*r) && call.args.mode != 1) && !(npc_row::phase_two_only(*r) && call.args.mode != 2);
    });
  // 11. peaceful order
  if (ally_ai(unit) && call.main_target.no_attack_order != 0)
    keep([](const auto&, const info::skillinf_t* r) {
      if (!r) return true;
      // All rows of the skill are looked at, so a single row of kind 2 is enough to drop it.
      for (const info::skillinf_t& x : step::equal_range_skillinf(*r))
        if (npc_row::effect_kind(x) == 2) return false;
      return true;
    });
  const bool unrestricted_info = npc_row::ai_unrestricted(unit.current_row);
  // 12. reach
  if (!unrestricted_info && skill_reach != kUnlimitedReach && call.favoured == 0) {
    if (!hostile(unit)) {
      // Outside a warp, a valet needs at least one living, non-static hostile unit within reach,
      // or the call ends here. Units that are neither hostile nor valets are not tested.
      if (!call.warp_active && ally_ai(unit)) {
        bool found = false;
        if (unit.system)
          for (const auto& [id, object] : unit.system->units) {
            auto* u = dynamic_cast<unit::unit_t*>(object.get());
            // Hostile units that are away count only for a forced call.
            if (!u || !hostile(*u) || u->life() < 1.0 || u->is_static() || (!call.forced && u->is_away())) continue;
            if (within_reach(unit, skill_reach, *u)) {
              found = true;
              break;
            }
          }
        if (!found) return 0;
      }
    } else {
      // The main target is tested first, and the other units are walked through only if it is away
      // or out of reach.
      bool go_on = !call.main_target.is_away() && within_reach(unit, skill_reach, call.main_target);
      if (!go_on && unit.system) {
        turn_walk_t walk(*unit.system);
        walk.erasing([&](const unit_ref_t& u) {
          go_on = !u->is_away() && within_reach(unit, skill_reach, *u);
          return !go_on;
        });
      }
      if (!go_on) {
        // With nobody in reach, a foe_ai() unit may still use its free-use skills; any other
        // hostile unit ends the call.
        if (!foe_ai(unit)) return 0;
        keep([](const auto&, const info::skillinf_t* r) { return r && npc_row::free_use(*r); });
        if (list.empty()) return 0;
      }
    }
  }
  // 13. contact
  if (hostile(unit) && !foe_ai(unit) && !unrestricted_info && call.favoured == 0) {
    // Contact is asked for as soon as one candidate has a range id other than the one compared
    // below. Candidates without a row do not count.
    const bool needs = std::any_of(list.begin(), list.end(), [&](const auto& c) {
      const info::skillinf_t* r = row_of(c);
      if (!r) return false;
      std::int32_t range = npc_row::range_id(*r);
      // A basic attack takes the range of the skill named by the first passive of kind 94; if the
      // table lacks that skill, its own range stands.
      if (range == range_id::basic_attack) {
        unit::passive_set_t p94;
        unit.passives_of_kind(p94, 94);
        if (!p94.empty()) {
          const info::skillinf_t* b = info::skill_table().find((*p94.begin())->value_a());
          range = b ? npc_row::range_id(*b) : range;
        }
      }
      return range != 0x22000001;
    });
    if (needs) {
      const unit::count_limit_t sight = unit.count_limit();
      const touch_options_t reach{sight.count, false};
      const std::int32_t room = room_of(unit);
      unit_ref_t player = unit.system ? unit.system->active_player() : nullptr;
      // The active player is tested before the other units, and one unit in contact is enough.
      bool touch = player && !player->is_away() && areas_touch(unit, *player, room, reach);
      if (!touch && unit.system) {
        turn_walk_t walk(*unit.system);
        walk.erasing([&](const unit_ref_t& u) {
          touch = !u->is_away() && areas_touch(unit, *u, room, reach);
          return !touch;
        });
      }
      if (!touch) return 0;
    }
  }
  // 14. the local sources
  call.order_source = call.ai.seeds[2];
  // From here on the call draws from these local sources; only perform() moves the stored seeds.
  call.roll_source = call.ai.seeds[3];
  // 15. skill packs
  if (npc_row::expands_skill_packs(unit.current_row)) {
    // The first candidate with a pack row is replaced by up to four skills appended at the end.
    // The loop then stops, so a second pack in the list is not expanded.
    for (std::size_t i = 0; i < list.size(); ++i) {
      const info::skillinf_t* r = row_of(list[i]);
      if (!r) continue;
      const info::skillinf_t* pack = nullptr;
      for (const info::skillinf_t& x : step::equal_range_skillinf(*r))
        if (npc_row::effect_kind(x) == 40) {
          pack = &x;
          break;
        }
      if (!pack) continue;
      // Copied before the erase, because list[i] then names another candidate while the range and
      // factor of the pack are still needed.
      const npc_skill_use_t parent = *list[i].entry;
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      for (int k = 0; k < 4; ++k) {
        const std::int32_t sub = pack->element<std::int32_t>(info::fields::pack_params::skills, static_cast<std::size_t>(k));
        if (!id_set(sub)) continue;
        const float factor = pack->element<float>(info::fields::pack_params::factors, static_cast<std::size_t>(k));
        npc_skill_use_t made;
        // The pack's factor scales the parent's rate: 50 with 0.5 gives 25. NaN means that no
        // factor is set, and the parent's rate is taken as it is.
        made.set(sub, parent.from(), parent.to(), std::isnan(factor) ? parent.factor() : parent.factor() * factor);
        call.made.push_back(made);
        list.push_back({&call.made.back(), 0, 1});
      }
      break;
    }
    std::erase_if(list, [](const auto& c) { return !c.entry || !row_of(c); });
    // Repeated because the pack's skills joined the list after the first warp filter.
    warp_filter();
  }
  // 16. ordering mode
  const std::uint32_t ordering = call.order_source.high() & 0x03u;
  trace().ordering_mode = ordering;
  // Two random bits choose the order: 0 keeps the list, 2 reverses it, and 1 or 3 shuffle it.
  // Since pick_candidate() takes the first match of a class, this decides which skill gets the
  // first usage roll.
  if (ordering == 2) std::reverse(list.begin(), list.end());
  else if (ordering != 0) shuffle_front(list, call.order_source);
  // 17. class arrangements
  if (unit.has_passive(93))
    std::stable_partition(list.begin(), list.end(), [](const auto& c) {
      // Standard actions move behind the rest, with the order inside both groups kept; candidates
      // without a row stay in front.
      const info::skillinf_t* r = row_of(c);
      return !r || !npc_row::standard_action(*r);
    });
  if (npc_row::alternates_skill_classes(unit.current_row) && list.size() >= 2) {
    // a and b remember the last recorded place of a standard_variant and of a standard_action
    // skill. When a skill of one class meets a remembered place of the other, the two trade
    // places. With V and S for the classes, V S becomes S V, and V V S becomes V S V.
    std::ptrdiff_t a = -1, b = -1;
    for (std::ptrdiff_t p = 0; p < static_cast<std::ptrdiff_t>(list.size()); ++p) {
      const info::skillinf_t* r = row_of(list[static_cast<std::size_t>(p)]);
      if (!r) continue;
      if (npc_row::standard_action(*r)) {
        if (a >= 0 && a < p) {
          std::swap(list[static_cast<std::size_t>(a)], list[static_cast<std::size_t>(p)]);
          b = a;
          a = p;
        } else {
          b = p;
        }
      } else if (npc_row::standard_variant(*r)) {
        if (b >= 0 && b < p) {
          std::swap(list[static_cast<std::size_t>(b)], list[static_cast<std::size_t>(p)]);
          a = b;
          b = p;
        } else {
          a = p;
        }
      }
    }
  }
  if (foe_ai(unit)) {
    const auto front = [](const npc_skill_candidate_t& c) {
      const info::skillinf_t* r = row_of(c);
      return c.entry && c.entry->factor() >= 100.0f && !(r && npc_row::standard_action(*r));
    };
    // Skills with a rate of 100 or more come first, except standard actions. partition() does not
    // promise to keep the order inside the groups.
    std::partition(list.begin(), list.end(), front);
  }
  // 18. zero rates
  if (call.args.kind != 2)
    std::erase_if(list, [](const auto& c) {
      const info::skillinf_t* r = row_of(c);
      // A standard action stays in the list even at a rate of 0; without an entry a candidate is
      // not judged here.
      return c.entry && c.entry->factor() <= 0.0f && !(r && npc_row::standard_action(*r));
    });
  // 19. repeat avoidance
  if (static_cast<std::int32_t>(list.size()) >= call.args.kind && call.ai.last_skill() != 0) {
    // The last skill is dropped only if the list has at least args.kind entries. With kind 2, a
    // single remaining candidate may therefore be repeated.
    const std::int32_t last = call.ai.last_skill();
    std::erase_if(list, [&](const auto& c) { return id_of(c) == last; });
    // The draw is made last, so order_source moves only for units that have passive 93 and are not
    // foe_ai() units.
    if (unit.has_passive(93) && !foe_ai(unit) && call.order_source.chance(0.2)) call.ai.last_skill() = 0;
  }
  // 20. directions
  if (call.warp_active) call.directions = {call.warp_direction};
  else if (call.args.fixed_aim != -1) call.directions = {call.args.fixed_aim};
  else if (call.args.straight_only) call.directions = {unit.dir};
  else {
    call.directions = {0, 1, 2, 3, 4, 5, 6, 7};
    // The shuffled order settles ties, since evaluate() takes the first of equally good options.
    shuffle_front(call.directions, call.order_source);
    // A unit of the player's side gets its present facing at the front, so among equally good
    // directions it does not turn.
    if (unit.type_word().friend_flags() != 0) {
      auto it = std::find(call.directions.begin(), call.directions.end(), unit.dir);
      if (it != call.directions.end()) std::iter_swap(call.directions.begin(), it);
    }
  }
  // Recorded after the last filter and before the first trial, as trial_loop() removes candidates
  // from the list.
  for (const auto& c : list) {
    trace().ordered.push_back(id_of(c));
    trace().rates.push_back(c.entry ? c.entry->factor() : 0.0f);
  }
  trace().directions = call.directions;
  return trial_loop(call);
}

}  // namespace skill_choice_detail

const skill_choice_trace_t& last_skill_choice_trace() { return skill_choice_detail::trace(); }

std::int32_t choose_npc_skill_from(const std::vector<npc_skill_candidate_t>& skills, std::int32_t skill_reach,
                                   act::order_list_t& orders, std::int32_t, unit::unit_t& unit,
                                   unit::unit_t& main_target, const skill_choice_args_t& args) {
  namespace d = skill_choice_detail;
  // Emptied before anything can return, so a call that ends early does not show the results of the
  // one before.
  d::trace() = {};
  d::call_t call{orders, unit, main_target, args, npc_controller(unit)};
  // Either a straight-only request or a fixed direction makes the call forced, which restricts the
  // candidates and lets evaluate() skip the target search.
  call.forced = args.straight_only || args.fixed_aim != -1;
  // Without a warp record the defaults stand: no warp, no warp direction and no restriction on the
  // targets.
  if (args.options) {
    call.unrestricted = args.options->any_skill;
    call.warp_active = args.options->active;
    call.warp_direction = args.options->second.dir;
  }
  // Only the list is copied. Its elements still point to the entries of the caller, which have to
  // stay alive until the call returns.
  call.candidates = skills;
  return d::gather_and_try(call, skill_reach);
}

std::int32_t choose_npc_skill(act::order_list_t& orders, std::int32_t step, unit::unit_t& unit,
                              unit::unit_t& main_target, const skill_choice_args_t& args) {
  const unit::unit_skill_list_t& list = unit.skill_list();
  // The list may be rebuilt while the call runs: the call works on a copy.
  const std::vector<npc_skill_candidate_t> skills = list.choices;
  return choose_npc_skill_from(skills, list.reach, orders, step, unit, main_target, args);
}

}  // namespace varune::battle::logic

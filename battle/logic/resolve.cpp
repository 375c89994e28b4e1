/*
 * Carries out one use of a skill or item, from its preparation to its costs. perform_action builds
 * the action order, finds and sorts the targets, wraps them in combatants and makes the effect
 * actions; settle_targets then runs the matching actions on the targets and deals with the deaths.
 * Both work on one use_state_t, whose parts the actions point into. Deaths go through
 * handle_defeat to an installable set of hooks. The stages must keep their order: the costs, for
 * one, depend on the effect state that the targets settle.
 */
#include "battle/logic/resolve.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "battle/records/btText.h"
#include "battle/logic/defeat_rewards.h"
#include "battle/records/decision_serial.h"
#include "battle/logic/action_factory.h"
#include "battle/unit/controllers.h"
#include "battle/logic/action_flags.h"
#include "battle/logic/actions/split.h"
#include "battle/logic/dungeon_random.h"
#include "battle/logic/evasion_steps.h"
#include "data/game_record.h"
#include "battle/logic/order_makers.h"
#include "battle/logic/predicates.h"
#include "battle/logic/reactions.h"
#include "battle/logic/rules.h"
#include "battle/logic/request_orders.h"
#include "battle/logic/thrown.h"
#include "battle/ports/turn_step.h"
#include "battle/step/action_record.h"
#include "battle/step/effect_helpers.h"
#include "battle/step/order_makers.h"
#include "battle/step/geometry.h"
#include "battle/step/orderings.h"
#include "battle/step/passive_callbacks.h"
#include "battle/step/random.h"
#include "battle/logic/timed_states.h"
#include "battle/logic/resolution_helpers.h"
#include "battle/logic/view_refresh.h"
#include "battle/logic/state_orders.h"
#include "battle/scene/system.h"
#include "battle/unit/names.h"
#include "battle/unit/npc.h"
#include "battle/unit/player.h"
#include "battle/unit/valet.h"
#include "battle/unit/unit.h"
#include "battle/unit/hug.h"
#include "data/info_tables.h"
#include "stratum/direction.h"
#include "vlib/log_stream.h"

namespace varune::battle::logic {

namespace detail_resolve {
std::shared_ptr<defeat_hooks_t> g_hooks;

void log_line(const std::string& text) { LOG::logstream() << ("battle\\logic: " + text + "\r\n") << std::flush; }
}  // namespace detail_resolve

// --- the defeat hooks ---

namespace detail_resolve {
// The unit's part in the order: a target's, else the user's.
act::unit_t* part_of(act::action_t& order, const unit::unit_t& unit) {
  // Targets come first, so an actor that is also its own target is marked on its target part. The
  // pointer leads into order.targets and must not be kept once parts may be added.
  for (act::subject_t& target : order.targets)
    if (target.object_id == unit.id) return &target;
  return order.user.object_id == unit.id ? &order.user : nullptr;
}
}  // namespace detail_resolve

void defeat_hooks_t::mark_dead(act::action_t& order, unit::unit_t& victim) {
  act::unit_t* part = detail_resolve::part_of(order, victim);
  // A part already marked as removed keeps that outcome, so a leaving does not turn into a death.
  // A unit without a part has nothing to mark.
  if (!part || part->doa_value == kDoaRemoved) return;
  part->defeat_state = 1;
}
void defeat_hooks_t::player_defeated(act::action_t& order, unit::unit_t* killer, unit::unit_t& victim,
                                     std::int32_t reason) {
  record_player_defeat(order.system ? order.system : victim.system, killer, victim, reason, nullptr);
}
void defeat_hooks_t::valet_defeated(act::action_t&, unit::unit_t*, unit::unit_t& victim, std::int32_t) {
  note_fallen_follower(victim);
  if (const auto* valet = dynamic_cast<const unit::valet_unit_t*>(&victim)) forget_defeated_valet(valet->valet_id);
}
void defeat_hooks_t::push_show_dark(act::action_t& order) {
  if (order.system) step::push_show_dark_so(*order.system, order);
}
void defeat_hooks_t::enemy_defeated(act::action_t& order, unit::unit_t* killer, unit::unit_t& victim,
                                    const info::skillinf_t* label, std::int32_t reason,
                                    const std::shared_ptr<Interface::warp_t>&) {
  unit_defeated_in_action(killer, victim, label, reason, order);
}
void defeat_hooks_t::unit_removed(act::action_t& order, unit::unit_t*, unit::unit_t& unit, std::int32_t count) {
  // The count is the kind of the leaving that the action shows (a seizure
  // for a capture, the plain departure for a companion sent back); the
  // part's outcome entry plays it instead of a death.
  act::unit_t* part = detail_resolve::part_of(order, unit);
  if (!part || count <= 0) return;
  part->value_c = count;
}
void defeat_hooks_t::bosses_defeated(act::action_t& order, unit::unit_t* actor, const std::set<gameid::UNIT_ID>&,
                                     const std::set<gameid::UNIT_ID>& fallen, const removal_check_t& removal) {
  const dead_id_set_t dead(fallen.begin(), fallen.end());
  settle_deaths_in_action(order, actor, dead, removal);
}

defeat_hooks_t& defeat_hooks() {
  // The default object serves while no hooks are installed, so a caller gets a usable reference
  // either way. Do not hold the reference across install_defeat_hooks, which may destroy the hooks
  // it leads to.
  static defeat_hooks_t stand_in;
  return detail_resolve::g_hooks ? *detail_resolve::g_hooks : stand_in;
}

void install_defeat_hooks(std::shared_ptr<defeat_hooks_t> hooks) { detail_resolve::g_hooks = std::move(hooks); }

namespace {

std::uint32_t friend_of(const unit::unit_t& u) { return u.type_word().friend_flags(); }
std::uint32_t foe_of(const unit::unit_t& u) { return u.type_word().foe_flags(); }
bool is_boss(const unit::unit_t& u) { return (foe_of(u) & 0x02) != 0; }

stratum::float_point_t centre_of(const cell_rect_t& r) { return stratum::rect_center(r); }
act::rect_t act_rect_of(const cell_rect_t& r) { return {r.x0, r.y0, r.x1, r.y1}; }

// Distances are only compared with one another, so the root is left out: centres 3 cells apart in
// x and 4 in y give 9 + 16 = 25.
float squared_distance(const cell_rect_t& a, const cell_rect_t& b) {
  const stratum::float_point_t p = centre_of(a);
  const stratum::float_point_t q = centre_of(b);
  const float dx = p.x - q.x;
  const float dy = p.y - q.y;
  return dx * dx + dy * dy;
}

// The comparisons are strict, so areas that merely touch do not overlap: spans 0 to 2 and 2 to 4
// fail because 2 < 2 is false.
bool overlaps(const cell_rect_t& a, const cell_rect_t& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

bool has_group1_name(std::int32_t id) {
  const text_handle_t* name = bt_text_find(1, id);
  return name && !to_wstring(*name).empty();
}

}  // namespace

// --- parts ---

std::int32_t confused_direction(std::int32_t current) {
  // The draw covers 0 to 6, and a draw equal to the current direction becomes 7, so the result
  // differs from the current one without a second draw. With direction 3, a draw of 5 stays 5 and
  // a draw of 3 gives 7; with direction 7 no draw needs changing.
  const std::int32_t r = dungeon_random_below(dungeon_random_t::confusion, 7);
  return r == current ? 7 : r;
}

// The first matching test decides, so the order of the tests is part of the result. A given
// message wins outright, and a first row of effect kind 1 then ends the choice with no message.
// The tests for 116 and the basic attack stand before the name test and so also work for a label
// without a name. The second member marks a silent use, which perform_action logs in its own way.
use_message_t choose_use_message(const skill_use_t& use, const info::skillinf_t& label, const unit::unit_t& actor) {
  if (use.use_message > 0) return {use.use_message, false};
  if (use.first_row && use.first_row->effect_kind() == 1) return {};
  if (use.message_116 == 1) return {116, false};
  if (label.has(info::fields::skill::basic_attack)) return {117, false};
  if (!has_group1_name(label.id())) return {};
  if (label.has(info::fields::skill::quiet_use)) return {0, true};
  // The cast to unsigned keeps the shift from dragging a sign bit down, so the top byte compares
  // cleanly: 0x14000012 gives 0x14.
  if ((static_cast<std::uint32_t>(label.id()) >> 24) == 0x14 && use.user_name_id != 0) return {260, false};
  if (label.has(info::fields::skill::class_a)) return {120, false};
  if (label.has(info::fields::skill::calls_companions)) return {friend_of(actor) != 0 ? 175 : 176, false};
  if (label.has(info::fields::skill::class_e)) return {118, false};
  if (label.has(info::fields::skill::class_g)) return {119, false};
  return {};
}

namespace {

// The finished use message.
basic_string_t<char> build_use_message(std::int32_t id, const skill_use_t& use, const info::skillinf_t& label,
                                       const unit::unit_t& actor) {
  text_builder_t t;
  expand_text_tags(t, id, 0);
  // 116, 117 and a given id take the name of user_name_id when set; the
  // others name the actor.
  const bool general = use.use_message > 0 || id == 116 || id == 117;
  if (general && use.user_name_id != 0) {
    t.replace_placeholder_by_type(use.user_name_id);
  } else {
    unit::unit_colored_name(t, actor);
  }
  // Text 260 takes one more name, that of user_name_id, besides the one filled in above and the
  // label's below. Without an entry in group 1 that placeholder stays as it is.
  if (id == 260) {
    if (const text_handle_t* name = bt_text_find(1, use.user_name_id)) t.replace_placeholder_str(placeholder_str, *name, nullptr);
  }
  // A given message on a class_g row without class_a fills in the label by name, as 119 does.
  // Otherwise 116 and 117 leave the label out, and the other texts use the skill placeholder.
  const bool name_by_id =
      id == 119 || (use.use_message > 0 && !label.has(info::fields::skill::class_a) && label.has(info::fields::skill::class_g));
  if (name_by_id) {
    t.replace_name_placeholder(label.id());
  } else if (id != 116 && id != 117) {
    t.replace_skill_placeholder(label.id());
  }
  return to_narrow_text(t.text);
}

}  // namespace

bool is_standing_unit(const unit::unit_t* u) { return step::is_live_target(u); }

// Falls through from the strictest choice to the loosest: no candidates gives the actor's own
// area, a single candidate without units gives its area and cells, a preferred unit picks by
// overlap and then by direction, and the nearest candidate is the last resort. An aim can
// therefore have an area and no targets, which a forced use goes on with.
aim_t aim_choice(const std::vector<target_candidate_t>& candidates, const unit::unit_t& actor,
                 const unit::unit_t* preferred) {
  aim_t aim;
  const cell_rect_t own = rect_of(actor.has_area_t::area);
  auto take = [&aim](const target_candidate_t& c, bool with_units) {
    aim.area = c.area;
    aim.cells = c.cells;
    if (with_units) aim.targets.assign(c.units.begin(), c.units.end());
  };
  if (candidates.empty()) {
    aim.area = own;
    return aim;
  }
  if (candidates.size() == 1 && candidates.front().units.empty()) {
    take(candidates.front(), false);
    return aim;
  }
  if (preferred) {
    const cell_rect_t wanted = rect_of(preferred->has_area_t::area);
    std::vector<target_candidate_t> collected;
    for (const target_candidate_t& c : candidates)
      if (!c.units.empty() && overlaps(c.area, wanted)) collected.push_back(c);
    // No candidate with units covers the preferred unit, so those lying in its direction from the
    // actor serve instead. Only the direction index has to agree; the distance plays no part, and
    // candidates without units are let in here.
    if (collected.empty()) {
      const stratum::float_point_t from = centre_of(own);
      const stratum::float_point_t to = centre_of(wanted);
      const std::int32_t dir = step::direction_index_of(to.x - from.x, to.y - from.y);
      for (const target_candidate_t& c : candidates) {
        const stratum::float_point_t at = centre_of(c.area);
        if (step::direction_index_of(at.x - from.x, at.y - from.y) == dir) collected.push_back(c);
      }
    }
    if (!collected.empty()) {
      take(*step::most_targets_entry(collected.begin(), collected.end()), true);
      return aim;
    }
  }
  std::vector<target_candidate_t> list = candidates;
  const bool npc = (friend_of(actor) & 0x02) != 0 || foe_of(actor) != 0;
  // Friends with bit 0x02 and units with a foe bit do not waste a use on a candidate without a
  // standing unit while another one has some.
  if (npc) {
    auto standing = [](const target_candidate_t& c) {
      return std::any_of(c.units.begin(), c.units.end(), [](const auto& u) { return is_standing_unit(u.get()); });
    };
    const bool some = std::any_of(list.begin(), list.end(), standing);
    const bool some_not = !std::all_of(list.begin(), list.end(), standing);
    // Trimmed only when the list is mixed. If no candidate has a standing unit the list stays
    // whole, so there is still something to aim at.
    if (some && some_not) list.erase(step::drop_entries_without_live_target(list.begin(), list.end()), list.end());
  }
  const target_candidate_t* pick = nullptr;
  float best = 0.0f;
  for (const target_candidate_t& c : list) {
    const float d = squared_distance(c.area, own);
    // The strict comparison keeps the earliest candidate among those equally near.
    if (!pick || d < best) {
      pick = &c;
      best = d;
    }
  }
  if (pick) {
    take(*pick, true);
  } else {
    take(candidates.front(), false);
  }
  return aim;
}

// Both classify and the execution loop ask this for each action, so the rows of one skill can
// reach different units among the same targets.
bool row_targets_unit(const info::skillinf_t& row, const unit::unit_t& u) {
  return info::flag_set_t::matches(row.get(info::fields::skill::target_set), {static_cast<std::uint8_t>(friend_of(u)),
                                                 static_cast<std::uint8_t>(foe_of(u))});
}

bool row_turns_target(const info::skillinf_t& row) {
  // The row's bytes are read in place as an effect entry, so the two layouts have to stay alike; a
  // change to either one must keep that.
  return info::effect_entry_t::is_negative(*reinterpret_cast<const info::effect_entry_t*>(row.bytes));
}

// Answers the new direction without writing it, or -1 when the target should stay as it is.
// Normally this is the direction from the target's centre to the user's. With equal areas or equal
// centres there is no such direction, and the target makes a half turn: 6 gives (6 + 4) % 8 = 2. A
// direction outside 0 to 7 is left alone.
std::int32_t face_toward_user(unit::unit_t& user, unit::unit_t& target) {
  if (&user == &target) return -1;
  const cell_rect_t a = rect_of(unit::unit_effective_area(user));
  const cell_rect_t b = rect_of(unit::unit_effective_area(target));
  if (!(a == b)) {
    const stratum::float_point_t p = centre_of(b);
    const stratum::float_point_t q = centre_of(a);
    const float dx = q.x - p.x;
    const float dy = q.y - p.y;
    if (dx != 0.0f || dy != 0.0f) return step::direction_index_of(dx, dy);
  }
  if (target.dir < 0 || target.dir > 7) return -1;
  return (target.dir + 4) % 8;
}

// --- defeats ---

std::int32_t doa_of(const act::unit_t& part) {
  // An explicit value goes before the two death marks, so a removal is still told apart from a
  // death when the part is also marked dead. The answer 0 means no defeat.
  if (part.doa_value != 0) return part.doa_value;
  return part.defeated || part.defeat_state == 1 ? 1 : 0;
}

// The answer -1 stands for no defeat, and the callers test for a negative value. The order of the
// tests sets the priority: a removal goes before the free death, which in turn goes before a
// killer recorded on the combatant.
std::int32_t dead_reason_of(std::int32_t doa_value, bool free_use, const unit::unit_t* killer,
                            const info::skillinf_t* first_row, bool has_target_killer) {
  if (doa_value == 0) return -1;
  if (doa_value == kDoaRemoved) return kDeadRemoved;
  const bool killer_free = killer && killer->current_row && killer->current_row->has(info::fields::placed::breakable);
  if (free_use || killer_free || (first_row && first_row->id() == kFreeDeathSkill)) return kDeadFree;
  if (has_target_killer) return kDeadByKiller;
  return kDeadPlain;
}

void handle_defeat(defeat_context_t& context, act::action_t& order, unit::unit_t* killer,
                   const std::shared_ptr<unit::unit_t>& victim, std::int32_t reason,
                   const std::shared_ptr<Interface::warp_t>& warping) {
  if (!victim) return;
  context.defeated.push_back(victim);
  if (is_boss(*victim)) context.bosses.insert(victim->id);
  if ((friend_of(*victim) & 0x02) != 0) context.valet_fell = true;
  defeat_hooks_t& hooks = defeat_hooks();
  hooks.mark_dead(order, *victim);
  // The unit leaves the map before its class hook runs. The entry added to context.defeated keeps
  // it alive, so the code below can still use it.
  if (context.system) context.system->units.erase(victim->id);
  // A victim can come here again for the same order, since the after-compute pass repeats the
  // checks. The steps above then run once more, and defeated may list the unit twice, but the
  // class hook runs once per order and unit.
  if (!context.handled[&order].insert(victim->id).second) return;
  switch (victim->unit_class) {
    case unit::unit_class_t::player: hooks.player_defeated(order, killer, *victim, reason); break;
    case unit::unit_class_t::valet:
      hooks.valet_defeated(order, killer, *victim, reason);
      if (victim->has_passive(131)) hooks.push_show_dark(order);
      break;
    case unit::unit_class_t::enemy:
      hooks.enemy_defeated(order, killer, *victim, context.label, reason, warping);
      break;
    default:
      detail_resolve::log_line("defeated unit " + std::to_string(victim->id) +
                               " is neither player, companion nor enemy; its defeat handling is skipped");
      break;
  }
}

namespace {

// --- the working record of one use ---

struct use_state_t {
  // Borrowed, like the use and the rows below; perform_action keeps them valid for the whole use.
  // The actions are handed the addresses of own's record and of the pool, so this record must stay
  // where it is once they are made.
  act::action_t* order = nullptr;
  std::shared_ptr<unit::unit_t> actor;
  skill_use_t* use = nullptr;
  const info::skillinf_t* first_row = nullptr;
  const info::skillinf_t* label = nullptr;
  const info::skillinf_t* lead = nullptr;
  std::shared_ptr<Interface::warp_t> warping;
  unit_ptr_list_t targets;
  std::vector<std::unique_ptr<combatant_t>> combatants;
  std::unique_ptr<combatant_t> own;
  std::vector<std::unique_ptr<action_t>> actions;
  item_pool_t pool;
  defeat_context_t defeats;
  // Stays 1 until classify gets past its early exits for some target, then is 2 for the rest of
  // the use. The item steps, the after-compute hooks and the trap reveal read it.
  std::int32_t stage = 1;
  std::int32_t result = 1;
  std::int32_t passive116 = 0;
  std::int32_t passive130 = 0;
  std::shared_ptr<unit::unit_t> struck_by;  // the first target of a struck-down actor
  std::unique_ptr<reaction_context_t> reactions;

  // The pointers are borrowed from combatants and go stale when a record is dropped, so the list
  // is made anew wherever the targets may have changed.
  combatant_list_t target_list() const {
    combatant_list_t list;
    for (const auto& c : combatants) list.push_back(c.get());
    return list;
  }
};

// Looked up by unit because parts do not run in step with the combatants: reactions and defeats
// may add parts of their own. With no match the answer is the size of the list, which the defeat
// checks refuse, so it can be passed on untested.
std::size_t part_index_of(const act::action_t& order, gameid::UNIT_ID id) {
  for (std::size_t i = 0; i < order.targets.size(); ++i)
    if (order.targets[i].object_id == id) return i;
  return order.targets.size();
}

// The passives' first parameters (condition ids) of the kind whose second
// parameter names the label row.
std::vector<condition_id> user_passive_ids(const unit::unit_t& actor, std::int32_t kind, std::int32_t label_id) {
  std::vector<condition_id> ids;
  actor.has_passive_if(kind, [&](const info::passiveinf_t& row) {
    if (row.value_b() == label_id) ids.push_back(row.value_a());
    // Answering false keeps the walk going, so that every fitting row is collected and not just
    // the first.
    return false;
  });
  return ids;
}

std::vector<condition_id> passive_list(std::int32_t mode, const unit::unit_t& actor, std::int32_t kind,
                                       std::int32_t label_id) {
  if (mode == 0) return user_passive_ids(actor, kind, label_id);
  if (mode == 1) return user_passive_ids(actor, kind, label_id);
  // Any other mode switches the passive off: the two tests below take an empty list as nothing to
  // fail.
  return {};
}

bool lacks_any(const std::vector<condition_id>& list, const unit::unit_t& u) {
  if (list.empty()) return false;
  return std::any_of(list.begin(), list.end(), [&](condition_id id) { return !u.find_int_record(id); });
}

// Differs from lacks_any when the unit has part of the list: with conditions A and B listed and
// only A present, lacks_any is true and lacks_all is false.
bool lacks_all(const std::vector<condition_id>& list, const unit::unit_t& u) {
  if (list.empty()) return false;
  return std::none_of(list.begin(), list.end(), [&](condition_id id) { return u.find_int_record(id); });
}

bool row_is_hit_tested(const action_t& a) { return a.effect && a.effect->has(info::fields::skill::hit_tested); }

// Rule 3 of the per-target stage: the outcome of one target.
std::int32_t classify(use_state_t& s, combatant_t& target, const std::vector<condition_id>& list116,
                      const std::vector<condition_id>& list130, std::int32_t& effect_state, bool& quiet) {
  // The early exits give 1, a unit that no action reaches gets 0, and a reached one gets 2. The
  // actions may change the value on the part afterwards.
  unit::unit_t& u = *target.unit;
  if (s.use->free_use && s.use->outcome_in_free_use == 0) {
    quiet = true;
    return 1;
  }
  if (target.separated) return 1;
  if (lacks_any(list116, u)) return 1;
  if (lacks_all(list130, u)) return 1;
  // Set for the whole use: one target that gets this far is enough, whatever the later ones do.
  s.stage = 2;
  if (s.actions.empty()) return 0;
  const std::int32_t first_id = s.first_row ? s.first_row->id() : 0;
  // A passive 139 that names the first row answers before the loop, so no hit test is made for
  // this target.
  if (u.has_passive_if(139, [&](const info::passiveinf_t& row) { return row.value_a() == first_id; })) return 0;
  std::int32_t outcome = 0;
  bool matched = false;
  bool tested = false;
  for (const auto& a : s.actions) {
    if (!a->effect || !row_targets_unit(*a->effect, u)) continue;
    // A matching row gives 2 by itself, but the first hit-tested row takes that back to 0, and
    // from then on a hit is needed. An untested row followed by a tested miss goes 2, then 0, and
    // ends at 0; a further tested row that hits makes it 2 again. An untested row after a miss
    // does not raise it, as matched is already set.
    if (!matched) {
      matched = true;
      outcome = 2;
    }
    if (!row_is_hit_tested(*a)) continue;
    if (!tested) {
      tested = true;
      outcome = 0;
    }
    // An action without a hit test of its own counts as a hit. The loop stops at the first hit, so
    // the remaining rows are not tested here.
    auto* hit = dynamic_cast<has_is_hit_t*>(a.get());
    if (!hit || hit->is_hit(target)) {
      outcome = 2;
      break;
    }
  }
  // Only 0 is raised; a state that a before-compute hook has already set stands.
  if (effect_state == 0 && outcome > 1) effect_state = 2;
  return outcome;
}

// Answers false for an index past the parts and for a unit still in play. The reason goes onto the
// part before handle_defeat is called, since the hooks may add parts and leave the reference p
// dangling.
bool defeat_check(use_state_t& s, act::action_t& order, std::size_t part, unit::unit_t* killer,
                  const std::shared_ptr<unit::unit_t>& victim, bool free_use, const combatant_t* combatant) {
  if (part >= order.targets.size()) return false;
  act::subject_t& p = order.targets[part];
  const std::int32_t reason = dead_reason_of(doa_of(p), free_use, killer, s.first_row, combatant && combatant->killer);
  if (reason < 0) return false;
  p.dead_reason = reason;
  handle_defeat(s.defeats, order, killer, victim, reason, s.warping);
  return true;
}

// A unit that an action dragged into the use (a record of the part's
// push chain): defeated when its record says so and it is still in the
// unit map. The dead reason is never 2 here.
void removed_unit_check(use_state_t& s, act::action_t& order, const act::motion_record_t* record, bool free_use) {
  battle::system_t* system = s.defeats.system;
  if (!record || record->defeat == 0 || !system) return;
  const auto it = system->units.find(record->unit);
  // Being in the map also guards against a second defeat: handle_defeat takes the entry out, so
  // another record naming the same unit stops here.
  if (it == system->units.end()) return;
  auto victim = std::dynamic_pointer_cast<unit::unit_t>(it->second);
  if (!victim) return;
  const std::int32_t reason = dead_reason_of(record->defeat, free_use, s.actor.get(), s.first_row, false);
  if (reason < 0) return;
  handle_defeat(s.defeats, order, s.actor.get(), victim, reason, s.warping);
}

// The records of a part's linked units: its own crash record, then both
// records of every unit pushed along.
void linked_defeat_checks(use_state_t& s, act::action_t& order, std::size_t part, bool free_use) {
  if (part >= order.targets.size()) return;
  // Copied first: a defeat may add parts to the order.
  std::vector<const act::motion_record_t*> records{order.targets[part].motion.get()};
  for (const act::pileup_t* p = order.targets[part].pileup.get(); p; p = p->pileup.get()) {
    records.push_back(p->motion.get());
    records.push_back(p->crash.get());
  }
  // Some of these pointers may be null, for a part or link without that record; the check passes
  // over them.
  for (const act::motion_record_t* record : records) removed_unit_check(s, order, record, free_use);
}

void log_condition_change(act::action_t& order, unit::unit_t& u, const std::vector<condition_id>& before,
                          std::int32_t mode) {
  step::push_condition_change_parts(order, u, before, u.condition_ids(), {}, 0, mode);
}

// Works in two passes: the walk over the passives gathers the condition ids, and the removals
// follow once it has ended, so a removal cannot disturb the walk. The set drops an id that several
// passives name.
void cure_passive160(use_state_t& s, combatant_t& c) {
  unit::unit_t& u = *c.unit;
  std::set<condition_id> ids;
  u.has_passive_if(160, [&](const info::passiveinf_t& row) {
    // Two ways to qualify: the class test on the label fails, or the row has bit 0x10 and the
    // label calls companions.
    const bool outside = passive_class_test(*s.label, row.value_a());
    if (!outside || ((row.value_a() & 0x10) != 0 && s.label->has(info::fields::skill::calls_companions))) ids.insert(row.value_b());
    return false;
  });
  std::vector<condition_id> before;
  bool removed = false;
  for (condition_id id : ids) {
    const unit::condition_change_t change = u.remove_condition(id);
    if (change.changed) {
      // The list from the first removal is kept, so the single log entry spans all of them: with
      // three conditions cured it compares the state before the first with the state after the
      // third.
      if (!removed) before = change.before;
      removed = true;
    }
  }
  if (!removed) return;
  c.refresh_conditions = true;
  log_condition_change(*s.order, u, before, -4);
}

// Steps 1-15 of the per-target stage, then 16-19.
void settle_targets(use_state_t& s, std::int32_t& effect_state) {
  act::action_t& order = *s.order;
  unit::unit_t& actor = *s.actor;
  order.targets.reserve(s.combatants.size() * 3 + 10);
  const bool actor_on_trap = actor.system && on_kind5_trap(*actor.system, actor.has_area_t::area);
  const std::int32_t label_id = s.label->id();
  const std::vector<condition_id> list116 = passive_list(s.passive116, actor, 116, label_id);
  const std::vector<condition_id> list130 = passive_list(s.passive130, actor, 130, label_id);
  // Used through the whole loop, which neither adds nor drops combatants; step 16 does, and by
  // then this list is no longer read.
  combatant_list_t all = s.target_list();
  const bool free_use = s.use->free_use != nullptr;

  for (std::size_t i = 0; i < s.combatants.size(); ++i) {
    combatant_t& target = *s.combatants[i];
    unit::unit_t& u = *target.unit;
    // 1. separation
    if (actor_on_trap) {
      // From such a trap the actor reaches units that share its exact area. When it stands
      // elsewhere, it is the target's own cell that decides. A separated target gets outcome 1.
      target.separated = !(u.has_area_t::area == actor.has_area_t::area);
    } else {
      target.separated = on_kind5_trap_cached(target);
    }
    // 2. the part
    order.targets.reserve(order.targets.size() + 1 + 10);
    order.targets.emplace_back(u);
    // Kept as an index, not a reference: the calls below may add parts, and the vector may move
    // when it grows.
    const std::size_t part = order.targets.size() - 1;
    // 3. outcome; a unit its hold keeps in place is marked (a swap leaves it)
    target.held_in_place = u.compare_passives_28_27() != 0;
    bool quiet = false;
    const std::int32_t outcome = classify(s, target, list116, list130, effect_state, quiet);
    order.targets[part].outcome = outcome;
    order.targets[part].quiet = quiet;
    // 4. evasion texts
    if (target.warded || target.dodged) {
      text_builder_t t;
      expand_text_tags(t, target.warded ? 204 : 205, 0);
      unit::unit_colored_name(t, u);
      step::push_show_log3(order, to_narrow_text(t.text));
    }
    // 5. execution, whatever the outcome
    bool executed = false;
    for (const auto& a : s.actions) {
      if (!a->effect || !row_targets_unit(*a->effect, u)) continue;
      if (!a->execute(order.targets[part], target, all)) continue;
      executed = true;
      // The first turning row that yields a direction settles it. An answer of -1 leaves
      // turned_dir unset, so a later row may still turn the target.
      if (order.targets[part].turned_dir == -1 && row_turns_target(*a->effect)) {
        const std::int32_t dir = face_toward_user(actor, u);
        if (dir != -1) {
          u.dir = dir;
          order.targets[part].turned_dir = dir;
        }
      }
    }
    // Units the actions left to make from the target replace it.
    build_units_from_target(order, order.targets[part], target);
    // 6.
    if (order.targets[part].outcome > 2) effect_state = 3;
    if (s.own->step_again) s.result = 2;
    // 7. missed item
    if (s.label->has(info::fields::skill::missed_item) && order.targets[part].outcome <= 1 && s.first_row &&
        s.first_row->effect_kind() == 1) {
      text_builder_t t;
      expand_text_tags(t, 186, 0);
      unit::unit_colored_name(t, u);
      t.replace_name_placeholder(label_id);
      if (!t.text.empty()) step::push_show_log4(order, to_narrow_text(t.text));
    }
    // 8. inspected units
    if (executed && s.label->has(info::fields::skill::inspects)) {
      if (auto* player_unit = dynamic_cast<unit::player_unit_t*>(&actor)) player_unit->action_ids.insert(u.id);
    }
    // 9. free use on an untouched target
    if (free_use && !target.touched &&
        std::all_of(s.actions.begin(), s.actions.end(),
                    [](const auto& a) { return a->effect && a->effect->has(info::fields::skill::class_c); })) {
      // Overrides what classify and the actions settled for this target, and the state even if an
      // earlier target had raised it. An empty action list passes all_of too, so a free use
      // without actions also ends up here. For later targets classify no longer raises the state,
      // as it is not 0, but step 6 still can.
      effect_state = 1;
      order.targets[part].outcome = 1;
      order.targets[part].quiet = true;
    }
    // 10. reactions, then ward wear
    if (s.reactions) target_reactions(*s.reactions, target, order.targets[part]);
    if (target.ward_checked) {
      const unit::condition_change_t change = u.step_counted_condition();
      // A step that leaves record 0x24000015 in place is not logged; the change is shown once the
      // unit is without it.
      if (change.changed && !u.find_int_record(0x24000015)) {
        log_condition_change(order, u, change.before, 0);
        target.refresh_conditions = true;
      }
    }
    // The requests the attack left: transformation, call, low life.
    make_request_orders(order, order.targets[part], target);
    // 11. condition display
    if (target.refresh_conditions) {
      // However many steps set the flag, the target gets one display part here, after its
      // reactions and requests have had their say.
      target.refresh_conditions = false;
      step::push_actor_condition_part(order, u, 0);
    }
    if (s.own->refresh_conditions) {
      s.own->refresh_conditions = false;
      step::push_actor_condition_part(order, actor, 0);
    }
    // 12. attacker memory, evaded targets
    if (s.reactions) note_attacker(*s.reactions, target);
    if (target.warded || target.dodged) {
      order.targets[part].evaded_row = u.current_row ? u.current_row->id() : 0;
      // A target that evaded faces the user as well, unless a turning row has already set its
      // direction.
      if (order.targets[part].turned_dir == -1) {
        const std::int32_t dir = face_toward_user(actor, u);
        if (dir != -1) {
          u.dir = dir;
          order.targets[part].turned_dir = dir;
        }
      }
    }
    // 13. the first target of a struck-down actor
    if (doa_of(order.user) != 0 && !s.struck_by) s.struck_by = target.unit;
    // 14. defeat
    const bool defeated = defeat_check(s, order, part, s.actor.get(), target.unit, free_use, &target);
    // 15. removal
    if (!defeated && order.targets[part].removal_count > 0) {
      // A removed boss counts among the bosses of step 19 as a fallen one does. The removal does
      // not pass through handle_defeat, so the map entry has to be dropped here.
      if (is_boss(u)) s.defeats.bosses.insert(u.id);
      if (actor.system) actor.system->units.erase(u.id);
      if (u.unit_class == unit::unit_class_t::enemy || u.unit_class == unit::unit_class_t::valet)
        defeat_hooks().unit_removed(order, s.actor.get(), u, order.targets[part].removal_count);
    }
  }

  // 16. passive 160 over the friends
  if (actor.has_passive(160) && friend_of(actor) != 0 && actor.system) {
    // The friends are gathered before anyone is cured, which keeps the cures out of the walk over
    // the unit map.
    std::map<gameid::UNIT_ID, std::shared_ptr<unit::unit_t>> friends;
    for (const auto& [id, object] : actor.system->units) {
      auto u = std::dynamic_pointer_cast<unit::unit_t>(object);
      if (u && u.get() != &actor && friend_of(*u) != 0) friends.emplace(id, u);
    }
    if (!friends.empty()) {
      for (const auto& c : s.combatants) {
        // The erase tells whether the target is a friend and strikes it off in the same move, so a
        // friend that is already a combatant keeps its record and is not made again below.
        if (friends.erase(c->unit->id) != 0) cure_passive160(s, *c);
      }
      s.combatants.reserve(s.combatants.size() + friends.size());
      for (const auto& [id, u] : friends) {
        // A combatant added here went through none of the target steps. Unless something else made
        // a part for its unit, part_index_of answers the end, and the checks of step 17 pass it
        // over.
        s.combatants.push_back(combatant_t::make(u));
        cure_passive160(s, *s.combatants.back());
      }
    }
  }

  // 17. after-compute pass
  for (const auto& a : s.actions) {
    auto* after = dynamic_cast<has_global_after_compute_t*>(a.get());
    if (!after) continue;
    // Taken afresh for each action, since step 16 may have added combatants and a hook is free to
    // change its own copy.
    combatant_list_t list = s.target_list();
    after->global_after_compute(list, s.stage);
    for (const auto& c : s.combatants) {
      // After each hook the whole list is checked, as a hook may bring down any of the units and
      // not just the last one struck.
      const std::size_t part = part_index_of(order, c->unit->id);
      defeat_check(s, order, part, s.actor.get(), c->unit, free_use, c.get());
      linked_defeat_checks(s, order, part, free_use);
    }
  }

  // 18. the actor
  if (s.own->refresh_conditions) {
    s.own->refresh_conditions = false;
    step::push_actor_condition_part(order, actor, 0);
  }
  // The killer is the target that was being settled when the actor's part first showed a defeat;
  // it is null when the actor fell outside that loop. The free use is passed as false, so the
  // actor's own death is not put down to it.
  const std::int32_t reason =
      dead_reason_of(doa_of(order.user), false, s.struck_by.get(), s.first_row, s.own->killer != nullptr);
  if (reason >= 0) {
    order.user.dead_reason = reason;
    handle_defeat(s.defeats, order, s.struck_by.get(), s.actor, reason, s.warping);
    // A counterattack's striker with a part of its own is listed on the order.
    if (reason == kDeadByKiller) {
      const std::size_t part = part_index_of(order, s.own->killer->id);
      if (part < order.targets.size()) order.striking_parts.push_back(part);
    }
  }
  // 19. bosses
  if (!s.defeats.bosses.empty()) {
    // Copied: the enemies sent off may add bosses while the copy is walked.
    const std::set<gameid::UNIT_ID> bosses = s.defeats.bosses;
    // A removed boss is in bosses but not in defeated, so the set starts from the bosses and then
    // takes in the defeated units.
    std::set<gameid::UNIT_ID> fallen = bosses;
    for (const auto& u : s.defeats.defeated)
      if (u) fallen.insert(u->id);
    defeat_hooks().bosses_defeated(order, s.actor.get(), bosses, fallen,
                                   [&s](act::action_t& o, std::size_t part, unit::unit_t* killer,
                                        const std::shared_ptr<unit::unit_t>& enemy) {
                                     // No free use and no combatant are passed, so an enemy that
                                     // goes down this way never gets the reason kDeadByKiller.
                                     defeat_check(s, o, part, killer, enemy, false, nullptr);
                                   });
  }
}

// Hidden traps on the player's line of fire.
void reveal_after_use(use_state_t& s, bool actor_is_player, bool went_ahead) {
  unit::unit_t& actor = *s.actor;
  act::action_t& order = *s.order;
  if (!actor_is_player || !went_ahead || !actor.system || !s.label->has(info::fields::skill::reveals_traps)) return;
  // A thrown item that still exists reveals nothing when it made no part, or when no target got
  // past the early exits of classify.
  if (s.lead && !s.use->used_item.expired() && (order.targets.empty() || s.stage == 1)) return;
  reveal_traps(*actor.system, actor, *s.label, order);
}

// The costs, the footprints and the quiet parts of a use that went ahead.
void pay_for_use(use_state_t& s, bool actor_is_player, std::uint8_t flags) {
  unit::unit_t& actor = *s.actor;
  act::action_t& order = *s.order;
  const bool own_valet = !actor_is_player && (friend_of(actor) & 0x02) != 0;
  // Reads the order's final effect state, so this must run after the targets are settled and the
  // state is stored.
  const bool pays = use_pays(*s.label, order.effect_state, flags);
  if (own_valet && pays && s.first_row) companion_tp_cost(actor, *s.first_row, order);
  // The footprint is recorded whether or not the use pays; only the costs depend on that.
  if (s.first_row) record_footprint(actor, actor_is_player, *s.first_row);
  if (actor_is_player && pays && s.first_row) player_costs(actor, *s.first_row, order);
  if (s.label->has(info::fields::skill::quiet_misses))
    for (act::subject_t& part : order.targets)
      if (part.outcome < 2) part.quiet = true;
}

// The route the order's warp plays: back to the record's first placement,
// on to its second.
std::shared_ptr<const warp_route_t> warp_route_of(const warping_t& record) {
  auto route = std::make_shared<warp_route_t>();
  route->return_x = record.first.x;
  route->return_y = record.first.y;
  route->return_direction = record.first.dir;
  route->dest_x = record.second.x;
  route->dest_y = record.second.y;
  route->dest_direction = record.second.dir;
  return route;
}

// The warp search's record puts its unit (the NPC) back now; an NPC that
// acted takes the footprint serial of the record's target (the player's or
// the companions'), so it does not warp to the same footprint again.
void follow_warp(warping_t& record, unit::unit_t& actor) {
  record.place();
  // The search record is always made from a unit (the warp search's target).
  const std::shared_ptr<unit::unit_t> target = std::static_pointer_cast<unit::unit_t>(record.search_record());
  // The placement above holds for any actor, while the serial is kept by an NPC's controller, so
  // the other classes stop here.
  if (!target || !unit::is_npc_class(actor.unit_class)) return;
  const data::dung2_t& d = data::dung2_store();
  ai_t& ai = npc_controller(actor);
  if ((friend_of(*target) & 0x01) != 0) {
    ai.seen_calls_a = d.player_serial();
  } else if ((friend_of(*target) & 0x02) != 0) {
    ai.seen_calls_b = d.companion_serial();
  }
}

// The moved-unit marker or the hiding of an NPC, and the NPC's skill memory.
void mark_after_use(use_state_t& s, act::order_list_t& orders, std::pair<std::int32_t, std::int32_t> origin) {
  unit::unit_t& actor = *s.actor;
  const bool moved = actor.has_area_t::area.x0 != origin.first || actor.has_area_t::area.y0 != origin.second;
  auto* npc = dynamic_cast<unit::npc_unit_t*>(&actor);
  // A friend that moved gets a marker on the cell it left. An NPC that does not take this branch,
  // a companion that stayed put included, has its hiding updated instead.
  if (friend_of(actor) != 0 && moved) {
    const std::int32_t old_cell = stratum::to_grid_no({origin.first, origin.second});
    step::add_moved_marker(orders, actor, old_cell);
  } else if (npc) {
    npc->update_hiding(orders, 1, nullptr);
  }
  if (npc && s.first_row) {
    ai_t& ai = npc_controller(actor);
    if (ai.known_ids.noted) ai.known_ids.ids.insert(s.first_row->id());
  }
}

}  // namespace

// Answers 0 when there is no row to use or the use did not go ahead, 1 when it did, and 2 when the
// actor is to step again. An answer of 0 can still leave an order in out_order; that order is not
// added to orders.
std::int32_t perform_action(act::order_list_t& orders, std::shared_ptr<act::action_t>& out_order,
                            unit::unit_t& actor_ref, skill_use_t& use, const perform_options_t& options) {
  use_state_t s;
  // 1. preparation
  step::made_units().clear();
  // Holds a share of the actor for the whole use, since its own defeat takes it out of the unit
  // map while later steps still need it. The actor must already be owned by a shared pointer.
  s.actor = std::static_pointer_cast<unit::unit_t>(actor_ref.shared_from_this());
  unit::unit_t& actor = *s.actor;
  battle::system_t* system = actor.system;
  const std::shared_ptr<unit::unit_t> player = system ? system->active_player() : nullptr;
  const bool actor_is_player = player.get() == &actor;
  std::shared_ptr<unit::unit_t> preferred = use.preferred_target.lock();
  s.use = &use;
  s.first_row = use.first_row;
  // Up to three rows take part: first_row finds the targets, the label gives the effects, the
  // flags and the name, and the motion row what is shown. With neither of the first two nothing
  // has been done yet, and out_order stays as it was.
  s.label = use.label_row ? use.label_row : use.first_row;
  if (!s.label) return 0;
  const info::skillinf_t* motion = use.motion_row ? use.motion_row : s.label;
  const bool thrown = s.first_row && s.first_row->effect_kind() == 1;
  s.lead = thrown ? s.first_row : nullptr;
  s.passive116 = options.passive116;
  s.passive130 = options.passive130;
  if (options.warping) s.warping = *options.warping;
  // Taken before anything can move the actor; mark_after_use compares its final place with this
  // one.
  const std::pair<std::int32_t, std::int32_t> origin{actor.has_area_t::area.x0, actor.has_area_t::area.y0};
  std::uint8_t turned = options.turned;
  std::int32_t forced = options.forced;

  // 2. roll flags
  std::array<std::uint8_t, 2> roll{};
  if (options.roll) {
    roll = *options.roll;
  } else {
    // Flags handed in by the caller are used as they are, and no roll is made for them here.
    const action_flags_t flags = roll_action_flags(actor, s.first_row);
    roll = {static_cast<std::uint8_t>(flags.flag0 ? 1 : 0), static_cast<std::uint8_t>(flags.flag1 ? 1 : 0)};
  }
  // A confused actor uses the skill in another direction. The preferred target must go, or
  // aim_choice would steer back to it, and the use counts as forced, so it goes ahead even when
  // nobody stands there.
  if (roll[1] != 0) {
    actor.dir = confused_direction(actor.dir);
    turned = 1;
    forced = 1;
    preferred.reset();
  }

  // 3. the order
  step::action_parts_t parts;
  parts.battle = system;
  parts.system = system;
  parts.player = player.get();
  parts.user = &actor;
  const std::int32_t shown = motion->get(info::fields::skill::shown);
  // The value 0x23FFFFFF in the field makes the motion row's own id the shown one.
  parts.value = shown == 0x23FFFFFF ? motion->id() : shown;
  parts.mode = options.flags;
  parts.info = s.label;
  parts.record = s.label;
  parts.turned = turned != 0;
  parts.user_flag = options.user_flag == 1;
  out_order = step::make_act_action(parts);
  act::action_t& order = *out_order;
  s.order = &order;
  order.warp = s.warping;
  if (options.warp_search && *options.warp_search) order.warp_route = warp_route_of(**options.warp_search);
  order.free_use = use.free_use != nullptr;
  order.order_tag = use.order_tag;
  s.defeats.system = system;
  s.defeats.label = s.label;
  // The kind-112 passives keyed by the motion row show another skill.
  if (actor.has_passive(112)) actor.has_passive_if(112, step::override_112(motion->id(), order.motion_id));

  // 4. use message
  use_message_t message;
  // A value of -1 keeps every message away, the silent one included, because message then stays
  // empty. A value of 0 leaves the choice to the tests, and a positive one is taken as the text
  // id.
  if (use.use_message != -1) message = choose_use_message(use, *s.label, actor);
  if ((options.flags & 0x01) != 0 && use.use_message != -1 && message.id > 0)
    order.use_log.push_back(build_use_message(message.id, use, *s.label, actor));

  // 5. range record and random source
  range_record_t range;
  bool line = line_flag(*s.label);
  // When the basic action of a friend with bit 0x01 is overridden, its range data, line flag and
  // passives come from the override record instead of the label. A passive row listed twice there
  // counts 2.
  if (s.label->has(info::fields::skill::basic_attack) && (friend_of(actor) & 0x01) != 0 && actor.action_overridden()) {
    unit::basic_action_record_t record;
    std::int32_t value = 0;
    actor.basic_action_into(record, value);
    range.action_id = record.action_id;
    range.byte = record.byte;
    for (const info::passiveinf_t* row : record.passives)
      if (row) range.counts[row] += 1;
    line = record.flag != 0;
  }
  step::random_source_t seeded;
  step::seed_unit_random_source(seeded, s.label->source_kind(), actor);
  const random_source_t source{seeded.kind, seeded.engine};
  const std::int32_t source_kind = s.label->source_kind();
  // A forced use is not stopped for want of targets in step 10 and counts as gone ahead in step
  // 17, with its costs. A warp of either kind, the object or the search record, makes the use
  // forced.
  const bool is_forced = forced == 1 || source_kind == 0x220000F6 || source_kind == 0x220000F7 ||
                         source_kind == 0x220000FD || s.warping != nullptr ||
                         (options.warp_search && *options.warp_search);

  // 6. candidates
  candidate_list_t candidates;
  if (options.given_targets && !options.given_targets->empty()) {
    // Given targets replace the search altogether. They go in on the actor's own area, and
    // aim_choice passes them on as one group.
    unit_list_t units(options.given_targets->begin(), options.given_targets->end());
    push_unit_candidate(candidates.candidates, rect_of(actor.has_area_t::area), std::move(units));
    order.targets_given = true;
  } else if (s.first_row) {
    find_skill_targets(candidates, *s.first_row, range, line, actor, actor.dir, is_forced, roll[0] != 0, false, source);
  }
  // 7. a throw's candidates
  if (thrown) trim_throw_candidates(candidates.candidates);

  // 8. aim
  aim_t aim = aim_choice(candidates.candidates, actor, preferred.get());
  order.aim_area = act_rect_of(aim.area);
  for (const stratum::int_point_t& p : aim.cells) order.aim_cells.push_back(stratum::to_grid_no(p));
  s.targets = std::move(aim.targets);
  // The trimming comes before the aim and this filter after it, because the filter works on the
  // area that was chosen.
  if (thrown) filter_throw_targets(s.targets, aim.area, actor);

  // 9. silent use with a standing target
  if (message.silent && (options.flags & 0x01) != 0 &&
      std::any_of(s.targets.begin(), s.targets.end(), [](const auto& u) { return is_standing_unit(u.get()); })) {
    text_builder_t t;
    expand_text_tags(t, 156, 0);
    unit::unit_colored_name(t, actor);
    step::append_suborder(order, step::make_show_log0(to_narrow_text(t.text)));
  }

  // 10. no target
  if (actor_is_player && actor.pc_controller) actor.pc_controller->last_use_had_targets = !s.targets.empty();
  // An unforced use without targets ends here, before any combatant is made or cost is paid. The
  // item steps still run, but the order does not join orders.
  if (s.targets.empty() && !is_forced) {
    run_item_steps(order, use, actor, s.pool, is_forced, s.stage);
    return 0;
  }

  // 11. the shown object
  if (system) {
    // The part takes over the share locked here, and the system's reference is emptied so that a
    // later use does not discard the same object again.
    if (std::shared_ptr<void> shown_object = system->display_object.lock()) {
      if (s.first_row && s.first_row->has(info::fields::skill::basic_attack)) {
        step::append_suborder(order, step::make_discard_object3(std::move(shown_object)));
      } else {
        step::append_suborder(order, step::make_discard_object2(std::move(shown_object)));
      }
      system->display_object.reset();
    }
  }

  // 12. target order: nearest first (ties by insertion, then unit id)
  const cell_rect_t own_rect = rect_of(actor.has_area_t::area);
  // Each target carries its place in the list, so equal distances keep their order whatever the
  // sort does with ties. As no two places are equal, the comparison of ids is never reached.
  std::vector<std::pair<std::size_t, std::shared_ptr<unit::unit_t>>> keyed;
  for (std::size_t i = 0; i < s.targets.size(); ++i) keyed.emplace_back(i, s.targets[i]);
  step::battle_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    const float da = squared_distance(rect_of(a.second->has_area_t::area), own_rect);
    const float db = squared_distance(rect_of(b.second->has_area_t::area), own_rect);
    if (da != db) return da < db;
    if (a.first != b.first) return a.first < b.first;
    return a.second->id < b.second->id;
  });
  s.targets.clear();
  for (auto& [index, u] : keyed) s.targets.push_back(u);
  if (s.label->has(info::fields::skill::reversed_targets)) std::reverse(s.targets.begin(), s.targets.end());
  for (const auto& u : s.targets) s.combatants.push_back(combatant_t::make(u));
  s.own = combatant_t::make(s.actor);
  // Done before the actions are made, so they find the actor already cured.
  if (actor.has_passive(160)) cure_passive160(s, *s.own);

  // 13. effect actions
  bool attack_made = false;
  bool inflict = false;
  // A basic attack by a unit whose current row has shifted_attack reads another bit for the
  // inflict action. A thrown item or a free use goes by the usual bit.
  const bool alt_inflict = actor.current_row && actor.current_row->has(info::fields::creature::shifted_attack) && s.first_row &&
                           s.first_row->has(info::fields::skill::basic_attack) && !s.lead && !use.free_use;
  for (const info::skillinf_t* row : effect_rows(*s.label)) {
    std::unique_ptr<action_t> made;
    create_action(made, &order, s.own.get(), &s.pool, &use, *row, s.lead);
    // A row for which no action is made is passed over without ending the use.
    if (!made) continue;
    if (row->effect_kind() == 2) {
      attack_made = true;
      const std::uint8_t bits = row->get(info::fields::attack_params::flags_a);
      // With flags 0x01 the usual attack asks for the inflict action and the shifted one does not;
      // with 0x02 it is the other way round. One asking row is enough, and a single extra action
      // is made below however many ask.
      if (alt_inflict ? (bits & 0x02) != 0 : (bits & 0x01) != 0) inflict = true;
    }
    s.actions.push_back(std::move(made));
  }

  // 14. fixed extra actions
  auto push_made = [&s](std::unique_ptr<action_t>&& made) {
    if (made) s.actions.push_back(std::move(made));
  };
  if (inflict) {
    std::unique_ptr<action_t> made;
    create_inflict_action(made, &order, s.own.get(), &s.pool, &use, extra_action_row(kInflictKind), s.lead);
    push_made(std::move(made));
  }
  // One action serves the whole use, no matter how many of the actor and the targets have the
  // passive.
  const bool bad = actor.has_passive(114) ||
                   std::any_of(s.targets.begin(), s.targets.end(), [](const auto& u) { return u->has_passive(114); });
  if (bad) {
    std::unique_ptr<action_t> made;
    create_bad_condition_action(made, &order, s.own.get(), &s.pool, &use, extra_action_row(kBadConditionKind),
                                s.lead);
    push_made(std::move(made));
  }
  if (actor.has_passive(120)) {
    std::unique_ptr<action_t> made;
    create_hug_condition_action(made, &order, s.own.get(), &s.pool, &use, extra_action_row(kHugConditionKind),
                                s.lead);
    push_made(std::move(made));
  }
  if (friend_of(actor) != 0 && !s.lead) {
    const bool flag = attack_made && (friend_of(actor) & 0x01) != 0;
    std::unique_ptr<action_t> made;
    create_auto_capture_action(made, &order, s.own.get(), &s.pool, &use, extra_action_row(kAutoCaptureKind), s.lead,
                               flag);
    push_made(std::move(made));
  }
  const bool companions_first = std::any_of(s.actions.begin(), s.actions.end(), [](const auto& a) {
    return a->effect && a->effect->effect_kind() == 2 && (a->effect->get(info::fields::attack_params::flags_b) & 0x10) != 0;
  });
  if (companions_first) {
    // Runs after the sort. The partition is stable, so the companions move to the front while both
    // groups keep the order they had.
    std::stable_partition(s.combatants.begin(), s.combatants.end(),
                          [](const auto& c) { return (friend_of(*c->unit) & 0x02) != 0; });
  }

  // 15. before-compute hooks
  std::int32_t effect_state = 0;
  for (const auto& a : s.actions) {
    auto* before = dynamic_cast<has_global_before_compute_t*>(a.get());
    if (!before) continue;
    combatant_list_t list = s.target_list();
    // A hook that counts lifts the state to at least 1, and to 2 when it reports success; it never
    // lowers it. The other hooks run without touching the state.
    if (before->counts_for_order()) {
      if (effect_state == 0) effect_state = 1;
      if (before->global_before_compute(list)) effect_state = 2;
    } else {
      before->global_before_compute(list);
    }
    // A hook may add targets and order them (the warp's party) or replace
    // them (the summons): the resolution follows the list, with records of
    // its own for added units; the targets a hook dropped are gone.
    if (list != s.target_list()) {
      // Records are matched by pointer and moved over, which leaves an empty slot behind. A
      // pointer listed twice therefore finds its record once, and the second time its unit gets a
      // new one. Records that are not moved are destroyed with the old list.
      std::vector<std::unique_ptr<combatant_t>> next;
      for (combatant_t* c : list) {
        const auto it = std::find_if(s.combatants.begin(), s.combatants.end(),
                                     [c](const std::unique_ptr<combatant_t>& p) { return p.get() == c; });
        if (it != s.combatants.end()) next.push_back(std::move(*it));
        else if (c && c->unit) next.push_back(combatant_t::make(c->unit));
      }
      s.combatants = std::move(next);
    }
  }

  // 16. per-target stage, defeats and after-compute hooks
  s.reactions = std::make_unique<reaction_context_t>(begin_reactions(system, actor, use, order));
  // Without combatants the whole stage is left out, the actor's own defeat check and the
  // after-compute hooks included. The order then carries the state the before-compute hooks left.
  if (!s.combatants.empty()) settle_targets(s, effect_state);
  order.effect_state = effect_state;
  if (use.order_hook) use.order_hook(order.suborders);
  run_item_steps(order, use, actor, s.pool, is_forced, s.stage);
  if (order.warded && options.item_trigger) {
    std::vector<combatant_t*> list;
    for (const auto& c : s.combatants) list.push_back(c.get());
    *options.item_trigger = equipped_item_trigger(order, use, *s.own, list);
  }

  // 17. the use went ahead when forced or when a unit part was made
  const bool went_ahead = is_forced || !order.targets.empty();
  reveal_after_use(s, actor_is_player, went_ahead);
  if (!went_ahead) return 0;
  // Needs the effect state stored above: whether a use pays depends on what it achieved, not just
  // on the label.
  if (actor_is_player && use_pays(*s.label, order.effect_state, options.flags)) consume_used_item(order, use, system);
  pay_for_use(s, actor_is_player, options.flags);
  if (options.warp_search && *options.warp_search) follow_warp(**options.warp_search, actor);
  // The action goes in before mark_after_use adds anything, so the marker or the hiding comes
  // after it in the list.
  orders.push_back(out_order);
  // The request changes owner only when the caller gave a place for it; otherwise it ends with the
  // actor's record.
  if (s.own->walk_request && options.out_extra) *options.out_extra = std::move(s.own->walk_request);
  mark_after_use(s, orders, origin);
  // The flag is read once more because s.result is raised inside the target loop alone; a flag set
  // after that loop still has to give 2.
  return s.own->step_again ? 2 : s.result;
}

}  // namespace varune::battle::logic

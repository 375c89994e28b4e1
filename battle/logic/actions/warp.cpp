/*
 * Moves units to another cell of the floor and tells whether such a move is worth using. The hook
 * before compute adds living party members to a target list that already touches the party. For
 * each target, apply first tries a cell beside a party member listed earlier in the order; failing
 * that, it gathers candidate cells by the row's destination mode, narrows them, and falls back to
 * a nearby search and then a random cell. Both routes end in warp_move, which breaks hugs, writes
 * the new area and reports it. While cells are tested for the player, followers are lifted off the
 * map for a short time.
 */
#include "battle/logic/actions/warp.h"

#include <algorithm>
#include <climits>
#include <map>
#include <set>

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "battle/act/units.h"
#include "battle/records/btText.h"
#include "battle/logic/actions/vitals.h"
#include "battle/unit/controllers.h"
#include "battle/logic/dungeon_random.h"
#include "battle/logic/reach.h"
#include "battle/step/steps.h"
#include "battle/ports/turn_step.h"
#include "battle/step/effect_helpers.h"
#include "battle/step/geometry.h"
#include "battle/step/order_makers.h"
#include "battle/logic/state_orders.h"
#include "battle/step/valet_walks.h"
#include "battle/scene/system.h"
#include "battle/unit/hug.h"
#include "battle/unit/lower.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"

namespace varune::battle::logic {

namespace detail_warp {

using stratum::int_point_t;
constexpr condition_id kHugCondition = 0x24000007;

// A nonzero low byte of the type marks the party side; the player and the companions have bits
// 0x01 and 0x02 in it.
bool is_party(const unit::unit_t& u) { return (u.type & 0xFFu) != 0; }
// The player's unit (type bit 0x01).
bool is_player_unit(const unit::unit_t& u) { return (u.type & 0x01u) != 0; }
int_point_t origin_of(const unit::unit_t& u) { return {u.has_area_t::area.x0, u.has_area_t::area.y0}; }

std::int32_t row_kind(const unit::object_t& o) { return o.current_row ? o.current_row->type() : 0; }

// The distance of a candidate to the target: to its cell, or to the
// nearest corner cell of a larger area.
std::int32_t distance_to(const unit::unit_t& target, int_point_t p) {
  return step::cell_rect_distance(step::to_rect(target.has_area_t::area), p);
}

// Compares the top-left cell alone, so for a larger unit its other cells don't count as its own.
bool stands_on(const unit::unit_t& target, int_point_t p) { return origin_of(target) == p; }

// A target without a row can't be tested for room and is refused.
bool can_stand(system_t& system, const unit::unit_t& target, int_point_t p) {
  const info::unitinf_t* row = target.current_row;
  return row && can_place(system, p, row->id(), target.size, row->type(), false);
}

// The widening search around the candidates: the cells of the first radius
// (1 to 3) at which the target can stand, sorted by y, then x.
std::vector<int_point_t> search_around(system_t& system, const unit::unit_t& target,
                                       const std::vector<int_point_t>& centres, bool& own_cell_met) {
  // Shared by all centres and radii, so a cell is tested once. Around one centre, radius 1 tests 9
  // cells and radius 2 adds the 16 of the outer ring. A radius is finished for all centres before
  // the search stops.
  std::set<std::pair<std::int32_t, std::int32_t>> visited;
  std::vector<int_point_t> found;
  for (std::int32_t r = 1; r <= 3 && found.empty(); ++r) {
    for (const int_point_t& c : centres) {
      for (std::int32_t y = c.y - r; y <= c.y + r; ++y) {
        for (std::int32_t x = c.x - r; x <= c.x + r; ++x) {
          if (!visited.insert({x, y}).second) continue;
          const int_point_t p{x, y};
          if (can_stand(system, target, p)) found.push_back(p);
          else if (stands_on(target, p)) own_cell_met = true;
        }
      }
    }
  }
  // The caller picks by index, so a fixed order makes the pick depend on the cells found and not
  // on the order of the centres.
  std::sort(found.begin(), found.end(), [](const int_point_t& a, const int_point_t& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

// The random destination of the battle's placement rule: away from the
// target's area grown by 3, else anywhere but its area; its own cell when
// nothing is found.
int_point_t random_destination(system_t& system, const unit::unit_t& target) {
  const info::unitinf_t* row = target.current_row;
  const unit::area_t& a = target.has_area_t::area;
  if (row) {
    // The far edges of an area are exclusive (origin plus size). A one-cell unit at (10, 10) has
    // the area 10, 10, 11, 11, and grown by 3 it is 7, 7, 14, 14.
    const stratum::cell_rect_t grown{a.x0 - 3, a.y0 - 3, a.x1 + 3, a.y1 + 3};
    const stratum::cell_rect_t own{a.x0, a.y0, a.x1, a.y1};
    for (const stratum::cell_rect_t* exclude : {&grown, &own}) {
      const std::vector<std::int32_t> cells = system.placement_cells(0, false, false, true, exclude);
      int_point_t point = stratum::unset_point;
      std::uint32_t dir = 8;
      // The chooser must both succeed and set a point. If not, the loop goes on to the smaller
      // exclusion.
      if (!cells.empty() && system.choose_placement_cell(*row, point, dir, cells, 0.0) &&
          point != stratum::unset_point)
        return point;
    }
  }
  return origin_of(target);
}

basic_string_t<char> message(std::int32_t text_id, const unit::unit_t& unit) { return unit_text(text_id, unit); }

// The companions of the valet list (the list may hold others).
std::vector<step::valet_ptr_t> party_valets(system_t& system) {
  std::vector<step::valet_ptr_t> valets;
  step::collect_valets(system, valets);
  valets.erase(std::remove_if(valets.begin(), valets.end(),
                              [](const step::valet_ptr_t& v) { return !v || (v->type & 0x02u) == 0; }),
               valets.end());
  return valets;
}

}  // namespace detail_warp

namespace dw = detail_warp;

// Puts lifted units back on the cells they held. As this happens at scope end, early exits from
// the scope restore them too.
lifted_followers_t::~lifted_followers_t() {
  for (auto& [unit, origin] : lifted_) {
    const std::int32_t n = unit->size;
    unit->has_area_t::area = {origin.x, origin.y, origin.x + n, origin.y + n};
  }
}

void lifted_followers_t::lift(const std::shared_ptr<unit::unit_t>& unit) {
  if (!unit) return;
  // A second entry for the same unit would store (-1, -1) as its origin, and the destructor would
  // leave it there.
  for (const auto& [held, origin] : lifted_)
    if (held == unit) return;
  // The origin has to be saved before the area is overwritten below.
  lifted_.emplace_back(unit, dw::origin_of(*unit));
  const std::int32_t n = unit->size;
  unit->has_area_t::area = {-1, -1, n - 1, n - 1};
}

// Collects traps whose row has sub_kind 2 and lets find_exit_object choose among them by their
// number. The result may be null, so callers must check it.
std::shared_ptr<unit::lower_t> find_gate_trap(system_t& system) {
  std::vector<exit_candidate_t> exits;
  for (const auto& entry : system.lowers.entries) {
    auto trap = std::dynamic_pointer_cast<unit::ltrap_t>(entry.object);
    if (!trap || !trap->current_row || trap->current_row->get(info::fields::object::sub_kind) != 2) continue;
    exits.push_back({trap, static_cast<std::uint32_t>(trap->no)});
  }
  const exit_record_t found = find_exit_object(exits, exit_record_t{});
  return std::dynamic_pointer_cast<unit::lower_t>(found.object);
}

// Enlarges and sorts the target list if a party unit is in it, then returns whether at least one
// target is alive. A list without party units is left as it is.
bool warp_t::global_before_compute(combatant_list_t& targets) {
  const bool touches_party = std::any_of(targets.begin(), targets.end(), [](const combatant_t* c) {
    return c && c->unit && dw::is_party(*c->unit);
  });
  if (touches_party && system) {
    // Units already targeted are remembered, so that none is added a second time.
    std::set<const unit::unit_t*> present;
    for (const combatant_t* c : targets)
      if (c && c->unit) present.insert(c->unit.get());
    std::shared_ptr<unit::unit_t> player = system->active_player();
    const std::vector<step::valet_ptr_t> valets = dw::party_valets(*system);
    std::vector<std::shared_ptr<unit::unit_t>> joining;
    if (player && player->life() >= 1.0 && !present.count(player.get())) joining.push_back(player);
    for (const auto& v : valets)
      if (v && v->life() >= 1.0 && !present.count(v.get()) &&
          std::find(joining.begin(), joining.end(), v) == joining.end())
        joining.push_back(v);
    if (!joining.empty()) {
      for (const auto& u : joining) {
        // The target list holds raw pointers, so added owns the new combatants and must outlive
        // the list's use. Growing the vector moves the unique_ptrs but not the objects they point
        // to.
        added.push_back(std::make_unique<combatant_t>(u));
        targets.push_back(added.back().get());
      }
      std::map<const unit::unit_t*, std::int32_t> rank;
      std::int32_t next = 1;
      // The player ranks first, then the companions in list order, and others get INT_MAX. With
      // companions A and B, the list enemy, B, player, A becomes player, A, B, enemy. The stable
      // sort keeps the order of units with equal rank.
      if (player) rank[player.get()] = next++;
      for (const auto& v : valets)
        if (v) rank.emplace(v.get(), next++);
      const auto rank_of = [&](const combatant_t* c) {
        const auto it = c && c->unit ? rank.find(c->unit.get()) : rank.end();
        return it == rank.end() ? INT_MAX : it->second;
      };
      std::stable_sort(targets.begin(), targets.end(),
                       [&](const combatant_t* a, const combatant_t* b) { return rank_of(a) < rank_of(b); });
    }
  }
  return std::any_of(targets.begin(), targets.end(),
                     [](const combatant_t* c) { return c && c->unit && c->unit->life() >= 1.0; });
}

// Returns false for a missing, dead or separated target or without a system; past that check it
// ends in a move and returns true.
bool warp_t::apply(act::unit_t& act_unit, combatant_t& target) {
  const std::shared_ptr<unit::unit_t> t = target.unit;
  if (!t || t->life() < 1.0 || target.separated || !system) return false;
  system_t& sys = *system;
  const bool is_player = dw::is_player_unit(*t);
  // Traps the player steps off.
  if (is_player) {
    std::vector<std::shared_ptr<unit::lower_t>> under;
    // Looked up under the player's present area, so this has to run before the move. Traps with
    // ext set are left out.
    sys.lowers.collect_in_rect(t->has_area_t::area, under);
    for (const auto& object : under) {
      auto trap = std::dynamic_pointer_cast<unit::ltrap_t>(object);
      if (!trap || trap->ext) continue;
      if (t->pc_controller) {
        auto& set = t->pc_controller->stepped_off_traps;
        if (!set) set = std::make_unique<std::set<gameid::UNIT_ID>>();
        set->insert(trap->id);
      }
    }
  }
  // A party member lands next to one moved before it.
  if (dw::is_party(*t) && order) {
    // Stays -1 if the target isn't in the order, and the loop below then doesn't run. Index 0 has
    // no earlier entry either, so the first target takes the candidate route.
    std::ptrdiff_t at = -1;
    for (std::size_t i = 0; i < order->targets.size(); ++i)
      if (order->targets[i].object_id == t->id) at = static_cast<std::ptrdiff_t>(i);
    // The direction opposite to the target's own: 1 becomes 5 and 6 becomes 2. A dir outside 0 to
    // 7 gives -1.
    const std::int32_t facing = t->dir >= 0 && t->dir <= 7 ? (t->dir + 4) % 8 : -1;
    std::optional<dw::int_point_t> reference;
    if (std::shared_ptr<unit::unit_t> player = sys.active_player()) {
      if (!cell_is_blocked(&sys, dw::origin_of(*player))) reference = dw::origin_of(*player);
    }
    step::cell_search_t search;
    search.a = t->current_row ? t->current_row->id() : 0;
    search.b = t->size;
    search.c = t->current_row ? t->current_row->type() : 0;
    search.system = &sys;
    // The lambda captures nothing, so what can_place needs travels in the search's own fields.
    search.accepts = [](const step::cell_search_t& s, dw::int_point_t p) {
      return can_place(*s.system, p, s.a, s.b, s.c, false);
    };
    // Runs backwards from the entry just before the target: at index 2 it tries 1, then 0. The
    // search starts from the area that unit holds now.
    for (std::ptrdiff_t i = at - 1; i >= 0; --i) {
      const act::subject_t& part = order->targets[static_cast<std::size_t>(i)];
      if ((part.unit_id & 0xFFu) == 0) continue;
      const auto found_unit = sys.units.find(part.object_id);
      if (found_unit == sys.units.end() || !found_unit->second) continue;
      const unit::area_t* area = found_unit->second->area();
      if (!area) continue;
      const step::cell_found_t cell = step::nearest_free_cell({area->x0, area->y0}, facing, search, 0, reference);
      if (cell.found) {
        // Success here ends the call, so the destination mode, the random pick and the message
        // below are skipped.
        warp_move(act_unit, target, cell.cell);
        return true;
      }
    }
  }
  // Candidates by mode.
  const std::int32_t mode = effect ? effect->get(info::fields::warp_params::destination) : 0;
  std::vector<dw::int_point_t> candidates;
  if (mode == 1) {
    if (auto gate = find_gate_trap(sys)) candidates.push_back({gate->area()->x0, gate->area()->y0});
  } else if (mode == 2) {
    for (const auto& entry : sys.lowers.entries) {
      auto trap = std::dynamic_pointer_cast<unit::ltrap_t>(entry.object);
      if (trap && dw::row_kind(*trap) == 4 && trap->area()) candidates.push_back({trap->area()->x0, trap->area()->y0});
    }
  }
  if (candidates.size() >= 2) {
    // Prefers distant cells but doesn't insist on them. Distances 2, 5 and 9 leave the 9; 2 and 5
    // leave the 5; 1 and 3 pass neither limit, so both stay.
    for (const std::int32_t beyond : {6, 3}) {
      std::vector<dw::int_point_t> far;
      for (const auto& p : candidates)
        if (dw::distance_to(*t, p) > beyond) far.push_back(p);
      if (!far.empty()) {
        candidates = std::move(far);
        break;
      }
    }
  }
  // Copied before blocked cells are removed, because the nearby search needs those cells as its
  // centres.
  const std::vector<dw::int_point_t> centres = candidates;
  {
    // The companions and the unit the player hugs must not block the player's own landing. The
    // braces matter: the areas have to be restored before a random destination is sought and
    // before warp_move runs.
    lifted_followers_t lifted;
    if (is_player) {
      for (const auto& v : dw::party_valets(sys))
        if (v != t) lifted.lift(v);
      lifted.lift(unit::hug_held_of(*t));
    }
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [&](const dw::int_point_t& p) {
                                      // The target's own cell is kept even if can_stand refuses
                                      // it.
                                      return !dw::stands_on(*t, p) && !dw::can_stand(sys, *t, p);
                                    }),
                     candidates.end());
    if (candidates.empty()) {
      bool own_cell_met = false;
      candidates = dw::search_around(sys, *t, centres, own_cell_met);
      // If the search finds no free cell but came across the target's own, the target stays put
      // rather than going to a random place.
      if (candidates.empty() && own_cell_met) candidates.push_back(dw::origin_of(*t));
    }
  }  // the followers are back
  dw::int_point_t destination;
  if (candidates.empty()) {
    destination = dw::random_destination(sys, *t);
  } else if (candidates.size() == 1) {
    destination = candidates.front();
  } else {
    // A reference to the stored state, written back below so the next pick goes on from here. The
    // generator advances just when there are two or more candidates. With s = 13 and four
    // candidates, 13 >> 1 is 6 and 6 % 4 is 2, so the third cell is taken.
    std::uint32_t& state = dungeon_random_state(dungeon_random_t::warp);
    xorshift32_t engine{state};
    engine.step();
    const std::uint32_t s = engine.x;
    state = engine.x;
    destination = candidates[(s >> 1) % candidates.size()];
  }
  warp_move(act_unit, target, destination);
  // The message.
  if (order) {
    // Texts other than 132 are for a user that warps itself. Variants 2 and 3 have their own text
    // unless the row has class_f; otherwise the type's second byte chooses between 131 and 132.
    std::int32_t text = 132;
    const bool self = user && user->unit == t;
    if (self) {
      const std::int32_t p1 = effect ? effect->get(info::fields::warp_params::variant) : 0;
      const bool plain = effect && effect->has(info::fields::skill::class_f);
      if (!plain && p1 == 2) text = 150;
      else if (!plain && p1 == 3) text = 214;
      else text = (t->type & 0xFF00u) != 0 ? 131 : 132;
    }
    step::push_show_log3(*order, dw::message(text, *t));
  }
  return true;
}

void warp_t::warp_move(act::unit_t& act_unit, combatant_t& target, stratum::int_point_t cell) {
  const std::shared_ptr<unit::unit_t> t = target.unit;
  if (!t) return;
  // Hugs end.
  std::shared_ptr<unit::unit_t> holder = unit::hug_holder_of(*t);
  // If someone holds the target, the hug condition is on the holder; otherwise it is looked for on
  // the target, if that is hugging.
  unit::unit_t* loser = holder ? holder.get() : (t->hug ? t.get() : nullptr);
  if (loser && loser->find_int_record(dw::kHugCondition)) {
    // Must be taken before the removal, since the report is given the ids from before and after.
    const std::vector<condition_id> before = loser->condition_ids();
    loser->remove_condition(dw::kHugCondition);
    if (order) step::push_condition_change_parts(*order, *loser, before, loser->condition_ids(), {}, 0, -1);
  }
  // Landing on the own cell leaves the area untouched. For the player this resets player_warp_mark
  // to -1.
  if (dw::stands_on(*t, cell)) {
    if (dw::is_player_unit(*t) && system) system->player_warp_mark = -1;
  } else {
    const std::int32_t n = t->size;
    t->has_area_t::area = {cell.x, cell.y, cell.x + n, cell.y + n};
  }
  // Read after the branch above, so the order, the relocation note and the hug follow-up work from
  // the final area.
  const unit::area_t& a = t->has_area_t::area;
  act_unit.to = {a.x0, a.y0, a.x1, a.y1};
  step::note_relocated(t);
  follow_hug_reported(*this, *t);
  if ((t->type & 0xFF00u) != 0 && order) {
    // Both suborders hold this same object: one as the key for hiding, the other as the object to
    // discard.
    auto state = std::make_shared<std::int32_t>(0);
    auto hide = std::make_unique<act::hide_marker_t>();
    hide->unit = t->id;
    hide->key = state;
    order->suborders.push_back(std::move(hide));
    auto keep = std::make_unique<act::discard_object_t<2>>();
    keep->object = state;
    order->suborders.push_back(std::move(keep));
  }
  if (use && use->free_use && effect && effect->get(info::fields::warp_params::variant) == 1)
    act_unit.voice_ids.push_back(13);
}

// Answers 0 or 2. Static targets give 2, and an enemy aiming at the party gives 0. A party user
// aiming at an enemy gets 2 if a companion has one of two conditions, or if the player is stunned
// and not in a pinch.
std::int32_t warp_usable(const unit::unit_t& user, const unit::unit_t& target) {
  if (target.is_static()) return 2;
  // The low byte decides the side, so a type of 0x0100 counts as enemy and 0x0002 as party.
  const bool user_enemy = (user.type & 0xFFu) == 0;
  const bool target_enemy = (target.type & 0xFFu) == 0;
  system_t* sys = user.system ? user.system : target.system;
  std::shared_ptr<unit::unit_t> player = sys ? sys->active_player() : nullptr;
  if (user_enemy != target_enemy) {
    if (user_enemy) return 0;
    if (sys) {
      for (const auto& v : dw::party_valets(*sys))
        if (v && (v->find_int_record(0x24000012) || v->find_int_record(0x24000021))) return 2;
    }
    // Comes before the stun check, so a player in a pinch gives 0 even while stunned.
    if (!player || player->in_pinch()) return 0;
    for (const condition_id id : player->condition_ids()) {
      const info::conditioninf_t* row = info::condition_table().find(id);
      if (row && row->has(info::fields::condition::stuns_player)) return 2;
    }
    return 0;
  }
  // On the same side, a target in a pinch gives 0. Between two companions, the player being in a
  // pinch is enough as well; other cases give 2.
  if (target.in_pinch()) return 0;
  if ((user.type & 0x02u) != 0 && (target.type & 0x02u) != 0) return player && player->in_pinch() ? 0 : 2;
  return 2;
}

std::unique_ptr<action_t> make_warp_action(const action_args_t& a) {
  return std::make_unique<warp_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

}  // namespace varune::battle::logic

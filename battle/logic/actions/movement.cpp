/*
 * Implements four effects that clear floor objects or relocate units: remove, walk, dash and swap.
 * Each works on live unit areas and, where there is an order, records the result there for
 * display. Walk only plans: it tries the route on the real areas, restores them and leaves a
 * request on the user. Dash and swap move units at once, and dash then steps the player's valets
 * back off shared cells. Since placement tests read the current areas, units are often moved or
 * lifted before a test, and the order of these steps matters.
 */
#include "battle/logic/actions/movement.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "battle/act/units.h"
#include "battle/records/btText.h"
#include "battle/step/steps.h"
#include "battle/ports/turn_step.h"
#include "battle/step/effect_helpers.h"
#include "battle/step/geometry.h"
#include "battle/step/order_makers.h"
#include "battle/logic/state_orders.h"
#include "battle/step/valet_walks.h"
#include "battle/scene/system.h"
#include "battle/unit/hug.h"
#include "battle/unit/factory.h"
#include "battle/unit/lower.h"
#include "battle/unit/names.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"
#include "stratum/floor.h"

namespace varune::battle::logic {

namespace detail_movement {

using stratum::int_point_t;

// A unit with a hug counts as gripping only while its partner reference is empty or expired. Walk,
// dash and swap all refuse to move such a unit.
bool gripping(const unit::unit_t& u) { return u.hug != nullptr && u.hug_partner.expired(); }

// Rebuilds the whole square from its origin, with exclusive far edges: size 2 at (3,4) gives
// {3,4,5,6}. Facing and order records are left alone, so callers update those themselves.
void move_origin(unit::unit_t& u, int_point_t p) { u.has_area_t::area = {p.x, p.y, p.x + u.size, p.y + u.size}; }

bool kind5_trap(const unit::lower_t& object) {
  const auto* trap = dynamic_cast<const unit::ltrap_t*>(&object);
  return trap && trap->current_row && trap->current_row->get(info::fields::object::sub_kind) == 5;
}

// The per-axis rule of a swap: where the user and the target go.
std::pair<std::int32_t, std::int32_t> swap_axis(std::int32_t u0, std::int32_t t0, std::int32_t t1) {
  // The user is one cell wide here. A one-cell target simply trades coordinates. For a wider
  // target covering 3 and 4 (t0 = 3, t1 = 5), a user at 2 goes to 4 and the target starts at 2; a
  // user at 5 goes to 3 and the target starts at 4. A user at 3 or 4 already lies within the span,
  // so nothing changes on this axis.
  if (t1 - t0 == 1) return {t0, u0};
  const std::int32_t e = t1 - 1;
  if (u0 < t0) return {e, u0};
  if (u0 > e) return {t0, t0 + 1};
  return {u0, t0};
}

// Lifts two units off the floor and puts both back on leaving.
class lifted_pair_t {
 public:
  // The old origins are copied before either unit moves, because the destructor needs them. Both
  // units must be away together, or each would still occupy cells that the other is being tested
  // for.
  lifted_pair_t(unit::unit_t& a, unit::unit_t& b) : a_(a), b_(b), a_at_{*a.x0, *a.y0}, b_at_{*b.x0, *b.y0} {
    move_origin(a_, {-100, -100});
    move_origin(b_, {-100, -100});
  }
  ~lifted_pair_t() {
    move_origin(a_, a_at_);
    move_origin(b_, b_at_);
  }
  lifted_pair_t(const lifted_pair_t&) = delete;
  lifted_pair_t& operator=(const lifted_pair_t&) = delete;

 private:
  unit::unit_t& a_;
  unit::unit_t& b_;
  int_point_t a_at_;
  int_point_t b_at_;
};

bool fits(unit::unit_t& u, int_point_t p) {
  if (!u.system || !u.current_row) return false;
  return can_place(*u.system, p, u.current_row->id(), u.size, u.current_row->type(), false);
}

// Counts a diagonal step as one, so (2,3) to (5,4) is 3. Widening to 64 bits before subtracting
// keeps distant coordinates from overflowing.
std::int64_t chebyshev(int_point_t a, int_point_t b) {
  return std::max(std::llabs(static_cast<std::int64_t>(a.x) - b.x), std::llabs(static_cast<std::int64_t>(a.y) - b.y));
}

int_point_t origin_of(const unit::unit_t& u) { return {u.has_area_t::area.x0, u.has_area_t::area.y0}; }

int_point_t step_by(int_point_t p, int_point_t d) { return {p.x + d.x, p.y + d.y}; }

// The free test of a walking or dashing unit: kind 1 for the player's
// unit, kind 0 for any other.
bool can_go(const unit::unit_t& u, int_point_t p) {
  return can_stand_at(u, p, static_cast<std::int32_t>(u.type_word().friend_flags() & 0x01));
}

// No walk or dash goes farther than the floor is wide or high.
std::int64_t longest_move(const battle::system_t& system) {
  // Starting at 1 leaves a limit of one cell when there is no floor to measure.
  std::int64_t n = 1;
  if (system.stratum && *system.stratum) {
    const auto& f = *system.stratum->get();
    n = std::max<std::int64_t>({n, f.width, f.height});
  }
  return n;
}

// A gripping user cannot walk or dash: only the log line says so.
void gripping_line(action_t& action, const unit::unit_t& u) {
  if (!action.order) return;
  text_builder_t b;
  expand_text_tags(b, 223, 0);
  unit::unit_colored_name(b, u);
  if (action.effect) b.replace_skill_placeholder(action.effect->id());
  step::push_show_log3(*action.order, to_narrow_text(b.text));
}

// Remembers the areas of some units and gives them back on leaving, also
// when unwinding.
class areas_guard_t {
 public:
  areas_guard_t() = default;
  areas_guard_t(const areas_guard_t&) = delete;
  areas_guard_t& operator=(const areas_guard_t&) = delete;
  ~areas_guard_t() {
    for (const auto& [u, area] : kept_) u->has_area_t::area = area;
  }
  // The first area kept for a unit wins. A second call must not replace it, since the unit may
  // have moved by then and the guard would restore the wrong place.
  void keep(const std::shared_ptr<unit::unit_t>& u) {
    for (const auto& [held, area] : kept_)
      if (held == u) return;
    kept_.emplace_back(u, u->has_area_t::area);
  }
  const std::vector<std::pair<std::shared_ptr<unit::unit_t>, unit::area_t>>& kept() const { return kept_; }

 private:
  std::vector<std::pair<std::shared_ptr<unit::unit_t>, unit::area_t>> kept_;
};

}  // namespace detail_movement

namespace dm = detail_movement;

// --- valets on a cell, moved units ---

bool valet_at(battle::system_t& system, stratum::int_point_t p) {
  // Tests the half-open area and does not look at life itself, unlike find_valet_at. The walk
  // relies on the difference: a cell can count as occupied and yet offer nobody to trade places
  // with.
  return step::for_each_valet_until(system, [&](const step::valet_ptr_t& v) {
    const unit::area_t& a = v->has_area_t::area;
    return a.x0 <= p.x && p.x < a.x1 && a.y0 <= p.y && p.y < a.y1;
  });
}

std::shared_ptr<unit::unit_t> find_valet_at(battle::system_t& system, stratum::int_point_t p) {
  std::shared_ptr<unit::unit_t> found;
  step::for_each_valet_until(system, [&](const step::valet_ptr_t& v) {
    const unit::area_t& a = v->has_area_t::area;
    if (v->life() < 1.0 || !(a.x0 <= p.x && p.x < a.x1 && a.y0 <= p.y && p.y < a.y1)) return false;
    found = v;
    return true;
  });
  return found;
}

// Only the first call for a unit records it, so the origin stays the one from before its first
// step. The destination starts equal to the origin; the caller must set it after moving the unit.
bool record_moved_unit(act::action_t& order, const unit::unit_t& u, const unit::area_t& before) {
  const auto key = static_cast<std::int32_t>(u.id);
  if (order.extra_units.count(key)) return false;
  act::unit_t& entry = order.extra_units.emplace(key, act::unit_t(u)).first->second;
  entry.from = {before.x0, before.y0, before.x1, before.y1};
  entry.to = entry.from;
  return true;
}

// --- remove ---

bool remove_t::global_before_compute(combatant_list_t&) {
  if (!system || !effect || !user || !user->unit) return true;
  const std::int32_t p1 = effect->get(info::fields::remove_params::kinds),
                     p2 = effect->get(info::fields::remove_params::text);
  const bool on_trap = on_kind5_trap_cached(*user);
  const unit::area_t& own = user->unit->has_area_t::area;
  const bool one_cell = own.x1 == own.x0 + 1 && own.y1 == own.y0 + 1;
  std::vector<gameid::UNIT_ID> removed;
  auto& entries = system->lowers.entries;
  // The index advances only when an entry stays. After an erase the next entry has slid into the
  // same slot and would otherwise be skipped.
  for (std::size_t i = 0; i < entries.size();) {
    const std::shared_ptr<unit::lower_t>& object = entries[i].object;
    if (!object) {
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    const std::int32_t kind = object->initial_row ? object->initial_row->type() : 0;
    bool candidate = true;
    // Kinds 3 and 12 always stay. Kinds 4, 5 and 6 to 11 each need their own bit in p1, so 0x18
    // takes 4 and 5 but leaves 6 to 11. Any other kind, including 0 for an object without a row,
    // passes this stage.
    if (kind == 3 || kind == 12)
      candidate = false;
    else if (kind == 4)
      candidate = (p1 & 0x08) != 0;
    else if (kind == 5)
      candidate = (p1 & 0x10) != 0;
    else if (kind >= 6 && kind <= 11)
      candidate = (p1 & 0x20) != 0;
    if (candidate) {
      const unit::area_t* at = object->area();
      // Off a trap, objects sharing their origin with a sub-kind 5 trap are spared. The inner walk
      // also meets the object itself, so such a trap spares itself and the result does not depend
      // on the order of removal. On a trap, only objects at a one-cell user's own origin qualify.
      if (!on_trap) {
        // Looked up without refreshing the index, which would reorder it
        // under the walk.
        for (const auto& other : entries) {
          const unit::area_t* o = other.object ? other.object->area() : nullptr;
          if (at && o && o->x0 == at->x0 && o->y0 == at->y0 && dm::kind5_trap(*other.object)) candidate = false;
        }
      } else {
        candidate = one_cell && at && at->x0 == own.x0 && at->y0 == own.y0;
      }
    }
    if (!candidate) {
      ++i;
      continue;
    }
    // The id has to be taken before the erase, because object is a reference into the entry being
    // erased.
    removed.push_back(object->id);
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (!removed.empty()) {
    if (order) {
      auto so = std::make_unique<act::erase_actors_t>();
      so->units = removed;
      order->suborders.push_back(std::move(so));
    }
    system->lowers.bump_version();
  }
  if (p2 != 0 && order) {
    text_builder_t b;
    expand_text_tags(b, p2, 0);
    step::push_show_log5(*order, to_narrow_text(b.text));
  }
  return true;
}

bool remove_t::apply(act::unit_t& act_unit, combatant_t& target) {
  if (!effect || !target.unit) return false;
  const unit::unit_t& t = *target.unit;
  // Only a living target without any friend flag and without foe bit 0x02 can be hidden, and only
  // when its outcome is at least 2 and the row sets bit 0x02.
  if (act_unit.outcome < 2 || (effect->get(info::fields::remove_params::kinds) & 0x02) == 0 || t.life() < 1.0 ||
      t.type_word().friend_flags() != 0 || (t.type_word().foe_flags() & 0x02) != 0)
    return false;
  act_unit.doa_value = -2147483647 - 1;
  if (order) {
    auto so = std::make_unique<act::hide_actor_t>();
    so->unit = t.id;
    so->option_a = 1;
    so->option_b = 1;
    order->suborders.push_back(std::move(so));
  }
  return true;
}

// --- walk ---

bool walk_t::global_before_compute(combatant_list_t&) {
  if (!system || !effect || !user || !user->unit) return false;
  const std::shared_ptr<unit::unit_t> self = user->unit;
  unit::unit_t& u = *self;
  if (dm::gripping(u)) {
    dm::gripping_line(*this, u);
    return false;
  }
  const stratum::int_point_t start = dm::origin_of(u);
  const stratum::int_point_t d = stratum::dir_offset(u.dir);
  const std::int64_t n =
      std::min<std::int64_t>(effect->get(info::fields::walk_params::distance), dm::longest_move(*system));
  // The plan: as far as the user may go, then back off valets.
  stratum::int_point_t end = start;
  // A distance of zero or less skips this loop and ends in a refusal. Otherwise the plan stops at
  // the first blocked cell, and the following loop retreats from cells holding a valet: with a
  // valet on the third free cell, the plan ends on the second.
  for (std::int64_t i = 0; i < n; ++i) {
    const stratum::int_point_t q = dm::step_by(end, d);
    if (!dm::can_go(u, q)) break;
    end = q;
  }
  while (end != start && valet_at(*system, end)) end = {end.x - d.x, end.y - d.y};
  std::map<gameid::UNIT_ID, std::pair<std::int32_t, std::int32_t>> swapped;
  {
    // The trial walk trades places with valets in the way; every unit of
    // the player's side (and the user) is put back when it ends.
    dm::areas_guard_t guard;
    // The user is kept explicitly because the loop below only takes units with a friend flag. All
    // areas must be kept before the first trial move.
    guard.keep(self);
    for (const auto& [id, object] : system->units) {
      const auto v = std::dynamic_pointer_cast<unit::unit_t>(object);
      if (v && v->type_word().friend_flags() != 0) guard.keep(v);
    }
    for (std::int64_t i = 0; i < n; ++i) {
      const stratum::int_point_t q = dm::step_by(dm::origin_of(u), d);
      // A free valet does not block the player, yet the walker never ends
      // on it: a cell with a valet is traded for.
      if (!valet_at(*system, q) && dm::can_go(u, q)) {
        dm::move_origin(u, q);
        continue;
      }
      const auto valet = find_valet_at(*system, q);
      if (!valet) break;
      // The valet takes the walker's cell first, so that it no longer stands in the cell being
      // tested. If something else still blocks that cell, the valet goes back and the trial ends.
      const stratum::int_point_t valet_was = dm::origin_of(*valet);
      dm::move_origin(*valet, dm::origin_of(u));
      if (!dm::can_go(u, q)) {
        dm::move_origin(*valet, valet_was);
        break;
      }
      dm::move_origin(u, q);
    }
    // The trade route is used only when it reaches farther; on a tie the plain plan wins and no
    // valet is displaced. With three steps and a valet on the third cell, the plan reaches 2 and
    // the trial 3, so the valet is noted at cell 2. This must be read inside the scope, before the
    // guard restores the areas.
    if (dm::chebyshev(start, dm::origin_of(u)) > dm::chebyshev(start, end)) {
      end = dm::origin_of(u);
      for (const auto& [v, area] : guard.kept()) {
        if ((v->type_word().friend_flags() & 0x01) != 0 || v->has_area_t::area == area) continue;
        swapped[v->id] = {v->has_area_t::area.x0, v->has_area_t::area.y0};
      }
    }
  }
  if (end == start) return false;
  auto request = std::make_unique<walk_request_t>();
  // Each step moves one cell along a fixed direction, so this distance equals the number of steps
  // even on a diagonal. The user still stands at the start when the request is stored.
  request->steps_left = static_cast<std::int32_t>(dm::chebyshev(start, end));
  request->armed = true;
  request->last_x = start.x;
  request->last_y = start.y;
  request->placements = std::move(swapped);
  user->walk_request = std::move(request);
  return true;
}

// --- dash ---

bool dash_t::global_before_compute(combatant_list_t& targets) {
  // The return value reports only whether there are targets, here and on every other exit. A dash
  // that cannot move therefore does not stop the rest of the action by itself.
  if (!system || !effect || !user || !user->unit) return !targets.empty();
  unit::unit_t& u = *user->unit;
  if (dm::gripping(u)) {
    dm::gripping_line(*this, u);
    return !targets.empty();
  }
  const std::int32_t p1 = effect->get(info::fields::dash_params::distance),
                     p2 = effect->get(info::fields::dash_params::shown);
  const stratum::int_point_t start = dm::origin_of(u);
  stratum::int_point_t d = stratum::dir_offset(u.dir);
  if (p1 < 0) d = {-d.x, -d.y};  // backwards, the facing kept
  // The sign of p1 has already gone into the direction: -3 while facing (1,0) means three steps of
  // (-1,0). Widening before taking the magnitude also covers the lowest 32-bit value.
  const std::int64_t n = std::min<std::int64_t>(std::llabs(static_cast<std::int64_t>(p1)), dm::longest_move(*system));
  stratum::int_point_t cur = start;
  for (std::int64_t i = 0; i < n; ++i) {
    const stratum::int_point_t q = dm::step_by(cur, d);
    // The dash stops in front of the aimed area instead of entering it. The far edges are
    // exclusive, so the cell at x1 or y1 is not part of the aim.
    const bool in_aim = order && order->aim_area.x0 <= q.x && q.x < order->aim_area.x1 &&
                        order->aim_area.y0 <= q.y && q.y < order->aim_area.y1;
    if (in_aim || !dm::can_go(u, q)) break;
    cur = q;
    if (order) order->user.path.push_back({act::rect_t{q.x, q.y, q.x + u.size, q.y + u.size}, 0});
  }
  if (cur != start) {
    dm::move_origin(u, cur);
    if (order) {
      order->user.to = step::unit_rect(u);
      if (p2 != 0) {
        auto so = std::make_unique<act::dash_actor_t>();
        so->word = static_cast<std::int32_t>(u.id);
        so->direction = u.dir;
        so->cell_x = cur.x;
        so->cell_y = cur.y;
        so->camera = (u.type_word().friend_flags() & 0x01) != 0;
        so->unit = u.id;
        order->suborders.push_back(std::move(so));
      }
    }
    follow_hug_reported(*this, u);
  }
  // The player's valets step back off cells they share.
  if ((u.type_word().friend_flags() & 0x01) != 0 && (d.x != 0 || d.y != 0)) {
    std::vector<std::shared_ptr<unit::unit_t>> valets;
    unit::collect_valets(*system, true, valets);
    std::vector<std::shared_ptr<unit::unit_t>> moved;
    // Every pass moves one valet one cell back, so the floor bounds the
    // passes.
    const std::int64_t most = static_cast<std::int64_t>(valets.size()) * dm::longest_move(*system);
    // The search restarts after every move because a step back can create a new overlap. If the
    // user lands on 5 going right with valets on 5 and 4, the first steps to 4, then one of the
    // two on 4 steps to 3, provided can_go allows both moves.
    for (std::int64_t pass = 0; pass <= most; ++pass) {
      bool any = false;
      for (const auto& v : valets) {
        const stratum::int_point_t at = dm::origin_of(*v);
        bool shared = at == dm::origin_of(u);
        for (const auto& other : valets)
          if (other != v && dm::origin_of(*other) == at) shared = true;
        if (!shared) continue;
        const stratum::int_point_t back{at.x - d.x, at.y - d.y};
        if (!dm::can_go(*v, back)) continue;
        if (order) {
          // A valet that is already the user or a target of this order may have been moved earlier
          // in it. Its recorded start is then used, so the display does not begin from an
          // intermediate place.
          unit::area_t before = v->has_area_t::area;
          if (order->user.object_id == v->id) {
            before = {order->user.from.x0, order->user.from.y0, order->user.from.x1, order->user.from.y1};
          } else {
            for (const act::subject_t& part : order->targets)
              if (part.object_id == v->id) {
                before = {part.from.x0, part.from.y0, part.from.x1, part.from.y1};
                break;
              }
          }
          record_moved_unit(*order, *v, before);
        }
        dm::move_origin(*v, back);
        // Updated after every step, while the record above keeps only the first origin. A valet
        // pushed back twice thus shows one movement from its first to its last cell.
        if (order) order->extra_units[static_cast<std::int32_t>(v->id)].to = step::unit_rect(*v);
        if (std::find(moved.begin(), moved.end(), v) == moved.end()) moved.push_back(v);
        any = true;
        break;
      }
      if (!any) break;
    }
    // Sent after all passes, so each moved valet gets a single suborder carrying its final cell.
    if (order)
      for (const auto& v : moved) {
        auto so = std::make_unique<act::dash_actor_t>();
        so->word = static_cast<std::int32_t>(v->id);
        so->direction = v->dir;
        so->cell_x = v->has_area_t::area.x0;
        so->cell_y = v->has_area_t::area.y0;
        so->camera = false;
        so->unit = v->id;
        order->suborders.push_back(std::move(so));
      }
  }
  return !targets.empty();
}

// --- swap ---

bool swap_allowed(const unit::unit_t& user, const unit::unit_t& target) {
  // Swapping needs two different units that touch, a target that is not static, no grip on either
  // side, and a user whose current row has size 1. The last condition is what swap_axis builds on.
  if (&user == &target || target.is_static() || dm::gripping(user) || dm::gripping(target)) return false;
  return step::rect_touches(step::to_rect(*user.area()), step::to_rect(*target.area())) && user.current_row &&
         user.current_row->get(info::fields::placed::size) == 1;
}

// Computes the places and tests them without lasting movement: the guard puts both units back on
// return. Both must fit, and the caller carries out the move.
swap_places_t swap_positions(unit::unit_t& user, unit::unit_t& target) {
  const unit::area_t u = *user.area(), t = *target.area();
  const auto [ux, tx] = dm::swap_axis(u.x0, t.x0, t.x1);
  const auto [uy, ty] = dm::swap_axis(u.y0, t.y0, t.y1);
  swap_places_t out{{ux, uy}, {tx, ty}, false};
  const dm::lifted_pair_t lifted(user, target);
  out.fits = dm::fits(user, out.user) && dm::fits(target, out.target);
  return out;
}

std::int32_t swap_verdict(unit::unit_t& user, unit::unit_t& target) {
  return swap_allowed(user, target) && swap_positions(user, target).fits ? 0 : 2;
}

bool swap_t::apply(act::unit_t& act_unit, combatant_t& target) {
  if (!effect || !user || !user->unit || !target.unit) return false;
  unit::unit_t& u = *user->unit;
  unit::unit_t& t = *target.unit;
  if (!swap_allowed(u, t) || target.held_in_place) return false;
  const swap_places_t places = swap_positions(u, t);
  if (!places.fits) return false;
  const std::int32_t p1 = effect->get(info::fields::swap_params::keeps_facing),
                     p2 = effect->get(info::fields::swap_params::shown);
  // The facing is worked out while both units still stand at their old places; after the swap the
  // direction between the centres would be different.
  std::int32_t dir = u.dir;
  if (p1 == 0) {
    const auto a = stratum::rect_center(step::to_rect(*u.area()));
    const auto b = stratum::rect_center(step::to_rect(*t.area()));
    dir = step::direction_index_of(b.x - a.x, b.y - a.y);
  }
  if (places.user.x != *u.x0 || places.user.y != *u.y0) {
    dm::move_origin(u, places.user);
    u.dir = dir;
    if (order) {
      order->user.facing = dir;
      order->user.to = step::unit_rect(u);
      order->area_units[static_cast<std::int32_t>(u.id)] = step::unit_rect(u);
      if (p2 != 0) {
        auto so = std::make_unique<act::dash_actor_t>();
        so->word = static_cast<std::int32_t>(u.id);
        so->direction = dir;
        so->cell_x = places.user.x;
        so->cell_y = places.user.y;
        so->camera = (u.type_word().friend_flags() & 0x01) != 0;
        so->unit = u.id;
        order->suborders.push_back(std::move(so));
      }
    }
    follow_hug_reported(*this, u);
  }
  if (places.target.x != *t.x0 || places.target.y != *t.y0) {
    // A hug on the target is ended before the target is moved away. The holder's condition ids are
    // copied before the removal, because the order records the change as a before and after pair.
    if (const auto holder = unit::hug_holder_of(t)) {
      const std::vector<condition_id> before = holder->condition_ids();
      if (holder->find_int_record(0x24000007)) {
        holder->remove_condition(0x24000007);
        if (order) step::push_condition_change_parts(*order, *holder, before, holder->condition_ids(), {}, 0, 0);
      }
    }
    dm::move_origin(t, places.target);
    // Turns the target opposite to dir: 6 becomes 2. Adding 8 before the second remainder keeps
    // the result in 0..7 for negative input too.
    t.dir = ((dir + 4) % 8 + 8) % 8;
    act_unit.turned_dir = t.dir;
    act_unit.to = step::unit_rect(t);
  }
  return true;
}

std::unique_ptr<action_t> make_remove_action(const action_args_t& a) {
  return std::make_unique<remove_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_walk_action(const action_args_t& a) {
  return std::make_unique<walk_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_dash_action(const action_args_t& a) {
  return std::make_unique<dash_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_swap_action(const action_args_t& a) {
  return std::make_unique<swap_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

}  // namespace varune::battle::logic

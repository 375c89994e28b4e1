/*
 * Pushes targets over the grid after the action's main results are computed, and damages units
 * that crash into walls or each other. global_after_compute takes the targets in order;
 * knock_back_target moves each with simulate_push and then turns the recorded areas into log
 * lines, motion records and a chain of pile-ups. The units' real areas change during the
 * simulation, so a trial has to put them back, as knockback_spoils_player_reach does. One set of
 * dead units runs through the whole pass, and bodies_guard_t makes those bodies take up room while
 * later targets are pushed.
 */
#include "battle/logic/actions/knockback.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "battle/act/units.h"
#include "battle/records/btText.h"
#include "battle/logic/actions/attack.h"
#include "battle/logic/range_table.h"
#include "battle/logic/reach.h"
#include "battle/step/steps.h"
#include "battle/ports/turn_step.h"
#include "battle/step/geometry.h"
#include "battle/step/order_makers.h"
#include "battle/logic/state_orders.h"
#include "battle/step/valet_walks.h"
#include "battle/scene/system.h"
#include "battle/unit/hug.h"
#include "battle/unit/names.h"
#include "battle/unit/unit.h"
#include "data/game_ports.h"
#include "data/info_tables.h"
#include "stratum/floor.h"
#include "stratum/grid.h"

namespace varune::battle::logic {

namespace detail_knockback {

using stratum::int_point_t;

constexpr condition_id kHugCondition = 0x24000007;

std::uint8_t friend_of(const unit::unit_t& u) { return u.type_word().friend_flags(); }
std::uint8_t foe_of(const unit::unit_t& u) { return u.type_word().foe_flags(); }

// It grips another unit and nothing grips it.
bool gripping(const unit::unit_t& u) { return u.hug != nullptr && u.hug_partner.expired(); }

bool static_row(const unit::unit_t& u) { return u.is_static(); }

bool row_bit_0x20_second_flag(const unit::unit_t& u) { return u.current_row && u.current_row->has(info::fields::placed::reacts); }

// Rebuilds the area from its lowest corner and the unit's size, so callers only need to keep the
// corner.
void move_origin(unit::unit_t& u, int_point_t p) {
  u.has_area_t::area = {p.x, p.y, p.x + u.size, p.y + u.size};
}

// Areas are half open, so 0 to 1 and 1 to 2 only touch and do not overlap.
bool overlaps(const unit::area_t& a, const unit::area_t& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

std::shared_ptr<unit::unit_t> as_unit(const std::shared_ptr<unit::object_t>& o) {
  return std::dynamic_pointer_cast<unit::unit_t>(o);
}

bool any_wall(const battle::system_t& system, const unit::area_t& r) {
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x)
      if (rule_cell(&system, {x, y}).kind == ROGUE::TILE_WALL) return true;
  return false;
}

// No push goes farther than the floor is wide or high.
std::int64_t longest_push(const battle::system_t& system) {
  // Stays 1 without a floor. The result bounds the list of owed steps, so a huge distance in a row
  // cannot create a huge list.
  std::int64_t n = 1;
  if (system.stratum && *system.stratum) {
    const auto& f = *system.stratum->get();
    n = std::max<std::int64_t>({n, f.width, f.height});
  }
  return n;
}

step::text_t unit_line(std::int32_t text_id, const unit::unit_t& u) {
  text_builder_t b;
  expand_text_tags(b, text_id, 0);
  unit::unit_colored_name(b, u);
  return to_narrow_text(b.text);
}

void log6(act::action_t* order, step::text_t&& text) {
  if (order) step::push_show_log6(*order, std::move(text));
}

// The unit ran into by the pushed unit or seen in the knockback of this
// order already.
bool knocked_in_order(const act::action_t& order, gameid::UNIT_ID id) {
  // Looks through each target's own motion and down its whole chain of pile-ups, where a unit may
  // appear as the one run into or as the one running.
  for (const act::subject_t& s : order.targets) {
    if (s.motion && s.motion->unit == id) return true;
    for (const act::pileup_t* p = s.pileup.get(); p; p = p->pileup.get()) {
      if (p->crash && p->crash->unit == id) return true;
      if (p->motion && p->motion->unit == id) return true;
    }
  }
  return false;
}

void drop_holder_grip(act::action_t* order, const unit::unit_t& target) {
  const auto holder = unit::hug_holder_of(target);
  if (!holder) return;
  // The list from before the removal is needed to show the change; afterwards it could no longer
  // be obtained from the holder.
  const std::vector<condition_id> before = holder->condition_ids();
  if (!holder->find_int_record(kHugCondition)) return;
  holder->remove_condition(kHugCondition);
  if (order) step::push_condition_change_parts(*order, *holder, before, holder->condition_ids(), {}, 0, 0);
}

float centre_distance_sq(const unit::unit_t& a, const unit::unit_t& b) {
  const auto ca = stratum::rect_center(step::to_rect(*a.area()));
  const auto cb = stratum::rect_center(step::to_rect(*b.area()));
  const float dx = ca.x - cb.x, dy = ca.y - cb.y;
  // Left squared, since it is only compared with other distances.
  return dx * dx + dy * dy;
}

}  // namespace detail_knockback

namespace dk = detail_knockback;

// --- the bodies guard ---

bodies_guard_t::bodies_guard_t(battle::system_t& system, const dead_set_t& dead) : system_(system) {
  for (const auto& [id, body] : dead) {
    if (!body) continue;
    // The true life is saved before it is set to 1. simulate_push ignores units with life below 1,
    // so without this a body would neither block nor be pushed.
    lives_.emplace_back(body, body->life());
    body->set_life(1.0, false);
    // Only bodies that were missing are added and remembered, so the destructor does not erase
    // units that were in the system anyway.
    if (system_.units.find(id) == system_.units.end()) {
      system_.units.emplace(id, body);
      inserted_.push_back(id);
    }
  }
}

// Gives back the saved lives and removes the added bodies. The guard must therefore not outlive
// the system or the simulation it serves.
bodies_guard_t::~bodies_guard_t() {
  for (const auto& [body, life] : lives_) body->set_life(life, false);
  for (const gameid::UNIT_ID id : inserted_) system_.units.erase(id);
}

// --- the push ---

std::int32_t simulate_push(battle::system_t& system, const unit::unit_t& user, const unit_ref_t& target,
                           const info::skillinf_t& row, pushed_set_t& pushed, moved_map_t& moved,
                           blocked_map_t& blocked, const dead_set_t& dead, bool* moved_flag) {
  // The result is -1 without a target and otherwise the direction of the push. The units are left
  // where the push took them, and `moved` holds their areas from before.
  if (!target) return -1;
  const std::int32_t p1 = row.get(info::fields::knockback_params::along_facing);
  const std::int32_t p2 = row.get(info::fields::knockback_params::cells);
  // 1. The direction.
  std::int32_t dir = user.dir;
  // Zero pushes away from the user, along the line between the two centres; any other value pushes
  // the way the user faces.
  if (p1 == 0) {
    const auto a = stratum::rect_center(step::to_rect(*user.area()));
    const auto b = stratum::rect_center(step::to_rect(*target->area()));
    dir = step::direction_index_of(b.x - a.x, b.y - a.y);
  }
  const stratum::int_point_t d = stratum::dir_offset(dir);
  // 2.
  const bodies_guard_t guard(system, dead);
  // 3. One entry per owed step.
  const std::int64_t n = std::min<std::int64_t>(p2 > 0 ? p2 : 1, dk::longest_push(system));
  // Each entry is one cell that the unit still has to move. A distance of 3 starts as three
  // entries of the target, while a row value of 0 or less still gives one.
  std::vector<unit_ref_t> owed(static_cast<std::size_t>(n), target);
  // 4. Passes.
  for (;;) {
    bool any_moved = false;
    std::size_t i = 0;
    while (i < owed.size()) {
      const unit_ref_t u = owed[i];
      const stratum::int_point_t q{u->area()->x0 + d.x, u->area()->y0 + d.y};
      // The free test of placement kind 3 (a static unit blocks unless the
      // row may pass those).
      if (can_stand_at(*u, q, 3)) {
        // Has to run before the move. Later steps leave the entry alone, so it keeps the area from
        // before the entire push.
        moved.try_emplace(u->id, moved_entry_t{u, *u->area()});
        dk::move_origin(*u, q);
        any_moved = true;
        pushed.emplace(u->id, u);
        blocked.erase(u->id);
        // The index is not raised, because the next entry has just slid into this place.
        owed.erase(owed.begin() + static_cast<std::ptrdiff_t>(i));
        if (moved_flag) *moved_flag = true;
        continue;
      }
      const unit::area_t r{q.x, q.y, q.x + u->size, q.y + u->size};
      if (dk::any_wall(system, r)) {
        // A null blocker stands for a wall; a static unit is stored as itself.
        blocked.try_emplace(u->id, nullptr);
        ++i;
        continue;
      }
      unit_ref_t static_blocker;
      bool pushed_along = false;
      // The unit in the way takes over the push. With A owing three steps next to B, the list [A,
      // A, A] becomes [B, B, B, A]: B goes three cells and A follows by one.
      std::size_t first = i;  // where the walk goes on
      std::size_t at = i;     // u's entry
      for (const auto& [id, object] : system.units) {
        const unit_ref_t v = dk::as_unit(object);
        if (!v || v == u || !dk::overlaps(*v->area(), r)) continue;
        if (v->life() < 1.0) continue;
        if (dk::static_row(*v)) {
          // The search goes on, since a unit that can be pushed may stand in the same area and
          // takes precedence.
          static_blocker = v;
          continue;
        }
        // Units gripping another and units with passive 136 cannot be pushed along. They are not
        // stored as blockers either, so stopping at one alone leads to no obstacle crash.
        if (dk::gripping(*v) || v->has_passive(136)) continue;
        // A unit that already owes steps is not added again, which keeps two units in each other's
        // way from adding one another without end.
        if (std::find(owed.begin(), owed.end(), v) != owed.end()) continue;
        std::size_t k = 1;
        // Only the first unit found inherits the later steps. With B and C both in A's way, B gets
        // three entries and C one, giving [B, B, B, C, A].
        if (!pushed_along) {
          // u's owed steps pass to v.
          const auto later = std::remove(owed.begin() + static_cast<std::ptrdiff_t>(at) + 1, owed.end(), u);
          k += static_cast<std::size_t>(owed.end() - later);
          owed.erase(later, owed.end());
          first = at;
        }
        owed.insert(owed.begin() + static_cast<std::ptrdiff_t>(at), k, v);
        at += k;
        pushed_along = true;
      }
      if (pushed_along) {
        blocked.erase(u->id);
        // Goes back to the first inserted entry, so the units in front move before the pusher
        // tries again.
        i = first;
        continue;
      }
      if (static_blocker) blocked.try_emplace(u->id, static_blocker);
      // The entry is kept for the next pass, by which time the cell may have been vacated.
      ++i;
    }
    if (!any_moved || owed.empty()) {
      // 5. What was still owed when nothing moved.
      if (!any_moved)
        for (const unit_ref_t& u : owed) {
          // Units stuck with steps still owed are listed as well, so that a crash is worked out
          // for them. Their `moved` entry may then equal their present area, and moved_flag stays
          // false if nobody moved.
          moved.try_emplace(u->id, moved_entry_t{u, *u->area()});
          pushed.emplace(u->id, u);
        }
      break;
    }
  }
  return dir;
}

void restore_moved_areas(const moved_map_t& moved) {
  for (const auto& [id, entry] : moved)
    if (entry.unit) dk::move_origin(*entry.unit, {entry.before.x0, entry.before.y0});
}

// Asks whether this push would carry a unit out of the player's reach. The push is run for real on
// the live units and taken back on return, so no code that watches unit positions may run in
// between.
bool knockback_spoils_player_reach(battle::system_t& system, const unit::unit_t& user, const unit_ref_t& target,
                                   const info::skillinf_t& row) {
  if ((dk::friend_of(user) & 0x02) == 0 || !target) return false;
  pushed_set_t pushed;
  moved_map_t moved;
  blocked_map_t blocked;
  const dead_set_t dead;
  bool any = false;
  simulate_push(system, user, target, row, pushed, moved, blocked, dead, &any);
  // Every way out puts the units back first.
  struct restore_t {
    // Declared after `moved`, this is destroyed before it and can still read the map on each
    // return path.
    const moved_map_t& m;
    ~restore_t() { restore_moved_areas(m); }
  } const restore{moved};
  if (!any) return false;
  const auto player = system.active_player();
  if (!player) return false;
  bool dazed = false;
  if (const auto* held = player->conditions()) {
    for (const auto& entry : *held) {
      const info::conditioninf_t* c = info::condition_table().find(entry.first);
      if (c && c->has(info::fields::condition::stuns_player)) dazed = true;
    }
  }
  // Reach only matters if the player is stunned, some unit passes the passive 131 test or a valet
  // qualifies; otherwise the push spoils nothing.
  if (!dazed && !any_unit_has_passive_131(system, true) && !step::any_valet_qualifies(system)) return false;
  const info::skillinf_t* skill = player->basic_skill_record().row;
  if (!skill) return false;
  for (const auto& [id, entry] : moved) {
    if (!entry.unit || (entry.unit->area()->x0 == entry.before.x0 && entry.unit->area()->y0 == entry.before.y0))
      continue;
    // Measured while the units stand at their pushed places. One moved unit out of reach is
    // enough.
    if (!skill_reaches_unit_by_attack_range(*player, *entry.unit, *skill)) return true;
  }
  return false;
}

// --- crash damage ---

std::int64_t crash_damage_amount(const unit::unit_t& x, double max_life) {
  // The entry stays 67 unless a flag selects another. The friend bits are tested first, so a unit
  // with friend bit 0x01 uses 65 whatever its foe flags say.
  std::int32_t config = 67;
  if ((dk::friend_of(x) & 0x01) != 0)
    config = 65;
  else if ((dk::friend_of(x) & 0x02) != 0)
    config = 66;
  else if ((dk::foe_of(x) & 0x02) != 0)
    config = 68;
  const double rate = data::config_real(config, 0.01);
  double damage = max_life * rate;
  if (x.has_passive(7)) {
    // Only the strongest reduction and the strongest increase count, and they are added. Values of
    // -0.2, -0.5, 0.1 and 0.3 give 0.3 + 1 - 0.5, a factor of 0.8.
    float neg = 0.0f, pos = 0.0f;
    bool any_neg = false, any_pos = false;
    for (const auto& e : passive_list(x, 7)) {
      const float y = e.row->y();
      if (y < 0.0f) {
        neg = any_neg ? std::min(neg, y) : y;
        any_neg = true;
      } else {
        pos = any_pos ? std::max(pos, y) : y;
        any_pos = true;
      }
    }
    damage = damage * static_cast<double>(pos + 1.0f + neg);
  }
  // Half to even (the default rounding mode), then 1..INT32_MAX.
  double rounded = std::floor(std::nearbyint(damage));
  // Comparisons with NaN are false, so it would slip past both limits into the integer conversion
  // if it were not replaced here. For ordinary values, 12.5 has become 12 and 13.5 has become 14.
  if (std::isnan(rounded)) rounded = 1.0;
  if (rounded > 2147483647.0) return 2147483647;
  if (rounded < 1.0) return 1;
  return static_cast<std::int64_t>(rounded);
}

// Takes the damage from X's life at once and returns the record that shows it. `before` is X's
// area before the push, `pileup` the unit it met, if any, and `obstacle` marks a wall or static
// unit.
std::unique_ptr<act::motion_record_t> knockback_t::crash_damage(act::subject_t& part, dead_set_t& dead,
                                                                std::int32_t back,
                                                                const std::shared_ptr<act::pileup_t>& pileup,
                                                                const unit_ref_t& x, const unit::area_t& before,
                                                                bool obstacle) {
  const double m = x->max_life();
  const double life_before = x->life_capped(m);
  const std::int64_t damage = crash_damage_amount(*x, m);
  x->set_life_capped(life_before - static_cast<double>(damage), false, m);
  // Read back from the unit, so the record shows the life actually stored even where it differs
  // from a plain subtraction.
  const double after = x->life();
  const bool is_dead = after < 1.0;
  const bool pinch = x->in_pinch();
  if (is_dead) {
    const unit::unit_t* u = user ? user->unit.get() : nullptr;
    // Same side means both have friend flags or neither has. Without a user the answer is false
    // and voice 17 is used.
    const bool same = u && ((dk::friend_of(*u) == 0) == (dk::friend_of(*x) == 0));
    if (dk::row_bit_0x20_second_flag(*x)) {
      const std::int32_t code = same ? 16 : 17;
      // The voice belongs to the record of the unit that died: the target's part, or a link in its
      // pile-up chain. The link must be attached before this call or it will not be found.
      if (part.object_id == x->id) {
        part.voice_ids.push_back(code);
      } else {
        // X's own pile-up record in the chain.
        for (act::pileup_t* p = part.pileup.get(); p; p = p->pileup.get())
          if (p->object_id == x->id) {
            p->voice_ids.push_back(code);
            break;
          }
      }
    }
    // Later targets in the same pass still collide with this body through the guard.
    dead.emplace(x->id, x);
  }
  // The damage line.
  text_builder_t b;
  expand_text_tags(b, 14, 0);
  unit::unit_colored_name(b, *x);
  b.replace_num_placeholder(static_cast<std::int32_t>(damage));
  b.replace_placeholder(placeholder_str, L"[]", nullptr);
  dk::log6(order, to_narrow_text(b.text));
  auto record = std::make_unique<act::motion_record_t>();
  record->change.hp = {life_before, after, m, -static_cast<double>(damage), false};
  record->change.gauge_kind = pinch ? 1 : 0;
  record->start = pileup;
  record->unit = x->id;
  record->flags = x->type;
  record->from = {before.x0, before.y0, before.x1, before.y1};
  record->to = step::unit_rect(*x);
  record->direction = back;
  record->defeat = is_dead ? 1 : 0;
  record->stopped = obstacle;
  // Conditions may fall off in the crash.
  if (shake_off_conditions(order, *x, nullptr, false, 2) && order)
    step::push_actor_condition_part(*order, *x, 0);
  return record;
}

// --- the action ---

bool knockback_t::knock_back_target(act::subject_t& part, combatant_t& target, dead_set_t& dead) {
  const unit_ref_t t = target.unit;
  if (!t || !system || !effect || !user || !user->unit) return false;
  // 1.
  if (part.outcome < 2 || dk::static_row(*t) || dk::gripping(*t) || t->has_passive(136)) return false;
  // A unit already moved or hit by another push in this order is not pushed a second time.
  if (order && dk::knocked_in_order(*order, t->id)) return false;
  // 2.
  dk::drop_holder_grip(order, *t);
  // 3.
  pushed_set_t pushed;
  moved_map_t moved;
  blocked_map_t blocked;
  const std::int32_t dir = simulate_push(*system, *user->unit, t, *effect, pushed, moved, blocked, dead, nullptr);
  // The opposite of eight directions, so 6 becomes 2. The added 8 keeps the result from 0 to 7 for
  // negative input, as the remainder may be negative.
  const std::int32_t back = ((dir + 4) % 8 + 8) % 8;
  // 4.
  dk::log6(order, dk::unit_line(dk::friend_of(*t) != 0 ? 199 : 200, *t));
  // 5.
  part.to = step::unit_rect(*t);
  part.turned_dir = back;
  // 6. The units pushed along, nearest first.
  pushed.erase(t->id);
  // `owner` is the record whose unit is currently running into something: first the target's part,
  // then each pile-up in turn. `prev` and `owner_before` follow it with the unit and its old area.
  act::pre_subject_t* owner = &part;
  unit::area_t owner_before{part.from.x0, part.from.y0, part.from.x1, part.from.y1};
  unit_ref_t prev = t;
  if (!pushed.empty()) {
    std::vector<unit_ref_t> along;
    for (const auto& [id, u] : pushed) along.push_back(u);
    // Distances are measured at the final places. Units equally far away keep their ascending id
    // order from the set.
    std::stable_sort(along.begin(), along.end(), [&](const unit_ref_t& a, const unit_ref_t& b) {
      return dk::centre_distance_sq(*a, *t) < dk::centre_distance_sq(*b, *t);
    });
    for (const unit_ref_t& u : along) {
      u->dir = back;
      const unit::area_t from = moved.count(u->id) ? moved[u->id].before : *u->area();
      auto pileup = step::make_pileup(*u, {from.x0, from.y0, from.x1, from.y1}, step::unit_rect(*u), nullptr, 0,
                                      owner->self);
      pileup->direction = back;
      if (dk::row_bit_0x20_second_flag(*u)) pileup->voice_ids.push_back(12);
      // Linked before the damage is worked out, because crash_damage both stores the link and
      // searches the chain for the voice.
      owner->pileup = pileup;
      dk::log6(order, dk::unit_line(201, *u));
      // The pusher's own crash into u; u's record of being run into.
      owner->motion = crash_damage(part, dead, back, owner->pileup, prev, owner_before, false);
      // A unit in the middle is damaged twice, once when hit and once when it hits the next. For T
      // pushing A into B, the order is T's motion, A's crash, A's motion, B's crash.
      pileup->crash = crash_damage(part, dead, back, owner->pileup, u, from, false);
      prev = u;
      owner = pileup.get();
      owner_before = from;
      dk::log6(order, dk::unit_line(203, *u));
    }
  }
  // 7. The head of the chain runs into a wall or a static unit.
  const auto hit = blocked.find(prev->id);
  // Only the last unit of the chain is checked, since those behind it were stopped by a unit and
  // not by the obstacle.
  if (hit != blocked.end()) {
    if (hit->second) {
      dk::log6(order, dk::unit_line(201, *hit->second));
    } else {
      text_builder_t b;
      expand_text_tags(b, 202, 0);
      // The low byte of the type chooses the colour; it comes from the owner's own record if there
      // is one, else from the unit.
      const std::uint32_t type = owner->self ? owner->self->unit_id : prev->type;
      b.replace_placeholder(placeholder_str, (type & 0xFFu) != 0 ? kTextOrange : kTextCyan, nullptr);
      dk::log6(order, to_narrow_text(b.text));
    }
    // No pile-up is passed, because the unit hit a wall or static unit that is neither pushed nor
    // damaged.
    owner->motion = crash_damage(part, dead, back, nullptr, prev, owner_before, true);
  }
  return true;
}

void knockback_t::global_after_compute(combatant_list_t& targets, std::int32_t) {
  if (!order || !effect) return;
  // 1.
  dead_set_t dead;
  // Targets killed by the action itself are entered before any push, so that their bodies count
  // from the first target on.
  for (combatant_t* c : targets)
    if (c && c->unit && c->unit->life() < 1.0) dead.emplace(c->unit->id, c->unit);
  // 2.
  std::vector<unit_ref_t> turned;
  for (combatant_t* c : targets) {
    if (!c || !c->unit) continue;
    act::subject_t* part = nullptr;
    // Searched from the back, so the newest part is used when the order holds several for one
    // unit.
    for (auto it = order->targets.rbegin(); it != order->targets.rend(); ++it)
      if (it->object_id == c->unit->id) {
        part = &*it;
        break;
      }
    if (!part) continue;
    // Noted before the push is tried, so a target that could not be pushed is still turned about
    // below.
    turned.push_back(c->unit);
    // The part's address stays: no part is added while the target is pushed.
    knock_back_target(*part, *c, dead);
  }
  // 3.
  if (effect->get(info::fields::knockback_params::turns_about) != 0) {
    // Done after all the pushes, this replaces the facing that knock_back_target wrote into the
    // part. A unit facing 1 ends up facing 5, whichever way it was pushed.
    for (const unit_ref_t& u : turned) {
      u->dir = ((u->dir + 4) % 8 + 8) % 8;
      for (auto it = order->targets.rbegin(); it != order->targets.rend(); ++it)
        if (it->object_id == u->id) {
          it->turned_dir = u->dir;
          break;
        }
    }
  }
}

// Built from the arguments in the constructor's order; the dead set is made anew for each pass and
// not kept in the action.
std::unique_ptr<action_t> make_knockback_action(const action_args_t& a) {
  return std::make_unique<knockback_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

}  // namespace varune::battle::logic

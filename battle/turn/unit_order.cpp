/*
 * Orders the weak handles of one phase row with two comparators, one for valets and one for
 * enemies. Both draw on a unit_order_context_t, which carries the reference unit, the reach tests
 * and two memo maps keyed by unit address, so a costly answer is worked out once per sort instead
 * of once per comparison. A comparator tries its rules from strongest to weakest and returns at
 * the first one that separates the pair. The memos hold only while units neither move nor go away,
 * so each sort clears the one it used.
 */
#include "battle/turn/unit_order.h"

#include <climits>

#include "battle/logic/reach.h"
#include "battle/step/geometry.h"
#include "battle/step/orderings.h"
#include "battle/logic/position_snapshot.h"
#include "battle/step/valet_walks.h"
#include "battle/logic/visibility.h"
#include "battle/scene/system.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"

namespace varune::battle::step {

namespace detail_unit_order {

// Works in 64 bits because an offset of 50000 already squares to 2.5 billion, past a 32-bit int.
// Larger results are cut to INT_MAX, so two very distant units compare as equally far.
std::int32_t squared(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by) {
  const std::int64_t dx = std::int64_t{ax} - bx;
  const std::int64_t dy = std::int64_t{ay} - by;
  const std::int64_t d = dx * dx + dy * dy;
  return d > INT_MAX ? INT_MAX : static_cast<std::int32_t>(d);
}

bool same_cell(const unit::unit_t& a, const unit::unit_t& b) { return *a.x0 == *b.x0 && *a.y0 == *b.y0; }

// The chain key: (-1, 0) for the player, the registered key for other
// party units, (INT_MAX, 0) for the rest.
turn_key_t chain_key(const unit_order_context_t& c, const unit::unit_t& u) {
  // The fixed keys below serve only a context without a system; there the player's -1 sorts ahead
  // of everyone else.
  if (c.system) return c.system->turn_key(u);
  if (u.type_word().is_player()) return {-1, 0};
  return {INT_MAX, 0};
}

}  // namespace detail_unit_order

namespace duo = detail_unit_order;

std::int32_t unit_order_class(const unit::unit_t& unit) {
  // The row's type word: 1 for every creature, so ordinary enemies fall
  // through to the nearest-first rule; a unit without a row is class 0.
  const info::unitinf_t* row = unit.current_row ? unit.current_row : unit.initial_row;
  return row ? row->type() : 0;
}

// Takes shared ownership of the reference, so the raw pointer the comparators use stays valid for
// the life of the context.
unit_order_context_t make_unit_order_context(system_t& system, std::shared_ptr<unit::unit_t> reference) {
  unit_order_context_t c;
  c.system = &system;
  c.reference = std::move(reference);
  c.reaches_reference = [](const unit::unit_t& u, const unit::unit_t& p) { return logic::attack_reaches_unit(u, p); };
  c.reaches_valet = [](const unit::unit_t& u, const unit::unit_t& w) { return logic::attack_reaches_unit(u, w); };
  return c;
}

// Compares addresses to leave the unit itself out, otherwise a valet would always share its own
// cell. The reference is tried first, and the valet walk ends at the first match.
bool shares_cell_with_other(unit_order_context_t& c, const unit::unit_t& unit) {
  if (c.memoise) {
    auto found = c.shares_memo.find(&unit);
    if (found != c.shares_memo.end()) return found->second;
  }
  ++c.evaluations;
  bool shares = false;
  if (c.reference && c.reference.get() != &unit && duo::same_cell(unit, *c.reference)) {
    shares = true;
  } else if (c.system) {
    for_each_valet_until(*c.system, [&](const valet_ptr_t& w) {
      if (w.get() != &unit && duo::same_cell(unit, *w)) shares = true;
      return shares;
    });
  }
  if (c.memoise) c.shares_memo[&unit] = shares;
  return shares;
}

bool valet_in_reach(unit_order_context_t& c, const unit::unit_t& unit) {
  if (!c.system || !c.reaches_valet) return false;
  bool found = false;
  for_each_valet_until(*c.system, [&](const valet_ptr_t& w) {
    if (w.get() != &unit && c.reaches_valet(unit, *w)) found = true;
    return found;
  });
  return found;
}

// Scores 1 when the unit reaches the reference or some other valet, else 0. The reference test
// comes first and spares the walk over the valets.
std::int32_t enemy_threat_score(unit_order_context_t& c, const unit::unit_t& unit) {
  ++c.evaluations;
  if (c.reference && c.reaches_reference && c.reaches_reference(unit, *c.reference)) return 1;
  return valet_in_reach(c, unit) ? 1 : 0;
}

std::pair<std::int32_t, std::int32_t> nearest_valet_distances(system_t& system, const unit::unit_t& a,
                                                              const unit::unit_t& b) {
  std::pair<std::int32_t, std::int32_t> d{INT_MAX, INT_MAX};
  for_each_valet(system, [&](const valet_ptr_t& w) {
    if (w.get() != &a) d.first = std::min(d.first, duo::squared(*a.x0, *a.y0, *w->x0, *w->y0));
    if (w.get() != &b) d.second = std::min(d.second, duo::squared(*b.x0, *b.y0, *w->x0, *w->y0));
  });
  return d;
}

// Live handles go before expired ones, and two expired ones are equal. Pairs that are not both in
// the chain stay unordered.
bool valet_order_less(unit_order_context_t& c, const std::weak_ptr<unit::unit_t>& wa,
                      const std::weak_ptr<unit::unit_t>& wb) {
  const auto a = wa.lock();
  const auto b = wb.lock();
  if (!a || !b) return a && !b;
  constexpr std::uint8_t chain = 0x02;
  if (!(a->type_word().friend_flags() & chain) || !(b->type_word().friend_flags() & chain)) return false;
  const bool sa = shares_cell_with_other(c, *a);
  const bool sb = shares_cell_with_other(c, *b);
  if (sa != sb) return sa;
  const turn_key_t ka = duo::chain_key(c, *a);
  const turn_key_t kb = duo::chain_key(c, *b);
  // The order values decide only between two zero ties or two non-zero ones; in a mixed pair the
  // zero tie wins, so order 5 with tie 0 goes before order 2 with tie 1.
  if ((ka.tie != 0) == (kb.tie != 0)) return ka.order < kb.order;
  return ka.tie == 0;
}

bool enemy_order_less(unit_order_context_t& c, const std::weak_ptr<unit::unit_t>& wa,
                      const std::weak_ptr<unit::unit_t>& wb) {
  const auto a = wa.lock();
  const auto b = wb.lock();
  if (!a || !b) return a && !b;
  const std::uint8_t pa = a->type_word().foe_flags();
  const std::uint8_t pb = b->type_word().foe_flags();
  // Needs flags on both sides: 3 goes before 2, but 0 against 3 falls through to the class rule.
  if (pa != 0 && pb != 0 && ((pa & 1) != (pb & 1))) return (pa & 1) != 0;
  const std::int32_t ca = c.order_class(*a);
  const std::int32_t cb = c.order_class(*b);
  if (ca != cb) return ca < cb;
  const unit::unit_t* p = c.reference.get();
  if (rect_touches(to_rect(a->has_area_t::area), to_rect(b->has_area_t::area))) {
    const std::int32_t ra = c.system ? room_of(*c.system, unit_cell(*a)) : -1;
    const std::int32_t rb = c.system ? room_of(*c.system, unit_cell(*b)) : -1;
    const std::int32_t rp = c.system && p ? room_of(*c.system, unit_cell(*p)) : -1;
    if (rp != -1 && ra == rp && rb == rp) {
      std::int32_t sa = 0;
      std::int32_t sb = 0;
      auto fa = c.threat_memo.find(a.get());
      auto fb = c.threat_memo.find(b.get());
      // A score found in the memo is reused even if the other unit's is missing; only the missing
      // one is computed.
      if (c.memoise && fa != c.threat_memo.end() && fb != c.threat_memo.end()) {
        sa = fa->second;
        sb = fb->second;
      } else {
        sa = c.memoise && fa != c.threat_memo.end() ? fa->second : enemy_threat_score(c, *a);
        sb = c.memoise && fb != c.threat_memo.end() ? fb->second : enemy_threat_score(c, *b);
        if (c.memoise) {
          c.threat_memo[a.get()] = sa;
          c.threat_memo[b.get()] = sb;
        }
      }
      // Two scores of 1 end the comparison here as equal, without looking at distance; only two
      // zeros go on to the rules below.
      if (sa != 0 || sb != 0) return sa > sb;
    } else if (ra == -1 && rb == -1 && a->dir == b->dir && (a->dir & 1) == 0) {
      // Touching units outside any room that face the same even direction form a column, and the
      // one further along goes first: with dir 0, y 4 acts before y 5.
      switch (a->dir) {
        case 0: return *a->y0 < *b->y0;
        case 2: return *a->x0 > *b->x0;
        case 4: return *a->y0 > *b->y0;
        case 6: return *a->x0 < *b->x0;
        default: break;
      }
    }
  }
  // Both classes are equal by now, so testing one is enough; only class 1 is ordered by distance.
  if (ca != 1) return false;
  if (!p) return false;
  const std::int32_t da = duo::squared(*a->x0, *a->y0, *p->x0, *p->y0);
  const std::int32_t db = duo::squared(*b->x0, *b->y0, *p->x0, *p->y0);
  if (da != db) return da < db;
  if (!c.system) return false;
  const auto [na, nb] = nearest_valet_distances(*c.system, *a, *b);
  return na < nb;
}

void sort_valets(unit_handles_t& units, unit_order_context_t& c) {
  battle_sort(units.begin(), units.end(),
              [&](const std::weak_ptr<unit::unit_t>& a, const std::weak_ptr<unit::unit_t>& b) {
                return valet_order_less(c, a, b);
              });
  // The same context may serve another sort after units have moved, so no answer may carry over.
  c.shares_memo.clear();
}

void sort_enemies(unit_handles_t& units, unit_order_context_t& c) {
  battle_sort(units.begin(), units.end(),
              [&](const std::weak_ptr<unit::unit_t>& a, const std::weak_ptr<unit::unit_t>& b) {
                return enemy_order_less(c, a, b);
              });
  c.threat_memo.clear();
}

}  // namespace varune::battle::step

/*
 * Turns a wanted direction into one finished step: a stray may change or lose it, then the unit's
 * facing and area are updated at once, and a move order describing the result is queued for the
 * presentation. The stray rolls draw from two dungeon generators, so the number and order of draws
 * affect later results. For the player's unit a contact search runs on the area already moved, and
 * it shares one remembered contact unit across calls.
 */
#include "battle/logic/move_order.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "battle/act/orders.h"
#include "data/game_ports.h"
#include "battle/step/steps.h"
#include "battle/ports/turn_step.h"
#include "battle/step/geometry.h"
#include "battle/scene/system.h"
#include "battle/unit/hug.h"
#include "battle/unit/lower.h"
#include "battle/unit/type_word.h"
#include "battle/unit/unit.h"
#include "data/battle_options.h"
#include "data/info_tables.h"
#include "stratum/grid.h"

namespace varune::battle::logic {

namespace detail_move_order {

using stratum::cell_rect_t;
using stratum::int_point_t;

// All four edges move by the same offset, so the size is kept: {3, 4, 4, 5} with offset (1, 0)
// becomes {4, 4, 5, 5}.
cell_rect_t shifted(const unit::area_t& a, std::int32_t d) {
  const int_point_t o = stratum::dir_offset(d);
  return {a.x0 + o.x, a.y0 + o.y, a.x1 + o.x, a.y1 + o.y};
}

// Kind 26: the stray of a confused walker. False when the step is lost.
bool stray_26(unit::unit_t& unit, std::int32_t& d) {
  const bool is_player = unit.type_word().is_player();
  if (is_player && unit.system && unit.system->main_mode_active()) return true;
  // Engine A decides whether the unit strays, engine B what becomes of the stray, and B is drawn
  // only after A hits. With both chances at 0.5, half the steps go as asked, a quarter are lost
  // and a quarter look for another direction.
  if (!dungeon_random_chance(kStrayEngineA, data::config_real(kStrayChanceConfig, 0.5))) return true;
  if (dungeon_random_chance(kStrayEngineB, data::config_real(kStrayLossConfig, 0.5))) return false;
  const std::int32_t r = dungeon_random_below(kStrayEngineB, 8);
  // The search starts at the random direction and wraps: r = 6 tries 6, 7, 0 and so on up to 5.
  // The unit's present facing is skipped, not the direction asked for; when nothing is open, d
  // stays as it was.
  for (std::int32_t k = 0; k < 8; ++k) {
    const std::int32_t c = (r + k) % 8;
    if (c != unit.dir && area_in_direction(unit, c, 0)) {
      d = c;
      break;
    }
  }
  return true;
}

// Kind 43: a turn by one eighth either way, under the contact and marked
// cell rules.
void stray_43(unit::unit_t& unit, std::int32_t mode, std::int32_t avoid_marked, std::int32_t direction,
              std::int32_t& d) {
  // Mode 1 skips the roll altogether, so engine A does not advance.
  if (mode != 1 && !dungeon_random_chance(kStrayEngineA, 0.5)) return;
  std::int32_t s = dungeon_random_chance(kStrayEngineB, 0.5) ? -1 : 1;
  system_t* system = unit.system;
  std::shared_ptr<unit::unit_t> player;
  // A friend valet may only stray to an area that still touches the player's; for other units
  // player stays null and the rule is off.
  if ((unit.type & unit::friend_valet) != 0 && system) player = system->active_player();
  const bool needs_unmarked = avoid_marked == 1 && marked_cells_listed(system);
  for (int attempt = 0; attempt < 2; ++attempt, s = -s) {
    // Adding 8 covers the negative remainder: direction 0 with s = -1 gives -1, then 7. If this
    // side fails, the second attempt tries the mirrored one, and if both fail d is untouched.
    const std::int32_t c = ((direction + s) % 8 + 8) % 8;
    if (!area_in_direction(unit, c, 0)) continue;
    const cell_rect_t moved = shifted(unit.has_area_t::area, c);
    if (player && !step::rect_touches(moved, step::to_rect(*player->area()))) continue;
    if (needs_unmarked && area_has_marked_cell(*system, moved)) continue;
    d = c;
    return;
  }
}

bool counts_for_contact(const unit::unit_t& u, const cell_rect_t& grown, int_point_t origin) {
  if (u.life() < 1.0) return false;
  const unit::area_t& a = u.has_area_t::area;
  // Edges x1 and y1 are exclusive. A unit on {5, 5, 6, 6} has the grown area {4, 4, 7, 7}, so one
  // starting at x 6 overlaps and one starting at x 7 does not.
  if (!(a.x0 < grown.x1 && grown.x0 < a.x1 && a.y0 < grown.y1 && grown.y0 < a.y1)) return false;
  if (unit::hug_of_held(u)) return false;
  if (turn_step().skip_test(u)) return false;
  return step::cell_rect_distance(step::to_rect(a), origin) <= 1;
}

bool lower_counts_for_contact(const unit::lower_t& lower, int_point_t origin) {
  const std::int32_t info_id = lower.current_row ? lower.current_row->id() : 0;
  if (info_id == kNoContactLower) return false;
  if (const auto* trap = dynamic_cast<const unit::ltrap_t*>(&lower); trap && trap->ext) return false;
  // Diagonals count as one cell: from (5, 5) an object at (6, 4) is in contact, one at (7, 5) is
  // not.
  return std::max(std::abs(lower.cell_x - origin.x), std::abs(lower.cell_z - origin.y)) < 2;
}

// The player's contact search on the new area.
std::uint8_t contact_search(unit::unit_t& unit) {
  system_t* system = unit.system;
  if (!system) return 0;
  const unit::area_t& a = unit.has_area_t::area;
  const cell_rect_t grown{a.x0 - 1, a.y0 - 1, a.x1 + 1, a.y1 + 1};
  const int_point_t origin{a.x0, a.y0};
  const unit::area_t grown_area{grown.x0, grown.y0, grown.x1, grown.y1};
  // Floor objects come first, and a hit here leaves the remembered unit as it is.
  if (system->lowers.any_in_rect(grown_area, [&](const unit::lower_t& lower) {
        return lower_counts_for_contact(lower, origin);
      }))
    return 1;
  std::weak_ptr<unit::unit_t>& last = contact_unit();
  const std::shared_ptr<unit::unit_t> previous = last.lock();
  // Trying the remembered unit first keeps the contact with it while it stays near, whatever the
  // map order.
  if (previous && counts_for_contact(*previous, grown, origin)) return 1;
  for (const auto& [id, object] : system->units) {
    auto u = std::dynamic_pointer_cast<unit::unit_t>(object);
    if (!u || u == previous) continue;
    if (u->type_word().foe_flags() == 0) continue;
    if (!counts_for_contact(*u, grown, origin)) continue;
    last = u;
    return 1;
  }
  last.reset();
  return 0;
}

}  // namespace detail_move_order

bool area_has_marked_cell(system_t& system, const stratum::cell_rect_t& r) { return system.rect_has_marker_object(r); }

bool marked_cells_listed(system_t* system) { return system && !system->marker_cells().empty(); }

std::weak_ptr<unit::unit_t>& contact_unit() {
  static std::weak_ptr<unit::unit_t> unit;
  return unit;
}

double move_duration_of(const unit::unit_t& unit) {
  const std::int32_t frames = unit.current_row ? unit.current_row->move_frames() : 0;
  if (frames == 0) return std::numeric_limits<double>::quiet_NaN();
  // 15 frames give 0.5 seconds; an integer divisor would turn them into 0.
  return frames / 30.0;
}

bool make_move_order(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode, std::int32_t avoid_marked,
                     std::int32_t direction, bool steady) {
  // 1. The direction walked.
  std::int32_t d = direction;
  // Kind 26 takes precedence over 43, but a steady step of a unit with both still reaches the
  // second branch.
  if (unit.has_passive(26) && !steady) {
    if (!detail_move_order::stray_26(unit, d)) return true;
  } else if (unit.has_passive(43) && mode != 2) {
    detail_move_order::stray_43(unit, mode, avoid_marked, direction, d);
  }
  // 2. The move.
  const stratum::int_point_t o = stratum::dir_offset(d);
  // The facing changes only now, since stray_26 compares against the old one. The direction asked
  // for is not tested for room here; callers do that first.
  unit.dir = d;
  unit::area_t& area = unit.has_area_t::area;
  area.x0 += o.x;
  area.y0 += o.y;
  area.x1 = area.x0 + unit.size;
  area.y1 = area.y0 + unit.size;
  // 3. Contact and kind.
  auto move = std::make_shared<act::move_t>();
  move->unit = unit.id;
  move->to = {area.x0, area.y0};
  move->direction = d;
  move->seconds = move_duration_of(unit);
  move->rhythm = unit.type_word().is_player();
  move->hold = (unit.type & unit::friend_valet) != 0;
  if (!move->rhythm) {
    move->speed = mode != 0 ? 1 : 0;
  } else {
    move->follow_unit = unit.id;
    // This must follow the area update above. Main mode then zeroes the result, but the search may
    // already have changed the remembered unit.
    if (BtlSkipEnable == 0) move->contact = detail_move_order::contact_search(unit);
    if (unit.system && unit.system->main_mode_active()) {
      move->speed = 2;
      move->contact = 0;
    }
  }
  // 4. The order.
  orders.push_back(std::move(move));
  return true;
}

}  // namespace varune::battle::logic

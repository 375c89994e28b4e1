// Evasive steps and the warp placement.
#include "battle/logic/evasion_steps.h"

#include <algorithm>
#include <cmath>

#include "battle/step/steps.h"
#include "battle/step/geometry.h"
#include "battle/scene/system.h"
#include "battle/unit/hug.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"
#include "stratum/floor.h"

namespace varune::battle::logic {

namespace detail_evasion {

constexpr condition_id kNoBackStep = 0x24000004;
constexpr std::int32_t kPlainAction = 0x22000001;

stratum::cell_rect_t rect_of_unit(const unit::unit_t& u) { return {u.has_area_t::area.x0, u.has_area_t::area.y0, u.has_area_t::area.x1, u.has_area_t::area.y1}; }

// The room of the unit's top-left cell; -1 outside any room or floor.
std::int32_t room_of(const unit::unit_t& u) {
  // The stratum is reached through two pointers, and both are tested before the floor is read.
  if (!u.system || !u.system->stratum || !*u.system->stratum) return -1;
  const stratum::implement_t* floor = u.system->stratum->get();
  const stratum::grid_no n = floor->cell_of({u.has_area_t::area.x0, u.has_area_t::area.y0});
  if (n < 0) return -1;
  return floor->room_of_cell(n);
}

// The threshold is 1, not 0: a unit with 0.5 life left counts as dead.
bool is_alive(const unit::unit_t& u) { return u.life() >= 1.0; }

}  // namespace detail_evasion

namespace de = detail_evasion;

bool side_step_data_t::applies(unit::unit_t& u, unit::unit_t& foe) {
  const std::int32_t room = de::room_of(u);
  // The test against -1 comes first, because two units outside any room would otherwise match as
  // -1 == -1.
  return room != -1 && de::room_of(foe) == room;
}

std::int32_t side_step_data_t::evaluate(unit::unit_t& u, unit::unit_t& foe) {
  return step::rect_touches(de::rect_of_unit(u), de::rect_of_unit(foe)) ? 1 : -1;
}

back_step_data_t::back_step_data_t(const unit::unit_t& u) : data_t(u, 158) {
  // The predicate turns down every row, so no match ends the search early and each row can add its
  // id. A zero value names no record and is left out.
  u.has_passive_if(158, [&](const info::passiveinf_t& row) {
    if (row.value_a() != 0) blocking_ids.push_back(row.value_a());
    return false;
  });
  std::sort(blocking_ids.begin(), blocking_ids.end());
}

bool back_step_data_t::applies(unit::unit_t& u, unit::unit_t&) {
  // Arms the party test of evaluate, which then runs once for each call of applies.
  first_check = true;
  return !u.find_int_record(de::kNoBackStep);
}

// Gives 1 for a step, 0 when a party unit holds the NPC in place and -1 when this foe calls for
// none. A foe that does not touch returns before first_check is used up, so the party test waits
// for the first foe that does.
std::int32_t back_step_data_t::evaluate(unit::unit_t& u, unit::unit_t& foe) {
  const stratum::cell_rect_t own = de::rect_of_unit(u);
  if (!step::rect_touches(own, de::rect_of_unit(foe))) return -1;
  if (first_check) {
    first_check = false;
    if (u.system) {
      for (const auto& [id, object] : u.system->units) {
        const auto* v = dynamic_cast<const unit::unit_t*>(object.get());
        if (!v || v->type_word().friend_flags() == 0 || !de::is_alive(*v) || v->form_flag != 0 || v->is_away())
          continue;
        // Units on the plain action are passed over, so the search goes on to the next party unit.
        if (v->basic_skill_record().action_id == de::kPlainAction) continue;
        if (step::rect_touches(de::rect_of_unit(*v), own)) return 0;
        // Just the first unit that passes the filters counts; a later one that touches the NPC
        // does not hold it back.
        break;
      }
    }
  }
  for (std::int32_t id : blocking_ids)
    if (foe.find_int_record(static_cast<condition_id>(id))) return -1;
  const std::int32_t d = away_direction(own, de::rect_of_unit(foe));
  if (d == -1) return -1;
  const stratum::int_point_t offset = stratum::dir_offset(d);
  // The step is one cell from the area's origin: from (4,7) with offset (1,0) the tested point is
  // (5,7).
  const stratum::int_point_t point{own.x0 + offset.x, own.y0 + offset.y};
  const info::unitinf_t* row = u.current_row;
  if (!row || !u.system) return -1;
  // A row with size 0 is tested as size 1, so that at least one cell is checked.
  return can_place(*u.system, point, row->id(), std::max(row->get(info::fields::placed::size), 1), row->type(), false) ? 1 : -1;
}

// The cast is unchecked: step.data must be null or hold a bs_step_t::data_t, as make_step_data
// produces.
bs_step_t::data_t* step_data(const evasive_step_t& step) { return static_cast<bs_step_t::data_t*>(step.data.get()); }

std::shared_ptr<bs_step_t::data_t> make_step_data(const evasive_step_t& step, const unit::unit_t& u) {
  if (step.passive_kind == 157) return std::make_shared<side_step_data_t>(u);
  if (step.passive_kind == 158) return std::make_shared<back_step_data_t>(u);
  return nullptr;
}

void refresh_step(evasive_step_t& step, const unit::unit_t& u) {
  step.enabled = false;
  // Without the passive the old data stays in place, and clearing enabled is what switches the
  // step off. Old data also stays when the kind has no data class.
  if (!u.has_passive(step.passive_kind)) return;
  if (std::shared_ptr<bs_step_t::data_t> made = make_step_data(step, u)) step.data = std::move(made);
}

void settle_step(evasive_step_t& step) {
  bs_step_t::data_t* data = step_data(step);
  if (!data) return;
  // Two calls use up a find: the first clears fresh and keeps the unit, the second drops it.
  if (data->fresh) data->fresh = false;
  else data->found.reset();
}

std::int32_t away_direction(const stratum::cell_rect_t& a, const stratum::cell_rect_t& b) {
  const stratum::float_point_t p = stratum::rect_center(a);
  const stratum::float_point_t q = stratum::rect_center(b);
  const std::int32_t toward = step::direction_index_of(q.x - p.x, q.y - p.y);
  // Half a turn from the direction towards b: 1 becomes 5 and 6 becomes 2. A negative index is
  // passed on as -1, since adding 4 would make it look valid.
  return toward < 0 ? -1 : (toward + 4) % 8;
}

void warp_locate_t::put(std::int32_t x, std::int32_t y, std::int32_t dir) {
  const std::shared_ptr<unit::unit_t> u = unit.lock();
  if (!u || !de::is_alive(*u)) return;
  // The far corner is the origin plus the size, so a unit of size 2 put at (5,3) covers (5,3) to
  // (7,5).
  u->has_area_t::area = {x, y, x + u->size, y + u->size};
  u->dir = dir;
}

warping_t::warping_t(const placement_t& first_place, const placement_t& second_place, std::weak_ptr<void> record,
                     const std::shared_ptr<unit::unit_t>& warped)
    : first(first_place), second(second_place), search(std::move(record)) {
  // Set before put, which locks this pointer and would otherwise find no unit to move. It belongs
  // to the base class, so the initializer list cannot set it.
  unit = warped;
  put(second.x, second.y, second.dir);
}

warping_t::~warping_t() { place(); }

void warping_t::place() {
  const std::shared_ptr<unit::unit_t> u = unit.lock();
  if (u && de::is_alive(*u)) {
    std::shared_ptr<unit::unit_t> partner;
    if (const std::shared_ptr<unit::hug_t> link = u->hug_partner.lock()) partner = link->holder.lock();
    if (partner) {
      // The facing is measured from the first placement, not from where the unit stands now, and
      // falls back to the first direction when the two points coincide.
      const stratum::float_point_t from = stratum::to_float_point({first.x, first.y});
      const stratum::float_point_t centre = stratum::rect_center(de::rect_of_unit(*partner));
      const std::int32_t toward = step::direction_index_of(centre.x - from.x, centre.y - from.y);
      put(partner->has_area_t::area.x0, partner->has_area_t::area.y0, toward < 0 ? first.dir : toward);
    } else if (u->hug) {
      // A unit with a hug of its own returns to the cell stored in it, which may differ from the
      // first placement.
      put(u->hug->holder_cell[0], u->hug->holder_cell[1], first.dir);
    } else {
      put(first.x, first.y, first.dir);
    }
  }
  // Let go even when the unit was dead and stayed where it was, so the destructor's call after an
  // explicit place finds nothing to move.
  unit.reset();
}

}  // namespace varune::battle::logic

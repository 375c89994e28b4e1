/*
 * Keeps the link between a unit that holds another and the unit it holds. The holder owns the
 * hug_t through its hug field, while the held unit sees it weakly through hug_partner, so the held
 * side lapses by itself once the link is freed. hug_link joins two live units, and the facing and
 * relink variants build on it. A saved link carries only ids, a direction and cells, so after
 * restore, hug_relink_loaded has to find the units again before the link's unit pointers can be
 * used.
 */
#include "battle/unit/hug.h"

#include <cmath>

#include "battle/unit/unit.h"
#include "stratum/direction.h"
#include "stratum/grid.h"
#include "vlib/packed_value.h"
#include "vlib/packed_writer.h"

namespace varune::battle::unit {

// The order written here is the order restore reads by index, so the two must change together.
void hug_t::save(value_writer_base_t& writer) const {
  auto array = writer.open_array();
  array.write(static_cast<std::int32_t>(held_id));
  array.write(static_cast<std::int32_t>(holder_id));
  array.write(direction);
  for (std::int32_t v : holder_cell) array.write(v);
  for (std::int32_t v : holder_start_cell) array.write(v);
  for (std::int32_t v : held_cell) array.write(v);
}

std::shared_ptr<hug_t> hug_t::restore(const packed_value_t& array) {
  auto hug = std::make_shared<hug_t>();
  // The first two entries are null because the ids are not plain integers and are assigned
  // separately in the loop.
  std::int32_t* fields[9] = {nullptr, nullptr, &hug->direction,
                             &hug->holder_cell[0], &hug->holder_cell[1],
                             &hug->holder_start_cell[0], &hug->holder_start_cell[1],
                             &hug->held_cell[0], &hug->held_cell[1]};
  for (std::size_t i = 0; i < 9; ++i) {
    const packed_value_t* element = array.at(i);
    // A short array ends the reading, while an element of the wrong kind is skipped; either way
    // the fields not read keep their defaults.
    if (!element) break;
    const auto value = element->as_int32();
    if (!value.ok) continue;
    if (i == 0) hug->held_id = static_cast<gameid::UNIT_ID>(value.value);
    else if (i == 1) hug->holder_id = static_cast<gameid::UNIT_ID>(value.value);
    else *fields[i] = value.value;
  }
  return hug;
}

namespace detail_hug {

stratum::float_point_t centre(const area_t& a) { return stratum::rect_center({a.x0, a.y0, a.x1, a.y1}); }

}  // namespace detail_hug

area_t unit_effective_area(unit_t& unit) {
  // Expired overrides are removed from the top only, so one lying under a live override stays
  // until it is uncovered. This changes the unit even though the function reads as a query.
  auto& stack = unit.position_overrides;
  while (!stack.empty() && stack.back().expired()) stack.pop_back();
  area_t area = unit.has_area_t::area;
  if (!stack.empty()) {
    const auto top = stack.back().lock();
    const std::int32_t width = area.x1 - area.x0;
    const std::int32_t height = area.y1 - area.y0;
    // An override moves the corner and keeps the size: area {3, 4, 5, 6} with words 10 and 8
    // becomes {10, 8, 12, 10}.
    area = {top->words[1], top->words[2], top->words[1] + width, top->words[2] + height};
  }
  return area;
}

std::shared_ptr<hug_t> hug_link(const std::shared_ptr<unit_t>& held, const std::shared_ptr<unit_t>& holder) {
  if (!held || !holder) return nullptr;
  // Both units leave their earlier links first, so neither keeps a pointer to an old hug beside
  // the new one.
  hug_drop(*held);
  hug_drop(*holder);
  auto link = std::make_shared<hug_t>();
  link->holder_id = holder->id;
  link->holder = holder;
  link->held_id = held->id;
  link->held = held;
  const area_t& holder_area = holder->has_area_t::area;
  const area_t held_area = unit_effective_area(*held);
  // Start and current cell begin equal, which hug_held_cell reads as "the holder has not moved
  // yet".
  link->holder_cell[0] = link->holder_start_cell[0] = holder_area.x0;
  link->holder_cell[1] = link->holder_start_cell[1] = holder_area.y0;
  link->held_cell[0] = held_area.x0;
  link->held_cell[1] = held_area.y0;
  const stratum::float_point_t from = detail_hug::centre(holder_area);
  const stratum::float_point_t to = detail_hug::centre(held_area);
  const float dx = to.x - from.x;
  const float dz = to.y - from.y;
  link->direction = 0;
  // Centres no more than about 0.1 apart give no usable heading, so the direction stays 0. A
  // holder at (4, 4) and a held unit at (5, 4), both of size 1, give an offset of (1, 0) and pass.
  if (dx * dx + dz * dz > 0.01f) {
    // The 8-way direction of the offset (as step::direction_index_of).
    const std::int32_t d = stratum::angle_to_direction(stratum::heading_of({dx, dz}));
    link->direction = d >= 0 && d <= 7 ? d : 0;
  }
  held->hug_partner = link;
  holder->hug = link;
  return link;
}

std::pair<std::shared_ptr<hug_t>, std::int32_t> hug_link_facing(const std::shared_ptr<unit_t>& held,
                                                                const std::shared_ptr<unit_t>& holder) {
  auto link = hug_link(held, holder);
  if (!link || link->direction < 0 || link->direction > 7) return {std::move(link), -1};
  // Half a turn on the eight directions: 6 becomes 2. The second value is -1 when there is no
  // link.
  const std::int32_t reverse = (link->direction + 4) % 8;
  return {std::move(link), reverse};
}

std::shared_ptr<hug_t> hug_relink(const std::shared_ptr<unit_t>& held, const std::shared_ptr<unit_t>& holder) {
  if (!held || !holder) return nullptr;
  if (!holder->hug) return hug_link_facing(held, holder).first;
  // Copied by value because hug_link drops the holder's current link before building the new one.
  const hug_t kept = *holder->hug;
  auto link = hug_link(held, holder);
  for (int i = 0; i < 2; ++i) {
    link->holder_cell[i] = kept.holder_cell[i];
    link->holder_start_cell[i] = kept.holder_start_cell[i];
    link->held_cell[i] = kept.held_cell[i];
  }
  link->direction = kept.direction;
  return link;
}

bool hug_relink_loaded(unit_t& self, const id_map_t& ids,
                       const std::function<std::shared_ptr<unit_t>(gameid::UNIT_ID)>& find) {
  if (!self.hug) return false;
  if (self.hug_partner.lock()) return false;
  hug_t& link = *self.hug;
  // An id without an entry in the map is kept as it is.
  if (const auto it = ids.find(link.holder_id); it != ids.end()) link.holder_id = it->second;
  if (const auto it = ids.find(link.held_id); it != ids.end()) link.held_id = it->second;
  // Only the holder's side can rebuild the link. A different holder, an empty `find` or a held
  // unit that is not found ends in the drop below.
  if (link.holder_id == self.id && find) {
    std::shared_ptr<unit_t> held = find(link.held_id);
    auto me = std::static_pointer_cast<unit_t>(self.weak_from_this().lock());
    if (held && me) {
      // This replaces self.hug, so the reference `link` must not be used after it.
      hug_relink(held, me);
      return true;
    }
  }
  hug_drop(self);
  return false;
}

hug_released_t hug_release(std::shared_ptr<hug_t> link) {
  if (!link) return {};
  std::shared_ptr<unit_t> holder = link->holder.lock();
  std::shared_ptr<unit_t> held = link->held.lock();
  // The cell is worked out before the reference is let go, since that may free the link.
  const auto [x, z] = hug_held_cell(*link);
  link.reset();
  // When the held unit is gone the result is empty, even if the holder still exists.
  if (!held) return {};
  held->hug_partner.reset();
  return {x, z, std::move(holder), std::move(held)};
}

void hug_drop(unit_t& unit) {
  unit.hug_partner.reset();
  unit.hug.reset();
}

std::pair<std::int32_t, std::int32_t> hug_held_cell(const hug_t& link) {
  // Until the holder leaves its start cell, the held unit stays on its recorded cell. After that
  // it is one step from the holder in the link's direction: holder at (7, 5) with a step of (1, 0)
  // gives (8, 5).
  if (link.holder_cell[0] == link.holder_start_cell[0] && link.holder_cell[1] == link.holder_start_cell[1]) {
    return {link.held_cell[0], link.held_cell[1]};
  }
  const stratum::int_point_t step = stratum::dir_offset(link.direction);
  return {link.holder_cell[0] + step.x, link.holder_cell[1] + step.y};
}

area_t hug_held_area(const hug_t& link) {
  const auto [x, z] = hug_held_cell(link);
  // A held unit of size 2 at (8, 5) covers {8, 5, 10, 7}; when it no longer exists, one cell is
  // assumed.
  if (const auto held = link.held.lock()) return {x, z, x + held->size, z + held->size};
  return {x, z, x + 1, z + 1};
}

std::shared_ptr<unit_t> hug_holder_of(const unit_t& unit) {
  const auto link = unit.hug_partner.lock();
  return link ? link->holder.lock() : nullptr;
}

std::shared_ptr<unit_t> hug_held_of(const unit_t& unit) { return unit.hug ? unit.hug->held.lock() : nullptr; }

std::shared_ptr<hug_t> hug_of_held(const unit_t& unit) { return unit.hug_partner.lock(); }

// A holder counts as long as it has a link, even if the held unit is gone and hug_held_of gives
// null; a held unit stops counting once the link is freed.
bool unit_in_hug(const unit_t& unit) { return unit.hug != nullptr || !unit.hug_partner.expired(); }

}  // namespace varune::battle::unit

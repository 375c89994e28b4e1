/*
 * Puts enemies and companions on cells of the running floor. Both kinds of placement turn a unit
 * row into a cell search judged by the battle's placement test, then look for the nearest free
 * cell around a wanted point. Enemies have a second chance in a candidate list that belongs to the
 * request, while a companion that finds no free cell is not made. A group call reuses one request
 * for its whole loop, so that list is built at most once and loses cells as they are used.
 */
#include "battle/floor/floor_monsters.h"

#include <algorithm>

#include "battle/setup/creation.h"
#include "battle/step/steps.h"
#include "battle/ports/factory.h"
#include "battle/step/geometry.h"
#include "battle/unit/npc.h"
#include "battle/unit/unit.h"
#include "battle/unit/valet.h"
#include "data/info_tables.h"
#include "stratum/floor.h"

namespace varune::battle {

namespace detail_floor_monsters {

const stratum::implement_t* floor_of(const system_t& system) {
  return system.stratum && *system.stratum ? system.stratum->get() : nullptr;
}

}  // namespace detail_floor_monsters

// The search keeps a plain pointer to the system, so it must not outlive it. The test captures
// nothing and reads everything from the search passed to it, which is why the caller hands the
// search to its own accepts.
step::cell_search_t row_cell_search(system_t& system, const info::unitinf_t& row) {
  step::cell_search_t search;
  search.kind = 4;
  search.a = row.id();
  search.b = row.get(info::fields::placed::size);
  search.c = row.type();
  search.system = &system;
  search.accepts = [](const step::cell_search_t& s, stratum::int_point_t p) {
    return s.system && logic::can_place(*s.system, p, s.a, s.b, s.c, false);
  };
  return search;
}

namespace dfm = detail_floor_monsters;

std::int32_t pick_floor_monster(system_t& system) {
  return static_cast<std::int32_t>(enemy_races(system).pick(0));
}

race_pick_t race_for_level(system_t& system, std::int32_t, bool) {
  // One weighted table per floor (the floor row's race columns): the level
  // does not change the pick, and both variants make the enemy with flag
  // byte 0.
  return {pick_floor_monster(system), 0};
}

// The request is working state as well as input: the fallback fills its candidate list, sets built
// and removes the cell it used. Null when the race has no row or neither way yields a cell.
std::shared_ptr<unit::unit_t> place_enemy_near(system_t& system, near_request_t& request) {
  std::int32_t race = request.race;
  std::uint8_t flags = 0;
  if (race == 0) {
    const race_pick_t pick = race_for_level(system, request.level, true);
    race = pick.race;
    flags = pick.flags;
  }
  const info::unitinf_t* row = info::unit_table().find(race);
  if (!row) return nullptr;
  const step::cell_search_t search = row_cell_search(system, *row);
  const step::cell_found_t found = step::nearest_free_cell(request.cell, request.facing, search, 0, std::nullopt);
  // The difference runs from the found cell to the wanted one, so the enemy looks at the point:
  // wanted (10,10) and found (12,10) give (-2,0). A negative index falls back to the requested
  // facing.
  if (found.found) {
    const std::int32_t d = step::direction_index_of(static_cast<float>(request.cell.x - found.cell.x),
                                                    static_cast<float>(request.cell.y - found.cell.y));
    return system.make_npc_unit(*row, found.cell, d < 0 ? request.facing : d, 1, request.level, false, false, false,
                                nullptr, flags, 0)
        .unit;
  }
  // No free cell near the point: a cell of the floor's candidate list.
  std::vector<std::int32_t> own;
  std::vector<std::int32_t>& cells = request.cells ? *request.cells : own;
  if (!request.built) {
    cells = system.placement_cells(0, false, false, true, nullptr);
    // Only a list owned by the caller counts as built. A request without one uses the local list,
    // which is gone after this call and must be built again.
    request.built = request.cells != nullptr;
  }
  stratum::int_point_t point = stratum::unset_point;
  std::uint32_t dir = 4;
  if (cells.empty() || !system.choose_placement_cell(*row, point, dir, cells, request.balance)) return nullptr;
  std::shared_ptr<unit::unit_t> made =
      system.make_npc_unit(*row, point, static_cast<std::int32_t>(dir), 1, request.level, false, false, false,
                           nullptr, flags, 0)
          .unit;
  if (const stratum::implement_t* floor = dfm::floor_of(system)) {
    const std::int32_t cell = floor->cell_of(point);
    // The used cell leaves the list so that the next enemy of the same request is not offered it.
    // The search runs from the back, and the next iterator's base points at the very element
    // found: with 3, 7, 7, 9 and cell 7 the second 7 is erased.
    const auto last = std::find(cells.rbegin(), cells.rend(), cell);
    if (last != cells.rend()) cells.erase(std::next(last).base());
  }
  return made;
}

std::vector<std::shared_ptr<unit::unit_t>> spawn_floor_monsters(system_t& system, const unit::area_t& centre,
                                                                std::int32_t facing, std::int64_t count, bool bypass,
                                                                double balance) {
  std::vector<std::shared_ptr<unit::unit_t>> placed;
  // The gate lives outside the loop so that what it holds carries over from one pick to the next.
  gated_pick_t gate;
  gate.force = bypass;
  gate.system = &system;
  std::vector<std::int32_t> cells;
  near_request_t request;
  request.cell = {centre.x0, centre.y0};
  request.facing = facing;
  request.balance = balance;
  request.cells = &cells;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int32_t race = gated_race_pick(gate, enemy_races(system));
    // The floor is full (or has no monsters): nobody more comes.
    if (race == 0) break;
    // The race is never 0 here, so place_enemy_near takes it as given and draws no second one.
    request.race = race;
    // A failed placement is left out and the loop goes on, so the result can be shorter than
    // count.
    if (auto unit = place_enemy_near(system, request)) placed.push_back(std::move(unit));
  }
  return placed;
}

std::shared_ptr<unit::unit_t> place_npc(system_t& system, std::int32_t unit_id, std::int32_t skill_id,
                                        const unit::area_t& centre, const stratum::int_point_t* preferred,
                                        std::int32_t extra_id) {
  const info::unitinf_t* row = unit_id == 0 ? nullptr : info::unit_table().find(unit_id);
  if (!row) return nullptr;
  // One living unit per party member.
  for (const auto& [id, object] : system.units) {
    const auto* u = dynamic_cast<const unit::unit_t*>(object.get());
    // Life below 1.0 does not count as living: a companion at 0.5 does not block a new one.
    if (u && u->life() >= 1.0 && (u->type & unit::friend_valet) != 0 && system_t::member_id_of(*u) == unit_id)
      return nullptr;
  }
  // A preferred cell that fits is taken as it is; otherwise the nearest
  // free cell around it, or around the centre's origin.
  const step::cell_search_t search = row_cell_search(system, *row);
  const stratum::int_point_t origin{centre.x0, centre.y0};
  stratum::int_point_t cell = origin;
  // The preferred cell is tested first because it needs no search; when it fails, it still serves
  // as the middle of the search.
  if (preferred && search.accepts(search, *preferred)) {
    cell = *preferred;
  } else {
    const step::cell_found_t found = step::nearest_free_cell(preferred ? *preferred : origin, 0, search, 0, origin);
    if (!found.found) return nullptr;
    cell = found.cell;
  }
  std::int32_t dir = 4;
  if (const auto player = system.active_player()) dir = player->dir;
  valet_extra_t extra;
  extra.flag = extra_id == 1 ? 1 : 0;
  extra.value = skill_id;
  std::shared_ptr<unit::unit_t> made = system.enter_valet(*row, cell, dir, extra);
  if (!made) return nullptr;
  // Keyed by the row id, so a companion placed again takes over the entry of its earlier unit.
  system.placed_valets[row->id()] = made;
  if (auto* valet = dynamic_cast<unit::valet_unit_t*>(made.get()))
    valet->store_life(std::min(valet->life(), valet->max_life()));
  if (auto* npc = dynamic_cast<unit::npc_unit_t*>(made.get())) npc->enlist_hider();
  return made;
}

}  // namespace varune::battle

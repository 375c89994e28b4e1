/*
 * Turns requests for cell markers into calls on the overlays of the current floor and hands back
 * handles that keep the layers alive. Every maker first goes through floor_of, which finds the
 * floor and ties its overlays to the battle scene if they have none yet; with no floor the answer
 * is null. Cell lists then pass through numbers_of, which drops cells off the floor and puts the
 * rest into one fixed form.
 */
#include "battle/main/floor_markers.h"

#include <algorithm>
#include <vector>

#include "battle/scene/system.h"
#include "stratum/floor.h"
#include "stratum/overlay.h"

namespace varune::battle {

namespace detail_floor_markers {

// The floor, its overlays shown in the battle scene's lists.
stratum::implement_t* floor_of(const system_t& system) {
  // Both the holder and the floor inside it may be missing.
  stratum::implement_t* floor = system.stratum ? system.stratum->get() : nullptr;
  if (floor && !floor->overlays().scene()) floor->overlays().show_in(system.weak_from_this());
  return floor;
}

// The cell numbers of the cells on the floor, ascending, once each.
std::vector<stratum::grid_no> numbers_of(const stratum::implement_t& floor, const logic::point_list_t& cells) {
  std::vector<stratum::grid_no> out;
  out.reserve(cells.size());
  for (const stratum::int_point_t& c : cells) {
    const stratum::grid_no n = floor.cell_of(c);
    if (n >= 0) out.push_back(n);
  }
  // The same cells in another order or with repeats give the same list, which lets the floor
  // recognise a repeated request: numbers 7, 3, 7 become 3, 7.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace detail_floor_markers

std::shared_ptr<void> floor_overlay(const system_t& system) {
  stratum::implement_t* floor = detail_floor_markers::floor_of(system);
  if (!floor) return nullptr;
  return floor->overlays().grid_lines(nullptr, false);
}

std::shared_ptr<void> mark_cells(const system_t& system, std::uint32_t colour, const logic::point_list_t& cells) {
  stratum::implement_t* floor = detail_floor_markers::floor_of(system);
  if (!floor) return nullptr;
  return floor->overlays().cell_outlines(detail_floor_markers::numbers_of(*floor, cells), colour);
}

std::shared_ptr<void> mark_unit_cells(const system_t& system, const logic::point_list_t& cells) {
  stratum::implement_t* floor = detail_floor_markers::floor_of(system);
  if (!floor) return nullptr;
  return floor->overlays().cell_boxes(detail_floor_markers::numbers_of(*floor, cells));
}

std::shared_ptr<void> diagonal_guide(const system_t& system, const stratum::cell_rect_t* area) {
  stratum::implement_t* floor = detail_floor_markers::floor_of(system);
  if (!floor) return nullptr;
  // Both layers share one handle, so releasing it drops the grid lines and the rays together.
  auto holder = std::make_shared<std::vector<std::shared_ptr<void>>>();
  holder->push_back(floor->overlays().grid_lines(nullptr, false));
  if (area) holder->push_back(floor->overlays().corner_rays(*area));
  return holder;
}

}  // namespace varune::battle

#pragma once
// Cell markers laid over the battle's floor: the floor's shared overlay
// and the coloured layers over listed cells. Each is drawn by the battle
// scene (its draw list) while its handle lives; the floor hands back the
// live layer when the same cells are asked again. Without a floor every
// maker answers null.
#include <cstdint>
#include <memory>

#include "battle/logic/range_table.h"
#include "stratum/grid.h"

namespace varune::battle {

class system_t;

inline constexpr std::uint32_t kReachCellColour = 0xFFFF8000;
inline constexpr std::uint32_t kTargetCellColour = 0xFFFFFF00;
inline constexpr std::uint32_t kUnitCellColour = 0x80FF4000;

// The floor's shared overlay, made on first request and kept while a
// handle lives.
std::shared_ptr<void> floor_overlay(const system_t& system);
// A layer over the cells in an ARGB colour; cells off the floor are left
// out.
std::shared_ptr<void> mark_cells(const system_t& system, std::uint32_t colour, const logic::point_list_t& cells);
// The layer over the cells of units, in kUnitCellColour.
std::shared_ptr<void> mark_unit_cells(const system_t& system, const logic::point_list_t& cells);
// The diagonal guide, one holder: the floor's shared overlay and, with an
// area, the four diagonal rays from its corner cells.
std::shared_ptr<void> diagonal_guide(const system_t& system, const stratum::cell_rect_t* area);

}  // namespace varune::battle

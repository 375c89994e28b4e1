#pragma once
// The one place where a unit of the battle floor takes a single step: the
// direction actually walked (units under passive kinds 26 and 43 may
// stray), the turn and the move in the logic at once, the player's contact
// with floor objects and units, and one move order for the presentation.
#include <cstdint>
#include <memory>

#include "battle/act/order.h"
#include "battle/logic/dungeon_random.h"
#include "stratum/grid.h"

namespace varune::battle {
class system_t;
}
namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::logic {

// The two generators of the stray rolls: the record's two consecutive
// generators that a load advances (engine A, then engine B).
inline constexpr dungeon_random_t kStrayEngineA = static_cast<dungeon_random_t>(3);
inline constexpr dungeon_random_t kStrayEngineB = static_cast<dungeon_random_t>(4);

// Configuration values of the kind-26 stray: the chance to stray and the
// chance that a stray step is lost.
inline constexpr std::int32_t kStrayChanceConfig = 32;
inline constexpr std::int32_t kStrayLossConfig = 33;

// Info id of the floor objects that never count for contact, and of the
// marked cells a kind-43 stray may avoid.
inline constexpr std::int32_t kNoContactLower = 1014;
inline constexpr std::int32_t kMarkedLower = 1015;

// One step of `unit` (decision mode 0..2; the player's step passes 0) in
// `direction` (0..7, or 8 to stay in place facing 8). `avoid_marked` 1 keeps
// a kind-43 stray off marked cells; `steady` suppresses the kind-26 stray.
// Always true; a lost step appends nothing and leaves the unit unchanged.
bool make_move_order(act::order_list_t& orders, unit::unit_t& unit, std::int32_t mode, std::int32_t avoid_marked,
                     std::int32_t direction, bool steady);

// The unit the player's unit was last found in contact with (empty at
// start, set and cleared only by the move builder).
std::weak_ptr<unit::unit_t>& contact_unit();

// Whether the floor has marker objects, and whether one lies in the area
// (the battle's cached marker cells, built on first use).
bool marked_cells_listed(system_t* system);
bool area_has_marked_cell(system_t& system, const stratum::cell_rect_t& r);

// The step's duration of a unit: its row's move frame count / 30 seconds;
// NaN when the count is 0 or the unit has no row.
double move_duration_of(const unit::unit_t& unit);

}  // namespace varune::battle::logic

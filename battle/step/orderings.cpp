/*
 * Tells whether one cell comes before another for a facing of 0 to 7; with facing 3, (5, 2) comes
 * before (4, 2), as equal y puts larger x first.
 */
#include "battle/step/orderings.h"

namespace varune::battle::step {

bool valet_cell_less_t::operator()(const stratum::int_point_t& a, const stratum::int_point_t& b) const {
  switch (direction) {
    case 0: return a.x < b.x;
    case 1: return a.x != b.x ? a.x < b.x : a.y < b.y;
    case 2: return a.y < b.y;
    case 3: return a.y != b.y ? a.y < b.y : a.x > b.x;
    case 4: return a.x > b.x;
    case 5: return a.x != b.x ? a.x > b.x : a.y > b.y;
    case 6: return a.y > b.y;
    case 7: return a.y != b.y ? a.y > b.y : a.x < b.x;
    default: return false;
  }
}

}  // namespace varune::battle::step

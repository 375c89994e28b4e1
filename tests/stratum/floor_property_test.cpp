// Floor objects built from many seeds: exits, room rectangles and routes
// hold on every generated floor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "stratum/floor.h"
#include "tests/stratum/floor_fixture.h"

namespace varune::stratum {
namespace VARUNE_TEST_NS {

#if defined(VARUNE_SANITIZE)
constexpr std::uint32_t kFloors = 100;
#else
constexpr std::uint32_t kFloors = 1500;
#endif

// The first broken rule of a floor, or empty.
std::string check_floor_object(const implement_t& f) {
  // A room with number r + 1 in the tiles has index r here; room_of_cell gives the index, and -1
  // for tiles of no room.
  for (std::uint32_t r = 0; r < f.room_count; ++r) {
    // The rectangle is the bounding box of the room's tiles.
    cell_rect_t box{1 << 30, 1 << 30, -1, -1};
    for (std::uint32_t n = 0; n < f.cell_count; ++n) {
      if (f.room_of_cell(static_cast<grid_no>(n)) != static_cast<std::int32_t>(r)) continue;
      const int_point_t p = f.point_of(static_cast<grid_no>(n));
      // The right and bottom edges are exclusive, hence the + 1: a single tile at (3, 2) gives {3,
      // 2, 4, 3}. The first tile replaces the inverted start values.
      box = {std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x + 1), std::max(box.y1, p.y + 1)};
    }
    // A room without tiles never moved x1 from -1; its expected rectangle is the all-zero one, not
    // the start values.
    if (box.x1 < 0) box = {};
    if (!(f.room_rect(r) == box)) return "room " + std::to_string(r) + ": the rectangle is not the bounding box";
    // Every exit is a walkable corridor tile beside one of the room's tiles.
    const auto& exits = f.room_exit_cells(r);
    if (!std::is_sorted(exits.begin(), exits.end())) return "exits not sorted";
    for (grid_no e : exits) {
      const ROGUE::RogueTile& t = f.cell_at(e);
      if (t.kind != ROGUE::TILE_PASSAGE || !t.walkable) return "exit " + std::to_string(e) + " is no corridor tile";
      const int_point_t p = f.point_of(e);
      bool beside = false;
      for (const int_point_t d : {int_point_t{0, -1}, int_point_t{1, 0}, int_point_t{0, 1}, int_point_t{-1, 0}})
        beside |= f.room_of_cell(f.cell_of({p.x + d.x, p.y + d.y})) == static_cast<std::int32_t>(r);
      if (!beside) return "exit " + std::to_string(e) + " is not beside room " + std::to_string(r);
    }
  }
  // Routes between the centres of every pair of rooms.
  auto centre = [&](std::uint32_t r) {
    // The edges are half open, so 1 is taken off before halving: x from 2 to 12 covers tiles 2 to
    // 11 and gives 6.
    const cell_rect_t b = f.room_rect(r);
    return f.cell_of({(b.x0 + b.x1 - 1) / 2, (b.y0 + b.y1 - 1) / 2});
  };
  for (std::uint32_t a = 0; a < f.room_count; ++a) {
    // Both orders of a pair are tried, since a route from a to b says nothing about the one back.
    for (std::uint32_t b = 0; b < f.room_count; ++b) {
      if (a == b) continue;
      const std::vector<grid_no> r = f.route(centre(a), centre(b));
      if (r.empty()) return "no route from room " + std::to_string(a) + " to room " + std::to_string(b);
      if (r.front() != centre(a) || r.back() != centre(b)) return "a route that does not run from end to end";
    }
  }
  return {};
}

TEST(FloorObjects, GeneratedFloorsHaveExitsBoxesAndRoutesBetweenEveryRoom) {
  std::int64_t most_steps = 0;
  std::uint32_t most_rooms = 0;
  for (std::uint32_t s = 1; s <= kFloors; ++s) {
    // The product wraps in 32 bits. The words depend on s alone, so the number in a failure
    // message is enough to build that floor again.
    const floor_seed_t seed = testsupport::seed_of(s * 2654435761u, s, ~s, 0x9e3779b9u);
    floor_holder_t holder;
    ASSERT_TRUE(holder.build_floor(seed, 0, 0, 0, 0, nullptr, make_room_rows({}))) << "seed " << s;
    const implement_t& f = *holder.get();
    ASSERT_EQ(check_floor_object(f), "") << "seed " << s;
    // A walk that reaches the budget stops early and may leave corridors out, so a floor must
    // finish below it.
    ASSERT_LT(f.walk_steps, corridor_walk_budget) << "seed " << s;
    most_steps = std::max(most_steps, f.walk_steps);
    most_rooms = std::max(most_rooms, f.room_count);
  }
  std::printf("[ floors   ] %u built-in-row floors: the corridor walk took at most %lld steps (rooms up to %u)\n",
              kFloors, static_cast<long long>(most_steps), most_rooms);
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::stratum

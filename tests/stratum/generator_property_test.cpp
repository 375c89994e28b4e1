// Whole floors from many seeds: the layout rules that every generated floor
// keeps, per parameter row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "stratum/floor_build.h"
#include "tests/stratum/floor_fixture.h"
#include "vlib/global_xorshift.h"

namespace varune::stratum {
namespace VARUNE_TEST_NS {

using namespace ROGUE;
using testsupport::room_row;

#if defined(VARUNE_SANITIZE)
constexpr std::uint32_t kSeeds = 200;
#else
constexpr std::uint32_t kSeeds = 2000;
#endif

struct RowCase {
  const char* name;
  roominf_t row;
};

// The first failed rule, or empty.
std::string check_floor(const CRogueMap& map, const roominf_t& row, std::int32_t rooms_wanted,
                        const tip_layout_t& lay) {
  using c = roominf_t;
  // Returns at the first broken rule, and the order matters: the later steps index by room, block
  // and tile numbers that the earlier ones have proved to be in range.
  const std::int32_t cols = map.block_cols, rows = map.block_rows;
  const auto blk = [&](std::int32_t x, std::int32_t y) -> const RogueBlock& {
    return map.blocks[static_cast<std::size_t>(y * cols + x)];
  };
  // Rooms: the wanted number, numbered row-major by their first block,
  // disjoint, sizes within the row's range, blocks marked with their room.
  if (static_cast<std::int32_t>(map.rooms.size()) != rooms_wanted) return "room count";
  // A row may hold its limits in either order, so the smaller one is taken as the minimum.
  const std::int32_t min_w = std::min(row.at(c::room_min_w), row.at(c::room_max_w));
  const std::int32_t max_w = std::max(row.at(c::room_min_w), row.at(c::room_max_w));
  const std::int32_t min_h = std::min(row.at(c::room_min_h), row.at(c::room_max_h));
  const std::int32_t max_h = std::max(row.at(c::room_min_h), row.at(c::room_max_h));
  std::vector<std::int32_t> owner(map.blocks.size(), 0);
  std::int32_t last_first = -1;
  for (std::size_t n = 0; n < map.rooms.size(); ++n) {
    const RogueRoom& r = map.rooms[n];
    if (r.w < min_w || r.w > max_w || r.h < min_h || r.h > max_h) return "room size";
    if (r.x < 0 || r.y < 0 || r.x + r.w > cols || r.y + r.h > rows) return "room outside the grid";
    // The number of the room's top-left block, counted row by row. It must rise from room to room,
    // which also rules out two rooms with the same first block.
    const std::int32_t first = r.y * cols + r.x;
    if (first <= last_first) return "room order";
    last_first = first;
    for (std::int32_t y = r.y; y < r.y + r.h; ++y)
      for (std::int32_t x = r.x; x < r.x + r.w; ++x) {
        // 0 means no room, so rooms are entered as n + 1, the same number the blocks and tiles
        // carry.
        std::int32_t& o = owner[static_cast<std::size_t>(y * cols + x)];
        if (o != 0) return "rooms overlap";
        o = static_cast<std::int32_t>(n + 1);
      }
  }
  for (std::size_t i = 0; i < map.blocks.size(); ++i) {
    const RogueBlock& b = map.blocks[i];
    if (b.kind < 1 || b.kind > 3) return "block kind";
    // Compared in both directions: a room block outside every rectangle is as wrong as a rectangle
    // over a block of another kind.
    if ((b.kind == BLOCK_ROOM) != (owner[i] != 0)) return "room block without a room";
    if (b.kind == BLOCK_ROOM ? b.room != owner[i] : b.room != -1) return "block room number";
  }
  // Sides: decided, walls at edges and towards empty blocks, walls on both
  // sides or neither, one group.
  constexpr std::int32_t dx[4] = {-1, 0, 1, 0}, dy[4] = {0, -1, 0, 1};
  for (std::int32_t y = 0; y < rows; ++y)
    for (std::int32_t x = 0; x < cols; ++x) {
      const RogueBlock& b = blk(x, y);
      for (int s = 0; s < 4; ++s) {
        if (b.side[s] == 0) return "undecided side";
        const std::int32_t nx = x + dx[s], ny = y + dy[s];
        const bool edge = nx < 0 || ny < 0 || nx >= cols || ny >= rows;
        // The edge test has to come first, since it keeps blk from being called with a position
        // outside the grid.
        if (edge || b.kind == BLOCK_EMPTY || blk(nx, ny).kind == BLOCK_EMPTY) {
          if (b.side[s] != SIDE_WALL) return "edge or empty side not a wall";
          continue;
        }
        // (s + 2) % 4 is the opposite side: left 0 and right 2, up 1 and down 3. Only wall or no
        // wall has to agree; the two sides may hold different link values.
        if ((b.side[s] == SIDE_WALL) != (blk(nx, ny).side[(s + 2) % 4] == SIDE_WALL)) return "one-sided wall";
      }
    }
  // CountGroups is not const. The cast is allowed because the map handed in by the test below is
  // not a const object.
  if (const_cast<CRogueMap&>(map).CountGroups() != 1) return "more than one group";

  // Tiles: the grid of the layout, a wall frame, walkable exactly off the
  // walls, corridors without room, each room exactly its area.
  const std::int32_t w = map.width, h = map.height;
  if (static_cast<std::size_t>(w) * static_cast<std::size_t>(h) != map.tiles.size()) return "tile count";
  // The last column and the last row are followed by one more line of tiles, which closes the
  // frame.
  if (lay.col_x.back() + lay.col_w.back() + 1 != w || lay.row_y.back() + lay.row_h.back() + 1 != h)
    return "grid size";
  const auto tile = [&](std::int32_t x, std::int32_t y) -> const RogueTile& {
    return map.tiles[static_cast<std::size_t>(y * w + x)];
  };
  // The smallest area is the row's minimum, at least 3, but no more than the largest cell less 4.
  // For cells 10 to 13 wide and a minimum of 7 this is min(7, 13 - 4) = 7; with a minimum of 12 it
  // would be 9.
  std::int32_t area_w = std::min(std::max(3, row.at(c::area_min_w)),
                                 std::max(row.at(c::cell_max_w), std::max(7, row.at(c::cell_min_w))) - 4);
  std::int32_t area_h = std::min(std::max(3, row.at(c::area_min_h)),
                                 std::max(row.at(c::cell_max_h), std::max(7, row.at(c::cell_min_h))) - 4);
  // Indexed by room number, so entry 0 stays unused.
  std::vector<std::int64_t> room_tiles(map.rooms.size() + 1, 0);
  std::int64_t walkable = 0;
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      const RogueTile& t = tile(x, y);
      if ((t.walkable != 0) != (t.kind != TILE_WALL)) return "walkable flag";
      if ((x == 0 || y == 0 || x == w - 1 || y == h - 1) && t.kind != TILE_WALL) return "frame not wall";
      if (t.kind == TILE_PASSAGE && t.room != -1) return "corridor with a room";
      // Wall tiles have room 0 and passages have -1, so a wall with any other value was written to
      // by mistake.
      if (t.kind == TILE_WALL && (t.room != 0 || t.block != -1)) return "wall tile touched";
      if (t.kind == TILE_ROOM) {
        if (t.room < 1 || t.room > static_cast<std::int32_t>(map.rooms.size())) return "room tile number";
        ++room_tiles[static_cast<std::size_t>(t.room)];
      }
      if (t.walkable) ++walkable;
    }
  if (map.room_areas.size() != map.rooms.size()) return "area count";
  for (std::size_t n = 0; n < map.rooms.size(); ++n) {
    const room_area_t& a = map.room_areas[n];
    const RogueRoom& r = map.rooms[n];
    // The count alone does not show where the tiles are. Together with the loop below, which finds
    // every tile of the area in this room, it proves that no tile of the room lies outside.
    if (room_tiles[n + 1] != static_cast<std::int64_t>(a.w) * a.h) return "room tiles outside its area";
    if (a.w < area_w || a.h < area_h) return "area below the smallest";
    const auto ux = static_cast<std::size_t>(r.x), ux2 = static_cast<std::size_t>(r.x + r.w - 1);
    const auto uy = static_cast<std::size_t>(r.y), uy2 = static_cast<std::size_t>(r.y + r.h - 1);
    // Measured from the first column of the room to its last. For one column starting at 0 and 11
    // wide, the area may cover x from 2 to 9.
    if (a.x < lay.col_x[ux] + 2 || a.x + a.w - 1 > lay.col_x[ux2] + lay.col_w[ux2] - 2) return "area x";
    if (a.y < lay.row_y[uy] + 2 || a.y + a.h - 1 > lay.row_y[uy2] + lay.row_h[uy2] - 2) return "area y";
    for (std::int32_t y = a.y; y < a.y + a.h; ++y)
      for (std::int32_t x = a.x; x < a.x + a.w; ++x)
        if (tile(x, y).kind != TILE_ROOM || tile(x, y).room != static_cast<std::int32_t>(n + 1))
          return "area not all its room";
  }
  // One 4-connected walkable component.
  std::vector<char> seen(map.tiles.size(), 0);
  std::vector<std::int32_t> stack;
  std::int64_t reached = 0;
  // Only the first walkable tile is put on the stack, which then ends the loop. Starting from more
  // than one would hide a floor in two parts.
  for (std::size_t i = 0; i < map.tiles.size() && stack.empty() && reached == 0; ++i)
    if (map.tiles[i].walkable) {
      stack.push_back(static_cast<std::int32_t>(i));
      seen[i] = 1;
    }
  while (!stack.empty()) {
    const std::int32_t i = stack.back();
    stack.pop_back();
    ++reached;
    const std::int32_t x = i % w, y = i / w;
    const std::int32_t next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
    for (const auto& p : next) {
      if (p[0] < 0 || p[1] < 0 || p[0] >= w || p[1] >= h) continue;
      const auto k = static_cast<std::size_t>(p[1] * w + p[0]);
      if (seen[k] || !map.tiles[k].walkable) continue;
      // Marked when pushed and not when popped, so a tile with several reached neighbours goes on
      // the stack once and reached counts it once.
      seen[k] = 1;
      stack.push_back(static_cast<std::int32_t>(k));
    }
  }
  if (reached != walkable) return "walkable tiles not connected";
  return {};
}

TEST(GeneratedFloors, KeepTheLayoutRulesForEverySeed) {
  using c = roominf_t;
  const RowCase rows[] = {
      {"built-in", room_row()},
      {"3 x 3, rooms 3..5 up to 2 x 2",
       room_row({{c::block_cols, 3}, {c::block_rows, 3}, {c::rooms_lo, 3}, {c::rooms_hi, 5}})},
      {"6 x 4, rooms at least 2 x 1 (orphans)",
       room_row({{c::block_cols, 6}, {c::block_rows, 4}, {c::room_min_w, 2}, {c::room_max_w, 3},
                 {c::rooms_lo, 3}, {c::rooms_hi, 4}})},
      {"cell min = max", room_row({{c::cell_min_w, 11}, {c::cell_max_w, 11}, {c::cell_min_h, 9}, {c::cell_max_h, 9}})},
      {"area exactly min - 3",
       room_row({{c::cell_min_w, 10}, {c::cell_max_w, 13}, {c::area_min_w, 7}, {c::cell_min_h, 9},
                 {c::cell_max_h, 12}, {c::area_min_h, 6}})},
      {"rooms 9..6", room_row({{c::rooms_lo, 9}, {c::rooms_hi, 6}})},
  };
  for (const RowCase& rc : rows) {
    std::int32_t most_attempts = 0, most_repeats = 0;
    for (std::uint32_t s = 1; s <= kSeeds; ++s) {
      const floor_seed_t seed = testsupport::seed_of(s * 2654435761u, s, ~s, 0x9e3779b9u);
      // The room count is drawn from an engine of its own. Drawing it from rng would shift every
      // later number, and the floor would no longer match the one CreateRogueMap builds from this
      // seed.
      xorshift128_t scratch = engine_from(seed);
      const std::int32_t lo = rc.row.at(c::rooms_lo), hi = rc.row.at(c::rooms_hi);
      // Equal limits use no draw. For the row with 9 and 6 the limits are swapped, so the count
      // lies between 6 and 9.
      const std::int32_t wanted = lo == hi ? lo : rogue_draw(scratch, std::min(lo, hi), std::max(lo, hi));
      // The three steps as the floor build runs them, keeping the layout.
      CRogueMap map;
      xorshift128_t rng = engine_from(seed);
      // SplitRect, SetPass and SetTip share one engine and each works on what the one before left
      // in the map. Another order, or one more draw in between, gives a different floor for the
      // same seed.
      ASSERT_TRUE(map.SplitRect(wanted, wanted, rc.row.at(c::block_cols), rc.row.at(c::block_rows),
                                rc.row.at(c::room_min_w), rc.row.at(c::room_min_h), rc.row.at(c::room_max_w),
                                rc.row.at(c::room_max_h), rng))
          << rc.name << " seed " << s;
      const std::int32_t attempts = map.stats.split_attempts;
      ASSERT_TRUE(map.SetPass(rng)) << rc.name << " seed " << s;
      tip_layout_t lay;
      ASSERT_TRUE(map.SetTip(rc.row.at(c::cell_min_w), rc.row.at(c::cell_min_h), rc.row.at(c::cell_max_w),
                             rc.row.at(c::cell_max_h), rc.row.at(c::area_min_w), rc.row.at(c::area_min_h), rng, &lay))
          << rc.name << " seed " << s;
      const std::string fault = check_floor(map, rc.row, wanted, lay);
      ASSERT_EQ(fault, "") << rc.name << " seed " << s;
      most_attempts = std::max(most_attempts, attempts);
      most_repeats = std::max(most_repeats, map.stats.tip_repeats_max);

      // The floor build gives the same floor and leaves floor_random there.
      if (s % 50 == 1) {
        // Done for seeds 1, 51, 101 and so on. The text shows the kind and room of each tile, so
        // equal text means the same walls, passages and rooms.
        CRogueMap built;
        CreateRogueMap(0, seed, make_room_rows({rc.row}))(built);
        EXPECT_EQ(testsupport::tile_text(built), testsupport::tile_text(map)) << rc.name << " seed " << s;
        // The global generator has to end where rng ended, so whatever draws from it after a floor
        // build continues the same sequence.
        EXPECT_EQ(global_xorshift_state().w, rng.w);
      }
    }
    std::printf("[ floors   ] %-40s %u seeds: SplitRect layouts at most %d, SetTip area draws at most %d\n", rc.name,
                kSeeds, most_attempts, most_repeats);
  }
}

}  // namespace
}  // namespace varune::stratum

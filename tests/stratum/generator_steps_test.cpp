// The three generator steps on small hand-made block plans.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "stratum/rogue_map.h"
#include "tests/support/log_capture.h"

namespace varune::ROGUE {
namespace VARUNE_TEST_NS {

// A plan from rows of characters: '.' empty, '+' junction, '1'-'9' blocks
// of that room (the rooms' rectangles are derived).
CRogueMap plan(const std::vector<std::string>& rows) {
  CRogueMap map;
  // The first row sets the width for all, so the rows must be non-empty and equally long.
  map.block_rows = static_cast<std::int32_t>(rows.size());
  map.block_cols = static_cast<std::int32_t>(rows[0].size());
  map.blocks.assign(rows.size() * rows[0].size(), RogueBlock{});
  for (std::int32_t y = 0; y < map.block_rows; ++y) {
    for (std::int32_t x = 0; x < map.block_cols; ++x) {
      const char c = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      RogueBlock& b = map.blocks[static_cast<std::size_t>(map.block_index(x, y))];
      if (c == '.') b.InitBlock(BLOCK_EMPTY, -1);
      if (c == '+') b.InitBlock(BLOCK_JUNCTION, -1);
      if (c >= '1' && c <= '9') {
        const std::int32_t room = c - '0';
        b.InitBlock(BLOCK_ROOM, room);
        // The scan runs row by row, so a room's first block supplies the left and top of its
        // rectangle; the size starts at 0 and grows below. New entries copy this corner, so the
        // digits have to appear in ascending order: a '2' met before any '1' would give room 1 the
        // corner of room 2.
        if (map.rooms.size() < static_cast<std::size_t>(room)) map.rooms.resize(static_cast<std::size_t>(room), {x, y, 0, 0});
        RogueRoom& r = map.rooms[static_cast<std::size_t>(room - 1)];
        r.w = std::max(r.w, x - r.x + 1);
        r.h = std::max(r.h, y - r.y + 1);
      }
    }
  }
  return map;
}

std::vector<std::int32_t> sides(const CRogueMap& map, std::int32_t x, std::int32_t y) {
  const RogueBlock& b = map.blocks[static_cast<std::size_t>(map.block_index(x, y))];
  // The order is left, top, right, bottom. In the results below 9 is a closed side, 0 an undecided
  // one, 3 a side between blocks of one room, and 2 and 10 are the two halves of one opening.
  return {b.side[0], b.side[1], b.side[2], b.side[3]};
}

// The first engine from (s, 2, 3, 4), s = 1, 2, ... whose first random
// number r gives r % 3 == want.
xorshift128_t engine_with_first_mod3(std::int32_t want) {
  for (std::uint32_t s = 1;; ++s) {
    xorshift128_t e{s, 2, 3, 4};
    // The draw is made on a copy, so the returned engine still has r ahead of it. For a want
    // outside 0 to 2 no remainder would match and the search would not end.
    xorshift128_t probe = e;
    if (rogue_draw(probe, 0, INT_MAX) % 3 == want) return e;
  }
}

TEST(SplitRect, ARoomThatDoesNotFitLeavesAJunction) {
  xorshift128_t rng = engine_with_first_mod3(2);
  xorshift128_t one_step = rng;
  one_step.next();
  CRogueMap map;
  // One block, rooms at least two blocks wide: the placement fails.
  ASSERT_TRUE(map.SplitRect(0, 1, 1, 1, 2, 1, 3, 3, rng));
  ASSERT_EQ(map.blocks.size(), 1u);
  // Remainder 2 asks for a room, but the narrowest one allowed is wider than the grid. The lower
  // limit of 0 rooms lets the roomless layout count as a success.
  EXPECT_EQ(map.blocks[0].kind, BLOCK_JUNCTION);
  EXPECT_EQ(map.blocks[0].room, -1);
  EXPECT_TRUE(map.rooms.empty());
  EXPECT_EQ(rng.w, one_step.w) << "no size was drawn";
}

TEST(SplitRect, LayoutsRepeatOnTheSameStreamUntilTheRoomsCome) {
  // The published start words: r mod 3 = 0, 0, 1, 0, 0, 2.
  xorshift128_t probe;
  std::vector<std::int32_t> mods;
  // The probe starts from the same state as `rng` below and so foretells its choices. At least one
  // room is required, so the layouts for remainders 0 and 1 are rejected and the sixth draw,
  // remainder 2, places it.
  for (int i = 0; i < 6; ++i) mods.push_back(rogue_draw(probe, 0, INT_MAX) % 3);
  ASSERT_EQ(mods, (std::vector<std::int32_t>{0, 0, 1, 0, 0, 2}));
  xorshift128_t rng;
  CRogueMap map;
  ASSERT_TRUE(map.SplitRect(1, 1, 1, 1, 1, 1, 1, 1, rng));
  EXPECT_EQ(map.stats.split_attempts, 6);
  EXPECT_EQ(map.rooms, (std::vector<RogueRoom>{{0, 0, 1, 1}}));
  EXPECT_EQ(rng.w, probe.w) << "six draws, no size draw";
}

TEST(SplitRect, RefusesGridsThatCannotHoldTheRooms) {
  struct Case {
    const char* what;
    std::int32_t rooms, cols, rows, min_w, min_h, max_w, max_h;
  };
  // Nine rooms of 4 blocks need 36 of the 25. The case with both sizes negative matters because -5
  // x -5 is 25 again: a check of the product alone would accept it.
  for (const Case c : {Case{"9 rooms of 2 x 2 on 5 x 5", 9, 5, 5, 2, 2, 2, 2}, Case{"no column", 0, 0, 5, 1, 1, 2, 2},
                       Case{"negative rows", 0, 3, -2, 1, 1, 2, 2}, Case{"both negative", 1, -5, -5, 1, 1, 2, 2},
                       Case{"room min 0", 1, 5, 5, 0, 1, 2, 2}, Case{"room max 0", 1, 5, 5, 1, 1, 2, 0}}) {
    xorshift128_t rng;
    CRogueMap map;
    EXPECT_FALSE(map.SplitRect(c.rooms, c.rooms, c.cols, c.rows, c.min_w, c.min_h, c.max_w, c.max_h, rng)) << c.what;
    // A step moves y into x, so an unchanged first word shows that the grid was refused before the
    // stream was touched.
    EXPECT_EQ(rng.x, xorshift128_t{}.x) << c.what << ": no draw";
  }
}

TEST(SetPass, ALoneBlockEndsWalledOnEverySide) {
  CRogueMap map = plan({"...", ".+.", "..."});
  xorshift128_t rng;
  EXPECT_TRUE(map.SetPass(rng));
  EXPECT_EQ(sides(map, 1, 1), (std::vector<std::int32_t>{9, 9, 9, 9}));
  EXPECT_EQ(rng.x, xorshift128_t{}.x);
}

TEST(SetPass, DeadEndsAreBridgedThroughAnEmptyBlockFirst) {
  // The top corners are walled on three sides; the empty block between
  // them leads from one dead end to the other.
  CRogueMap map = plan({"+.+", "+++"});
  xorshift128_t rng;
  xorshift128_t one = rng;
  one.next();
  ASSERT_TRUE(map.FixDeadEnds(rng));
  EXPECT_EQ(map.blocks[1].kind, BLOCK_JUNCTION);
  EXPECT_EQ(rng.w, one.w) << "one path found, one draw";
  // The right side was closed while its neighbour was empty; with the bridge in place it is
  // undecided again.
  EXPECT_EQ(sides(map, 0, 0), (std::vector<std::int32_t>{9, 9, 0, 0})) << "no side decided yet";
  // In a single row a block beside an empty one is closed on all four
  // sides: no dead end, nothing bridged.
  CRogueMap row = plan({"+.+"});
  ASSERT_TRUE(row.FixDeadEnds(rng));
  EXPECT_EQ(row.blocks[1].kind, BLOCK_EMPTY);
  EXPECT_EQ(rng.w, one.w);
}

TEST(SetPass, DeadEndsOpenTowardsTheirNeighbourWithoutDraws) {
  // A line: the end is a dead end and opens; then the middle is one.
  CRogueMap map = plan({"+++"});
  xorshift128_t rng;
  ASSERT_TRUE(map.SetPass(rng));
  // The left end can open to the right only, so it gets 2 there and the middle block gets 10 on
  // its left. That leaves the middle one undecided side; it opens too, which gives the last block
  // its 10.
  EXPECT_EQ(sides(map, 0, 0), (std::vector<std::int32_t>{9, 9, 2, 9}));
  EXPECT_EQ(sides(map, 1, 0), (std::vector<std::int32_t>{10, 9, 2, 9}));
  EXPECT_EQ(sides(map, 2, 0), (std::vector<std::int32_t>{10, 9, 9, 9}));
  EXPECT_EQ(rng.x, xorshift128_t{}.x);
}

TEST(SetPass, BlocksOfOneRoomShareTheirSides) {
  CRogueMap map = plan({"11+"});
  ASSERT_TRUE(map.InitSides());
  EXPECT_EQ(sides(map, 0, 0), (std::vector<std::int32_t>{9, 9, 3, 9}));
  // Two blocks in a row have 6 outer sides: two tops, two bottoms and the two ends. The right end
  // faces the junction, so 5 are closed. The inner sides marked 3 do not count.
  EXPECT_EQ(map.CountRoomSides(1), 5);
  EXPECT_TRUE(map.IsDeadEndRoom(1)) << "all perimeter sides but one are closed";
  EXPECT_EQ(map.CountRoomSides(2), -1);
  EXPECT_FALSE(map.IsDeadEndRoom(2));
  xorshift128_t rng;
  ASSERT_TRUE(map.SetPass(rng));
  // The room was a dead end and opened from its block with an open side.
  EXPECT_EQ(sides(map, 0, 0), (std::vector<std::int32_t>{9, 9, 3, 9}));
  EXPECT_EQ(sides(map, 1, 0), (std::vector<std::int32_t>{3, 9, 2, 9}));
  EXPECT_EQ(sides(map, 2, 0), (std::vector<std::int32_t>{10, 9, 9, 9}));
  EXPECT_EQ(rng.x, xorshift128_t{}.x);
}

TEST(SetPass, DistancesFollowOpenSides) {
  // Two columns of junctions, every side open: closing the two upper
  // crossings leaves the top blocks five steps apart, the third splits them.
  CRogueMap map = plan({"++", "++", "++"});
  map.InitSides();
  for (RogueBlock& b : map.blocks)
    for (std::int32_t& s : b.side)
      if (s == 0) s = BLOCK_JUNCTION;
  EXPECT_EQ(map.BlockDistance(0, 0, 1, 0), 1);
  // A crossing is stored twice, once in each block, so both records are closed together. The index
  // is y * 2 + x here: 0 and 1 are the top row, 4 and 5 the bottom one.
  map.blocks[0].side[SIDE_RIGHT] = map.blocks[1].side[SIDE_LEFT] = SIDE_WALL;
  map.blocks[2].side[SIDE_RIGHT] = map.blocks[3].side[SIDE_LEFT] = SIDE_WALL;
  // The way now leads down the left column, across the bottom row and up the right column: 2 + 1 +
  // 2 steps.
  EXPECT_EQ(map.BlockDistance(0, 0, 1, 0), 5);
  EXPECT_EQ(map.BlockDistance(1, 0, 0, 0), 5);
  map.blocks[4].side[SIDE_RIGHT] = map.blocks[5].side[SIDE_LEFT] = SIDE_WALL;
  // INT_MAX stands for "no open way". CountGroups leaves a group number in the blocks' marks, and
  // block 1 falls into the second group.
  EXPECT_EQ(map.BlockDistance(0, 0, 1, 0), INT_MAX);
  EXPECT_EQ(map.CountGroups(), 2);
  EXPECT_EQ(map.blocks[1].mark, 2);
}

TEST(SetTip, SizesBelowSevenAreRaisedAndTheAreaLowered) {
  CRogueMap map = plan({"1"});
  map.InitSides();
  xorshift128_t rng;
  tip_layout_t layout;
  // Area 20 with cells of 13: lowered to 9, which a 13-tile block can hold.
  ASSERT_TRUE(map.SetTip(13, 3, 13, 3, 20, 1, rng, &layout));
  // One tile is added to the blocks' total in each direction: 13 + 1 across, and 7 + 1 down after
  // the height of 3 was raised to 7.
  EXPECT_EQ(map.width, 14);
  EXPECT_EQ(map.height, 8);
  EXPECT_EQ(layout.col_w, (std::vector<std::int32_t>{13}));
  EXPECT_EQ(layout.row_h, (std::vector<std::int32_t>{7}));
  EXPECT_GE(map.room_areas[0].w, 9);
  EXPECT_GE(map.room_areas[0].h, 3);
  for (std::int32_t x = 0; x < map.width; ++x)
    EXPECT_EQ(map.tiles[static_cast<std::size_t>(map.width * (map.height - 1) + x)].kind, TILE_WALL);
}

TEST(SetTip, NeighbouringJunctionsMeetOnTheWallColumn) {
  CRogueMap map = plan({"++"});
  map.InitSides();
  map.blocks[0].side[SIDE_RIGHT] = BLOCK_JUNCTION;
  map.blocks[1].side[SIDE_LEFT] = SIDE_ENTERED;
  for (std::uint32_t s = 1; s <= 30; ++s) {
    xorshift128_t rng{s, 7, 7, 7};
    // One map is laid out 30 times, so each call has to start from fresh tiles; a corridor left by
    // the previous seed would turn up in `got`.
    ASSERT_TRUE(map.SetTip(10, 10, 10, 10, 6, 6, rng));
    const tile_point_t a = map.blocks[0].anchor[SIDE_RIGHT];
    const tile_point_t b = map.blocks[1].anchor[SIDE_LEFT];
    EXPECT_EQ(map.blocks[0].anchor[SIDE_TOP], a) << "a junction has one point";
    // The corridor runs level from a to column 10, along that column, then level to b. With a =
    // (4, 3) and b = (15, 6) that is 7 tiles on row 3, 6 on row 6 and 4 in the column. The two
    // bends are counted twice, and the set reduces the total to 15.
    std::set<std::pair<int, int>> want;
    for (int x = a.x; x <= 10; ++x) want.insert({x, a.y});
    for (int x = 10; x <= b.x; ++x) want.insert({x, b.y});
    for (int y = std::min(a.y, b.y); y <= std::max(a.y, b.y); ++y) want.insert({10, y});
    std::set<std::pair<int, int>> got;
    for (std::int32_t y = 0; y < map.height; ++y)
      for (std::int32_t x = 0; x < map.width; ++x) {
        const RogueTile& t = map.tiles[static_cast<std::size_t>(y * map.width + x)];
        if (t.kind == TILE_PASSAGE) {
          got.insert({x, y});
          EXPECT_EQ(t.room, -1);
          EXPECT_EQ(t.walkable, 1);
          EXPECT_EQ(t.block, x > 10 ? 1 : 0) << "the wall column is drawn last, for the left block";
        }
      }
    EXPECT_EQ(got, want) << "seed " << s;
    EXPECT_GE(a.x, 2);
    EXPECT_LE(a.x, 8);
    EXPECT_GE(b.x, 13);
  }
}

TEST(SetTip, OneRoomOverTwoBlocksGetsNoCorridorInside) {
  CRogueMap map = plan({"11"});
  map.InitSides();
  xorshift128_t rng;
  ASSERT_TRUE(map.SetTip(10, 10, 12, 12, 6, 6, rng));
  const room_area_t a = map.room_areas[0];
  for (std::int32_t y = 0; y < map.height; ++y)
    for (std::int32_t x = 0; x < map.width; ++x) {
      const RogueTile& t = map.tiles[static_cast<std::size_t>(y * map.width + x)];
      const bool in = x >= a.x && x < a.x + a.w && y >= a.y && y < a.y + a.h;
      EXPECT_EQ(t.kind, in ? TILE_ROOM : TILE_WALL) << x << "," << y;
      if (in) {
        EXPECT_EQ(t.block, 0);
      }
    }
  // Doors sit one tile outside the area, inside its edge range and the block.
  const RogueBlock& left = map.blocks[0];
  EXPECT_EQ(left.anchor[SIDE_LEFT].x, a.x - 1);
  // The strict bounds keep the door off the area's corner rows: with a.y = 3 and a.h = 6 it may
  // sit in rows 4 to 7.
  EXPECT_GT(left.anchor[SIDE_LEFT].y, a.y);
  EXPECT_LT(left.anchor[SIDE_LEFT].y, a.y + a.h - 1);
  EXPECT_EQ(left.anchor[SIDE_TOP].y, a.y - 1);
  EXPECT_EQ(map.blocks[1].anchor[SIDE_RIGHT].x, a.x + a.w);
  EXPECT_EQ(map.blocks[1].anchor[SIDE_BOTTOM].y, a.y + a.h);
  EXPECT_EQ(left.anchor[SIDE_RIGHT].x, -1) << "no anchor between blocks of one room";
}

TEST(SetTip, FillingPastTheGridIsClippedAndLogged) {
  CRogueMap map;
  map.width = 4;
  map.height = 3;
  map.tiles.assign(12, RogueTile{});
  testsupport::LogCapture log;
  // Both corners are inclusive, so 3 x 3 tiles are asked for and the four from (0, 0) to (1, 1)
  // lie on the grid.
  map.FillTiles(-1, -1, 1, 1, corridor_tile(5));
  EXPECT_TRUE(log.contains("FillTiles: (-1, -1)-(1, 1) reaches outside the 4 x 3 tiles")) << log.utf8();
  int written = 0;
  for (const RogueTile& t : map.tiles) written += t.kind == TILE_PASSAGE ? 1 : 0;
  EXPECT_EQ(written, 4);
  // With 4 tiles to a row, index 5 is (1, 1), the last tile inside the rectangle, and index 2 is
  // (2, 0), just right of it.
  EXPECT_EQ(map.tiles[5].kind, TILE_PASSAGE);
  EXPECT_EQ(map.tiles[2].kind, TILE_WALL);
  map.FillTiles(9, 9, 12, 12, corridor_tile(5));
  written = 0;
  for (const RogueTile& t : map.tiles) written += t.kind == TILE_PASSAGE ? 1 : 0;
  EXPECT_EQ(written, 4);
}

TEST(SetTip, AGridWithoutBlocksFails) {
  CRogueMap map;
  xorshift128_t rng;
  EXPECT_FALSE(map.SetTip(10, 10, 13, 13, 6, 6, rng));
}

}  // namespace
}  // namespace varune::ROGUE

/*
 * Pins the text form of a floor line by line: the block plan of maps put together by hand, and the
 * tile grid of a floor built from a drawing. rogue_map_lines and floor_grid_lines return the
 * lines, and the matching dump calls must log those same lines, each ended by CR LF.
 * dump_floor_grid logs the plan before the grid, so its log is the two lists joined. A LogCapture
 * has to exist before the dump whose output it is to hold.
 */
#include "stratum/floor_dump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stratum/floor.h"
#include "tests/stratum/floor_fixture.h"
#include "tests/support/ascii_floor.h"
#include "tests/support/log_capture.h"

namespace varune::stratum {
namespace VARUNE_TEST_NS {

using namespace ROGUE;

// The map needs its grid size and its blocks first, since the block is found by its index. The
// four sides go left, up, right, down, so {9, 9, 3, 2} links to the right and downwards; 9 stands
// on the sides that draw no link. sides must hold at least four values.
void set_block(CRogueMap& map, std::int32_t x, std::int32_t y, std::int32_t kind, std::int32_t room,
               std::vector<std::int32_t> sides) {
  RogueBlock& b = map.blocks[static_cast<std::size_t>(map.block_index(x, y))];
  b.InitBlock(kind, room);
  for (int s = 0; s < 4; ++s) b.side[s] = sides[static_cast<std::size_t>(s)];
}

TEST(BlockPlan, RoomsJunctionsAndLinksInTwoLinesPerRow) {
  CRogueMap map;
  map.block_cols = 3;
  map.block_rows = 2;
  map.blocks.resize(6);
  // Room numbers count from one, so the blocks marked 7 belong to rooms[6]. The six entries before
  // it stay empty but still count in "room: 7".
  map.rooms.resize(7);
  map.rooms[6] = {0, 0, 2, 1};
  set_block(map, 0, 0, BLOCK_ROOM, 7, {9, 9, 3, 2});
  set_block(map, 1, 0, BLOCK_ROOM, 7, {3, 9, 2, 9});
  set_block(map, 2, 0, BLOCK_JUNCTION, -1, {10, 9, 9, 2});
  set_block(map, 0, 1, BLOCK_JUNCTION, -1, {9, 10, 9, 9});
  set_block(map, 1, 1, BLOCK_EMPTY, -1, {9, 9, 9, 9});
  set_block(map, 2, 1, BLOCK_JUNCTION, -1, {9, 2, 9, 9});
  // A block takes six characters, three for itself and three for the gap to its right. Side 3
  // between the two room blocks fills the gap with the room number, and the link to the junction
  // draws dashes: 007007, then 007---, then -+- and a blank gap. The second line of a row holds
  // the links downwards.
  const std::vector<std::string> want = {
      "---------------------------------",
      "room: 7",
      "rink: 1",
      "",
      "007007007----+-   ",
      " |           |    ",
      "-+-         -+-   ",
      "                  ",
  };
  EXPECT_EQ(rogue_map_lines(map), want);

  testsupport::LogCapture log;
  dump_rogue_map(map);
  std::string joined;
  for (const std::string& line : want) joined += line + "\r\n";
  EXPECT_EQ(log.utf8(), joined);
}

TEST(BlockPlan, OneSidedLinksAndUnknownKinds) {
  CRogueMap map;
  map.block_cols = 2;
  map.block_rows = 2;
  map.blocks.resize(4);
  set_block(map, 0, 0, 0, 0, {9, 9, 9, 2});
  set_block(map, 1, 0, BLOCK_JUNCTION, -1, {2, 9, 9, 9});
  set_block(map, 0, 1, BLOCK_JUNCTION, -1, {9, 9, 9, 9});
  set_block(map, 1, 1, BLOCK_JUNCTION, -1, {9, 2, 9, 9});
  // The top-left block and the one below it form one group and the two on the right one each,
  // hence 3. A link set on one side only is drawn as a half: the dash next to the right block, '
  // below the upper block that has the link, and , above the lower one.
  const std::vector<std::string> want = {
      // The groups follow each block's own sides: the top-left block reaches
      // the one below it, the others only reach blocks already marked.
      "---------------------------------", "room: 0", "rink: 3", "",
      "\\\\\\  --+-   ",
      " '     ,    ",
      "-+-   -+-   ",
      "            ",
  };
  EXPECT_EQ(rogue_map_lines(map), want);
}

// A room of 2 x 2 blocks fills its middle (the second line's diagonal
// part) only when the block diagonally below right is off the last column
// and the last row.
TEST(BlockPlan, ARoomOfFourBlocksFillsItsMiddleOnlyOffTheLastColumnAndRow) {
  struct case_t {
    const char* where;
    std::int32_t cols, rows, x, y;  // the map and the room's top left block
    std::vector<std::string> plan;  // the block rows' lines
  };
  const case_t cases[] = {
      {"inside", 3, 3, 0, 0,
       {"001001001         ",  //
        "001001001         ",  //
        "001001001         ",  //
        "                  ",  //
        "                  ",  //
        "                  "}},
      {"against the right edge", 3, 4, 1, 1,
       {"                  ",  //
        "                  ",  //
        "      001001001   ",  //
        "      001   001   ",  //
        "      001001001   ",  //
        "                  ",  //
        "                  ",  //
        "                  "}},
      {"against the bottom edge", 4, 3, 1, 1,
       {"                        ",  //
        "                        ",  //
        "      001001001         ",  //
        "      001   001         ",  //
        "      001001001         ",  //
        "                        "}},
      {"in the bottom right corner", 2, 2, 0, 0,
       {"001001001   ",  //
        "001   001   ",  //
        "001001001   ",  //
        "            "}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.where);
    CRogueMap map;
    map.block_cols = c.cols;
    map.block_rows = c.rows;
    map.blocks.resize(static_cast<std::size_t>(c.cols * c.rows));
    for (std::int32_t y = 0; y < c.rows; ++y)
      for (std::int32_t x = 0; x < c.cols; ++x) set_block(map, x, y, BLOCK_EMPTY, -1, {9, 9, 9, 9});
    map.rooms = {{c.x, c.y, 2, 2}};
    // Side 3 joins the four blocks to each other and every outer side is 9, so the drawing holds
    // nothing but the room.
    set_block(map, c.x, c.y, BLOCK_ROOM, 1, {9, 9, 3, 3});
    set_block(map, c.x + 1, c.y, BLOCK_ROOM, 1, {3, 9, 9, 3});
    set_block(map, c.x, c.y + 1, BLOCK_ROOM, 1, {9, 3, 3, 9});
    set_block(map, c.x + 1, c.y + 1, BLOCK_ROOM, 1, {3, 3, 9, 9});
    const std::vector<std::string> lines = rogue_map_lines(map);
    ASSERT_EQ(lines.size(), 4u + 2u * static_cast<std::size_t>(c.rows));
    // The first four lines are the header, whose counts do not matter here. The size check above
    // makes begin() + 4 valid: three rows give 4 + 2 * 3 = 10 lines.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()), c.plan);
  }
}

TEST(BlockPlan, AMapWithoutBlocksWritesNothing) {
  CRogueMap map;
  testsupport::LogCapture log;
  dump_rogue_map(map);
  // Not even the header with its zero counts is written.
  EXPECT_TRUE(rogue_map_lines(map).empty());
  EXPECT_EQ(log.utf8(), "");
}


TEST(CellGridDump, RoomSevenIsZeroZeroSevenInThePlanAndSixInTheGrid) {
  // Rooms 1 to 7; the room of seven tiles ends the row.
  stratum::floor_holder_t holder;
  ASSERT_TRUE(holder.build(testsupport::seed_of(1, 2, 3, 4), 0, 0,
                           testsupport::ascii_floor({
                               "###############",
                               "#1#2#3#4#5#6#7#",
                               "#.x.#######7777",
                               "###############",
                           })));
  stratum::implement_t& f = *holder.get();
  testsupport::LogCapture log;
  dump_floor_grid(f);
  const std::vector<std::string> plan = rogue_map_lines(*f.map);
  // Four header lines and the two lines of one block row, so plan[4] below can be read.
  ASSERT_GE(plan.size(), 6u);
  EXPECT_EQ(plan[1], "room: 7");
  EXPECT_NE(plan[4].find("007"), std::string::npos);
  const std::vector<std::string> grid = floor_grid_lines(f);
  // The header gives width and height. The grid prints the room's index, one less than its number
  // in the drawing, and passages come out as blanks.
  const std::vector<std::string> want = {
      "grid        15 4",
      "        ###############",
      "        #0#1#2#3#4#5#6#",
      "        # X #######6666",
      "        ###############",
  };
  EXPECT_EQ(grid, want);
  std::string joined;
  for (const std::string& line : plan) joined += line + "\r\n";
  for (const std::string& line : want) joined += line + "\r\n";
  EXPECT_EQ(log.utf8(), joined);

  // Without blocks the plan is left out and the grid is still written.
  f.map->blocks.clear();
  log.clear();
  dump_floor_grid(f);
  // rfind with position 0 matches only at the very start, so any plan line before the grid header
  // would fail this.
  EXPECT_EQ(log.utf8().rfind("grid        15 4\r\n", 0), 0u);
}

}  // namespace
}  // namespace varune::stratum

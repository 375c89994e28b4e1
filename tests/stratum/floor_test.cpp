// The floor object: rooms, exits, the holder's build rules, the floor state
// record, and the corridor table and routes on hand-made floors.
#include "stratum/floor.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/stratum/floor_fixture.h"
#include "tests/support/ascii_floor.h"
#include "tests/support/log_capture.h"

namespace varune::stratum {
namespace VARUNE_TEST_NS {

using testsupport::ascii_floor;
using testsupport::seed_of;

const floor_seed_t kSeed = seed_of(1, 2, 3, 4);

// The room of 10 x 8 starts at (2, 2), and the floor adds two columns on the right and three rows
// below it: 2 + 10 + 2 = 14 and 2 + 8 + 3 = 13.
TEST(FloorObject, AnOpenFloorHasOneRoomAndTheHolderKeepsTheFirstFloor) {
  floor_holder_t holder;
  ASSERT_TRUE(holder.build(kSeed, 11, 22, CreateOpenMap(10, 8)));
  // The reference stays good through the second build below, because a holder that has a floor
  // refuses to replace it.
  implement_t& f = *holder.get();
  EXPECT_EQ(f.width, 14u);
  EXPECT_EQ(f.height, 13u);
  EXPECT_EQ(f.cell_count, 14u * 13u);
  EXPECT_EQ(floor_width, 14u);
  EXPECT_EQ(floor_height, 13u);
  EXPECT_EQ(floor_cell_count, 182u);
  ASSERT_EQ(f.room_count, 1u);
  EXPECT_EQ(f.room_rect(0), (cell_rect_t{2, 2, 12, 10}));
  EXPECT_TRUE(f.room_exit_cells(0).empty());
  // An index at or past room_count is answered with an empty rectangle or an empty exit list, so
  // callers may ask without checking first.
  EXPECT_EQ(f.room_rect(f.room_count), (cell_rect_t{0, 0, 0, 0}));
  EXPECT_TRUE(f.room_exit_cells(5).empty());
  EXPECT_EQ(f.owner_a, 11u);
  EXPECT_EQ(f.owner_b, 22u);
  EXPECT_EQ(f.current_room, -1);
  // A new floor starts dirty, so the first call of state_record has to write the record.
  EXPECT_TRUE(f.state_dirty);
  // Cells beyond the floor read the off-floor record.
  EXPECT_EQ(&f.cell_at(static_cast<grid_no>(f.cell_count)), &off_floor_cell);
  EXPECT_EQ(&f.cell_at(-1), &off_floor_cell);
  // The point form has to check the column by itself: (14, 0) would turn into index 14, which is
  // the valid cell (0, 1) on a floor 14 wide.
  EXPECT_EQ(&f.cell_at(int_point_t{14, 0}), &off_floor_cell);
  EXPECT_EQ(off_floor_cell.kind, ROGUE::TILE_WALL);
  EXPECT_EQ(off_floor_cell.room, -1);
  EXPECT_EQ(off_floor_cell.block, -1);

  testsupport::LogCapture log;
  EXPECT_FALSE(holder.build(kSeed, 0, 0, CreateOpenMap(3, 3)));
  EXPECT_EQ(holder.get(), &f);
  EXPECT_EQ(f.width, 14u);
  EXPECT_EQ(floor_width, 14u) << "a refused build leaves the program-wide size alone";
}

TEST(FloorObject, AGeneratorThatThrowsLeavesTheHolderEmpty) {
  testsupport::LogCapture log;
  floor_holder_t holder;
  // The exception must not leave build: it comes back as false, with its text in the log.
  EXPECT_FALSE(holder.build(kSeed, 0, 0, [](ROGUE::CRogueMap&) { throw std::domain_error(rogue_map_error); }));
  EXPECT_FALSE(holder);
  EXPECT_TRUE(log.contains(rogue_map_error));
  // An empty holder can still be asked for cells and answers with the same shared record as a
  // floor does beyond its edge.
  EXPECT_EQ(&holder.cell_at(0), &off_floor_cell);
  // A map whose tiles do not cover its size is refused the same way.
  EXPECT_FALSE(holder.build(kSeed, 0, 0, [](ROGUE::CRogueMap& m) {
    // The size asks for 25 tiles while the tile list is still empty.
    m.width = 5;
    m.height = 5;
  }));
  EXPECT_FALSE(holder);
  // And the holder can build afterwards.
  EXPECT_TRUE(holder.build(kSeed, 0, 0, CreateOpenMap(4, 4)));
}

TEST(FloorObject, RoomsOfCellsAndTheProgramWideSizeFollowTheLastBuild) {
  floor_holder_t a;
  ASSERT_TRUE(a.build(kSeed, 0, 0,
                      ascii_floor({
                          "##########",
                          "#11#22#33#",
                          "#11.22.33#",
                          "##########",
                      })));
  const implement_t& f = *a.get();
  EXPECT_EQ(f.room_count, 3u);
  EXPECT_EQ(f.room_of_cell(f.cell_of({3, 2})), -1) << "corridor";
  EXPECT_EQ(f.room_of_cell(f.cell_of({0, 0})), -1) << "wall";
  EXPECT_EQ(f.room_of_cell(f.cell_of({7, 1})), 2) << "room 3";
  EXPECT_EQ(f.room_of_cell(-1), -1);
  EXPECT_EQ(f.room_rect(2), (cell_rect_t{7, 1, 9, 3}));
  // One passage tile can be an exit of two rooms: (3, 2) touches room index 0 on its left and room
  // index 1 on its right, so it appears in both lists.
  EXPECT_EQ(f.room_exit_cells(0), (std::vector<grid_no>{f.cell_of({3, 2})}));
  // Exits are sorted by cell number, here 2 * 10 + 3 = 23 before 26.
  EXPECT_EQ(f.room_exit_cells(1), (std::vector<grid_no>{f.cell_of({3, 2}), f.cell_of({6, 2})}));
  EXPECT_EQ(floor_width, 10u);
  floor_holder_t b;
  // The program-wide size now belongs to b although a is still alive. Code that works on a certain
  // floor must take width and height from that floor.
  ASSERT_TRUE(b.build_floor(kSeed, 0, 0, 3, 0, nullptr));
  EXPECT_EQ(floor_width, 25u);
  EXPECT_EQ(floor_height, 20u);
}

TEST(FloorObject, BuildFloorReportsTheOpenSize) {
  floor_holder_t open, generated;
  // Starts at -1 so that an untouched size cannot pass for a written one; the generated floor must
  // write (0, 0) over the 10 x 8 left from the open floor.
  int_point_t size{-1, -1};
  // The row is picked by its key: 7 here matches the 7 passed to build_floor, which makes the open
  // size 10 x 8.
  const room_rows_t rows = make_room_rows(
      {testsupport::room_row({{roominf_t::key, 7}, {roominf_t::open_w, 10}, {roominf_t::open_h, 8}})});
  ASSERT_TRUE(open.build_floor(kSeed, 0, 0, 1, 7, &size, rows));
  EXPECT_EQ(size, (int_point_t{10, 8}));
  EXPECT_EQ(open->room_rect(0), (cell_rect_t{2, 2, 12, 10}));
  ASSERT_TRUE(generated.build_floor(kSeed, 0, 0, 0, 0, &size, make_room_rows({})));
  EXPECT_EQ(size, (int_point_t{0, 0}));
  EXPECT_GT(generated->room_count, 1u);
}

// --- The floor state record ---

std::uint32_t read_u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // Reads four bytes, lowest first; at + 3 must lie inside the record. The top byte is cast before
  // the shift because a byte is promoted to int, where a value of 128 or more shifted by 24 does
  // not fit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(FloorState, ARecordWrittenAndReadBackKeepsTheRadarFlags) {
  floor_holder_t holder;
  ASSERT_TRUE(holder.build_floor(kSeed, 0, 0, 0, 0, nullptr, make_room_rows({})));
  implement_t& f = *holder.get();
  for (std::size_t i = 0; i < f.map->tiles.size(); ++i) {
    // The flags run through 0 to 6, so tiles written or read in the wrong order show up as wrong
    // values.
    f.map->tiles[i].radar_flags = static_cast<std::uint32_t>(i % 7);
    f.map->tiles[i].reserved[3] = 0x5A;  // never saved
  }
  // A full copy, since the live map is spoiled further down and can no longer serve for
  // comparison.
  const ROGUE::CRogueMap before = *f.map;
  std::vector<std::uint8_t> record;
  f.write_floor_state(record);
  const std::size_t blocks = before.blocks.size(), rooms = before.rooms.size(), tiles = before.tiles.size();
  // The record is a 16-byte head, 60 bytes for each block, a 4-byte room count with 16 bytes for
  // each room, 12 bytes that end in the tile count, 25 bytes for each tile, then a 4-byte area
  // count with 16 bytes for each area. A change in any of these sizes makes older records
  // unreadable.
  ASSERT_EQ(record.size(), 16 + 60 * blocks + 4 + 16 * rooms + 12 + 25 * tiles + 4 + 16 * before.room_areas.size());
  EXPECT_EQ(read_u32(record, 0), 1u);
  EXPECT_EQ(read_u32(record, 12), blocks);
  // The tiles' bytes 17 to 24 are written as zero.
  const std::size_t first_tile = 16 + 60 * blocks + 4 + 16 * rooms + 12;
  for (std::size_t t = 0; t < tiles; ++t)
    for (std::size_t k = 17; k < 25; ++k) ASSERT_EQ(record[first_tile + 25 * t + k], 0) << t;

  // Flags, blocks and width are spoiled first, so the values checked below can only come from the
  // record.
  for (ROGUE::RogueTile& t : f.map->tiles) t.radar_flags = 0;
  f.map->blocks.clear();
  f.map->width = 3;
  ASSERT_TRUE(f.restore_floor_state(record));
  ASSERT_EQ(f.map->tiles.size(), tiles);
  for (std::size_t i = 0; i < tiles; ++i) {
    EXPECT_EQ(f.map->tiles[i].radar_flags, i % 7) << i;
    EXPECT_EQ(f.map->tiles[i].kind, before.tiles[i].kind) << i;
    // The 0x5A set before writing is gone: restoring replaces the whole tile and does not merge it
    // into the old one.
    EXPECT_EQ(f.map->tiles[i].reserved[3], 0) << i;
  }
  EXPECT_EQ(f.map->blocks.size(), blocks);
  EXPECT_EQ(f.map->rooms, before.rooms);
  EXPECT_EQ(f.map->room_areas, before.room_areas);
  EXPECT_EQ(f.map->width, before.width);
  // Restoring sets the program-wide size too, not just the floor's own map.
  EXPECT_EQ(floor_width, static_cast<std::uint32_t>(before.width));

  // The cached record is rebuilt only while the state is dirty.
  f.state_dirty = true;
  // Asking for the record writes it anew and clears the flag, so it has to be asked for while the
  // flag is set.
  const std::vector<std::uint8_t> cached = f.state_record();
  EXPECT_FALSE(f.state_dirty);
  EXPECT_EQ(cached, record);
  // Changing a tile directly does not set state_dirty. Code that changes saved data must set it,
  // or the next record still holds the old bytes.
  f.map->tiles[0].radar_flags = 1;
  EXPECT_EQ(f.state_record(), record) << "not dirty: the old bytes";
}

TEST(FloorState, RecordsThatDoNotAddUpAreRefusedAndTheFloorStays) {
  floor_holder_t holder;
  ASSERT_TRUE(holder.build(kSeed, 0, 0, CreateOpenMap(4, 3)));
  implement_t& f = *holder.get();
  std::vector<std::uint8_t> good;
  f.write_floor_state(good);
  // Offset of the tile count for a floor with one block and one room: 104. The 4 x 3 open floor is
  // 8 x 8 tiles, so the word there is 64 and the case below writes 63.
  const std::size_t tile_count_at = 16 + 60 + 4 + 16 + 8;
  // Gives a copy of the good record with one word replaced, lowest byte first, so that each case
  // breaks a single rule. at + 3 must lie inside the record.
  auto with_word = [&](std::size_t at, std::uint32_t v) {
    std::vector<std::uint8_t> r = good;
    for (int i = 0; i < 4; ++i) r[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return r;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> record;
  };
  // The counts are tested against the grid, the tile size and the bytes present. 0x7FFFFFFF blocks
  // of 60 bytes would overflow a 32-bit size, and 0xFFFFFFFF is -1 when read as signed.
  const Case cases[] = {
      {"truncated", std::vector<std::uint8_t>(good.begin(), good.end() - 5)},
      {"empty", {}},
      {"tile count not width x height", with_word(tile_count_at, read_u32(good, tile_count_at) - 1)},
      {"block count not the grid", with_word(4, 2)},
      {"a huge block count", with_word(12, 0x7FFFFFFF)},
      {"a negative room count", with_word(16 + 60, 0xFFFFFFFF)},
  };
  const ROGUE::CRogueMap before = *f.map;
  for (const Case& c : cases) {
    testsupport::LogCapture log;
    // Set after the good record was written, so the 2 is still there only if the refused restore
    // has left the tiles alone. All checks therefore have to come before the first change.
    f.map->tiles[5].radar_flags = 2;
    EXPECT_FALSE(f.restore_floor_state(c.record)) << c.what;
    EXPECT_TRUE(log.contains("the rebuilt floor is kept")) << c.what;
    EXPECT_EQ(f.map->tiles.size(), before.tiles.size()) << c.what;
    EXPECT_EQ(f.map->tiles[5].radar_flags, 2u) << c.what;
    EXPECT_EQ(f.map->blocks.size(), before.blocks.size()) << c.what;
  }
  // A different size that adds up is taken; cells go through cell_at.
  floor_holder_t other;
  ASSERT_TRUE(other.build(kSeed, 0, 0, CreateOpenMap(6, 2)));
  std::vector<std::uint8_t> wider;
  other->write_floor_state(wider);
  // 6 x 2 gives 10 x 7 = 70 tiles. Size and tiles come from the record, while the room rectangles
  // are those of the 4 x 3 floor, so the two no longer describe the same layout.
  ASSERT_TRUE(f.restore_floor_state(wider));
  EXPECT_EQ(f.width, 10u);
  EXPECT_EQ(f.height, 7u);
  EXPECT_EQ(f.cell_count, 70u);
  EXPECT_EQ(f.room_rect(0), (cell_rect_t{2, 2, 6, 5})) << "rooms stay as rebuilt";
  EXPECT_EQ(&f.cell_at(70), &off_floor_cell);
}

// --- Corridors and routes ---

std::vector<grid_no> cells(const implement_t& f, std::initializer_list<int_point_t> points) {
  // Keeps the order of the points given. To compare with an exit list they must be listed by
  // rising cell number, row by row.
  std::vector<grid_no> out;
  for (int_point_t p : points) out.push_back(f.cell_of(p));
  return out;
}

TEST(RouteGraph, ARoomCrossingWinsOverAParallelCorridor) {
  floor_holder_t holder;
  ASSERT_TRUE(holder.build(kSeed, 0, 0,
                           ascii_floor({
                               "#########",
                               "#.......#",
                               "#.#####.#",
                               "#..111..#",
                               "###111###",
                               "#########",
                           })));
  const implement_t& f = *holder.get();
  ASSERT_EQ(f.room_exit_cells(0), cells(f, {{2, 3}, {6, 3}}));
  const grid_no a = f.cell_of({2, 3}), b = f.cell_of({6, 3});
  // link_graph goes from a cell to its neighbours and the edge to each. at throws when the edge is
  // missing, which fails the test instead of adding an empty entry as [] would.
  const link_edge_t& edge = f.link_graph.at(a).at(b);
  EXPECT_EQ(edge.corridor, nullptr) << "the crossing, not the 13-cell corridor";
  // From column 2 to column 6 in the same row.
  EXPECT_EQ(edge.cost, 4);
  // The corridor itself is recorded once, room 0 to room 0, from the smaller cell.
  ASSERT_EQ(f.room_links.size(), 1u);
  const corridor_t& c = *f.room_links.begin();
  EXPECT_EQ(c.room_a, 0);
  EXPECT_EQ(c.room_b, 0);
  EXPECT_EQ(c.cell_a, a);
  EXPECT_EQ(c.cell_b, b);
  // Both ends count: four cells up the left side, five along the top from x = 2 to 6, and four
  // down the right side.
  EXPECT_EQ(c.cells.size(), 13u);
}

TEST(RouteGraph, ACorridorIsRecordedFromTheLowerRoomAndBlindOnesGiveNoEdge) {
  floor_holder_t holder;
  ASSERT_TRUE(holder.build(kSeed, 0, 0,
                           ascii_floor({
                               "############",
                               "#11......33#",
                               "#11#.#.##33#",
                               "#11#.#.##33#",
                               "######.#####",
                               "#22....#####",
                               "############",
                           })));
  const implement_t& f = *holder.get();
  ASSERT_EQ(f.room_count, 3u);
  // Rooms 3 (index 2) and 1 (index 0) meet through the corridor on top; it is
  // stored as (0, 2) with its cells from room 0's side.
  const corridor_t* top = nullptr;
  const corridor_t* blind = nullptr;
  // A corridor with rooms at both ends has the lower index in room_a, while one that ends nowhere
  // has -1 in room_b. The pointers stay valid because room_links is not changed afterwards.
  for (const corridor_t& c : f.room_links) {
    if (c.room_a == 0 && c.room_b == 2) top = &c;
    if (c.room_b == -1) blind = &c;
  }
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->cell_a, f.cell_of({3, 1}));
  EXPECT_EQ(top->cell_b, f.cell_of({8, 1}));
  // cells keeps the order of the walk from room_a to room_b, so swapping the rooms without
  // reversing the cells would make a route run backwards.
  EXPECT_EQ(top->cells, cells(f, {{3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}}));
  // sorted holds cells by number for the binary search used below, apart from the walking order in
  // cells.
  EXPECT_TRUE(std::is_sorted(top->sorted.begin(), top->sorted.end()));
  // Blind corridors come last (room b -1 as unsigned), and give no edge.
  ASSERT_NE(blind, nullptr);
  EXPECT_EQ(f.room_links.rbegin()->room_b, -1);
  const grid_no dead_end = f.cell_of({4, 3});
  EXPECT_TRUE(std::binary_search(blind->sorted.begin(), blind->sorted.end(), dead_end));
  // A dead end is no node of the graph. A route that starts there first has to find the corridor
  // holding the cell.
  EXPECT_FALSE(f.link_graph.contains(dead_end));
  // A route end standing in the blind corridor joins both of its ends.
  const std::vector<grid_no> r = f.route(dead_end, f.cell_of({9, 2}));
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r.front(), dead_end);
  EXPECT_EQ(r.back(), f.cell_of({9, 2}));
}

TEST(RouteGraph, RoutesAcrossRoomsAndTheirEdgeCases) {
  floor_holder_t holder;
  ASSERT_TRUE(holder.build(kSeed, 0, 0,
                           ascii_floor({
                               "##############",
                               "#111##########",
                               "#111......222#",
                               "#111####.#222#",
                               "########.#####",
                               "#3333....#####",
                               "##############",
                               "#.############",
                           })));
  const implement_t& f = *holder.get();
  const grid_no in1 = f.cell_of({2, 2}), in2 = f.cell_of({11, 2}), in3 = f.cell_of({2, 5});
  // Two tiles of one room: the two cells, whatever lies between them.
  EXPECT_EQ(f.route(f.cell_of({1, 1}), f.cell_of({3, 3})), cells(f, {{1, 1}, {3, 3}}));
  // Room 1 to room 2: the route end, the exits, the other end.
  const std::vector<grid_no> r12 = f.route(in1, in2);
  // A route lists turning points, not every step: the passage cells from (5, 2) to (8, 2) are left
  // out.
  EXPECT_EQ(r12, (std::vector<grid_no>{in1, f.cell_of({4, 2}), f.cell_of({9, 2}), in2}));
  const std::vector<grid_no> r13 = f.route(in1, in3);
  ASSERT_FALSE(r13.empty());
  EXPECT_EQ(r13.front(), in1);
  EXPECT_EQ(r13.back(), in3);
  // A blocked cell in the only corridor to room 3 empties the route; one
  // elsewhere does not.
  const grid_no only = f.cell_of({8, 4});
  // The cell lies inside the corridor and not at one of its ends, so blocked cells must be looked
  // up among all cells of a corridor. Rooms 1 and 2 meet along the row above and do not need it.
  EXPECT_TRUE(f.route(in1, in3, std::vector<grid_no>{only}).empty());
  EXPECT_FALSE(f.route(in1, in2, std::vector<grid_no>{only}).empty());
  // A cell that nothing touches.
  EXPECT_TRUE(f.route(f.cell_of({1, 7}), in2).empty());
  EXPECT_TRUE(f.route(in2, f.cell_of({1, 7})).empty());
  // An invalid cell number gives an empty route, the same answer as an unreachable cell.
  EXPECT_TRUE(f.route(-1, in2).empty());
}

TEST(RouteGraph, TheCorridorWalkStopsAtItsBudgetOnALoopingNetwork) {
  // A grid of corridor loops has a huge number of simple paths.
  std::vector<std::string> rows;
  rows.push_back(std::string(41, '#'));
  rows.push_back("#1" + std::string(38, '.') + "#");
  for (int y = 0; y < 18; ++y) {
    std::string line = "#";
    // Even rows are all passage and odd rows have a wall at every second tile, so each such wall
    // has a ring of passage around it.
    for (int x = 0; x < 39; ++x) line += (y % 2 == 0 || x % 2 == 0) ? '.' : '#';
    rows.push_back(line + "#");
  }
  rows.push_back(std::string(41, '#'));
  testsupport::LogCapture log;
  const std::int64_t budget = corridor_walk_budget;
  corridor_walk_budget = 50'000;  // the same walk, sooner
  floor_holder_t holder;
  const bool built = holder.build(kSeed, 0, 0, ascii_floor(rows));
  // Put back before the first ASSERT, because a failing ASSERT leaves the test at once and the low
  // budget would stay set for every test that follows.
  corridor_walk_budget = budget;
  ASSERT_TRUE(built);
  // The count stops exactly at the budget, and the build still succeeds.
  EXPECT_EQ(holder->walk_steps, 50'000);
  EXPECT_TRUE(log.contains("passed 50000 steps and stops there"));
  // The floor is still usable: the one room's tiles route to each other.
  EXPECT_EQ(holder->route(holder->cell_of({1, 1}), holder->cell_of({1, 1})).size(), 2u);
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::stratum

/*
 * Checks how a floor is built: a key picks a room row, a mode picks a generator and its size, and
 * the generator then fills an empty CRogueMap. Many expectations are not fixed numbers but are
 * replayed on a scratch engine started from the same seed, so the order and number of draws are
 * part of what is tested. The floor_random engine is global state, and the tests that compare it
 * seed it first. Builds that cannot succeed must log the reason and throw std::domain_error.
 */
#include "stratum/floor_build.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "stratum/floor_dump.h"
#include "tests/stratum/floor_fixture.h"
#include "tests/support/log_capture.h"
#include "vlib/global_xorshift.h"

namespace varune::stratum {
namespace VARUNE_TEST_NS {

using testsupport::room_row;
using testsupport::seed_of;

class RoomChoice : public testsupport::RoomTableTest {};

TEST_F(RoomChoice, EqualKeysDrawOnceAndOtherKeysTakeTheNextOrLastRow) {
  use_rooms("btRoom_keys");
  struct Case {
    std::uint32_t key;
    std::int32_t open_w;  // 0: no row
    int steps;            // scratch engine steps taken
  };
  // Keys 4, 5 and 9 all end at the row with open_w 50, since a low key without a row of its own
  // moves to the next row or, past the end, to the last. Keys 1000 and 1201 get nothing although
  // the table has other rows, while 1200 matches exactly and gets 77.
  for (const Case c : {Case{4, 50, 0}, Case{5, 50, 0}, Case{9, 50, 0}, Case{0, 31, 0}, Case{1000, 0, 0},
                       Case{1200, 77, 0}, Case{1201, 0, 0}}) {
    xorshift128_t engine;
    const roominf_t* row = ChooseRoomInfo(c.key, engine);
    ASSERT_EQ(row != nullptr, c.open_w != 0) << "key " << c.key;
    if (row) {
      EXPECT_EQ(row->at(roominf_t::open_w), c.open_w) << "key " << c.key;
    }
    // A step of xorshift128 moves y into x, so an unchanged x shows that the engine stood still.
    EXPECT_EQ(engine.x, xorshift128_t{}.x) << "a single match or none takes no draw, key " << c.key;
  }
  // Key 3 has two rows: one draw picks the index, the rows keep file order.
  std::set<std::int32_t> seen;
  for (std::uint32_t s = 1; s <= 16; ++s) {
    // The copy is taken before any draw, so both engines start equal and the expected index can be
    // worked out independently.
    xorshift128_t engine{s, 2, 3, 4};
    xorshift128_t expected = engine;
    const std::int32_t index = rogue_draw(expected, 0, 1);
    const roominf_t* row = ChooseRoomInfo(3, engine);
    ASSERT_NE(row, nullptr);
    // The two rows have open_w 31 and 32 in file order: a draw of 0 gives 31, a draw of 1 gives
    // 32.
    EXPECT_EQ(row->at(roominf_t::open_w), 31 + index);
    EXPECT_EQ(engine.w, expected.w) << "one step";
    EXPECT_EQ(engine.x, expected.x);
    seen.insert(row->at(roominf_t::open_w));
  }
  // Both rows must turn up within the 16 seeds; otherwise the loop would have tested one index
  // only.
  EXPECT_EQ(seen, (std::set<std::int32_t>{31, 32}));
}

TEST_F(RoomChoice, AnEmptyOrMissingTableChoosesNoRow) {
  xorshift128_t engine;
  EXPECT_EQ(ChooseRoomInfo(3, engine), nullptr);
  EXPECT_EQ(ChooseRoomInfo(1200, engine), nullptr);
  // Only special rows: depth keys find nothing.
  const room_rows_t rows = make_room_rows({room_row({{roominf_t::key, 1500}})});
  EXPECT_EQ(ChooseRoomInfo(*rows, 3, engine), nullptr);
  // The same table does answer its exact key, so the null above comes from the key and not from an
  // unusable table.
  EXPECT_NE(ChooseRoomInfo(*rows, 1500, engine), nullptr);
}

TEST_F(RoomChoice, ReversedRoomCountsDrawFromTheRangeBetween) {
  use_rooms("btRoom_open");
  std::set<std::size_t> counts;
  for (std::uint32_t s = 1; s <= 40; ++s) {
    const floor_seed_t seed = seed_of(s, 77, 5, 9);
    xorshift128_t scratch = engine_from(seed);
    // The room count has to be the first draw from the seed's engine. Any draw placed before it in
    // the builder would shift this value and break the comparison.
    const auto expected = static_cast<std::size_t>(rogue_draw(scratch, 6, 9));
    ROGUE::CRogueMap map;
    CreateRogueMap(7, seed)(map);
    EXPECT_EQ(map.rooms.size(), expected) << "seed " << s;
    counts.insert(map.rooms.size());
  }
  // Seeing both 6 and 9 shows that the two ends of the range are included.
  EXPECT_EQ(counts, (std::set<std::size_t>{6, 7, 8, 9}));
}

TEST_F(RoomChoice, OpenFloorsTakeTheirSizeFromTheModeAndLeaveFloorRandomAlone) {
  use_rooms("btRoom_open");
  testsupport::FakeConfig config;
  // Cells 80 and 82 bound the width, 81 and 83 the height; either cell of a pair may hold the
  // lower bound.
  config.cells[80] = variant_t::make_int(12);
  config.cells[82] = variant_t::make_int(3);   // reversed: [3, 12]
  config.cells[81] = variant_t::make_int(30);
  config.cells[83] = variant_t::make_int(30);  // one value: no step
  const floor_seed_t seed = seed_of(11, 22, 33, 44);
  global_xorshift_seed(1, 2, 3, 4);

  struct Case {
    std::int32_t mode;
    std::uint32_t key;
    std::int32_t w, h;
  };
  xorshift128_t scratch = engine_from(seed);
  // The height is drawn before the width, but equal bounds of 30 take no step, so the width is the
  // first draw here.
  const std::int32_t drawn_w = rogue_draw(scratch, 3, 12);
  // Mode 1 takes its size from the row of the key, 10 x 8 for key 7. Key 1000 gets 21 x 15, the
  // same size that the modes outside 0 to 2 get.
  for (const Case c : {Case{0, 7, 0, 0}, Case{1, 7, 10, 8}, Case{1, 1000, 21, 15}, Case{2, 7, drawn_w, 30},
                       Case{3, 7, 21, 15}, Case{-1, 7, 21, 15}}) {
    const floor_choice_t choice = choose_floor_generator(seed, c.mode, c.key);
    EXPECT_EQ(choice.width, c.w) << "mode " << c.mode;
    EXPECT_EQ(choice.height, c.h) << "mode " << c.mode;
    // Mode 0 reports no size, and its generator draws from floor_random. Running it here would
    // disturb the state that the later cases compare with the seed 1, 2, 3, 4.
    if (c.mode == 0) continue;
    ROGUE::CRogueMap map;
    choice.generator(map);
    // The walls add two columns on each side, two rows above and three below: 10 x 8 becomes 14 x
    // 13.
    EXPECT_EQ(map.width, c.w + 4);
    EXPECT_EQ(map.height, c.h + 5);
    const xorshift128_t after = global_xorshift_state();
    EXPECT_EQ(after.x, 1u) << "an open floor draws nothing from floor_random";
    EXPECT_EQ(after.w, 4u);
  }
}

TEST_F(RoomChoice, ModeTwoDrawsTheHeightFirst) {
  use_rooms("btRoom_open");
  int told_apart = 0;
  for (std::uint32_t s = 1; s <= 20; ++s) {
    const floor_seed_t seed = seed_of(s * 2654435761u, s ^ 0x5bd1e995u, ~s, 88675123u);
    xorshift128_t scratch = engine_from(seed);
    // With no config cells set in this test, both sizes range from 10 to 20. These two draws must
    // stay in this order, height and then width.
    const std::int32_t h = rogue_draw(scratch, 10, 20);
    const std::int32_t w = rogue_draw(scratch, 10, 20);
    const floor_choice_t choice = choose_floor_generator(seed, 2, 7);
    EXPECT_EQ(choice.width, w) << "seed " << s;
    EXPECT_EQ(choice.height, h) << "seed " << s;
    // A seed with equal width and height would pass even if the draws were swapped, so the test
    // counts the seeds that can tell the order and wants more than half of them.
    told_apart += w != h ? 1 : 0;
  }
  EXPECT_GT(told_apart, 10);
}

TEST(OpenFloor, TenByEightHasWallMarginsAndOneRoom) {
  ROGUE::CRogueMap map;
  CreateOpenMap(10, 8)(map);
  ASSERT_EQ(map.width, 14);
  ASSERT_EQ(map.height, 13);
  for (std::int32_t y = 0; y < 13; ++y) {
    for (std::int32_t x = 0; x < 14; ++x) {
      // Tiles are stored row by row, so the first floor tile at 2,2 has index 2 * 14 + 2 = 30.
      const ROGUE::RogueTile& t = map.tiles[static_cast<std::size_t>(y * 14 + x)];
      const bool floor = y >= 2 && y <= 9 && x >= 2 && x <= 11;
      EXPECT_EQ(t.kind, floor ? 3 : 1) << x << "," << y;
      EXPECT_EQ(t.room, floor ? 1 : 0);
      // A wall tile has block -1 but room 0, so the two fields mark "none" differently.
      EXPECT_EQ(t.block, floor ? 1 : -1);
      EXPECT_EQ(t.walkable, floor ? 1 : 0);
    }
  }
  EXPECT_EQ(map.block_cols, 1);
  ASSERT_EQ(map.blocks.size(), 1u);
  EXPECT_EQ(map.blocks[0].kind, ROGUE::BLOCK_ROOM);
  EXPECT_EQ(map.blocks[0].anchor[0].x, -1);
  EXPECT_EQ(map.rooms, (std::vector<ROGUE::RogueRoom>{{0, 0, 1, 1}}));
  // The area of the room spans the whole map, wall margins included, and not just the 10 x 8
  // floor.
  EXPECT_EQ(map.room_areas, (std::vector<ROGUE::room_area_t>{{0, 0, 14, 13}}));
}

TEST(OpenFloor, SizesPastTheCapOrBelowZeroAreRefused) {
  testsupport::LogCapture log;
  // The cap applies to the map with its margins: 1021 + 4 and 1020 + 5 both make 1025, one more
  // than 1024. INT32_MAX + 4 does not fit a signed 32-bit integer, so a check that first adds the
  // margin in that type would overflow.
  for (const auto& [w, h] : {std::pair{1021, 10}, std::pair{10, 1020}, std::pair{-1, 5}, std::pair{5, -4},
                             std::pair{INT32_MAX, 1}}) {
    ROGUE::CRogueMap map;
    EXPECT_THROW(CreateOpenMap(w, h)(map), std::domain_error) << w << " x " << h;
    // The refusal comes before the map gets its tiles, so the caller's map stays empty.
    EXPECT_TRUE(map.tiles.empty());
  }
  EXPECT_TRUE(log.contains("CreateOpenMap: an open floor of 1021 x 10 is refused"));
  ROGUE::CRogueMap largest;
  // The largest size accepted: 1020 + 4 and 1019 + 5 both reach 1024 exactly.
  CreateOpenMap(1020, 1019)(largest);
  EXPECT_EQ(largest.width, 1024);
  EXPECT_EQ(largest.height, 1024);
}

// Mode 0 reproduces a floor from its seed alone, whatever floor_random held.
TEST(RogueFloor, TheSeedAloneDecidesTheFloor) {
  const floor_seed_t seed = seed_of(0x1234, 0x5678, 0x9abc, 0xdef0);
  const room_rows_t none = make_room_rows({});
  ROGUE::CRogueMap a, b;
  global_xorshift_seed(1, 2, 3, 4);
  choose_floor_generator(seed, 0, 0, none).generator(a);
  const xorshift128_t after_a = global_xorshift_state();
  // The global engine starts from other values than for the first floor. Equal results therefore
  // mean that the generator itself sets the engine from the floor's seed.
  global_xorshift_seed(99, 98, 97, 96);
  choose_floor_generator(seed, 0, 0, none).generator(b);
  const xorshift128_t after_b = global_xorshift_state();
  // Must be an ASSERT, because the loop below indexes both block lists by the size of the first.
  ASSERT_EQ(a.blocks.size(), b.blocks.size());
  for (std::size_t i = 0; i < a.blocks.size(); ++i) {
    EXPECT_EQ(a.blocks[i].kind, b.blocks[i].kind);
    EXPECT_EQ(a.blocks[i].room, b.blocks[i].room);
    EXPECT_EQ(a.blocks[i].mark, b.blocks[i].mark);
    for (int s = 0; s < 4; ++s) {
      EXPECT_EQ(a.blocks[i].side[s], b.blocks[i].side[s]);
      EXPECT_EQ(a.blocks[i].anchor[s], b.blocks[i].anchor[s]);
    }
  }
  EXPECT_EQ(a.rooms, b.rooms);
  EXPECT_EQ(a.room_areas, b.room_areas);
  EXPECT_EQ(testsupport::tile_text(a), testsupport::tile_text(b));
  // The end states must match too, so whatever draws from floor_random after the build continues
  // in the same way.
  EXPECT_EQ(std::vector<std::uint32_t>({after_a.x, after_a.y, after_a.z, after_a.w}),
            std::vector<std::uint32_t>({after_b.x, after_b.y, after_b.z, after_b.w}));
  // If the build only seeded the engine, x would still be the first seed word.
  EXPECT_NE(after_a.x, 0x1234u) << "the build draws from floor_random";
}

TEST(RogueFloor, FailuresLogTheirStepAndThrow) {
  struct Case {
    const char* what;
    roominf_t row;
    floor_seed_t seed;
    const char* log_line;
  };
  const floor_seed_t seed = seed_of(123456789, 362436069, 521288629, 88675123);
  // Each case changes few fields of a default row. The tile limit counts one tile more per column
  // than the cell width: 79 * (12 + 1) = 1027. An all-zero xorshift state yields only zeros, so
  // every layout repeats the same failure until the limit of 10000 ends the loop.
  const Case cases[] = {
      {"room_min_w 0", room_row({{roominf_t::room_min_w, 0}}), seed,
       "CreateRogueMap: btRoom key 0: room_min_w 0 is below 1."},
      {"room_max_h -2", room_row({{roominf_t::room_max_h, -2}}), seed,
       "CreateRogueMap: btRoom key 0: room_max_h -2 is below 1."},
      {"block_cols 0", room_row({{roominf_t::block_cols, 0}}), seed, nullptr},
      {"rooms past the grid", room_row({{roominf_t::rooms_lo, 26}, {roominf_t::rooms_hi, 26}}), seed, nullptr},
      {"a tile grid past the cap", room_row({{roominf_t::block_cols, 79}, {roominf_t::cell_max_w, 12}}), seed,
       "block_cols 79 with cell_max_w 12 makes up to 1027 tiles, more than 1024."},
      {"an all-zero seed never places a room", room_row(), seed_of(0, 0, 0, 0),
       "SplitRect: 9 rooms were not placed in 10000 layouts."},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps a line logged by an earlier one from satisfying this one.
    testsupport::LogCapture log;
    ROGUE::CRogueMap map;
    try {
      CreateRogueMap(0, c.seed, make_room_rows({c.row}))(map);
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const std::domain_error& e) {
      // The exception text is the same for every cause; only the log tells them apart.
      EXPECT_STREQ(e.what(), "rouge map error.") << c.what;
    }
    EXPECT_TRUE(log.contains("CreateRogueMap: SplitRect error.\r\n")) << c.what << "\n" << log.utf8();
    // A null log_line means that only the general SplitRect line is checked.
    if (c.log_line) {
      EXPECT_TRUE(log.contains(c.log_line)) << c.what << "\n" << log.utf8();
    }
  }
}

TEST(RogueFloor, AnAreaTheBlocksCannotHoldFailsAtOnce) {
  // Single-block rooms 7 to 40 tiles wide must hold 36 tiles: only columns of
  // 39 or 40 tiles can; a narrower one fails without repeating.
  const roominf_t row = room_row({{roominf_t::cell_min_w, 7},
                                  {roominf_t::cell_max_w, 40},
                                  {roominf_t::area_min_w, 36},
                                  {roominf_t::room_max_w, 1},
                                  {roominf_t::room_max_h, 1},
                                  {roominf_t::block_cols, 2},
                                  {roominf_t::rooms_lo, 2},
                                  {roominf_t::rooms_hi, 2}});
  testsupport::LogCapture log;
  ROGUE::CRogueMap map;
  // The outcome depends on the drawn column widths, hence the fixed seed: of the 34 widths from 7
  // to 40, two are wide enough.
  EXPECT_THROW(CreateRogueMap(0, seed_of(1, 2, 3, 4), make_room_rows({row}))(map), std::domain_error);
  EXPECT_TRUE(log.contains("tiles wide, its blocks allow")) << log.utf8();
  // The split itself succeeds here; the failure belongs to the later SetTip step.
  EXPECT_TRUE(log.contains("CreateRogueMap: SetTip error.\r\n"));
  EXPECT_EQ(map.stats.tip_repeats_max, 0) << "no area was drawn";
}

}  // namespace
}  // namespace varune::stratum

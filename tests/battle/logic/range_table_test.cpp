// The range table "btRange": loading, lookup, the shaping of an entry's
// cells for a direction, and the expansion around a unit on ASCII floors.
#include <chrono>
#include <cstring>

#include "battle/unit/hug.h"
#include "data/info_tables.h"
#include "tests/battle/logic/rule_fixture.h"

namespace VARUNE_TEST_NS {

using namespace ruletest;

TEST(RangeTableLoad, FixtureLoadsIntoTheExpectedEntries) {
  const vl::range_table_t t = table_of(read_source("fixtures/battle/btRange.val"));
  // Written by hand from the fixture's comments: references take their
  // source's cells and flags (option 1 drops the source's own cells, option
  // 2 adds flag 0x2); the cycle 108/109 and the dangling 110 are gone.
  EXPECT_EQ(vl::dump_range_table(t),
            "(100, 1) 0 base [0,-1] diagonal [1,-1]\n"
            "(100, 2) 0 base [0,-1 1,-1] diagonal [2,-1]\n"
            "(101, 1) 0x200 plain []\n"
            "(102, 1) 0 plain [1,0 0,1 -2147483648,2]\n"
            "(103, 1) 0 plain [1,0 0,1 -2147483648,2]\n"
            "(104, 1) 0x100 plain [1,0 2,0]\n"
            "(105, 1) 0x100 plain [0,0 1,0 2,0]\n"
            "(106, 1) 0x2 base [0,-1] diagonal [1,-1]\n"
            "(107, 1) 0 plain [1,0 0,1 -2147483648,2]\n"
            "(111, 1) 0 plain []\n"
            "(112, 1) 0 plain [0,-1]\n"
            "(112, 3) 0 plain [0,-3]\n"
            "(113, 2) 0x20000 base [0,-1] diagonal [2,-1 2,0]\n"
            "(114, 2) 0 plain [0,0 1,1 2,0 -1,1]\n"
            "(115, 2) 0 plain [2,0 -1,1]\n");
}

TEST(RangeTableLoad, BadDocumentsGiveWhatCanBeRead) {
  EXPECT_TRUE(table_of("[1, 2, 3]").empty());
  EXPECT_TRUE(table_of("{\"5\": 7, \"6\": [1]}").empty());
  // A width that is neither array nor map is skipped; its siblings stay.
  EXPECT_EQ(vl::dump_range_table(table_of("{\"5\": {\"1\": 3, \"2\": [1, [0, 1, 9]]}}")), "(5, 2) 0x1 plain [0,1]\n");
  // A long chain resolves from its far end.
  std::string chain = "{\"1\": {\"1\": [4, [0, 1]]}";
  for (int i = 2; i <= 3000; ++i) chain += ", \"" + std::to_string(i) + "\": {\"1\": {\"id\": " + std::to_string(i - 1) + "}}";
  chain += "}";
  const vl::range_table_t t = table_of(chain);
  ASSERT_EQ(t.size(), 3000u);
  EXPECT_EQ(t.at({3000, 1}).flags, 4u);
  EXPECT_EQ(cells_text(t.at({3000, 1}).offsets->plain[0]), "0,1");
}

TEST_F(RuleTest, TheProgramTableComesFromTheFileOnceAndAMissingFileIsEmpty) {
  vl::drop_range_table();
  EXPECT_TRUE(vl::range_table().empty());
  range_file(read_source("fixtures/battle/btRange.val"));
  log.clear();
  EXPECT_EQ(vl::range_table().size(), 15u);
  write_data("btRange.dat", "not a document");
  EXPECT_EQ(vl::range_table().size(), 15u);  // read once
  vl::drop_range_table();
  EXPECT_TRUE(vl::range_table().empty());
  EXPECT_EQ(log, "");
  // The reset of the program caches forgets it too.
  range_file("{\"7\": {\"1\": [0]}}");
  EXPECT_EQ(vl::range_table().size(), 1u);
  vb::test_reset_program_caches();
  write_data("btRange.dat", "");
  EXPECT_TRUE(vl::range_table().empty());
}

// A passive row whose value A is `a`.
varune::info::passiveinf_t passive_with_a(std::int32_t a) {
  varune::info::passiveinf_t row{};
  std::memcpy(row.bytes + 16, &a, 4);
  return row;
}

TEST(RangeTableLookup, WidthsVariantsAndCounts) {
  const vl::range_table_t t = table_of(read_source("fixtures/battle/btRange.val"));
  const auto width_of = [&](std::int32_t id, std::int32_t w) {
    vl::range_record_t r;
    r.action_id = id;
    const vl::range_entry_t* e = vl::find_range_entry_in(t, r, w, 0);
    return e ? e->width : -1;
  };
  EXPECT_EQ(width_of(112, 1), 1);
  EXPECT_EQ(width_of(112, 2), 1);
  EXPECT_EQ(width_of(112, 3), 3);
  EXPECT_EQ(width_of(112, 0x7FFFFFFF), 3);
  EXPECT_EQ(width_of(112, 0), -1);
  EXPECT_EQ(width_of(112, -4), -1);
  EXPECT_EQ(width_of(113, 1), -1);  // only width 2
  EXPECT_EQ(width_of(999, 1), -1);

  const vl::range_table_t v = table_of(
      "{\"200\": {\"1\": [0x10000]}, \"201\": {\"1\": [1]}, \"202\": {\"1\": [2]},"
      " \"300\": {\"1\": [0x1000]}, \"302\": {\"1\": [3], \"4\": [4]}, \"305\": {\"2\": [5]}}");
  const auto followers = [&](std::size_t s) {
    vl::range_record_t r;
    r.action_id = 200;
    return vl::find_range_entry_in(v, r, 1, s)->action_id;
  };
  EXPECT_EQ(followers(0), 201);  // 0 counts as 2: id - 1 + 2
  EXPECT_EQ(followers(1), 200);
  EXPECT_EQ(followers(2), 201);
  EXPECT_EQ(followers(3), 202);
  EXPECT_EQ(followers(9), 200);  // 208 does not exist

  const varune::info::passiveinf_t two = passive_with_a(2), three = passive_with_a(3), big = passive_with_a(1000000000);
  const auto counted = [&](std::map<const varune::info::passiveinf_t*, std::int32_t> counts, std::int32_t width) {
    vl::range_record_t r;
    r.action_id = 300;
    r.counts = std::move(counts);
    const vl::range_entry_t* e = vl::find_range_entry_in(v, r, width, 0);
    return e ? e->action_id * 10 + e->width : -1;
  };
  EXPECT_EQ(counted({}, 1), 3001);
  EXPECT_EQ(counted({{&two, 1}}, 1), 3021);    // n = 2: 302
  EXPECT_EQ(counted({{&three, 1}}, 1), 3021);  // n = 3: 303 missing, 302
  EXPECT_EQ(counted({{&two, 1}, {&three, 1}}, 1), 3021);  // n = 5: 305 has no width 1
  EXPECT_EQ(counted({{&two, 1}, {&three, 1}}, 2), 3052);  // ... but width 2
  EXPECT_EQ(counted({{&two, 1}, {&three, 1}}, 9), 3052);
  EXPECT_EQ(counted({{&two, -1}}, 1), 3001);  // n below 1: no variant
  // n = 2,000,000,000 (past int32 when summed in 32 bits) resolves at once.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(counted({{&big, 2}}, 2), 3052);
  EXPECT_EQ(counted({{&big, 3}}, 1), 3021);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(RangeTableShape, DirectionsMirrorsLinesAndBadDirections) {
  vl::range_table_t t = table_of(read_source("fixtures/battle/btRange.val"));
  const auto shape = [&](std::int32_t id, std::int32_t w, std::int32_t list, std::int32_t d) {
    point_list_t out;
    vl::range_offsets(t.at({id, w}), out, list, d);
    return cells_text(out);
  };
  struct case_t {
    std::int32_t id, w, list, d;
    const char* cells;
  };
  const case_t cases[] = {
      {100, 1, 0, 0, "0,-1"},
      {100, 1, 0, 1, "1,-1"},
      {100, 1, 0, 2, "1,0"},   // (-y, x)
      {100, 1, 0, 3, "1,1"},
      {100, 1, 0, 4, "0,1"},   // (-x, -y)
      {100, 1, 0, 6, "-1,0"},  // (y, -x)
      {100, 1, 0, 7, "-1,-1"},
      // Width 2: turned, then moved so the shape keeps to the top-left cell.
      {100, 2, 0, 2, "2,0 2,1"},
      {100, 2, 0, 4, "1,2 0,2"},  // turned 180 degrees and moved by (1, 1)
      {100, 2, 0, 6, "-1,1 -1,0"},
      {100, 2, 0, 3, "2,2"},
      // Mirrored diagonals of width 2: 1 itself, 3 in y, 5 in both, 7 in x.
      {113, 2, 0, 1, "2,-1 2,0"},
      {113, 2, 0, 3, "2,2 2,1"},
      {113, 2, 0, 5, "-1,2 -1,1"},
      {113, 2, 0, 7, "-1,-1 -1,0"},
      {113, 2, 0, 4, "1,2"},  // even directions still turn
      // Direction 8: a plain entry gives its list, a directional one nothing.
      {102, 1, 0, 8, "1,0 0,1 -2147483648,2"},
      {100, 1, 0, 8, ""},
      {100, 1, 0, 9, ""},
      {102, 1, 0, -1, ""},
      // Option 1 without (0, 0); plain entries ignore the direction.
      {104, 1, 0, 5, "1,0 2,0"},
      // Line offsets: only straight lines through the cell.
      {105, 1, 1, 0, "0,0 1,0 2,0"},
      {114, 2, 1, 3, "0,0 1,1 2,0 -1,1"},
  };
  for (const case_t& c : cases) EXPECT_EQ(shape(c.id, c.w, c.list, c.d), c.cells) << c.id << " w" << c.w << " d" << c.d;

  // A knight's move has no line offsets: the single point (0, 0).
  vl::range_table_t knight = table_of("{\"1\": {\"1\": [0, [1, 2]]}, \"2\": {\"1\": [0, [1, 2], [2, 1]]}}");
  point_list_t out;
  vl::range_offsets(knight.at({1, 1}), out, 1, 0);
  EXPECT_EQ(cells_text(out), "0,0");
  out.clear();
  vl::range_offsets(knight.at({2, 1}), out, 1, 2);
  EXPECT_EQ(cells_text(out), "");
  EXPECT_EQ(cells_text(vl::all_direction_offsets(knight.at({2, 1}), 1)), "0,0");
  EXPECT_EQ(cells_text(vl::all_direction_offsets(knight.at({2, 1}), 0)),
            "-1,-2 1,-2 -2,-1 2,-1 -2,1 2,1 -1,2 1,2");
  EXPECT_EQ(cells_text(vl::all_direction_offsets(t.at({100, 1}), 0)), "-1,-1 0,-1 1,-1 -1,0 1,0 -1,1 0,1 1,1");
  EXPECT_EQ(cells_text(vl::all_direction_offsets(t.at({111, 1}), 0)), "0,0");
}

class RangeExpandTest : public RuleTest {
 protected:
  // The entry (flags, plain offsets) expanded around the unit.
  point_list_t expand(std::uint32_t flags, const point_list_t& offsets, const testsupport::unit_double_t& actor,
                      bool hug = false) {
    vl::range_entry_t e;
    e.flags = flags;
    e.width = 1;
    return vl::expand_range(offsets, &e, system.get(), &actor, vl::rect_of(vl::area_of(actor)), hug, 1);
  }
  static point_list_t block(std::int32_t r) {
    point_list_t out;
    for (std::int32_t y = -r; y <= r; ++y)
      for (std::int32_t x = -r; x <= r; ++x) out.push_back({x, y});
    return out;
  }
  std::string drawn(const point_list_t& cells, const testsupport::unit_double_t& actor) {
    point_list_t sorted = cells;
    vl::sort_cells(sorted);
    return picture(floor_rows, sorted, vl::rect_of(vl::area_of(actor)));
  }
};

TEST_F(RangeExpandTest, OpenFilterAndNearWalls) {
  floor({
      "######",
      "#1111#",
      "#1#11#",
      "#1111#",
      "######",
  });
  auto a = put(0x01, 1, 1);
  EXPECT_EQ(drawn(expand(0x200, block(1), *a), *a),
            "######\n"
            "#@*11#\n"
            "#*#11#\n"
            "#1111#\n"
            "######\n");
  // Without a floor flag the offsets are only moved.
  EXPECT_EQ(expand(0, {{-1, 0}, {5, 5}}, *a).size(), 2u);
  // The near rule keeps the walls next to the actor (distance below 2).
  const point_list_t near = expand(0x8200, block(2), *a);
  EXPECT_EQ(drawn(near, *a),
            "***###\n"
            "*@**1#\n"
            "****1#\n"
            "#***1#\n"
            "######\n");
  // Sorted by distance from the actor's centre after the merge: its own
  // cell, then the four neighbours in row order.
  EXPECT_EQ(cells_text(point_list_t(near.begin(), near.begin() + 5)), "1,1 1,0 0,1 2,1 1,2");
}

TEST_F(RangeExpandTest, RayStopsAtTheFirstBlockedCell) {
  floor({
      "###########",
      "#111#11111#",
      "###########",
  });
  auto a = put(0x01, 1, 1);
  point_list_t line;
  for (std::int32_t x = 8; x >= 1; --x) line.push_back({x, 0});  // farthest first
  // Walked nearest first: the wall cell still has the kept cells behind
  // it; nothing beyond it survives.
  EXPECT_EQ(cells_text(expand(0x900, line, *a)), "2,1 3,1 4,1");
  EXPECT_EQ(drawn(expand(0x900, line, *a), *a),
            "###########\n"
            "#@***11111#\n"
            "###########\n");
  // With the floor filter only, every open cell stays.
  EXPECT_EQ(cells_text(expand(0x200, line, *a)), "9,1 8,1 7,1 6,1 5,1 3,1 2,1");
}

TEST_F(RangeExpandTest, RoomRuleKeepsTheActorsRoomOrTheChainFromAPassage) {
  const std::vector<std::string> rows = {
      "##########",
      "#333#4444#",
      "#333#4444#",
      "#333.4444#",
      "####.#####",
      "####.#####",
      "##########",
  };
  floor(rows);
  auto in_room = put(0x01, 2, 2);
  EXPECT_EQ(drawn(expand(0x600, block(3), *in_room), *in_room),
            "##########\n"
            "#***#4444#\n"
            "#*@*#4444#\n"
            "#***.4444#\n"
            "####.#####\n"
            "####.#####\n"
            "##########\n");
  // In the passage: the cells joined to the actor by touching cells; the
  // room cells beyond the gap at distance 2 are not joined.
  auto in_passage = put(0x01, 4, 5);
  const point_list_t offsets = {{0, -1}, {0, -2}, {1, -2}, {-1, -2}, {3, -2}, {3, -3}, {0, -5}};
  EXPECT_EQ(drawn(expand(0x600, offsets, *in_passage), *in_passage),
            "##########\n"
            "#333#4444#\n"
            "#333#4444#\n"
            "#33***444#\n"
            "####*#####\n"
            "####@#####\n"
            "##########\n");
}

TEST_F(RangeExpandTest, ReachRuleAndTheHeldUnitsCell) {
  floor({
      "#######",
      "#11111#",
      "#11111#",
      "#11111#",
      "#######",
  });
  auto a = put(0x01, 1, 1);
  auto held = put(0x100, 5, 3);
  // (3, 1) is joined through (2, 1); (5, 1) is not.
  EXPECT_EQ(cells_text(expand(0x300, {{1, 0}, {2, 0}, {4, 0}}, *a)), "2,1 3,1");
  // The hug flag adds the held unit's cell (only with the last flag 1).
  vb::unit::hug_link(held, a);
  EXPECT_EQ(cells_text(vl::expand_range({{1, 0}}, nullptr, system.get(), a.get(), vl::rect_of(vl::area_of(*a)), true, 1)),
            "2,1 5,3");
  EXPECT_EQ(cells_text(vl::expand_range({{1, 0}}, nullptr, system.get(), a.get(), vl::rect_of(vl::area_of(*a)), true, 0)),
            "2,1");
  EXPECT_EQ(cells_text(vl::expand_range({{4, 2}}, nullptr, system.get(), a.get(), vl::rect_of(vl::area_of(*a)), true, 1)),
            "5,3");
  held->life_value = 0.5;
  EXPECT_EQ(cells_text(vl::expand_range({{1, 0}}, nullptr, system.get(), a.get(), vl::rect_of(vl::area_of(*a)), true, 1)),
            "2,1");
}

TEST_F(RangeExpandTest, UnreadableOffsetsAroundParkedUnitsLeaveTheFloor) {
  floor({"###", "#1#", "###"});
  auto parked = put(0x100, -100, -100);
  const point_list_t cells = vl::expand_range({{vl::unreadable_offset, 0}, {vl::unreadable_offset, vl::unreadable_offset}},
                                              nullptr, system.get(), parked.get(), vl::rect_of(vl::area_of(*parked)), false, 1);
  ASSERT_EQ(cells.size(), 2u);
  for (const int_point_t& c : cells) EXPECT_EQ(varune::stratum::to_grid_no(c), -1);
  // Through the floor filter they are dropped as closed cells.
  EXPECT_TRUE(expand(0x200, {{vl::unreadable_offset, vl::unreadable_offset}}, *parked).empty());
  auto lifted = put(0x100, varune::stratum::unset_coord, varune::stratum::unset_coord);
  EXPECT_TRUE(expand(0x8A00, {{vl::unreadable_offset, -1}, {-1, -1}}, *lifted).size() <= 2u);
}

}  // namespace VARUNE_TEST_NS

// Floor objects rebuilt from their saved maps, and the floor-object index's
// queries over rectangles and cell lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "battle/saved/restore.h"
#include "battle/scene/system.h"
#include "battle/unit/lower.h"
#include "stratum/grid.h"
#include "tests/battle/unit_fixture.h"
#include "tests/support/lower_world.h"
#include "vlib/packed_value.h"
#include "vlib/packed_writer.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace vu = varune::battle::unit;
using lower_list_t = std::vector<std::shared_ptr<vu::lower_t>>;

// An object's id as the index's lists give it.
template <class P>
std::uint32_t lower_uid(const P& object) {
  return static_cast<std::uint32_t>(object->id);
}

// Objects are made in lowers, saved, and loaded into the system of a battle, which numbers them
// from its own serial.
class LowerRestore : public testsupport::UnitBattleTest {
 protected:
  // The table has to be written before battle() starts the system that uses it. The word at offset
  // 12 of a row is its kind, by which load_lower picks the class: 12 makes a trap, 6 an item, 2
  // and 13 a plain object.
  void SetUp() override {
    UnitBattleTest::SetUp();
    // The rows of lower_world_t, in the program's unit table.
    write_data("btUnit.dat", testsupport::fld_table(76, {"i32:0x300 at:12 i32:12 i32:1", "i32:0x310 at:12 i32:6 i32:1",
                                                         "i32:0x320 at:12 i32:2 i32:1", "i32:0x321 at:12 i32:13 i32:1"}));
    battle();
  }
  // Turns the object into its saved bytes, parses them as a map and loads a new object from that.
  // The bytes sit in a member, so they outlast the call.
  std::shared_ptr<vu::lower_t> restore(const vu::object_t& saved) {
    bytes = testsupport::saved_bytes(saved);
    const std::uint8_t* cursor = bytes.data();
    const varune::packed_value_t map = varune::packed_parse(cursor, bytes.data() + bytes.size());
    return vb::load_lower(*system, map);
  }

  testsupport::lower_world_t lowers;
  std::vector<std::uint8_t> bytes;
};

TEST_F(LowerRestore, KindsSerialsAndItemWords) {
  varune::data::item_t item;
  item.id = 0x310;
  item.flags = 0x01;
  item.count = 3;
  item.level_bits = 9;
  item.appends[0] = 4;
  item.appends[1] = 5;
  // The first item is made while bit 0 of flags is set, the second after flags becomes 0x10, where
  // it is clear. The other fields are the same, so a difference after the load comes from that
  // bit.
  const auto long_item = lowers.add_item(0x310, 1, 2, item);
  item.flags = 0x10;
  const auto short_item = lowers.add_item(0x310, 1, 2, item);
  const auto trap = lowers.add_trap(0x300, 3, 4);
  const auto plain2 = lowers.add_lower(0x320, 5, 6);
  const auto plain13 = lowers.add_lower(0x321, 0, 0);

  // Read before the loads, since each takes a serial. Their order matters: the trap gets this
  // serial and the kind 13 object the one two later. The items are loaded after the check that
  // counts three.
  const std::int32_t serial = *system->stratum_token;
  const auto t = restore(*trap);
  const auto p2 = restore(*plain2);
  const auto p13 = restore(*plain13);
  ASSERT_TRUE(t && p2 && p13);
  EXPECT_NE(std::dynamic_pointer_cast<vu::ltrap_t>(t), nullptr) << "kind 12: a trap";
  EXPECT_EQ(std::dynamic_pointer_cast<vu::ltrap_t>(p2), nullptr) << "kind 2: plain";
  EXPECT_EQ(std::dynamic_pointer_cast<vu::litem_t>(p2), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<vu::ltrap_t>(p13), nullptr) << "kind 13: plain";
  EXPECT_EQ(std::dynamic_pointer_cast<vu::litem_t>(p13), nullptr);
  EXPECT_EQ(*system->stratum_token, serial + 3) << "one serial each";
  EXPECT_EQ(t->id, 0x20000000u | static_cast<std::uint32_t>(serial));
  EXPECT_EQ(p13->id, t->id + 2);
  EXPECT_NE(t->id, trap->id) << "a fresh id, not the saved one";
  EXPECT_EQ(*p2->area(), (vu::area_t{5, 6, 6, 7}));

  const auto with_block = std::dynamic_pointer_cast<vu::litem_t>(restore(*long_item));
  const auto without = std::dynamic_pointer_cast<vu::litem_t>(restore(*short_item));
  ASSERT_TRUE(with_block && without) << "kind 6: an item";
  EXPECT_EQ(with_block->item.count, 3);
  EXPECT_EQ(with_block->item.appends[0], 4) << "flag bit 0: seven words";
  EXPECT_EQ(with_block->item.appends[1], 5);
  EXPECT_EQ(without->item.count, 3);
  EXPECT_EQ(without->item.level_bits, 9u);
  // The item was filled with 4 and 5 here, but the five-word form has no place for them, so they
  // come back as 0 while count and level_bits survive.
  EXPECT_EQ(without->item.appends[0], 0) << "without it: five";
  EXPECT_EQ(without->item.appends[1], 0);
}

TEST_F(LowerRestore, MissingOrIllTypedValuesGiveDefaults) {
  // "item" as a number and no "x"/"z": an item with id 0 at (0, 0).
  varune::value_writer_t w = varune::value_writer_t::object();
  w.member("race", 0x310);
  w.member("item", 7);
  bytes = w.finish();
  const std::uint8_t* cursor = bytes.data();
  const varune::packed_value_t map = varune::packed_parse(cursor, bytes.data() + bytes.size());
  const auto item = std::dynamic_pointer_cast<vu::litem_t>(vb::load_lower(*system, map));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->item.id, 0);
  EXPECT_EQ(*item->area(), (vu::area_t{0, 0, 1, 1}));
}

class LowerQueries : public testsupport::UnitTablesTest {
 protected:
  // Cells are numbered z * 6 + x on this floor, so (1,1) is cell 7 and (2,1) is cell 8.
  void SetUp() override {
    UnitTablesTest::SetUp();
    varune::stratum::set_floor_size(6, 4);
  }
  void TearDown() override {
    // The floor size is shared state outside the fixture, so it goes back to zero before the next
    // test.
    varune::stratum::set_floor_size(0, 0);
    UnitTablesTest::TearDown();
  }
  // The ids the visitor saw, answering true at `stop_at` calls.
  std::vector<std::uint32_t> visited(const std::function<void(const vu::lower_index_t::predicate_t&)>& walk,
                                     std::size_t stop_at = 0) {
    std::vector<std::uint32_t> ids;
    // The id is recorded before the answer is given, so the object that stops the walk is in the
    // list too. With stop_at 0 the visitor answers false each time and the walk runs to its end.
    walk([&](const vu::lower_t& o) {
      ids.push_back(o.id);
      return stop_at != 0 && ids.size() == stop_at;
    });
    return ids;
  }
  // List order is kept, so comparing the result checks the order of a query as well as its
  // contents.
  static std::vector<std::uint32_t> ids_of(const lower_list_t& list) {
    std::vector<std::uint32_t> ids;
    for (const auto& o : list) ids.push_back(o->id);
    return ids;
  }

  testsupport::lower_world_t lowers;
};

TEST_F(LowerQueries, RemoveObjectCountsEveryEntry) {
  vu::lower_index_t& index = lowers.index;
  const auto a = lowers.add_trap(0x300, 1, 1);
  const auto b = lowers.add_trap(0x300, 2, 1);
  index.add(a);  // entered twice
  const std::int32_t version = index.version;
  EXPECT_EQ(index.remove_object(0x2FFFFFFF), 0u) << "an id nobody has";
  EXPECT_EQ(index.size(), 3u);
  EXPECT_EQ(index.remove_object(a->id), 2u);
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index.entries[0].object, b);
  EXPECT_EQ(index.version, version) << "the version stays";
}

TEST_F(LowerQueries, VisitsAndCollections) {
  vu::lower_index_t& index = lowers.index;
  // Ids in creation order; the index holds them out of id order on a cell.
  const auto off = lowers.add_lower(0x321, -1, 0);  // cell -1
  const auto late = lowers.add_trap(0x300, 2, 1);   // cell 8
  const auto c = lowers.add_trap(0x300, 1, 1);      // cell 7
  const auto d = lowers.add_lower(0x320, 1, 1);     // cell 7
  // Swap two entries of cell 7 by hand: index order is then d, c.
  index.entries.clear();
  index.add(off);
  index.add(late);
  index.add(d);
  index.add(c);

  // One cell: index order, no sorting.
  EXPECT_EQ(ids_of(index.objects_at_cell(7)), (std::vector<std::uint32_t>{lower_uid(d), lower_uid(c)}));
  EXPECT_EQ(visited([&](const auto& v) { index.visit_at_cells({7}, v); }),
            (std::vector<std::uint32_t>{lower_uid(d), lower_uid(c)}));
  EXPECT_EQ(visited([&](const auto& v) { index.visit_in_rect({1, 1, 2, 2}, v); }),
            (std::vector<std::uint32_t>{lower_uid(d), lower_uid(c)}));
  // A rectangle of one cell keeps index order like a cell query: d before c, though c has the
  // lower id.
  EXPECT_EQ(ids_of(index.objects_in_rect({1, 1, 2, 2})), (std::vector<std::uint32_t>{lower_uid(d), lower_uid(c)}));

  // More cells: distinct objects by ascending id, whatever the cell order.
  EXPECT_EQ(visited([&](const auto& v) { index.visit_at_cells({8, 7, 7}, v); }),
            (std::vector<std::uint32_t>{lower_uid(late), lower_uid(c), lower_uid(d)}));
  // Cell 7 is asked for twice, yet c and d appear once each. They now come by id, c before d, the
  // reverse of their order in the index.
  EXPECT_EQ(ids_of(index.objects_at_cells({7, 8, 7})), (std::vector<std::uint32_t>{lower_uid(late), lower_uid(c), lower_uid(d)}));
  EXPECT_EQ(ids_of(index.objects_in_rect({0, 0, 6, 4})), (std::vector<std::uint32_t>{lower_uid(late), lower_uid(c), lower_uid(d)}));
  EXPECT_EQ(ids_of(index.objects_in_rect_if({0, 0, 6, 4}, [](const vu::lower_t& o) { return o.cell_x == 1; })),
            (std::vector<std::uint32_t>{lower_uid(c), lower_uid(d)}));

  // A visitor answering true stops the walk.
  EXPECT_EQ(visited([&](const auto& v) { index.visit_at_cells({8, 7}, v); }, 1).size(), 1u);
  EXPECT_EQ(visited([&](const auto& v) { index.visit_in_rect({0, 0, 6, 4}, v); }, 1).size(), 1u);
  EXPECT_EQ(visited([&](const auto& v) { index.visit_in_rect({1, 1, 2, 2}, v); }, 1).size(), 1u);

  // Nothing to visit.
  EXPECT_TRUE(visited([&](const auto& v) { index.visit_at_cells({}, v); }).empty());
  // The far edge is exclusive, so a rectangle whose left and right edges are both 2 has no cells.
  EXPECT_TRUE(visited([&](const auto& v) { index.visit_in_rect({2, 2, 2, 4}, v); }).empty());
  EXPECT_TRUE(index.objects_at_cells({}).empty());
  EXPECT_TRUE(index.objects_in_rect({3, 0, 3, 4}).empty());

  // A one-cell rectangle off the floor finds the objects at cell -1.
  EXPECT_EQ(visited([&](const auto& v) { index.visit_in_rect({-1, 0, 0, 1}, v); }),
            (std::vector<std::uint32_t>{lower_uid(off)}));
  EXPECT_EQ(visited([&](const auto& v) { index.visit_at_cells({-1}, v); }), (std::vector<std::uint32_t>{lower_uid(off)}));

  // occupied and occupied_if, one cell and more.
  EXPECT_TRUE(index.occupied({1, 1, 2, 2}));
  EXPECT_FALSE(index.occupied({0, 0, 1, 1}));
  EXPECT_TRUE(index.occupied({0, 0, 3, 2}));
  EXPECT_FALSE(index.occupied({3, 0, 6, 4}));
  const vu::lower_index_t::predicate_t traps = [](const vu::lower_t& o) {
    return dynamic_cast<const vu::ltrap_t*>(&o) != nullptr;
  };
  // Cell 7 holds the plain object d ahead of the trap c, so the search has to go on after the
  // predicate refuses the first.
  EXPECT_TRUE(index.occupied_if({1, 1, 2, 2}, traps));
  EXPECT_FALSE(index.occupied_if({1, 1, 2, 2}, [](const vu::lower_t&) { return false; }));
  EXPECT_TRUE(index.occupied_if({0, 1, 3, 2}, traps));
}

TEST_F(LowerQueries, CollectedObjectsOutliveTheirRemoval) {
  vu::lower_index_t& index = lowers.index;
  // The returned pointer is not kept, so that the owners are just the world's list, the index and
  // the vector filled below.
  lowers.add_trap(0x300, 1, 1);
  lower_list_t held = index.objects_in_rect({0, 0, 6, 4});
  ASSERT_EQ(held.size(), 1u);
  const std::uint32_t id = held[0]->id;
  // Drops the world's pointer, and the removal that follows drops the index's; the last count of 1
  // is the vector's own.
  lowers.objects.clear();
  EXPECT_EQ(index.remove_object(id), 1u);
  EXPECT_EQ(held[0]->id, id) << "the vector keeps the object alive";
  EXPECT_EQ(held[0].use_count(), 1);
}

TEST_F(LowerQueries, BumpVersionSkipsZero) {
  vu::lower_index_t& index = lowers.index;
  // One step more wraps to 0, the version of an index to which nothing was added, so the counter
  // goes on to 1. From 7 it simply moves to 8.
  index.version = -1;  // 0xFFFFFFFF
  EXPECT_EQ(&index.bump_version(), &index);
  EXPECT_EQ(index.version, 1);
  index.version = 7;
  index.bump_version();
  EXPECT_EQ(index.version, 8);
}

}  // namespace VARUNE_TEST_NS

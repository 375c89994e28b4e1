// Floor objects (traps, items, plain markers), their saved form, the
// floor-object index and the names battle texts give units and floor
// objects.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "battle/records/btText.h"
#include "battle/scene/system.h"
#include "battle/unit/lower.h"
#include "battle/unit/names.h"
#include "battle/unit/type_word.h"
#include "data/item_calls.h"
#include "stratum/grid.h"
#include "tests/battle/unit_fixture.h"
#include "tests/support/allocation_count.h"
#include "tests/support/lower_world.h"
#include "vlib/packed_value.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace vu = varune::battle::unit;

// Rows of lower_world_t, chosen for their kinds: 0x300 is kind 12, a trap, 0x310 is kind 6, an
// item, and 0x320 and 0x321 are kinds 2 and 13, neither of the two.
constexpr std::int32_t kTrap12 = 0x300;
constexpr std::int32_t kTrap3 = 0x301;
constexpr std::int32_t kItemRow = 0x310;
constexpr std::int32_t kKind2 = 0x320;
constexpr std::int32_t kKind13 = 0x321;

class FloorObjects : public testsupport::UnitTablesTest {
 protected:
  // Names are looked up by row id, so the expected names in the tests depend on these entries.
  // 0x100 is a unit's row, used for the coloured unit names.
  void SetUp() override {
    UnitTablesTest::SetUp();
    text.texts[{1, kTrap12, 0}] = varune::basic_string_t<char>("Pit");
    text.texts[{1, kTrap3, 0}] = varune::basic_string_t<char>("Dart");
    text.texts[{1, kItemRow, 0}] = varune::basic_string_t<char>("Herb");
    text.texts[{1, kKind2, 0}] = varune::basic_string_t<char>("Statue");
    text.texts[{1, kKind13, 0}] = varune::basic_string_t<char>("Mark");
    text.texts[{1, 0x100, 0}] = varune::basic_string_t<char>("Slime");
  }
  void TearDown() override {
    varune::stratum::set_floor_size(0, 0);
    UnitTablesTest::TearDown();
  }
  // The object rebuilt from its saved bytes.
  std::shared_ptr<vu::ltrap_t> restore_trap(const vu::object_t& object) {
    const std::vector<std::uint8_t> bytes = testsupport::saved_bytes(object);
    const std::uint8_t* cursor = bytes.data();
    const varune::packed_value_t map = varune::packed_parse(cursor, bytes.data() + bytes.size());
    // The row is passed in, not looked up from the saved race, and the new id comes from
    // lowers.serial, so a restore uses up one id.
    return std::make_shared<vu::ltrap_t>(vu::ltrap_init_from_save(nullptr, lowers.serial, object.current_row, map));
  }
  varune::data::item_t herb(std::uint32_t flags) {
    varune::data::item_t item;
    item.id = kItemRow;
    item.info = lowers.rows.find(kItemRow);
    item.flags = flags;
    item.count = 3;
    item.level_bits = 9;
    item.appends[0] = 4;
    item.appends[1] = 5;
    return item;
  }

  testsupport::lower_world_t lowers;
};

TEST_F(FloorObjects, TrapNamesSavesAndRestores) {
  varune::stratum::set_floor_size(8, 8);
  // The last argument is rem, the count shown in brackets. Left out, it is kTrapNoCount, and
  // display_name() then adds no brackets.
  auto counted = lowers.add_trap(kTrap12, 1, 2, 0, false, 3);
  auto plain = lowers.add_trap(kTrap12, 2, 2);
  EXPECT_EQ(counted->display_name().str(), "Pit(3)");
  EXPECT_EQ(counted->name().str(), "Pit") << "the log name has no count";
  EXPECT_EQ(plain->display_name().str(), "Pit");

  // A default trap writes none of its keys and comes back the same.
  EXPECT_EQ(testsupport::saved_text(*plain), "[\"unit\",536870913,\"race\",768,\"x\",2,\"z\",2]");
  auto again = restore_trap(*plain);
  EXPECT_EQ(again->no, 0);
  EXPECT_FALSE(again->ext);
  EXPECT_EQ(again->rem, vu::kTrapNoCount);
  EXPECT_EQ(again->id, 0x20000002u) << "a fresh id from the running serial";
  EXPECT_EQ(again->cell_x, 2);

  // Set values are written in the order no, ext, rem and come back.
  auto marked = lowers.add_trap(kTrap3, 3, 4, -7, true, 2);
  EXPECT_EQ(testsupport::saved_text(*marked),
            "[\"unit\",536870915,\"race\",769,\"x\",3,\"z\",4,\"no\",-7,\"ext\",true,\"rem\",2]");
  auto back = restore_trap(*marked);
  EXPECT_EQ(back->no, -7);
  EXPECT_TRUE(back->ext);
  EXPECT_EQ(back->rem, 2);
  EXPECT_EQ(*back->area(), (vu::area_t{3, 4, 4, 5}));
  EXPECT_EQ(*back->x, 3) << "the read-only views";
}

TEST_F(FloorObjects, ItemWordsFollowFlagBitZero) {
  const auto with_block = lowers.add_item(kItemRow, 0, 0, herb(0x01));
  const auto without = lowers.add_item(kItemRow, 0, 0, herb(0x10));
  EXPECT_EQ(with_block->item.count, 3);
  EXPECT_EQ(with_block->item.level_bits, 9u);
  EXPECT_EQ(with_block->item.appends[0], 4) << "seven words with bit 0";
  EXPECT_EQ(with_block->item.appends[1], 5);
  EXPECT_EQ(without->item.count, 3);
  EXPECT_EQ(without->item.level_bits, 9u);
  EXPECT_EQ(without->item.appends[0], 0) << "five words without";
  EXPECT_EQ(without->item.appends[1], 0);
  EXPECT_EQ(without->item.info, lowers.rows.find(kItemRow));

  // An item with id 0 writes no "item"; others write the item's value.
  const auto none = lowers.add_item(kItemRow, 1, 0, varune::data::item_t{});
  EXPECT_EQ(testsupport::saved_text(*none).find("item"), std::string::npos);
  // 784 is 0x310, the item's id, which is the first word of its saved value.
  EXPECT_NE(testsupport::saved_text(*without).find("\"item\",[784,"), std::string::npos)
      << testsupport::saved_text(*without);
}

// Each entry carries a cell that is brought up to date when the index sorts, and cells are
// compared as unsigned numbers. A query sorts first if the version has moved since the last sort.
TEST_F(FloorObjects, IndexKeepsUnsignedCellOrderAndSortsOnlyWhenMoved) {
  varune::stratum::set_floor_size(4, 3);
  vu::lower_index_t& index = lowers.index;
  EXPECT_FALSE(index.any_in_rect({0, 0, 4, 3})) << "an empty index";
  std::vector<std::shared_ptr<vu::lower_t>> out;
  index.collect_in_rect({-1, -1, 5, 5}, out);
  EXPECT_TRUE(out.empty());

  auto off = lowers.add_lower(kKind13, -1, 0);  // off the floor: cell -1
  auto a = lowers.add_trap(kTrap12, 3, 2);      // cell 11
  auto b = lowers.add_trap(kTrap12, 1, 0);      // cell 1
  auto c = lowers.add_lower(kKind2, 1, 0);      // cell 1, after b
  // Taken as a base, since the queries on the empty index may have counted already. The four adds
  // cost no sort by themselves; the first query after them does one for all.
  const std::uint64_t sorts = index.sort_count();
  ASSERT_EQ(index.size(), 4u);
  const auto first = index.cell_range(1);
  EXPECT_EQ(index.sort_count(), sorts + 1);
  std::vector<std::uint32_t> cells;
  for (const auto& e : index.entries) cells.push_back(e.cell);
  EXPECT_EQ(cells, (std::vector<std::uint32_t>{1, 1, 11, 0xFFFFFFFFu})) << "-1 sorts last";
  ASSERT_EQ(first.last - first.first, 2);
  EXPECT_EQ(first.first->object, b) << "entries of a cell keep index order";
  EXPECT_EQ((first.first + 1)->object, c);

  // Queries without a move do not sort again.
  EXPECT_TRUE(index.any_at_cell(11, [](const vu::lower_t&) { return true; }));
  EXPECT_TRUE(index.any_in_rect({3, 2, 4, 3}));
  EXPECT_FALSE(index.any_in_rect({0, 1, 3, 3}));
  EXPECT_EQ(index.sort_count(), sorts + 1);

  // A move is seen after bump_version only.
  a->move_to(0, 1);
  EXPECT_TRUE(index.any_in_rect({3, 2, 4, 3})) << "stale until the version moves";
  index.bump_version();
  EXPECT_FALSE(index.any_in_rect({3, 2, 4, 3}));
  EXPECT_TRUE(index.any_in_rect({0, 1, 1, 2}));
  EXPECT_EQ(index.sort_count(), sorts + 2);

  // A rectangle past the floor edge finds the objects off the floor.
  EXPECT_TRUE(index.any_in_rect({-1, 0, 0, 1}));
  // Cell (3,0) is empty. Cell (4,0) is past the edge and maps to -1, the cell shared by objects
  // off the floor, so the one at (-1,0) is found.
  EXPECT_TRUE(index.any_in_rect({3, 0, 5, 1})) << "x 4 is off the floor";
  out.clear();
  index.collect_in_rect({0, 0, 2, 1}, out);
  EXPECT_EQ(out, (std::vector<std::shared_ptr<vu::lower_t>>{b, c}));
  out.clear();
  // The order of cells in the call plays no part: off, a, b, c is the order of their ids.
  index.collect_at_cells({-1, 4, 1}, out);
  EXPECT_EQ(out, (std::vector<std::shared_ptr<vu::lower_t>>{off, a, b, c}));
  EXPECT_TRUE(index.any_in_rect({0, 0, 4, 3}, [](const vu::lower_t& o) { return o.cell_x == 0; }));
  EXPECT_FALSE(index.any_in_rect({0, 0, 4, 3}, [](const vu::lower_t& o) { return o.cell_x < 0; }));

  EXPECT_FALSE(index.add(nullptr));
  index.version = -1;  // 0xFFFFFFFF
  // The add below moves the version past 0 to 1, and the query after it sorts once; setting the
  // version by hand adds no sort of its own.
  const std::uint64_t before = index.sort_count();
  lowers.add_trap(kTrap12, 2, 2);
  EXPECT_EQ(index.version, 1) << "0 is skipped";
  EXPECT_TRUE(index.any_in_rect({2, 2, 3, 3}));
  EXPECT_EQ(index.sort_count(), before + 1);
}

TEST_F(FloorObjects, OneCellQueriesAllocateNothing) {
  varune::stratum::set_floor_size(64, 64);
  // Both coordinates repeat after 64 steps, so 64 cells are filled: three traps lie on each, and a
  // fourth on the first eight, 200 in all.
  for (std::int32_t i = 0; i < 200; ++i) lowers.add_trap(kTrap12, (i * 7) % 64, (i * 13) % 64);
  vu::lower_index_t& index = lowers.index;
  // Sorting and building the std::function may both allocate, so they are done before the count is
  // read.
  index.refresh();
  const vu::lower_index_t::predicate_t yes = [](const vu::lower_t&) { return true; };
  const std::uint64_t before = testsupport::AllocationCount();
  if (before == ~0ull) GTEST_SKIP() << "allocations are counted in sanitizer builds";
  std::size_t found = 0;
  for (std::int32_t cell = 0; cell < 64 * 64; ++cell) {
    // The range lengths add up to 200, and each of the 64 filled cells adds one more. A sum above
    // 0 shows that the queries met objects.
    found += static_cast<std::size_t>(index.cell_range(cell).last - index.cell_range(cell).first);
    found += index.any_at_cell(cell, yes) ? 1 : 0;
  }
  EXPECT_EQ(testsupport::AllocationCount(), before);
  EXPECT_GT(found, 0u);
}

TEST_F(FloorObjects, SystemIndexIsTheLowerVersion) {
  vb::system_data_t data;
  EXPECT_EQ(data.lowers.version, 0);
  varune::stratum::set_floor_size(5, 5);
  // add_trap enters the trap in lowers.index; this call enters the same object in the system's
  // index, which has a version of its own. On a floor 5 wide, (1,1) is cell 6.
  data.lowers.add(lowers.add_trap(kTrap12, 1, 1));
  EXPECT_EQ(data.lowers.version, 1) << "one counter: lower_version";
  EXPECT_EQ(data.lowers.cell_range(6).last - data.lowers.cell_range(6).first, 1);
}

TEST_F(FloorObjects, AsciiMapLoadsOneObjectPerLetter) {
  // Columns give x and rows give z, a dot is an empty cell, and objects are made in reading order.
  // The call also sets the floor size, as the width of 3 below shows.
  const auto made = lowers.load({"t..", ".i.", "..s"}, {{'t', kTrap12}, {'i', kItemRow}, {'s', kKind2}});
  ASSERT_EQ(made.size(), 3u);
  EXPECT_NE(std::dynamic_pointer_cast<vu::ltrap_t>(made[0]), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<vu::litem_t>(made[1]), nullptr);
  EXPECT_EQ(varune::stratum::floor_width, 3u);
  EXPECT_TRUE(lowers.index.any_in_rect({2, 2, 3, 3}));
  const std::string dump = lowers.dump();
  EXPECT_EQ(dump.substr(0, dump.find('\n') + 1),
            "0x20000000 row 0x300 cell (0,0) Pit [\"unit\",536870912,\"race\",768,\"x\",0,\"z\",0]\n");
  EXPECT_NE(dump.find("0x20000001 row 0x310 cell (1,1) "), std::string::npos) << dump;
  EXPECT_NE(dump.find("[\"unit\",536870913,\"race\",784,\"x\",1,\"z\",1,\"item\",[553648129,0,1]]\n"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("0x20000002 row 0x320 cell (2,2) Statue [\"unit\",536870914,\"race\",800,\"x\",2,\"z\",2]\n"),
            std::string::npos)
      << dump;
}

TEST_F(FloorObjects, ColouredNames) {
  struct case_t {
    std::uint32_t type;
    const wchar_t* expected;
  };
  // Friend bits win over foe bits: 0x0102 has both 0x02 and 0x100 and still takes the friend
  // colour. 0x200 alone takes the boss colour, and a word of 0 leaves the opening brackets empty.
  for (const case_t c : {case_t{0x01, L"[80ffff]Slime[] hits"}, case_t{0x0102, L"[80ffff]Slime[] hits"},
                         case_t{vu::foe_boss, L"[ff8000]Slime[] hits"}, case_t{0, L"[]Slime[] hits"}}) {
    auto unit = world.add(0x100, c.type, 0, 0);
    varune::text_builder_t text;
    text.text = L"<unit> hits";
    vu::unit_colored_name(text, *unit);
    EXPECT_EQ(text.text, c.expected) << std::hex << c.type;
  }

  struct lower_case_t {
    std::shared_ptr<vu::lower_t> object;
    const wchar_t* expected;
  };
  auto counted = lowers.add_trap(kTrap12, 0, 0, 0, false, 3);
  // The row's kind picks the placeholder to fill: a trap row the trap one, an item row the item
  // one even for a plain lower_t, and kinds 2 and 13 the unit one, without colour. The other
  // placeholders stay as they are. The first trap's count of 3 is not shown.
  for (const lower_case_t& c :
       {lower_case_t{counted, L"<unit> on [40ff40]Pit[] <item>"},
        lower_case_t{lowers.add_trap(kTrap3, 0, 0), L"<unit> on [40ff40]Dart[] <item>"},
        lower_case_t{lowers.add_lower(kItemRow, 0, 0), L"<unit> on <trap> [ffff40]Herb[]"},
        lower_case_t{lowers.add_lower(kKind2, 0, 0), L"Statue on <trap> <item>"},
        lower_case_t{lowers.add_lower(kKind13, 0, 0), L"Mark on <trap> <item>"}}) {
    varune::text_builder_t text;
    text.text = L"<unit> on <trap> <item>";
    vu::lower_display_name(text, *c.object);
    EXPECT_EQ(text.text, c.expected) << c.object->current_row->type();
  }

  // A lying item is named through its item whatever its row's kind.
  auto item = lowers.add_item(kTrap12, 0, 0, herb(0x10));
  varune::text_builder_t text;
  text.text = L"<trap> <item>";
  vu::lower_display_name(text, *item);
  EXPECT_EQ(text.text,
            L"<trap> " + varune::to_wstring(varune::data::item_calls_t::format_item_name_count(item->item)));
}

TEST_F(FloorObjects, TableTextIsNeverAFormat) {
  // Holds printf conversions and a regular expression replacement mark, which would alter the text
  // if it were used as a format or a pattern.
  text.texts[{1, kTrap12, 0}] = varune::basic_string_t<char>("Pit%s%n$&");
  auto trap = lowers.add_trap(kTrap12, 0, 0, 0, false, 4);
  EXPECT_EQ(trap->display_name().str(), "Pit%s%n$&(4)");
  varune::text_builder_t text;
  text.text = L"<trap>!";
  vu::lower_display_name(text, *trap);
  // The opening colour mark is eight characters long, so the name begins at index 8.
  EXPECT_EQ(text.text.find(L"Pit%s%n"), 8u) << "the name goes in as it is, coloured";
}

}  // namespace VARUNE_TEST_NS

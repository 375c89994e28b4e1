/*
 * Pins down the program's list of data tables: names, order, row sizes, and the order in which a
 * game reset unloads them. The tests write small FLD1 files or use fixture data, reach the tables
 * through find_program_table or program_tables, and watch needs_load change as they load and
 * unload. The tables live as long as the program, so a test that loads or replaces one has to undo
 * that before it ends.
 */
#include "data/table_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/game_reset.h"
#include "tests/data/fakes.h"

namespace varune::data {
namespace VARUNE_TEST_NS {

using TableList = testsupport::TableFixture;

// An FLD1 file of `count` zero rows of `row_size` bytes.
std::string fld1(std::uint32_t row_size, std::uint32_t count) {
  // The header is 16 bytes: the magic, then total size, row size and row count, written low byte
  // first whatever the host's byte order. For fld1(96, 2) the words are 208, 96 and 2, followed by
  // 192 zero bytes.
  std::string bytes = "FLD1";
  const std::uint32_t words[] = {16 + row_size * count, row_size, count};
  for (std::uint32_t w : words)
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((w >> (8 * i)) & 0xFF);
  return bytes + std::string(static_cast<std::size_t>(row_size) * count, '\0');
}

TEST(TableListOrder, NamesOrderAndRowSizes) {
  struct want_t {
    const char* name;
    std::uint32_t row_size;
  };
  const want_t want[] = {
      {"btActor", 96},           {"btSingly", 32},          {"btEffect", 92},          {"btUnit", 76},
      {"btGrow", 72},            {"btLevel", 12},           {"btSkill", 88},           {"btMaster", 128},
      {"btShop", 20},            {"btExchange", 20},        {"btFloor", 168},          {"btPassive", 48},
      {"btCondition", 54},       {"btDifficulty", 196},     {"btMaze", 136},           {"btCapture", 32},
      {"btDeviltry", 28},        {"btRemover", 8},          {"btRaceNo", 12},          {"btExpansion", 4},
      {"btReminiscence", 16},    {"btDroppedkaeraz1", 36},  {"btDroppedkaeraz2", 36},  {"btDroppedkodoku1", 36},
      {"btDroppedveryeasy", 36}, {"btDroppedeasy", 36},     {"btDroppednormal", 36},   {"btDroppedhard", 36},
      {"btDroppednightmare", 36}, {"btDropped", 36},        {"btField", 40},           {"btRoom", 68},
      {"btVoice", 44},           {"btImage", 64},           {"btChCode", 124},
  };
  const auto tables = program_tables();
  // An ASSERT, because the loop below indexes want by the position in tables.
  ASSERT_EQ(tables.size(), std::size(want));
  for (std::size_t i = 0; i < tables.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_STREQ(tables[i].name, want[i].name);
    EXPECT_EQ(tables[i].row_size, want[i].row_size);
    // The entry reaches the program-wide table of that file.
    EXPECT_STREQ(tables[i].table().name(), want[i].name);
    // Asking twice must give the same object; a new table for each call would lose the loaded
    // rows.
    EXPECT_EQ(&tables[i].table(), &tables[i].table());
    EXPECT_TRUE(tables[i].table().has_header());
    EXPECT_EQ(find_program_table(want[i].name), &tables[i]);
  }
  EXPECT_EQ(find_program_table("btNothing"), nullptr);
  // The floor generator's table is the listed one, not a second copy.
  EXPECT_EQ(&find_program_table("btRoom")->table(), static_cast<fld_t<>*>(&info::room_table()));

  // Holds 34 of the 35 listed names, in an order of its own. btRaceNo is left out, so its rows
  // stay loaded across a reset.
  const std::vector<std::string> reset = {
      "btUnit", "btGrow", "btLevel", "btSkill", "btMaster", "btShop", "btExchange", "btFloor", "btPassive",
      "btCondition", "btDifficulty", "btMaze", "btCapture", "btDeviltry", "btRemover", "btDropped",
      "btDroppedkaeraz1", "btDroppedkaeraz2", "btDroppedkodoku1", "btDroppedveryeasy", "btDroppedeasy",
      "btDroppednormal", "btDroppedhard", "btDroppednightmare", "btExpansion", "btReminiscence", "btVoice",
      "btImage", "btChCode", "btRoom", "btField", "btSingly", "btEffect", "btActor"};
  const auto order = reset_unload_order();
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.end()), reset);
}

TEST_F(TableList, TablesWithoutARowOwnerReadTheirRowsAtTheirSize) {
  write_data("btActor.dat", fld1(96, 2));
  // The list expects 124 bytes for btChCode, so a recorded size of 100 has to be logged, while
  // btActor matches at 96 and must stay out of the log.
  write_data("btChCode.dat", fld1(100, 2));
  EXPECT_EQ(find_program_table("btActor")->table().needs_load(), true);
  find_program_table("btActor")->table().ensure_loaded();
  find_program_table("btChCode")->table().ensure_loaded();
  EXPECT_EQ(log.find("btActor"), std::string::npos) << log;
  EXPECT_NE(log.find("element size. request size:124 recorded size:100 btChCode"), std::string::npos) << log;
  find_program_table("btActor")->table().unload();
  find_program_table("btChCode")->table().unload();
}

// A typed table placed for a row type of a higher layer is the one the list
// makes, loads and unloads; the other names cannot be placed.
struct field_row_t : row_bytes_t<40> {};

// The static is built on the first call and is the same object on each later one, so the address
// comparisons in the test below hold. Its row is 40 bytes, the size listed for btField.
fld_t<>& placed_field() {
  static fld_t<field_row_t> table("btField");
  return table;
}

TEST_F(TableList, APlacedTableIsTheOneTheResetUnloads) {
  write_data("btField.dat", fld1(40, 2));
  EXPECT_FALSE(place_program_table("btUnit", &placed_field));
  ASSERT_TRUE(place_program_table("btField", &placed_field));
  EXPECT_EQ(&find_program_table("btField")->table(), &placed_field());
  placed_field().ensure_loaded();
  EXPECT_FALSE(placed_field().needs_load());
  unload_program_tables();
  EXPECT_TRUE(placed_field().needs_load());
  // A null function gives btField its own table back. Without this, later tests would go on using
  // the placed one.
  ASSERT_TRUE(place_program_table("btField", nullptr));
  EXPECT_NE(&find_program_table("btField")->table(), &placed_field());
}

TEST_F(TableList, TheGameResetUnloadsEveryTableButTheRaceNumbers) {
  use_fixtures("info");
  create_program_tables();
  for (const program_table_t& t : program_tables()) t.table().ensure_loaded();
  // Checked before the reset, because a table that never loaded would also report needs_load
  // afterwards and pass for one that was unloaded.
  for (const program_table_t& t : program_tables()) ASSERT_FALSE(t.table().needs_load()) << t.name;
  reset_game_state();
  for (const program_table_t& t : program_tables())
    EXPECT_EQ(t.table().needs_load(), std::string(t.name) != "btRaceNo") << t.name;
  EXPECT_EQ(info::raceno_table().size(), 3u);
  // Covers btRaceNo too, which the reset leaves loaded.
  for (const program_table_t& t : program_tables()) t.table().unload();
}

}  // namespace
}  // namespace varune::data

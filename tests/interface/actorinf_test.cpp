/*
 * Writes a packed "btActor.dat" into a test folder and checks what the actor table makes of it.
 * Nothing calls a load: the first query after unload reads the file, so a test has to write its
 * rows before it asks for a size or an id.
 */
#include "interface/core/actorinf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/file_path.h"
#include "tests/platform/folders.h"
#include "tests/support/log_capture.h"
#include "tools/common/fldpack.h"

namespace VARUNE_TEST_NS {

namespace vi = varune::Interface;

// The table is shared by the whole process, so it is unloaded both before and after a test;
// otherwise rows from one test would answer the next.
class ActorTable : public testsupport::FoldersTest {
 protected:
  void SetUp() override {
    InstallFilePathTables();
    vi::actorinf_table().unload();
  }
  void TearDown() override { vi::actorinf_table().unload(); }
  void write_table(const std::string& rows) {
    std::vector<std::uint8_t> table;
    std::string message;
    ASSERT_TRUE(fldpack::Encode(rows, &table, &message)) << message;
    root.write("program/data/btActor.dat", std::string(table.begin(), table.end()));
  }
};

// The two rows with id 20 differ in number (1, then 2), which shows whether sorting kept their
// file order.
TEST_F(ActorTable, LoadsSortedAndFindsTheFirstOfEqualIdsInFileOrder) {
  write_table(
      "format FLD1\nrow_size 96\n"
      "row i32:30 i32:0x4D i32:7 str:24:\"dragon\" str:12:\"STAND\" f32:1 f32:2 f32:1.5 at:92 u8:0x15\n"
      "row i32:10 i32:0x53 i32:-1 at:56 f32:0.5 at:76 hex:0000C07F hex:0000C07F\n"
      "row i32:20 i32:0x45 i32:1 at:92 u8:1\n"
      "row i32:20 i32:0x45 i32:2 at:92 u8:2\n");
  ASSERT_EQ(vi::actorinf_table().size(), 4u);
  std::vector<std::int32_t> ids;
  for (const vi::actorinf_t& row : vi::actorinf_table().rows()) ids.push_back(row.id);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{10, 20, 20, 30}));

  const vi::actorinf_t* twenty = vi::find_actorinf(20);
  ASSERT_NE(twenty, nullptr);
  EXPECT_EQ(twenty->number, 1) << "the first of the two in file order";
  const vi::actorinf_t* model = vi::find_actorinf(30);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->kind, 'M');
  EXPECT_STREQ(model->model, "dragon");
  EXPECT_STREQ(model->motion, "STAND");
  EXPECT_EQ(model->effect_a, 1.0f);
  EXPECT_EQ(model->scale, 1.5f);
  EXPECT_EQ(model->flags, 0x15);
  const vi::actorinf_t* sprite = vi::find_actorinf(10);
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->number, -1);
  // NaN compares unequal even to itself, so it needs isnan.
  EXPECT_TRUE(std::isnan(sprite->width));
  EXPECT_TRUE(std::isnan(sprite->height));
  // One id below the first, one in a gap, one past the last and a negative one.
  for (const std::int32_t absent : {9, 15, 31, -5}) EXPECT_EQ(vi::find_actorinf(absent), nullptr) << absent;
}

TEST_F(ActorTable, AWrongRowSizeGivesAnEmptyTableAndTheLoadersLine) {
  write_table("format FLD1\nrow_size 96\nrecorded_row_size 92\nrow i32:1\n");
  // Has to exist before the lookup, because the lookup triggers the load that logs.
  testsupport::LogCapture log;
  EXPECT_EQ(vi::find_actorinf(1), nullptr);
  EXPECT_EQ(vi::actorinf_table().size(), 0u);
  EXPECT_TRUE(log.contains("element size.")) << log.utf8();
}

TEST_F(ActorTable, AMissingFileGivesAnEmptyTable) {
  // No table was written, so the load finds no file and the lookup returns null.
  EXPECT_EQ(vi::find_actorinf(1), nullptr);
  EXPECT_EQ(vi::actorinf_table().size(), 0u);
}

}  // namespace VARUNE_TEST_NS

/*
 * Checks how the cursor sets are read from the data file and how the stored choice of set is
 * fitted to them. Each case writes a file of a given size, sets CursorImage and then calls
 * LoadCursorTable, which brings the choice below the number of sets. The table and the choices are
 * globals, so the fixture resets them.
 */
#include "app/cursor_table.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/log.h"
#include "platform/shell_settings.h"
#include "tests/platform/folders.h"

namespace VARUNE_TEST_NS {

using namespace varune::app;

class CursorTableTest : public testsupport::FoldersTest {
 protected:
  void SetUp() override {
    LogSetPath(L"");
    CursorTable().clear();
  }
  void TearDown() override {
    CursorTable().clear();
    CursorImage = 2;
    CurrentCursorSet = 2;
    StartupCursorSet = 2;
  }
  // Writes 360-byte records with the name at offset 0 and the file name at offset 64. With 1000
  // bytes the records start at 0 and 360 and are named A and B. A third would need 1080, so the
  // last 280 bytes stay zero. The loop adds 360 to i because size - 360 would wrap around for a
  // short file.
  void WriteCursorFile(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i + 360 <= size; i += 360) {
      bytes[i] = static_cast<char>('A' + i / 360);  // the set's name
      bytes[i + 64] = '*';
    }
    root.write("program/data/mainCursor.dat", bytes);
  }
};

TEST_F(CursorTableTest, SetsCountWholeRecordsAndTheChoiceIsBroughtBelowTheCount) {
  struct Case {
    std::size_t size;
    int stored;
    std::size_t sets;
    int image;  // CursorImage afterwards
    int index;  // the set used as an index
  };
  // The choice becomes the smaller of the stored number and the count less one: 5 with two sets
  // gives 1, and 2 with no set gives -1.
  const Case cases[] = {
      {1000, 2, 2, 1, 1},    // 280 bytes ignored
      {1000, 0, 2, 0, 0},
      {1000, 5, 2, 1, 1},
      {360, 2, 1, 0, 0},
      {359, 2, 0, -1, -1},   // shorter than a record: no set, and -1
      {0, 2, 0, -1, -1},
      {1000, -1, 2, -1, 0},  // a stored -1 stays, but is never used as an index
  };
  for (const Case& c : cases) {
    CursorTable().clear();
    WriteCursorFile(c.size);
    // Must be set before the load, which corrects it in place and copies the result to
    // CurrentCursorSet.
    CursorImage = c.stored;
    LoadCursorTable();
    EXPECT_EQ(CursorTable().size(), c.sets) << c.size << "/" << c.stored;
    EXPECT_EQ(CursorImage, c.image) << c.size << "/" << c.stored;
    EXPECT_EQ(CurrentCursorSet, c.image) << c.size << "/" << c.stored;
    EXPECT_EQ(CursorSetIndex(), c.index) << c.size << "/" << c.stored;
    EXPECT_EQ(StartupCursorSetIndex(), c.index) << c.size << "/" << c.stored;
  }
  WriteCursorFile(1000);
  LoadCursorTable();
  EXPECT_EQ(CursorTable()[1].name[0], 'B');
  EXPECT_EQ(CursorTable()[1].file[0], '*');
}

TEST_F(CursorTableTest, AMissingFileLeavesTheChoiceAlone) {
  CursorImage = 2;
  CurrentCursorSet = 2;
  LoadCursorTable();
  EXPECT_TRUE(CursorTable().empty());
  EXPECT_EQ(CursorImage, 2);
  // Unlike an empty file, which turns the choice into -1, a missing one keeps the 2. The index is
  // still -1 because the table has no sets.
  EXPECT_EQ(CursorSetIndex(), -1);
}

}  // namespace

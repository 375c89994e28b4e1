/*
 * Checks the cursor packer from text to bytes. Parse turns a description into a vector of records
 * or an error text, and Encode turns the records into the flat bytes of the data file. One test
 * feeds in short descriptions, good and bad; the other packs the demo's own description and
 * compares the result with the files stored in its pak folder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/cursor_table.h"
#include "sys/codepage.h"
#include "sys/image.h"
#include "tools/common/cursorpack.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

// Binary mode keeps the bytes as stored, so they can be compared with encoder output. A file that
// can't be opened gives an empty string, not an error.
std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(CursorPack, RecordsOfADescription) {
  std::vector<varune::app::CursorRecord> sets;
  std::string error;
  ASSERT_TRUE(cursorpack::Parse("[set]\nname = 標準 # comment\nfile = sheet\ncell = 24 16\nhot 4 = 3 5\n"
                                "anim 0 = 3 100\n[set]\nfile = *\n",
                                &sets, &error))
      << error;
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sys::Cp932ToUtf8(sets[0].name), "標準");
  EXPECT_STREQ(sets[0].file, "sheet");
  EXPECT_EQ(sets[0].width, 24);
  EXPECT_EQ(sets[0].height, 16);
  EXPECT_EQ(sets[0].hot_spot[4].x, 3);
  EXPECT_EQ(sets[0].hot_spot[4].y, 5);
  EXPECT_EQ(sets[0].animation[0].frames, 3);
  EXPECT_EQ(sets[0].animation[0].interval_ms, 100u);
  EXPECT_EQ(sets[0].animation[1].frames, 1) << "unanimated by default";
  const std::vector<std::uint8_t> bytes = cursorpack::Encode(sets);
  // Two records of 360 bytes, so the second starts at byte 360; the copy below needs CursorRecord
  // to keep that size.
  ASSERT_EQ(bytes.size(), 720u);
  varune::app::CursorRecord second;
  std::memcpy(&second, bytes.data() + 360, 360);
  EXPECT_STREQ(second.file, "*");

  struct Bad {
    const char* text;
    const char* error;
  };
  // Lines count from 1. Type 16 and width 0 sit just outside their ranges, and the file name has
  // 34 bytes.
  const Bad bad[] = {
      {"name = x\n", "line 1: a value before the first [set]"},
      {"[set]\nhot 16 = 1 1\n", "line 2: the type is 0 to 15"},
      {"[set]\ncell = 0 4\n", "line 2: cell wants a width and a height of 1 to 256"},
      {"[set]\nfile = 0123456789012345678901234567890123\n", "line 2: file is longer than 31 bytes"},
      {"[set]\nsize = 1\n", "line 2: unknown key \"size\""},
      {"[set]\nanim 0 = 3\n", "line 2: anim 0 wants two numbers of 0 or more"},
      {"# nothing\n", "no [set]"},
  };
  // error is reused between rows, so the exact comparison also shows that Parse replaces the old
  // message.
  for (const Bad& b : bad) {
    EXPECT_FALSE(cursorpack::Parse(b.text, &sets, &error)) << b.text;
    EXPECT_EQ(error, b.error) << b.text;
  }
}

// The demo's files are what the tool makes of its description.
TEST(CursorPack, DemoDataIsTheToolsOutput) {
  const std::filesystem::path demo = testsupport::source_path("") / ".." / "demo" / "src";
  std::vector<varune::app::CursorRecord> sets;
  std::string error;
  ASSERT_TRUE(cursorpack::Parse(ReadAll(demo / "cursor" / "mainCursor.txt"), &sets, &error)) << error;
  const std::vector<std::uint8_t> bytes = cursorpack::Encode(sets);
  // Compared byte for byte: a change in Encode's output needs a new demo file as well.
  EXPECT_EQ(ReadAll(demo / "pak" / "data" / "mainCursor.dat"), std::string(bytes.begin(), bytes.end()));
  const std::vector<std::uint8_t> png = cursorpack::DemoSheetPng();
  EXPECT_EQ(ReadAll(demo / "pak" / "bmp" / "cursor.png"), std::string(png.begin(), png.end()));
  sys::ImageInfo info;
  ASSERT_TRUE(sys::ReadImageInfo(png.data(), png.size(), &info));
  EXPECT_EQ(info.width, 160u);
  EXPECT_EQ(info.height, 96u);
}

}  // namespace VARUNE_TEST_NS

/*
 * Runs floordump in process with argument lists and checks its status together with its two texts.
 * Status 0 goes with the dump in out, 1 with a fixed line in out and the log in err, and 2 with an
 * empty out and a message in err. Room rows come from stored fixtures or from small files written
 * to a temporary folder. The first test compares whole dumps; the others mostly look for a piece
 * of text.
 */
#include "tools/common/floordump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/common/tool_files.h"
#include "vlib/global_xorshift.h"

namespace VARUNE_TEST_NS {

std::string fixture(const std::string& name) { return testsupport::source_path("fixtures/stratum/" + name).string(); }

// A failed read is recorded with the fixture's name but does not stop the test, so the caller's
// comparison still runs on whatever text holds.
std::string read_fixture(const std::string& name) {
  std::string text;
  EXPECT_TRUE(toolfiles::ReadAll(fixture(name), &text)) << name;
  return text;
}

constexpr const char* kPublished[] = {"123456789", "362436069", "521288629", "88675123"};

// The extra arguments go after the four seed words, so seed_args({"--mode"}) ends in an option
// with no value behind it.
std::vector<std::string> seed_args(std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"--seed", kPublished[0], kPublished[1], kPublished[2], kPublished[3]};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The expected texts were written by the second implementation beside them
// (tests/fixtures/stratum/reference_floordump.py).
TEST(Floordump, PrintsThePlanTheTilesAndFloorRandom) {
  struct Case {
    const char* expected;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"floordump_mode3.txt", {"--seed", "1", "2", "3", "0x4", "--mode", "3"}},
      {"floordump_one_by_one.txt", seed_args({"--row", fixture("one_by_one.row")})},
      {"floordump_builtin.txt", seed_args()},
      // Room 8 holds the bottom right corner: its middle stays open.
      {"floordump_right_edge.txt", {"--seed", "2", "15", "31", "71"}},
  };
  for (const Case& c : cases) {
    // These words differ from the published ones, so a run that relied on the generator state its
    // caller left would not match the stored text.
    varune::global_xorshift_seed(5, 6, 7, 8);  // floordump starts from the published words
    std::string out, err;
    EXPECT_EQ(floordump::Run(c.args, &out, &err), 0) << c.expected << "\n" << err;
    EXPECT_EQ(out, read_fixture(c.expected)) << c.expected;
    EXPECT_EQ(err, "") << c.expected;
  }
}

TEST(Floordump, FailedBuildsPrintTheErrorAndTheLogGoesToTheErrorText) {
  struct Case {
    std::vector<std::string> args;
    const char* log_line;
  };
  // From an all-zero state xorshift yields nothing but zeros, so the first case tries the same
  // failing layout again and again until the limit of 10000.
  const Case cases[] = {
      {{"--seed", "0", "0", "0", "0"}, "SplitRect: 9 rooms were not placed in 10000 layouts.\nCreateRogueMap: SplitRect error.\n"},
      {seed_args({"--row", fixture("room_min_w_0.row")}),
       "CreateRogueMap: btRoom key 0: room_min_w 0 is below 1.\nCreateRogueMap: SplitRect error.\n"},
      {seed_args({"--row", fixture("block_cols_0.row")}), "CreateRogueMap: SplitRect error.\n"},
      {seed_args({"--row", fixture("narrow_column.row")}), "CreateRogueMap: SetTip error.\n"},
  };
  for (const Case& c : cases) {
    std::string out, err;
    EXPECT_EQ(floordump::Run(c.args, &out, &err), 1) << c.log_line;
    EXPECT_EQ(out, "rouge map error.\n");
    // The log may hold other lines as well, so it is searched, while out must match exactly.
    EXPECT_NE(err.find(c.log_line), std::string::npos) << err;
  }
}

TEST(Floordump, BadArgumentsAndRowsGiveTwo) {
  testsupport::TempDir dir;
  const std::string unknown = dir.write("unknown.row", "block_cols = 3\nroom_width = 2\n").string();
  const std::string bad = dir.write("bad.row", "rooms_lo = 3x\n").string();
  const std::string twice = dir.write("twice.row", "open_w = 3\nopen_w = 4\n").string();
  const std::string negative_key = dir.write("key.row", "key = -1\n").string();
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // 4294967296 is 2 to the power 32, one more than a 32-bit word can hold. The row cases also
  // check the reported line: a repeated name is blamed on its second use.
  const Case cases[] = {
      {{}, "--seed is required"},
      {{"--seed", "1", "2", "3"}, "--seed needs four words"},
      {{"--seed", "1", "2", "3", "4294967296"}, "bad seed word '4294967296'"},
      {{"--seed", "1", "2", "3", "-4"}, "bad seed word '-4'"},
      {{"--seed", "1", "2", "3", "0x1g"}, "bad seed word '0x1g'"},
      {seed_args({"--mode"}), "--mode needs a whole number"},
      {seed_args({"--mode", "two"}), "--mode needs a whole number"},
      {seed_args({"--depth", "3"}), "unknown argument '--depth'"},
      {seed_args({"--row", (dir.path() / "missing.row").string()}), "cannot read"},
      {seed_args({"--row", unknown}), "line 2: unknown name 'room_width'"},
      {seed_args({"--row", bad}), "line 1: bad value '3x' for rooms_lo"},
      {seed_args({"--row", twice}), "line 2: 'open_w' is given twice"},
      {seed_args({"--row", negative_key}), "bad value '-1' for key"},
  };
  for (const Case& c : cases) {
    std::string out, err;
    EXPECT_EQ(floordump::Run(c.args, &out, &err), 2) << c.message;
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

TEST(Floordump, ARowTakesItsKeyAndTheBuiltInValuesForWhatItLeavesOut) {
  testsupport::TempDir dir;
  // A special key is found exactly; mode 1 opens the row's size.
  const std::string row = dir.write("open.row", "key = 0x4b0  # 1200\nopen_w = 6\nopen_h = 3\n").string();
  std::string out, err;
  ASSERT_EQ(floordump::Run({"--seed", "1", "2", "3", "4", "--mode", "1", "--row", row}, &out, &err), 0) << err;
  // Six open tiles with two walls on either side make lines of ten, and open_h = 3 gives three of
  // them between the wall lines.
  EXPECT_NE(out.find("\n##########\n##111111##\n##111111##\n##111111##\n##########\n"), std::string::npos) << out;
  // Without open sizes the row keeps 21 x 15.
  const std::string plain = dir.write("plain.row", "key = 3\n").string();
  ASSERT_EQ(floordump::Run({"--seed", "1", "2", "3", "4", "--mode", "1", "--row", plain}, &out, &err), 0) << err;
  // This checks the default width of 21 between the walls; the number of lines is not counted.
  EXPECT_NE(out.find("\n##111111111111111111111##\n"), std::string::npos);
}

}  // namespace

// namepack: the speaker-name table from a text list, read back by the game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/story_names.h"
#include "tools/common/namepack.h"

namespace VARUNE_TEST_NS {

TEST(Namepack, RecordsRoundTripThroughTheGamesReader) {
  std::vector<std::uint8_t> out;
  std::string message;
  // The input mixes runs of spaces, tabs, a CRLF line end, a comment and an empty line, which must
  // all be accepted.
  ASSERT_TRUE(namepack::Encode("# comment\n*  %s 0 0xFFFFFFFF\nAlice\t【%s】\t-1\t0xFFFFC0C0\r\n\nBob %s 2 -1\n", &out,
                               &message))
      << message;
  // Three lines carry records of 72 bytes each; the comment and the empty line add nothing, which
  // gives 216 bytes.
  ASSERT_EQ(out.size(), 3u * 72);
  const auto table = varune::story::parse_speaker_table(out.data(), out.size());
  ASSERT_EQ(table.size(), 3u);
  const auto& alice = varune::story::find_speaker_in(table, "Alice");
  // The brackets take three bytes each in the UTF-8 input and two in CP932: 81 79 and 81 7A.
  EXPECT_EQ(alice.format, "\x81\x79%s\x81\x7A") << "stored as CP932";
  EXPECT_EQ(alice.offset, -1);
  EXPECT_EQ(alice.colour, 0xFFFFC0C0u);
  EXPECT_EQ(varune::story::find_speaker_in(table, "Bob").colour, 0xFFFFFFFFu) << "-1 is opaque white";
  EXPECT_EQ(varune::story::find_speaker_in(table, "Bob").offset, 2);
}

TEST(Namepack, BadLinesAreRefusedWithTheirNumber) {
  struct Row {
    const char* text;
    const char* message;
  } rows[] = {
      {"a %s 0\n", "line 1: expected <name> <format> <offset> <colour>\n"},
      {"a %s x 0\n", "line 1: expected <name> <format> <offset> <colour>\n"},
      {"a %s 0 0 extra\n", "line 1: expected <name> <format> <offset> <colour>\n"},
      {"\n# only\n", "no records\n"},
      {"* %s 0 0\nabcdefghijklmnopqrstuvwxyzabcdefg %s 0 0\n", "line 2: a name or format too long or not convertible\n"},
  };
  for (const Row& r : rows) {
    std::vector<std::uint8_t> out;
    std::string message;
    EXPECT_FALSE(namepack::Encode(r.text, &out, &message)) << r.text;
    EXPECT_EQ(message, r.message) << r.text;
  }
}

}  // namespace VARUNE_TEST_NS

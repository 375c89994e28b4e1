// CP932 helpers: a trail byte that looks like '\' or a letter is part of its
// character.
#include "vlib/sjis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace VARUNE_TEST_NS {

using namespace varune::sjis;

// "表" is 0x95 0x5C: its trail byte is '\'. "ソ" is 0x83 0x5C.
const std::string kHyo = "\x95\x5C";
const std::string kSo = "\x83\x5C";

TEST(Sjis, BaseNameSkipsTrailBytesThatLookLikeSeparators) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\\b\\c.scb", "c.scb"},
      {"a/b", "b"},
      {"dir\\" + kHyo, kHyo},        // the trail byte is no separator
      {kSo + "x", kSo + "x"},
      {"x\\", ""},
      {"plain", "plain"},
      {std::string("a\\\x95"), "\x95"},  // a lone lead byte at the end
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(base_name(path), want) << path;
}

TEST(Sjis, SplitDropsEmptyFields) {
  const std::string hyo_c = kHyo + "c";
  const std::string text = "a, b/" + hyo_c + "  d,,";
  const std::vector<std::string_view> want{"a", "b", hyo_c, "d"};
  EXPECT_EQ(split(text, " ,/"), want);
  EXPECT_EQ(split(kSo + "\\" + kSo, "\\"), (std::vector<std::string_view>{kSo, kSo}));
  EXPECT_TRUE(split("", ",").empty());
}

TEST(Sjis, CaseInsensitiveComparisonFoldsOnlyAsciiLetters) {
  EXPECT_TRUE(iequals("Script\\TOP", "script\\top"));
  EXPECT_FALSE(iequals("ab", "abc"));
  // 0x83 0x41 ("ア") and 0x83 0x61 ("ツ") differ only in a trail byte that
  // looks like 'A' / 'a': not folded.
  EXPECT_FALSE(iequals("\x83\x41", "\x83\x61"));
  EXPECT_LT(icompare("abc", "ABD"), 0);
  EXPECT_GT(icompare("b", "A"), 0);
  EXPECT_LT(icompare("a", "ab"), 0);
  EXPECT_EQ(icompare("", ""), 0);
}

TEST(Sjis, TruncationNeverSplitsACharacter) {
  const std::string text = "ab" + kHyo + "c";
  EXPECT_EQ(truncate_to(text, 10), text);
  EXPECT_EQ(truncate_to(text, 4), "ab" + kHyo);
  EXPECT_EQ(truncate_to(text, 3), "ab");
  EXPECT_EQ(truncate_to(text, 0), "");
}

TEST(Sjis, ContainedNamesStayInsideTheirFolder) {
  const std::pair<std::string, bool> cases[] = {
      {"icon", true},
      {"sub\\icon.png", true},
      {"sub/./icon", true},
      {"..a", true},
      {"a..\\b", true},
      {kHyo + "\\x", true},  // "表" ends in 0x5C but is no separator
      {"", false},
      {"..", false},
      {"..\\x", false},
      {"a/../../x", false},
      {"a\\..", false},
      {"/etc/passwd", false},
      {"\\\\server\\share", false},
      {"c:\\x", false},
      {"C:x", false},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(is_contained_name(name), want) << name;
}

}  // namespace

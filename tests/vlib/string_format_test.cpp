// Formatting into the reference-counted string, joining and wide text.
#include "vlib/string_format.h"

#include <gtest/gtest.h>

#include <string>

namespace varune {
namespace VARUNE_TEST_NS {

using text_t = basic_string_t<char>;

TEST(StringFormat, FormattingAppendingAndJoining) {
  text_t t;
  EXPECT_EQ(printf_string(t, "%s=%d", "hp", 42).view(), "hp=42");
  EXPECT_EQ(t.use_count(), 1);
  // The target held "hp=42" before, so an empty result must also drop the old block.
  printf_string(t, "%s", "");
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(t.use_count(), 0) << "nothing produced leaves the null string, never a block of length 0";

  // The arguments may point into the target's old text.
  printf_string(t, "abc");
  // The new text has to be complete before the old block is let go, since the %s argument still
  // points into it.
  printf_string(t, "<%s>", t.data());
  EXPECT_EQ(t.view(), "<abc>");

  const char* block = t.data();
  append_printf(t, "%s", "");
  EXPECT_EQ(t.data(), block) << "appending nothing keeps the block";
  // The argument is the text before the append: "<abc>" gains "7" and then "<abc>".
  append_printf(t, "%d%s", 7, t.data());
  EXPECT_EQ(t.view(), "<abc>7<abc>");
  text_t fresh;
  EXPECT_EQ(append_printf(fresh, "%03d", 5).view(), "005");

  // A block shared with another holder is never written.
  text_t shared = t;
  append_printf(t, "!");
  EXPECT_EQ(shared.view(), "<abc>7<abc>");
  EXPECT_EQ(t.view(), "<abc>7<abc>!");

  // A length of -1 means the text runs to its terminator, and a null pointer adds nothing whatever
  // its length says. For example {"abc", 2, "def", 1} takes "ab" and "d", giving "abd".
  struct join_t {
    const char* a;
    std::ptrdiff_t a_length;
    const char* b;
    std::ptrdiff_t b_length;
    std::string out;
  };
  const join_t joins[] = {
      {nullptr, -1, nullptr, -1, ""}, {"ab", -1, "cd", -1, "abcd"}, {"abc", 2, "def", 1, "abd"},
      {nullptr, 5, "x", -1, "x"},     {"x", 0, nullptr, 3, ""},
  };
  for (const join_t& j : joins) {
    const text_t joined = concat_strings(j.a, j.a_length, j.b, j.b_length);
    EXPECT_EQ(joined.view(), j.out);
    // An empty join must be the null string with no holders, not a block of length 0.
    EXPECT_EQ(joined.use_count(), j.out.empty() ? 0 : 1) << j.out;
  }
}

TEST(StringFormat, WideRoundTripKeepsTheCodePageBytes) {
  text_t kakunin;
  printf_string(kakunin, "%s", "\x8A\x6D\x94\x46");  // 確認 in CP932
  EXPECT_EQ(to_wstring(kakunin), L"確認");
  EXPECT_EQ(from_wstring(to_wstring(kakunin)).view(), kakunin.view());
  EXPECT_EQ(to_wstring(text_t()), L"");
  EXPECT_TRUE(from_wstring(L"").empty());
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune

// Formatting an untrusted format with supplied texts only.
#include <gtest/gtest.h>

#include <string>

#include "vlib/format_restricted.h"

namespace VARUNE_TEST_NS {

TEST(FormatRestricted, OnlyTheSuppliedTextsAreTakenEveryOtherPercentStays) {
  struct case_t {
    const char* format;
    std::string out;
  };
  const case_t cases[] = {
      {"%s fell", "Ayame fell"},
      {"%s and %s", "Ayame and %s"},  // a second text is not supplied
      {"%n%d%x%p %ls", "%n%d%x%p %ls"},  // other conversions are copied
      {"100%% done", "100% done"},
      {"trailing %", "trailing %"},
      {"%%s", "%s"},
      {"", ""},
  };
  for (const case_t& c : cases) EXPECT_EQ(varune::format_restricted(c.format, {"Ayame"}), c.out) << c.format;
  EXPECT_EQ(varune::format_restricted("%s-%s", {"a", "b"}), "a-b");
  EXPECT_EQ(varune::format_restricted("%s", {}), "%s");
  // A text that itself holds "%s" is not formatted again.
  EXPECT_EQ(varune::format_restricted("%s %s", {"%s", "x"}), "%s x");
}

TEST(FormatRestricted, IntegersGoToIntegerConversionsInOrder) {
  struct case_t {
    const char* format;
    std::string out;
  };
  const case_t cases[] = {
      {"%s", "%s"},            // a text conversion given an integer
      {"%d%d", "12%d"},        // one value, two conversions
      {"%n", "%n"},
      {"[%5d|%-4i|%03u]", "[   12|%-4i|%03u]"},
      {"%x %X", "c %X"},
      {"%+d", "+12"},
      {"%1234d", "%1234d"},    // widths beyond three digits are not formatted
  };
  for (const case_t& c : cases) EXPECT_EQ(varune::format_restricted(c.format, {12}), c.out) << c.format;
  EXPECT_EQ(varune::format_restricted("%s gains %d HP (%s)", {"Ayame", -30, "ok"}), "Ayame gains -30 HP (ok)");
  // A value of the wrong kind waits for a conversion of its own kind.
  EXPECT_EQ(varune::format_restricted("%d %s", {"Ayame", 3}), "%d Ayame");
  EXPECT_EQ(varune::format_restricted("%.2s|%-6s|", {"Ayame", "Ren"}), "Ay|Ren   |");
}

TEST(FormatRestricted, TheResultIsCutAtTheLimit) {
  const std::string long_name(2000, 'n');
  EXPECT_EQ(varune::format_restricted("<%s>", {long_name}).size(), 1023u);
  EXPECT_EQ(varune::format_restricted("<%s>", {long_name}, 5), "<nnnn");
  EXPECT_EQ(varune::format_restricted("abcdef", {}, 3), "abc");
  EXPECT_EQ(varune::format_restricted("a%%b", {}, 1), "a");
}

}  // namespace VARUNE_TEST_NS

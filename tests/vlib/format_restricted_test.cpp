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

TEST(FormatRestricted, TheResultIsCutAtTheLimit) {
  const std::string long_name(2000, 'n');
  EXPECT_EQ(varune::format_restricted("<%s>", {long_name}).size(), 1023u);
  EXPECT_EQ(varune::format_restricted("<%s>", {long_name}, 5), "<nnnn");
  EXPECT_EQ(varune::format_restricted("abcdef", {}, 3), "abc");
  EXPECT_EQ(varune::format_restricted("a%%b", {}, 1), "a");
}

}  // namespace VARUNE_TEST_NS

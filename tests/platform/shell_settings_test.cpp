/*
 * Checks that the global typed-text buffer appends characters and, once full, drops the oldest.
 */
#include "platform/shell_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace VARUNE_TEST_NS {

TEST(ShellSettings, TypedTextKeepsTheLast79Characters) {
  TypedText[0] = 0;
  for (char c : std::string("debug")) AppendTypedCharacter(c);
  EXPECT_STREQ(TypedText, "debug");
  std::string all;
  for (int i = 0; i < 200; ++i) {
    char c = static_cast<char>('a' + i % 26);
    all.push_back(c);
    AppendTypedCharacter(c);
  }
  // Of the 200 characters appended after "debug", indexes 121 to 199 remain, so "debug" has been
  // pushed out too.
  EXPECT_EQ(std::string(TypedText), all.substr(all.size() - 79));
  TypedText[0] = 0;  // readers empty it this way
  AppendTypedCharacter('x');
  EXPECT_STREQ(TypedText, "x");
  TypedText[0] = 0;
}

}  // namespace

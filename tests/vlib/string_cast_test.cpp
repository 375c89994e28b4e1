/*
 * Round-trips text between CP932 bytes and wide strings and checks what happens at the length
 * limits. The conversion tests compare against literal bytes, so an error that cancels out in a
 * round trip still shows. The limit tests pass oversized lengths with tiny buffers and compare the
 * exception text, which names the conversion direction and the argument that was too large.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>

#include "vlib/string_cast.h"

namespace varune {
namespace VARUNE_TEST_NS {

// Returns a marker when nothing was thrown, so a missing exception fails the text comparison.
// Exceptions of other types pass through to the test.
template <class F>
std::string length_error_text(F&& f) {
  try {
    f();
  } catch (const std::length_error& e) {
    return e.what();
  }
  return "(no exception)";
}

TEST(StringCast, Cp932AndWideBothWays) {
  const std::string kakunin = "\x8A\x6D\x94\x46";  // 確認 in CP932
  const basic_string_t<char> narrow = string_cast_narrow(std::wstring_view(L"確認"));
  EXPECT_EQ(narrow.view(), kakunin);
  EXPECT_EQ(narrow.data()[narrow.length()], '\0');
  EXPECT_EQ(string_cast_wide(kakunin), L"確認");
  EXPECT_EQ(string_cast_wide(narrow), L"確認");

  const basic_string_t<char> mixed = string_cast_narrow(std::wstring_view(L"HP: 確認 ①"));
  EXPECT_EQ(string_cast_wide(mixed), L"HP: 確認 ①");

  EXPECT_TRUE(string_cast_narrow(L"", 0).empty());
  EXPECT_TRUE(string_cast_narrow(nullptr, 0).empty());
  EXPECT_EQ(string_cast_wide("", 0), L"");

  // A lone lead byte at the end converts as the system conversion does.
  const std::wstring lone = string_cast_wide(std::string_view("A\x8A", 2));
  ASSERT_EQ(lone.size(), 2u);
  EXPECT_EQ(lone[0], L'A');
}

TEST(StringCast, LengthsOfTwoToTheThirtyFirstThrow) {
  // 2147483648 is one above the largest int, the smallest length that must be refused.
  const std::size_t too_long = std::size_t{1} << 31;
  // The length is checked before the text is read, so a short buffer will do.
  EXPECT_EQ(length_error_text([&] { string_cast_narrow(L"x", too_long); }),
            "string_cast_t<char,wchar_t>::work_t<R> length limit is std::numeric_limits<int>::max().");
  EXPECT_EQ(length_error_text([&] { string_cast_wide("x", too_long); }),
            "string_cast_t<wchar_t,char>::work_t<R> length limit is std::numeric_limits<int>::max().");
  // Narrowed to int this length would become -1, so the check has to see the unsigned value.
  EXPECT_EQ(length_error_text([&] { string_cast_narrow(L"x", static_cast<std::size_t>(-1)); }),
            "string_cast_t<char,wchar_t>::work_t<R> length limit is std::numeric_limits<int>::max().");

  // The source length of 1 is valid here, so the output size alone causes the exception.
  char out[4];
  wchar_t wide_out[4];
  EXPECT_EQ(length_error_text([&] { string_cast_t<char, wchar_t>::work_t<int>{}(L"x", 1, out, too_long); }),
            "string_cast_t<char,wchar_t>::work_t<R> size limit is std::numeric_limits<int>::max().");
  EXPECT_EQ(length_error_text([&] { string_cast_t<wchar_t, char>::work_t<int>{}("x", 1, wide_out, too_long); }),
            "string_cast_t<wchar_t,char>::work_t<R> size limit is std::numeric_limits<int>::max().");
}

}  // namespace
}  // namespace varune

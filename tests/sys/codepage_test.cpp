#include "sys/codepage.h"

#include <gtest/gtest.h>

namespace VARUNE_TEST_NS {

const std::string kKakunin = "\x8a\x6d\x94\x46";  // 確認 in CP932

TEST(CodePage, ConvertsShiftJisBothWays) {
  for (unsigned cp : {sys::CP_THREAD_ACP, sys::CP_ACP, sys::CP_SJIS}) {
    wchar_t out[8] = {};
    int n = sys::MultiByteToWideChar(cp, 0, kKakunin.data(), 4, out, 8);
    ASSERT_EQ(n, 2) << cp;
    EXPECT_EQ(std::wstring(out, 2), L"確認");
  }
  char back[8] = {};
  EXPECT_EQ(sys::WideCharToMultiByte(sys::CP_SJIS, 0, L"確認", 2, back, 8), 4);
  EXPECT_EQ(std::string(back, 4), kKakunin);
}

TEST(CodePage, MinusOneLengthCountsTheTerminator) {
  EXPECT_EQ(sys::MultiByteToWideChar(932, 0, kKakunin.c_str(), -1, nullptr, 0), 3);
  EXPECT_EQ(sys::WideCharToMultiByte(932, 0, L"ab", -1, nullptr, 0), 3);
}

TEST(CodePage, MapsBackslashAndCircledDigitsAsWindowsDoes) {
  // CP932 keeps 0x5C as the backslash and has circled one at 87 40.
  EXPECT_EQ(sys::Cp932ToWide("\\"), L"\\");
  EXPECT_EQ(sys::Cp932ToWide("\x87\x40"), L"\x2460");
  EXPECT_EQ(sys::WideToCp932(L"\x2460"), "\x87\x40");
}

TEST(CodePage, ErrorsAndReplacements) {
  wchar_t out[2];
  sys::SetLastError(0);
  EXPECT_EQ(sys::MultiByteToWideChar(54321, 0, "a", 1, out, 2), 0);
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(sys::MultiByteToWideChar(932, 0, "abc", 3, out, 2), 0);
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_INSUFFICIENT_BUFFER);
  // A lone lead byte at the end and an invalid pair never fail the call.
  EXPECT_EQ(sys::Cp932ToWide("a\x81"), L"a\x30FB");
  EXPECT_EQ(sys::Cp932ToWide("\x85\x20z").back(), L'z');
  EXPECT_EQ(sys::WideToCp932(L"a\x0101" L"b"), "a?b");
}

}  // namespace

namespace VARUNE_TEST_NS {
// Conversions from static destructors run after the thread's cache is gone.
struct ConvertsAtExit {
  ~ConvertsAtExit() {
    if (sys::Cp932ToWide("\x8a\x6d") != L"確") std::abort();
  }
} g_converts_at_exit;

TEST(CodePage, ConvertsFromStaticDestructors) {
  // The check runs in g_converts_at_exit's destructor after the tests.
  EXPECT_EQ(sys::Cp932ToWide("a"), L"a");
}
}  // namespace

/*
 * Checks conversion between code-page bytes and wide strings, the resolving of pseudo code pages,
 * and three wide-text tools. Most cases sit in tables that pair an input with its exact result, so
 * a new case is one more row. Several expectations need 932 as the ANSI, OEM and thread code page
 * of the test environment.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include "sys/codepage.h"

namespace VARUNE_TEST_NS {

const char kKakunin[] = "\x8a\x6d\x94\x46";  // 確認 in CP932

// The length counts source bytes, and -1 means up to the terminator. The embedded-zero row builds
// its expected string with an explicit 3, because a plain literal would stop after the a.
TEST(TextConversion, NarrowToWideTable) {
  struct Case {
    const char* what;
    const char* source;
    int length;
    unsigned code_page;
    std::wstring expected;
  } cases[] = {
      {"thread code page", kKakunin, 4, sys::CP_THREAD_ACP, L"確認"},
      {"code page 932", kKakunin, 4, 932, L"確認"},
      {"terminated: no zero in the result", kKakunin, -1, 932, L"確認"},
      {"length 0", kKakunin, 0, 932, L""},
      {"null source", nullptr, 4, 932, L""},
      {"embedded zero kept with a length", "a\0b", 3, 932, std::wstring(L"a\0b", 3)},
      {"unknown code page", "abc", 3, 54321, L""},
      {"through MLang", "a\0b\0", 4, 1200, L"ab"},
      {"UTF-8", "\xe7\xa2\xba", 3, sys::CP_UTF8, L"確"},
  };
  for (const Case& c : cases) {
    std::wstring got = MultiByteToWideString(c.source, c.length, c.code_page);
    EXPECT_EQ(got, c.expected) << c.what;
  }
  // Four bytes form two double-byte characters, so a size of 3 would mean that the terminator was
  // counted.
  EXPECT_EQ(MultiByteToWideString(kKakunin, -1, 932).size(), 2u);
}

TEST(TextConversion, WideToNarrowTable) {
  EXPECT_EQ(WideToMultiByteString(L"確認", -1, sys::CP_THREAD_ACP), kKakunin);
  // Here the length counts wide characters: 1 takes the first character, which becomes two bytes.
  EXPECT_EQ(WideToMultiByteString(L"確認", 1, 932), "\x8a\x6d");
  // Page 1200 is UTF-16, low byte first, so two characters give four bytes, two of them zero.
  EXPECT_EQ(WideToMultiByteString(L"ab", 2, 1200), std::string("a\0b\0", 4));
  EXPECT_EQ(WideToMultiByteString(L"ab", 2, 54321), "");
  EXPECT_EQ(WideToMultiByteString(nullptr, -1, 932), "");
  EXPECT_EQ(WideToMultiByteString(L"", -1, 932), "");
}

TEST(TextConversion, ResolvesPseudoCodePages) {
  EXPECT_EQ(ResolveCodePage(sys::CP_ACP), 932u);
  EXPECT_EQ(ResolveCodePage(sys::CP_OEMCP), 932u);
  EXPECT_EQ(ResolveCodePage(sys::CP_THREAD_ACP), 932u);
  EXPECT_EQ(ResolveCodePage(sys::CP_MACCP), 10001u);
  EXPECT_EQ(ResolveCodePage(sys::CP_SYMBOL), 42u);
  EXPECT_EQ(ResolveCodePage(1252), 1252u);
}

TEST(TextTools, TrimNormaliseAndRemoveNonPrinting) {
  struct Case {
    std::wstring (*tool)(const wchar_t*, int);
    std::wstring in;
    std::wstring out;
  } cases[] = {
      {TrimWhitespace, L"  a b \t", L"a b"},
      {TrimWhitespace, L"\x3000" L"全角\x3000", L"全角"},
      {TrimWhitespace, L" \r\n ", L""},
      {TrimWhitespace, L"x", L"x"},
      {NormalizeNewlines, L"a\rb\nc\r\nd", L"a\r\nb\r\nc\r\nd"},
      {NormalizeNewlines, L"\r\r\n\n\r", L"\r\n\r\n\r\n\r\n"},
      {do_remove_no_print_char, L"A\r\nB\tC\x07", L"A B C"},
      {do_remove_no_print_char, L"\r", L" "},
      {do_remove_no_print_char, L"\r\r\n", L"  "},
      {do_remove_no_print_char, L"\x1b[0m\x7f", L"[0m"},
      {do_remove_no_print_char, L"日本語\x85", L"日本語 "},
  };
  for (const Case& c : cases) {
    // No input in the table holds a zero, so the explicit length and -1 must give the same result.
    EXPECT_EQ(c.tool(c.in.c_str(), static_cast<int>(c.in.size())), c.out);
    EXPECT_EQ(c.tool(c.in.c_str(), -1), c.out);
  }
  EXPECT_EQ(TrimWhitespace(nullptr, -1), L"");
  EXPECT_EQ(NormalizeNewlines(L"abc", 0), L"");
  // The cut falls between \r and \n, so the lone \r becomes the space.
  EXPECT_EQ(do_remove_no_print_char(L"ab\r\ncd", 3), L"ab ");  // the length is honoured
}

}  // namespace

/*
 * These tests call the project's own versions of a few Windows functions and check return values,
 * output sizes and error codes. Where a call reports through the last error, GetLastError is read
 * straight after it, before another call can replace the code. Sizes passed by pointer carry the
 * room available on entry and the amount needed or written on return. Module references and the
 * test DPI are process-wide, so the tests that change them put them back before they end.
 */
#include <gtest/gtest.h>

#include "sys/chartype.h"
#include "sys/codepage.h"
#include "sys/display.h"
#include "sys/library.h"
#include "sys/mlang.h"

namespace VARUNE_TEST_NS {

TEST(SystemModules, OnlyKnownNamesLoadAndExportTheirStandIns) {
  sys::HMODULE mlang = sys::LoadSystemModule("MLang");  // case and ".dll" as Windows takes them
  ASSERT_NE(mlang, nullptr);
  // The lookup must give the very function linked into the program. Both sides are cast to void*
  // because GetProcAddress returns a general function type.
  EXPECT_EQ(reinterpret_cast<void*>(sys::GetProcAddress(mlang, "ConvertINetMultiByteToUnicode")),
            reinterpret_cast<void*>(&sys::ConvertINetMultiByteToUnicode));
  EXPECT_EQ(sys::GetProcAddress(mlang, "DoesNotExist"), nullptr);
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(sys::FreeLibrary(mlang));

  sys::HMODULE kernel32 = sys::LoadSystemModule("kernel32.dll");  // backed by the C library
  ASSERT_NE(kernel32, nullptr);
  EXPECT_TRUE(sys::FreeLibrary(kernel32));
  // References are counted: one load allows one free, and the next is refused.
  EXPECT_FALSE(sys::FreeLibrary(kernel32));  // no reference left

  // "MLang" loads above, but a directory or drive in front of the name makes it unknown.
  // "libc.so.6" is refused too, although the host has such a library: names are matched against
  // the known Windows modules.
  for (const char* name : {"libc.so.6", "..\\mlang.dll", "/usr/lib/x86_64-linux-gnu/libc.so.6",
                           "evil.dll", "C:mlang.dll"}) {
    EXPECT_EQ(sys::LoadSystemModule(name), nullptr) << name;
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_MOD_NOT_FOUND) << name;
  }
  // An empty name has an error code of its own, apart from that of an unknown module.
  EXPECT_EQ(sys::LoadSystemModule(""), nullptr);
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_BAD_ARGUMENTS);
}

TEST(MLangStandIn, ConvertsTheCodePagesTheSystemConversionRefuses) {
  wchar_t out[8];
  // Code page 1200 is little-endian UTF-16, two bytes to a character here. The length 4 is passed
  // because the text contains zeros and cannot be measured by its terminator.
  ASSERT_EQ(sys::MultiByteToWideChar(1200, 0, "a\0b\0", 4, out, 8), 0);
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_INVALID_PARAMETER);
  sys::DWORD mode = 0;
  int src = 4, n = 0;
  // A null output only counts: 4 bytes make 2 characters. src keeps its 4, so the following calls
  // can use it again.
  ASSERT_EQ(sys::ConvertINetMultiByteToUnicode(&mode, 1200, "a\0b\0", &src, nullptr, &n), sys::S_OK);
  EXPECT_EQ(n, 2);
  n = 8;
  ASSERT_EQ(sys::ConvertINetMultiByteToUnicode(&mode, 1200, "a\0b\0", &src, out, &n), sys::S_OK);
  EXPECT_EQ(std::wstring(out, static_cast<std::size_t>(n)), L"ab");
  // One place for two characters: the call fails as a whole and does not report a shortened result
  // as success.
  n = 1;
  EXPECT_EQ(sys::ConvertINetMultiByteToUnicode(&mode, 1200, "a\0b\0", &src, out, &n), sys::E_FAIL);
  char narrow[16];
  src = 2;
  n = 16;
  // Code page 1201 puts the high byte first, so "ab" becomes 0, 'a', 0, 'b': 2 characters in and 4
  // bytes out.
  ASSERT_EQ(sys::ConvertINetUnicodeToMultiByte(&mode, 1201, L"ab", &src, narrow, &n), sys::S_OK);
  EXPECT_EQ(std::string(narrow, static_cast<std::size_t>(n)), std::string("\0a\0b", 4));
  src = 1;
  EXPECT_EQ(sys::ConvertINetMultiByteToUnicode(&mode, 12345, "a", &src, nullptr, &n), sys::E_FAIL);
}

TEST(CharacterTypes, MarkControlsAndWhiteSpace) {
  // Eight characters in all. A hex escape runs as far as hex digits follow, so the space ends \x07
  // and each backslash ends the escape before it.
  const wchar_t text[] = L"A\t\r\x07 \x3000\x85\x7f";
  std::uint16_t t[8];
  ASSERT_TRUE(sys::GetStringTypeExW(1041, sys::CT_CTYPE1, text, 8, t));
  // A character can carry other class bits as well, as the letter does, so only these two are
  // compared.
  const std::uint16_t cntrl_space = sys::C1_CNTRL | sys::C1_SPACE;
  EXPECT_EQ(t[0] & cntrl_space, 0);
  EXPECT_EQ(t[1] & cntrl_space, cntrl_space);  // tab
  EXPECT_EQ(t[2] & cntrl_space, cntrl_space);  // CR
  EXPECT_EQ(t[3] & cntrl_space, sys::C1_CNTRL);  // bell
  EXPECT_EQ(t[4] & cntrl_space, sys::C1_SPACE);
  EXPECT_EQ(t[5] & cntrl_space, sys::C1_SPACE);  // ideographic space
  EXPECT_EQ(t[6] & cntrl_space, cntrl_space);  // next line
  EXPECT_EQ(t[7] & cntrl_space, sys::C1_CNTRL);
  // Only the first kind of information is provided; asking for kind 2 fails.
  EXPECT_FALSE(sys::GetStringTypeExW(1041, 2, text, 1, t));
}

TEST(CodePageInfo, ResolvesPseudoCodePages) {
  sys::CodePageInfo info;
  // The constant is a placeholder and not a code page number; the answer must name the real page
  // behind it, here 932 with at most two bytes to a character.
  ASSERT_TRUE(sys::GetCPInfoEx(sys::CP_THREAD_ACP, &info));
  EXPECT_EQ(info.code_page, 932u);
  EXPECT_EQ(info.max_char_size, 2u);
  ASSERT_TRUE(sys::GetCPInfoEx(sys::CP_MACCP, &info));
  EXPECT_EQ(info.code_page, 10001u);
  // The symbol page is a known constant without information to give, and it fails like the unknown
  // number after it.
  EXPECT_FALSE(sys::GetCPInfoEx(sys::CP_SYMBOL, &info));
  EXPECT_FALSE(sys::GetCPInfoEx(54321, &info));
}

TEST(Displays, ReportNothingWithoutVideoAndTheTestDpiWithTheSeam) {
  unsigned x = 0, y = 0;
  int ix = 0, iy = 0;
  // Without a display the monitor handle is 0, and passing that handle on gives E_INVALIDARG with
  // x and y unused.
  EXPECT_EQ(sys::MonitorFromWindow(nullptr, sys::MONITOR_DEFAULTTONULL), 0);
  EXPECT_FALSE(sys::GetWindowDcDpi(nullptr, &ix, &iy));
  EXPECT_EQ(sys::GetDpiForMonitor(0, sys::MDT_EFFECTIVE_DPI, &x, &y), sys::E_INVALIDARG);
  // With a test DPI set there is a monitor even for a null window, and both axes report the same
  // value.
  sys::SetDisplayDpiForTest(144.0f);
  sys::HMONITOR m = sys::MonitorFromWindow(nullptr, sys::MONITOR_DEFAULTTOPRIMARY);
  ASSERT_NE(m, 0);
  ASSERT_EQ(sys::GetDpiForMonitor(m, sys::MDT_EFFECTIVE_DPI, &x, &y), sys::S_OK);
  EXPECT_EQ(x, 144u);
  EXPECT_EQ(y, 144u);
  // The setting outlives the test, so it goes back to zero here.
  sys::SetDisplayDpiForTest(0.0f);
}

}  // namespace

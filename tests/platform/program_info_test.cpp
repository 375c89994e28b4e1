/*
 * Checks how the running program describes itself, along with a few small platform helpers such as
 * DPI scale, a fixed-size checksum, byte-count texts and system library loading. The version tests
 * share one replaceable version record: they put their own in place, read it back through the
 * getters, and at the end pass null to return to the compiled-in one. The display DPI is a shared
 * test setting too and is put back to zero after use.
 */
#include "platform/program_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <zlib.h>

#include <thread>

#include "platform/error_text.h"
#include "platform/system_library.h"
#include "sys/error.h"

namespace VARUNE_TEST_NS {

TEST(ProgramInfo, NamesTheExecutable) {
  std::wstring path = GetModulePathW();
  EXPECT_EQ(path.substr(path.find_last_of(L'/') + 1), L"tests_platform");
  EXPECT_STREQ(GetModuleBaseNameW(), L"tests_platform");
}

TEST(ProgramInfo, ReadsTheCompiledInVersionRecord) {
  SetVersionResourceForTest(nullptr);
  const FixedFileInfo* fixed = GetExeVersionInfo();
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->signature, 0xFEEF04BDu);
  EXPECT_STREQ(GetCompanyName(), "Quillfen");
  EXPECT_STREQ(GetProductName(), "brevane_1");
  EXPECT_STREQ(GetFileDescription(), "brevane");
  // Value names are matched without regard to case; a name the record lacks gives an empty string,
  // not a failure.
  EXPECT_EQ(GetVersionStringW(L"companyname"), L"Quillfen");
  EXPECT_EQ(GetVersionStringW(L"Comments"), L"");
  AboutInfo about = GetAboutInfo();
  EXPECT_EQ(about.description, L"brevane");
  EXPECT_EQ(about.major, 1);
  EXPECT_EQ(about.minor, 0);
}

TEST(ProgramInfo, FallsBackWithoutAVersionResource) {
  // With an empty record the description and product name fall back to the executable's name and
  // the company to a fixed text, while the about data stays blank.
  VersionResource none;
  SetVersionResourceForTest(&none);
  EXPECT_EQ(GetExeVersionInfo(), nullptr);
  EXPECT_STREQ(GetFileDescription(), "tests_platform");
  EXPECT_STREQ(GetProductName(), "tests_platform");
  EXPECT_STREQ(GetCompanyName(), "Quillfen");
  AboutInfo about = GetAboutInfo();
  EXPECT_EQ(about.description, L"");
  EXPECT_EQ(about.major + about.minor + about.build, 0);
  SetVersionResourceForTest(nullptr);
}

TEST(ProgramInfo, WalksTranslationsInOrder) {
  VersionResource r;
  FixedFileInfo f = {};
  // Each word packs two 16-bit parts, high half first: 2 and 5 here, 7 and 9 in the next, read
  // back below as major 2, minor 5, build 7.
  f.product_version_ms = (2u << 16) | 5u;
  f.product_version_ls = (7u << 16) | 9u;
  r.root.resize(sizeof(f));
  std::memcpy(r.root.data(), &f, sizeof(f));
  // Language and code page, four hex digits each, form the block name, so the first pair selects
  // 041104b0. That block comes second in the strings, which shows that this list sets the order.
  r.translations = {{0x0411, 0x04b0}, {0x0409, 0x04b0}};
  r.strings = {
      {L"040904b0", L"FileDescription", L"English"},
      {L"041104b0", L"FileDescription", L"日本語"},
      {L"040904b0", L"LegalCopyright", L"(C)"},
      {L"040904B0", L"CompanyName", L"Upper-case block"},
  };
  SetVersionResourceForTest(&r);
  EXPECT_EQ(GetVersionStringW(L"FileDescription"), L"日本語");  // first translation that has it
  // The 0411 block has no such name, so the search goes on to 0409, whose block matches although
  // its B is upper-case.
  EXPECT_EQ(GetVersionStringW(L"CompanyName"), L"Upper-case block");
  AboutInfo about = GetAboutInfo();
  EXPECT_EQ(about.description, L"English");  // a later translation replaces an earlier one
  EXPECT_EQ(about.legal_notice, L"(C)");
  EXPECT_EQ(about.major, 2);
  EXPECT_EQ(about.minor, 5);
  EXPECT_EQ(about.build, 7);
  r.root.resize(3);  // a root block under 4 bytes counts as none
  SetVersionResourceForTest(&r);
  EXPECT_EQ(GetExeVersionInfo(), nullptr);
  SetVersionResourceForTest(nullptr);
}

TEST(ProgramInfo, DpiScaleFollowsTheDisplayAndDefaultsTo96) {
  DpiScale plain = GetDpiScale(nullptr);  // no video here
  EXPECT_EQ(plain.x, 1.0f);
  EXPECT_EQ(plain.y, 1.0f);
  MonitorDpi dpi = GetMonitorDpi(5, nullptr);  // a monitor that does not exist
  EXPECT_EQ(dpi.x, 96);
  sys::SetDisplayDpiForTest(144.0f);
  int fake_window = 0;
  DpiScale scaled = GetDpiScale(&fake_window);
  EXPECT_EQ(scaled.x, 1.5f);
  EXPECT_EQ(scaled.y, 1.5f);
  sys::SetDisplayDpiForTest(0.0f);
}

TEST(ProgramInfo, Crc32OfExactly128Bytes) {
  unsigned char block[200] = {};
  EXPECT_EQ(Crc32Block128(block), crc32(0L, block, 128));
  EXPECT_EQ(Crc32Block128(block), 0xC2A8FA9Du);
  for (int i = 0; i < 200; ++i) block[i] = static_cast<unsigned char>(i * 7);
  std::uint32_t crc = Crc32Block128(block);
  EXPECT_EQ(crc, crc32(0L, block, 128));
  block[150] ^= 0xFF;  // beyond the block
  EXPECT_EQ(Crc32Block128(block), crc);
}

TEST(ByteCounts, TextsAndTheirRing) {
  // Units step by 1024. Bytes and KB are whole numbers, larger units have two decimals, and both
  // are cut off, not rounded: 3000 / 1024 = 2.93 gives 2KB, and 1.5097 GB gives 1.50GB.
  struct Case {
    std::uint64_t count;
    const char* text;
  } cases[] = {
      {0, "0byte"},           {1023, "1023byte"},         {1024, "1KB"},
      {1536, "1KB"},          {1572864, "1.50MB"},        {3000, "2KB"},
      {1073741824, "1.00GB"}, {1610612736 + 10485760, "1.50GB"},
      {0xFFFFFFFFFFFFFFFFull, "15.99EB"},
  };
  for (const Case& c : cases) EXPECT_STREQ(ByteCountText(c.count), c.text) << c.count;
  EXPECT_STREQ(SignedByteCountText(-1536), "-1KB");
  // The magnitude 2^63 does not fit a signed 64-bit integer, so plain negation would overflow;
  // 2^63 / 2^60 = 8.
  EXPECT_STREQ(SignedByteCountText(INT64_MIN), "-8.00EB");
  EXPECT_STREQ(SignedByteCountText(1572864), "1.50MB");

  // Results live in a ring of four buffers, so a returned text holds for three more calls on its
  // thread and the fifth call overwrites the first.
  const char* first = ByteCountText(1);
  ByteCountText(2);
  ByteCountText(3);
  const char* fourth = ByteCountText(4);
  EXPECT_STREQ(first, "1byte");
  const char* fifth = ByteCountText(5);
  EXPECT_EQ(fifth, first);
  EXPECT_STREQ(first, "5byte");
  EXPECT_STREQ(fourth, "4byte");
  std::thread([first] {
    ByteCountText(99);  // another thread has its own buffers
    (void)first;
  }).join();
  EXPECT_STREQ(first, "5byte");
}

TEST(SystemLibraries, LoadOnlyFromTheKnownSystemSet) {
  // Cleared first, so that a code left by an earlier call cannot pass the check.
  sys::SetLastError(0);
  EXPECT_EQ(LoadSystemLibrary(""), nullptr);
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_BAD_ARGUMENTS);
  sys::SetLastError(0);
  EXPECT_EQ(LoadSystemLibrary(nullptr), nullptr);
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_BAD_ARGUMENTS);
  EXPECT_EQ(LoadSystemLibrary("..\\..\\program\\mlang.dll"), nullptr);
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_MOD_NOT_FOUND);
  ASSERT_NE(GetMlangModule(), nullptr);
  EXPECT_EQ(GetMlangModule(), GetMlangModule());
  EXPECT_NE(sys::GetProcAddress(GetMlangModule(), "ConvertINetUnicodeToMultiByte"), nullptr);
  ASSERT_NE(GetKernel32Module(), nullptr);
  EXPECT_EQ(CallSetDllDirectory(""), 0);  // there is no DLL search path to set here
  sys::HMODULE d3d9 = LoadSystemLibrary("d3d9.dll");
  ASSERT_NE(d3d9, nullptr);
  EXPECT_EQ(sys::GetProcAddress(d3d9, "Direct3DCreate9On12Ex"), nullptr);
  sys::FreeLibrary(d3d9);
}

TEST(ErrorText, DeviceLostHasItsNameAndUnknownCodesTheirNumber) {
  EXPECT_STREQ(GetErrorText(static_cast<std::uint32_t>(sys::D3DERR_DEVICELOST)), "D3DERR_DEVICELOST");
  EXPECT_STREQ(GetErrorText(0x8000FFFEu), "0x8000fffe");
}

}  // namespace

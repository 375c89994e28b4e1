/*
 * Exercises the registry-style settings store and what is built on it: typed reads, writes and
 * deletes, write-if-changed, the message window color, font offsets and the custom key table.
 * Values go to one .cfg file per sub key, in a folder for the product or in a common one, and
 * plain reads go back to those files. The custom key table differs: it stays in memory after its
 * first successful read, so a test has to reset it.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/log.h"
#include "platform/shell_settings.h"
#include "sys/codepage.h"
#include "tests/platform/folders.h"
#include "tests/support/log_capture.h"

namespace VARUNE_TEST_NS {

using RegistryTest = testsupport::FoldersTest;

// A null buffer with size 0 asks for the size alone. Failure comes back as 0xFFFFFFFF, so a
// missing value cannot be taken for an empty one.
std::uint32_t stored_size(std::intptr_t root, const char* sub_key, const char* name) {
  std::uint32_t size = 0;
  return ReadRegistryValue(root, sub_key, name, nullptr, 0, &size) ? size : 0xFFFFFFFFu;
}

TEST_F(RegistryTest, SizeZeroWritesTakeTheSizeOfTheirType) {
  // Text counts its terminator: three letters and a zero make 4 bytes.
  ASSERT_EQ(WriteRegistryValue(HKEY_CURRENT_USER, "main", "Text", sys::REG_SZ, "abc", 0), 1);
  EXPECT_EQ(stored_size(HKEY_CURRENT_USER, "main", "Text"), 4u);
  // A multi-string ends at the double zero: a, 0, b, 0, 0 are 5 bytes, and the x behind them is
  // not stored.
  ASSERT_EQ(WriteRegistryValue(HKEY_CURRENT_USER, "main", "Multi", sys::REG_MULTI_SZ, "a\0b\0\0x", 0), 1);
  EXPECT_EQ(stored_size(HKEY_CURRENT_USER, "main", "Multi"), 5u);
  std::uint32_t dword = 9;
  ASSERT_EQ(WriteRegistryValue(HKEY_CURRENT_USER, "main", "Dword", sys::REG_DWORD, &dword, 0), 1);
  EXPECT_EQ(stored_size(HKEY_CURRENT_USER, "main", "Dword"), 4u);
  EXPECT_EQ(RegistryValueSize(sys::REG_QWORD, nullptr), 8u);
  EXPECT_EQ(RegistryValueSize(sys::REG_MULTI_SZ, "\0\0"), 2u);
  // Binary data carries no length of its own, so the caller has to pass one.
  EXPECT_EQ(RegistryValueSize(sys::REG_BINARY, "abc"), 0u);
  // The settings live in the product key's file under the settings folder.
  EXPECT_NE(root.read("config/Quillfen/brevane_1/main.cfg").find("REG_SZ 61626300 Text"),
            std::string::npos);
}

TEST_F(RegistryTest, ReadsFailOnLargerValuesAndMissingOnes) {
  unsigned char blob[16];
  for (int i = 0; i < 16; ++i) blob[i] = static_cast<unsigned char>(i);
  ASSERT_EQ(WriteRegistryValue(HKEY_CURRENT_USER, "main", "WndColorHSV", sys::REG_BINARY, blob, 16), 1);
  unsigned char buf[16] = {};
  // A nonzero start shows that a failed read sets the size to 0.
  std::uint32_t size = 99;
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "main", "WndColorHSV", buf, 4, &size), 0);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "main", "WndColorHSV", buf, 0, &size), 0)
      << "a buffer of unknown size is refused";
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "main", "WndColorHSV", buf, 16, &size), 1);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(std::memcmp(buf, blob, 16), 0);
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "main", "Nothing", buf, 16, &size), 0);
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "voice", "Nothing", buf, 16, &size), 0);
  EXPECT_EQ(ReadRegistryValue(12345, "main", "WndColorHSV", buf, 16, &size), 0);
  // The type is not compared.
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "main", "WndColorHSV", buf, 16, nullptr), 1);
}

TEST_F(RegistryTest, DeletingWhatIsNotThereSucceeds) {
  EXPECT_EQ(DeleteRegistryValue(HKEY_CURRENT_USER, "main", "x"), 1);  // no key
  ASSERT_EQ(WriteRegistryDword("main", "y", 1), 1);
  EXPECT_EQ(DeleteRegistryValue(HKEY_CURRENT_USER, "main", "x"), 1);  // no value
  EXPECT_EQ(DeleteRegistryValue(HKEY_CURRENT_USER, "main", "y"), 1);
  EXPECT_EQ(RegistryValueExists("main", "y"), 0);
}

TEST_F(RegistryTest, SettingsThatCannotBeSavedAreSaidOncePerFile) {
  root.write("config", "");  // the settings folder lies below a regular file
  LogSetPath(L"");
  testsupport::LogCapture log;
  testing::internal::CaptureStderr();
  // The first failure for each file is announced; the second write to main fails again but adds no
  // line.
  EXPECT_EQ(WriteRegistryDword("main", "SafetyQuit", 1), 0);
  EXPECT_EQ(WriteRegistryDword("main", "SafetyQuit", 0), 0);
  EXPECT_EQ(WriteRegistryDword("voice", "male", 1), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string main = (root.path() / "config/Quillfen/brevane_1/main.cfg").string();
  const std::string voice = (root.path() / "config/Quillfen/brevane_1/voice.cfg").string();
  // Stderr and the log report the same failures, each in its own form: the log line ends in CR LF
  // and has no program prefix.
  EXPECT_EQ(err, "varune: cannot save the settings \"" + main + "\": Not a directory\n"
                 "varune: cannot save the settings \"" + voice + "\": Not a directory\n");
  EXPECT_EQ(log.utf8(), "Settings cannot be saved: Not a directory \"" + main + "\"\r\n"
                        "Settings cannot be saved: Not a directory \"" + voice + "\"\r\n");
  std::uint32_t value = 7;
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "main", "SafetyQuit", &value, 4, nullptr), 0);
  EXPECT_EQ(value, 7u) << "reads find nothing and leave the default";
}

TEST_F(RegistryTest, UnchangedDefaultsNeverReachTheStore) {
  // The last two arguments are the value and its default. With nothing stored and both equal, the
  // result is -1 and no write takes place.
  EXPECT_EQ(WriteRegistryDwordIfChanged("main", "TextSpeed", 8, 8), -1);
  EXPECT_EQ(RegistryValueExists("main", "TextSpeed"), 0);
  EXPECT_EQ(WriteRegistryDwordIfChanged("main", "TextSpeed", 3, 8), 1);
  // Once 3 is stored, the default has to be written as well, or the next read would bring back 3.
  EXPECT_EQ(WriteRegistryDwordIfChanged("main", "TextSpeed", 8, 8), 1);
  std::uint32_t v = 0;
  ASSERT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "main", "TextSpeed", &v, 4, nullptr), 1);
  EXPECT_EQ(v, 8u);

  MessageWindowColor = kDefaultWindowColor;
  // The color follows the same rule, taking its value from the global set just above.
  EXPECT_EQ(SaveWindowColor(), -1);
  EXPECT_EQ(RegistryValueExists("main", "WndColorHSV"), 0);
  MessageWindowColor = {120, 200, 255, 153};
  EXPECT_EQ(SaveWindowColor(), 1);
  MessageWindowColor = kDefaultWindowColor;
  EXPECT_EQ(SaveWindowColor(), 1);
  std::int32_t hsv[4] = {};
  std::uint32_t size = 0;
  ASSERT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "main", "WndColorHSV", hsv, 16, &size), 1);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(hsv[2], 255);
  EXPECT_EQ(hsv[3], 153);
}

TEST_F(RegistryTest, ValuesAndShiftJisNamesSurviveARestartByteForByte) {
  const std::string faces[] = {sys::Utf8ToCp932("源ノ角ゴシック Bold"), sys::Utf8ToCp932("ＭＳ ゴシック"),
                               "Cambria Math"};
  float offsets[] = {0.5f, -1.25f, 3.0f};
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(WriteRegistryValue(kCommonKeyRoot, "v1_font", faces[i].c_str(), sys::REG_BINARY,
                                 &offsets[i], 4),
              1);
  // In code page 932 the second byte of both 表 and ソ is 0x5C, the backslash, so code that looks at
  // single bytes would damage this name and value.
  ASSERT_EQ(WriteRegistryValue(HKEY_CURRENT_USER, "voice", sys::Utf8ToCp932("表示").c_str(),
                               sys::REG_SZ, sys::Utf8ToCp932("ソ").c_str(), 0),
            1);
  std::string before = root.read("config/Quillfen/Common/v1_font.cfg");
  // The caller passes code page 932, yet the file holds the name in UTF-8.
  EXPECT_NE(before.find("源ノ角ゴシック Bold"), std::string::npos);
  // What was written is already in normal form, so normalizing it changes no byte.
  EXPECT_EQ(sys::SettingsNormalizeFile(before), before);
  // Every call reads the files again: nothing is kept between calls.
  for (int i = 0; i < 3; ++i) {
    unsigned char bytes[4];
    std::uint32_t size = 0;
    ASSERT_EQ(ReadRegistryValue(kCommonKeyRoot, "v1_font", faces[i].c_str(), bytes, 4, &size), 1);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::memcmp(bytes, &offsets[i], 4), 0);
  }
  char text[8] = {};
  std::uint32_t size = 0;
  ASSERT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "voice", sys::Utf8ToCp932("表示").c_str(), text, 8,
                              &size),
            1);
  // The size covers the terminator: two bytes of ソ and a zero make 3.
  EXPECT_EQ(std::string(text, size), sys::Utf8ToCp932("ソ") + '\0');
}

TEST_F(RegistryTest, FontOffsetsComeFromTheStoreOrTheBuiltInTable) {
  // Face names match without regard to ASCII case. True as second argument lets a stored offset
  // win, false takes the built-in one; an unknown or null face gives 0.
  EXPECT_FLOAT_EQ(GetFontSetting("cambria math", false), 2.48f);
  EXPECT_FLOAT_EQ(GetFontSetting("SITKA SMALL", true), 0.43f);
  EXPECT_FLOAT_EQ(GetFontSetting(sys::Utf8ToCp932("源ノ角ゴシック Heavy").c_str(), false), 0.34f);
  // A face whose second bytes would fold under a byte-wise comparison.
  EXPECT_FLOAT_EQ(GetFontSetting(sys::Utf8ToCp932("源ノ角ピシック Heavy").c_str(), false), 0.0f);
  EXPECT_FLOAT_EQ(GetFontSetting("No Such Face", true), 0.0f);
  EXPECT_FLOAT_EQ(GetFontSetting(nullptr, true), 0.0f);

  float stored = 1.5f;
  ASSERT_EQ(WriteRegistryValue(kCommonKeyRoot, "v1_font", "Cambria Math", sys::REG_BINARY, &stored, 4), 1);
  EXPECT_FLOAT_EQ(GetFontSetting("cambria math", true), 1.5f);
  EXPECT_FLOAT_EQ(GetFontSetting("cambria math", false), 2.48f);

  // A stored offset counts if it is exactly four bytes and a number. The five bytes begin with 1.5
  // in little-endian form, so reading just the first four would give 1.5 instead of the built-in
  // 0.07.
  struct Ignored {
    const char* why;
    std::string bytes;
  } ignored[] = {
      {"three bytes", std::string("\x00\x00\xC0", 3)},
      {"five bytes", std::string("\x00\x00\xC0\x3F\x00", 5)},
      {"not a number", [] {
         float nan = std::numeric_limits<float>::quiet_NaN();
         return std::string(reinterpret_cast<const char*>(&nan), 4);
       }()},
  };
  for (const Ignored& c : ignored) {
    ASSERT_EQ(WriteRegistryValue(kCommonKeyRoot, "v1_font", "Candara", sys::REG_BINARY, c.bytes.data(),
                                 static_cast<std::uint32_t>(c.bytes.size())),
              1);
    EXPECT_FLOAT_EQ(GetFontSetting("Candara", true), 0.07f) << c.why;
  }
}

TEST_F(RegistryTest, CustomKeysLoadOnceAReadSucceeds) {
  // The table outlives a test, so it is emptied before and after.
  ResetCustomKeyTable();
  EXPECT_EQ(GetCustomKey(4), 0);  // nothing stored: the default, and a retry next time
  // Twelve 32-bit keys make 48 bytes; valid indexes are 0 to 11, and the ones just outside give 0.
  std::int32_t keys[12];
  for (int i = 0; i < 12; ++i) keys[i] = 100 + i;
  ASSERT_EQ(WriteRegistryValue(HKEY_CURRENT_USER, "custom", "KeyCustom", sys::REG_BINARY, keys, 48), 1);
  EXPECT_EQ(GetCustomKey(4), 104);
  keys[4] = 7;
  ASSERT_EQ(WriteRegistryValue(HKEY_CURRENT_USER, "custom", "KeyCustom", sys::REG_BINARY, keys, 48), 1);
  EXPECT_EQ(GetCustomKey(4), 104);  // loaded once
  EXPECT_EQ(GetCustomKey(12), 0);
  EXPECT_EQ(GetCustomKey(-1), 0);
  ResetCustomKeyTable();
}

// The root picks the product or the common branch; an empty or null sub key adds no trailing
// backslash.
TEST(RegistryKeys, ProductAndCommonPaths) {
  EXPECT_EQ(RegistryKeyPath(HKEY_CURRENT_USER, "main"), L"Software\\Quillfen\\brevane_1\\main");
  EXPECT_EQ(RegistryKeyPath(HKEY_CURRENT_USER, ""), L"Software\\Quillfen\\brevane_1");
  EXPECT_EQ(RegistryKeyPath(kCommonKeyRoot, "v1_font"), L"Software\\Quillfen\\Common\\v1_font");
  EXPECT_EQ(RegistryKeyPath(kCommonKeyRoot, nullptr), L"Software\\Quillfen\\Common");
}

}  // namespace

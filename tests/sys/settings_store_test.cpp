/*
 * These tests drive the settings store through its registry-like calls and check both the returned
 * codes and the files it leaves on disk. The fixture points the configuration root at a temporary
 * directory, where a key path becomes directories and one .cfg file. Values go in through
 * SettingsSetValue and come back through SettingsQueryValue; some tests write or read the file
 * text themselves in between, to pin the format and the handling of bad content. The damage report
 * is a process-wide hook, so the test that installs it empties its list first and takes the hook
 * away at the end.
 */
#include "sys/settings_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sys/codepage.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"

namespace VARUNE_TEST_NS {

// The leading "Software" has no directory of its own: this key is stored as
// Quillfen/brevane_1/main.cfg below the configuration root.
const std::wstring kMain = L"Software\\Quillfen\\brevane_1\\main";

// The test framework builds this fixture anew for each test, so a key written by one test is not
// there for the next.
class SettingsStore : public ::testing::Test {
 protected:
  // Must stay the first member: config takes its path while being built. Members go in reverse
  // order, so the environment guards end before the directory does.
  testsupport::TempDir dir;
  testsupport::ScopedEnv config{"XDG_CONFIG_HOME", dir.path().string()};
  // Given no value, so that the paths checked below depend on XDG_CONFIG_HOME alone.
  testsupport::ScopedEnv override_dir{"VARUNE_CONFIG_DIR", std::nullopt};
  // Holds for kMain as long as no other spelling of the key created the file first.
  std::filesystem::path main_file() const { return dir.path() / "Quillfen/brevane_1/main.cfg"; }
};

// The size argument works both ways: the buffer's capacity goes in and the value's byte count
// comes out.
TEST_F(SettingsStore, KeepsTypeAndBytesAndReportsSizesAsTheRegistryDoes) {
  const unsigned char blob[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ASSERT_EQ(sys::SettingsSetValue(kMain, "WndColorHSV", sys::REG_BINARY, blob, 16), sys::ERROR_SUCCESS);
  sys::DWORD type = 0, size = 0;
  // A null buffer asks for type and size alone, so the incoming size of 0 is no error here.
  EXPECT_EQ(sys::SettingsQueryValue(kMain, "WndColorHSV", &type, nullptr, &size), sys::ERROR_SUCCESS);
  EXPECT_EQ(type, sys::REG_BINARY);
  EXPECT_EQ(size, 16u);
  unsigned char small[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  size = 4;
  // Room for 4 bytes and a value of 16: the call fails, yet size comes back as 16 so that the
  // caller can allocate and ask again.
  EXPECT_EQ(sys::SettingsQueryValue(kMain, "WndColorHSV", nullptr, small, &size), sys::ERROR_MORE_DATA);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(small[0], 0xEE);  // nothing copied
  unsigned char big[32] = {};
  size = 32;
  // The name was stored as "WndColorHSV"; value names match without regard to case, as key names
  // do.
  EXPECT_EQ(sys::SettingsQueryValue(kMain, "wndcolorhsv", nullptr, big, &size), sys::ERROR_SUCCESS);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(std::memcmp(big, blob, 16), 0);
  // An empty value is present, not missing.
  ASSERT_EQ(sys::SettingsSetValue(kMain, "Empty", sys::REG_SZ, nullptr, 0), sys::ERROR_SUCCESS);
  // size still holds 16 from the query before, so the 0 checked next really comes from this call.
  EXPECT_EQ(sys::SettingsQueryValue(kMain, "Empty", &type, nullptr, &size), sys::ERROR_SUCCESS);
  EXPECT_EQ(size, 0u);
}

TEST_F(SettingsStore, MissingKeysAndValuesAreNotFound) {
  sys::DWORD size = 0;
  // Nothing has been written in this directory yet, so the key itself is missing and queries and
  // deletions report the same code as for a missing value.
  EXPECT_EQ(sys::SettingsOpenKey(kMain), sys::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(sys::SettingsQueryValue(kMain, "x", nullptr, nullptr, &size), sys::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(sys::SettingsDeleteValue(kMain, "x"), sys::ERROR_FILE_NOT_FOUND);
  std::uint32_t one = 1;
  // Writing one value is enough to create the key; there is no separate call for it.
  ASSERT_EQ(sys::SettingsSetValue(kMain, "a", sys::REG_DWORD, &one, 4), sys::ERROR_SUCCESS);
  EXPECT_EQ(sys::SettingsOpenKey(kMain), sys::ERROR_SUCCESS);
  EXPECT_EQ(sys::SettingsDeleteValue(kMain, "x"), sys::ERROR_FILE_NOT_FOUND);
  // Deletes "a" by its other spelling. The key is then empty but still opens, which tells an empty
  // key from a missing one.
  EXPECT_EQ(sys::SettingsDeleteValue(kMain, "A"), sys::ERROR_SUCCESS);
  EXPECT_EQ(sys::SettingsQueryValue(kMain, "a", nullptr, nullptr, &size), sys::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(sys::SettingsOpenKey(kMain), sys::ERROR_SUCCESS);  // the key stays
}

TEST_F(SettingsStore, KeyPathPartsMatchWithoutRegardToCase) {
  // The scripts' values live in "Main", the settings' in "main": one key.
  const std::wstring script_key = L"Software\\Quillfen\\brevane_1\\Main";
  std::uint32_t five = 5, six = 6, v = 0;
  sys::DWORD size = 4;
  // This first write creates Main.cfg. On a file system that tells case apart, a later write
  // through kMain would make a second file, main.cfg, and split the key, unless the store looks
  // for an existing spelling first.
  ASSERT_EQ(sys::SettingsSetValue(script_key, "x", sys::REG_DWORD, &five, 4), sys::ERROR_SUCCESS);
  EXPECT_EQ(sys::SettingsQueryValue(kMain, "x", nullptr, &v, &size), sys::ERROR_SUCCESS);
  EXPECT_EQ(v, 5u);
  ASSERT_EQ(sys::SettingsSetValue(kMain, "y", sys::REG_DWORD, &six, 4), sys::ERROR_SUCCESS);
  size = 4;
  EXPECT_EQ(sys::SettingsQueryValue(L"SOFTWARE\\QUILLFEN\\BREVANE_1\\MAIN", "Y", nullptr, &v, &size),
            sys::ERROR_SUCCESS);
  EXPECT_EQ(v, 6u);
  // The directory is listed instead of testing for one name, so a second file under any spelling
  // would show up.
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.path() / "Quillfen/brevane_1"))
    files.push_back(e.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"Main.cfg"}) << "the first spelling names the file";
  // The answer follows the file on disk, "Main", and not the spelling asked for, "main".
  EXPECT_EQ(sys::SettingsKeyFile(kMain), (dir.path() / "Quillfen/brevane_1/Main.cfg").string());
  // A key that exists nowhere keeps its spelling.
  EXPECT_EQ(sys::SettingsKeyFile(L"Software\\Quillfen\\Common\\V1_Font"),
            (dir.path() / "Quillfen/Common/V1_Font.cfg").string());
}

TEST_F(SettingsStore, WritesPrivateFilesAtomically) {
  std::uint32_t v = 7;
  ASSERT_EQ(sys::SettingsSetValue(kMain, "SafetyQuit", sys::REG_DWORD, &v, 4), sys::ERROR_SUCCESS);
  struct stat st;
  ASSERT_EQ(::stat(main_file().c_str(), &st), 0) << main_file();
  // The mask drops the file type bits that stat returns along with the permissions. 0600 lets only
  // the owner read and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Both directory levels were created by the write, and each must be closed to others, not just
  // the innermost.
  ASSERT_EQ(::stat((dir.path() / "Quillfen").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(main_file().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ino_t before = 0;
  ASSERT_EQ(::stat(main_file().c_str(), &st), 0);
  // The inode number identifies the file itself: writing in place would keep it, while renaming a
  // new file over the old name brings another.
  before = st.st_ino;
  // The value has to differ, because writing an equal one is skipped and would leave the inode as
  // it was.
  v = 8;
  ASSERT_EQ(sys::SettingsSetValue(kMain, "SafetyQuit", sys::REG_DWORD, &v, 4), sys::ERROR_SUCCESS);
  ASSERT_EQ(::stat(main_file().c_str(), &st), 0);
  EXPECT_NE(st.st_ino, before);  // replaced by rename, never rewritten in place
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(main_file().parent_path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1u);  // no temporary file left behind
}

// Writing what a value already holds leaves the file alone (start-up writes
// settings each run); another type or other bytes still replace it.
TEST_F(SettingsStore, AnUnchangedValueIsNotWrittenAgain) {
  std::uint32_t v = 1;
  ASSERT_EQ(sys::SettingsSetValue(kMain, "SafetyQuit", sys::REG_DWORD, &v, 4), sys::ERROR_SUCCESS);
  // Returns the inode of the current file. It uses EXPECT because a fatal ASSERT needs a function
  // returning void; the zeroed st gives 0 if stat fails.
  auto inode = [this] {
    struct stat st {};
    EXPECT_EQ(::stat(main_file().c_str(), &st), 0);
    return st.st_ino;
  };
  const ino_t first = inode();
  // Type and bytes are equal and just the case of the name differs, which does not count as a
  // change.
  ASSERT_EQ(sys::SettingsSetValue(kMain, "safetyquit", sys::REG_DWORD, &v, 4), sys::ERROR_SUCCESS);
  EXPECT_EQ(inode(), first);
  // The same four bytes under another type: comparing the bytes alone would miss this change.
  ASSERT_EQ(sys::SettingsSetValue(kMain, "SafetyQuit", sys::REG_BINARY, &v, 4), sys::ERROR_SUCCESS);
  const ino_t second = inode();
  // The new file exists beside the old one until the rename, so the two cannot share an inode
  // number.
  EXPECT_NE(second, first);
  sys::DWORD type = 0, size = 4;
  std::uint32_t got = 0;
  ASSERT_EQ(sys::SettingsQueryValue(kMain, "SafetyQuit", &type, &got, &size), sys::ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<sys::DWORD>(sys::REG_BINARY));
  v = 0;
  // Now the type stays REG_BINARY and the bytes alone change, from 1 to 0.
  ASSERT_EQ(sys::SettingsSetValue(kMain, "SafetyQuit", sys::REG_BINARY, &v, 4), sys::ERROR_SUCCESS);
  EXPECT_NE(inode(), second);
  ASSERT_EQ(sys::SettingsQueryValue(kMain, "SafetyQuit", &type, &got, &size), sys::ERROR_SUCCESS);
  EXPECT_EQ(got, 0u);
}

TEST_F(SettingsStore, KeepsShiftJisNamesAsUtf8AndRereadsThemByteForByte) {
  const std::wstring font = L"Software\\Quillfen\\Common\\v1_font";
  // Callers pass names as code page 932 bytes, while the file holds UTF-8. The search in the text
  // below therefore uses the UTF-8 literal, and the query uses the converted bytes.
  std::string face = sys::Utf8ToCp932("源ノ角ゴシック Bold");
  float offset = 0.75f;
  ASSERT_EQ(sys::SettingsSetValue(font, face.c_str(), sys::REG_BINARY, &offset, 4), sys::ERROR_SUCCESS);
  // A percent sign starts an escape and a newline ends a line, so neither can stand in the file as
  // it is: "a%b", newline, "c" becomes "a%25b%0Ac".
  const char weird[] = "a%b\nc";
  // The size counts bytes and includes the terminator: "x" and its zero are 2. The store keeps
  // what it is given and adds no terminator of its own.
  ASSERT_EQ(sys::SettingsSetValue(font, weird, sys::REG_SZ, "x", 2), sys::ERROR_SUCCESS);
  std::string text = dir.read("Quillfen/Common/v1_font.cfg");
  EXPECT_NE(text.find("源ノ角ゴシック Bold"), std::string::npos) << text;
  EXPECT_NE(text.find("a%25b%0Ac"), std::string::npos) << text;
  EXPECT_EQ(sys::SettingsNormalizeFile(text), text);  // a rewrite changes nothing
  float back = 0;
  sys::DWORD size = 4;
  ASSERT_EQ(sys::SettingsQueryValue(font, face.c_str(), nullptr, &back, &size), sys::ERROR_SUCCESS);
  EXPECT_EQ(back, 0.75f);
  char s[4] = {};
  size = 4;
  ASSERT_EQ(sys::SettingsQueryValue(font, weird, nullptr, s, &size), sys::ERROR_SUCCESS);
  // The length is given because a string built from the bare literal would stop at the zero.
  EXPECT_EQ(std::string(s, size), std::string("x\0", 2));
}

TEST_F(SettingsStore, SkipsDamagedLinesAndRefusesEscapingKeys) {
  std::filesystem::create_directories(main_file().parent_path());
  // A line holds type, hex bytes and name. "010" has an odd number of digits, "zz" is not hex,
  // "%es" is no hex escape, and 99999999999 exceeds the 32-bit maximum of 4294967295. "TYPE:42" is
  // how a type without a name is written, so that line is sound.
  dir.write("Quillfen/brevane_1/main.cfg",
            "varune-settings 1\n"
            "REG_DWORD 010 broken-odd-hex\n"
            "REG_DWORD zz000000 broken-hex\n"
            "NOT_A_TYPE 01000000 broken-type\n"
            "REG_DWORD 02000000 Good\n"
            "REG_DWORD 03000000 good\n"
            "REG_SZ 41 bad%escape\n"
            "TYPE:99999999999 00 too-big\n"
            "TYPE:42 0102 Custom\n");
  std::uint32_t v = 0;
  sys::DWORD size = 4, type = 0;
  // The bytes stand in little-endian order, so "02000000" reads as 2. The bad lines before it do
  // not stop the reader.
  ASSERT_EQ(sys::SettingsQueryValue(kMain, "GOOD", nullptr, &v, &size), sys::ERROR_SUCCESS);
  EXPECT_EQ(v, 2u);  // the first of two names that differ in case
  for (const char* name : {"broken-odd-hex", "broken-hex", "broken-type", "bad%escape", "too-big"})
    EXPECT_EQ(sys::SettingsQueryValue(kMain, name, nullptr, nullptr, &size), sys::ERROR_FILE_NOT_FOUND)
        << name;
  EXPECT_EQ(sys::SettingsQueryValue(kMain, "Custom", &type, nullptr, &size), sys::ERROR_SUCCESS);
  EXPECT_EQ(type, 42u);
  EXPECT_EQ(size, 2u);

  // Refused parts are "..", ".", a part with a slash, and empty ones: no path at all, nothing
  // after "Software", and two backslashes in a row. Each would give a file name outside the scheme
  // or none.
  for (const wchar_t* key : {L"Software\\..\\escape", L"Software\\Quillfen\\.\\x", L"Software\\a/b",
                             L"", L"Software\\", L"Software\\Quillfen\\\\x"}) {
    EXPECT_EQ(sys::SettingsSetValue(key, "v", sys::REG_DWORD, &v, 4), sys::ERROR_INVALID_PARAMETER)
        << sys::WideToUtf8(key);
    // The file lookup keeps the same rule and answers with an empty string.
    EXPECT_EQ(sys::SettingsKeyFile(key), "");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "escape.cfg"));
}

// The hook is a plain function without captures, so the reports gather in a global that outlives
// each test.
std::vector<sys::SettingsDamage> g_damage;
// Copies the report, so that it can be examined after the call that raised it has returned.
void HearDamage(const sys::SettingsDamage& damage) { g_damage.push_back(damage); }

TEST_F(SettingsStore, ADamagedFileReadsAsEmptyAndIsKeptBesideItOnce) {
  g_damage.clear();
  sys::SetSettingsDamageReport(&HearDamage);
  std::string random(700, '\0');
  // Fixed bytes that look random: 7, 138, 18 and so on. They are the same in each run and do not
  // begin with the header line, so no part of the file can be read.
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 131 + 7) % 251);
  dir.write("Quillfen/brevane_1/main.cfg", random);
  const std::filesystem::path kept = dir.path() / "Quillfen/brevane_1/main.cfg.damaged";
  std::uint32_t v = 0;
  sys::DWORD size = 4;
  // Every query meets the same damaged file, yet only the first may report it and make the copy.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(sys::SettingsQueryValue(kMain, "SafetyQuit", nullptr, &v, &size), sys::ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(g_damage.size(), 1u) << "told once for the same bytes";
  EXPECT_EQ(g_damage[0].file, main_file().string());
  EXPECT_EQ(g_damage[0].kept, kept.string());
  EXPECT_TRUE(g_damage[0].saved);
  EXPECT_EQ(dir.read("Quillfen/brevane_1/main.cfg.damaged"), random);

  // The first change writes the file anew; the copy stays.
  v = 1;
  ASSERT_EQ(sys::SettingsSetValue(kMain, "SafetyQuit", sys::REG_DWORD, &v, 4), sys::ERROR_SUCCESS);
  // Nothing could be kept from the random bytes, so the new file has just the header and this
  // value, 1 as "01000000".
  EXPECT_EQ(dir.read("Quillfen/brevane_1/main.cfg"), "varune-settings 1\nREG_DWORD 01000000 SafetyQuit\n");
  EXPECT_EQ(dir.read("Quillfen/brevane_1/main.cfg.damaged"), random);
  EXPECT_EQ(g_damage.size(), 1u);

  // A sound file with a line cut short is damaged too; its copy is the newest.
  const std::string cut = "varune-settings 1\nREG_DWORD 01000000 SafetyQuit\nREG_DWORD 0200";
  // The last line stops after two of four bytes, with no name and no newline, while the two lines
  // before it are whole.
  dir.write("Quillfen/brevane_1/main.cfg", cut);
  size = 4;
  EXPECT_EQ(sys::SettingsQueryValue(kMain, "SafetyQuit", nullptr, &v, &size), sys::ERROR_SUCCESS);
  EXPECT_EQ(v, 1u) << "the sound lines still read";
  ASSERT_EQ(g_damage.size(), 2u);
  // The new bytes differ from those reported earlier, so there is a second report and the copy of
  // the random bytes is replaced.
  EXPECT_EQ(dir.read("Quillfen/brevane_1/main.cfg.damaged"), cut);

  // Files the store wrote, and an empty one, are not damaged.
  std::filesystem::remove(kept);
  // The copy was removed just before, so its absence at the end shows that neither this write nor
  // the later reads made one.
  ASSERT_EQ(sys::SettingsSetValue(kMain, "Other", sys::REG_DWORD, &v, 4), sys::ERROR_SUCCESS);
  dir.write("Quillfen/brevane_1/empty.cfg", "");
  // An empty file is a key without values, so it opens.
  EXPECT_EQ(sys::SettingsOpenKey(L"Software\\Quillfen\\brevane_1\\empty"), sys::ERROR_SUCCESS);
  EXPECT_EQ(sys::SettingsQueryValue(kMain, "Other", nullptr, &v, &size), sys::ERROR_SUCCESS);
  EXPECT_EQ(g_damage.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(kept));
  // The hook would otherwise stay in place for whichever test runs next.
  sys::SetSettingsDamageReport(nullptr);
}

}  // namespace

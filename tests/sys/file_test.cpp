/*
 * Checks that Windows-style paths, with either slash and in any case, find the files as they are
 * really named on disk. It also covers folder listings, the Win32 codes left by failed opens, and
 * the making of nested folders.
 */
#include "sys/file.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

TEST(Files, ResolvesComponentsWithoutRegardToCase) {
  testsupport::TempDir dir;
  dir.write("Data/Sub/File.TXT", "x");
  dir.write("Data/ＡＢＣ.txt", "y");
  std::wstring base = dir.wpath();
  struct Case {
    std::wstring given;
    std::string expected_tail;
  } cases[] = {
      {L"\\data\\SUB\\file.txt", "/Data/Sub/File.TXT"},
      {L"/DATA/sub/FILE.txt", "/Data/Sub/File.TXT"},
      {L"\\data\\ａｂｃ.TXT", "/Data/ＡＢＣ.txt"},
      {L"\\data\\missing\\new.txt", "/Data/missing/new.txt"},
  };
  // Only the tail is compared, since the temporary folder's own path varies. Full-width letters
  // are matched without regard to case as well. From the first component that does not exist the
  // rest is kept as given, so "\data\missing\new.txt" ends in "/Data/missing/new.txt".
  for (const Case& c : cases) {
    std::string native = sys::NativePath(base + c.given);
    EXPECT_EQ(native.substr(native.size() - c.expected_tail.size()), c.expected_tail)
        << native;
  }
  EXPECT_TRUE(sys::FileExists(base + L"\\DATA\\sub\\file.txt"));
  EXPECT_FALSE(sys::FileExists(base + L"\\DATA\\sub"));
  EXPECT_TRUE(sys::DirectoryExists(base + L"\\DATA\\sub"));
}

TEST(Files, ListsFoldersSortedWithoutRegardToCase) {
  testsupport::TempDir dir;
  dir.write("b.dat", "1");
  dir.write("A.dat", "22");
  dir.write("c/x", "");
  auto list = sys::ListDirectory(dir.wpath());
  // The folder c is listed but the file in it is not, and neither are "." and "..".
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, L"A.dat");
  EXPECT_EQ(list[0].size, 2u);
  EXPECT_EQ(list[1].name, L"b.dat");
  EXPECT_TRUE(list[2].is_directory);
}

TEST(Files, OpenFailuresMapToWin32Codes) {
  testsupport::TempDir dir;
  sys::File f;
  EXPECT_FALSE(f.Open(dir.wpath() + L"/none", sys::FileMode::Read));
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_FILE_NOT_FOUND);
  dir.write("there", "");
  // CreateNew refuses a file that exists, even an empty one.
  EXPECT_FALSE(f.Open(dir.wpath() + L"/there", sys::FileMode::CreateNew));
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_FILE_EXISTS);
  EXPECT_TRUE(sys::CreateDirectories(dir.wpath() + L"/a/b/c"));
  EXPECT_TRUE(sys::DirectoryExists(dir.wpath() + L"/A/B/C"));
}

}  // namespace

/*
 * Checks how file calls behave under injected faults and what they report about files on disk. A
 * fault lets a number of bytes through, cuts one read or write short and is then gone; failures
 * leave a Win32 code in GetLastError. Faults are set without naming a file, so a test has to use
 * up or clear each one it sets.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "sys/error.h"
#include "sys/file.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

TEST(FileFaults, AWriteFaultLetsItsBudgetThroughThenFailsOnce) {
  testsupport::TempDir dir;
  const std::wstring path = dir.wpath() + L"/out.bin";
  sys::File file;
  ASSERT_TRUE(file.Open(path, sys::FileMode::CreateAlways));
  // The budget runs across calls: "abcd" takes 4 of the 6 bytes and leaves 2 for the next write.
  // ENOSPC comes back as ERROR_DISK_FULL.
  sys::InjectWriteFault(6, ENOSPC);
  std::size_t done = 99;
  EXPECT_TRUE(file.Write("abcd", 4, &done));
  EXPECT_FALSE(file.Write("efghij", 6, &done));  // 2 bytes fit, then the disk is full
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_DISK_FULL);
  EXPECT_TRUE(file.Write("k", 1, &done));  // the fault is gone
  file.Close();
  EXPECT_EQ(dir.read("out.bin"), "abcdefk");
}

TEST(FileFaults, AReadFaultEndsTheReadEarlyOrFailsIt) {
  testsupport::TempDir dir;
  dir.write("in.bin", "0123456789");
  sys::File file;
  ASSERT_TRUE(file.Open(dir.wpath() + L"/in.bin", sys::FileMode::Read));
  char buf[10];
  std::size_t done = 0;
  // An error of 0 gives a short read that still succeeds, as at the end of a file.
  sys::InjectReadFault(3, 0);
  EXPECT_TRUE(file.Read(buf, 10, &done));
  EXPECT_EQ(std::string(buf, done), "012");
  sys::InjectReadFault(2, EIO);
  EXPECT_FALSE(file.Read(buf, 10, &done));
  EXPECT_EQ(done, 2u);
  sys::InjectReadFault(4, EIO);
  sys::InjectReadFault(-1, 0);  // cleared before it fired
  EXPECT_TRUE(file.Read(buf, 10, &done));
  // The failed read moved the position too: 3 and 2 bytes are gone, so this one starts at "5".
  EXPECT_EQ(std::string(buf, done), "56789");
}

TEST(FileStatus, ReportsFilesFoldersAndMissingNames) {
  testsupport::TempDir dir;
  dir.write("Folder/File.TXT", "12345");
  sys::FileStatus status;
  ASSERT_TRUE(sys::GetFileStatus(dir.wpath() + L"/folder/file.txt", &status));  // any case
  EXPECT_EQ(status.size, 5u);
  EXPECT_EQ(status.attributes, sys::FILE_ATTRIBUTE_ARCHIVE);
  // The number is the start of 1970 in 100 ns ticks since 1601, so a time left in Unix units would
  // fall below it.
  EXPECT_GT(status.last_write_time, 116444736000000000ull);
  EXPECT_NE(status.creation_time, 0u);
  ASSERT_TRUE(sys::GetFileStatus(dir.wpath() + L"/Folder", &status));
  EXPECT_EQ(status.attributes, sys::FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(sys::GetFileStatus(dir.wpath() + L"/none", &status));
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(sys::SyncFolderOf(dir.wpath() + L"/Folder/File.TXT"));
}

TEST(FileStatus, AWriteTimeSetIsTheOneReadBack) {
  testsupport::TempDir dir;
  dir.write("save.dat", "x");
  const std::wstring path = dir.wpath() + L"/save.dat";
  // Noon, 1 January 2026 (UTC), and a time with 100 ns ticks.
  for (const std::uint64_t when : {134117424000000000ull, 134117424001234567ull}) {
    // The second time has a fraction of 0.1234567 s; rounding to whole microseconds would lose the
    // 7.
    ASSERT_TRUE(sys::SetFileWriteTime(path, when));
    std::uint64_t read = 0;
    ASSERT_TRUE(sys::GetFileInfo(path, nullptr, &read));
    EXPECT_EQ(read, when);
  }
  EXPECT_FALSE(sys::SetFileWriteTime(dir.wpath() + L"/none", 134117424000000000ull));
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_FILE_NOT_FOUND);
}

}  // namespace

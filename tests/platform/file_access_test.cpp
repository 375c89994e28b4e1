/*
 * Checks path lookup, loading and saving against real program and documents folders. Tests write
 * loose files, mount an archive beside the program where they need packed data, and then compare
 * bytes, return values and the text captured from the debug output. Failures a disk seldom gives
 * are made with injected read and write faults. Those faults, the debug hook, the file-exists test
 * and the mounted archives are global state, so the fixture puts them back after a test and the
 * tests do not depend on their order.
 */
#include "platform/file_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/zf.h"
#include "sys/codepage.h"
#include "sys/debug_output.h"
#include "sys/file.h"
#include "sys/local_alloc.h"
#include "tests/platform/folders.h"
#include "tests/platform/hostile_data.h"
#include "tests/support/peak_memory.h"
#include "tools/common/pak_build.h"

namespace VARUNE_TEST_NS {

using pakbuild::Entry;
namespace fs = std::filesystem;

// Bytes that give away a shifted or repeated block: 37 is odd, so i * 37 runs through 256 values
// before repeating, and i >> 7 adds one more per 128 bytes. Byte 7 is 259 & 0xFF = 3, and byte 256
// is 2 where byte 0 is 0.
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 37 + (i >> 7)) & 0xFF);
  return s;
}

class FileAccessTest : public testsupport::FoldersTest {
 protected:
  void SetUp() override {
    // The hook holds this, so it must be gone before the fixture is destroyed.
    sys::SetDebugOutputHook([this](std::wstring_view t) { logged += t; });
  }
  void TearDown() override {
    sys::SetDebugOutputHook(nullptr);
    // A count of -1 disarms a fault that was set but not reached, which would otherwise strike a
    // later test. The nullptr below likewise drops the archive-aware test that
    // InstallFilePathTables leaves behind.
    sys::InjectWriteFault(-1, 0);
    sys::InjectReadFault(-1, 0);
    SetFileExistsTest(nullptr);
    CloseArchives();
  }

  // Mounts one archive (beside the program) holding the given tree.
  void Mount(const std::vector<Entry>& top) {
    fs::path pak = root.write("program/game00.pak", pakbuild::Build(top));
    // An ASSERT in a helper returns only from the helper: after a failed mount the test body still
    // runs, and its later errors follow from this one.
    ASSERT_EQ(OpenArchive(pak.wstring()), 1);
  }
  std::wstring Program(const std::wstring& relative) const { return wprogram_dir() + L"/" + relative; }
  std::wstring Documents(const std::wstring& relative) const { return wdocuments_dir() + L"/" + relative; }

  // The loaded bytes, checking the four zero bytes after them; "<null>"
  // when the load failed.
  static std::string Load(const std::wstring& name, std::uint32_t limit = 0, std::uint32_t* size_out = nullptr) {
    // A marker that matches no test file's size, so a load that never stores the size shows
    // through size_out.
    std::uint32_t size = 0xDEADBEEF;
    void* block = LoadFileW(name.c_str(), &size, limit);
    if (size_out) *size_out = size;
    if (!block) return "<null>";
    const auto* bytes = static_cast<const char*>(block);
    std::string out(bytes, size);
    // The four bytes past size must lie inside the block; they end narrow or UTF-16 text without a
    // copy.
    EXPECT_EQ(std::memcmp(bytes + size, "\0\0\0\0", 4), 0) << "no zero tail after " << size << " bytes";
    sys::LocalFree(block);
    return out;
  }

  // Files of a folder other than the expected ones (temporary leftovers).
  static std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::wstring logged;
};

// ---------------------------------------------------------------------------
// Lookup

TEST_F(FileAccessTest, ALooseFileBesideTheProgramWinsOverTheArchiveEntry) {
  Mount({Entry::Folder("DATA", {Entry::File("X.DAT", "archived"), Entry::File("ONLY.DAT", "only in archive")})});
  root.write("program/data/x.dat", "loose");

  FileFindRecord record;
  int in_archive = -1;
  // Both places hold this name: the loose file has 5 bytes and the entry 8, so the size also tells
  // which was found.
  ASSERT_EQ(ResolveExistingPathW(Program(L"data/x.dat").c_str(), &record, &in_archive), 1);
  EXPECT_EQ(in_archive, 0);
  EXPECT_EQ(record.path, Program(L"data/x.dat"));
  EXPECT_EQ(record.size, 5u);
  EXPECT_EQ(Load(Program(L"data/x.dat")), "loose");
  EXPECT_EQ(Load(L"data\\X.DAT"), "loose");  // relative: from the program folder, any case

  // Without a loose file the archive answers, for an absolute path inside
  // the program folder (by its relative part) and for a relative name.
  ASSERT_EQ(ResolveExistingPathW(Program(L"data/only.dat").c_str(), &record, &in_archive), 1);
  EXPECT_EQ(in_archive, 1);
  // For an archive hit the record holds the entry's stored name, in its own case and without the
  // folder.
  EXPECT_EQ(record.path, L"ONLY.DAT");
  EXPECT_EQ(record.size, 15u);
  EXPECT_EQ(Load(Program(L"data/only.dat")), "only in archive");
  EXPECT_EQ(Load(L"Data\\Only.dat"), "only in archive");
  // A miss shows in the return value alone; in_archive still reads 1 and says nothing about
  // success.
  EXPECT_EQ(ResolveExistingPathW(Program(L"data/none.dat").c_str(), &record, &in_archive), 0);
  EXPECT_EQ(in_archive, 1);
  // An absolute path outside the program folder is no archive name.
  EXPECT_EQ(ResolveExistingPathW(L"/data/only.dat"), 0);
  EXPECT_EQ(ResolveExistingPathW(Documents(L"data/only.dat").c_str()), 0);
  EXPECT_EQ(logged, L"");
}

TEST_F(FileAccessTest, WildcardsFindTheFirstMatchOnDiskThenInTheArchives) {
  Mount({Entry::Folder("SAVE", {Entry::File("B.DAT", "b")})});
  FileFindRecord record;
  int in_archive = -1;
  ASSERT_EQ(ResolveExistingPathW(Program(L"save/*.dat").c_str(), &record, &in_archive), 1);
  EXPECT_EQ(in_archive, 1);
  EXPECT_EQ(record.path, L"B.DAT");

  root.write("program/save/c.dat", "cc");
  root.write("program/save/a.txt", "a");
  // B.DAT sorts before c.dat, yet the disk is asked first and its match ends the search.
  ASSERT_EQ(ResolveExistingPathW(Program(L"save/*.DAT").c_str(), &record, &in_archive), 1);
  EXPECT_EQ(in_archive, 0);
  EXPECT_EQ(record.path, Program(L"save/c.dat"));
  EXPECT_EQ(record.size, 2u);
  ASSERT_EQ(ResolveExistingPathW(L"save\\*.*", &record, &in_archive), 1);
  EXPECT_EQ(record.path, Program(L"save/a.txt"));  // name order, without case
}

TEST_F(FileAccessTest, RelativeNamesThatClimbOutOfTheProgramFolderAreRefused) {
  // This file does exist one folder above the program, so a result of 0 comes from the refusal and
  // not from a missing file. In the second name data and the first .. cancel out, and the second
  // .. leaves the folder.
  root.write("secret.txt", "not for the game");
  root.write("program/ok.txt", "ok");
  EXPECT_EQ(ResolveExistingPathW(L"../secret.txt"), 0);
  EXPECT_EQ(ResolveExistingPathW(L"data\\..\\..\\secret.txt"), 0);
  EXPECT_NE(logged.find(L"Warning: File path refused. \"../secret.txt\""), std::wstring::npos) << logged;
  EXPECT_EQ(Load(L"../secret.txt"), "<null>");
  EXPECT_EQ(ResolveExistingPathW(L"ok.txt"), 1);
  EXPECT_EQ(ResolveExistingPathW(L"..ok.txt"), 0);  // not a ".." component: simply missing
  EXPECT_EQ(ResolveExistingPathW(nullptr), 0);
}

TEST_F(FileAccessTest, FallbackChainsSeeArchiveEntriesOnceTheTablesAreInstalled) {
  Mount({Entry::Folder("SOUND", {Entry::File("SE002.OGG", "OggS")})});
  const std::string p = program_dir();
  EXPECT_EQ(GetFilePath(DataPathTable, 9, "se002"), p + "/sound/se002.wav");  // disk-only test
  // The same call gives .wav before this line and .ogg after it: the tables ask whether a file
  // exists through a replaceable test, and the installed one looks into archives too. With neither
  // file there, as for se003, the name stays .wav.
  InstallFilePathTables();
  EXPECT_EQ(GetFilePath(DataPathTable, 9, "se002"), p + "/sound/se002.ogg");
  EXPECT_EQ(GetFilePath(DataPathTable, 9, "se003"), p + "/sound/se003.wav");
  EXPECT_EQ(Load(sys::Cp932ToWide(GetFilePath(DataPathTable, 9, "se002"))), "OggS");
}

// In code page 932 the character 表 is 0x95 0x5C, and 0x5C alone is a backslash. Code that splits
// the name byte by byte would look for a folder that is not there.
TEST_F(FileAccessTest, NarrowNamesAreConvertedBothWays) {
  const std::string name = sys::Utf8ToCp932("表") + ".txt";  // second byte is '\'
  root.write("program/" + sys::WideToUtf8(L"表.txt"), "hyou");
  FileFindRecordA record;
  ASSERT_EQ(ResolveExistingPath(name.c_str(), &record), 1);
  EXPECT_EQ(record.path, sys::Utf8ToCp932(program_dir() + "/") + name);
  std::uint32_t size = 0;
  void* block = LoadFileA(name.c_str(), &size, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(block), size), "hyou");
  sys::LocalFree(block);

  // 99 is a marker: a hit must replace it with 4, and a miss must write null and 0. LoadFileW
  // differs there, as it leaves the caller's size alone when the file is missing. The pair does
  // not free its block, so that is done by hand before reuse.
  FileBytes bytes{nullptr, 99};
  LoadFileBytes(&bytes, name.c_str());
  ASSERT_NE(bytes.first, nullptr);
  EXPECT_EQ(bytes.second, 4u);
  sys::LocalFree(bytes.first);
  LoadFileBytes(&bytes, "missing.txt");
  EXPECT_EQ(bytes, FileBytes(nullptr, 0));
}

// ---------------------------------------------------------------------------
// Loading

TEST_F(FileAccessTest, LoadsWholeFilesOrTheirFirstBytesWithAZeroTail) {
  const std::string big = Pattern(1000);
  root.write("program/empty.bin", "");
  root.write("program/big.bin", big);
  Mount({Entry::File("PACKED.BIN", big), Entry::File("NOTHING.BIN", "")});
  struct Case {
    const wchar_t* name;
    std::uint32_t limit;
    std::string expected;
  };
  // Limit 0 means the whole file; another limit is an upper bound on the bytes returned. Loose and
  // packed data follow the same rule, and 1000 sits exactly at the size of the big file.
  const Case cases[] = {
      {L"empty.bin", 0, ""},
      {L"empty.bin", 16, ""},
      {L"big.bin", 0, big},
      {L"big.bin", 16, big.substr(0, 16)},
      {L"big.bin", 1000, big},
      {L"big.bin", 5000, big},  // a limit above the size changes nothing
      {L"packed.bin", 0, big},
      {L"packed.bin", 16, big.substr(0, 16)},
      {L"nothing.bin", 0, ""},
  };
  for (const Case& c : cases) {
    std::uint32_t size = 0;
    EXPECT_EQ(Load(c.name, c.limit, &size), c.expected) << c.name << " limit " << c.limit;
    EXPECT_EQ(size, c.expected.size()) << c.name << " limit " << c.limit;
  }
  sys::LocalBlock block = LoadFileBlockW(L"big.bin", 10);
  ASSERT_TRUE(block);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()), block.size()), big.substr(0, 10));
  EXPECT_EQ(logged, L"");
}

// An archive entry's block grows as its data inflates: a stated size that
// the stored data cannot fill is never allocated, and one it can fill loads
// whole, however many times the block had to grow.
TEST_F(FileAccessTest, ArchiveEntriesAreLoadedIntoABlockThatGrowsWithTheirData) {
  const std::string small = pakbuild::Deflate("abc");
  // 258 is the longest match Deflate can encode. 20971520 / 258 gives 81284 copies, and 1 + 258 *
  // 81284 = 20971273 zeros, just under 20 MiB.
  const std::uint64_t copies = (20u << 20) / 258;
  const std::string zeros = hostile::MaxRatioZeros(copies);
  const std::uint32_t zeros_size = static_cast<std::uint32_t>(1 + 258 * copies);
  // The second record's data starts at small.size(), so the payload must be joined in the same
  // order as the records.
  const std::string index =
      pakbuild::EncodeRecord(0, 0xFFFFFF00u, small.size(), pakbuild::kFileAttribute, 0, 0, 0, "LIAR.BIN") +
      pakbuild::EncodeRecord(small.size(), zeros_size, zeros.size(), pakbuild::kFileAttribute, 0, 0, 0,
                             "ZEROS.BIN");
  fs::path pak = root.write("program/game00.pak", pakbuild::Assemble(index, 2, small + zeros));
  ASSERT_EQ(OpenArchive(pak.wstring()), 1);

  testsupport::PeakMemory peak;
  if (!peak.Reset()) GTEST_SKIP() << "the peak of resident memory cannot be reset here";
  std::uint32_t size = 0;
  EXPECT_EQ(Load(L"liar.bin", 0, &size), "<null>");
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_INVALID_DATA);
  // The stated size is stored even though the load fails, so a caller must test the pointer and
  // not the size.
  EXPECT_EQ(size, 0xFFFFFF00u);
  EXPECT_NE(logged.find(L"ReadArchiveEntry:_CZip::flush: error. Buf error(-5) \"liar.bin\""), std::wstring::npos)
      << logged;
  // 64 MiB leaves room for ordinary growth, yet lies far below the nearly 4 GiB that the index
  // claims.
  EXPECT_LT(peak.GrowthBytes(), 64ll << 20);
  EXPECT_EQ(Load(L"liar.bin", 3), "abc");  // what it holds is there

  EXPECT_EQ(Load(L"zeros.bin", 0, &size), std::string(zeros_size, '\0'));
  EXPECT_EQ(size, zeros_size);
  EXPECT_EQ(Load(L"zeros.bin", 5'000'000), std::string(5'000'000, '\0'));
  // A block that cannot grow fails the load and is freed.
  sys::SetLocalAllocLimit(1 << 20);
  EXPECT_EQ(Load(L"zeros.bin"), "<null>");
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_NOT_ENOUGH_MEMORY);
  sys::SetLocalAllocLimit(0);
}

TEST_F(FileAccessTest, AMissingFileIsLoggedAndLeavesTheSizeAlone) {
  // 1234 must survive: the size is written only once a file has been found. A null name takes the
  // same route and is printed as (NULL).
  std::uint32_t size = 1234;
  EXPECT_EQ(LoadFileW(L"nowhere/name.dat", &size, 0), nullptr);
  EXPECT_EQ(size, 1234u);
  EXPECT_EQ(logged, L"File not found. \"nowhere/name.dat\"\r\n");
  logged.clear();
  EXPECT_EQ(LoadFileW(nullptr, &size, 0), nullptr);
  EXPECT_EQ(logged, L"File not found. \"(NULL)\"\r\n");
  EXPECT_EQ(size, 1234u);
  EXPECT_EQ(LoadFileW(wprogram_dir().c_str(), &size, 0), nullptr);  // a folder is no file
}

TEST_F(FileAccessTest, FilesOfFourGigabytesAreRefusedInsteadOfTruncated) {
  fs::path huge = root.write("program/huge.bin", "head");
  std::error_code ec;
  // 4294967296 + 10 cut to 32 bits is 10: a load that kept only the low half would hand out ten
  // bytes and report success.
  fs::resize_file(huge, (std::uint64_t{1} << 32) + 10, ec);  // sparse
  if (ec) GTEST_SKIP() << "no sparse file here: " << ec.message();
  std::uint32_t size = 77;
  EXPECT_EQ(LoadFileW(L"huge.bin", &size, 0), nullptr);
  EXPECT_NE(logged.find(L"LoadFileW: error. the file is too large (4294967306 bytes)."), std::wstring::npos)
      << logged;
  fs::resize_file(huge, std::uint64_t{kMaxLoadSize} + 1, ec);  // the block would not fit 32 bits
  EXPECT_EQ(LoadFileW(L"huge.bin", &size, 0), nullptr);
  EXPECT_EQ(Load(L"huge.bin", 4), "head");  // a limit below the size still works
}

TEST_F(FileAccessTest, AShortReadFailsInsteadOfHandingOutStaleBytes) {
  root.write("program/shrinks.bin", Pattern(300));
  std::uint32_t size = 0;
  // The fault lets 100 bytes through and then, with error 0, acts as the end of the file; EIO
  // below is a real read error. In both cases the rest of the block was never filled, so no block
  // is returned.
  sys::InjectReadFault(100, 0);  // the file ends early, as if cut meanwhile
  EXPECT_EQ(LoadFileW(L"shrinks.bin", &size, 0), nullptr);
  EXPECT_EQ(size, 100u);  // the count really read
  EXPECT_NE(logged.find(L"LoadFileW: error. read 100 of 300 bytes."), std::wstring::npos) << logged;
  sys::InjectReadFault(50, EIO);
  EXPECT_EQ(LoadFileW(L"shrinks.bin", &size, 0), nullptr);
  EXPECT_EQ(Load(L"shrinks.bin"), Pattern(300));  // faults clear themselves
}

// ---------------------------------------------------------------------------
// Saving

TEST_F(FileAccessTest, SaveReplacesTheTargetThroughATemporaryFile) {
  fs::path target = root.write("documents/save/save001.dat", "old contents");
  const std::wstring path = Documents(L"save/save001.dat");
  std::vector<std::string> during;
  // The writer runs while the temporary file exists and before the rename, which makes it the
  // right moment to list the folder.
  FileWriter writer = [&](_CFile& file) {
    during = Names(target.parent_path());  // the temporary file sits beside the target
    return StandardWriter("new", 3)(file);
  };
  EXPECT_EQ(SaveFile(path.c_str(), writer, false), 1);
  EXPECT_EQ(root.read("documents/save/save001.dat"), "new");
  ASSERT_EQ(during.size(), 2u);
  EXPECT_EQ(during[0], "save001.dat");
  EXPECT_TRUE(during[1].starts_with("vrn") && during[1].ends_with(".tmp")) << during[1];
  EXPECT_EQ(Names(target.parent_path()), std::vector<std::string>{"save001.dat"});

  EXPECT_EQ(SaveBufferFile(path.c_str(), "flushed", 7, true), 1);
  EXPECT_EQ(root.read("documents/save/save001.dat"), "flushed");
  EXPECT_EQ(logged, L"");
}

TEST_F(FileAccessTest, AFailedWriterLeavesTheOldTargetAndNoTemporaryFile) {
  fs::path target = root.write("documents/save/keep.dat", "precious");
  const std::wstring path = Documents(L"save/keep.dat");
  struct Case {
    const char* what;
    FileWriter writer;
  };
  // Both writers first put seven bytes into the temporary file. Multiplying by 0 turns a
  // successful write into a reported failure, and the exception must be caught inside SaveFile,
  // which then answers 0 as well.
  const Case cases[] = {
      {"returns 0", [](_CFile& f) { return StandardWriter("partial", 7)(f) * 0; }},
      {"throws", [](_CFile& f) -> int {
         StandardWriter("partial", 7)(f);
         throw std::runtime_error("writer broke");
       }},
  };
  for (const Case& c : cases) {
    logged.clear();
    EXPECT_EQ(SaveFile(path.c_str(), c.writer, true), 0) << c.what;
    EXPECT_EQ(root.read("documents/save/keep.dat"), "precious") << c.what;
    EXPECT_EQ(Names(target.parent_path()), std::vector<std::string>{"keep.dat"}) << c.what;
    // One line: the step, the target and the temporary file.
    EXPECT_TRUE(logged.starts_with(L"SaveFile:writer: error. -- \"" + path + L"\" + \"")) << logged;
    // The text .tmp and the closing quote are five characters, so the first line break must sit
    // right behind the temporary file's name.
    EXPECT_EQ(logged.find(L"\r\n"), logged.find(L".tmp\"\r\n") + 5) << logged;
  }
  // A folder in the target's place takes no rename: said in one line too.
  fs::create_directories(target.parent_path() / "held.dat");
  const std::wstring held = Documents(L"save/held.dat");
  logged.clear();
  EXPECT_EQ(SaveBufferFile(held.c_str(), "x", 1, false), 0);
  EXPECT_TRUE(logged.starts_with(L"SaveFile:MoveFileEx: error. 5 \"" + held + L"\" + \"")) << logged;
  EXPECT_TRUE(logged.ends_with(L".tmp\"\r\n")) << logged;
  EXPECT_EQ(logged.find(L"\r\n"), logged.size() - 2) << logged;
  fs::remove(target.parent_path() / "held.dat");
  // No callable at all goes to the in-place writer, which reports it.
  logged.clear();
  EXPECT_EQ(SaveFile(path.c_str(), FileWriter(), false), 0);
  EXPECT_EQ(logged, L"SaveFileNoTmp:writer: error. --\r\n");
}

TEST_F(FileAccessTest, AShortWriteFailsAndKeepsTheOldTarget) {
  fs::path target = root.write("documents/save/save002.dat", "the good save");
  const std::wstring path = Documents(L"save/save002.dat");
  const std::string data = Pattern(5000);
  sys::InjectWriteFault(1000, ENOSPC);  // the disk fills after 1000 bytes
  EXPECT_EQ(SaveBufferFile(path.c_str(), data.data(), 5000, false), 0);
  EXPECT_EQ(root.read("documents/save/save002.dat"), "the good save");
  EXPECT_EQ(Names(target.parent_path()), std::vector<std::string>{"save002.dat"});
  // Two lines, inner step first: the writer reports the system error, with ENOSPC turned into 112,
  // and SaveFile then adds the two paths.
  EXPECT_TRUE(logged.starts_with(L"StandardWriter:_CFile::write: error. 112\r\nSaveFile:writer: error. -- \"" + path +
                                 L"\" + \""))
      << logged;

  // The in-place writer reports it too.
  logged.clear();
  sys::InjectWriteFault(10, ENOSPC);
  // No temporary file shields this target, so only the result and the log are checked, on a file
  // that no other check uses.
  EXPECT_EQ(SaveFileNoTmp(Documents(L"save/inplace.dat").c_str(), StandardWriter(data.data(), 5000)), 0);
  EXPECT_EQ(logged, L"StandardWriter:_CFile::write: error. 112\r\nSaveFileNoTmp:writer: error. --\r\n");

  // The fault cleared itself: the same save now goes through.
  EXPECT_EQ(SaveBufferFile(path.c_str(), data.data(), 5000, false), 1);
  EXPECT_EQ(root.read("documents/save/save002.dat"), data);
}

TEST_F(FileAccessTest, SavingIntoAMissingFolderCreatesIt) {
  const std::wstring path = Documents(L"new/deeper/file.dat");
  EXPECT_EQ(SaveBufferFile(path.c_str(), "abc", 3, false), 1);
  EXPECT_EQ(root.read("documents/new/deeper/file.dat"), "abc");
  EXPECT_EQ(Names(root.path() / "documents/new/deeper"), std::vector<std::string>{"file.dat"});

  _CFile file;
  // Opening for writing makes the missing folder. Opening for reading does not, and reports the
  // file as not found although its folder is absent too.
  EXPECT_EQ(file.open(Documents(L"other/x.bin").c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, 0), 1);
  EXPECT_EQ(file.error(), 0u);
  file.close();
  EXPECT_EQ(file.open(Documents(L"absent/y.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0), 0);
  EXPECT_EQ(file.error(), sys::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(fs::exists(root.path() / "documents/absent"));  // reading makes no folders
}

TEST_F(FileAccessTest, AFolderThatTakesNoTemporaryFileIsWrittenInPlaceAndSaid) {
  // A folder whose path is so long that the temporary file's name passes
  // the system's limit of 4095 bytes while the target's short name does not.
  fs::path folder = root.path() / "documents";
  while (folder.string().size() < 4090 - 201) folder /= std::string(200, 'd');
  folder /= std::string(4090 - folder.string().size() - 1, 'e');
  ASSERT_EQ(folder.string().size(), 4090u);
  fs::create_directories(folder);
  // With this name the target is at most 4092 bytes long. The vrn and .tmp of a temporary name are
  // seven characters by themselves, which makes at least 4097.
  const fs::path target = folder / "a";
  { std::ofstream(target) << "old"; }
  const std::wstring path = sys::Utf8ToWide(target.string());
  // Writing in place still counts as success, so the loss of atomic replacement is told only in
  // the log.
  EXPECT_EQ(SaveBufferFile(path.c_str(), "new", 3, true), 1);
  EXPECT_EQ(logged, L"SaveFile: warning. no temporary file beside the target; written in place, not atomically \"" +
                        path + L"\"\r\n");
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");

  // A folder that is not there yet holds no old file: made, and not said.
  logged.clear();
  EXPECT_EQ(SaveBufferFile(Documents(L"made/now.dat").c_str(), "abc", 3, false), 1);
  EXPECT_EQ(logged, L"");
}

TEST_F(FileAccessTest, ANullBlockSavesAnEmptyFile) {
  root.write("documents/notes.txt", "something");
  // Null with length 0 is a valid request: an existing file is cut to nothing and a missing one is
  // created. Emptying the log at start-up relies on both.
  EXPECT_EQ(SaveBufferFile(Documents(L"notes.txt").c_str(), nullptr, 0, false), 1);
  EXPECT_EQ(fs::file_size(root.path() / "documents/notes.txt"), 0u);
  EXPECT_EQ(SaveBufferFile(Documents(L"fresh.txt").c_str(), nullptr, 0, false), 1);
  EXPECT_TRUE(fs::exists(root.path() / "documents/fresh.txt"));
}

TEST_F(FileAccessTest, TheStartUpEmptiesTheLogThroughASave) {
  // Drops a path kept from an earlier test, so that LogOpen works it out from this test's folders.
  LogSetPath(L"");
  const std::wstring log = LogOpen();
  ASSERT_FALSE(log.empty());
  // First start: the user folder does not exist yet.
  ASSERT_EQ(SaveBufferFile(log.c_str(), nullptr, 0, false), 1);
  ASSERT_EQ(fs::file_size(fs::path(log)), 0u);
  LogPrintf("first");
  // UTF-16LE after the mark: five letters, CR and LF at two bytes each make 14. The lengths are
  // spelled out because a plain literal would end at its first zero byte.
  const std::string first = std::string("\xFF\xFE", 2) + std::string("f\0i\0r\0s\0t\0\r\0\n\0", 14);
  EXPECT_EQ(root.read("documents/QuillfenWorks/brevane_1/brevane_1.log"), first);
  // Next start: emptied again, the byte-order mark comes back with the first line.
  ASSERT_EQ(SaveBufferFile(log.c_str(), nullptr, 0, false), 1);
  EXPECT_EQ(fs::file_size(fs::path(log)), 0u);
  LogPrintf("first");
  EXPECT_EQ(root.read("documents/QuillfenWorks/brevane_1/brevane_1.log"), first);
  LogSetPath(L"");
}

TEST_F(FileAccessTest, ZippedSavesHoldABlobThatInflatesBack) {
  const std::string data = Pattern(20000);
  const std::wstring path = Documents(L"zipped.bin");
  ASSERT_EQ(SaveZippedFile(path.c_str(), data.data(), static_cast<std::uint32_t>(data.size()), true), 1);
  std::uint32_t blob_size = 0;
  void* blob = LoadFileW(path.c_str(), &blob_size, 0);
  ASSERT_NE(blob, nullptr);
  EXPECT_LT(blob_size, data.size());
  std::uint32_t size = 0;
  // ZipToByte gets the blob and its packed length only; the unpacked size comes out through size.
  // The result is a block of its own, so the blob can be freed before raw is read.
  sys::LocalBlock raw = ZipToByte(blob, blob_size, &size);
  sys::LocalFree(blob);
  ASSERT_TRUE(raw);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw.data()), size), data);
}

TEST_F(FileAccessTest, FileHandleSeeksReadsAndReportsErrors) {
  root.write("program/seek.bin", "0123456789");
  _CFile file;
  ASSERT_EQ(file.open(Program(L"seek.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0), 1);
  char buf[4] = {};
  std::uint32_t done = 0;
  ASSERT_EQ(file.seek(6), 1);
  ASSERT_EQ(file.read(buf, 4, &done), 1);
  EXPECT_EQ(std::string(buf, done), "6789");
  // Passing the high half makes a 64-bit offset, here 0 and 2. Without it the low half is
  // sign-extended, so -1 lies before the start and is not 4294967295.
  const std::int32_t high = 0;
  ASSERT_EQ(file.seek(2, &high), 1);
  ASSERT_EQ(file.read(buf, 2, &done), 1);
  EXPECT_EQ(std::string(buf, done), "23");
  EXPECT_EQ(file.seek(-1, nullptr), 0);  // sign-extended: before the start
  EXPECT_EQ(file.error(), sys::ERROR_INVALID_PARAMETER);
  // A refused seek or write leaves the handle open, which the first close below confirms by
  // returning 1.
  EXPECT_EQ(file.write("x", 1, &done), 0);  // opened for reading
  EXPECT_NE(file.error(), 0u);
  EXPECT_EQ(file.close(), 1);
  EXPECT_EQ(file.close(), 0);  // nothing open any more
}

}  // namespace

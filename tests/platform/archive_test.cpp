/*
 * Writes small archives into a temporary folder, mounts them and checks what lookups, reads and
 * searches then answer. Mounting merges the entries of all archives into one program-wide tree,
 * and loaders may still be merging when a mount returns, so lookups wait for them. Calls answer 0
 * on failure and leave the cause in the last error, which must be read before another call
 * replaces it. Damaged archives come from the builder's faults or from index bytes put together by
 * hand, and a refused archive must leave nothing in the tree.
 */
#include "platform/archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sys/codepage.h"
#include "sys/debug_output.h"
#include "sys/error.h"
#include "sys/file.h"
#include "tests/platform/hostile_data.h"
#include "tests/support/caps.h"
#include "tests/support/log_capture.h"
#include "tests/support/peak_memory.h"
#include "tests/support/temp_dir.h"
#include "tools/common/pak_build.h"

namespace VARUNE_TEST_NS {

using testsupport::LogCapture;

using pakbuild::Entry;

class ArchiveTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so the archives are closed before their temporary
  // folder goes.
  void TearDown() override { CloseArchives(); }

  std::wstring WriteFile(const std::string& name, const std::string& bytes) {
    return dir.write(name, bytes).wstring();
  }
  std::wstring WriteArchive(const std::string& name, const std::vector<Entry>& top,
                            const pakbuild::Options& options = {}) {
    return WriteFile(name, pakbuild::Build(top, options));
  }
  // The whole entry, or "<missing>" / "<failed>".
  static std::string Read(std::wstring_view name) {
    // A null buffer with capacity 0 only asks for the size, so "<missing>" stands for any failure
    // of the lookup and "<failed>" for one while inflating.
    std::uint32_t size = 0;
    if (!ReadArchiveEntry(name, nullptr, 0, &size)) return "<missing>";
    std::string out(size, '\0');
    std::uint32_t got = 0;
    if (!ReadArchiveEntry(name, out.data(), size, &got)) return "<failed>";
    // Cut to what was really delivered, so a short read shows as a difference and not as trailing
    // zeros.
    out.resize(got);
    return out;
  }
  // The first call starts the search with the pattern; the later ones pass null and go on from the
  // state kept in the record, until the answer is 0.
  static std::vector<std::wstring> Search(const wchar_t* pattern) {
    std::vector<std::wstring> names;
    FileFindRecord record;
    for (int found = FindArchiveFile(&record, pattern); found; found = FindArchiveFile(&record, nullptr))
      names.push_back(record.path);
    return names;
  }

  testsupport::TempDir dir;
};

// Gives the same bytes on each run, different for each seed: seed 1 starts with 7, 38, 69. The i
// >> 5 term shifts the sequence every 32 bytes, so a block read from the wrong place is noticed.
std::string Pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed * 7 + (i >> 5)) & 0xFF);
  return s;
}

TEST_F(ArchiveTest, ThreeLevelTreeReadsBackByteForByte) {
  std::vector<Entry> tree = {
      Entry::Folder("data", {Entry::File("a.dat", Pattern(1000, 1)), Entry::File("empty.dat", ""),
                             Entry::Folder("sub", {Entry::File("deep.bin", Pattern(200000, 2)),
                                                   Entry::Folder("inner", {Entry::File("x.txt", "x")})})}),
      Entry::File("readme", "top level file"),
  };
  // Moves the index away from its usual place right behind a 16-byte header, so a reader with
  // fixed offsets would fail.
  pakbuild::Options options;
  options.header_size = 32;  // the reader follows the header and block fields
  options.index_offset = 40;
  ASSERT_EQ(OpenArchive(WriteArchive("game00.pak", tree, options)), 1);
  EXPECT_EQ(Read(L"data\\a.dat"), Pattern(1000, 1));
  EXPECT_EQ(Read(L"data\\empty.dat"), "");
  EXPECT_EQ(Read(L"data\\sub\\deep.bin"), Pattern(200000, 2));
  EXPECT_EQ(Read(L"data\\sub\\inner\\x.txt"), "x");
  EXPECT_EQ(Read(L"readme"), "top level file");
  EXPECT_EQ(Read(L"data\\missing.dat"), "<missing>");
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_FILE_NOT_FOUND);
  // Here the folder itself is unknown, while the case above fails on the last part of the path.
  EXPECT_EQ(Read(L"nowhere\\a.dat"), "<missing>");
}

TEST_F(ArchiveTest, LaterLastWriteTimeWinsWhateverTheMountOrder) {
  auto older = WriteArchive("a.pak", {Entry::Folder("data", {Entry::File("x.dat", "older", 100),
                                                             Entry::File("same.dat", "first", 500)})});
  auto newer = WriteArchive("b.pak", {Entry::Folder("data", {Entry::File("x.dat", "newer", 200),
                                                             Entry::File("same.dat", "second", 500)})});
  struct Order {
    std::vector<std::wstring> paths;
    const char* same;  // equal times: the one merged first stays
  } orders[] = {{{older, newer}, "first"}, {{newer, older}, "second"}};
  // x.dat has the times 100 and 200, so "newer" must win in both orders. same.dat has 500 in both
  // archives, so there the order decides.
  for (const Order& o : orders) {
    for (const auto& p : o.paths) ASSERT_EQ(OpenArchive(p), 1);
    EXPECT_EQ(Read(L"DATA\\X.DAT"), "newer");
    FileFindRecord record;
    ASSERT_EQ(FindArchiveFile(&record, L"data\\x.dat"), 1);
    // The record describes the entry that won, not the one merged first.
    EXPECT_EQ(record.last_write_time, 200u);
    EXPECT_EQ(Read(L"data\\same.dat"), o.same);
    // Empties the tree, or the second order would be merged into the result of the first.
    CloseArchives();
  }
}

TEST_F(ArchiveTest, FoldersOfSeveralArchivesMergeAndNamesIgnoreCase) {
  ASSERT_EQ(OpenArchive(WriteArchive("a.pak", {Entry::Folder("data", {Entry::File("a.dat", "A", 7)})})), 1);
  ASSERT_EQ(OpenArchive(WriteArchive("b.pak", {Entry::Folder("Data", {Entry::File("b.dat", "B")})})), 1);
  EXPECT_EQ(Read(L"DATA\\A.DAT"), "A");
  EXPECT_EQ(Read(L"DATA\\B.DAT"), "B");
  EXPECT_EQ(Read(L"Data\\A.Dat"), "A");
  EXPECT_EQ(Read(L"\\\\data\\b.DAT"), "B");  // leading backslashes are skipped

  FileFindRecord record;
  ASSERT_EQ(FindArchiveFile(&record, L"Data\\A.Dat"), 1);
  // The name comes back in capitals and without its folder, however it was asked for.
  EXPECT_EQ(record.path, L"A.DAT");
  EXPECT_EQ(record.size, 1u);
  EXPECT_EQ(record.attributes, pakbuild::kFileAttribute);
  EXPECT_EQ(record.last_write_time, 7u);
  // The builder's one time value, 7 here, is seen in all three times of the record.
  EXPECT_EQ(record.creation_time, 7u);
  EXPECT_EQ(record.last_access_time, 7u);
  ASSERT_EQ(FindArchiveFile(&record, L"data"), 1);
  EXPECT_EQ(record.attributes, kArchiveDirectoryAttribute);

  // A forward slash is part of a name, not a separator.
  EXPECT_EQ(FindArchiveFile(&record, L"data/a.dat"), 0);
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_FILE_NOT_FOUND);
}

TEST_F(ArchiveTest, PathInsideTheProgramFolderIsFoundByItsRelativePart) {
  ASSERT_EQ(OpenArchive(WriteArchive("a.pak", {Entry::Folder("data", {Entry::File("a.dat", "A")})})), 1);
  std::wstring folder = sys::ProgramFolder();
  std::wstring backslashed = folder;
  // The program folder may be given with forward slashes. Both spellings of it have to be
  // recognised, although a forward slash does not separate names inside the archive.
  std::replace(backslashed.begin(), backslashed.end(), L'/', L'\\');
  EXPECT_EQ(Read(folder + L"\\data\\a.dat"), "A");
  EXPECT_EQ(Read(folder + L"/DATA\\A.DAT"), "A");
  EXPECT_EQ(Read(backslashed + L"\\data\\a.dat"), "A");
}

TEST_F(ArchiveTest, WildcardSearchesListEachMatchOnceThenStop) {
  ASSERT_EQ(OpenArchive(WriteArchive(
                "a.pak", {Entry::Folder("data", {Entry::File("one.dat", "1"), Entry::File("two.DAT", "2"),
                                                 Entry::File("three.txt", "3"), Entry::File("noext", "4"),
                                                 Entry::Folder("sub.dat", {Entry::File("deep.dat", "5")})})})),
            1);
  // one.dat is in both archives, so a search that went through them one by one would list it
  // twice.
  ASSERT_EQ(OpenArchive(WriteArchive("b.pak", {Entry::Folder("data", {Entry::File("four.dat", "6"),
                                                                      Entry::File("one.dat", "7", 1)})})),
            1);
  // As on Windows, "*.*" also takes names without a dot, and "*." takes only those. deep.dat
  // appears only when its own folder is searched, since a search does not go down into folders.
  struct Case {
    const wchar_t* pattern;
    std::set<std::wstring> names;
  } cases[] = {
      {L"data\\*.DAT", {L"ONE.DAT", L"TWO.DAT", L"SUB.DAT", L"FOUR.DAT"}},
      {L"DATA\\*.*", {L"ONE.DAT", L"TWO.DAT", L"THREE.TXT", L"NOEXT", L"SUB.DAT", L"FOUR.DAT"}},
      {L"data\\*.", {L"NOEXT"}},
      {L"data\\t??.dat", {L"TWO.DAT"}},
      {L"data\\*e*", {L"ONE.DAT", L"THREE.TXT", L"NOEXT"}},
      {L"data\\sub.dat\\*", {L"DEEP.DAT"}},
      {L"*", {L"DATA"}},
      {L"data\\*.png", {}},
      {L"missing\\*", {}},
  };
  for (const Case& c : cases) {
    // Kept as a list first, because a set alone would hide a name that came twice.
    std::vector<std::wstring> found = Search(c.pattern);
    std::set<std::wstring> unique(found.begin(), found.end());
    EXPECT_EQ(unique.size(), found.size()) << "a name came twice for " << sys::WideToUtf8(c.pattern);
    EXPECT_EQ(unique, c.names) << sys::WideToUtf8(c.pattern);
  }

  // A search that has ended keeps answering 0.
  FileFindRecord record;
  // Only three.txt matches. The record remembers that its search is over, so asking again does not
  // start a new one.
  ASSERT_EQ(FindArchiveFile(&record, L"data\\*.txt"), 1);
  EXPECT_EQ(FindArchiveFile(&record, nullptr), 0);
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindArchiveFile(&record, nullptr), 0);
  // A plain name is found once; continuing it finds nothing more.
  ASSERT_EQ(FindArchiveFile(&record, L"data\\two.dat"), 1);
  EXPECT_EQ(FindArchiveFile(&record, nullptr), 0);
  // Continuing without any search.
  FileFindRecord fresh;
  EXPECT_EQ(FindArchiveFile(&fresh, nullptr), 0);
}

TEST_F(ArchiveTest, MountStopsAtTheFirstBadArchiveAndReleasesItsLoader) {
  // The names mix upper and lower case on purpose. Ignoring case the order is A, b, C; by
  // character code C would come before b and be mounted.
  WriteArchive("packs/A.pak", {Entry::Folder("data", {Entry::File("a.dat", "A")})});
  pakbuild::Options offset10;
  offset10.fault = pakbuild::Fault::Offset10;
  WriteArchive("packs/b.pak", {Entry::Folder("data", {Entry::File("b.dat", "B")})}, offset10);
  WriteArchive("packs/C.pak", {Entry::Folder("data", {Entry::File("c.dat", "C")})});
  // Does not match the pattern, so it must not count as a bad archive.
  WriteFile("packs/notes.txt", "not an archive");

  EXPECT_EQ(MountArchives(dir.wpath() + L"/packs/*.pak"), 0);
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_BAD_FORMAT);
  // A.pak was accepted before the failure, so its loader has to come to an end too; the time limit
  // keeps a stuck one from hanging the test.
  EXPECT_TRUE(ArchiveLoadersDone(testsupport::cap(std::chrono::seconds(10))));
  EXPECT_EQ(Read(L"data\\a.dat"), "A");
  EXPECT_EQ(Read(L"data\\b.dat"), "<missing>");
  EXPECT_EQ(Read(L"data\\c.dat"), "<missing>");  // after the bad one in name order
}

TEST_F(ArchiveTest, MountOfAListAndOfNothing) {
  auto a = WriteArchive("x/one.pak", {Entry::File("one", "1")});
  auto b = WriteArchive("x/two.pak", {Entry::File("two", "2")});
  // A pattern that matches no file is a failure, not an empty success.
  EXPECT_EQ(MountArchives(dir.wpath() + L"/x/*.zip"), 0);
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(MountArchives(std::vector<std::wstring>{a, b}), 1);
  EXPECT_TRUE(ArchiveLoadersDone(testsupport::cap(std::chrono::seconds(10))));
  EXPECT_EQ(Read(L"one"), "1");
  EXPECT_EQ(Read(L"two"), "2");
  EXPECT_EQ(MountArchives(std::vector<std::wstring>{dir.wpath() + L"/x/gone.pak"}), 0);
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_FILE_NOT_FOUND);
}

// An archive around a hand-made inflated index.
std::string RawArchive(const std::string& index, std::uint32_t top_count, bool utf8 = false) {
  // The index is taken as it is, so its records can be wrong in ways the tree builder has no fault
  // for. The top count says how many records lie at the top level.
  pakbuild::Options options;
  options.utf8 = utf8;
  return pakbuild::Assemble(index, top_count, pakbuild::Deflate("x"), options);
}

std::string FileRecord(const std::string& name, std::uint64_t size = 1) {
  return pakbuild::EncodeRecord(0, size, 3, pakbuild::kFileAttribute, 0, 0, 0, name);
}
std::string FolderRecord(const std::string& name, std::uint64_t children) {
  // In a folder's record the field that holds a file's size holds the number of children.
  return pakbuild::EncodeRecord(0, children, 0, pakbuild::kFolderAttribute, 0, 0, 0, name);
}
std::string Nested(int depth) {
  // Records are stored flat, each folder directly followed by its children. Depth 2 gives d, d, f:
  // the file lies in the inner d, which lies in the outer one.
  std::string index;
  for (int i = 0; i < depth; ++i) index += FolderRecord("d", 1);
  return index + FileRecord("f");
}

TEST_F(ArchiveTest, MalformedArchivesAreRejected) {
  std::vector<Entry> tree = {Entry::Folder("data", {Entry::File("a.dat", Pattern(3000, 3))})};
  auto faulty = [&](pakbuild::Fault f) {
    pakbuild::Options o;
    o.fault = f;
    return pakbuild::Build(tree, o);
  };
  std::string good = pakbuild::Build(tree);
  // The first record is whole. The 20 bytes after it are too few for the second one that the top
  // count of 2 promises.
  std::string long_name = FileRecord(std::string(60, 'n'));
  // The three cuts fall into different parts: 10 is inside the 16-byte header, 30 inside the index
  // block that ends at 40, and 45 just after the start of the index. The counts of 1000 and
  // 0xFFFFFFFF must be refused because the records run out, without making room for them first.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"bad magic", faulty(pakbuild::Fault::BadMagic)},
      {"offset 10", faulty(pakbuild::Fault::Offset10)},
      {"truncated index", faulty(pakbuild::Fault::TruncatedIndex)},
      {"index size one too many", faulty(pakbuild::Fault::IndexSize)},
      {"walk past the index", faulty(pakbuild::Fault::WalkPastIndex)},
      {"shorter than a header", good.substr(0, 10)},
      {"index block past the end", good.substr(0, 30)},
      {"stored index past the end", good.substr(0, 45)},
      {"name runs past the index", RawArchive(FileRecord("abc").substr(0, 55), 1)},
      {"record runs past the index", RawArchive(long_name + std::string(20, 'r'), 2)},
      {"child count past the index", RawArchive(FolderRecord("d", 1000) + FileRecord("f"), 1)},
      {"huge child count", RawArchive(FolderRecord("d", 0xFFFFFFFFu) + FileRecord("f"), 1)},
      {"top count past the index", RawArchive(FileRecord("f"), 1000)},
      {"empty name", RawArchive(FileRecord(""), 1)},
      {"backslash in a name", RawArchive(FileRecord("a\\b"), 1)},
      {"backslash in a UTF-8 name", RawArchive(FileRecord("a\\b"), 1, true)},
      {"folders nested too deep", RawArchive(Nested(kArchiveMaxDepth + 5), 1)},
  };
  // The stated inflated size must be one the stored stream can reach.
  std::string impossible = good;
  // Overwrites three of the four bytes of the stated size, which now says over eight million
  // bytes. Deflate reaches about 1032 to 1 at best, so the short stored index cannot hold that
  // much.
  impossible[16 + 12] = impossible[16 + 13] = impossible[16 + 14] = '\x7F';
  for (const Case& c : cases) {
    auto event = std::make_shared<ArchiveEvent>();
    // Clears what the case before left, so the error seen below was set by this mount.
    sys::SetLastError(0);
    EXPECT_EQ(OpenArchive(WriteFile("bad.pak", c.bytes), event), 0) << c.what;
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_BAD_FORMAT) << c.what;
    // The event is set on refusal as well, otherwise someone waiting for this archive would wait
    // for ever.
    EXPECT_TRUE(event->IsSet()) << c.what;
    // Some cases go wrong only after a.dat could have been found, and still nothing of the archive
    // may show up.
    EXPECT_EQ(Read(L"data\\a.dat"), "<missing>") << c.what;
  }
  EXPECT_EQ(OpenArchive(WriteFile("bad.pak", impossible)), 0);
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_BAD_FORMAT);
  // Limits that still hold are accepted.
  EXPECT_EQ(OpenArchive(WriteFile("deep.pak", RawArchive(Nested(kArchiveMaxDepth - 1), 1))), 1);
  EXPECT_EQ(OpenArchive(WriteFile("good.pak", good)), 1);
  // The refused archives before it do not get in the way of a good one.
  EXPECT_EQ(Read(L"data\\a.dat"), Pattern(3000, 3));
}

// An archive around a stored (already deflated) index with a stated size.
std::string StoredIndexArchive(const std::string& stored, std::uint32_t stated, std::uint32_t top_count) {
  // A 16-byte header, then a 24-byte index block, then the stored index; entry data, where a test
  // needs it, is appended by the caller.
  std::string out(16 + 24, '\0');
  out.replace(0, 4, std::string("PAK\0", 4));
  // Tells the reader that the index block starts at byte 16, right behind the header.
  pakbuild::Put16(out, 4, 16);
  // The block states its own length first, then at 8 the number of top entries, at 12 the inflated
  // size and at 16 the stored size.
  pakbuild::Put32(out, 16 + 0, 24);
  pakbuild::Put32(out, 16 + 8, top_count);
  pakbuild::Put32(out, 16 + 12, stated);
  pakbuild::Put32(out, 16 + 16, static_cast<std::uint32_t>(stored.size()));
  return out + stored;
}

// An index block that says 4 GiB with 4.2 MB of stored bytes behind it
// (enough for the ratio check) is refused without the memory it states:
// the index grows only as it inflates and is checked as it grows.
TEST_F(ArchiveTest, AnIndexStatedAtFourGigabytesIsRefusedWithoutItsMemory) {
  // One deflate copy yields at most 258 bytes. 4294967295 / 258 is 16647160 rounded down, which
  // falls 15 bytes short, so one more copy takes the stream past the stated size.
  const std::uint64_t copies = 0xFFFFFFFFull / 258 + 1;  // inflates past 4 GiB
  const std::string zeros = hostile::MaxRatioZeros(copies);
  // Makes sure the stream is long enough for the ratio check: at about 1032 to 1, some 4.16 MB are
  // needed for 4 GiB.
  ASSERT_GT(zeros.size(), 4'100'000u);
  std::string filler(4'200'000, '\0');
  std::uint64_t x = 88172645463325252ull;
  for (char& c : filler) {
    // A shift-register generator with a fixed start: the filler looks random but is the same on
    // each run.
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x);
  }
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"random filler", StoredIndexArchive(filler, 0xFFFFFFFFu, 1)},
      {"a real stream of zeros", StoredIndexArchive(zeros, 0xFFFFFFFFu, 1)},
  };
  for (const Case& c : cases) {
    const std::wstring path = WriteFile("hostile.pak", c.bytes);
    // Measured only after the file is written, so the test's own buffers do not count as growth.
    testsupport::PeakMemory peak;
    if (!peak.Reset()) GTEST_SKIP() << "the peak of resident memory cannot be reset here";
    auto event = std::make_shared<ArchiveEvent>();
    EXPECT_EQ(OpenArchive(path, event), 0) << c.what;
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_BAD_FORMAT) << c.what;
    EXPECT_TRUE(event->IsSet()) << c.what;
    // 64 MiB leaves room for the stored bytes and working buffers, yet is a small part of the 4
    // GiB stated.
    EXPECT_LT(peak.GrowthBytes(), 64ll << 20) << c.what;
  }
}

// Bytes after the index's last entry must still inflate to the stated size,
// as before, but they are inflated without being kept.
TEST_F(ArchiveTest, IndexBytesAfterTheLastEntryAreCheckedNotKept) {
  const std::string data = pakbuild::Deflate("payload");
  const std::string entries = pakbuild::EncodeRecord(0, 7, data.size(), pakbuild::kFileAttribute, 0, 0, 0, "f");
  // 134217728 / 258 gives 520223 copies, so close to 128 MiB of zeros follow the only entry.
  const std::uint64_t copies = (128u << 20) / 258;
  // The first part is left open, so the zeros go on in the same deflate stream behind the entry's
  // record.
  const std::string stored = hostile::DeflateOpen(entries) + hostile::MaxRatioZeros(copies);
  // The 1 is the single zero that the copies repeat; without it the sum would be one byte short.
  const std::uint32_t stated = static_cast<std::uint32_t>(entries.size() + 1 + 258 * copies);

  // One byte too many or too few in the stated size must be noticed, though no entry uses those
  // bytes.
  const std::wstring too_big = WriteFile("more.pak", StoredIndexArchive(stored, stated + 1, 1) + data);
  EXPECT_EQ(OpenArchive(too_big), 0);
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_BAD_FORMAT);
  const std::wstring too_small = WriteFile("less.pak", StoredIndexArchive(stored, stated - 1, 1) + data);
  EXPECT_EQ(OpenArchive(too_small), 0);
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_BAD_FORMAT);

  const std::wstring exact = WriteFile("exact.pak", StoredIndexArchive(stored, stated, 1) + data);
  testsupport::PeakMemory peak;
  if (!peak.Reset()) GTEST_SKIP() << "the peak of resident memory cannot be reset here";
  ASSERT_EQ(OpenArchive(exact), 1);
  // The limit is half of what the tail inflates to, so keeping the tail in memory would break it.
  EXPECT_LT(peak.GrowthBytes(), 64ll << 20);
  EXPECT_EQ(Read(L"f"), "payload");
}

// A read that fails inside the index is the file's error, not a bad format.
TEST_F(ArchiveTest, AnIndexThatCannotBeReadReportsTheReadError) {
  const std::wstring path = WriteArchive("a.pak", {Entry::File("f", Pattern(5000, 9))});
  sys::InjectReadFault(16 + 24 + 5, EIO);  // header, index block, then 5 bytes of the index
  EXPECT_EQ(OpenArchive(path), 0);
  // Saved at once, since both checks need the same value.
  const sys::DWORD error = sys::GetLastError();
  EXPECT_NE(error, sys::ERROR_SUCCESS);
  EXPECT_NE(error, sys::ERROR_BAD_FORMAT);
  // Takes the fault away again. The same file then mounts, which shows that the failed attempt
  // left nothing behind.
  sys::InjectReadFault(-1, 0);
  EXPECT_EQ(OpenArchive(path), 1);
  EXPECT_EQ(Read(L"f"), Pattern(5000, 9));
}

TEST_F(ArchiveTest, RejectedIndexIsLogged) {
  LogCapture log;
  EXPECT_EQ(OpenArchive(WriteFile("bad.pak", RawArchive(FileRecord(""), 1))), 0);
  EXPECT_NE(log.text().find(L"OpenArchive: error. an empty name"), std::wstring::npos);
}

TEST_F(ArchiveTest, DamagedEntryDataFailsTheRead) {
  std::vector<Entry> tree = {Entry::Folder("data", {Entry::File("a.dat", Pattern(5000, 4)),
                                                    Entry::File("b.dat", Pattern(5000, 5))})};
  pakbuild::Options corrupt;
  corrupt.fault = pakbuild::Fault::CorruptData;
  // The mount succeeds because entry data is inflated only when it is read.
  ASSERT_EQ(OpenArchive(WriteArchive("corrupt.pak", tree, corrupt)), 1);
  std::string buffer(5000, '\0');
  std::uint32_t got = 0;
  {
    LogCapture log;
    EXPECT_EQ(ReadArchiveEntry(L"data\\a.dat", buffer.data(), 5000, &got), 0);
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_INVALID_DATA);
    EXPECT_NE(log.text().find(L"ReadArchiveEntry:_CZip::flush: error. Data error(-3)"), std::wstring::npos);
  }
  EXPECT_EQ(Read(L"data\\b.dat"), Pattern(5000, 5));  // the rest of the archive is fine
  // cut.pak has the same names, so the first archive is closed to keep it from answering for them.
  CloseArchives();

  pakbuild::Options cut;
  cut.fault = pakbuild::Fault::DataPastEnd;
  ASSERT_EQ(OpenArchive(WriteArchive("cut.pak", tree, cut)), 1);
  EXPECT_EQ(ReadArchiveEntry(L"data\\b.dat", buffer.data(), 5000, &got), 0);
  // Data that lies outside the file is told apart from data that is there but damaged.
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_HANDLE_EOF);
  EXPECT_EQ(Read(L"data\\a.dat"), Pattern(5000, 4));
  CloseArchives();

  // Entry records whose data is short, or lies past the file, by hand.
  std::string stream = pakbuild::Deflate(Pattern(100, 6));
  // "short" promises 200 bytes where 100 exist, and "cut" leaves off the last 10 stored bytes.
  // "far" starts 1 GiB into the data. "wrap" starts at 2^64 - 6, so adding its length of 50
  // overflows to 44, which looks like a place inside the file.
  std::string index = pakbuild::EncodeRecord(0, 200, stream.size(), pakbuild::kFileAttribute, 0, 0, 0, "short") +
                      pakbuild::EncodeRecord(0, 100, stream.size() - 10, pakbuild::kFileAttribute, 0, 0, 0, "cut") +
                      pakbuild::EncodeRecord(1u << 30, 100, stream.size(), pakbuild::kFileAttribute, 0, 0, 0, "far") +
                      pakbuild::EncodeRecord(~0ull - 5, 100, 50, pakbuild::kFileAttribute, 0, 0, 0, "wrap") +
                      pakbuild::EncodeRecord(0, 100, stream.size(), pakbuild::kFileAttribute, 0, 0, 0, "fine");
  ASSERT_EQ(OpenArchive(WriteFile("hand.pak", pakbuild::Assemble(index, 5, stream))), 1);
  struct Case {
    const wchar_t* name;
    sys::DWORD error;
  } cases[] = {{L"short", sys::ERROR_INVALID_DATA},
               {L"cut", sys::ERROR_INVALID_DATA},
               {L"far", sys::ERROR_HANDLE_EOF},
               {L"wrap", sys::ERROR_HANDLE_EOF}};
  // The capacity of 200 covers each stated size, so every read tries for the whole entry and meets
  // its fault.
  for (const Case& c : cases) {
    std::string out(200, '\0');
    EXPECT_EQ(ReadArchiveEntry(c.name, out.data(), 200, &got), 0) << sys::WideToUtf8(c.name);
    EXPECT_EQ(sys::GetLastError(), c.error) << sys::WideToUtf8(c.name);
  }
  EXPECT_EQ(Read(L"fine"), Pattern(100, 6));
  // The short entry still gives what it holds to a caller asking for no more.
  std::string part(100, '\0');
  // The 100 bytes asked for are all there; the missing rest matters only to a caller who wants it.
  EXPECT_EQ(ReadArchiveEntry(L"short", part.data(), 100, &got), 1);
  EXPECT_EQ(part, Pattern(100, 6));
}

TEST_F(ArchiveTest, ReadFillsNoMoreThanTheCapacity) {
  std::string data = Pattern(1000, 8);
  ASSERT_EQ(OpenArchive(WriteArchive("a.pak", {Entry::Folder("data", {Entry::File("big.dat", data)})})), 1);
  std::uint32_t size = 0;
  ASSERT_EQ(ReadArchiveEntry(L"data\\big.dat", nullptr, 0, &size), 1);
  EXPECT_EQ(size, 1000u);
  // The buffer is twice the capacity given below, so a write past the capacity would spoil some of
  // the # marks.
  std::string buffer(200, '#');
  // A capacity below the entry's size is no error: the first 100 bytes are delivered and the size
  // reports 100.
  ASSERT_EQ(ReadArchiveEntry(L"data\\big.dat", buffer.data(), 100, &size), 1);
  EXPECT_EQ(size, 100u);
  EXPECT_EQ(buffer.substr(0, 100), data.substr(0, 100));
  EXPECT_EQ(buffer.substr(100), std::string(100, '#'));
  // A folder is not read as a file.
  EXPECT_EQ(ReadArchiveEntry(L"data", buffer.data(), 100, &size), 0);
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_ACCESS_DENIED);
}

TEST_F(ArchiveTest, JapaneseNamesInEitherEncoding) {
  // 表 and ソ end in the byte '\' in CP932; that is not a separator.
  const std::string names[] = {"表.dat", "ソース", "ａｂｃ.txt"};
  std::vector<Entry> cp932, utf8;
  for (const auto& n : names) {
    // The content begins with the encoding, so a read shows which archive answered.
    cp932.push_back(Entry::File(sys::Utf8ToCp932(n), "sjis " + n));
    utf8.push_back(Entry::File(n, "utf8 " + n));
  }
  ASSERT_EQ(OpenArchive(WriteArchive("s.pak", {Entry::Folder(sys::Utf8ToCp932("データ"), cp932)})), 1);
  pakbuild::Options u;
  u.utf8 = true;
  ASSERT_EQ(OpenArchive(WriteArchive("u.pak", {Entry::Folder("ユーザー", utf8)}, u)), 1);
  for (const auto& n : names) {
    EXPECT_EQ(Read(sys::Utf8ToWide("データ\\" + n)), "sjis " + n);
    EXPECT_EQ(Read(sys::Utf8ToWide("ユーザー\\" + n)), "utf8 " + n);
  }
  // Only a-z fold: full-width letters must be given in their own case.
  EXPECT_EQ(Read(sys::Utf8ToWide("データ\\ａｂｃ.TXT")), "sjis ａｂｃ.txt");
  FileFindRecord record;
  // The ending in capitals would fit, so it is the full-width capitals that must make this fail.
  EXPECT_EQ(FindArchiveFile(&record, sys::Utf8ToWide("データ\\ＡＢＣ.TXT").c_str()), 0);
  ASSERT_EQ(FindArchiveFile(&record, sys::Utf8ToWide("データ\\ａｂｃ.txt").c_str()), 1);
  // The two foldings side by side: .txt becomes .TXT while the full-width letters stay small.
  EXPECT_EQ(record.path, sys::Utf8ToWide("ａｂｃ.TXT"));
}

TEST(ArchiveUpperCase, MapsAsciiLettersOnly) {
  const struct {
    // The characters just before a and just after z are among the cases, to catch a range that is
    // off by one.
    wchar_t given, upper;
  } cases[] = {
      {L'a', L'A'},       {L'z', L'Z'},       {L'A', L'A'},       {L'`', L'`'},
      {L'{', L'{'},       {L'0', L'0'},       {L'\\', L'\\'},     {0xE9, 0xE9},      // e acute
      {0xFF, 0xFF},       {0x3B1, 0x3B1},     {0x430, 0x430},     {0xFF41, 0xFF41},  // full-width a
      {0xFF5A, 0xFF5A},   {0xFF21, 0xFF21},   {0x3041, 0x3041},   {0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ArchiveUpper(c.given), c.upper) << std::hex << static_cast<unsigned>(c.given);
}

TEST_F(ArchiveTest, LookupsWaitForLoadersStillMerging) {
  std::vector<std::wstring> paths;
  for (int a = 0; a < 8; ++a) {
    std::vector<Entry> files;
    // Each archive holds the same 3000 names, with times from 10 to 17. The last is the newest and
    // must win each name, so f2999.dat reads 7 * 10000 + 2999 = 72999.
    for (int i = 0; i < 3000; ++i)
      files.push_back(Entry::File("f" + std::to_string(i) + ".dat", std::to_string(a * 10000 + i), 10 + a));
    paths.push_back(WriteArchive("p" + std::to_string(a) + ".pak", {Entry::Folder("data", files)}));
  }
  ASSERT_EQ(MountArchives(paths), 1);
  // No waiting here: every lookup must see all eight archives merged.
  EXPECT_EQ(Read(L"data\\f2999.dat"), "72999");
  // Atomic because four threads count their mistakes in it at the same time.
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&wrong, t] {
      // Each thread starts at its own number and goes on by 40, so the four check 75 different
      // names each.
      for (int i = t; i < 3000; i += 40)
        if (Read(L"data\\f" + std::to_wstring(i) + L".dat") != std::to_string(70000 + i)) ++wrong;
    });
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(ArchiveLoadersDone());
}

TEST(Wildcard, MatchesLikeTheSystemDoes) {
  // A question mark needs exactly one character and a star takes none or more. Letters fold only
  // within a-z, so full-width and accented ones match only themselves.
  struct Case {
    const wchar_t* pattern;
    const wchar_t* name;
    bool match;
  } cases[] = {
      {L"", L"", true},           {L"", L"A", false},           {L"*", L"", true},
      {L"*", L"ANY.DAT", true},   {L"?", L"", false},           {L"?", L"A", true},
      {L"A?C", L"abc", true},     {L"A?C", L"ABCD", false},     {L"*.dat", L"X.DAT", true},
      {L"*.DAT", L"X.DATA", false}, {L"*A*B", L"XAYAB", true},  {L"*A*B", L"XAYABC", false},
      {L"**", L"AB", true},       {L"A*", L"A", true},          {L"*X", L"XXX", true},
      {L"\uFF41*", L"\uFF21.DAT", false}, {L"\uFF41?", L"\uFF41" L"B", true}, {L"\u00E9", L"\u00C9", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match)
        << sys::WideToUtf8(c.pattern) << " / " << sys::WideToUtf8(c.name);
  // Many stars against a long name that almost matches stay quick.
  std::wstring name(5000, L'A');
  // There is no B in the name, so the match must fail. A matcher that tries every way to split
  // 5000 letters among the stars would practically never finish.
  EXPECT_FALSE(MatchWildcard(L"*A*A*A*A*A*A*A*A*A*A*B", name));
}

}  // namespace

/*
 * Packs a small folder tree with pakpack and reads the archives back through the game's own
 * archive functions. The fixture writes the tree before each test, Pack appends the input folder
 * and output path to the options, and Read and Walk fetch contents and names. Open archives are
 * shared by the whole process and searched together, so a test must close one set before it opens
 * another. Faulty archives are made by pakpack itself through its fault options.
 */
#include "tools/common/pakpack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "sys/codepage.h"
#include "sys/error.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

class PakpackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three levels, an empty file, a larger one and Japanese names (表 and
    // ソ end in the byte '\' in CP932).
    files_ = {
        {"data/a.dat", "alpha"},
        {"data/empty.dat", ""},
        {"data/sub/big.bin", Big()},
        {"data/sub/deeper/表.txt", "hyou"},
        {"data/ソース/x", "so-su"},
        {"readme", "top"},
    };
    for (const auto& [path, bytes] : files_) dir_.write("in/" + path, bytes);
  }
  // This also runs after a failed ASSERT has left the test early, so no archive stays open for the
  // next test. It comes before dir_ is destroyed.
  void TearDown() override { CloseArchives(); }

  // The text is the same on every run. Numbers wrap at 1000003: step 126 adds 997794 and step 127
  // adds 5710. A step adds at most seven characters, so the result has at most 300006.
  static std::string Big() {
    std::string s;
    for (int i = 0; s.size() < 300000; ++i) s += std::to_string(i * 7919 % 1000003) + ",";
    return s;
  }
  // The default output name is reused, so a second Pack in one test replaces the archive; close it
  // first.
  int Pack(std::vector<std::string> options, const std::string& out = "out.pak") {
    options.push_back((dir_.path() / "in").string());
    options.push_back((dir_.path() / out).string());
    return pakpack::Run(options, &message_);
  }
  std::wstring Out(const std::string& out = "out.pak") const { return (dir_.path() / out).wstring(); }
  static std::wstring Logical(const std::string& path) {
    std::wstring w = sys::Utf8ToWide(path);
    for (wchar_t& c : w)
      if (c == L'/') c = L'\\';
    return w;
  }
  // The first call passes no buffer and asks for the size, the second fetches the data. The two
  // marker texts tell a lookup that fails from an entry that is found but whose data cannot be
  // read.
  static std::string Read(const std::wstring& name) {
    std::uint32_t size = 0;
    if (!ReadArchiveEntry(name, nullptr, 0, &size)) return "<missing>";
    std::string out(size, '\0');
    if (!ReadArchiveEntry(name, out.data(), size, &size)) return "<failed>";
    return out;
  }
  // Every file in the tree, by walking the searches.
  static void Walk(const std::wstring& folder, std::vector<std::wstring>* out) {
    FileFindRecord record;
    std::wstring pattern = folder.empty() ? L"*" : folder + L"\\*";
    // Names are gathered before going down, so this search has ended when the recursion starts its
    // own.
    std::vector<std::pair<std::wstring, bool>> found;
    // The first call gives the pattern; later calls pass null to continue the search held in the
    // record.
    for (int ok = FindArchiveFile(&record, pattern.c_str()); ok; ok = FindArchiveFile(&record, nullptr))
      found.emplace_back(record.path, (record.attributes & kArchiveDirectoryAttribute) != 0);
    for (const auto& [name, is_folder] : found) {
      std::wstring path = folder.empty() ? name : folder + L"\\" + name;
      if (is_folder) {
        Walk(path, out);
      } else {
        out->push_back(path);
      }
    }
  }

  testsupport::TempDir dir_;
  std::map<std::string, std::string> files_;
  std::string message_;
};

TEST_F(PakpackTest, FolderTreeRoundTripsInEitherNameEncoding) {
  for (bool utf8 : {false, true}) {
    ASSERT_EQ(Pack(utf8 ? std::vector<std::string>{"--utf8"} : std::vector<std::string>{}), 0) << message_;
    // Six files and four folders: data, data\sub, data\sub\deeper and data\ソース.
    EXPECT_NE(message_.find("10 entries"), std::string::npos) << message_;
    ASSERT_EQ(OpenArchive(Out()), 1);
    for (const auto& [path, bytes] : files_) EXPECT_EQ(Read(Logical(path)), bytes) << path << " utf8=" << utf8;
    std::vector<std::wstring> walked;
    Walk(L"", &walked);
    EXPECT_EQ(walked.size(), files_.size());
    for (const std::wstring& p : walked) {
      bool known = false;
      for (const auto& [path, bytes] : files_) {
        std::wstring l = Logical(path);
        // The walk returns names in upper case, so the expected name is folded the same way. Read
        // above used the names as written, so lookups ignore case.
        for (wchar_t& c : l) c = ArchiveUpper(c);
        known = known || l == p;
      }
      EXPECT_TRUE(known) << sys::WideToUtf8(p);
    }
    CloseArchives();
  }
}

TEST_F(PakpackTest, ChosenTimesDecideWhichArchiveWins) {
  dir_.write("in2/data/a.dat", "replacement");
  ASSERT_EQ(Pack({"--mtime=unix:1000", "--mtime-of=data\\a.dat=unix:5000"}, "base.pak"), 0) << message_;
  // pakpack is called directly here because Pack would take the folder "in" rather than "in2".
  std::vector<std::string> patch = {"--mtime=unix:3000", (dir_.path() / "in2").string(),
                                    (dir_.path() / "patch.pak").string()};
  ASSERT_EQ(pakpack::Run(patch, &message_), 0) << message_;

  FileFindRecord record;
  ASSERT_EQ(OpenArchive(Out("patch.pak")), 1);
  ASSERT_EQ(OpenArchive(Out("base.pak")), 1);
  ASSERT_EQ(FindArchiveFile(&record, L"data\\a.dat"), 1);
  // 116444736000000000 is the Unix epoch as a file time counted from 1601 in units of 100 ns, and
  // a second is 10000000 units. So unix:5000 becomes 116444786000000000.
  EXPECT_EQ(record.last_write_time, 116444736000000000ull + 5000ull * 10000000ull);
  EXPECT_EQ(Read(L"data\\a.dat"), "alpha");  // 5000 beats 3000
  ASSERT_EQ(FindArchiveFile(&record, L"readme"), 1);
  EXPECT_EQ(record.last_write_time, 116444736000000000ull + 1000ull * 10000000ull);
  ASSERT_EQ(FindArchiveFile(&record, L"data"), 1);  // a folder keeps the record merged first
  EXPECT_EQ(record.last_write_time, 116444736000000000ull + 3000ull * 10000000ull);
  CloseArchives();

  // Without the unix: prefix the number is stored as the file time unchanged.
  ASSERT_EQ(Pack({"--mtime=12345"}, "raw.pak"), 0) << message_;
  ASSERT_EQ(OpenArchive(Out("raw.pak")), 1);
  ASSERT_EQ(FindArchiveFile(&record, L"data\\sub\\big.bin"), 1);
  EXPECT_EQ(record.last_write_time, 12345u);
}

TEST_F(PakpackTest, FaultOptionsMakeArchivesTheReaderRefusesOrCannotRead) {
  // Making a broken archive counts as success for pakpack; the refusal must come from OpenArchive.
  for (const char* fault : {"bad-magic", "offset10", "truncated-index", "index-size", "walk-past-index"}) {
    ASSERT_EQ(Pack({std::string("--fault=") + fault}), 0) << message_;
    EXPECT_EQ(OpenArchive(Out()), 0) << fault;
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_BAD_FORMAT) << fault;
  }
  // The first non-empty file in index order is data\a.dat.
  ASSERT_EQ(Pack({"--fault=corrupt-data"}), 0);
  ASSERT_EQ(OpenArchive(Out()), 1);
  // The index is intact, so asking for the size still works and the damage shows when the data is
  // read.
  EXPECT_EQ(Read(L"data\\a.dat"), "<failed>");
  EXPECT_EQ(Read(L"readme"), "top");
  CloseArchives();
  // The last file's data is cut off.
  ASSERT_EQ(Pack({"--fault=data-past-end"}), 0);
  ASSERT_EQ(OpenArchive(Out()), 1);
  EXPECT_EQ(Read(L"readme"), "<failed>");
  EXPECT_EQ(Read(L"data\\a.dat"), "alpha");
}

TEST_F(PakpackTest, BadCommandLinesAndNamesAreRefused) {
  // Status 2 stands for a bad command line, 1 for a good one whose work fails.
  EXPECT_EQ(Pack({"--fault=nonsense"}), 2);
  EXPECT_NE(message_.find("usage: pakpack"), std::string::npos);
  EXPECT_EQ(Pack({"--level=12"}), 2);
  EXPECT_EQ(Pack({"--mtime=yesterday"}), 2);
  EXPECT_EQ(pakpack::Run({"only-one"}, &message_), 2);
  EXPECT_EQ(pakpack::Run({(dir_.path() / "none").string(), (dir_.path() / "x.pak").string()}, &message_), 1);
  EXPECT_NE(message_.find("no such folder"), std::string::npos);
  // A name with no CP932 form needs UTF-8 names.
  dir_.write("in/\xF0\x9F\x98\x80.txt", "smile");
  EXPECT_EQ(Pack({}), 1);
  EXPECT_NE(message_.find("no CP932 form"), std::string::npos);
  ASSERT_EQ(Pack({"--utf8"}), 0) << message_;
  ASSERT_EQ(OpenArchive(Out()), 1);
  // The entry was packed with a lower-case extension and is found by an upper-case one.
  EXPECT_EQ(Read(sys::Utf8ToWide("\xF0\x9F\x98\x80.TXT")), "smile");
}

}  // namespace

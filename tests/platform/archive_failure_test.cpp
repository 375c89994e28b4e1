// The archive that could not be read and why, kept for the start-up's
// message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/archive.h"
#include "sys/codepage.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tools/common/pak_build.h"

namespace VARUNE_TEST_NS {

using pakbuild::Entry;

// The last failure is program-wide, so it is cleared before a test and again after the archives
// are closed.
class ArchiveFailureTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearArchiveFailure(); }
  void TearDown() override {
    CloseArchives();
    ClearArchiveFailure();
  }
  std::wstring Write(const std::string& name, const std::string& bytes) { return dir.write(name, bytes).wstring(); }
  // Builds one folder with two files of 3000 bytes and puts in the chosen fault. The data faults
  // hit one file only: CorruptData spoils a.dat, DataPastEnd moves b.dat out of reach.
  static std::string Build(pakbuild::Fault fault) {
    pakbuild::Options o;
    o.fault = fault;
    return pakbuild::Build({Entry::Folder("data", {Entry::File("a.dat", std::string(3000, 'a')),
                                                   Entry::File("b.dat", std::string(3000, 'b'))})},
                           o);
  }

  testsupport::TempDir dir;
};

TEST_F(ArchiveFailureTest, ARefusedMountNamesTheArchiveAndItsReason) {
  const std::string good = Build(pakbuild::Fault::None);
  // Each damage must give its own reason. The header takes 16 bytes and the index block 24, so the
  // cut at 45 keeps both whole and leaves only 5 bytes of the index.
  const struct {
    const char* what;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"random bytes", std::string(500, '\x93'), "the file is not an archive"},
      {"empty", "", "the file is shorter than a header"},
      {"offset 10", Build(pakbuild::Fault::Offset10), "the file is not an archive"},
      {"cut before its index", good.substr(0, 45), "the index lies past the end"},
      {"index that does not inflate to its size", Build(pakbuild::Fault::IndexSize),
       "the index does not inflate to its size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::LogCapture log;
    // The same name is written anew for each case, so the reason is what shows that the failure
    // belongs to this case.
    const std::wstring path = Write("data.pak", c.bytes);
    EXPECT_EQ(OpenArchive(path), 0);
    const ArchiveFailure failure = LastArchiveFailure();
    EXPECT_EQ(failure.archive, path);
    EXPECT_EQ(failure.reason, c.reason);
    EXPECT_TRUE(log.contains("OpenArchive: error. " + c.reason + " \"" + sys::WideToUtf8(path) + "\"")) << log.utf8();
  }
  // A file that cannot be opened: the system's reason.
  const std::wstring gone = dir.wpath() + L"/gone.pak";
  EXPECT_EQ(MountArchives(std::vector<std::wstring>{gone}), 0);
  EXPECT_EQ(LastArchiveFailure().archive, gone);
  // The text comes from the system and may differ, so it only has to be there.
  EXPECT_FALSE(LastArchiveFailure().reason.empty());
  // A good mount leaves the last failure; clearing forgets it.
  EXPECT_EQ(OpenArchive(Write("good.pak", good)), 1);
  // Success does not reset the failure; whoever wants to know about one mount alone has to clear
  // it first.
  EXPECT_EQ(LastArchiveFailure().archive, gone);
  ClearArchiveFailure();
  EXPECT_TRUE(LastArchiveFailure().archive.empty());
}

TEST_F(ArchiveFailureTest, AnEntryWhoseDataCannotBeReadNamesItsArchive) {
  std::string buffer(3000, '\0');
  std::uint32_t got = 0;
  const std::wstring corrupt = Write("corrupt.pak", Build(pakbuild::Fault::CorruptData));
  ASSERT_EQ(OpenArchive(corrupt), 1);
  // The undamaged file is read first, to show that the archive mounts and that reading from it
  // records nothing.
  EXPECT_EQ(ReadArchiveEntry(L"data\\b.dat", buffer.data(), 3000, &got), 1);
  EXPECT_TRUE(LastArchiveFailure().archive.empty()) << "a good read is no failure";
  EXPECT_EQ(ReadArchiveEntry(L"data\\a.dat", buffer.data(), 3000, &got), 0);
  EXPECT_EQ(LastArchiveFailure().archive, corrupt);
  EXPECT_EQ(LastArchiveFailure().reason, "the data of data\\a.dat does not inflate");
  // The next archive has the same names, so this one must go or it could answer for them.
  CloseArchives();

  const std::wstring cut = Write("cut.pak", Build(pakbuild::Fault::DataPastEnd));
  ASSERT_EQ(OpenArchive(cut), 1);
  EXPECT_EQ(ReadArchiveEntry(L"data\\b.dat", buffer.data(), 3000, &got), 0);
  // Nothing was cleared in between, so the newer failure has replaced the older one.
  EXPECT_EQ(LastArchiveFailure().archive, cut);
  EXPECT_EQ(LastArchiveFailure().reason, "the data of data\\b.dat lies past the end of the archive");
}

}  // namespace VARUNE_TEST_NS

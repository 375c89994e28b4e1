/*
 * Checks how an id and a name or number become a full path through the path tables. An id selects
 * a table entry with a base folder, a format, a default extension and a fallback id; the name is
 * checked and cut, and the fallback is followed when the file is missing. Results come back in a
 * small set of per-thread buffers, so tests copy them into strings or compare pointers on purpose.
 * The fixture captures the log and restores the replaceable file-exists test, which is shared by
 * later tests.
 */
#include "platform/file_path.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "sys/codepage.h"
#include "sys/debug_output.h"
#include "sys/file.h"
#include "tests/platform/folders.h"

namespace VARUNE_TEST_NS {

class FilePathTest : public testsupport::FoldersTest {
 protected:
  void SetUp() override {
    sys::SetDebugOutputHook([this](std::wstring_view t) { logged += t; });
  }
  void TearDown() override {
    sys::SetDebugOutputHook(nullptr);
    SetFileExistsTest(nullptr);
  }
  std::wstring logged;
};

TEST_F(FilePathTest, DataNamesGetTheirFolderAndDefaultExtension) {
  const std::string p = program_dir();
  struct Case {
    int id;
    const char* name;
    std::string expected;
  } cases[] = {
      {5, "table.txt", p + "/data/table.txt"},
      {5, "btConfig", p + "/data/btConfig.dat"},
      {5, "dir.v2\\name", p + "/data/dir.v2/name.dat"},  // only the last component counts
      {0, "*.pak", p + "/*.pak"},
      {20, "sub\\fire", p + "/bmp/effect/sub/fire.png"},
      {23, "cave", p + "/mesh/map/caveway.x"},
      {17, "hero", p + "/model/hero.rig.json"},
      {4, "manual", p + "/doc/manual"},
      {5, "\x95\x5c", p + "/data/\x95\x5c.dat"},  // 表: its second byte is '\'
  };
  // The default extension is added only when the last component has no dot, so dir.v2\name still
  // gets .dat. It can be more than an extension: cave becomes caveway.x.
  for (const Case& c : cases) EXPECT_EQ(GetFilePath(DataPathTable, c.id, c.name), c.expected) << c.name;
  // Numbers go through the entry's format as well: 3 fills two digits in game03, and 7 becomes
  // bgm07a.
  EXPECT_EQ(GetFilePath(DataPathTable, 1, 3), p + "/game03.pak");
  EXPECT_EQ(GetFilePath(DataPathTable, 2, 7), p + "/music/bgm07a.wav");
  EXPECT_EQ(GetDataFilePathW(20, L"確認"), p + "/bmp/effect/" + sys::Utf8ToCp932("確認") + ".png");
  EXPECT_EQ(GetFilePath(DataPathTable, 18, "face"), p + "/bmp/face.jpg");  // neither exists: the last of the chain
}

TEST_F(FilePathTest, UserNamesLiveInTheUserFolders) {
  const std::wstring d = wdocuments_dir();
  EXPECT_EQ(GetFilePathW(UserPathTable, 1, 7), d + L"/QuillfenWorks/brevane_1/save/save007.dat");
  EXPECT_EQ(GetFilePathW(UserPathTable, 2, 7), d + L"/save/save007.dat");
  EXPECT_EQ(GetFilePathW(UserPathTable, 0, L"brevane_1.log"), d + L"/QuillfenWorks/brevane_1/brevane_1.log");
  EXPECT_EQ(GetFilePathW(UserPathTable, 4, L"memo.txt"), d + L"/QuillfenWorks/brevane_1/edit/memo.txt");
  std::vector<wchar_t> out(kFilePathChars);
  EXPECT_EQ(GetTempFilePathW(out.data(), "work"), sys::TempFolder() + L"/brevane_1/work.tmp");
  // The pattern already has a dot in it, so no .tmp is added.
  EXPECT_EQ(GetTempFilePathW(out.data(), "*.*"), sys::TempFolder() + L"/brevane_1/*.*");
  InstallFilePathTables();
  EXPECT_EQ(UserSubfolder, L"\\QuillfenWorks\\brevane_1\\");
  EXPECT_EQ(DocumentsSubfolder, L"\\");
  EXPECT_EQ(CurrentUserPathTable, UserPathTable);
}

TEST_F(FilePathTest, FallbackIdsAreTakenWhenTheFileIsMissing) {
  const std::string p = program_dir();
  EXPECT_EQ(GetFilePath(DataPathTable, 9, "se002"), p + "/sound/se002.wav");  // missing too
  root.write("program/sound/se002.ogg", "OggS");
  EXPECT_EQ(GetFilePath(DataPathTable, 9, "se002"), p + "/sound/se002.ogg");
  // The disk is searched without case, but the result keeps the caller's spelling and not the name
  // on disk.
  EXPECT_EQ(GetFilePath(DataPathTable, 9, "SE002"), p + "/sound/SE002.ogg");  // found without case
  // The file access layer adds the archives to the test.
  SetFileExistsTest([](const wchar_t* path) { return std::wstring(path).ends_with(L"/shader/fog.fxo"); });
  EXPECT_EQ(GetFilePath(DataPathTable, 13, "fog"), p + "/shader/fog.fxo");
  EXPECT_EQ(GetFilePath(DataPathTable, 13, "mist"), p + "/shader/mist.fx");
  EXPECT_EQ(logged, L"");  // a missing file is not an error here
}

TEST_F(FilePathTest, UnknownIdsWarnAndGiveNothing) {
  EXPECT_STREQ(GetFilePath(DataPathTable, 29, "x"), "");
  EXPECT_EQ(logged.rfind(L"Warning: File not found. \"", 0), 0u) << sys::WideToUtf8(logged);
  logged.clear();
  std::vector<char> out(kFilePathChars, 0);
  std::strcpy(out.data(), "kept");
  // An empty argument list: the lookup must give up before it fetches an argument. The warning
  // then quotes what the output buffer already held, which is why "kept" appears in it.
  va_list none{};
  EXPECT_EQ(ResolveFilePath(out.data(), DataPathTable, 29, none), nullptr);
  EXPECT_STREQ(out.data(), "kept");  // not written
  EXPECT_EQ(logged, L"Warning: File not found. \"kept\"\r\n");
  logged.clear();
  EXPECT_EQ(ResolveFilePath(nullptr, nullptr, 0, none), nullptr);
  EXPECT_EQ(logged, L"Warning: File not found. \"(NULL)\"\r\n");
  EXPECT_STREQ(GetFilePathW(UserPathTable, 5, L"x"), L"");
  EXPECT_STREQ(FormatFilePath(out.data(), nullptr, 5, "x"), "");
}

TEST_F(FilePathTest, NamesFromDataNeverLeaveTheirFolder) {
  // Climbing names, rooted names and drive names are refused in either slash style, c:x included,
  // as it is relative to a drive's current folder. Dots inside a component, as in a..b further
  // down, are allowed.
  for (const char* name : {"..\\..\\etc\\passwd", "a/../../b", "..", "/etc/passwd", "\\server\\share",
                           "C:\\Windows\\x", "c:x"}) {
    logged.clear();
    EXPECT_STREQ(GetFilePath(DataPathTable, 5, name), "") << name;
    EXPECT_EQ(logged.rfind(L"Warning: File path refused.", 0), 0u) << name;
  }
  EXPECT_STREQ(GetFilePathW(UserPathTable, 4, L"..\\..\\x"), L"");
  std::vector<wchar_t> out(kFilePathChars);
  EXPECT_STREQ(GetTempFilePathW(out.data(), "../x"), L"");
  const std::string p = program_dir();
  EXPECT_EQ(GetFilePath(DataPathTable, 5, "a..b"), p + "/data/a..b");
  EXPECT_EQ(GetFilePath(DataPathTable, 5, "..a"), p + "/data/..a");
  EXPECT_EQ(GetFilePath(DataPathTable, 5, "sub\\.\\x"), p + "/data/sub/./x.dat");
}

TEST_F(FilePathTest, NamesAreCutAt1024Characters) {
  std::string long_name(3000, 'a');
  std::string path = GetFilePath(DataPathTable, 5, long_name.c_str());
  // The limit covers the formatted part, data/ included, before the extension is added: 5 + 1019 =
  // 1024 characters, then .dat.
  EXPECT_EQ(path, program_dir() + "/data/" + std::string(1024 - 5, 'a') + ".dat");
  // A cut inside a double-byte character drops its first byte.
  std::string kanji;
  for (int i = 0; i < 600; ++i) kanji += "\x8a\x6d";
  path = GetFilePath(DataPathTable, 5, kanji.c_str());
  std::string name = path.substr(program_dir().size() + 6);
  // 1019 bytes remain after data/, which is 509 double-byte characters and one lone first byte.
  // That byte is dropped, leaving 1018.
  EXPECT_EQ(name, kanji.substr(0, 1018) + ".dat");
  std::wstring wide_name(3000, L'b');
  std::wstring wpath = GetFilePathW(UserPathTable, 0, wide_name.c_str());
  EXPECT_EQ(wpath.size(), wdocuments_dir().size() + std::wstring(L"/QuillfenWorks/brevane_1/").size() + 1024);
}

TEST_F(FilePathTest, EachThreadUsesFourBuffersInTurn) {
  // The pointers are kept on purpose. A result lives until the fourth later call on the same
  // thread, so the fifth call overwrites the first, and a caller who needs a path longer must copy
  // it.
  char* first = GetFilePath(DataPathTable, 5, "one");
  char* second = GetFilePath(DataPathTable, 5, "two");
  GetFilePath(DataPathTable, 5, "three");
  GetFilePath(DataPathTable, 5, "four");
  EXPECT_EQ(std::string(first), program_dir() + "/data/one.dat");
  char* fifth = GetFilePath(DataPathTable, 5, "five");
  EXPECT_EQ(fifth, first);
  EXPECT_EQ(std::string(first), program_dir() + "/data/five.dat");
  // Eight calls go round the other thread's buffers twice; with shared buffers the text behind
  // second would be lost.
  std::thread([] {
    for (int i = 0; i < 8; ++i) GetFilePath(DataPathTable, 5, "other");
  }).join();
  EXPECT_EQ(std::string(second), program_dir() + "/data/two.dat");
  wchar_t* w1 = GetFilePathW(UserPathTable, 1, 1);
  for (int i = 2; i <= 4; ++i) GetFilePathW(UserPathTable, 1, i);
  EXPECT_EQ(GetFilePathW(UserPathTable, 1, 5), w1);
}

TEST_F(FilePathTest, ConcurrentResolvesKeepTheirOwnResults) {
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread counts in its own element, so no lock is
  // needed.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // The number names the thread: thread 2 at step 5 expects save2005.dat, as %03d is a
        // minimum width. A foreign result would end differently.
        std::wstring got = GetFilePathW(UserPathTable, 1, t * 1000 + i);
        wchar_t tail[32];
        std::swprintf(tail, 32, L"/save/save%03d.dat", t * 1000 + i);
        if (!got.ends_with(tail)) ++wrong[t];
      }
    });
  for (auto& th : threads) th.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
}

TEST_F(FilePathTest, LogOpenPlacesTheLogInTheUserFolder) {
  LogSetPath(L"");
  const std::wstring& path = LogOpen();
  EXPECT_EQ(path, wdocuments_dir() + L"/QuillfenWorks/brevane_1/brevane_1.log");
  // The shell starts the log empty; the first line then carries the mark.
  ASSERT_TRUE(sys::CreateDirectories(path.substr(0, path.find_last_of(L'/'))));
  {
    // The inner scope ends the handle's life before LogPrintf opens the same file.
    sys::File empty;
    ASSERT_TRUE(empty.Open(path, sys::FileMode::CreateAlways));
  }
  LogPrintf("x");
  EXPECT_EQ(root.read("documents/QuillfenWorks/brevane_1/brevane_1.log"),
            std::string("\xFF\xFEx\0\r\0\n\0", 8));
  EXPECT_EQ(&LogOpen(), &path);  // kept, not computed again
  LogSetPath(L"");
}

}  // namespace

namespace VARUNE_TEST_NS {

TEST_F(FilePathTest, AFallbackCycleEndsWithAWarning) {
  // Entries 0 and 1 name each other as fallback, and the id -1 ends the table. With neither x.a
  // nor x.b on disk the search would circle forever, so it has to stop and give an empty path,
  // unlike a chain with an end, which gives its last candidate.
  const FilePathEntry looping[] = {
      {0, PathBase::ProgramFolder, "%s", ".a", 1},
      {1, PathBase::ProgramFolder, "%s", ".b", 0},
      {-1, PathBase::ProgramFolder, nullptr, nullptr, -1},
  };
  EXPECT_STREQ(GetFilePath(looping, 0, "x"), "");
  EXPECT_EQ(logged.rfind(L"Warning: File not found.", 0), 0u);
  // Now entry 0 misses x.a and its fallback finds x.b, so a cycle does no harm when one of its
  // files exists.
  root.write("program/x.b", "");
  EXPECT_EQ(GetFilePath(looping, 0, "x"), program_dir() + "/x.b");
}

}  // namespace

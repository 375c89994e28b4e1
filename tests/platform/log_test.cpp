/*
 * Checks the logging functions twice over: the exact bytes that reach a file in a temporary
 * directory, and the text that reaches a hook on the debug output. The fixture points the log at
 * that directory and afterwards restores the global path and enabled flag. A hook captures a local
 * string by reference, so each test removes it before that string goes away.
 */
#include "platform/log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "sys/debug_output.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { LogSetPath(dir.wpath() + L"/brevane_1.log"); }
  void TearDown() override {
    // This runs while dir still exists, because fixture members are destroyed after TearDown.
    LogSetPath(L"");
    LogEnabled = 1;
  }
  std::string contents() { return dir.read("brevane_1.log"); }
  testsupport::TempDir dir;
};

TEST_F(LogTest, FirstLineCarriesTheByteOrderMark) {
  LogPrintf("x");
  // The length is explicit because the text holds zero bytes: mark, x, CR and LF at two bytes each
  // make 8.
  EXPECT_EQ(contents(), std::string("\xFF\xFEx\0\r\0\n\0", 8));
  LogPrintf("%s", "");
  EXPECT_EQ(contents().size(), 12u);  // an empty line is still "\r\n"
}

TEST_F(LogTest, ShiftJisIsStoredAsUtf16) {
  LogPrintf("%s", "\x8a\x6d\x94\x46");  // 確認
  EXPECT_EQ(contents(), std::string("\xFF\xFE\xBA\x78\x8D\x8A\r\0\n\0", 10));
}

TEST_F(LogTest, DisabledLogSilencesPrintfButNotWriteA) {
  std::wstring seen;
  sys::SetDebugOutputHook([&](std::wstring_view t) { seen += t; });
  LogEnabled = 0;
  LogPrintf("hidden");
  LogWriteRawA("hidden");
  EXPECT_EQ(seen, L"");
  LogWriteA("shown");
  EXPECT_EQ(seen, L"shown");
  sys::SetDebugOutputHook(nullptr);
  // Mark plus five characters is 2 + 5 * 2 = 12 bytes: LogWriteA adds no line end.
  EXPECT_EQ(contents(), std::string("\xFF\xFEs\0h\0o\0w\0n\0", 12));
}

TEST_F(LogTest, QuietScopeSilencesOnlyItsThread) {
  std::wstring seen;
  sys::SetDebugOutputHook([&](std::wstring_view t) { seen += t; });
  {
    LogQuietScope outer;
    {
      LogQuietScope inner;
      LogPrintf("hidden");
    }
    LogPrintfW(L"hidden");  // still inside the outer scope
    EXPECT_TRUE(LogQuietOnThisThread());
    // Joined inside the block, so the outer scope is still alive while the other thread logs.
    std::thread([] {
      EXPECT_FALSE(LogQuietOnThisThread());
      LogPrintf("other");
    }).join();
  }
  LogPrintf("after");
  sys::SetDebugOutputHook(nullptr);
  EXPECT_EQ(seen, L"other\r\nafter\r\n");
  EXPECT_EQ(LogEnabled, 1);
}

TEST_F(LogTest, ConcurrentWritersLoseNoLine) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 1000; ++i) LogPrintf("%d:%d", t, i);
    });
  for (auto& th : threads) th.join();
  std::string s = contents();
  std::size_t lines = 0;
  // Stepping by whole UTF-16 units keeps a 0x0A byte inside another character from counting as a
  // line end.
  for (std::size_t i = 0; i + 1 < s.size(); i += 2)
    if (s[i] == '\n' && s[i + 1] == 0) ++lines;
  EXPECT_EQ(lines, 4000u);
}

TEST_F(LogTest, OverlongLineIsCutNotOverread) {
  std::string big(200000, 'a');
  LogPrintf("%s", big.c_str());
  // BOM + 131066 characters + CR LF, two bytes each.
  EXPECT_EQ(contents().size(), 2u + (131066u + 2u) * 2u);
}

TEST_F(LogTest, ALogThatCannotBeWrittenIsSaidOnceOnStandardError) {
  // A regular file in the place of a directory makes the open fail whatever the user's
  // permissions.
  dir.write("file", "");
  const std::wstring path = dir.wpath() + L"/file/brevane_1.log";  // below a regular file
  LogSetPath(path);
  std::wstring seen;
  sys::SetDebugOutputHook([&](std::wstring_view t) { seen += t; });
  testing::internal::CaptureStderr();
  LogPrintf("first");
  LogPrintf("second");
  const std::string err = testing::internal::GetCapturedStderr();
  sys::SetDebugOutputHook(nullptr);
  EXPECT_EQ(err, "varune: cannot write the log file \"" + dir.path().string() + "/file/brevane_1.log\": Not a directory\n");
  EXPECT_EQ(seen, L"first\r\nsecond\r\n") << "the game goes on";
}

TEST(LogBeforeOpen, WritesOnlyToTheDebugOutput) {
  LogSetPath(L"");
  std::wstring seen;
  sys::SetDebugOutputHook([&](std::wstring_view t) { seen += t; });
  LogPrintf("early");
  sys::SetDebugOutputHook(nullptr);
  EXPECT_EQ(seen, L"early\r\n");
}

}  // namespace

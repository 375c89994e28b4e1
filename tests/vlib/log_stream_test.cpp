/*
 * Writes to the shared log stream and compares what a debug output hook receives. Text stays
 * pending until a flush or log_end_line, which also adds the line end, and then arrives as wide
 * strings in written.
 */
#include "vlib/log_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "sys/debug_output.h"

namespace varune::LOG {
namespace VARUNE_TEST_NS {

class LogStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Text left pending by earlier code goes out before the hook is set, so written starts with
    // nothing foreign.
    logstream().flush();
    sys::SetDebugOutputHook([this](std::wstring_view t) { written.emplace_back(t); });
  }
  void TearDown() override {
    // The hook captures this fixture and must be gone before the fixture is destroyed.
    sys::SetDebugOutputHook(nullptr);
    LogEnabled = 1;
  }
  std::vector<std::wstring> written;
};

TEST_F(LogStreamTest, TextWaitsForTheFlushAndGetsNoLineEnd) {
  logstream() << "abc";
  EXPECT_TRUE(written.empty());
  logstream().flush();
  EXPECT_EQ(written, std::vector<std::wstring>{L"abc"});
  logstream().flush();  // nothing pending: nothing written
  EXPECT_EQ(written.size(), 1u);
}

TEST_F(LogStreamTest, ErrorLineWithNumbersAndBaseSwitch) {
  logstream() << "vlib\\vxlFLD(" << 4294967295u << "): error: " << std::hex << 255 << std::dec << ' ' << 7
              << log_end_line;
  EXPECT_EQ(written, std::vector<std::wstring>{L"vlib\\vxlFLD(4294967295): error: ff 7\r\n"});
}

TEST_F(LogStreamTest, CharacterZeroNeverReachesTheLog) {
  logstream() << 'a' << '\0' << 'b';
  // The explicit length of 3 carries the zero between c and d into the stream.
  logstream().write("c\0d", 3);
  logstream().flush();
  EXPECT_EQ(written, std::vector<std::wstring>{L"abcd"});
}

TEST_F(LogStreamTest, ShiftJisTextIsConvertedOnTheWay) {
  logstream() << "\x8a\x6d\x94\x46" << log_end_line;  // 確認
  EXPECT_EQ(written, std::vector<std::wstring>{L"\u78ba\u8a8d\r\n"});
}

TEST_F(LogStreamTest, TextWrittenWhileLoggingIsOffIsDiscardedAtTheFlush) {
  LogEnabled = 0;
  logstream() << "hidden";
  logstream().flush();
  LogEnabled = 1;
  logstream() << "shown";
  logstream().flush();
  EXPECT_EQ(written, std::vector<std::wstring>{L"shown"});
}

TEST_F(LogStreamTest, ConcurrentWritersLoseNoCharacter) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      // Four threads times 500 rounds give 2000 of each letter. The hook appends to written
      // without a lock, so its calls must not overlap.
      for (int i = 0; i < 500; ++i) logstream() << "xy" << std::flush;
    });
  for (auto& th : threads) th.join();
  logstream().flush();
  std::size_t x = 0, y = 0;
  for (const auto& w : written)
    for (wchar_t c : w) (c == L'x' ? x : y) += 1;
  EXPECT_EQ(x, 2000u);
  EXPECT_EQ(y, 2000u);
}

}  // namespace
}  // namespace varune::LOG

/*
 * Checks two platform services: GetSeconds against a clock source the test steers, and the texts
 * of GetErrorText. The clock source is global state, so the test that installs a local FlakyClock
 * must take it out before it returns.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/error_text.h"
#include "sys/clock.h"
#include "sys/error.h"

namespace VARUNE_TEST_NS {

struct FlakyClock : sys::ClockSource {
  std::int64_t count = 0;
  std::uint32_t ms = 0;
  bool fail = false;
  // A rate of 1000 makes one count a millisecond, so adding 5000 means 5 s.
  bool frequency(std::int64_t* f) override {
    *f = 1000;
    return true;
  }
  bool counter(std::int64_t* c) override {
    if (fail) return false;
    *c = count;
    return true;
  }
  std::uint32_t milliseconds() override { return ms; }
};

TEST(Clock, NeverRunsBackwardsWhenTheCounterFails) {
  FlakyClock clock;
  sys::SetClockSource(&clock);
  double first = GetSeconds();
  clock.count += 5000;  // 5 s on the counter
  double a = GetSeconds();
  EXPECT_GE(a, first);
  clock.fail = true;  // falls back to the millisecond clock, which lags
  // The counter has moved 5 s but this clock only 10 ms, so an uncorrected switch would step back.
  clock.ms += 10;
  double b = GetSeconds();
  EXPECT_GE(b, a);
  clock.fail = false;
  clock.count += 1000;
  EXPECT_GT(GetSeconds(), b);
  sys::SetClockSource(nullptr);
}

TEST(ErrorText, NamesCodesAndRotatesSixteenSlots) {
  EXPECT_STREQ(GetErrorText(static_cast<std::uint32_t>(sys::D3DERR_DEVICELOST)), "D3DERR_DEVICELOST");
  EXPECT_STREQ(GetErrorText(static_cast<std::uint32_t>(sys::D3DXERR_INVALIDMESH)), "D3DXERR_INVALIDMESH");
  EXPECT_STREQ(GetErrorText(0x1234ABCDu), "0x1234abcd");
  const char* first = GetErrorText(0xDEAD0001u);
  // With the first call this makes sixteen, so every slot is taken and the first text still
  // stands.
  for (unsigned i = 0; i < 15; ++i) GetErrorText(0xDEAD0100u + i);
  EXPECT_STREQ(first, "0xdead0001");
  GetErrorText(0xDEAD0002u);  // the seventeenth call takes the first one's slot
  EXPECT_STREQ(first, "0xdead0002");
  // Win32 codes carry the system's text, ending in CR LF.
  std::string text = GetErrorText(sys::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

}  // namespace

/*
 * Puts zone names, a rule and names that match no zone into TZ and checks what LocalTime reports
 * for each, then compares UtcTime with the C library's own UTC date.
 */
#include "sys/local_time.h"

#include <gtest/gtest.h>

#include <ctime>

#include "tests/sys/scoped_env.h"

namespace VARUNE_TEST_NS {

TEST(LocalTime, OffsetsOfZonesAndRules) {
  struct Case {
    const char* tz;
    bool known;
    int offset;
  };
  // Offsets are minutes east of UTC. A POSIX rule counts westward, so the minus in IST-5:30 means
  // east: 5 * 60 + 30 = 330.
  const Case cases[] = {
      {"Asia/Kolkata", true, 330},
      {":Asia/Tokyo", true, 540},
      {"UTC", true, 0},
      {"IST-5:30", true, 330},   // a rule carries its own offset
      {"Nowhere/Missing", false, 0},
      {"../../etc/passwd", false, 0},
  };
  for (const Case& c : cases) {
    testsupport::ScopedEnv tz("TZ", c.tz);
    ::tzset();
    sys::CalendarTime t;
    int offset = -1;
    EXPECT_EQ(sys::LocalTime(&t, &offset), c.known) << c.tz;
    if (c.known) {
      EXPECT_EQ(offset, c.offset) << c.tz;
      EXPECT_GE(t.year, 2024);
      EXPECT_GE(t.month, 1);
      EXPECT_LE(t.month, 12);
    }
  }
  ::tzset();
}

TEST(LocalTime, UtcIsTodayInUtc) {
  const sys::CalendarTime u = sys::UtcTime();
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  ::gmtime_r(&now, &t);
  EXPECT_EQ(u.year, t.tm_year + 1900);
  EXPECT_EQ(u.month, t.tm_mon + 1);
  EXPECT_EQ(u.day, t.tm_mday);
}

}  // namespace

#include "sys/gfx/swap_pacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace VARUNE_TEST_NS {

using namespace std::chrono_literals;
using sys::gfx::SwapPacer;

// A clock that moves only when the pacer sleeps or the test renders.
struct FakeTime {
  SwapPacer::clock::time_point now{};
  std::vector<SwapPacer::clock::duration> sleeps;

  SwapPacer Pacer() {
    return SwapPacer(
        16ms, [this] { return now; },
        [this](SwapPacer::clock::time_point until) {
          sleeps.push_back(until - now);
          now = until;
        });
  }
};

TEST(SwapPacer, FastFramesWaitForTheNextTickAndKeepTheCadence) {
  FakeTime t;
  SwapPacer pacer = t.Pacer();
  pacer.SetInterval(1);
  pacer.AfterSwap();  // the first swap only starts the cadence
  EXPECT_TRUE(t.sleeps.empty());
  for (int i = 0; i < 3; ++i) {
    t.now += 5ms;  // render
    pacer.AfterSwap();
  }
  // Each frame ends on a tick: 16 ms after the last, whatever the render took.
  ASSERT_EQ(t.sleeps.size(), 3u);
  for (auto s : t.sleeps) EXPECT_EQ(s, 11ms);
  EXPECT_EQ(t.now.time_since_epoch(), 48ms);
}

TEST(SwapPacer, ALateFrameDoesNotWaitAndLaterFramesDoNotCatchUp) {
  FakeTime t;
  SwapPacer pacer = t.Pacer();
  pacer.SetInterval(1);
  pacer.AfterSwap();
  t.now += 40ms;  // a slow frame
  pacer.AfterSwap();
  EXPECT_TRUE(t.sleeps.empty());
  t.now += 1ms;
  pacer.AfterSwap();
  ASSERT_EQ(t.sleeps.size(), 1u);
  EXPECT_EQ(t.sleeps[0], 15ms);
}

TEST(SwapPacer, IntervalZeroNeverWaitsAndTurningItOnStartsAFreshCadence) {
  FakeTime t;
  SwapPacer pacer = t.Pacer();
  for (int i = 0; i < 4; ++i) {
    t.now += 1ms;
    pacer.AfterSwap();
  }
  EXPECT_TRUE(t.sleeps.empty());
  pacer.SetInterval(1);
  pacer.AfterSwap();
  EXPECT_TRUE(t.sleeps.empty());
  t.now += 2ms;
  pacer.AfterSwap();
  ASSERT_EQ(t.sleeps.size(), 1u);
  EXPECT_EQ(t.sleeps[0], 14ms);
}

}  // namespace VARUNE_TEST_NS

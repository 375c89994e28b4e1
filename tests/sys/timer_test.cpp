/*
 * These tests run the timers against a clock moved by hand, so nothing waits for real time. Set
 * creates a timer and notes it for removal, AdvanceTimers moves the clock and fires what falls
 * due, and the timer procedure Record stores each firing in global lists. SetUp empties those
 * lists and turns the test clock on; TearDown kills the noted timers before it turns the clock
 * off. One test replaces the test clock with its own source and calls DispatchTimers itself.
 */
#include "sys/timer.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "sys/clock.h"

namespace VARUNE_TEST_NS {

// Record adds to both lists at once, so entry n of one belongs to entry n of the other.
std::vector<std::pair<sys::HWND, sys::UINT_PTR>> g_fired;
std::vector<sys::DWORD> g_times;

void Record(sys::HWND window, sys::UINT message, sys::UINT_PTR id, sys::DWORD time) {
  EXPECT_EQ(message, sys::WM_TIMER);
  g_fired.emplace_back(window, id);
  g_times.push_back(time);
}

// Turns a number into a handle value; no window is created.
sys::HWND Window(std::uintptr_t n) { return reinterpret_cast<sys::HWND>(n); }

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fired.clear();
    g_times.clear();
    sys::SetTimerTestClock(true);
  }
  void TearDown() override {
    // A timer left alive would still be there for the next test. One that the test already killed
    // just makes KillTimer return false.
    for (auto [w, id] : made) sys::KillTimer(w, id);
    sys::SetTimerTestClock(false);
    sys::SetTimerMessageHandler(nullptr);
  }
  sys::UINT_PTR Set(sys::HWND w, sys::UINT_PTR id, sys::UINT elapse, sys::TIMERPROC proc = Record) {
    sys::UINT_PTR r = sys::SetTimer(w, id, elapse, proc);
    // A window timer is known by the id asked for. Without a window the requested id may be
    // ignored, so the returned one has to be kept for the kill.
    made.emplace_back(w, w ? id : r);
    return r;
  }
  std::vector<std::pair<sys::HWND, sys::UINT_PTR>> made;
};

TEST_F(TimerTest, WindowTimersFireEachPeriodUntilKilled) {
  EXPECT_EQ(Set(Window(0x100), 9001, 50), 9001u);
  sys::AdvanceTimers(49);
  EXPECT_TRUE(g_fired.empty());
  sys::AdvanceTimers(1);
  ASSERT_EQ(g_fired.size(), 1u);
  EXPECT_EQ(g_fired[0], std::make_pair(Window(0x100), sys::UINT_PTR{9001}));
  // The clock goes from 50 to 250, with firings at 100, 150, 200 and 250: four more, and 200 ms
  // between the first and the fifth.
  sys::AdvanceTimers(200);
  EXPECT_EQ(g_fired.size(), 5u);
  EXPECT_EQ(g_times[4] - g_times[0], 200u);

  EXPECT_TRUE(sys::KillTimer(Window(0x100), 9001));
  sys::AdvanceTimers(200);
  EXPECT_EQ(g_fired.size(), 5u);
  // Cleared first, so that the code read below can only come from the failed kill.
  sys::SetLastError(0);
  EXPECT_FALSE(sys::KillTimer(Window(0x100), 9001));
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_INVALID_PARAMETER);
}

TEST_F(TimerTest, SettingAWindowTimerAgainReplacesIt) {
  Set(Window(0x100), 7, 1000);
  // At 900 the first timer has 100 ms left. Setting it again makes it due at 930, so nothing fires
  // at 929.
  sys::AdvanceTimers(900);
  Set(Window(0x100), 7, 30);  // the same timer with a new period, counted from now
  sys::AdvanceTimers(29);
  EXPECT_TRUE(g_fired.empty());
  sys::AdvanceTimers(1);
  EXPECT_EQ(g_fired.size(), 1u);
  // Another window's timer with the same id is a timer of its own.
  Set(Window(0x200), 7, 30);
  // Both timers were last started at 930 and fall due at 960: one firing so far plus two makes 3.
  sys::AdvanceTimers(30);
  EXPECT_EQ(g_fired.size(), 3u);
}

TEST_F(TimerTest, PeriodsBelowTheMinimumAreTenMilliseconds) {
  Set(Window(0x100), 1, 0);
  // A period of 0 is raised to 10 ms, which gives 100 / 10 = 10 firings.
  sys::AdvanceTimers(100);
  EXPECT_EQ(g_fired.size(), 10u);
}

TEST_F(TimerTest, ThreadTimersGetFreshIdsAndCanBeReplaced) {
  const sys::UINT_PTR a = Set(nullptr, 0, 10);
  const sys::UINT_PTR b = Set(nullptr, 12345, 10);  // an id no timer has: ignored
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_NE(a, b);
  // Calls SetTimer directly because the id is already noted for TearDown.
  EXPECT_EQ(sys::SetTimer(nullptr, a, 20, Record), a);  // an existing id: replaced
  // With its new period of 20 ms the first timer fires once. Had the old one of 10 ms survived, it
  // would fire twice.
  sys::AdvanceTimers(20);
  int fired_a = 0;
  for (auto& f : g_fired) fired_a += f.second == a;
  EXPECT_EQ(fired_a, 1);
}

TEST_F(TimerTest, ALateTimerFiresOnce) {
  // A frequency of 1000 makes one tick a millisecond, so the counter and the millisecond clock
  // agree.
  struct Manual : sys::ClockSource {
    std::uint32_t now = 5000;
    bool frequency(std::int64_t* f) override { return *f = 1000, true; }
    bool counter(std::int64_t* c) override { return *c = now, true; }
    std::uint32_t milliseconds() override { return now; }
  } clock;
  // SetUp turned the test clock on; it has to be off for the source installed next to count.
  sys::SetTimerTestClock(false);
  sys::SetClockSource(&clock);
  Set(Window(0x100), 3, 10);
  // Due at 5010, and now it is 6000: the missed periods collapse into one firing, and the next is
  // counted from 6000, so it comes at 6010.
  clock.now += 1000;
  EXPECT_EQ(sys::DispatchTimers(), 1);
  EXPECT_EQ(sys::DispatchTimers(), 0);
  clock.now += 10;
  EXPECT_EQ(sys::DispatchTimers(), 1);
  // The source is a local object, so it is taken out before it goes out of scope.
  sys::SetClockSource(nullptr);
}

TEST_F(TimerTest, TimersFireOnlyOnTheThreadThatSetThem) {
  // The join makes sure that the timer exists before the clock moves. Its key is noted afterwards
  // on this thread, so the list is not touched by two.
  std::thread([] { sys::SetTimer(Window(0x300), 1, 10, Record); }).join();
  made.emplace_back(Window(0x300), 1);
  sys::AdvanceTimers(50);
  EXPECT_TRUE(g_fired.empty());
}

sys::HWND g_victim_window = nullptr;
// Leaves a null window as its mark, then kills timer 2 while the pump is still running.
void KillOther(sys::HWND, sys::UINT, sys::UINT_PTR, sys::DWORD) {
  g_fired.emplace_back(nullptr, 0);
  sys::KillTimer(g_victim_window, 2);
}

TEST_F(TimerTest, ATimerKilledDuringThePumpDoesNotFire) {
  g_victim_window = Window(0x100);
  Set(Window(0x100), 1, 10, KillOther);
  Set(Window(0x100), 2, 10);
  // Both timers are due in the same pump. The second was already due when the first killed it, so
  // the pump must look again before it fires.
  sys::AdvanceTimers(10);
  ASSERT_EQ(g_fired.size(), 1u);
  EXPECT_EQ(g_fired[0].first, nullptr);
}

TEST_F(TimerTest, WindowTimersWithoutAProcedureGoToTheMessageHandler) {
  std::vector<std::pair<sys::UINT, sys::WPARAM>> messages;
  sys::SetTimerMessageHandler([&](sys::HWND w, sys::UINT m, sys::WPARAM wp, sys::LPARAM) {
    EXPECT_EQ(w, Window(0x400));
    messages.emplace_back(m, wp);
  });
  // The null is spelled out because Set would otherwise pass Record, and the handler would hear
  // nothing.
  Set(Window(0x400), 2, 50, nullptr);
  sys::AdvanceTimers(100);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], std::make_pair(sys::WM_TIMER, sys::WPARAM{2}));
}

}  // namespace

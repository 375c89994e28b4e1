/*
 * Drives registered timer callbacks with a test clock, so that no test waits for real time. A test
 * registers a callback, advances the clock, and reads what the callback appended to g_calls, which
 * the fixture empties before each test. Removing a timer takes two calls, KillTimer and
 * UnregisterTimer, made together under TimerLock.
 */
#include "platform/timer.h"

#include <gtest/gtest.h>

#include <vector>

namespace VARUNE_TEST_NS {

struct Call {
  std::uint32_t id;
  std::uintptr_t context;
};
std::vector<Call> g_calls;

int Record(std::uint32_t id, std::uintptr_t context) {
  g_calls.push_back({id, context});
  return 0;
}

// Unregisters and kills its own timer, as the online dialogs do.
int Once(std::uint32_t id, std::uintptr_t context) {
  g_calls.push_back({id, context});
  // The lock is recursive, so this also works if the calling thread already holds it.
  std::lock_guard<std::recursive_mutex> lock(TimerLock());
  sys::KillTimer(nullptr, id);
  UnregisterTimer(id);
  return 0;
}

class TimerCallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    sys::SetTimerTestClock(true);
  }
  void TearDown() override { sys::SetTimerTestClock(false); }
};

TEST_F(TimerCallbackTest, CallbacksRunEveryTenMillisecondsWithTheirContext) {
  int object = 0;
  // The context is the address of a local, so the timer has to be removed before this test
  // returns.
  const std::uint32_t id = RegisterTimer(Record, reinterpret_cast<std::uintptr_t>(&object));
  ASSERT_NE(id, 0u);
  sys::AdvanceTimers(100);
  // 100 ms at one call every 10 ms gives 10 calls.
  ASSERT_EQ(g_calls.size(), 10u);
  EXPECT_EQ(g_calls[0].id, id);
  EXPECT_EQ(g_calls[0].context, reinterpret_cast<std::uintptr_t>(&object));
  {
    std::lock_guard<std::recursive_mutex> lock(TimerLock());
    EXPECT_TRUE(sys::KillTimer(nullptr, id));
    EXPECT_EQ(UnregisterTimer(id), 1u);
  }
  sys::AdvanceTimers(100);
  EXPECT_EQ(g_calls.size(), 10u);
}

TEST_F(TimerCallbackTest, ACallbackMayUnregisterItself) {
  const std::uint32_t a = RegisterTimer(Once, 7);
  const std::uint32_t b = RegisterTimer(Record, 8);
  EXPECT_NE(a, b);
  sys::AdvanceTimers(50);
  int a_calls = 0;
  // Each comparison adds 0 or 1; the calls of b land in the same list and must not count.
  for (const Call& c : g_calls) a_calls += c.id == a;
  EXPECT_EQ(a_calls, 1);
  // A timer message that was already queued finds no entry and does nothing.
  g_calls.clear();
  TimerProc(nullptr, sys::WM_TIMER, a, 0);
  EXPECT_TRUE(g_calls.empty());
  std::lock_guard<std::recursive_mutex> lock(TimerLock());
  sys::KillTimer(nullptr, b);
  UnregisterTimer(b);
}

TEST_F(TimerCallbackTest, NullCallbackFails) {
  // Cleared first, so that the error read below can only come from this call.
  sys::SetLastError(0);
  EXPECT_EQ(RegisterTimer(nullptr, 1), 0u);
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_INVALID_PARAMETER);
}

TEST_F(TimerCallbackTest, EntriesAreCreatedOnLookup) {
  TimerEntry& e = GetTimerEntry(0xFFFF0001u);
  EXPECT_EQ(e.callback, nullptr);
  TimerProc(nullptr, sys::WM_TIMER, 0xFFFF0001u, 0);  // an empty entry calls nothing
  EXPECT_TRUE(g_calls.empty());
  // The lookup above created the entry, so the first removal finds one and the second finds none.
  EXPECT_EQ(UnregisterTimer(0xFFFF0001u), 1u);
  EXPECT_EQ(UnregisterTimer(0xFFFF0001u), 0u);
}

}  // namespace

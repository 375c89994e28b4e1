/*
 * Reads time from CLOCK_MONOTONIC and sleeps for real, unless a replacement source or a sleep hook
 * is set. The default counter runs in nanoseconds, which is why its frequency is 1000000000.
 */
#include "sys/clock.h"

#include <time.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace sys {

namespace {
// Not owned: a source must stay alive until it is replaced and calls into it have returned.
std::atomic<ClockSource*> g_source{nullptr};

std::int64_t monotonic_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
}  // namespace

void SetClockSource(ClockSource* source) { g_source.store(source); }

bool QueryPerformanceFrequency(std::int64_t* frequency) {
  if (ClockSource* s = g_source.load()) return s->frequency(frequency);
  *frequency = 1000000000;
  return true;
}

bool QueryPerformanceCounter(std::int64_t* count) {
  if (ClockSource* s = g_source.load()) return s->counter(count);
  *count = monotonic_ns();
  return true;
}

std::uint32_t timeGetTime() {
  if (ClockSource* s = g_source.load()) return s->milliseconds();
  // The cast keeps the low 32 bits, so the value returns to 0 after 4294967296 ms, about 49.7
  // days.
  return static_cast<std::uint32_t>(monotonic_ns() / 1000000);
}

unsigned timeBeginPeriod(unsigned) { return 0; }
unsigned timeEndPeriod(unsigned) { return 0; }

namespace {

std::mutex g_sleep_lock;
std::function<void(std::uint32_t)> g_sleep_hook;

}  // namespace

void Sleep(std::uint32_t milliseconds) {
  // Copied under the lock but called after it is released, so a hook may itself call Sleep.
  std::function<void(std::uint32_t)> hook;
  {
    std::lock_guard<std::mutex> guard(g_sleep_lock);
    hook = g_sleep_hook;
  }
  if (hook) {
    hook(milliseconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetSleepHookForTest(std::function<void(std::uint32_t)> hook) {
  std::lock_guard<std::mutex> guard(g_sleep_lock);
  g_sleep_hook = std::move(hook);
}

}  // namespace sys

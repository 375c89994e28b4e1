#pragma once
// Clocks shaped like QueryPerformanceCounter and timeGetTime, with a seam.
#include <cstdint>
#include <functional>

namespace sys {

bool QueryPerformanceFrequency(std::int64_t* frequency);
bool QueryPerformanceCounter(std::int64_t* count);
// Milliseconds since an arbitrary origin, wrapping modulo 2^32.
std::uint32_t timeGetTime();
// Timer resolution requests (nothing to do here; kept for symmetry).
unsigned timeBeginPeriod(unsigned period);
unsigned timeEndPeriod(unsigned period);
// Sleeps the calling thread.
void Sleep(std::uint32_t milliseconds);

// Test seam: replaces the sources of the two clocks (null restores them).
struct ClockSource {
  virtual ~ClockSource() = default;
  virtual bool frequency(std::int64_t* f) = 0;
  virtual bool counter(std::int64_t* c) = 0;
  virtual std::uint32_t milliseconds() = 0;
};
void SetClockSource(ClockSource* source);
// Test seam: Sleep calls the hook instead of sleeping (empty: sleeps).
void SetSleepHookForTest(std::function<void(std::uint32_t)> hook);

}  // namespace sys

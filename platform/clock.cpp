/*
 * Measures seconds since its state was first built, from the performance counter when its
 * frequency and origin can be read, otherwise from the millisecond timer. GetSeconds compares each
 * reading with the last value returned and repeats that value when the new one is not larger.
 */
#include "platform/clock.h"
#include "platform/clock_seam.h"

#include <memory>

#include "sys/clock.h"

namespace {

struct PeriodGuard {
  PeriodGuard() { sys::timeBeginPeriod(1); }
  ~PeriodGuard() { sys::timeEndPeriod(1); }
};

struct ClockState {
  bool use_counter = false;
  double counter_frequency = 0.0;
  std::int64_t counter_origin = 0;
  std::uint32_t milliseconds_origin = 0;
  std::unique_ptr<PeriodGuard> period_guard;

  ClockState() {
    std::int64_t f = 0;
    if (sys::QueryPerformanceFrequency(&f)) {
      counter_frequency = static_cast<double>(f);
      std::int64_t c = 0;
      if (counter_frequency > 0.0 && sys::QueryPerformanceCounter(&c)) {
        counter_origin = c;
        use_counter = true;
      }
    }
    if (!use_counter) period_guard = std::make_unique<PeriodGuard>();
    // Taken in counter mode too, so that a counter read failing later can fall back to a
    // millisecond count with its own origin.
    milliseconds_origin = sys::timeGetTime();
  }
};

double g_last_value = 0.0;

ClockState& clock_state(bool restart = false) {
  static std::unique_ptr<ClockState> state = std::make_unique<ClockState>();
  if (restart) {
    state.reset();  // the old period guard ends before a new one begins
    state = std::make_unique<ClockState>();
  }
  return *state;
}

}  // namespace

void RestartSecondsForTest() {
  g_last_value = 0.0;
  clock_state(true);
}

double GetSeconds() {
  ClockState& state = clock_state();
  double value;
  std::int64_t c = 0;
  if (state.use_counter && sys::QueryPerformanceCounter(&c)) {
    value = static_cast<double>(c - state.counter_origin) / state.counter_frequency;
  } else {
    // Unsigned subtraction survives a wrap of the 32-bit count: origin 0xFFFFFF00 and a reading of
    // 0x100 give 0x200, or 0.512 s.
    std::uint32_t elapsed = sys::timeGetTime() - state.milliseconds_origin;
    value = static_cast<double>(elapsed) * 0.001;
  }
  if (value > g_last_value) {
    g_last_value = value;
    return value;
  }
  return g_last_value;
}

/*
 * Turns base times into scaled steady-clock deadlines and polls a condition against them.
 */
#include "tests/support/caps.h"

#include <thread>

namespace testsupport {

int cap_scale() { return VARUNE_TEST_CAP_SCALE; }

std::chrono::steady_clock::time_point deadline(std::chrono::milliseconds base) {
  return std::chrono::steady_clock::now() + cap(base);
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds base, std::chrono::milliseconds poll) {
  const auto end = deadline(base);
  // The condition is asked before the clock, so even a zero cap gets one try.
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(poll);
  }
}

}  // namespace testsupport

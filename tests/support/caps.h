#pragma once
// Wall-clock caps. A cap ends a test whose program hangs; it is not a measure
// of speed. Each is written as a time that holds on the two-core CI machine
// and multiplied by one factor, VARUNE_TEST_CAP_SCALE (CMake), which also
// multiplies every CTest timeout: a loaded machine stretches a correct run,
// a hang still ends. A probe whose running out is a normal outcome (a key
// pressed again after a short look) keeps its time as written.
#include <chrono>
#include <functional>

namespace testsupport {

// The factor (1 or more).
int cap_scale();

// A cap: `base` times the factor.
template <class Rep, class Period>
std::chrono::duration<Rep, Period> cap(std::chrono::duration<Rep, Period> base) {
  return base * cap_scale();
}
// A cap counted in tries at a fixed interval.
inline int cap(int tries) { return tries * cap_scale(); }

// The moment a cap of `base` from now runs out.
std::chrono::steady_clock::time_point deadline(std::chrono::milliseconds base);

// Asks `done` every `poll` until it holds or the cap of `base` runs out;
// its last answer.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds base,
                std::chrono::milliseconds poll = std::chrono::milliseconds(50));

}  // namespace testsupport

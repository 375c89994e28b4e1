/*
 * Counts interval borders and single moments inside a clock span, whose start is excluded and end
 * included.
 */
#include "effect/shared/ticks.h"

#include <cmath>

namespace efEffect {

int ticks(ClockSpan span, double interval) {
  if (!(interval > 0.0) || !std::isfinite(interval) || !std::isfinite(span.from) || !std::isfinite(span.to)) return 0;
  if (span.to < span.from) return 0;
  const double n = std::floor(span.to / interval) - std::floor(span.from / interval);
  if (!(n > 0.0)) return 0;
  // Compared as a double, so the int conversion cannot overflow.
  return n >= 10000.0 ? 10000 : static_cast<int>(n);
}

bool crossed(ClockSpan span, double t) { return span.from < t && t <= span.to; }

}  // namespace efEffect

#include "effect/shared/ticks.h"

#include <cmath>

namespace efEffect {

int ticks(double elapsed, double dt, double interval) {
  if (!(interval > 0.0) || !std::isfinite(interval) || !std::isfinite(elapsed) || !std::isfinite(dt)) return 0;
  const double n = std::floor(elapsed / interval) - std::floor((elapsed - dt) / interval);
  if (!(n > 0.0)) return 0;
  return n >= 10000.0 ? 10000 : static_cast<int>(n);
}

bool crossed(double elapsed, double dt, double t) { return elapsed - dt < t && t <= elapsed; }

}  // namespace efEffect

#pragma once
// The emission clock of the effects that emit over time.

#include "effect/engine/effect.h"

namespace efEffect {

// One frame of an effect's clock: from the end of the frame before, as it was
// stored, to this frame's end. Counting from the stored value (not from
// `to − dt`) makes consecutive frames share their border exactly, so no
// moment is counted twice or dropped by rounding.
struct ClockSpan {
  double from = 0.0;
  double to = 0.0;
};

// The span an effect's clock moved in its current update.
inline ClockSpan Span(const CEffect& effect) { return {effect.elapsedBefore, effect.elapsed}; }

// How many multiples of `interval` the frame passed: ⌊to / interval⌋ −
// ⌊from / interval⌋, so a long frame emits every tick it crossed. 0 for an
// interval of 0 or less, any value that is not finite, or a span that runs
// backwards; at most 10 000 (a huge frame does not make an unbounded burst).
int ticks(ClockSpan span, double interval);
// Whether the frame passed the moment t (from < t ≤ to): a one-shot fires once.
bool crossed(ClockSpan span, double t);

}  // namespace efEffect

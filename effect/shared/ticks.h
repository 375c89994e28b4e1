#pragma once
// The emission clock of the effects that emit over time.

namespace efEffect {

// How many multiples of `interval` the frame passed that took the effect
// from elapsed − dt to elapsed: ⌊elapsed / interval⌋ − ⌊(elapsed − dt) /
// interval⌋, so a long frame emits every tick it crossed. 0 for an interval
// of 0 or less, any value that is not finite, or a negative dt; at most
// 10 000 (a huge frame does not make an unbounded burst).
int ticks(double elapsed, double dt, double interval);
// Whether the frame from elapsed − dt to elapsed passed the moment t
// (elapsed − dt < t ≤ elapsed): a one-shot fires once.
bool crossed(double elapsed, double dt, double t);

}  // namespace efEffect

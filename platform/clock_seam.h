#pragma once
// Test seam of GetSeconds: takes the clock's origin and frequency anew (from
// the clock source of sys/clock.h in place now), so that the next call
// answers 0.
void RestartSecondsForTest();

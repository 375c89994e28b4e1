#pragma once

// Seconds since the first call, monotonic: never less than a value returned
// before, also when the performance counter fails in between.
double GetSeconds();

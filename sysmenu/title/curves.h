#pragma once
// The 23 easing curves of the title's item animations: a double t in, a
// float out. 0..11 run from their value at 0 to their value at 1; 12..22
// are the same shapes over the there-and-back tri(t) = 2 × min(t, 1 − t).
namespace varune::sysmenu::title {

constexpr int kCurveCount = 23;

// Curve `index` at t; NaN for an index outside 0..22 (callers check first).
float title_curve(int index, double t);
constexpr bool title_curve_valid(int index) { return index >= 0 && index < kCurveCount; }

}  // namespace varune::sysmenu::title

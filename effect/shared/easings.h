#pragma once
// Easing curves of the effect catalogues beyond the engine's thirteen
// (effect/engine/effect_scene.h). Each maps t in 0..1 to a float.

namespace efEffect {

// √(t / k) below k, then 1: full size within the first k of the life.
float EaseSqrtFirst20(double t);
float EaseSqrtFirst25(double t);
float EaseSqrtFirst30(double t);
float EaseSqrtFirst40(double t);
// The same with k = 0.15: crystals and hit boxes that shoot up at once.
float EaseQuickRise(double t);
// (2t)² below 0.5, then 1: a fall that lands at half the life.
float EaseSquareRise(double t);
// √(t / 0.15) below 0.15, 1 up to 0.6, then falling linearly to 0 at 1.
float EaseRiseHoldFall(double t);
// 2t below 0.5, 1 up to 0.85, then (1 − t) / 0.15.
float EaseStrikePulse(double t);
// t / 0.05 below 0.05, 1 up to 0.9, then (1 − t) / 0.1.
float EaseBeamPulse(double t);
// |sin(10π t)|: ten blinks over the life.
float EaseAbsSin5(double t);

// The pop-ups' curves: a hop of the number (up by 0.3, a half bounce by 0.5,
// then resting at 0.5), a ramp to 1 at 0.3, a square ramp to 1 at 0.2.
float EasePopupBounce(double x);
float EaseRamp30(double x);
float EaseSquareRamp20(double x);

}  // namespace efEffect

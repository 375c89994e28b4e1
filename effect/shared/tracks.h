#pragma once
// The track functions of both effect catalogues beyond the engine's own
// (effect/engine/effect_scene.h: FadeWindow, MoveBallistic, MoveByRate,
// MoveByVelocity, MoveToTarget; effect/engine/billboard.h: OrbitChannel).
// Each is a ChannelFunction: (out, start, elapsed s, life s, ease, A, B) →
// whether it goes on; t is elapsed / life (1 for a life of 0) and a null ease
// is the identity.
#include "effect/engine/effect_scene.h"

namespace efEffect {

// start + (A − start) · ease(t), over one, two and four floats. The four-float
// form serves colours (R, G, B, A in 0..1) and texture rectangles alike.
bool LerpValue1(float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
                const float* b);
bool LerpValue2(float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
                const float* b);
bool LerpValue4(float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
                const float* b);
// start + A · ease(elapsed), four floats, elapsed in seconds (a drift).
bool DriftValue4(float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
                 const float* b);
// A thrown arc, no ease: two quadratic halves from start up to the apex
// M = (start + A) / 2 + B (at t = 0.5) and down to A (at t = 1), with
// control points M ∓ (A − start) / 4. Goes on while the value's y is above 0,
// so after its life a shot keeps falling along the curve to the ground.
bool ArcMotion(float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
               const float* b);
// A and B are (azimuth, slide, radius); each runs from A to B by ease(t);
// the value is start + (radius · cos azimuth + slide, 0, radius · sin azimuth).
bool TrackOrbitSlide3(float* out, const float* start, double elapsed, double life, EaseFunction ease,
                      const float* a, const float* b);
// A spiral into the start point: with e = ease(t), radius A.y · (1 − e^¼),
// angle A.x + 4π e² (two turns), rise A.z · e³; the value is start +
// (radius · sin angle, rise, radius · cos angle).
bool TrackVortex(float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
                 const float* b);

}  // namespace efEffect

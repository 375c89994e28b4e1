#pragma once
// The track functions of both effect catalogues beyond the engine's own
// (effect/engine/effect_scene.h: FadeWindow, MoveBallistic, MoveByRate,
// MoveByVelocity, MoveToTarget; effect/engine/billboard.h: OrbitChannel).
// Each is a ChannelFunction: (out, start, elapsed s, life s, ease, A, B) →
// whether it goes on; t is elapsed / life (1 for a life of 0) and a null ease
// is the identity.
#include "effect/engine/billboard.h"
#include "effect/engine/effect_scene.h"

namespace efEffect {

// The engine's tracks under the catalogues' names: a fade window (A the
// fade-in fraction, B the fade-out start), a throw (A a velocity, B an
// acceleration, over ease(elapsed)), drifts by a rate over ease(elapsed), a
// move to A, and an orbit.
inline constexpr ChannelFunction FadeAlpha = FadeWindow;
inline constexpr ChannelFunction BallisticMotion = MoveBallistic;
inline constexpr ChannelFunction DriftValue1 = MoveByRate;
inline constexpr ChannelFunction DriftValue3 = MoveByVelocity;
inline constexpr ChannelFunction LerpValue3 = MoveToTarget;
inline constexpr ChannelFunction OrbitMotion = OrbitChannel;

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
// so after its life a shot keeps falling along the curve to the ground; an
// arc that can never come down (B.y below 0, or 0 with A.y ≥ start.y) ends
// at the end of its life instead.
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

// Two hops along start → start + A (x, z): 70 % of the way in a hop of
// height A.y, the rest in one of half that, by h = ease(t).
bool BounceMotion(float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
                  const float* b);
// A size (no curve, start not read): both sides grow from 0 to A over the
// first 0.3 of the life, the width pulsing to 0 four times within 0.6.
bool PulseSize(float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
               const float* b);
// x and z straight to A by t, y from start to A by |sin πt| (no curve).
bool HopMotion(float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
               const float* b);
// A glide to A (by √ over the first 0.15 of the life, A), then on to B (by
// ^1.5 up to 0.6), then held at B, swaying sideways by 0.3 sin((phase / 100
// + d) · 4) with the channel's phase (ChannelPhase()); B the same in two
// stages split at 0.25.
bool SwayGlideA(float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
                const float* b);
bool SwayGlideB(float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
                const float* b);
// Two floats: start + (A − start) |sin phase|, the phase B.x held to 0.15
// of the life, running by B.y up to 0.6 (A: then back at the start), or
// from 0.25 to the end (B).
bool FlutterValueA(float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
                   const float* b);
bool FlutterValueB(float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
                   const float* b);
// start + (A − start + B) s − B s², s = ease(t): a curve bent by B.
bool ParabolaMotion(float* out, const float* start, double elapsed, double life, EaseFunction ease,
                    const float* a, const float* b);
// Two-leg tracks over m = B.x · life: Early reaches A at m and holds
// min(1, ease) from there; Until reaches A at m and holds ease(1); TwoStage
// runs to A by m, then to (B.y, B.y) by the end. A leg of length 0 or less
// counts as complete.
bool LerpValue1Early(float* out, const float* start, double elapsed, double life, EaseFunction ease,
                     const float* a, const float* b);
bool LerpValue2Early(float* out, const float* start, double elapsed, double life, EaseFunction ease,
                     const float* a, const float* b);
bool LerpValue1Until(float* out, const float* start, double elapsed, double life, EaseFunction ease,
                     const float* a, const float* b);
bool LerpValue2TwoStage(float* out, const float* start, double elapsed, double life, EaseFunction ease,
                        const float* a, const float* b);
// start + (A − start) · ease(t) + B · (0.8 t + 0.2) · sin(3π t), t the
// float elapsed / life: a straight move with a sideways sway that grows
// and is 0 at both ends. Always goes on.
bool SwayLerpMotion(float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
                    const float* b);

}  // namespace efEffect

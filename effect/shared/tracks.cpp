/*
 * Computes the value of an animated channel at one moment from its start value, the elapsed time,
 * the life, an easing curve and two parameter arrays. The functions keep no state of their own, so
 * a value can be computed for any moment in any order. What `a` and `b` hold differs from track to
 * track: a target, an offset, a rate, or a set of angles and shares. Only ArcMotion can return
 * false; the others return true even past the life, and many then run on beyond their target
 * because the life fraction is not clamped.
 */
#include "effect/shared/tracks.h"

#include <algorithm>
#include <cmath>

namespace efEffect {

namespace detail_tracks {

// Not clamped: elapsed 3 in a life of 2 gives 1.5. A life of 0 counts as complete.
double fraction(double elapsed, double life) { return life != 0.0 ? elapsed / life : 1.0; }
// The linear curve without its call (the commonest, once per track a frame).
double eased(EaseFunction ease, double t) {
  if (ease == EaseLinear) return static_cast<float>(t);
  return ease ? ease(t) : t;
}

bool lerp(int n, float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a) {
  const double e = eased(ease, fraction(elapsed, life));
  for (int i = 0; i < n; ++i) out[i] = static_cast<float>(start[i] + (a[i] - start[i]) * e);
  return true;
}

// A leg's fraction: elapsed / length, 1 for a length of 0 or less.
double leg(double elapsed, double length) { return length > 0.0 ? elapsed / length : 1.0; }

// Reaches `a` after the share b[0] of the life and stays there: with life 2 and b[0] 0.25 a linear
// track is halfway at 0.25 s and done at 0.5 s. The limit is applied after the curve, so a curve
// that overshoots 1 is cut off as well.
bool early(int n, float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
           const float* b) {
  const double e = std::min(1.0, eased(ease, leg(elapsed, b[0] * life)));
  for (int i = 0; i < n; ++i) out[i] = static_cast<float>(start[i] + (a[i] - start[i]) * e);
  return true;
}

// Moves fast to `p`, then with a slow start on to `e`. With `three` the legs end at 15 and 60
// percent of the life and `e` is held afterwards; otherwise the first ends at 25 percent and the
// second fills the rest.
bool sway(float* out, const float* start, double elapsed, double life, const float* p, const float* e, bool three) {
  const float f = static_cast<float>(fraction(elapsed, life));
  const float first = three ? 0.15f : 0.25f;
  double d;
  if (f < first) {
    const double k = std::sqrt(three ? f / 0.15f : 4.0f * f);
    for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(start[i] + (p[i] - start[i]) * k);
    // `d` is the clock of the sideways swing. It is frozen during the first leg at the time that
    // leg ends, so the swing starts from there without a jump; the hold at the end freezes it
    // again.
    d = life * first;
  } else if (!three || f < 0.6f) {
    const double k = std::pow(three ? (f - 0.15f) / 0.45000002f : (f - 0.25f) / 0.75f, 1.5);
    for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(p[i] + (e[i] - p[i]) * k);
    d = elapsed;
  } else {
    for (int i = 0; i < 3; ++i) out[i] = e[i];
    d = life * 0.6f;
  }
  // Swings x by up to 0.3 either way; ChannelPhase shifts the swing in time.
  out[0] += static_cast<float>(0.3 * std::sin((static_cast<float>(ChannelPhase()) / 100.0f + d) * 4.0));
  return true;
}

// Moves two values between `start` and `a` by |sin(phase)|. The phase waits at b[0], then advances
// by b[1] in all. With b = {π/2, 2π} and `three` false it holds `a` until 25 percent of the life,
// touches `start` at f 0.4375 and is back at `a` at 0.625. With `three` the values rest at `start`
// from 60 percent on.
bool flutter(float* out, const float* start, double elapsed, double life, const float* a, const float* b,
             bool three) {
  const float f = static_cast<float>(fraction(elapsed, life));
  double phase = b[0];
  if (three) {
    if (f >= 0.6f) {
      out[0] = start[0], out[1] = start[1];
      return true;
    }
    if (f >= 0.15f) phase = b[0] + b[1] * (f - 0.15f) / 0.45f;
  } else if (f >= 0.25f) {
    phase = b[0] + b[1] * (f - 0.25f) / 0.75f;
  }
  const double k = std::fabs(std::sin(phase));
  for (int i = 0; i < 2; ++i) out[i] = static_cast<float>(start[i] + (a[i] - start[i]) * k);
  return true;
}

}  // namespace detail_tracks

bool LerpValue1(float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
                const float*) {
  return detail_tracks::lerp(1, out, start, elapsed, life, ease, a);
}

bool LerpValue2(float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
                const float*) {
  return detail_tracks::lerp(2, out, start, elapsed, life, ease, a);
}

bool LerpValue4(float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
                const float*) {
  return detail_tracks::lerp(4, out, start, elapsed, life, ease, a);
}

// `a` is a rate, not a target: the curve receives the elapsed seconds, not a life fraction. With a
// linear curve, rate 2 adds 3 after 1.5 s.
bool DriftValue4(float* out, const float* start, double elapsed, double, EaseFunction ease, const float* a,
                 const float*) {
  const double e = detail_tracks::eased(ease, elapsed);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(start[i] + a[i] * e);
  return true;
}

bool ArcMotion(float* out, const float* start, double elapsed, double life, EaseFunction, const float* a,
               const float* b) {
  const float t = static_cast<float>(detail_tracks::fraction(elapsed, life));
  for (int i = 0; i < 3; ++i) {
    // Two quadratic curves meet at `m`, the midpoint raised by `b`. Their control points lie a
    // quarter of the chord on either side of `m`, so the direction does not break at the join. For
    // y from 1 to 1 with b 4, t 0.25 gives 4 and t 0.5 gives 5.
    const float m = (start[i] + a[i]) * 0.5f + b[i];
    const float q = (a[i] - start[i]) * 0.25f;
    float p0, p1, p2, u;
    if (t < 0.5f) {
      p0 = start[i], p1 = m - q, p2 = m, u = 2.0f * t;
    } else {
      p0 = m, p1 = m + q, p2 = a[i], u = 2.0f * t - 1.0f;
    }
    out[i] = p0 + 2.0f * (p1 - p0) * u + (p2 - 2.0f * p1 + p0) * u * u;
  }
  // Reaching height 0 ends the arc, so a start at y = 0 ends it on the first call.
  if (out[1] <= 0.0f) return false;
  // Past its life the arc runs on only if it comes down again.
  const bool comesDown = b[1] > 0.0f || (b[1] == 0.0f && a[1] < start[1]);
  return comesDown || t < 1.0f;
}

// `a` and `b` hold azimuth, slide and radius at the two ends. The point circles `start` in the xz
// plane while the circle slides along x. From {0, 0, 2} to {π, 4, 2}, halfway gives x + 2 and z +
// 2.
bool TrackOrbitSlide3(float* out, const float* start, double elapsed, double life, EaseFunction ease,
                      const float* a, const float* b) {
  const double t = detail_tracks::eased(ease, detail_tracks::fraction(elapsed, life));
  const double azimuth = a[0] + (b[0] - a[0]) * t;
  const double slide = a[1] + (b[1] - a[1]) * t;
  const double radius = a[2] + (b[2] - a[2]) * t;
  out[0] = static_cast<float>(start[0] + radius * std::cos(azimuth) + slide);
  out[1] = start[1];
  out[2] = static_cast<float>(start[2] + radius * std::sin(azimuth));
  return true;
}

bool TrackVortex(float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
                 const float*) {
  constexpr double kFourPi = 12.566370614359172;
  const double e = detail_tracks::eased(ease, detail_tracks::fraction(elapsed, life));
  // The fourth root pulls inward quickly: half the radius is gone at e = 0.0625. Negative e is
  // raised to 0, because its root would be NaN.
  const double radius = a[1] * (1.0 - std::pow(e < 0.0 ? 0.0 : e, 0.25));
  // Two full turns over the life, slow at first.
  const double angle = a[0] + kFourPi * e * e;
  out[0] = static_cast<float>(start[0] + radius * std::sin(angle));
  out[1] = static_cast<float>(start[1] + a[2] * e * e * e);
  out[2] = static_cast<float>(start[2] + radius * std::cos(angle));
  return true;
}

// `a` is an offset. The first hop covers 70 percent of the way at full height, the second the rest
// at half height: with a = {10, 4, 0}, h 0.25 gives (3.5, 4) and h 0.75 gives (8.5, 2).
bool BounceMotion(float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
                  const float*) {
  constexpr float kPi = 3.1415927f;
  const double h = detail_tracks::eased(ease, detail_tracks::fraction(elapsed, life));
  double f, y;
  if (h < 0.5) {
    f = 0.7 * 2.0 * h;
    y = a[1] * std::sin(2.0 * h * kPi);
  } else {
    const double g = 2.0 * (h - 0.5);
    f = 0.7 + 0.3 * g;
    y = 0.5 * a[1] * std::sin(g * kPi);
  }
  out[0] = static_cast<float>(start[0] + a[0] * f);
  out[1] = static_cast<float>(start[1] + y);
  out[2] = static_cast<float>(start[2] + a[2] * f);
  return true;
}

// Ignores the start value. Both sides grow to full size over 30 percent of the life, while the
// width alone closes to 0 four times within the first 60 percent and then stays open.
bool PulseSize(float* out, const float*, double elapsed, double life, EaseFunction, const float* a, const float*) {
  constexpr double kFourPi = 12.566370614359172;
  const double t = detail_tracks::fraction(elapsed, life);
  const double g = std::min(1.0, t * 3.3333333333333335);
  const double h = std::min(1.0, t * 1.6666666666666667);
  out[0] = static_cast<float>(g * a[0] * (1.0 - std::fabs(std::sin(h * kFourPi))));
  out[1] = static_cast<float>(g * a[1]);
  return true;
}

// a[0] and a[2] are the landing point, but a[1] is the peak height, reached at half the life; y
// then returns to its start.
bool HopMotion(float* out, const float* start, double elapsed, double life, EaseFunction, const float* a,
               const float*) {
  constexpr double kPi = 3.141592653589793;
  const double t = detail_tracks::fraction(elapsed, life);
  out[0] = static_cast<float>(start[0] + (a[0] - start[0]) * t);
  out[1] = static_cast<float>(start[1] + (a[1] - start[1]) * std::fabs(std::sin(kPi * t)));
  out[2] = static_cast<float>(start[2] + (a[2] - start[2]) * t);
  return true;
}

bool SwayGlideA(float* out, const float* start, double elapsed, double life, EaseFunction, const float* a,
                const float* b) {
  return detail_tracks::sway(out, start, elapsed, life, a, b, true);
}

bool SwayGlideB(float* out, const float* start, double elapsed, double life, EaseFunction, const float* a,
                const float* b) {
  return detail_tracks::sway(out, start, elapsed, life, a, b, false);
}

bool FlutterValueA(float* out, const float* start, double elapsed, double life, EaseFunction, const float* a,
                   const float* b) {
  return detail_tracks::flutter(out, start, elapsed, life, a, b, true);
}

bool FlutterValueB(float* out, const float* start, double elapsed, double life, EaseFunction, const float* a,
                   const float* b) {
  return detail_tracks::flutter(out, start, elapsed, life, a, b, false);
}

bool ParabolaMotion(float* out, const float* start, double elapsed, double life, EaseFunction ease,
                    const float* a, const float* b) {
  const double s = detail_tracks::eased(ease, detail_tracks::fraction(elapsed, life));
  // The straight line plus b · s · (1 − s), so the bulge peaks at a quarter of `b`: b 8 lifts the
  // middle by 2.
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(start[i] + (a[i] - start[i] + b[i]) * s - b[i] * s * s);
  return true;
}

bool LerpValue1Early(float* out, const float* start, double elapsed, double life, EaseFunction ease,
                     const float* a, const float* b) {
  return detail_tracks::early(1, out, start, elapsed, life, ease, a, b);
}

bool LerpValue2Early(float* out, const float* start, double elapsed, double life, EaseFunction ease,
                     const float* a, const float* b) {
  return detail_tracks::early(2, out, start, elapsed, life, ease, a, b);
}

bool LerpValue1Until(float* out, const float* start, double elapsed, double life, EaseFunction ease,
                     const float* a, const float* b) {
  const double m = static_cast<float>(b[0] * life);
  // Here the time is limited before the curve sees it, so the final value is the curve's own value
  // at 1.
  const double e = detail_tracks::eased(ease, detail_tracks::leg(std::min(elapsed, m), m));
  out[0] = static_cast<float>(start[0] + (a[0] - start[0]) * e);
  return true;
}

// Goes from `start` to `a` during the share b[0] of the life, then brings both values to the
// single b[1], restarting the curve for each stage. With life 2, b = {0.25, 0} and a at 8 from 0,
// a linear curve gives 4 at 0.25 s and 4 again at 1.25 s.
bool LerpValue2TwoStage(float* out, const float* start, double elapsed, double life, EaseFunction ease,
                        const float* a, const float* b) {
  const double m = static_cast<float>(b[0] * life);
  if (m > 0.0 && elapsed < m) {
    const double e = detail_tracks::eased(ease, elapsed / m);
    for (int i = 0; i < 2; ++i) out[i] = static_cast<float>(start[i] + (a[i] - start[i]) * e);
  } else {
    const double e = detail_tracks::eased(ease, detail_tracks::leg(elapsed - m, life - m));
    for (int i = 0; i < 2; ++i) out[i] = static_cast<float>(a[i] + (b[1] - a[i]) * e);
  }
  return true;
}

bool SwayLerpMotion(float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
                    const float* b) {
  const float t = life > 0.0 ? static_cast<float>(elapsed / life) : 1.0f;
  const float c = ease ? ease(t) : t;
  const double sway = std::sin(static_cast<double>((t * 3.1415927f) * 3.0f));
  // The swing makes three half waves, growing from 20 percent of `b` to all of it. At t 0.5 the
  // sine is −1 and k is 0.6, so the offset is −0.6 · b; it is 0 at both ends of the life.
  const float k = 0.8f * t + 0.2f;
  for (int i = 0; i < 3; ++i)
    out[i] = start[i] + (a[i] - start[i]) * c + static_cast<float>(b[i] * k * sway);
  return true;
}

}  // namespace efEffect

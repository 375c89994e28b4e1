#include "effect/shared/tracks.h"

#include <cmath>

namespace efEffect {

namespace detail_tracks {

double fraction(double elapsed, double life) { return life != 0.0 ? elapsed / life : 1.0; }
double eased(EaseFunction ease, double t) { return ease ? ease(t) : t; }

bool lerp(int n, float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a) {
  const double e = eased(ease, fraction(elapsed, life));
  for (int i = 0; i < n; ++i) out[i] = static_cast<float>(start[i] + (a[i] - start[i]) * e);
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
  return out[1] > 0.0f;
}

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
  const double radius = a[1] * (1.0 - std::pow(e < 0.0 ? 0.0 : e, 0.25));
  const double angle = a[0] + kFourPi * e * e;
  out[0] = static_cast<float>(start[0] + radius * std::sin(angle));
  out[1] = static_cast<float>(start[1] + a[2] * e * e * e);
  out[2] = static_cast<float>(start[2] + radius * std::cos(angle));
  return true;
}

}  // namespace efEffect

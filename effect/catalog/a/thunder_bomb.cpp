// The thunder bomb and the planet spark's set piece of beams and bombs.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/elements.h"
#include "effect/catalog/a/parts_common.h"
#include "effect/dispatch/in_place.h"
#include "effect/engine/effect_sound.h"
#include "effect/engine/lightning.h"
#include "effect/shared/ticks.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_catalog_a;

namespace detail_bomb {


float CoinSign() { return (varune::global_xorshift_next() & 1u) ? 1.0f : -1.0f; }

void OnSphere(const float centre[3], float R, float elevation, float azimuth, float out[3]) {
  const D3DXVECTOR3 d = DirectionFromAngles(elevation, azimuth);
  out[0] = centre[0] + R * d.x;
  out[1] = centre[1] + R * d.y;
  out[2] = centre[2] + R * d.z;
}

}  // namespace detail_bomb

using namespace detail_bomb;

CThunderBomb::CThunderBomb(const float pos_[3], float size_) : size(size_) {
  std::copy(pos_, pos_ + 3, pos);
  Preload({"thunder_04", "ball_02"});
  SpawnTexturedModel(pos, 0x00969632u, 20.0f * size, 0xFFC85032u, 1.0f, 0.8);
}

// Growth of the surface bolts for tick i of this update: 0.4 at the start, 0.7 halfway through the
// duration, 1 at its end and no more after.
double CThunderBomb::SurfaceFactor(double dt, int i) const {
  return std::min(1.0, (elapsed - dt + 0.02 * i) / duration * 0.6 + 0.4);
}

// Three streams run side by side at their own tick rates: bolts over the surface, bolts shooting
// outward and sparks. The bomb keeps no hold on the parts it makes; each is given its own life, so
// the last ones can outlive the bomb.
bool CThunderBomb::Update(double dt) {
  const float s = size;
  const int bolts = ticks(Span(*this), 0.02);
  for (int i = 0; i < bolts; ++i) {
    const float k = static_cast<float>(SurfaceFactor(dt, i));
    const double life = Unit() * 0.15 + 0.2;
    const float trail = Unit() * 0.4f + 0.4f;
    const float w = 2.0f * s * (Unit() * 0.1f + 0.1f) * k;
    // Within a tenth of 5 × size, times the growth: size 2 and k 0.7 give 6.3 to 7.7.
    const float R = 5.0f * s * (Unit() * 0.20000005f + 0.9f) * k;
    const float phi = kTwoPi * Unit(), theta = kTwoPi * Unit();
    const float s1 = CoinSign();
    // A sweep of a quarter to a half turn, either way round by the coin.
    const float dPhi = ((kTwoPi / 2.0f) / 2.0f * Unit() + (kTwoPi / 2.0f) / 2.0f) * s1;
    const float s2 = CoinSign();
    const float dTheta = ((kTwoPi / 2.0f) / 2.0f * Unit() + (kTwoPi / 2.0f) / 2.0f) * s2;
    float p0[3], p1[3], p2[3];
    OnSphere(pos, R, theta, phi, p0);
    // The middle point takes half of both sweeps at the same R, so it too lies on the sphere and
    // the bolt bends round it instead of cutting through.
    OnSphere(pos, R, theta + dTheta / 2.0f, phi + dPhi / 2.0f, p1);
    OnSphere(pos, R, theta + dTheta, phi + dPhi, p2);
    if (CLightningRun* run = CLightningRun::Create("thunder_04", p0, p1, p2, w, trail, s, 15, life)) run->depthTest = 0;
  }
  for (int n = ticks(Span(*this), 0.01); n > 0; --n) {
    // The coin drops about half of the ticks, leaving some 50 outward bolts a second out of 100.
    if (CoinSign() < 0.0f) continue;
    const float k = Unit() * 0.40000004f + 0.8f;
    const double life = Unit() * 0.15 + 0.2;
    const float w = 2.0f * s * (Unit() * 0.1f + 0.1f) * k * 1.5f;
    const float R = 5.0f * s * (Unit() * 0.20000005f + 0.9f) * k;
    float far[3], bend[3];
    const float e1 = kTwoPi * UnitBelowOne(), a1 = kTwoPi * UnitBelowOne();
    // Five times R from the centre, and bent by a point R away from the halfway mark: R 5 ends the
    // bolt 25 out with its bend 5 off the middle.
    OnSphere(pos, 5.0f * R, e1, a1, far);
    const float mid[3] = {(far[0] + pos[0]) / 2.0f, (far[1] + pos[1]) / 2.0f, (far[2] + pos[2]) / 2.0f};
    const float e2 = kTwoPi * UnitBelowOne(), a2 = kTwoPi * UnitBelowOne();
    OnSphere(mid, R, e2, a2, bend);
    if (CLightningRun* run = CLightningRun::Create("thunder_04", pos, bend, far, w, 0.4f, s, 20, life)) {
      run->regenInterval = 0.03;
      run->depthTest = 0;
    }
  }
  const int sparks = ticks(Span(*this), 0.005);
  for (int j = 0; j < sparks; ++j) {
    const double life = Unit() * 0.3 + 0.5;
    // The count j starts again in each update. Sizes alternate between half and full, and the
    // first colour below goes to the first two sparks of an update, so the mix of colours depends
    // on the frame length.
    const float m = (j & 1) ? 1.0f : 0.5f;
    const float sparkSize = (Unit() + 1.0f) * s * m;
    const float dist = (Unit() * 3.0f + 4.0f) * s;
    float to[3];
    const float e = kTwoPi * UnitBelowOne(), a = kTwoPi * UnitBelowOne();
    OnSphere(pos, dist, e, a, to);
    if (CBillboard* spark = SpawnGlintBall(pos, to, j < 2 ? 0xFFC85032u : 0xFF969632u, life, sparkSize)) {
      spark->depthTest = 0;
    }
  }
  return duration > elapsed;
}

// ---- the planet spark ----

void StartPlanetBeam(const float pos[3], float angle) { new CThunderBeam(pos, angle, 0, 0, 1.2, 0.4f, 20.0f); }

// Steps the spark by hand, since its elapsed time must move before its Update reads it. A cleared
// mask makes that step zero, but the beams and bombs below go by e's own time and do not look at
// the mask.
bool UpdatePlanetThunderSpark(CPlanetThunderSpark& e, double dt) {
  if (!e.spark) return false;
  const double step = (e.updateMask & EffectUpdateMask) != 0 ? dt : 0.0;
  e.spark->elapsed += step;
  e.spark->Update(step);
  if (e.beams == 0) {
    // The first beam goes with the construction.
    StartPlanetBeam(e.point, 0.0f);
    e.beams = 1;
  } else if (e.beams < 4 && ticks(Span(e), 0.2) > 0) {
    // The angles fan out by 10 degrees a beam: 0 for the first, then 10, 20 and 30. The count must
    // be raised after its use here. One update starts one beam at most, even when several ticks
    // fall into it.
    StartPlanetBeam(e.point, static_cast<float>(e.beams) * 0.17453292f);
    ++e.beams;
  }
  // The blast belongs to the moment 1.4 s is passed: two bombs and two explosions on the same
  // point, with their sounds.
  if (crossed(Span(e), 1.4)) {
    for (int i = 0; i < 2; ++i) new CThunderBomb(e.point, 2.0f);
    new CExplode(e.point, 24.0f, true, 0x00C85032u, 1, false, 0.8, 6.0f, 3.0f);
    new CExplode(e.point, 24.0f, true, 0x00C85032u, 1, false, 0.8, 4.0f, 2.0f);
    for (const char* cue : {"ef146b", "ef153", "ef931", "ef803"}) PlayEffectSound(cue, 100, 0.0);
  }
  // Ends at the first update at or past 3.2 s: an owner that builds it late
  // does not step it for ever.
  return e.elapsed < 3.2;
}

}  // namespace efEffect

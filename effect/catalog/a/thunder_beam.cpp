// Two lightning arms winding out of a point: trails, bolts along their
// newest stretch and flickering glows behind them.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/parts_common.h"
#include "effect/engine/effect_resources.h"
#include "effect/engine/effect_sound.h"
#include "effect/engine/lightning.h"
#include "effect/shared/ticks.h"
#include "render/texture.h"

namespace efEffect {

using namespace detail_catalog_a;

namespace detail_thunder_beam {

constexpr double kHalfTurn = 3.14159265358979323846;

// A uniform float in [0, 0.99999994].
float Below1() { return varune::random_unit_float({0.0f, 0.99999994f}); }

}  // namespace detail_thunder_beam

using namespace detail_thunder_beam;

// Both trails are made here and stay this object's own until the destructor deletes them. The blue
// flag picks the colour here and again in Update for the glows, so the two choices must stay
// alike.
CThunderBeam::CThunderBeam(const float pos_[3], float spiralAngle_, std::uint8_t blue_, std::uint8_t keep,
                           double duration_, float width_, float radius_)
    : CCatalogEffect(5), duration(duration_), width(width_), radius(radius_), spiralAngle(spiralAngle_), blue(blue_),
      keepBoltTexture(keep) {
  std::copy(pos_, pos_ + 3, pos);
  Preload({"ball_02", "thunder_04"});
  const std::uint32_t c = blue ? 0xFF6464C8u : 0xFF969632u;
  for (CEffectBeam*& trail : trails) {
    trail = OwnedTrail(width, 1, 0.7, blue ? "beam_00" : "beam_02", blue ? 0.5f : 0.75f, pos, 8.0f * width, c,
                       1.5 * duration);
  }
}

CThunderBeam::~CThunderBeam() {
  for (CEffectBeam*& trail : trails) {
    delete trail;
    trail = nullptr;
  }
}

// Capped at 1 so that an arm stops at the full radius: with a duration of 1.2, 0.6 s gives 0.5 and
// 3 s gives 1.
double CThunderBeam::Progress(double t) const { return std::min(1.0, t / duration); }

// The radius grows evenly with f while the angle turns back through one and a half turns from a
// quarter turn plus spiralAngle. The second arm is the first mirrored through pos, and the height
// never changes. With radius 20, spiralAngle 0 and f 0.5 the angle is minus a half turn and r is
// 10, so arm 0 stands at x - 10 and arm 1 at x + 10.
void CThunderBeam::ArmPoint(int arm, double f, float out[3]) const {
  const double a = kHalfTurn / 2.0 - 3.0 * kHalfTurn * f + spiralAngle;
  const double r = static_cast<double>(radius) * f;
  const double sign = arm == 0 ? 1.0 : -1.0;
  out[0] = static_cast<float>(pos[0] + sign * r * std::cos(a));
  out[1] = pos[1];
  out[2] = static_cast<float>(pos[2] + sign * r * std::sin(a));
}

// Trails are stepped first, then given their new points. Once the finished flag is set the trails
// alone are stepped, and the effect ends when both have run out.
bool CThunderBeam::Update(double dt) {
  int done = 0;
  for (CEffectBeam* trail : trails) {
    if (!trail) return false;
    // A finished trail that still holds heads goes on being stepped; it counts as done when both
    // conditions are met.
    if (!trail->finished || !trail->heads.empty()) {
      trail->Advance(dt);
      trail->Update(dt);
    }
    if (trail->finished && trail->heads.empty()) ++done;
  }
  if (done == 2) return false;
  if (finished) return true;
  // Elapsed already includes dt, so this is where the update's stretch of time begins. Ticks are
  // placed from here, which keeps the points of a long frame apart on the spiral.
  const double t0 = elapsed - dt;
  float p[3];
  for (int j = 0, n = ticks(Span(*this), 0.03); j < n; ++j) {
    const double f = Progress(t0 + 0.03 * j);
    for (int arm = 0; arm < 2; ++arm) {
      ArmPoint(arm, f, p);
      trails[arm]->AddPoint(p);
    }
    // Past the full radius each further point would fall on the same spot.
    if (f >= 1.0) break;
  }
  // Points lie at tick times, so the head is moved to the exact present position between them.
  for (int arm = 0; arm < 2; ++arm) {
    ArmPoint(arm, Progress(elapsed), p);
    trails[arm]->MoveHead(p);
  }
  const std::uint32_t c = blue ? 0xFF6464C8u : 0xFF969632u;
  for (int j = 0, n = ticks(Span(*this), 0.06); j < n; ++j) {
    const double t = t0 + 0.06 * j;
    // Now, 0.06 s ago and 0.12 s ago: the bolt follows the arm's latest stretch. With a duration
    // of 1.2 these are 0.5, 0.45 and 0.4 at t = 0.6.
    const double f0 = Progress(t), f1 = Progress(t - 0.06), f2 = Progress(t - 0.12);
    const float e = Below1() * kTwoPi;
    const float az = Below1() * kTwoPi;
    const D3DXVECTOR3 d = DirectionFromAngles(e, az);
    // One offset serves both arms and both of their bolts, and is added to the middle point alone,
    // so the ends stay on the spiral.
    const float o[3] = {6.0f * width * d.x, 6.0f * width * d.y, 6.0f * width * d.z};
    const float b = width / 0.4f * (0.3f + 0.9f * Unit());
    const float g = 2.0f + 2.0f * Unit();
    const int segments = static_cast<int>(std::floor(4.0f + 4.0f * Unit()));
    for (int arm = 0; arm < 2; ++arm) {
      float from[3], via[3], to[3];
      ArmPoint(arm, f0, from);
      ArmPoint(arm, f1, via);
      ArmPoint(arm, f2, to);
      for (int i = 0; i < 3; ++i) via[i] += o[i];
      for (int k = 0; k < 2; ++k) {
        auto* bolt = new ::CLightningVolt(from, via, to, b, 0.7, g, segments);
        if (!keepBoltTexture) {
          D3DTexture* tex = nullptr;
          if (LoadEffectTexture(tex, "thunder_04")) {
            bolt->SetTexture(tex);
            tex->Release();
          }
        }
        bolt->depthTest = 0;
        bolt->pointedEnds = 1;
      }
    }
    double last = 0.0;
    for (int k = 0; k < 5; ++k) {
      // Each glow takes a place the arm passed up to 0.6 s earlier, so the glows lie scattered
      // behind the tip.
      last = std::min(1.0, (t - 0.6 * Unit()) / duration);
      const double a = kHalfTurn / 2.0 - 3.0 * kHalfTurn * last + spiralAngle;
      const double r = (0.9 + 0.2 * Unit()) * radius * last;
      const double life = 0.2 + 0.1 * EffectRandom();
      const float h = (1.2f + 2.4f * Unit()) * width;
      for (const double sign : {1.0, -1.0}) {
        const float at[3] = {static_cast<float>(pos[0] + sign * r * std::cos(a)), pos[1],
                             static_cast<float>(pos[2] + sign * r * std::sin(a))};
        if (CBillboard* glow = NewBillboard("ball_02", Template(at, h, h, c), 5, life)) {
          const float in = 0.0f, out = 1.0f;
          glow->channels[CHANNEL_ALPHA].Set(FadeWindow, EaseFlicker, &in, &out, 1);
          glow->depthTest = 0;
        }
      }
    }
    // The exact comparison works because the cap returns 1.0 itself. It looks at the fifth glow's
    // delayed time, so the spray can run on after the arms have reached full radius.
    if (last == 1.0) {
      finished = 1;
      return true;
    }
  }
  return true;
}

bool CThunderBeam::Draw() {
  for (CEffectBeam* trail : trails) {
    if (!trail) return false;
    if (!trail->finished || !trail->heads.empty()) trail->Draw();
  }
  return true;
}

}  // namespace efEffect

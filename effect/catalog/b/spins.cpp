// Spinning attacks: the rotate attack with its tubes, the sword slash and
// the rotate blow.
#include <algorithm>
#include <cmath>

#include "effect/catalog/b/blow_parts.h"
#include "effect/engine/effect_sound.h"
#include "effect/engine/lightning.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"

namespace efEffect {

using namespace detail_blows;

// ---- the rotate attack ----

CEffectModel* SpawnSpinCylinder(const float position[3], std::uint32_t colour, float radius, float height, float spin,
                                double life) {
  // Clear at the top ring, the colour at the bottom one.
  const std::uint32_t top = WithAlpha(colour, 0);
  bool built = false;
  CEffectModel* m = BlowModel(
      {position, {radius, height, radius}, 0.0f, top, colour, {0.0f, 0.0f, 3.0f, 1.0f}, life, 12, 1.0f, 0.1f, "effect09"},
      true, &built);
  // Without a newly built model the tweens below are skipped and m is handed back as it came;
  // CRotateAttack ignores the result.
  if (!built) return m;
  // The target equals the starting scale, so the tube keeps its size while it spins.
  const float same[3] = {radius, height, radius};
  ModelScaleTo(m, same, EaseLinear);
  ModelSpin(m, spin, EaseLinear);
  ModelWindow(m, 0.1f, 0.9f);
  return m;
}

CRotateAttack::CRotateAttack(const float position_[3], std::uint32_t sparkColour_, std::uint32_t ringColour,
                             std::uint32_t hitColour, double duration_, float radius_, float hitSize)
    : duration(duration_), radius(radius_), sparkColour(sparkColour_) {
  std::copy(position_, position_ + 3, position);
  Preload({"hit2", "effect09"});
  // The angle is proportional to the duration, so a longer attack turns further instead of more
  // slowly; 1.3 s gives 5.2 pi.
  const float spin = 4.0f * kBlowPi * static_cast<float>(duration);
  SpawnSpinCylinder(position, ringColour, radius, 1.5f * radius, spin, duration);
  // The second tube is wider and lower than the first and turns the other way: for a radius of 2
  // the first is 2 wide and 3 high, this one 3 wide and 2 high.
  SpawnSpinCylinder(position, ringColour, 1.5f * radius, radius, -spin, duration);
  // duration - 0.3 is also the moment at which Update stops, so the two values have to be changed
  // together.
  new CRotateHit(position, hitColour, duration - 0.3, hitSize);
}

// Throws one burst of sparks for each 0.1 s passed, then ends 0.3 s before the tubes, which were
// given the whole duration. With a duration of 1.3 the sparks stop at 1.0 s.
bool CRotateAttack::Update(double) {
  for (int n = ticks(Span(*this), 0.1); n > 0; --n)
    SpawnHitSparks(position, sparkColour, radius / 50.0f, 1.5f * radius, 0.8, 0.0);
  return elapsed < duration - 0.3;
}

void SpawnRotateAttack(const float position[3], float s) {
  for (int i = 0; i < 2; ++i)
    if (CPrimitive* p = SpawnPrimitive("circle_11", position, 0.4, 2.0f * s, 0x64C86432u)) Delay(p, 0.08 * i);
  SpawnPrimitive("circle_04", position, 0.4, 4.0f * s, 0x64FFFFFFu);
  new CRotateAttack(position, 0xC8C83232u, 0xC8C84132u, 0xC8C83232u, 1.3, s / 3.0f, s);
  for (const char* cue : {"ef060", "ef073", "ef704", "ef810"}) PlayEffectSound(cue, 100, 0.0);
  PlayEffectSound("ef810", 100, 0.3);
}

void SpawnRotateAttack2(const float position[3], float s) {
  SpawnRotateAttack(position, s);
  // A second attack runs at the same time as the first and around it: its radius is 0.7 * s
  // against s / 3.
  new CRotateAttack(position, 0xC8C83232u, 0xC8C84132u, 0xC8C83232u, 1.3, 0.7f * s, 1.5f * s);
  PlayEffectSound("ef810", 100, 0.6);
  PlayEffectSound("ef933", 100, 0.0);
}

// ---- the sword slash ----

float EaseSlashRiseHoldFall(double x) {
  // Expects x as a fraction of life from 0 to 1. The rise takes the first twentieth and the fall
  // starts at 0.7, so x = 0.85 gives 0.5.
  if (x < 0.05) return static_cast<float>(x / 0.05);
  if (x <= 0.7) return 1.0f;
  return static_cast<float>((1.0 - x) / (1.0 - 0.7));
}

CSwordSkill::CSwordSkill(const float position_[3], float distance_, float height_, float theta_, bool bolts_)
    : distance(distance_), height(height_), theta(theta_), bolts(bolts_ ? 1 : 0) {
  std::copy(position_, position_ + 3, position);
  Preload({"effect09", "ball_02", "circle_11", "effect06"});
  for (const char* cue : {"ef908", "ef933", "ef060"}) PlayEffectSound(cue, 100, 0.0);
}

bool CSwordSkill::Update(double) {
  const float R = distance, H = height;
  const float D[3] = {std::sin(theta), 0.0f, std::cos(theta)};
  float P[3];
  // P is the middle of the slash, one distance ahead of position along theta. The rings and
  // streaks are laid out around P, while the bolts below measure from position.
  BlowAdd3(P, position, D, R);
  if (rings < 3) {
    // The count is tested here as well as outside, so a long frame that yields many ticks still
    // cannot make more than three sets.
    for (int n = ticks(Span(*this), 0.1); n > 0 && rings < 3; --n) {
      const std::uint32_t c = 0x786464C8u;
      bool built = false;
      // R - 2.0f is the length along the slash, so distance has to be more than 2 for a positive
      // size; a distance of 6 gives 4.
      CEffectModel* m = BlowModel({P, {1.0f, 0.1f * R, R - 2.0f}, theta, WithAlpha(c, 0), c, {0.0f, 0.0f, 3.0f, 1.0f},
                                   0.4, 12, 1.5f, 1.0f, "effect09"},
                                  true, &built);
      if (built) {
        const float to[3] = {0.1f, H, R - 2.0f};
        ModelScaleTo(m, to, EaseSineArch);  // there at half life and back
        const float drift[4] = {0.5f, 0.0f, 0.5f, 0.0f};
        m->textureWindowTween.Set(DriftValue4, EaseLinear, drift, nullptr, 4);
        ModelWindow(m, 0.2f, 0.8f);
      }
      if (CPrimitive* p = NewPrimitive("ball_02", Template(P, 1.5f, 1.5f * (R - 2.0f), c, theta), 5, 0.4))
        Envelope(p, 0.2f, 0.8f);
      if (CPrimitive* p = NewPrimitive("circle_11", Template(P, 0.0f, R - 2.0f, c, theta), 5, 0.4)) {
        SizeTo(p, 1.4f, 1.2f * (R - 2.0f), EaseRoot2);
        Envelope(p, 0.0f, 0.8f);
      }
      ++rings;
    }
  }
  if (elapsed >= 0.1) {
    for (int n = ticks(Span(*this), 0.02); n > 0; --n) {
      const double life = BlowE(0.2, 0.3);
      const float w = H / 2.5f * BlowU(0.02f, 0.06f);
      const float l = H / 2.5f * BlowU(0.4f, 0.8f);
      const float d = BlowU(0.7f, 0.9f) * R;
      // k picks a side and a place along the slash, and the end point lies 1.2 times as far out
      // and higher, so the streaks fan away from the middle. With d = 8 and k = 0.5 a streak goes
      // from 4 to 4.8 along D.
      const float k = BlowU(-1.0f, 1.0f);
      float from[3], to[3];
      BlowAdd3(from, P, D, k * d);
      BlowAdd3(to, P, D, 1.2f * k * d);
      to[1] += H * BlowU(0.6f, 0.9f);
      CPrimitive* p = NewPrimitive("effect06", Template(from, w, l, 0x646464C8u), 5, life);
      if (!p) continue;
      MoveTo(p, to, EaseLinear);
      float axis[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
      const float len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
      // A streak of no length keeps its zero axis instead of dividing by zero.
      if (len > 0.0f)
        for (float& a : axis) a /= len;
      std::copy(axis, axis + 3, p->axis);
      p->orient = 1;
      p->faceCamera = 1;
      Envelope(p, 0.2f, 0.8f);
    }
  }
  // The crossing test fires for the one frame whose span passes 0.1 s, so the bolts and their
  // sounds come once. All three share the ends at 0.3 and 1.7 of the distance and differ in how
  // far the middle is raised.
  if (bolts && crossed(Span(*this), 0.1)) {
    float A[3], B[3];
    BlowAdd3(A, position, D, 0.3f * R);
    BlowAdd3(B, position, D, 1.7f * R);
    for (float m : {0.3f, 0.6f, 0.9f}) {
      const float mid[3] = {(A[0] + B[0]) / 2.0f, (A[1] + B[1]) / 2.0f + m * H, (A[2] + B[2]) / 2.0f};
      auto* bolt = new ::CLightningVolt(A, mid, B, 0.1f * R, 0.5, 0.4f * R, 0);
      bolt->pointedEnds = 1;
    }
    PlayEffectSound("ef153", 100, 0.0);
    PlayEffectSound("ef931", 100, 0.0);
  }
  return elapsed < 0.6;
}

// ---- the rotate blow ----

CRotateBlow::CRotateBlow(const float position_[3], bool blue_, double duration_, float r_, float h_)
    : duration(duration_), r(r_), h(h_), colour(blue_ ? 0xC83232C8u : 0xC8C83232u), blue(blue_ ? 1 : 0) {
  std::copy(position_, position_ + 3, position);
  Preload({"wind_00", "effect01", "spark_ball"});
  for (int i = 0; i < 2; ++i) {
    bool built = false;
    CEffectModel* m = BlowModel({position, {0.0f, 0.15f * h, 0.0f}, 0.0f, WithAlpha(colour, 0xFF),
                                 WithAlpha(colour, 0x32), {0.0f, 0.01f, 6.0f, 1.0f}, 0.6, 32, 1.2f, 0.65f, "effect01"},
                                true, &built);
    if (!built) continue;
    // Only the width grows, from zero to 1.2 * h; the height is the same at both ends. The two
    // models then spin in opposite directions.
    const float grown[3] = {1.2f * h, 0.15f * h, 1.2f * h};
    ModelScaleTo(m, grown, EaseLinear);
    ModelSpinRate(m, i == 0 ? 0.9424779f : -0.9424779f);
    ModelWindow(m, 0.0f, 0.35f);
  }
  const float low[3] = {position[0], position[1] + 0.1f, position[2]};
  for (int i = 0; i < 2; ++i)
    DelayModel(SpawnTexturedModel2(low, blue ? 0x644B4BDCu : 0x64DC4B4Bu, 8.0f * r, blue ? 0x64644B96u : 0x64964B64u,
                                   0.3f, 0.5),
               0.05 * i);
  const float raised[3] = {position[0], position[1] + 0.8f * r, position[2]};
  auto* smoke = new CSmoke(raised, 4.0f * r, 0x50DCDCDCu, nullptr, 0.012, 1.0f, 0.0f);
  smoke->elapsed = 0.2;
}

bool CRotateBlow::Update(double dt) {
  const double T = elapsed;
  if (T != 0.0) {
    const int n = ticks(Span(*this), 0.025);
    const float up[3] = {0.0f, 1.0f, 0.0f};
    for (int k = 0; k < n; ++k) {
      // T - dt is the start of this frame, and each tick is placed 0.025 s after the last, so
      // streaks born in one frame are still spread in height. With T = 0.475, dt = 0.05, duration
      // 0.9 and k = 1, f is 0.5 and the streak sits 1 + h above position. The clamp holds f within
      // 0 to 1 at both ends of the effect.
      const float f = static_cast<float>(std::clamp((T - dt + 0.025 * k) / duration, 0.0, 1.0));
      const float at[3] = {position[0], position[1] + 1.0f + 2.0f * h * f, position[2]};
      const float end = BlowU(0.8f, 1.7f) * h;
      const float angle = BlowU(0.0f, kTwoPi);
      const std::uint32_t alpha = 100u + BlowX() % 50u;
      const double life = BlowE(0.35, 0.5);
      SpawnWindStreak(at, 1.0f, end, angle, (alpha << 24) | 0xFFFFFFu, up, life);
    }
  }
  // Sparks start only in the first half, judged by the start of the frame; the wind streaks above
  // go on to the end.
  if (T - dt < duration / 2.0) {
    for (int n = ticks(Span(*this), 0.01); n > 0; --n) {
      const float u = Unit();
      // Squaring crowds the values towards zero, so long, nearly untilted streaks are the
      // commonest. u = 0.5 gives q = 0.25, a length factor of 0.9 and a tilt of about 0.157
      // radians to either side.
      const float q = u * u;
      const float R2 = (1.0f - 0.4f * q) * BlowU(1.6f, 2.6f) * 1.6f * 0.7f * r;
      const float w = BlowU(0.002f, 0.02f) * R2;
      const std::uint32_t alpha = 160u + BlowX() % 80u;
      const float sign = BlowX() % 2u == 1u ? -1.0f : 1.0f;
      const double life = BlowE(0.3, 0.35);
      const float pivot = BlowU(2.7f, 3.2f);
      SpawnSparkStreak(position, WithAlpha(blue ? 0x4641C8u : 0xC84146u, alpha), life, R2, w,
                       sign * 0.6283185f * q, pivot);
    }
  }
  return T < duration - 0.3;
}

void SpawnRotateBlow(const float position[3], float s) {
  for (int i = 0; i < 2; ++i)
    if (CPrimitive* p = SpawnPrimitive("circle_11", position, 0.4, 3.75f * s, 0x646464C8u)) Delay(p, 0.08 * i);
  SpawnPrimitive("circle_04", position, 0.4, 7.5f * s, 0x64FFFFFFu);
  new CRotateBlow(position, true, 0.9, s / 3.0f, s);
  for (const char* cue : {"ef909", "ef933", "ef044", "ef703", "ef061", "ef810"}) PlayEffectSound(cue, 100, 0.0);
  PlayEffectSound("ef810", 100, 0.3);
}

}  // namespace efEffect

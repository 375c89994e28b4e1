// The world's end.
#include <cmath>

#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/large_spells.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"

namespace efEffect {

using namespace detail_blows;

namespace detail_world_end {

// marks(T) on the doubled clock over the frame's span.
int WorldEndMarks(ClockSpan span, double T) { return ticks(span, T); }

// Makes one part that shows through the scene, with its depth test off. It returns null when the
// billboard could not be made, so callers set tracks inside an if.
CBillboard* WorldEndPart(const char* texture, const BillboardParam& p, int kind, double life) {
  CBillboard* b = NewBillboard(texture, p, kind, life);
  if (b) b->depthTest = 0;
  return b;
}

// Turns the part from its starting rotation to `to` in radians; b must not be null.
void WorldEndTurn(CBillboard* b, float to, EaseFunction ease) {
  b->channels[CHANNEL_ROTATION].Set(LerpValue1, ease, &to, nullptr, 1);
}

}  // namespace detail_world_end

using namespace detail_world_end;

// Drops the alpha byte of both colours, because Update gives each part its own through WithAlpha.
// The position is copied, so the caller's array need not outlive the call. The preload list holds
// the textures Update uses and should grow with it.
CWorldEnd::CWorldEnd(const float position_[3], std::uint32_t colour_, std::uint32_t second_, float size_)
    : size(size_), colour(colour_ & 0x00FFFFFFu), second(second_ & 0x00FFFFFFu) {
  for (int i = 0; i < 3; ++i) position[i] = position_[i];
  Preload({"ball_02", "ball_03", "circle_17", "ring00", "effect06"});
  PlayEffectSound("ef075", 100, 0.0);
  PlayEffectSound("ef104", 100, 0.0);
}

// Runs the whole spell as a timeline: gathering motes and bars up to 3, closing discs near 4, the
// burst at 4.5, the screen fade at 5.5 and the end at 6.5. Moments are tested against the span of
// the step, so an update that jumps over one still fires it.
bool CWorldEnd::Update(double dt) {
  elapsed += dt;  // the doubled clock
  const double t = elapsed, p = elapsedBefore;
  const ClockSpan step = Span(*this);
  const float s = size;
  const float* C = position;
  const std::uint32_t K = colour;
  // Tests the time before this step, so the update that passes 3.0 still takes the early path.
  if (p < 3.0) {
    if (phase == 0 || phase == 1) {
      // One mote for each 0.03 mark passed, so a slow frame makes several and the density does not
      // depend on the frame rate. Each starts 10 to 15 s away in a random direction and falls to
      // the centre.
      for (int n = WorldEndMarks(step, 0.03); n > 0; --n) {
        const double L = 0.8 + 0.19999999999999996 * EffectRandom();
        const float w = (1.8f + 1.8f * Unit()) * s;
        const float reach = (10.0f + 5.0f * Unit()) * s;
        const float a = UnitBelowOne() * kTwoPi, b = UnitBelowOne() * kTwoPi;
        float d[3];
        BlowDirection(a, b, d);
        float at[3];
        BlowAdd3(at, C, d, reach);
        if (CBillboard* m = WorldEndPart("ball_02", Template(at, w, w, WithAlpha(K, 0xC8)), 2, L)) {
          MoveTo(m, C, EaseSquare);
          Envelope(m, 0.2f, 0.9f);
        }
      }
    }
    if (phase == 0 && crossed(step, 0.5)) {
      for (int j = 0; j < 2; ++j) {
        const float to = (j == 0 ? 5.0f : 10.0f) * s;
        if (CBillboard* g = WorldEndPart("ball_03", Template(C, 0.0f, 0.0f, WithAlpha(K, 0xFF)), 2, 4.2)) {
          SizeTo(g, to, to, EaseRoot2);
          Envelope(g, 0.4f, 0.9f);
        }
      }
    }
    // The phase changes before the test below, so bars can start in this same update and t - 1.0
    // is not negative there.
    if (phase == 0 && crossed(step, 1.0)) phase = 1;
    if (phase == 1) {
      const int bars = 2 * WorldEndMarks(step, 0.3);
      for (int j = 0; j < bars; ++j) {
        const double k = 1.0 + 0.30000000000000004 * EffectRandom();
        // The time term is added to s, not multiplied by it. With s = 1 the width is 2.5 at t = 1
        // and 3.25 at t = 2.8.
        const float W = (static_cast<float>((t - 1.0) / 6.0) + s) * 2.5f;
        const float w = (0.9f + 0.20000005f * Unit()) * W;
        const float foot[3] = {C[0], C[1] - 2.0f * s, C[2]};
        BillboardParam bp = Template(foot, 0.5f * w, 0.0f, WithAlpha(K, 0xC8), 0.0f, 0.0f, -1.0f);
        if (CBillboard* bar = WorldEndPart("ball_02", bp, 2, k)) {
          SizeTo(bar, 1.25f * w, 5.0f * w, EaseLinear);
          // Bars come in pairs, and the parity of j makes the two turn opposite ways.
          WorldEndTurn(bar, j % 2 == 0 ? -kBlowPi : kBlowPi, EaseRoot2);
          Envelope(bar, 0.4f, 0.9f);
        }
      }
    }
    if (crossed(step, 1.0) || crossed(step, 2.0)) PlayEffectSound("ef104", 100, 0.0);
    return true;
  }
  // The late path: one event an update.
  if (crossed(step, 3.8) || crossed(step, 4.0) || crossed(step, 4.2)) {
    // A band from 0.3 to 1.0 of the radius, its texture repeated 8 times round.
    BlowModelSpec spec{C,   {40.0f * s, 0.0f, 40.0f * s}, 0.0f, WithAlpha(K, 0xFF), WithAlpha(K, 0),
                       {0.0f, 0.0f, 8.0f, 1.0f}, 0.5, 32, 0.3f, 1.0f, "effect06"};
    spec.layer = 2;
    if (CEffectModel* disc = BlowModel(spec, false)) {
      const float none[3] = {0.0f, 0.0f, 0.0f};
      // The band shrinks to nothing, so it closes in on the centre.
      ModelScaleTo(disc, none, EaseSquare);
      ModelWindow(disc, 0.3f, 1.0f);
      // Splits K, which is 0x00RRGGBB here, into fractions: a byte of 0x64 gives 100 / 255, about
      // 0.39.
      const float r = static_cast<float>((K >> 16) & 0xFF) / 255.0f, g = static_cast<float>((K >> 8) & 0xFF) / 255.0f,
                  b = static_cast<float>(K & 0xFF) / 255.0f;
      disc->model.SetRingColor(r, g, b, 0.0f, r, g, b, 1.0f, EaseLinear);
      disc->faceCamera = 1;
      disc->depthTest = 0;
    }
    PlayEffectSound("ef082", 100, 0.0);
    return true;
  }
  if (crossed(step, 4.5)) {
    const std::uint32_t opaque = WithAlpha(K, 0xFF);
    for (int j = 0; j < 2; ++j) {
      const float f = j == 0 ? 1.0f : 4.0f;
      if (CBillboard* bar = WorldEndPart("ball_02", Template(C, 120.0f * s, f * s, opaque), 2, 1.0)) {
        SizeTo(bar, 120.0f * s, 0.0f, EaseLinear);
        Delay(bar, 1.0);
      }
    }
    for (int j = 0; j < 2; ++j) {
      // Both glows wait 1.0. The first, 15 s in size, only fades; the second starts at 30 s,
      // widens to 36 s and flattens to a line.
      const float g = j == 0 ? 1.0f : 2.0f;
      if (CBillboard* glow = WorldEndPart("ball_03", Template(C, 15.0f * s * g, 15.0f * s * g, opaque), 2, 1.0)) {
        Delay(glow, 1.0);
        if (j == 0) Envelope(glow, 0.0f, 0.2f);
        else SizeTo(glow, 36.0f * s, 0.0f, EaseLinear);
      }
    }
    if (CBillboard* core = WorldEndPart("ball_03", Template(C, 0.0f, 0.0f, opaque), 2, 1.0)) {
      SizeTo(core, 30.0f * s, 30.0f * s, EaseLinear);
      // The core needs just 0.1, so it swells before the delayed bars and glows appear.
      Delay(core, 0.1);
    }
    SpawnBillboardFast("circle_17", C, 0.6, 60.0f * s, WithAlpha(K, 0xC8), 2);
    SpawnBillboardFast("ring00", C, 2.0, 50.0f * s, WithAlpha(second, 0x64), 2);
    PlayEffectSound("ef933", 100, 0.1);
    return true;
  }
  if (crossed(step, 5.5)) {
    new CScreenFade(WithAlpha(second, 0xFF), 1.5, 0.333, 0.666);
    return true;
  }
  // False ends the effect. The branches above return true, so this line decides only in updates
  // without an event.
  return t < 6.5;
}

}  // namespace efEffect

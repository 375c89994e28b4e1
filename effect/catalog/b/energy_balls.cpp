// The galaxy ball with its gathering motes, turning discs, lightning and
// burst; the energy ball and the magma that their owners keep.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/field_marks.h"
#include "effect/dispatch/in_place.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_sound.h"
#include "effect/engine/lightning.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "render/texture.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_blows;

namespace detail_energy_balls {

constexpr float kQuarterPi = 0.7853982f;
constexpr float kDiscSize[4] = {1.0f, 0.8f, 1.0f, 1.2f};
// Indexed by disc together with kDiscSize. Zero means the disc gets no rotation tween; a negative
// value turns it the other way.
constexpr float kDiscSpin[4] = {0.0f, 1.0f, -0.8f, 0.6f};
constexpr double kBoltLife = 0.4;

// A direction from two draws below one, the second the azimuth.
D3DXVECTOR3 BallDirection() {
  float d[3];
  DirectionBelowOne(d);
  return D3DXVECTOR3(d[0], d[1], d[2]);
}

// Gives 4 to 7 segments. The cast to unsigned keeps the remainder from being negative: a draw of
// -1 gives 3, hence 7 segments.
int BoltSegments() { return 4 + static_cast<int>(static_cast<std::uint32_t>(varune::global_int_draw()) % 4u); }

// Pointed ends apply to both kinds of bolt. Only a themed bolt has its texture replaced, and it
// keeps the one it has if the load fails.
void BoltTexture(::CLightningVolt* bolt, bool themed) {
  bolt->pointedEnds = 1;
  if (!themed) return;
  D3DTexture* t = nullptr;
  if (LoadEffectTexture(t, "thunder_04")) {
    bolt->SetTexture(t);
    t->Release();
  }
}

// Multiplies before dividing so that integer rounding loses little: 160 times 4/6 gives 106, while
// dividing first would give 104. The fraction must not exceed one, or the alpha may no longer fit
// its byte.
std::uint32_t AlphaTimes(std::uint32_t argb, std::uint32_t num, std::uint32_t den) {
  return (((argb >> 24) * num / den) << 24) | (argb & 0x00FFFFFFu);
}

}  // namespace detail_energy_balls

using namespace detail_energy_balls;

// Lays four discs on one centre, each starting at size zero and turned a further 45 degrees. The
// colours array must hold four entries, one per disc. Disc 0 has its own texture and kind and does
// not spin.
void SpawnGalaxyDiscs(const float centre[3], float S, float g, float h, double life, const std::uint32_t colours[4],
                      std::uint8_t visible, double startElapsed) {
  for (int i = 0; i < 4; ++i) {
    const float turn = static_cast<float>(i) * kQuarterPi;
    CBillboard* b = NewBillboard(i == 0 ? "circle_02" : "galaxy01", Template(centre, 0.0f, 0.0f, colours[i], turn),
                                 i == 0 ? 2 : 5, life);
    if (!b) continue;
    const float to[2] = {S * kDiscSize[i], S * kDiscSize[i]};
    const float extra[2] = {g, 0.0f};
    b->channels[CHANNEL_SIZE].Set(LerpValue2Early, EaseLinear, to, extra, 2);
    if (kDiscSpin[i] != 0.0f) {
      // A spin of 1 adds 4 pi, two full turns over the disc's life. The value -0.8 gives 1.6 turns
      // backwards and 0.6 gives 1.2 forwards. Adding turn keeps the disc's starting angle out of
      // the amount it rotates.
      const float end = kDiscSpin[i] * 4.0f * kBlowPi + turn;
      b->channels[CHANNEL_ROTATION].Set(LerpValue1, EaseLinear, &end, nullptr, 1);
    }
    Envelope(b, 0.0f, h);
    b->depthTest = visible;
    // Gives the disc the age its owner already has, so that both run out together.
    b->elapsed = startElapsed;
  }
}

// ---- the galaxy ball ----

CGalaxyBall::CGalaxyBall(const float centre_[3], double duration_, float size_, std::uint8_t variant_, double delay)
    : CCatalogEffect(16, -delay, 1), duration(duration_), size(size_), variant(variant_) {
  std::copy(centre_, centre_ + 3, centre);
  Preload({"circle_02", "galaxy01", "thunder_04"});
}

bool CGalaxyBall::Update(double dt) {
  const double E = elapsed;
  const double step = EmitterStep(*this, dt);
  // True only in the update that crosses 0.01, so the discs are made once. With E = 0.02 and a
  // step of 0.0167 the previous time was 0.0033 and it fires; at the next update the previous time
  // is 0.02 and it does not.
  if (E >= 0.01 && E - step < 0.01) {
    static const std::uint32_t kBlue[4] = {0xC8000000u, 0xB46464C8u, 0xB4643296u, 0xB43232C8u};
    static const std::uint32_t kGold[4] = {0xC8000000u, 0xB4FFD700u, 0xA0C86432u, 0x8C969632u};
    SpawnGalaxyDiscs(centre, size, grow, fadeFrom, duration, variant == 1 ? kBlue : kGold, 0, E);
  }
  // Bolts stop 0.2 before the fade point. As each lives 0.4, the last ones reach about 0.2 past it
  // instead of crackling on to the end.
  if (E < fadeFrom * duration - 0.2) {
    // While the ball grows, u runs from 0 to 1. The bolt scale k goes from 0.05 to 0.35 of size,
    // and the period shrinks from 0.3 to 0.15, so lightning gets larger and twice as frequent. For
    // size 5, k ends at 1.75.
    const double u = std::min(1.0, E / (grow * duration));
    const float k = static_cast<float>((0.05 + 0.3 * u) * size);
    const double period = 0.3 - 0.15 * u;
    for (int n = ticks(Span(*this), period); n > 0; --n) {
      const D3DXVECTOR3 d = BallDirection();
      // Start, end and midpoint lie on one ray from the centre, from 0.5 to 2.2 times k, so the
      // bolts point outward. The first of each three has full width and the other two half.
      const float A[3] = {centre[0] + 0.5f * k * d.x, centre[1] + 0.5f * k * d.y, centre[2] + 0.5f * k * d.z};
      const float Z[3] = {centre[0] + 2.2f * k * d.x, centre[1] + 2.2f * k * d.y, centre[2] + 2.2f * k * d.z};
      const float M[3] = {(A[0] + Z[0]) / 2.0f, (A[1] + Z[1]) / 2.0f, (A[2] + Z[2]) / 2.0f};
      for (int b = 0; b < 3; ++b) {
        const float spread = (1.8f + 0.4000001f * Unit()) * k;
        auto* bolt = new ::CLightningVolt(A, M, Z, b == 0 ? k : 0.5f * k, kBoltLife, spread, BoltSegments());
        BoltTexture(bolt, variant == 0);
      }
    }
  }
  return E < duration;
}

// Schedules the whole show in one call, with delays and negative elapsed values instead of a
// controlling object. Motes gather first, the ball appears at B, and the burst strikes at D.
void SpawnGalaxyBall(const float P[3], int variant, float s, double T) {
  const bool blue = variant == 1;
  const float C[3] = {P[0], P[1] + 12.0f, P[2]};
  const std::uint32_t mote = blue ? 0xB46450DCu : 0xB4C8B450u;
  const std::uint32_t c = blue ? 0xF06464C8u : 0xA0969632u;
  const std::uint32_t cHalf = AlphaTimes(c, 1, 2);
  const std::uint32_t cTwo = AlphaTimes(c, 4, 6);
  // B is when the ball appears, q the gap between motes, and D the burst. For T = 3 they are 0.7,
  // 0.02 and 2.7, so D is 0.9 of T.
  const double B = T / 3.0 * 0.7;
  const double q = T / 150.0;
  const double D = B + 100.0 * q;
  PlayEffectSound("ef075", 100, 0.0);
  PlayEffectSound("ef104", 100, 0.0);
  PlayEffectSound("ef077", 100, 0.0);
  PlayEffectSound("ef940", 100, B + 0.1);
  for (const char* cue : {"ef146b", "ef930", "ef931", "ef933"}) PlayEffectSound(cue, 100, D);
  for (int i = 0; i < 100; ++i) {
    const float reach = (5.0f + 2.5f * Unit()) * s;
    const D3DXVECTOR3 d = BallDirection();
    const float at[3] = {C[0] + reach * d.x, C[1] + reach * d.y, C[2] + reach * d.z};
    const float w = (0.3f + 0.3f * Unit()) * s;
    CBillboard* b = NewBillboard("ball_05", Template(at, w, w, mote), 5, B);
    if (!b) continue;
    // Each mote travels for B after starting at q times i. For T = 3 the last starts at 1.98 and
    // arrives at 2.68, just before the burst, so changing the count of 100 upsets that fit.
    MoveTo(b, C, EaseSquare);
    Envelope(b, 0.2f, 0.98f);
    b->depthTest = 0;
    Delay(b, q * i);
  }
  // The core sits at P itself, while the ball, the motes and the flashes are centred on C, 12
  // units above.
  if (CPrimitive* core = NewPrimitive("ball_05", Template(P, 0.0f, 0.0f, c), 5, T)) {
    const float to[2] = {7.5f * s, 7.5f * s};
    const float extra[2] = {0.6f, 0.0f};
    core->channels[CHANNEL_SIZE].Set(LerpValue2Early, EaseLinear, to, extra, 2);
    Envelope(core, 0.6f, 0.98f);
    Delay(core, B);
  }
  new CGalaxyBall(C, T, 5.0f * s, blue ? 1 : 0, B);
  for (int i = 0; i < 3; ++i)
    DelayModel(SpawnTexturedModel(C, blue ? 0xC84B4BDCu : 0xC8DC644Bu, 32.0f * s, blue ? 0xC8644B96u : 0xC8964B4Bu, 0.3f,
                                  0.5),
               D + 0.05 * i);
  for (std::uint32_t colour : {0x78FFFFFFu, cHalf}) {
    auto* gather = new CConcentrate(C, colour, 5, static_cast<double>(0.15f), static_cast<double>(0.005f), 24.0f * s, 0.2f);
    gather->elapsed = -D;
  }
  for (int j = 0; j < 8; ++j) {
    for (int k = 0; k < 2; ++k) {
      // Sixteen ground points on two circles: k = 0 gives radius 10 at multiples of 45 degrees, k
      // = 1 gives radius 20 turned by 22.5. For j = 1, k = 1 the angle is 67.5 degrees. The radii
      // do not scale with s.
      const float a = (static_cast<float>(j) + 0.5f * static_cast<float>(k)) * kBlowPi / 4.0f;
      const float r = (0.5f * static_cast<float>(k) + 0.5f) * 20.0f;
      const float G[3] = {P[0] + r * std::cos(a), P[1], P[2] + r * std::sin(a)};
      // The bolt's middle point is raised 8.4 above the ground point, so the arc runs outward from
      // C and then drops onto G.
      const float H[3] = {G[0], G[1] + 8.4f, G[2]};
      // One draw per ground point, shared by its bolts, ring and thunder ball so that they strike
      // together while the points themselves differ.
      const double d = D + 0.2 * EffectRandom();
      for (int n = 0; n < 3; ++n) {
        const float spread = (1.8f + 0.4000001f * Unit()) * 1.5f * s;
        auto* bolt = new ::CLightningVolt(C, H, G, n == 0 ? 1.5f * s : 0.75f * s, 0.7, spread, BoltSegments());
        BoltTexture(bolt, !blue);
        bolt->elapsed = -d;
      }
      if (CBillboard* ring = SpawnBillboard("circle_11", G, 0.7, 9.0f * s, cTwo, 5)) Delay(ring, d);
      if (CThunderBall* ball = CThunderBall::Create(G, 9.0f * s, 1.2f * s, blue ? 1 : 0, 1.1)) ball->elapsed = -d;
    }
  }
}

// ---- the energy ball and the magma ----

bool UpdateEnergyBall(CEnergyBall& ball, double) {
  // Keeps no state of its own and returns true each time, so it does not end the effect; that is
  // left to the owner.
  const float* P = ball.position;
  const float S = ball.scale;
  std::uint32_t mote = 0xB432C832u;
  static const std::uint32_t kGreen[4] = {0xC8000000u, 0xB464FA14u, 0xA0145014u, 0x8C32C832u};
  const std::uint32_t* discs = kGreen;
  static const std::uint32_t kRed[4] = {0xC8000000u, 0xB4C85032u, 0xA0C83232u, 0x8CC86432u};
  static const std::uint32_t kGold[4] = {0xC8000000u, 0xB4FFD700u, 0xA03C3C14u, 0x8CC86432u};
  static const std::uint32_t kPurple[4] = {0xC8000000u, 0xB4C86496u, 0xA028143Cu, 0x8C643296u};
  static const std::uint32_t kBlue[4] = {0xC8000000u, 0xB487CDEBu, 0xA03232C8u, 0x8C6464C8u};
  // A subKind without a case keeps the green mote and discs set above.
  switch (ball.subKind) {
    case 1: mote = 0xC6C85032u, discs = kRed; break;
    case 4: mote = 0xB4C86432u, discs = kGold; break;
    case 5: mote = 0xC6C86496u, discs = kPurple; break;
    case 7: mote = 0xB46464C8u, discs = kBlue; break;
    default: break;
  }
  for (int n = ticks(Span(ball), 0.02); n > 0; --n) {
    // Motes start at a multiple of 0.3 S: a draw of 0.5 gives 5 times that, or 1.5 S from the
    // centre. They are drawn in over 0.4, one every 0.02, so about twenty are in flight.
    const float q = 0.3f * S;
    const float reach = (4.0f + 2.0f * Unit()) * q;
    const D3DXVECTOR3 d = BallDirection();
    const float at[3] = {P[0] + reach * d.x, P[1] + reach * d.y, P[2] + reach * d.z};
    const float w = (0.3f + 0.3f * Unit()) * q;
    CBillboard* b = NewBillboard("ball_05", Template(at, w, w, mote), 5, 0.4);
    if (!b) continue;
    MoveTo(b, P, EaseSquare);
    Envelope(b, 0.2f, 0.98f);
    b->depthTest = 1;
  }
  // A new set of discs every 0.25, each living 0.5, so two sets overlap and one covers the other's
  // fading.
  for (int n = ticks(Span(ball), 0.25); n > 0; --n) SpawnGalaxyDiscs(P, S, 0.45f, 0.55f, 0.5, discs, 1, 0.0);
  return true;
}

// Like the energy ball, it emits on ticks and returns true each time, so it runs until its owner
// ends it.
bool UpdateMagma(CMagma& magma, double) {
  const float* P = magma.position;
  const float s = magma.scale;
  // Speed factor that is 1 at a scale of 9; it drives both the sideways and the upward throw.
  const float g = 2.0f * s / 18.0f;
  for (int n = ticks(Span(magma), 0.1); n > 0; --n) {
    SpawnFlatPrimitive("circle_02", P, 0.5, 0.7f * 1.7f * s, 0xFFC89664u, 5);
    SpawnFlatPrimitive("circle_02", P, 0.5, 0.7f * 1.7f * s, 0xC8000000u, 2);
    for (int i = 0; i < 8; ++i) {
      const float w = (0.1f + 0.4f * Unit()) * 0.7f * s;
      // Alpha from 140 to 254, which stays within one byte for the shift below.
      const std::uint32_t a = 140u + varune::global_xorshift_next() % 115u;
      const double life = 0.8 + 0.39999999999999991 * EffectRandom();
      const D3DXVECTOR3 d = BallDirection();
      const float K = 5.0f - 4.0f * Unit();
      const float M = (2.0f + Unit()) * g;
      const float up = (20.0f + 20.0f * Unit()) * g;
      CBillboard* b = NewBillboard("ball_02", Template(P, w, w, (a << 24) | 0xC86432u), 5, life);
      if (!b) continue;
      // The upward part dominates: at g = 1 and draws of 0.5, up is 30 while K times the direction
      // adds at most 3 either way. The fall below is not scaled by g, so larger magma throws its
      // drops higher.
      const float v[3] = {K * d.x * M, K * d.y + up, K * d.z * M};
      const float fall[3] = {0.0f, -30.0f, 0.0f};
      Ballistic(b, v, fall, EaseLinear);
      Envelope(b, 0.0f, 0.7f);
      b->depthTest = 1;
    }
  }
  return true;
}

}  // namespace efEffect

// Byako's bolts: the strikes and the single element bolt.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/catalog_b.h"
#include "effect/catalog/b/fields.h"
#include "effect/catalog/b/large_spells.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_sound.h"
#include "effect/engine/lightning.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"

namespace efEffect {

using namespace detail_blows;

namespace detail_byako {

// A travel time the head can run in; anything else arrives at once.
bool ByakoRuns(double travel) { return travel > 0.0 && std::isfinite(travel); }

void ByakoSounds(std::initializer_list<const char*> names, double delay) {
  for (const char* name : names) PlayEffectSound(name, 100, delay);
}

}  // namespace detail_byako

using namespace detail_byako;

// Each variant gives the beam, glow and spark colours; an unlisted number falls back to the green
// set. Update replaces the spark colour's alpha with a drawn one.
ByakoColours ByakoPalette(int variant) {
  switch (variant) {
    case 1: return {0xC8B42828u, 0x78FF3C28u, 0xA0B45050u};
    case 4: return {0xC88C8C28u, 0x78C8C828u, 0xA08C8C50u};
    case 5: return {0xC87828B4u, 0x78B43CFFu, 0xA07850B4u};
    case 7: return {0xC82828C8u, 0x783C3CFFu, 0xA05050C8u};
    default: return {0xC828A028u, 0x7828DC28u, 0xA050A050u};
  }
}

// Only stores the path. The beam waits for the first Update, so a caller can still set elapsed
// below zero after construction to delay the bolt.
CByako::CByako(const float start_[3], const float end_[3], float width_, int variant_, double travel_)
    : travel(travel_), width(width_), variant(variant_) {
  std::copy(start_, start_ + 3, start);
  std::copy(start_, start_ + 3, head);
  std::copy(end_, end_ + 3, end);
  Preload({"beam_00", "par01", "ball_02"});
}

bool CByako::Update(double) {
  const ByakoColours colours = ByakoPalette(variant);
  const double E = elapsed;
  // The beam and its glow are made once. If the allocation fails, the whole frame is skipped, so
  // the head cannot advance or arrive without a beam having been tried.
  if (!beam) {
    const float w = 0.7f * width;
    auto* made = new (std::nothrow) CEffectBeam(colours.beam, 1, 1.6f * w, linger, 1.0f);
    if (!made) return true;  // tried again next frame
    beam = made;
    beamLife = made->LifeToken();
    D3DTexture* t = nullptr;
    if (LoadEffectTexture(t, "beam_00")) {
      beam->SetTexture(t);
      t->Release();
    }
    beam->uMin = 0.0f;
    beam->uMax = 0.25f;
    beam->AddPoint(head);
    beam->finished = 0;
    BillboardParam p = Template(head, 6.0f * w, 6.0f * w, colours.glow);
    p.uv[0] = 0.0f;
    p.uv[1] = 0.5f;
    p.uv[2] = 0.5f;
    p.uv[3] = 1.0f;
    // The glow must outlast a flight of any length, so its life is practically endless here; the
    // arrival branch below gives it its real end.
    auto* glow = new CBillboard(p, 5, static_cast<double>(FLT_MAX));
    if (LoadEffectTexture(t, "par01")) {
      glow->SetTexture(t);
      t->Release();
    }
    glow->depthTest = 0;
    beam->heads.push_back(glow);
    beam->depthTest = 0;
  }
  // The beam is its own effect: once it has gone the bolt no longer feeds it.
  CEffectBeam* live = beamLife.expired() ? nullptr : beam;
  // The fraction of the path covered: with travel 0.1, an elapsed 0.04 gives 0.4. A travel time
  // that cannot run gives 1, so the bolt arrives in this update.
  const float f = ByakoRuns(travel) ? static_cast<float>(E / travel) : 1.0f;
  if (!arrived && f < 1.0f) {
    for (int i = 0; i < 3; ++i) head[i] = start[i] + (end[i] - start[i]) * f;
  } else {
    // On arrival the glow gets linger seconds more, and its fade is set by the share of that new
    // life already spent: elapsed 0.1 with linger 0.3 gives 0.1 / 0.4 = 0.25. The glow is reached
    // through the live beam only, since it belongs to the beam's heads.
    if (!arrived && live && !live->heads.empty() && live->heads.front()) {
      CBillboard* glow = live->heads.front();
      glow->life = E + linger;
      const float in = 0.0f, out = static_cast<float>(E / (E + linger));
      glow->channels[CHANNEL_ALPHA].Set(FadeAlpha, EaseLinear, &in, &out, 1);
    }
    arrived = 1;
    // A frame rarely ends exactly on the arrival, so the head is put on the end point and the
    // beam's last point lies there.
    std::copy(end, end + 3, head);
  }
  if (live) live->AddPoint(head);
  // At most one spark per frame, even when a long frame spans several of these 1/45 s ticks.
  if (ticks(Span(*this), 0.022222222222222223) != 0) {
    const double L = 0.4 + 0.19999999999999996 * EffectRandom();
    const float k = (1.0f + 2.0f * Unit()) * width;
    const std::uint32_t alpha = 100u + BlowX() % 60u;
    const float a = kTwoPi * UnitBelowOne();
    const float radius = 3.0f * Unit() * width;
    const float X[3] = {head[0] + radius * std::cos(a), head[1], head[2] + radius * std::sin(a)};
    const float drop = (8.0f + 4.0f * Unit()) * width;
    if (CBillboard* spark = NewBillboard("ball_02", Template(X, k, k, WithAlpha(colours.spark, alpha)), 5, L)) {
      const float to[3] = {X[0], X[1] - drop, X[2]};
      MoveTo(spark, to, EaseSquare);
    }
  }
  // Ends the bolt in the frame it arrives, after its last beam point and spark; the beam carries
  // on as an effect of its own.
  return !arrived;
}

// Thirty strikes 0.075 s apart. The size s scales the discs, bolts and explosions, but not the 20
// unit radius they are scattered over.
void SpawnByakoStrikes(const float P[3], float s) {
  for (int i = 0; i < 30; ++i) {
    const double d = 0.075 * i;
    const float a = kTwoPi * Unit();
    // The square root spreads the strikes evenly over the disc's area; a plain factor would crowd
    // them at the centre.
    const float r = 20.0f * std::sqrt(Unit());
    const float G[3] = {P[0] + r * std::cos(a), P[1], P[2] + r * std::sin(a)};
    const float T[3] = {G[0] + 5.0f, G[1] + 20.0f, G[2]};
    if (CPrimitive* disc = NewPrimitive("ball_05", Template(G, 0.0f, 0.0f, 0xF0C85032u), 5, 2.0)) {
      const float to[2] = {7.0f * s, 7.0f * s}, early[2] = {0.5f, 0.0f};
      disc->channels[CHANNEL_SIZE].Set(LerpValue2Early, EaseLinear, to, early, 2);
      Envelope(disc, 0.5f, 0.95f);
      disc->depthTest = 1;
      Delay(disc, d);
    }
    // The negative clock holds each bolt back for 1 s after its disc. With i = 2, d is 0.15: the
    // bolts start at 1.15, and with their 0.1 travel they land at 1.25, when the explosion starts.
    for (int k = 0; k < 2; ++k) (new CByako(T, G, 2.0f * s, 1, 0.1))->elapsed = -(d + 1.0);
    if (i % 2 == 0) ByakoSounds({"ef044", "ef082", "ef933"}, d + 1.0);
    (new CExplosion(G, i % 3 == 0, 0.3f, 1, 8.0f * s))->elapsed = -(d + 1.1);
  }
  for (int j = 0; j < 3; ++j) ByakoSounds({"ef077", "ef147", "ef148"}, 0.9 * j);
  ByakoSounds({"ef104"}, 0.0);
}

void SpawnByakoBolt(const float P[3], const float Q[3], float s, int element, double travel) {
  struct {
    std::uint32_t a, b, c;
  } colours;
  // These colours serve only the sparks and flashes at P; the bolts look up their own in
  // ByakoPalette by the same element number.
  switch (element) {
    case 1: colours = {0xC8C86432u, 0x00C83232u, 0x00C86432u}; break;
    case 4: colours = {0xC8969632u, 0x00502814u, 0x00969632u}; break;
    case 5: colours = {0xC8C86496u, 0x0028143Cu, 0x00C86496u}; break;
    case 7: colours = {0xC86464C8u, 0x003232C8u, 0x006464C8u}; break;
    default: colours = {0xC864FA14u, 0x00145014u, 0x0064FA14u}; break;
  }
  for (int i = 0; i < 3; ++i) {
    const double t = 0.07 * i;
    SpawnHitSparks(P, colours.a, 0.1f, 13.499999f, 1.0, t);
    SpawnFlash(P, colours.c, 18.75f, colours.b, 0.2, t);
  }
  for (int k = 0; k < 2; ++k) new CByako(P, Q, 1.2f, element, travel);
  ByakoSounds({"ef044", "ef082", "ef933"}, 0.0);
  // The burst lands when the bolts arrive (at once for a travel time they
  // cannot run).
  SpawnElementExplosion(Q, element, s, ByakoRuns(travel) ? travel : 0.0);
}

}  // namespace efEffect

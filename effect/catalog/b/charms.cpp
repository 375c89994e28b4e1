// The paper charms of the charm skills: each effect flies its own "fuda"
// charm and draws it itself; the strike, the burst and the heart bloom.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/bombs.h"
#include "effect/catalog/b/heals.h"
#include "effect/engine/effect_sound.h"
#include "effect/engine/lightning.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_blows;

namespace {

// This is 6 pi, three whole turns. A charm that has turned by the full amount looks the same as at
// its starting rotation, so resetting the angle on arrival causes no visible jump.
constexpr float kCharmTurns = 18.849556f;
// Half width of the charm for a half height of 1; MakeCharm multiplies it by h to keep the
// picture's proportions.
constexpr float kCharmWidth = 0.335365862f;

void CharmLerp(const float a[3], const float b[3], float f, float out[3]) {
  for (int k = 0; k < 3; ++k) out[k] = a[k] + (b[k] - a[k]) * f;
}

// u = elapsed / T capped at 1; a total of 0 or less (or not finite) counts
// as arrived.
float CharmFraction(double elapsed, double total) {
  // The test is written as a negated comparison so that a NaN total also counts as arrived. An
  // infinite total needs the second check, since dividing by it would hold the fraction at 0 and
  // the charm would never move.
  if (!(total > 0.0) || !std::isfinite(total)) return 1.0f;
  return static_cast<float>(std::min(1.0, elapsed / total));
}

// A billboard of the charms' composites: attached, textured, not depth
// tested, growing from nothing to `to` by t and fading (in, out).
CBillboard* CharmGlow(const char* texture, const float at[3], float to, std::uint32_t colour, double life, int kind,
                 float in, float out) {
  CBillboard* b = NewBillboard(texture, Template(at, 0.0f, 0.0f, colour), kind, life);
  if (!b) return nullptr;
  SizeTo(b, to, to, EaseLinear);
  Envelope(b, in, out);
  b->depthTest = 0;
  return b;
}

}  // namespace

// ---- the shared charm ----

CHakutoCharm::CHakutoCharm() : CCatalogEffect(2, 0.0, 3) {}

// The effect is the sole owner of the charm made in MakeCharm, so nothing else may delete it.
CHakutoCharm::~CHakutoCharm() { delete charm; }

// Derived constructors call this once. It stores a new charm over the pointer without deleting an
// earlier one, so a second call must free the first. The life passed in should cover the whole
// effect, flight and landing together.
void CHakutoCharm::MakeCharm(const float at[3], float h, float rotation, double life, bool primitive) {
  const BillboardParam p = Template(at, kCharmWidth * h, h, 0xFFFFFFFFu, rotation);
  if (primitive) {
    const float up[3] = {0.0f, 1.0f, 0.0f};
    charm = new CPrimitive(p, 2, 0, up, 0, life);
  } else {
    charm = new CBillboard(p, 2, life);
  }
  D3DTexture* t = nullptr;
  // The reference obtained by the load is given up once the charm has been handed the texture. If
  // the load fails, the charm still exists and flies, but no texture is set on it.
  if (LoadEffectTexture(t, "fuda")) {
    charm->SetTexture(t);
    t->Release();
  }
  const float in = 0.0f, out = 0.95f;
  charm->channels[CHANNEL_ALPHA].Set(FadeAlpha, EaseLinear, &in, &out, 1);
}

// The charm's clock is advanced here by hand, while the effect's own is left alone. When the
// update mask blocks effects the step is 0, and derived classes must use this returned value, not
// dt, in their crossing tests: with a step of 0 no threshold counts as crossed, so nothing fires
// while blocked.
double CHakutoCharm::StepCharm(double dt) {
  const double step = (updateMask & EffectUpdateMask) ? dt : 0.0;
  if (charm) {
    charm->elapsed += step;
    charm->Update(step);
  }
  return step;
}

// Call it after StepCharm, as every Update here does, so that the path of the effect has the last
// word on where the charm is drawn.
void CHakutoCharm::PlaceCharm(const float at[3]) {
  if (charm) std::copy(at, at + 3, charm->current.position);
}

bool CHakutoCharm::Draw() {
  using varune::graphic::render_state_guard_t;
  render_state_guard_t lighting(D3DRS_LIGHTING, FALSE);
  varune::graphic::world_transform_guard_t world;
  if (!charm) return true;
  if (charm->kind == 6) {
    // With these factors the picture already on screen is multiplied by one minus the source
    // colour: white texels darken it to black and black ones leave it alone. Both guards must stay
    // in scope until DrawDirect returns.
    render_state_guard_t src(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    render_state_guard_t dest(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
    charm->DrawDirect();
  } else {
    charm->DrawDirect();
  }
  return true;
}

// ---- the lightning charm ----

CHakutoGourai::CHakutoGourai(const float start_[3], const float end_[3], float rotation_, double flight,
                             double strike, float h_)
    : total(flight + strike), h(h_), rotation(rotation_) {
  // Share of the total time spent flying: 0.6 s of flight and 0.4 s of strike give 0.6. A total of
  // 0 counts as all flight, which avoids the division.
  flightFraction = total != 0.0 ? static_cast<float>(flight / total) : 1.0f;
  std::copy(start_, start_ + 3, start);
  std::copy(end_, end_ + 3, end);
  Preload({"fuda", "ball_02", "ball_05", "circle_11"});
  MakeCharm(start, h, rotation, total, true);
}

void CHakutoGourai::PlaceAt(float u, float out[3]) const {
  const float a = flightFraction;
  // For u from 0 up, passing this test means a is above 0, so the division holds even for a charm
  // with no flight time.
  if (u < a) {
    CharmLerp(start, end, u / a, out);
  } else {
    std::copy(end, end + 3, out);
  }
}

bool CHakutoGourai::Update(double dt) {
  const double step = StepCharm(dt);
  const float u = CharmFraction(elapsed, total);
  const float a = flightFraction;
  float at[3];
  PlaceAt(u, at);
  if (charm) {
    PlaceCharm(at);
    // A fraction of 1 or more leaves no turn to spread.
    const float f = a < 1.0f ? (u - a) / (1.0f - a) : 0.0f;
    // The turn after landing follows the cube of f, so it starts slowly and ends fast: halfway
    // through the strike the charm has made only an eighth of its three turns. In flight it keeps
    // its given angle.
    charm->current.rotation = u < a || !(a < 1.0f) ? rotation : rotation + kCharmTurns * f * f * f;
  }

  // Bolts crackling round the charm, thicker once it has landed.
  const bool flying = u < a;
  const float w = (h / 3.0f) * (flying ? 1.0f : 1.0f + 2.0f * (u - a));
  const double period = flying ? 0.02 : 0.15;
  // Counts the period marks passed in the frame before this one, so the bolts trail by one step.
  // With a step of 0.04, elapsed 0.09 and period 0.02 it is trunc(2.5) - trunc(0.5) = 2. A step of
  // 0 gives none.
  const int n = static_cast<int>(std::trunc((elapsed - step) / period) - std::trunc((elapsed - 2.0 * step) / period));
  for (int k = 0; k < n; ++k) {
    // Bolts owed by a long frame are spread along the path, one period apart, instead of all
    // starting at the same spot. The cap keeps them from going past the end point.
    const double tk = total > 0.0 ? std::min(1.0, (elapsed - step + k * period) / total) : 1.0;
    float q[3];
    PlaceAt(static_cast<float>(tk), q);
    for (int i = 0; i < 3; ++i) {
      // The two angles are drawn into named values to fix their order, because the order in which
      // function arguments are evaluated is unspecified.
      const float e = Unit() * kTwoPi;
      const float b = Unit() * kTwoPi;
      float d[3];
      BlowDirection(e, b, d);
      float p[3], mid[3];
      BlowAdd3(p, q, d, 2.0f * w);
      CharmLerp(q, p, 0.5f, mid);
      const float amplitude = (1.8f + 0.4f * Unit()) * w;
      const int segments = 4 + varune::global_int_draw() % 4;
      auto* bolt = new ::CLightningVolt(q, mid, p, (i == 0 ? 1.0f : 0.5f) * w, 0.4, amplitude, segments);
      bolt->pointedEnds = 1;
    }
  }

  // The strike, once, in the frame that reaches a T.
  const double T = total;
  const double strikeAt = static_cast<double>(a) * T;
  // The step comparison finds the frame that crosses the landing time, and bit 0 of `passed` keeps
  // the strike from being spawned again should that time be crossed twice.
  if (elapsed >= strikeAt && elapsed - step < strikeAt && !(passed & 1)) {
    passed |= 1;
    // D0 is the time left after landing and D1 is 0.9 of it. For a 0.4 s strike the glows grow
    // over 0.4 s, while the large bolts, ring and thunder ball wait about 0.36 s.
    const double D0 = T * (1.0 - a);
    const float W = 3.0f * h;
    const float* E = end;
    // The ground point takes a fixed height of 0.1 whatever the height of the end point, so these
    // parts assume a floor near y = 0.
    const float G[3] = {E[0], 0.1f, E[2]};
    CharmGlow("ball_02", E, 1.2f * W, 0x64000000u, D0, 2, 0.8f, 0.9f);
    CharmGlow("ball_05", E, W, 0xF06464C8u, D0, 5, 0.8f, 0.9f);
    if (CPrimitive* ground = NewPrimitive("ball_05", Template(G, 0.0f, 0.0f, 0xF06464C8u), 5, 1.2 * D0)) {
      SizeTo(ground, 2.0f * W, 2.0f * W, EaseLinear);
      Envelope(ground, 0.8f, 0.9f);
      // Unlike the two glows above, the ground disc is depth tested, so nearer scenery can cover
      // it.
      ground->depthTest = 1;
    }
    const double D1 = 0.8999999761581421 * D0;
    const float top[3] = {E[0], E[1] + 0.1f, E[2]};
    float mid[3];
    CharmLerp(top, G, 0.5f, mid);
    for (int i = 0; i < 3; ++i) {
      auto* bolt = new ::CLightningVolt(top, mid, G, (i == 0 ? 1.2f : 0.6f) * h, 1.0, 0.0f, 0);
      bolt->pointedEnds = 1;
      bolt->elapsed = -D1;
    }
    if (CBillboard* ring = SpawnBillboard("circle_11", G, 0.7, 20.8f * h, 0x646464C8u, 5)) ring->elapsed = -D1;
    if (CThunderBall* ball = CThunderBall::Create(G, 9.6f * h, 1.2f, 1, 1.1)) ball->elapsed = -D1;
    PlayEffectSound("ef104", 100, 0.0);
    PlayEffectSound("ef153", 100, 0.1 * D1);
    PlayEffectSound("ef146b", 100, D1);
    PlayEffectSound("ef931", 100, D1);
    PlayEffectSound("ef930b", 100, D1);
  }
  return elapsed < T;
}

// ---- the plain charm ----

CHakutoAttack::CHakutoAttack(const float start_[3], const float end_[3], float rotation, double time, float h_)
    : total(time), h(h_) {
  std::copy(start_, start_ + 3, start);
  std::copy(end_, end_ + 3, end);
  MakeCharm(start, h, rotation, total, true);
}

// Nothing is spawned on arrival, so the returned step is not needed. A time of 0 puts the charm at
// its end point and ends the effect in the same update.
bool CHakutoAttack::Update(double dt) {
  StepCharm(dt);
  float at[3];
  CharmLerp(start, end, CharmFraction(elapsed, total), at);
  PlaceCharm(at);
  return elapsed < total;
}

// ---- the burst charm ----

CHakutoHold::CHakutoHold(const float start_[3], const float end_[3], float rotation_, double flight_, double hold_,
                         float h_)
    : total(flight_ + hold_), flight(flight_), hold(hold_), h(h_), rotation(rotation_) {
  flightFraction = total != 0.0 ? static_cast<float>(flight / total) : 1.0f;
  std::copy(start_, start_ + 3, start);
  std::copy(end_, end_ + 3, end);
  Preload({"fuda", "circle_02", "ball_05", "circle_11", "smoke_00"});
  MakeCharm(start, h, rotation, total, false);
}

bool CHakutoHold::Update(double dt) {
  const double step = StepCharm(dt);
  const float f = CharmFraction(elapsed, flight);
  float at[3];
  CharmLerp(start, end, f, at);
  PlaceCharm(at);
  // The three turns are spread evenly over the flight, unlike the lightning charm, which turns
  // only after landing. From arrival on the angle is the given one.
  if (charm) charm->current.rotation = elapsed < flight ? rotation + kCharmTurns * f : rotation;

  if (elapsed >= flight && elapsed - step < flight && !(passed & 1)) {
    passed |= 1;
    const float W = 2.0f * h;
    const double B = hold;
    // The burst starts at four fifths of the hold. With a hold of 1 s the rings start 0.8, 0.95
    // and 1.1 s after landing, so the last begins after this effect has ended; the spawned parts
    // run on their own clocks and must not depend on it.
    const double later = 0.8 * B;
    CharmGlow("circle_02", end, 2.4f * W, 0x64FFFFFFu, B, 6, 0.5f, 0.9f);
    CharmGlow("ball_05", end, 2.0f * W, 0xF0C86432u, B, 5, 0.5f, 0.9f);
    for (int i = 0; i < 3; ++i) {
      CBillboard* ring = NewBillboard("circle_11", Template(end, W, W, 0x28C86432u), 5, 0.6);
      if (!ring) continue;
      SizeTo(ring, 1.6f * W, 1.6f * W, EaseLinear);
      Envelope(ring, 0.0f, 0.7f);
      ring->depthTest = 0;
      ring->elapsed = -(later + 0.15 * i);
    }
    for (int i = 0; i < 60; ++i) {
      const float size = BlowU(0.8f, 1.2f) * W;
      CBillboard* puff =
          SpawnRisingSmoke(end, (i & 1) ? 0xA0C86432u : 0xA0969632u, 0.6, size, 0, 0.0, 5.0f, 2);
      // Puffs start 0.01 s apart, the sixtieth 0.59 s after the first, with even and odd ones
      // alternating between the two colours.
      if (puff) puff->elapsed = -(later + 0.01 * i);
    }
    auto* smoke = new CSmoke(end, 2.0f * W, 0xC8969632u, nullptr, 0.015, 1.0f, 0.0f);
    smoke->elapsed = -later;
    auto* fail = new CBatFailItem(end, 0xA0C86432u, 0x78C86432u, W / 3.0f, 0.8f);
    fail->elapsed = -(later + 0.2);
    PlayEffectSound("ef075", 100, 0.0);
    PlayEffectSound("ef064", 100, later);
    PlayEffectSound("ef098", 100, later);
  }
  return elapsed < total;
}

// ---- the heart bloom ----

CHakutoSexy::CHakutoSexy(const float start_[3], const float end_[3]) {
  std::copy(start_, start_ + 3, start);
  std::copy(end_, end_ + 3, end);
  MakeCharm(start, h, rotation, total, false);
  // MakeCharm has just set white and a size based on h. Initial and current values are overwritten
  // together so that they agree, and the height becomes 1 whatever h is.
  charm->initial.color = charm->current.color = 0xFFFFA0F0u;
  charm->initial.size[0] = charm->current.size[0] = kCharmWidth;
  charm->initial.size[1] = charm->current.size[1] = 1.0f;
}

bool CHakutoSexy::Update(double dt) {
  StepCharm(dt);
  const float u = CharmFraction(elapsed, total);
  float at[3];
  CharmLerp(start, end, u, at);
  PlaceCharm(at);
  if (charm) charm->current.rotation = elapsed < total ? rotation + kCharmTurns * u : rotation;
  return elapsed < total;
}

void CHakutoSexy::Burst(const float centre[3], float R) {
  for (int i = 0; i < 80; ++i) {
    // The step is pi / 20, so eighty points make two full laps, starting on the negative x side of
    // the centre. Point 40 falls on point 0 again, 0.8 s later.
    const float t = static_cast<float>(i) * 0.157079637f + 3.1415927f;
    const float o[3] = {std::cos(t) * R, 0.0f, std::sin(t) * R};
    const float at[3] = {centre[0] + o[0], centre[1] + o[1], centre[2] + o[2]};
    // Only the first point of the ring gets charms: three copies on the same path, 0.05 s apart.
    if (i == 0) {
      for (int j = 0; j < 3; ++j) {
        auto* charm = new CHakutoSexy(centre, at);
        charm->elapsed = -0.05 * j;
      }
    }
    // The bloom runs round the ring from 0.3 s to 1.88 s, and six hearts and a flash at each point
    // share its delay.
    const double delay = 0.3 + 0.02 * i;
    for (int k = 0; k < 6; ++k) {
      const float w = 0.4f + BlowU(0.0f, 0.2f);
      const float spin = BlowU(-0.2f, 0.2f);
      CBillboard* heart = NewBillboard("heart_01", Template(at, w, w, 0xC8C86496u, spin), 5, 0.4);
      if (!heart) continue;
      const float e = Unit() * kTwoPi;
      const float b = Unit() * kTwoPi;
      float d[3];
      BlowDirection(e, b, d);
      float to[3];
      // Each heart flies 6 units in a random direction, a distance that does not follow R.
      BlowAdd3(to, at, d, 6.0f);
      MoveTo(heart, to, EaseRoot2);
      SizeTo(heart, 3.0f * w, 3.0f * w, EaseLinear);
      Envelope(heart, 0.1f, 0.8f);
      heart->depthTest = 0;
      heart->elapsed = -delay;
    }
    SpawnFlash(at, 0xC86496u, 3.5f, 0xC86496u, 0.5, delay);
  }
  PlayEffectSound("ef037", 100, 0.0);
  PlayEffectSound("ef044", 100, 0.0);
  // These cues wait 0.3 s so that they sound with the first hearts; the two above go with the
  // charms' departure.
  for (const char* cue : {"ef071", "ef075", "ef108", "ef112", "ef70z2"}) PlayEffectSound(cue, 100, 0.3);
}

}  // namespace efEffect

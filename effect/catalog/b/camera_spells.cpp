// The camera spells: the iceberg, the catastrophe and the tempest.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/fire.h"
#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/large_spells.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_sound.h"
#include "effect/engine/lightning.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "render/field/field_map.h"
#include "render/field/field_model.h"
#include "render/mesh_hierarchy.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_blows;

namespace detail_camera_spells {

constexpr int kSpellMeshFile = 27;  // mesh\effect\<name>.x
// Holds no alpha; its uses pass through SpellAlpha, which adds one.
constexpr std::uint32_t kIceRgb = 0x6464C8u;

void SpellSounds(std::initializer_list<const char*> names, int slot = 100) {
  for (const char* name : names) PlayEffectSound(name, slot, 0.0);
}

// Null when no model was loaded. The iceberg and tempest constructors return early in that case,
// and their Update then ends the effect on this null.
CModel* SpellModel(const EffectFieldModel& holder) { return holder.map ? holder.map->model : nullptr; }

// Scaled by (sx, sy, sz), then moved to the position; animation 0; one
// update so that its frames stand posed before the first draw.
void PlaceSpellModel(EffectFieldModel& holder, const float scale[3], const float at[3]) {
  CModel* m = SpellModel(holder);
  if (!m) return;
  D3DXMATRIX world, move;
  D3DXMatrixScaling(&world, scale[0], scale[1], scale[2]);
  D3DXMatrixTranslation(&move, at[0], at[1], at[2]);
  D3DXMatrixMultiply(&world, &world, &move);
  m->SetMatrix(world);
  if (m->object) SetEffectMeshAnimation(m->object, 0, 0.0);
  m->Update(0.0, holder.map);
}

// A random direction from two draws below one (the second the elevation).
void SpellDirection(float out[3]) {
  const float a = UnitBelowOne() * kTwoPi, b = UnitBelowOne() * kTwoPi;
  BlowDirection(a, b, out);
}

// Draws an alpha from 160 to 239, which advances the shared random sequence by one step.
std::uint32_t SpellAlpha(std::uint32_t rgb) { return WithAlpha(rgb, 160u + BlowX() % 80u); }

// A vertical drift: a negative amount sinks the billboard, a positive one lifts it.
void SpellDrift(CBillboard* b, float by, EaseFunction ease) {
  const float v[3] = {0.0f, by, 0.0f};
  b->channels[CHANNEL_POSITION].Set(DriftValue3, ease, v, nullptr, 3);
}

// The turn that carries (0, 1, 0) onto the direction towards the camera.
D3DXMATRIX TurnToCamera() {
  const float* look = CEffectScene::Get().viewDir;
  D3DXVECTOR3 c(-look[0], -look[1], -look[2]);
  const float n = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
  if (n > 0.0f) c = D3DXVECTOR3(c.x / n, c.y / n, c.z / n);
  // This is the cross product of (0, 1, 0) and c, so its length is the sine of the angle between
  // them.
  D3DXVECTOR3 axis(c.z, 0.0f, -c.x);
  const float length = std::sqrt(axis.x * axis.x + axis.z * axis.z);
  float phi;
  // With c along the vertical the cross product vanishes and cannot be normalised. Any horizontal
  // axis then serves, with half a turn when c points down and none otherwise; a view of no length
  // also ends here, with no turn.
  if (length < 0.000001f) {
    axis = D3DXVECTOR3(-1.0f, 0.0f, 0.0f);
    phi = c.y < 0.0f ? kBlowPi : 0.0f;
  } else {
    // The arcsine only reaches a quarter turn, so a c pointing below the horizon takes the
    // supplement: c = (0, -0.6, 0.8) gives a length of 0.8, an arcsine of about 53 degrees and a
    // turn of about 127. The clamp keeps a length rounded above 1 from producing a NaN.
    phi = std::asin(std::min(length, 1.0f));
    if (c.y < 0.0f) phi = kBlowPi - phi;
    axis = D3DXVECTOR3(axis.x / length, 0.0f, axis.z / length);
  }
  D3DXMATRIX M;
  D3DXMatrixRotationAxis(&M, &axis, phi);
  return M;
}

// Where a piece thrown `reach` from P lands: a direction turned up (y ≥ 0),
// then onto the camera's side.
void SpellLanding(const float P[3], float reach, const D3DXMATRIX& M, float out[3]) {
  float d[3];
  SpellDirection(d);
  // Folding y upwards before the turn is what keeps the result on the camera's side, because M
  // carries +y onto the direction towards the camera.
  const D3DXVECTOR3 v(reach * d[0], std::fabs(reach * d[1]), reach * d[2]);
  D3DXVECTOR3 e;
  D3DXVec3TransformNormal(&e, &v, &M);
  out[0] = P[0] + e.x;
  out[1] = P[1] + e.y;
  out[2] = P[2] + e.z;
}

// Marks of T passed on a clock that went from `before` to `after` (the
// tempest's late clock: taken from the frame's own ends, so that no mark
// falls between two frames by rounding).
int MarksBetween(double before, double after, double T) {
  if (!std::isfinite(before) || !std::isfinite(after)) return 0;
  // Counts the multiples of T in (before, after]: from 1.39 to 1.61 with T = 0.2 the floors are 6
  // and 8, so two marks. A clock that stands still or runs backwards gives 0, and the cap bounds
  // both the cast and the caller's loop.
  const double n = std::floor(after / T) - std::floor(before / T);
  if (!(n > 0.0)) return 0;
  return n >= 10000.0 ? 10000 : static_cast<int>(n);
}

// The space stone thrown by the catastrophe and the tempest, its model
// chosen by one raw step.
void ThrowSpaceStone(const float scale[3], const float from[3], float rise, float spin, double life) {
  // The model is drawn before the stone is made and the sound after it; swapping these steps would
  // change the random sequence for what follows.
  const char* name = BlowX() % 2u == 0u ? "effect\\space_stone01" : "effect\\space_stone02";
  new CCatasStone(name, scale, from, rise, spin, life);
  SpellSounds({BlowX() % 2u == 0u ? "ef073" : "ef060"});
}

}  // namespace detail_camera_spells

using namespace detail_camera_spells;

// ---- iceberg ----

CIceberg::CIceberg(const float position_[3], const float scale[3], float size_)
    : size(size_), frostRadius(70.0f * scale[0]), shardHeight(60.0f * scale[1]) {
  std::copy(position_, position_ + 3, position);
  Preload({"circle_11", "cross_00", "cross_01", "ball_02", "ice_04", "ice_05", "effect06"});
  // If loading fails, no sound plays and the first Update ends the effect.
  if (!LoadEffectFieldModel(model, "ice04", kSpellMeshFile, true)) return;
  if (model.alphaLow != 1.0f || model.alphaHigh != 1.0f) model.SetAlpha(1.0f);
  PlaceSpellModel(model, scale, position);
  SpellSounds({"ef077b"});
}

// The stages run on elapsed: a flash at 0.5, frost climbing until 1.27, a burst at the top at 2.0,
// rings over the top from 2.7 to 3.5, the shattering at 4.9 with streaks until 5.5, and the end at
// 6.8. The stages share one random sequence, so their order in the code matters too.
bool CIceberg::Update(double dt) {
  if (!SpellModel(model) || elapsed >= 6.8) return false;
  const double E = elapsed;
  const float r = size, S = 30.0f * r, H = shardHeight, F = frostRadius;
  const float* P = position;
  const float Q[3] = {P[0], P[1] + H, P[2]};
  if (crossed(Span(*this), 0.5)) {
    SpawnBillboardFast("circle_11", P, 1.0, 0.8f * S, 0xFF6464C8u, 5);
    SpawnTexturedModel(P, 0xA0643296u, 0.7f * S, 0xFF6464C8u, 1.0f, 1.2);
    SpawnTexturedModel2(P, 0xA0643296u, 1.6f * S, 0xFF6464C8u, 1.0f, 1.2);
    // Two bars that start with no length on one axis and stretch along it, turned by 45 degrees to
    // form an X. With size 1, S is 30 and the first goes from 12 by 0 to 12 by 48.
    const float bars[2][4] = {{0.4f * S, 0.0f, 0.4f * S, 1.6f * S}, {0.0f, 0.4f * S, 1.6f * S, 0.4f * S}};
    for (const auto& bar : bars) {
      CBillboard* b = NewBillboard("cross_01", Template(P, bar[0], bar[1], 0xFF6464C8u, 0.7853982f), 5, 1.0);
      if (!b) continue;
      b->depthTest = 0;
      SizeTo(b, bar[2], bar[3], EaseRoot2);
      Envelope(b, 0.1f, 0.8f);
    }
    SpellSounds({"ef933", "ef075", "ef805"});
  }
  // The frost: each tick at its own time sets its own level.
  if (E >= 0.0 && E - dt < 1.27) {
    const int n = ticks(Span(*this), 0.01);
    for (int j = 0; j < n; ++j) {
      const double t = E - dt + 0.01 * j;
      // The cube makes the frost climb slowly at first: halfway, at t = 0.635, u is only 0.125. In
      // the first frame t can be slightly negative; the whole exponent then gives a small negative
      // u and not a NaN.
      const float u = static_cast<float>(std::pow(t / 1.27, 3.0));
      const float g = 1.0f + u * r;
      // Climbs from 10 r below the position to the top of the berg. With r = 1, H = 60 and u =
      // 0.125 the level is 1.25 below the position.
      const float level[3] = {P[0], P[1] - 10.0f * r + (H + 10.0f * r) * u, P[2]};
      {
        const double L = 1.0 + 0.19999999999999996 * EffectRandom();
        const float z = (0.5f + 0.5f * Unit()) * g;
        const float rotation = kTwoPi * Unit();
        const std::uint32_t colour = SpellAlpha(kIceRgb);
        float d[3];
        SpellDirection(d);
        float at[3];
        BlowAdd3(at, level, d, 10.0f * g * Unit());
        if (CBillboard* b = NewBillboard("cross_00", Template(at, z, z, colour, rotation), 5, L)) {
          SpellDrift(b, -(4.0f + 2.0f * Unit()) * z, EaseSquare);
          const float in = 0.0f, out = 1.0f;
          b->channels[CHANNEL_ALPHA].Set(FadeAlpha, EaseFlicker, &in, &out, 1);
        }
      }
      // Two soft balls per tick, the second drawn up to twice as large and in the ice colour.
      for (int c = 1; c <= 2; ++c) {
        const double L = 1.0 + 0.19999999999999996 * EffectRandom();
        const float z = (0.5f + Unit()) * g * static_cast<float>(c);
        const std::uint32_t colour = SpellAlpha(c == 1 ? 0x643296u : kIceRgb);
        float d[3];
        SpellDirection(d);
        float at[3];
        BlowAdd3(at, level, d, 6.0f * g * Unit());
        if (CBillboard* b = NewBillboard("ball_02", Template(at, z, z, colour), 5, L))
          SpellDrift(b, -(4.0f + 2.0f * Unit()) * z, EaseSquare);
      }
    }
  }
  if (crossed(Span(*this), 2.0)) {
    SpawnTexturedModel(Q, 0xA0643296u, 3.5999999f * S, 0xFF6464C8u, 1.0f, 0.5);
    SpawnBillboardFast("circle_11", Q, 0.7, 2.0f * S, 0xFF6464C8u, 5);
    // The casts pass the float values widened; the double literals 0.15 and 0.005 would differ
    // slightly.
    new CConcentrate(Q, 0x786464C8u, 5, static_cast<double>(0.15f), static_cast<double>(0.005f), 40.0f * r, 0.3f);
    SpellSounds({"ef051", "ef093", "ef095"});
  }
  if (crossed(Span(*this), 2.7)) SpawnBillboardFast("circle_11", Q, 0.7, 1.5f * S, 0xFF6464C8u, 5);
  if (E >= 2.7 && E < 3.5) {
    for (int n = ticks(Span(*this), 0.05); n > 0; --n) {
      const float theta = kTwoPi * UnitBelowOne();
      // Without a square root the rings gather towards the centre of the top.
      const float d = Unit() * F;
      const float at[3] = {P[0] + d * std::cos(theta), P[1] + H, P[2] + d * std::sin(theta)};
      SpawnBillboardFast("circle_11", at, 0.7, (0.9f + 0.6f * Unit()) * S, 0xFF6464C8u, 5);
      SpellSounds({"ef933"});
    }
  }
  if (crossed(Span(*this), 2.9)) SpellSounds({"ef806"});
  if (E >= 2.9 && E < 3.7)
    for (int n = ticks(Span(*this), 0.05); n > 0; --n) SpellSounds({"ef005"});
  if (crossed(Span(*this), 4.9)) {
    const float Q2[3] = {P[0], P[1] + 3.0f * r, P[2]};
    // Three copies start 0.05 s apart, the last at 0.1.
    for (int i = 0; i < 3; ++i)
      DelayModel(SpawnTexturedModel(Q2, 0xC8643296u, 64.0f * r, 0xC86464C8u, 0.3f, 0.5), 0.05 * i);
    for (std::uint32_t colour : {0x78FFFFFFu, 0x786464C8u})
      new CConcentrate(Q2, colour, 5, static_cast<double>(0.15f), static_cast<double>(0.005f), 48.0f * r, 0.2f);
    // Taken once for both loops below, so shards and chips fly towards the camera as it stands in
    // this frame, even if it turns later.
    const D3DXMATRIX M = TurnToCamera();
    for (int i = 0; i < 64; ++i) {
      const double Ls = 0.7 + 0.40000000000000013 * EffectRandom();
      const float z = (2.0f + 2.0f * Unit()) * r;
      const float reach = 50.0f * r * (0.7f + 0.59999996f * Unit());
      float to[3];
      SpellLanding(P, reach, M, to);
      const float alpha = 0.7f + 0.19999999f * Unit();
      auto* shard = Attach(new CBBAfter(Template(P, z, z, 0x006464C8u), 5, Ls), "cross_00");
      // The draws in this loop body are finished before this test, so a refused shard does not
      // shift the random values of the next ones.
      if (!shard) continue;
      shard->spawnInterval = 0.10000000149011612;
      // The pieces a shard leaves live a third as long as the shard itself: 0.3 s for a life of
      // 0.9.
      shard->afterLife = Ls / 3.0;
      MoveTo(shard, to, EaseRoot2);
      // The template's colour has an alpha of 0, so the shard shows only through this track, which
      // flickers towards a drawn level between 0.7 and 0.9.
      shard->channels[CHANNEL_ALPHA].Set(LerpValue1, EaseFlicker, &alpha, nullptr, 1);
    }
    for (int i = 0; i < 64; ++i) {
      const bool quarter = varune::global_int_draw() % 2 == 1;
      const double Lc = 0.9 + 0.4999999999999999 * EffectRandom();
      const float z = (4.0f + 4.0f * Unit()) * r;
      const float reach = 65.0f * r * (0.7f + 0.59999996f * Unit());
      const float rotation = kTwoPi * Unit();
      BillboardParam p = Template(P, z, z, SpellAlpha(kIceRgb), rotation);
      if (quarter) {
        // Picks one quarter of the picture but never the lower left one: a draw of 2 becomes 3,
        // which gives u and v from 0.5 to 1. The lower right quarter therefore comes up twice as
        // often as each of the other two.
        std::uint32_t q = BlowX() % 3u;
        if (q == 2u) q = 3u;
        p.uv[0] = static_cast<float>(q % 2u) / 2.0f;
        p.uv[1] = static_cast<float>(q / 2u) / 2.0f;
        p.uv[2] = p.uv[0] + 0.5f;
        p.uv[3] = p.uv[1] + 0.5f;
      } else {
        p.uv[0] = p.uv[1] = 0.5f;
        p.uv[2] = p.uv[3] = 1.0f;
      }
      float to[3];
      SpellLanding(P, reach, M, to);
      // A turn between minus and plus half a circle over the chip's life, drawn before the null
      // test to keep the sequence steady.
      const float spin = kTwoPi * Unit() - kBlowPi;
      CBillboard* chip = NewBillboard(quarter ? "ice_05" : "ice_04", p, 5, Lc);
      if (!chip) continue;
      MoveTo(chip, to, EaseRoot2);
      chip->channels[CHANNEL_ROTATION].Set(DriftValue1, EaseLinear, &spin, nullptr, 1);
      Envelope(chip, 0.1f, 0.8f);
    }
    SpellSounds({"ef093", "ef095", "ef376"});
    SpellSounds({"ef382"}, 95);
    SpellSounds({"ef806"});
  }
  // Streaks rise from the centre outwards.
  if (E >= 4.9 && E - dt < 5.5) {
    const int n = ticks(Span(*this), 0.01);
    for (int j = 0; j < n; ++j) {
      const double t = E - dt + 0.01 * j;
      // The clamp is for the frame that crosses 4.9: its first ticks can lie before that moment,
      // and a negative v would make the square root a NaN.
      const float v = std::max(0.0f, static_cast<float>((t - 4.9) / 0.6));
      // The reach grows fast and then slows: at t = 5.05, v is 0.25 and the streaks already extend
      // to half the frost radius.
      const float rho = std::sqrt(v) * F;
      for (int c = 1; c <= 2; ++c) {
        const double L = 0.7 + 0.10000000000000009 * EffectRandom();
        const float w = (2.0f + 2.0f * Unit()) * static_cast<float>(c);
        const std::uint32_t colour = SpellAlpha(kIceRgb);
        float d[3];
        SpellDirection(d);
        float at[3];
        BlowAdd3(at, P, d, Unit() * rho);
        CBillboard* b = NewBillboard("ball_02", Template(at, 0.4f * w, w, colour), 5, L);
        if (!b) continue;
        SpellDrift(b, (2.0f + 2.0f * Unit()) * w, EaseLinear);
        SizeTo(b, 0.1f * w, 5.0f * w, EaseLinear);
        Envelope(b, 0.1f, 0.7f);
      }
    }
  }
  // Repeated each frame from 6.2 until the end, which does no harm since clearing a cleared flag
  // changes nothing.
  if (E >= 6.2) SpellModel(model)->flags &= ~ModelFlag::Update;
  return true;
}

// ---- catastrophe ----

CCatastrophe::CCatastrophe(const float position_[3], float size_) : size(size_) {
  std::copy(position_, position_ + 3, position);
  Preload({"explo_16"});
}

bool CCatastrophe::Update(double dt) {
  const double E = elapsed;
  const float r = size;
  const float* P = position;
  if (E < 4.4) {
    for (int n = ticks(Span(*this), 0.03); n > 0; --n) {
      const double T = 3.0 * (0.8 + 0.3999999999999999 * EffectRandom());
      const float w = (1.2f + 0.5999999f * Unit()) * r;
      const float k = (0.7f + 0.7f * Unit()) * w;
      const float h = 22.5f * k;
      const float a = kTwoPi * UnitBelowOne();
      const float q = 45.0f * r * std::sqrt(Unit());
      // The stone starts h below the ground, by its own vertical scale, and its rise adds h back.
      // With k = 1 it starts 22.5 below and is given a rise of 135, 112.5 of it above the
      // position.
      const float from[3] = {P[0] + q * std::cos(a), P[1] - h, P[2] + q * std::sin(a)};
      const float spin = 7.539823f * Unit() - 3.7699115f;
      const float scale[3] = {w, k, w};
      ThrowSpaceStone(scale, from, h + 112.5f, spin, T);
    }
  }
  if (E >= 0.55 && E < 6.0) {
    for (int n = ticks(Span(*this), 0.1); n > 0; --n) {
      const double L = 0.5 + 0.4 * EffectRandom();
      const float a = 45.0f * r * (0.2f + 0.2f * Unit());
      const float b = 45.0f * r * (0.4f + 0.4f * Unit());
      const float theta = kTwoPi * UnitBelowOne();
      const float d = 45.0f * r * Unit();
      const float at[3] = {P[0] + d * std::cos(theta), P[1], P[2] + d * std::sin(theta)};
      // The counter is a member, so the flag alternates from impact to impact across frames as
      // well.
      SpawnFireImpact(at, (bursts & 1) != 0, a, b, L, 1);
      for (int i = 0; i < 3; ++i) {
        const float t2 = kTwoPi * UnitBelowOne();
        // The three extra blasts spread evenly over a disc of 54 r, wider than the 45 r of the
        // impacts.
        const float d2 = 54.000004f * r * std::sqrt(Unit());
        const float blast[3] = {P[0] + d2 * std::cos(t2), P[1], P[2] + d2 * std::sin(t2)};
        SpawnExplosionSprite(blast, 1, 45.0f * r * (0.2f + 0.2f * Unit()), 1.0, 0.0);
      }
      ++bursts;
      SpellSounds({BlowX() % 2u == 0u ? "ef061" : "ef803"});
    }
  }
  // The frame's start is tested, so the marks at 2 and 4 sound, while the one at 6 could only do
  // so in a frame longer than 1.5 s.
  if (E - dt < 4.5)
    for (int n = ticks(Span(*this), 2.0); n > 0; --n) SpellSounds({"ef077b", "ef147", "ef148"});
  return E < 7.5;
}

// ---- tempest ----

CTempest::CTempest(const float position_[3], float size_) : size(size_) {
  std::copy(position_, position_ + 3, position);
  if (!LoadEffectFieldModel(model, "eftest_tornad", kSpellMeshFile, true)) return;
  // Starts invisible; Update shows it once the first 0.8 s are over.
  model.SetAlpha(0.0f);
  const float scale[3] = {size, size, size};
  PlaceSpellModel(model, scale, position);
  const float dx = model.boundsMax[0] - model.boundsMin[0], dz = model.boundsMax[2] - model.boundsMin[2];
  // Half the diagonal of the model's footprint, scaled: bounds of 3 by 4 at size 2 give 5. The
  // lightning in Update is placed within this radius.
  extent = std::sqrt(dx * dx + dz * dz) / 2.0f * size;
  height = (model.boundsMax[1] - model.boundsMin[1]) * size;
  SpellSounds({"ef077b"});
}

bool CTempest::Update(double dt) {
  if (!SpellModel(model) || elapsed >= 7.0) return false;
  const double E = elapsed;
  if (E < 0.8) return true;
  // The late clock starts at 0.8 on elapsed. Both ends of the frame are shifted the same way, so
  // the tests below can see which marks the frame passed.
  const double Ep = E - 0.8, EpBefore = (E - dt) - 0.8;
  const float* P = position;
  // The frame that reaches 0.8 gets past the early return above, so this mark is not lost.
  if (crossed(Span(*this), 0.8)) SpellSounds({"ef117b", "ef940b"});
  if (crossed(Span(*this), 3.1333333333333337)) SpellSounds({"ef077b"});
  if (crossed(Span(*this), 4.3)) SpellSounds({"ef940b"});
  if (crossed(Span(*this), 5.466666666666667)) SpellSounds({"ef077b"});
  // Shown from the top down, held, then gone from the bottom up.
  if (Ep < 2.0) {
    // The lower edge trails the upper by 2: at Ep = 1 the band is -0.5 to 1.5, and at Ep = 2 it is
    // 1 to 3, where the full alpha takes over. The closing branch mirrors this, so Ep = 6 gives
    // the same band as Ep = 1.
    const float top = static_cast<float>(0.5 * Ep) * 3.0f;
    model.SetGradient(top - 2.0f, top);
  } else if (Ep < 5.0) {
    model.SetAlpha(1.0f);
  } else {
    const float top = static_cast<float>(0.5 * (7.0 - Ep)) * 3.0f;
    model.SetGradient(top - 2.0f, top);
  }
  // Runs in the frame whose late clock goes from below 0.7 to 0.7 or beyond, which is 1.5 on
  // elapsed.
  if (EpBefore < 0.7000000000000001 && 0.7000000000000001 <= Ep) CFieldFade::Create(1.0, 0.0f, 0.0);
  if (Ep >= 1.4000000000000001 && Ep < 4.8999999999999995) {
    for (int n = MarksBetween(EpBefore, Ep, 0.2); n > 0; --n) {
      const float theta = kTwoPi * UnitBelowOne();
      // Keeps the strikes between 0.1 and 0.7 of the extent, clear of the very centre.
      const float rho = 0.7f * extent - 0.6f * extent * Unit();
      const float G[3] = {P[0] + rho * std::cos(theta), P[1], P[2] + rho * std::sin(theta)};
      const float top[3] = {G[0], G[1] + height, G[2]};
      const float mid[3] = {G[0], G[1] + 0.5f * height, G[2]};
      // Two volts share the same three points, one half as wide as the other.
      for (float width : {1.0f, 0.5f}) new ::CLightningVolt(top, mid, G, width, 0.7, 0.0f, 0);
    }
  }
  if (Ep < 3.5) {
    // These ticks run on the effect's own clock, unlike the lightning's marks; only the limit of
    // 3.5 is on the late clock, so the stones stop at 4.3 on elapsed.
    for (int n = ticks(Span(*this), 0.1); n > 0; --n) {
      const double T = 3.0 * (0.8 + 0.3999999999999999 * EffectRandom());
      const float f = 0.6f + 0.29999995f * Unit();
      const float k = (0.7f + 0.7f * Unit()) * f;
      const float h = 40.0f * k;
      const float theta = kTwoPi * UnitBelowOne();
      // The outer limit is itself drawn between 48 and 80, so stones thin out towards the rim.
      // Neither it nor the stones' scale follows the tempest's size.
      const float q = 80.0f - 32.0f * Unit();
      const float m = std::sqrt(Unit());
      const float from[3] = {P[0] + m * q * std::cos(theta), P[1] - h, P[2] + m * q * std::sin(theta)};
      const float spin = 7.539823f * Unit() - 3.7699115f;
      const float scale[3] = {f, k, f};
      ThrowSpaceStone(scale, from, h + 120.0f, spin, T);
    }
  }
  return true;
}

}  // namespace efEffect

// The shear hit, the falling strike, the music note, the gale column, the
// upward burst and the big explosion.
#include "effect/catalog/b/strikes.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "effect/catalog/a/fire.h"
#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/sword_skills.h"
#include "effect/dispatch/in_place.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/tracks.h"
#include "render/field/field_map.h"
#include "render/field/field_model.h"

namespace efEffect {

using namespace detail_blows;

namespace detail_strikes {

const float kStrikeUp[3] = {0.0f, 1.0f, 0.0f};

void StrikeSounds(std::initializer_list<const char*> names) {
  for (const char* name : names) PlayEffectSound(name, 100, 0.0);
}

void StrikeRing(const char* texture, const float at[3], float size, std::uint32_t colour, double delay) {
  // The life of 0.4 s and layer 5 are fixed for both ring textures. A billboard that could not be
  // made is passed over, so callers need no check.
  if (CBillboard* b = SpawnBillboard(texture, at, 0.4, size, colour, 5)) Delay(b, delay);
}

// Shared by both shear hits. The two colour arguments reach only the explosions and the hit
// sparks; the ground model, the spark shower and the flashes of CShearHit keep their own colours.
void ShearHitParts(const float position[3], float s, std::uint32_t explosion, std::uint32_t sparks) {
  SpawnTexturedModel(position, 0xFFC86432u, 1.8f * s, 0x3C6464C8u, 1.0f, 0.5);
  // Puff size, start radius, end radius.
  new CExplode(position, 0.3f * s, true, explosion, 1, false, 0.4, 0.3f * s, 0.0f);
  // The explosion before this one draws its puffs in from 0.3 s to the centre, while this one,
  // with larger puffs, keeps the same radius from start to end.
  new CExplode(position, 0.5f * s, true, explosion, 1, false, 0.4, 0.3f * s, 0.3f * s);
  SpawnSparkShower(position, 0u, s);
  SpawnHitSparks(position, sparks, 0.3f, 1.2f * s, 1.0, 0.0);
  new CShearHit(position, kStrikeUp, 0.2f * s);
}

}  // namespace detail_strikes

using namespace detail_strikes;

// ---- shear hit ----

CShearHit::CShearHit(const float position_[3], const float direction_[3], float z_) : z(z_) {
  std::copy(position_, position_ + 3, position);
  std::copy(direction_, direction_ + 3, direction);
  Preload({"recite_0"});
  StrikeSounds({"ef073", "ef060", "ef061", "ef704", "ef803"});
}

bool CShearHit::Update(double) {
  const struct {
    std::uint32_t colour;
    float uv[4];
    double life;
    int kind;
    float end;
  } kFlashes[] = {{0xA0C83232u, {0.5f, 0.5f, 1.0f, 1.0f}, 0.4, 5, 7.5f},
                  {0xA0C83232u, {0.0f, 0.5f, 0.5f, 1.0f}, 0.27999999523162844, 5, 12.0f},
                  {0x3CFFFFFFu, {0.5f, 0.5f, 1.0f, 1.0f}, 0.4, 6, 12.0f}};
  for (const auto& f : kFlashes) {
    BillboardParam p = Template(position, 0.0f, 0.0f, f.colour);
    std::copy(f.uv, f.uv + 4, p.uv);
    CBillboard* b = NewBillboard("recite_0", p, f.kind, f.life);
    if (!b) continue;
    // The end sizes are multiples of z, which the spawn functions set to 0.2 s. A hit with s = 5
    // has z = 1, and its flashes open from nothing to 7.5, 12 and 12.
    SizeTo(b, f.end * z, f.end * z, EaseRoot2);
    Envelope(b, 0.0f, 0.7f);
    b->depthTest = 0;
  }
  SpawnSparkSpray(position, 0xC83232u, 8.0f * z);
  // Returning false ends the effect after this first update, so the flashes are spawned once and
  // then live out their own times.
  return false;
}

void SpawnShearHit(const float position[3], float s) { ShearHitParts(position, s, 0x8CC85032u, 0xC8C86432u); }

void SpawnShearHitGreen(const float position[3], float s) { ShearHitParts(position, s, 0x8C32C832u, 0xC832C832u); }

// ---- falling strike ----

bool UpdatePilmStrike(CPilmStrike& e, double dt) {
  (void)dt;
  // The derived values are taken once, in the first update, so later changes to scale or angle do
  // not reach them. A scale of 14 gives a model scale of 2.
  if (!e.placed) {
    e.placed = 1;
    e.modelScale = e.scale / 7.0f;
    e.smokeSize = e.scale;
    e.startAngle = e.angle + 3.1415927f;
  }
  CModel* model = e.model.map ? e.model.map->model : nullptr;
  if (!model) return false;
  const double T = e.elapsed;
  const double T1 = e.fallTime, T2 = e.squashTime, T3 = e.fadeTime;
  // The end is tested before anything is posed, so the fade below divides only while T is still
  // short of the total.
  if (T >= T1 + T2 + T3) return false;
  const float f = static_cast<float>(std::min(1.0, T / T1));
  // f runs from 0 to 1 during the fall and then stays at 1, so the height drops at a steady rate
  // and the model rests at position[1]. The turn below uses the same f and stops on landing.
  const float y = e.position[1] + (1.0f - f) * e.dropHeight;
  const float S = e.modelScale;
  float sx = S, sy = S;
  // The squash takes the first 70% of T2, and the model stands still for the rest. The sine goes
  // from 0 to 1 and back: halfway, c = 1 makes the model twice as wide and half as high, and at
  // both ends it has its plain scale, so there is no jump.
  if (T >= T1 && T < T1 + 0.7 * T2) {
    const float c = static_cast<float>(std::sin((T - T1) / (0.7 * T2) * 3.141592653589793));
    sx = S * (1.0f + c);
    sy = S * (0.5f * (1.0f - c) + 0.5f);
  }
  D3DXMATRIX scaling, turn, move;
  D3DXMatrixScaling(&scaling, sx, sy, sx);
  D3DXMatrixRotationY(&turn, e.startAngle + f * e.turn);
  D3DXMatrixTranslation(&move, e.position[0], y, e.position[2]);
  // The order matters with row vectors: scale, then turn about the model's own axis, then move.
  // Moving first would swing the model round the world's origin and stretch its position.
  // D3DXMatrixMultiply allows its output to be one of its inputs, as in the second product.
  D3DXMatrixMultiply(&e.world, &scaling, &turn);
  D3DXMatrixMultiply(&e.world, &e.world, &move);
  model->SetMatrix(e.world);
  if (T >= T1 + T2) e.model.SetAlpha(static_cast<float>(1.0 - (T - T1 - T2) / T3));
  // The flag makes the landing happen once, in the first update at or past T1, however far past it
  // the clock has stepped.
  if (T >= T1 && !e.landed) {
    e.landed = 1;
    const float s = e.smokeSize;
    const float raised[3] = {e.position[0], e.position[1] + 0.175f * s, e.position[2]};
    for (int i = 0; i < 2; ++i) {
      auto* smoke = new CSmoke(raised, 0.7f * s, 0xA0F0F0F0u, nullptr, 0.015, 1.0f, 0.0f);
      // Unlike a delay, a positive elapsed time starts the cloud 0.4 s into its life, so smoke is
      // already there at the moment of landing.
      smoke->elapsed = 0.4;
    }
    for (int i = 0; i < 2; ++i)
      DelayModel(SpawnTexturedModel2(e.position, 0x506464C8u, 2.0f * s, 0x64C85032u, 1.0f, 0.7), 0.07 * i);
    StrikeSounds({"ef060", "ef061", "ef803"});
  }
  return true;
}

// ---- assorted ----

CBillboard* SpawnMusicNote(const float position[3], int n, float s) {
  const float target[3] = {position[0], position[1] + (2.0f * Unit() - 1.0f) * s, position[2]};
  const float size = BlowU(0.8f, 1.0f) * s;
  const float end = BlowU(1.1f, 1.5f) * size;
  const float rotation = BlowU(-0.31415927f, 0.31415927f);
  BillboardParam p = Template(position, size, size, 0xFFFFFFFFu, rotation);
  // Cell 6 is column 2 of row 1, so its corner is (0.5, 0.25). n must be 0 to 15; 16 would give v
  // = 1, past the sheet's last row.
  const float u = static_cast<float>(n & 3) * 0.25f, v = static_cast<float>(n >> 2) * 0.25f;
  const float cell[4] = {u, v, u + 0.25f, v + 0.25f};
  std::copy(cell, cell + 4, p.uv);
  CBillboard* b = NewBillboard("musical01", p, 2, static_cast<double>(0.8f));
  if (!b) return nullptr;
  MoveTo(b, target, EaseSineBounce2);
  SizeTo(b, end, end, EaseSineBounce4);
  Envelope(b, 0.1f, 0.9f);
  return b;
}

CEffectModel* SpawnHopCylinder(const float position[3], std::uint32_t colour, float radius, float height, float top,
                               int layer, double life, double delay) {
  // Clear at the top ring, the colour at the bottom one.
  BlowModelSpec tube{position, {0.0f, 0.0f, 0.0f}, 0.0f, WithAlpha(colour, 0), colour,
                     {0.0f, 0.0f, 4.0f, 1.0f}, life, 12, top, 1.0f, "effect01", layer};
  bool built = false;
  CEffectModel* m = BlowModel(tube, true, &built);
  // Culling is set before `built` is tested, so a model returned without a mesh has it too.
  // BlowModel must return a model here even when the build fails.
  m->cull = layer == 2 ? 0 : 1;
  if (!built) return m;
  const float to[3] = {radius, height, radius};
  // The hop drives all three scale axes together, so the tube widens to `radius` as it rises to
  // `height`.
  m->scaleTween.Set(HopMotion, nullptr, to, nullptr, 3);
  ModelWindow(m, 0.1f, 0.9f);
  DelayModel(m, delay);
  return m;
}

void SpawnGaleColumn(const float position[3], float s, double delay) {
  // Each colour makes a narrow tall tube and a wide low one that flares to twice its width. The
  // layer 2 pair is drawn from both sides, by the rule in SpawnHopCylinder.
  for (const auto& tube : {std::pair<std::uint32_t, int>{0xFF5AC8FFu, 2}, {0x40FFFFFFu, 5}}) {
    SpawnHopCylinder(position, tube.first, 0.8f * s, 8.0f * s, 1.0f, tube.second, 0.5, delay);
    SpawnHopCylinder(position, tube.first, s, 4.0f * s, 2.0f, tube.second, 0.5, delay);
  }
  SpawnDebris("ball_03", position, 0.2f * s, 0x6487CDEBu, 5, 12, 0, delay, 1.2f * s, 8.0f * s);
  const float raised[3] = {position[0], position[1] + 0.1f, position[2]};
  for (int i = 0; i < 6; ++i) {
    // One draw scales both wind sizes, which keeps their ratio at 1 to 4. The winds start 0.25 s
    // to 0.65 s after `delay`.
    const float w = BlowU(0.8f, 1.2f) * s;
    CPrimitive* wind = SpawnWind(raised, i % 2 == 0 ? 0xA0FFFFFFu : 0xA087CDEBu, 0.5f * w, 2.0f * w, 0.6, 5);
    if (wind) Delay(wind, 0.25 + 0.08 * i + delay);
  }
}

void SpawnUpwardBurst(const float position[3], float s) {
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 3; ++i) {
      // The two rounds start at 0, 0.05 and 0.1 s and at 0.2, 0.25 and 0.3 s. The band and the
      // flat ring of one step share the delay.
      const double delay = 0.05 * i + 0.2 * j;
      BlowModelSpec band{position, {0.0f, 0.0f, 0.0f}, BlowU(0.0f, kTwoPi), 0x3287CDEBu, 0x3287CDEBu,
                         {0.0f, 0.0f, 3.0f, 0.8f}, 0.4, 16, 1.0f, 1.0f, "effect01"};
      if (CEffectModel* m = BlowModel(band, false)) {
        const float to[3] = {0.4f * s, 0.2f * s, 0.4f * s};
        ModelScaleTo(m, to, EaseLinear);
        const float window[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        m->textureWindowTween.Set(LerpValue4, EaseRoot2, window, nullptr, 4);
        // The start values repeat the band's own colour 0x3287CDEB in decimal: alpha 50 and rgb
        // 135, 205, 235. Change them together, or the fade to alpha 100 and orange will not begin
        // at the colour the band was built with.
        ModelAlphaBytes(m, 50, 100);
        const float from[3] = {135.0f, 205.0f, 235.0f}, into[3] = {200.0f, 80.0f, 50.0f};
        ModelGradient(m, from, into);
        ModelAlign(m, kStrikeUp);
        ModelWindow(m, 0.3f, 0.6f);
        DelayModel(m, delay);
      }
      if (CPrimitive* ring = OrientedPrimitive("Circle_11", position, 0.0f, 0.0f, 0x64C89664u, 0.29, kStrikeUp)) {
        SizeTo(ring, 0.5f * s, 0.5f * s, EaseRoot2);
        Envelope(ring, 0.2f, 0.3f);
        Delay(ring, delay);
      }
    }
  }
  for (int i = 0; i < 2; ++i)
    DelayModel(SpawnTexturedModel2(position, 0x506464C8u, 1.5f * s, 0x64C85032u, 1.0f, 0.7), 0.07 * i);
  const float raised[3] = {position[0], position[1] + 0.0625f * s, position[2]};
  for (int i = 0; i < 2; ++i) {
    auto* smoke = new CSmoke(raised, 0.5f * s, 0x78F0F0F0u, nullptr, 0.012, 1.0f, 0.0f);
    smoke->elapsed = 0.2;
  }
  StrikeSounds({"se910", "ef060", "ef073"});
}

void SpawnBigExplosion(const float position[3], bool big, float s) {
  // k enlarges the flash, the second sparks, the sprites and the puff explosions, but not the
  // first sparks, the gathers' reach or the rings. With s = 10 a big flash is 30, while the rings
  // remain 20 and 40.
  const float k = big ? 1.2f : 1.0f;
  SpawnHitSparks(position, 0xC8C86432u, 0.1f, 1.2f * s, 1.0, 0.0);
  SpawnFlash(position, 0xC86432u, 2.5f * k * s, 0xC83232u, 0.2, 0.0);
  SpawnHitSparks2(position, 0xF0C83232u, 1.5f * k * s, 16, 0.7f, 0.8, 0.0);
  // The gathers' duration and interval are single-precision values widened.
  for (std::uint32_t colour : {0x786464C8u, 0x78C86432u}) {
    new CConcentrate(position, colour, 5, static_cast<double>(0.15f), static_cast<double>(0.005f), 8.0f * s, 0.2f);
    // A small explosion stops after the first, bluish gather; the big one adds the orange one.
    if (!big) break;
  }
  for (int i = 0; i < 20; ++i) {
    // The two angles are drawn in separate statements because C++ does not fix the order in which
    // arguments are evaluated, and the shared random sequence depends on it.
    const float a = BlowV(0.0f, kTwoPi);
    const float b = BlowV(0.0f, kTwoPi);
    float d[3];
    BlowDirection(a, b, d);
    float at[3];
    // Each sprite lies further out along its own random direction: with s = 10 the first sits at
    // the centre and the last 4.75 away.
    BlowAdd3(at, position, d, static_cast<float>(i) * s / 40.0f);
    SpawnExplosionSprite(at, 0, BlowU(0.2f, 0.4f) * k * s, 0.7, -0.006 * i);
  }
  for (int i = 0; i < 3; ++i) new CExplode(position, k * s, true, 0x8CC85032u, 1, false, 0.7, 0.3f * k * s, 0.0f);
  for (int i = 0; i < 2; ++i) {
    StrikeRing("circle_11", position, 2.0f * s, 0x64C83232u, 0.08 * i);
    StrikeRing("circle_04", position, 4.0f * s, 0x64FFFFFFu, 0.0);
  }
  StrikeSounds({"ef073", "ef060", "ef061", "ef704", "ef803", "ef703", "ef078c"});
}

}  // namespace efEffect

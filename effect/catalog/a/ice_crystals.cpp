// Ice crystals and what grows from them: the crystal model and its
// shattering, the twinkle, the glaciation and the single leaning crystal.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "effect/catalog/a/elements.h"
#include "effect/catalog/a/ice.h"
#include "effect/catalog/a/parts_common.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect_resources.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/easings.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "render/texture.h"
#include "vlib/d3dx_math.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_catalog_a;

namespace detail_ice {

constexpr float kIcePi = 3.1415927f;

// A zero vector has no direction, so it comes out as straight up (0, 1, 0) instead of being
// divided by zero.
void Normalised(const float in[3], float out[3]) {
  const float n = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
  for (int i = 0; i < 3; ++i) out[i] = n > 0.0f ? in[i] / n : (i == 1 ? 1.0f : 0.0f);
}

void Direction(float e, float a, float out[3]) {
  const D3DXVECTOR3 d = DirectionFromAngles(e, a);
  out[0] = d.x;
  out[1] = d.y;
  out[2] = d.z;
}

CBillboard* Glow(const float at[3], float size, std::uint32_t colour, double life) {
  CBillboard* b = NewBillboard("ball_02", Template(at, size, size, colour), 5, life);
  if (!b) return nullptr;
  Envelope(b, 0.1f, 0.9f);
  // Without the depth test the crystal around the glow cannot hide it.
  b->depthTest = 0;
  return b;
}

// Both winds share centre, colour and life. For W = 10 the first is spawned with the sizes 4 and
// 10, the second with 2 and 7.
void WindPair(const float pos[3], std::uint32_t colour, float W, double life) {
  SpawnWind(pos, colour, 0.4f * W, W, life, 2);
  SpawnWind(pos, colour, 0.2f * W, 0.7f * W, life, 2);
}

}  // namespace detail_ice

using namespace detail_ice;

void SpawnCrossFlash(const float pos[3], std::uint32_t colour, float size, float rotation, double life, double delay) {
  if (CBillboard* cross = NewBillboard("cross_01", Template(pos, 0.0f, 0.0f, colour, rotation), 5, life)) {
    Delay(cross, delay);
    cross->depthTest = 0;
    Envelope(cross, 0.1f, 0.6f);
    // The cross is made with size zero and gets its extent only from this tween, while the disc
    // below already starts at 0.3 of the size and goes to 0.4.
    SizeTo(cross, size, size, EaseSineArch);
  }
  // Divides only the alpha byte and keeps the colour: 0xFF becomes 85, so the disc stays fainter
  // than the cross it backs.
  const std::uint32_t faint = WithAlpha(colour, (colour >> 24) / 3u);
  if (CBillboard* disc = NewBillboard("circle_01", Template(pos, 0.3f * size, 0.3f * size, faint), 5, life)) {
    Delay(disc, delay);
    disc->depthTest = 0;
    Envelope(disc, 0.1f, 0.6f);
    SizeTo(disc, 0.4f * size, 0.4f * size, EaseSineArch);
  }
}

// ---- the crystal ----

void UvRectMatrix(const float uv[4], D3DXMATRIX* out) {
  // uv is read as two corners, left, top, right, bottom. {0.1, 0.2, 0.5, 0.9} gives the scales 0.4
  // and 0.7 and the offsets 0.1 and 0.2, so u = 1 lands on 0.4 + 0.1 = 0.5, the right edge.
  D3DXMatrixIdentity(out);
  out->_11 = uv[2] - uv[0];
  out->_22 = uv[3] - uv[1];
  // A device transform of two-component coordinates takes the offset from
  // the third row, a point transform of (u, v) from the fourth: both hold it.
  out->_31 = out->_41 = uv[0];
  out->_32 = out->_42 = uv[1];
}

// Builds the mesh, then hands growth, texture drift and ending over to tweens and the expiry
// callback, so callers need not step it. The result is null when the mesh cannot be built; callers
// that go on to change the crystal must check for that.
CEffectModel* SpawnIceCrystalModel(const IceCrystal& c) {
  EffectModelParams params;
  std::copy(c.pos, c.pos + 3, params.position);
  std::copy(c.startScale, c.startScale + 3, params.scale);
  params.colour0 = params.colour1 = 0x006464C8u;
  params.textureWindow[2] = c.uvWidth;
  params.textureWindow[3] = c.uvHeight;
  auto* m = new CEffectModel(params, 5, c.life);
  // From the foot (ring 0) up to the tip.
  if (!m->model.BuildArc(static_cast<std::uint32_t>(c.segments), static_cast<std::uint32_t>(c.rings), kIcePi, 0.0f)) {
    delete m;
    return nullptr;
  }
  D3DTexture* t = nullptr;
  // A failed load is tolerated: the crystal stays without a texture, and ShatterCrystalMesh then
  // passes a null name on.
  if (LoadEffectTexture(t, "ice_00")) {
    m->SetTexture(t);
    // This gives up the reference gained by the load, so the model relies on the one it holds
    // through SetTexture.
    t->Release();
  }
  // A caller's own onEnd replaces the default ending completely; one that still wants flying
  // triangles has to call ShatterCrystalMesh itself, as ShatterNeedle does.
  m->onExpiry = c.onEnd ? c.onEnd : ShatterCrystal;
  m->expiryValue = c.shatterCount;
  m->model.SetRingAlpha(c.alpha0, c.alpha1, EaseLinear);
  // Only the first two values drift. The last two repeat those the window was given above, so that
  // edge of the window stays put while the texture slides over the crystal.
  const float uv[4] = {0.1f * Unit(), 0.20000002f * Unit() + 0.1f, c.uvWidth, c.uvHeight};
  m->textureWindowTween.Set(LerpValue4, EaseLinear, uv, nullptr, 4);
  std::copy(c.axis, c.axis + 3, m->axis);
  m->alignToAxis = 1;
  m->scaleTween.Set(MoveToTarget, c.growth ? c.growth : EaseQuickRise, c.endScale, nullptr, 3);
  return m;
}

// The common part of both endings. The fragments get the crystal's current world matrix and
// texture window, so they take over its place and its drifted texture at the moment it breaks.
void ShatterCrystalMesh(CEffectModel* crystal) {
  std::string name;
  // Shatter wants the bare texture name, not the path, so folder and extension are cut off:
  // "x/ice_00.png" gives "ice_00".
  if (crystal->texture && crystal->texture->path) name = std::filesystem::path(crystal->texture->path).stem().string();
  D3DXMATRIX world, uv;
  crystal->WorldMatrix(&world);
  UvRectMatrix(crystal->textureWindow, &uv);
  crystal->model.Shatter(name.empty() ? nullptr : name.c_str(), crystal->layer, &world, &uv, 1.0, 13.0f);
}

bool ShatterCrystal(CEffectModel* crystal) {
  ShatterCrystalMesh(crystal);
  // Two cross glints fly off, as far as the shatter count says.
  const float reach = static_cast<float>(crystal->expiryValue);
  // A count of zero still shatters the mesh above but sends out no glints.
  if (reach == 0.0f) return false;
  const float* at = crystal->position;
  for (int twice = 0; twice < 2; ++twice) {
    const double life = Unit() * 0.40000004f + 0.7f;
    const float size = Unit() * 0.6f + 0.6f;
    // With Unit between 0 and 1 a glint flies 0.7 to 1.3 times the reach; a count of 17 gives
    // about 11.9 to 22.1.
    const float d = (Unit() * 0.59999996f + 0.7f) * reach;
    // The remainder is 0 to 99, so alpha lies between 80 and 179 and fits the byte that WithAlpha
    // fills.
    const std::uint32_t alpha = 80u + varune::global_xorshift_next() % 100u;
    float dir[3];
    DirectionBelowOne(dir);
    const float to[3] = {at[0] + d * dir[0], at[1] + d * dir[1], at[2] + d * dir[2]};
    // The cast below holds only as long as SpawnCrossGlint makes its glint as a CBBAfter; change
    // the two together.
    if (CBillboard* glint = SpawnCrossGlint(at, to, WithAlpha(0x6464C8u, alpha), life, size))
      static_cast<CBBAfter*>(glint)->afterLife = life / 3.0;
  }
  return false;
}

// ---- the glaciation ----

const float (&GlaciationFan())[25][3] {
  // The table is filled on the first call and reused afterwards. One upright direction plus rows
  // of 3, 6, 9 and 6 make exactly 25, so a changed row count needs a changed array size and a
  // changed limit in CGlaciation::Update.
  static float fan[25][3];
  static bool filled = false;
  if (!filled) {
    fan[0][0] = 0.0f;
    fan[0][1] = 1.0f;
    fan[0][2] = 0.0f;
    int k = 1;
    const struct {
      int count;
      float elevation, offset;
    } kRows[4] = {{3, 3.0f * kIcePi / 8.0f, 0.0f},
                  {6, kIcePi / 4.0f, kIcePi / 3.0f},
                  {9, 0.39269909f, kIcePi / 6.0f},
                  {6, 0.0f, 0.34906587f}};
    // Rows run from steep to level, with their entries evenly spaced around the circle: the row of
    // 3 steps by 120 degrees. Since Update takes the entries in order, the glaciation opens from
    // the middle outwards.
    for (const auto& row : kRows)
      for (int i = 0; i < row.count; ++i)
        Direction(row.elevation, 2.0f * kIcePi * static_cast<float>(i) / static_cast<float>(row.count) + row.offset,
                  fan[k++]);
    filled = true;
  }
  return fan;
}

CGlaciation::CGlaciation(const float pos_[3], float size_, double life_, double delay)
    : CHitBoxEffect(5, 0.0, 1), life(life_), size(size_) {
  std::copy(pos_, pos_ + 3, pos);
  // From size 1 upwards the box has a fixed 100 by 100 extent from the start. Smaller ones start
  // at zero and grow to 12 times the size, so 0.5 ends at 6.
  if (size >= 1.0f) {
    MakeHitBox(Template(pos, 100.0f, 100.0f, 0xFFFFFFFFu), life);
  } else if (CBillboard* box = MakeHitBox(Template(pos, 0.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f, 1.0f), life)) {
    SizeTo(box, 12.0f * size, 12.0f * size, EaseQuickRise);
  }
  GlaciationFan();
  Preload({"ice_00", "cross_00", "wind_00"});
  PlayEffectSound("ef376", 100, delay);
  PlayEffectSound("ef051", 100, delay);
  // A delay makes the clock start below zero, so time zero is the moment at which the delayed
  // sounds above are due.
  elapsed = -delay;
}

bool CGlaciation::Update(double dt) {
  if (!hitBox) return false;
  StepHitBox(dt);  // the box may end before the glaciation
  // elapsed - dt is the clock before this step, so a step that crosses 0.6 still spawns its winds.
  if (static_cast<float>(elapsed - dt) < 0.6f) {
    for (int n = ticks(Span(*this), 0.1); n > 0; --n) {
      const double w = Unit() * 0.19999999f + 0.7f;
      const float W = 23.8f * size * (Unit() * 0.40000004f + 0.8f);
      WindPair(pos, 0xC8FFFFFFu, W, w);
    }
  }
  // One crystal per hundredth of a second; a long step makes several at once, and the limit keeps
  // the index inside the fan.
  for (int n = ticks(Span(*this), 0.01); n > 0 && crystals < 25; --n) {
    // Later crystals get a shorter life, so that all of them break together when the glaciation
    // reaches its life.
    const double l = life - elapsed;
    const float z = 3.0f * size * (Unit() * 0.40000004f + 0.8f);
    const float* A = GlaciationFan()[crystals];
    // The arcsine turns the y part back into an elevation. At size 1 an upright crystal (A[1] = 1)
    // is 24 long, one at 45 degrees 18 and a level one 12.
    const float H = (std::asin(A[1]) / (kIcePi / 2.0f) + 1.0f) * 12.0f * size;
    const float s0[3] = {z, z, z}, s1[3] = {z, H, z};
    IceCrystal c{pos, s0, s1, A, l, 3 + static_cast<int>(varune::global_xorshift_next() & 1u),
                 static_cast<int>(std::floor(17.0f * size))};
    if (SpawnIceCrystalModel(c)) {
      for (int j = 0; j < 2; ++j) {
        // The square root shifts the random values upwards, so the glows gather towards the outer
        // part of the crystal.
        const float reach = std::sqrt(UnitBelowOne()) * H;
        const float at[3] = {pos[0] + reach * A[0], pos[1] + reach * A[1], pos[2] + reach * A[2]};
        Glow(at, 0.8f * z, j == 0 ? 0xA0643296u : 0xA06464C8u, l);
      }
    }
    const double t = Unit() * 0.70000005f + 1.5f;
    const float wide = 0.5f * Unit() + 1.0f;
    const float spread = 8.5f * size * wide * std::sqrt(UnitBelowOne());
    float d[3];
    // Drawn in a statement of its own because C++ leaves the order of argument evaluation open;
    // this fixes which random number becomes which angle.
    const float e = kTwoPi * UnitBelowOne();
    Direction(e, kTwoPi * UnitBelowOne(), d);
    const float Q[3] = {pos[0] + spread * d[0], pos[1] + 8.5f * size + spread * d[1], pos[2] + spread * d[2]};
    SpawnCrossFlash(Q, 0xFF6464C8u, (2.0f * Unit() + 2.0f) * size, kIcePi / 4.0f, t, 0.0);
    // Counted even when the model could not be built, so a failure skips one direction and cannot
    // stall the sequence.
    ++crystals;
  }
  // True only in the step that crosses the life: with life 1.3, a step from 1.294 to 1.310 plays
  // the sounds, the next one from 1.310 does not.
  if (crystals >= 25 && elapsed >= life && life > elapsed - dt) {
    PlayEffectSound("ef095", 100, 0.0);
    PlayEffectSound("ef376", 100, 0.0);
    if (endSounds) {
      PlayEffectSound("ef806", 100, 0.0);
      PlayEffectSound("ef803", 100, 0.0);
    }
  }
  // The effect outlives its crystals by 1.9 seconds, but Collect reports no hit in that time.
  return elapsed < life + 1.9;
}

void CGlaciation::Collect(std::vector<Record>& records) {
  if (!hitBox || elapsed >= life) return;
  float r[4];
  hitBox->GetRect(r);
  Record record;
  std::memcpy(record.bytes, r, sizeof r);
  records.push_back(record);
}

CGlaciation* SpawnGlaciation(const EffectRequest& request) {
  const float at[3] = {request.position[0], request.position[1], request.position[2] - 1.0f};
  return new CGlaciation(at, request.scale[0], 1.3, 0.0);
}

// ---- one crystal ----

CEffectModel* SpawnIceCrystal(const float pos[3], const float tilt[3], float size) {
  const float z = 4.0f * size, H = 24.0f * size;
  // The tilt is added to the up vector, so a zero tilt stands upright. A tilt of (0, -1, 0)
  // cancels it, and Normalised then falls back to up.
  const float lean[3] = {tilt[0], tilt[1] + 1.0f, tilt[2]};
  float A[3];
  Normalised(lean, A);
  // The crystal has its full thickness from the start and only its height grows from zero.
  const float s0[3] = {z, 0.0f, z}, s1[3] = {z, H, z};
  IceCrystal c{pos, s0, s1, A, 0.8, 3 + static_cast<int>(varune::global_xorshift_next() & 1u),
               static_cast<int>(std::floor(17.0f * size))};
  CEffectModel* crystal = SpawnIceCrystalModel(c);
  for (int i = 0; i < 2; ++i) {
    const double w = EffectRandom() * 0.20000000000000007 + 0.7;
    const float W = 7.0f * size * (Unit() * 0.40000004f + 0.8f);
    SpawnWind(pos, 0xC8FFFFFFu, 0.4f * W, W, w, 2);
    SpawnWind(pos, 0xC8FFFFFFu, 0.2f * W, 0.7f * W, w, 2);
  }
  Glow(pos, 4.8f * size, 0x406464C8u, 0.8);
  for (int j = 0; j < 2; ++j) {
    // Spread along the vertical above the foot, not along the leaning axis.
    const float at[3] = {pos[0], pos[1] + UnitBelowOne() * H, pos[2]};
    Glow(at, 3.2f * size, j == 0 ? 0xA0643296u : 0xA03232C8u, 0.8);
  }
  const double t = EffectRandom() * 0.7000000000000002 + 1.5;
  const float at[3] = {pos[0], pos[1] + UnitBelowOne() * H, pos[2]};
  SpawnCrossFlash(at, 0xFF6464C8u, (4.0f * Unit() + 4.0f) * size, kIcePi / 4.0f, t, 0.0);
  PlayEffectSound("ef376", 100, 0.0);
  PlayEffectSound("ef051", 100, 0.0);
  // The breaking sounds are queued now with the crystal's life of 0.8 as their delay; change both
  // together.
  PlayEffectSound("ef095", 100, 0.8);
  PlayEffectSound("ef376", 100, 0.8);
  return crystal;
}

}  // namespace efEffect

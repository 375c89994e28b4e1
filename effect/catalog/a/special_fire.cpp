// The fire rain: its fireballs, where they land (flame column, ring,
// stones or sparks), the explosion flip-book and the thrown debris.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "effect/catalog/a/fire.h"
#include "effect/catalog/a/parts_common.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "render/d3d_app.h"
#include "render/field/field_map.h"
#include "render/field/field_model.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_catalog_a;


// ---- the fireball of the rain ----

CSpFire::CSpFire(const float target_[3], float size_, float angle, double flightTime_, float distance)
    : CFireProjectile(16, 0.0, 1) {
  flightTime = flightTime_;
  target[0] = target_[0];
  target[1] = target_[1];
  // The aim point is moved by −1 in z, and the start point takes the same z, so the flight stays
  // in one plane.
  target[2] = target_[2] - 1.0f;
  size = size_;
  colour = 0xC8C85032u;
  // The angle is measured from +y towards +x, and the ball starts at that bearing from its target.
  // With −0.47123894 (−27°) and distance 30, it starts about 13.6 to the −x side and 26.7 above.
  // The target has to be filled in before Fly receives it.
  const float dx = std::sin(angle), dy = std::cos(angle);
  const float n = std::sqrt(dx * dx + dy * dy);
  from[0] = target[0] + distance * dx / n;
  from[1] = target[1] + distance * dy / n;
  from[2] = target[2];
  Fly(colour, colour, MoveToTarget, EaseLinear, target, nullptr);
  PlayEffectSound("ef064", 100, 0.0);
  PlayEffectSound("ef063", 100, 0.0);
}

// ---- impacts ----

bool SpawnExplosionSprite(const float pos[3], std::uint8_t depthTest, float size, double life, double startElapsed) {
  // The same flip-book is laid down twice, once per kind, with different fades. The sheet lasts
  // exactly as long as the sprite, so all sixteen frames fit in its life. A positive startElapsed
  // begins part way through, a negative one delays the start.
  const struct {
    int kind;
    float in, out;
  } kSprites[2] = {{2, 0.2f, 0.7f}, {5, 0.0f, 0.5f}};
  for (const auto& s : kSprites) {
    auto* sprite = Attach(new CBBSprite(Template(pos, size, size, 0xA0FFFFFFu), s.kind, life), "explo_16");
    if (!sprite) continue;
    sprite->sheet.mode = 2;
    sprite->sheet.duration = life;
    sprite->sheet.cellSize[0] = sprite->sheet.cellSize[1] = 0.25f;
    sprite->sheet.columns = 4;
    sprite->sheet.frameCount = 16;
    sprite->sheet.firstFrame = 0;
    sprite->sheet.easing = EaseLinear;
    sprite->depthTest = depthTest;
    sprite->elapsed = startElapsed;
    Envelope(sprite, s.in, s.out);
  }
  return true;
}

bool SpawnDebris(const char* texture, const float pos[3], float size, std::uint32_t colour, int kind, int count,
                 std::uint8_t depthTest, double delay, float reach, float lift) {
  // Each piece starts already displaced by 0.2 to 1 of the reach and then flies on in the same
  // direction. A refused piece is skipped, and the result is true either way.
  for (int i = 0; i < count; ++i) {
    float D[3];
    DirectionBelowOne(D);
    const float dist = reach * (1.0f - 0.8f * Unit());
    const float Q[3] = {pos[0] + dist * D[0], pos[1] + dist * D[1], pos[2] + dist * D[2]};
    const float half = (1.2f * Unit() + 0.3f) * size;
    const float rotation = kTwoPi * Unit();
    // The alpha varies from 0.7 to 1.3 of the given one. The cap at 255 is needed because
    // WithAlpha shifts the value into the top byte: 331 would wrap to 75. With a full 0xFF, a draw
    // of 0 gives 178 and draws above 0.5 are capped.
    const float alpha = std::floor((0.59999996f * Unit() + 0.7f) * static_cast<float>(colour >> 24));
    const std::uint32_t a = static_cast<std::uint32_t>(std::min(255.0f, alpha));
    const double life = EffectRandom() * 0.3999999999999999 + 0.8;
    CBillboard* b = NewBillboard(texture, Template(Q, half, half, WithAlpha(colour, a), rotation), kind, life);
    if (!b) continue;
    b->elapsed = -delay;
    b->depthTest = depthTest;
    const float r1 = Unit(), r2 = Unit();
    // r1 is shared by x and z so that the sideways heading is kept. For a level throw with r2 = 0,
    // the pull of twice the lift brings the piece to its top after 0.5 s, a quarter of the lift
    // up, and back to its starting height at 1 s.
    const float v[3] = {(1.0f + r1) * dist * D[0], (1.0f + r2) * lift + dist * D[1], (1.0f + r1) * dist * D[2]};
    const float g[3] = {0.0f, -2.0f * lift, 0.0f};
    Ballistic(b, v, g, EaseLinear);
    Envelope(b, 0.0f, 0.7f);
  }
  return true;
}

bool SpawnFireImpact(const float pos[3], bool stones, float size, float reach, double life, std::uint8_t depthTest) {
  // The column starts wide and flat, then narrows to nothing as it shoots up to the reach.
  if (CBillboard* column = NewBillboard("ball_05", Template(pos, 2.0f * size, 0.0f, 0x64C86432u, 0.0f, 0.0f, 1.0f), 5,
                                        life)) {
    SizeTo(column, 0.0f, reach, EaseRoot4);
    Envelope(column, 0.0f, 0.7f);
    column->depthTest = depthTest;
  }
  if (CPrimitive* ring = SpawnPrimitiveFast("circle_02", pos, 2.0 * life, 1.7f * size, 0xFFC89664u, 5))
    ring->depthTest = depthTest;
  if (stones) {
    // The arguments change roles here: the impact's size becomes the reach of the debris, and its
    // reach, times 2.5, becomes the lift. The two calls throw sixteen stones.
    for (int i = 0; i < 2; ++i)
      SpawnDebris("stone_01", pos, 0.1f * size, 0xFFC86432u, 2, 8, depthTest, 0.0, size, 2.5f * reach);
    new CExplode(pos, 3.0f * size, false, 0x00C85032u, -1, depthTest != 0, 1.0, 0.6f * size, 1.3f * size);
    return true;
  }
  for (int i = 0; i < 8; ++i) {
    const float h = (0.4f * Unit() + 0.1f) * size;
    // The sum lies between 140 and 254, so it fits the alpha byte without a cap.
    const std::uint32_t alpha = 140u + varune::global_xorshift_next() % 115u;
    const double sparkLife = EffectRandom() * 0.3999999999999999 + 0.8;
    CBillboard* b = NewBillboard("ball_02", Template(pos, h, h, WithAlpha(0xC86432u, alpha)), 5, sparkLife);
    if (!b) continue;
    float D[3];
    DirectionBelowOne(D);
    // Speeds are scaled so that a reach of 18 is the base case, with an upward speed of 20 to 40.
    // The pull of 30 is not scaled, so a larger reach makes sparks climb for longer as well as
    // faster.
    const float m = 5.0f - 4.0f * Unit();
    const float k = (1.0f + Unit()) * reach / 18.0f;
    const float up = (20.0f + 20.0f * Unit()) * reach / 18.0f;
    const float v[3] = {m * k * D[0], up + m * D[1], m * k * D[2]};
    const float g[3] = {0.0f, -30.0f, 0.0f};
    Ballistic(b, v, g, EaseLinear);
    Envelope(b, 0.0f, 0.7f);
    b->depthTest = depthTest;
  }
  if (CPrimitive* ring = SpawnPrimitiveFast("circle_10", pos, 0.7, 2.2f * size, 0x64C89664u, 5))
    ring->depthTest = depthTest;
  return true;
}

// ---- the rain ----

CSpecialFire::CSpecialFire(const float pos_[3], float angle_) : CHitBoxEffect(16, 0.0, 1), angle(angle_) {
  std::copy(pos_, pos_ + 3, pos);
  MakeHitBox(Template(pos, 100.0f, 100.0f, 0xFFFFFFFFu), 1.0);
  Preload({"explo_16"});
  PlayEffectSound("ef147", 100, 0.0);
  PlayEffectSound("ef148", 100, 0.0);
}

bool CSpecialFire::Update(double dt) {
  // Without a hit box the rain ends at once; StepHitBox and Collect both rely on it.
  if (!hitBox) return false;
  StepHitBox(dt);
  if (elapsed < 1.6) {
    for (int n = ticks(Span(*this), 0.015); n > 0; --n) {
      const float u = varune::random_unit_float({-30.0f, 30.0f});
      const float at[3] = {pos[0] + u, pos[1], pos[2]};
      new CSpFire(at, 4.0f, angle, 0.8, 30.0f);
    }
  }
  if (elapsed >= 0.8 && elapsed < 2.0) {
    for (int n = ticks(Span(*this), 0.05); n > 0; --n) {
      const float theta = kTwoPi * UnitBelowOne();
      // A plain draw for the distance crowds the flames towards the centre, while the square root
      // used for the blasts below spreads those evenly over a disc of radius 36. Both discs are
      // shifted by 9 in z.
      const float d = 30.0f * Unit();
      const float impact[3] = {pos[0] + d * std::cos(theta), pos[1], pos[2] + d * std::sin(theta) + 9.0f};
      const float z1 = (0.2f * Unit() + 0.2f) * 30.0f;
      const float q = (0.4f * Unit() + 0.4f) * 30.0f;
      // The parity of the running count makes impacts alternate between stones and sparks. It is
      // raised once per round, after its use here.
      SpawnFireImpact(impact, (impacts & 1) != 0, z1, q, EffectRandom() * 0.19999999999999996 + 0.5, 0);
      const float phi = kTwoPi * UnitBelowOne();
      const float e = 36.0f * std::sqrt(Unit());
      const float blast[3] = {pos[0] + e * std::cos(phi), pos[1], pos[2] + e * std::sin(phi) + 9.0f};
      const float blastSize = (0.2f * Unit() + 0.2f) * 30.0f;
      SpawnExplosionSprite(blast, 0, blastSize, EffectRandom() * 0.09999999999999998 + 0.6, 0.0);
      ++impacts;
      PlayEffectSound((varune::global_xorshift_next() & 1u) == 0 ? "ef061" : "ef803", 100, 0.0);
    }
  }
  if (crossed(Span(*this), 2.0)) PlayEffectSound("ef077b", 100, 0.0);
  return elapsed < 3.2;
}

// Hands over the box's rectangle as four raw floats in the first 16 bytes of a record, and adds
// nothing when there is no box.
void CSpecialFire::Collect(std::vector<Record>& records) {
  if (!hitBox) return;
  float r[4];
  hitBox->GetRect(r);
  Record record;
  std::memcpy(record.bytes, r, sizeof r);
  records.push_back(record);
}

CSpecialFire* SpawnSpecialFire(const EffectRequest& request) {
  // The rain follows the camera's look point in x and y, with 0 used when there is no application
  // object; just the depth comes from the request. Since each ball takes another 1 off z, the
  // balls fly 2 below the requested z.
  const float* look = g_d3dApp ? g_d3dApp->lookAt : nullptr;
  const float at[3] = {look ? look[0] : 0.0f, (look ? look[1] : 0.0f) - 6.0f, request.position[2] - 1.0f};
  return new CSpecialFire(at, -0.47123894f);
}

// ---- the falling stone ----

CCatasStone::CCatasStone(const char* name, const float scale_[3], const float pos[3], float drop_, float spinRate_,
                         double life_)
    : CCatalogEffect(16, 0.0, 1), life(life_), drop(drop_), spinRate(spinRate_) {
  // One copy stays as the fixed start of the fall and the other is the moving position, so Update
  // can work out each pose afresh.
  std::copy(pos, pos + 3, from);
  std::copy(pos, pos + 3, at);
  std::copy(scale_, scale_ + 3, scale);
  startAngle = angle = kTwoPi * Unit();
  if (!LoadEffectFieldModel(model, name, 21, true)) return;
  // The model is scaled to nothing at its start point, so it is not seen at full size before the
  // first Update poses it.
  D3DXMATRIX none, move;
  D3DXMatrixScaling(&none, 0.0f, 0.0f, 0.0f);
  D3DXMatrixTranslation(&move, at[0], at[1], at[2]);
  D3DXMatrixMultiply(&none, &none, &move);
  Place(none);
}

void CCatasStone::Place(const D3DXMATRIX& world) {
  // Both pointers are tested because the model may have failed to load.
  if (model.map && model.map->model) model.map->model->SetMatrix(world);
}

bool CCatasStone::Update(double) {
  // A life of 0 would make the first pose 0 / 0.
  if (!model.map || !(life > 0.0) || !std::isfinite(life)) return false;
  const float t = static_cast<float>(elapsed / life);
  // Written as a negated test so that a NaN also ends the stone.
  if (!(t < 1.0f)) return false;
  // The spin rate is the whole turn over the life, not radians per second: with 6 and a life of 2
  // s, the stone has turned 3 radians after 1 s.
  angle = t * spinRate + startAngle;
  // The square gives a fall that speeds up. The sign of drop sets the direction: −20 has moved the
  // stone by −5 at half its life.
  at[1] = from[1] + t * t * drop;
  D3DXMATRIX world, turn, move;
  D3DXMatrixScaling(&world, scale[0], scale[1], scale[2]);
  D3DXMatrixRotationY(&turn, angle);
  D3DXMatrixTranslation(&move, at[0], at[1], at[2]);
  // The order is scale, turn, move. Moving before turning would swing the stone round the world's
  // y axis instead of spinning it in place.
  D3DXMatrixMultiply(&world, &world, &turn);
  D3DXMatrixMultiply(&world, &world, &move);
  Place(world);
  return true;
}

}  // namespace efEffect

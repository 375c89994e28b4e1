// Thrown and shot projectiles: arrows, kunai, shuriken, rocks and thrown
// pictures flying through an apex, and the glowing arrow.
#include <algorithm>
#include <cmath>

#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/catalog_b.h"
#include "effect/dispatch/in_place.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_resources.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "render/d3d_object.h"
#include "render/geometry.h"
#include "render/render_state.h"
#include "render/texture.h"

namespace efEffect {

using namespace detail_blows;

namespace {

struct ProjectileForm {
  const char* mesh;   // null: a picture of its own
  float lead;
  int cell[4];        // pixels of the 128 × 128 "throw" sheet
  float width;        // the picture's width factor
};

// Kinds 0 to 5 fly as meshes and 6 to 9 as cut-out pictures. A kind outside the table takes the
// nearest end, so 12 reads entry 9 and -1 reads entry 0.
const ProjectileForm& ProjectileKind(int kind) {
  static const ProjectileForm kForms[10] = {
      {"arrow01", 3.0f, {0, 0, 0, 0}, 0.0f},   {"arrow01", 3.0f, {0, 0, 0, 0}, 0.0f},
      {"arrow01", 3.0f, {0, 0, 0, 0}, 0.0f},   {"kunai", 3.0f, {0, 0, 0, 0}, 0.0f},
      {"syuriken", 0.0f, {0, 0, 0, 0}, 0.0f},  {"rock01", 2.5f, {0, 0, 0, 0}, 0.0f},
      {nullptr, 0.0f, {4, 6, 28, 33}, 0.6f},   {nullptr, 0.0f, {36, 4, 61, 37}, 0.8f},
      {nullptr, 0.0f, {3, 55, 54, 93}, 1.4f},  {nullptr, 0.0f, {60, 44, 100, 95}, 0.8f}};
  return kForms[std::clamp(kind, 0, 9)];
}

void ProjectileTexture(CBillboard* b, const char* name) {
  D3DTexture* t = nullptr;
  // A failed load leaves the billboard without this texture and has nothing to release.
  if (LoadEffectTexture(t, name)) {
    b->SetTexture(t);
    t->Release();
  }
}

// Kind 1's glow: a "ball_02" of 1.5 × size.
CBillboard* ProjectileGlow(const float at[3], float size, double life) {
  auto* b = new CBillboard(Template(at, 1.5f * size, 1.5f * size, 0xFF6464C8u), 5, life);
  ProjectileTexture(b, "ball_02");
  return b;
}

// The two quadratic pieces through the apex: u along the piece of p.
void ProjectilePoint(const CProjectile& shot, double p, double u, float out[3]) {
  const bool first = p < 0.5;
  for (int i = 0; i < 3; ++i) {
    const float quarter = (shot.end[i] - shot.start[i]) / 4.0f;
    const float p0 = first ? shot.start[i] : shot.control[i];
    const float p1 = first ? shot.control[i] : shot.end[i];
    const float q = first ? shot.control[i] - quarter : shot.control[i] + quarter;
    const float uf = static_cast<float>(u);
    out[i] = p0 + 2.0f * (q - p0) * uf + (p1 - 2.0f * q + p0) * uf * uf;
  }
}

// Turns counted from a flight time in double, clamped before converting.
float ProjectileTurns(double duration, double perSecond) {
  const double n = std::trunc(duration * perSecond);
  // Written as a negated test so that a non-number gives no turns, like zero and negative times.
  if (!(n > 0.0)) return 0.0f;
  return static_cast<float>(std::min(n, 1.0e6));
}

void ProjectileTrail(const CProjectile& shot, const float O[3], const float dir[3]) {
  const float s = shot.size;
  if (CBillboard* glow = NewBillboard("ball_02", Template(O, 1.2f * s, 1.2f * s, 0xC86464C8u), 5, 0.7)) {
    SizeTo(glow, 0.0f, 0.0f, EaseLinear);
    glow->depthTest = 0;
  }
  for (int twice = 0; twice < 2; ++twice) {
    const double life = Unit() * 0.19999999f + 0.8f;
    const float q = (Unit() * 0.3f + 0.3f) * s;
    CBillboard* spark = NewBillboard("cross_00", Template(O, q, q, 0xC86464C8u), 5, life);
    // A spark that cannot be made is skipped alone; the other one is still tried.
    if (!spark) continue;
    const float theta = Unit() * kTwoPi;
    const float out = (8.0f - 4.0f * Unit()) * s;
    const float rise = (8.0f * Unit() - 4.0f) * s;
    // Sparks scatter sideways and up or down, with 6 × size added along the flight so the cloud is
    // carried forward with the arrow.
    const float v[3] = {out * std::cos(theta) + 6.0f * s * dir[0], 6.0f * s * dir[1] + rise,
                        out * std::sin(theta) + 6.0f * s * dir[2]};
    // The fall is not scaled by size as the speed is, so the sparks of a small arrow bend down
    // sooner.
    const float g[3] = {0.0f, -30.0f, 0.0f};
    Ballistic(spark, v, g, EaseLinear);
    const float gone = 0.0f;
    spark->channels[CHANNEL_ALPHA].Set(LerpValue1, EaseFlicker, &gone, nullptr, 1);
    spark->depthTest = 0;
  }
}

// Builds the matrix used by both the drawing and the trail. The model's y axis is its pointing
// axis: a spin about it comes first, then the turn into the flight.
void ProjectileWorld(CProjectile& shot, double p, const float at[3], const float dir[3]) {
  const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f), along(dir[0], dir[1], dir[2]);
  D3DXQUATERNION turn, spin, q;
  float turns;
  if (shot.projectile == 4) {
    // The star lies in the plane of the flight and its horizontal
    // crosswise: its axis turned onto the flight's own up.
    D3DXVECTOR3 across, normal;
    D3DXVec3Cross(&across, &along, &up);
    // A vertical flight has no horizontal crosswise and the product vanishes, so plain up is used.
    // For a flight along x the crosswise is z and the normal comes out as up, leaving the star
    // flat.
    if (D3DXVec3Length(&across) > 1e-6f) {
      D3DXVec3Cross(&normal, &across, &along);
      D3DXVec3Normalize(&normal, &normal);
    } else {
      normal = up;
    }
    D3DXVECTOR3 axis;
    float angle = 0.0f;
    RotationBetween(&up, &normal, &axis, &angle);
    D3DXQuaternionRotationAxis(&turn, &axis, angle);
    turns = ProjectileTurns(shot.param1, 16.0);
  } else {
    D3DXVECTOR3 axis;
    float angle = 0.0f;
    RotationBetween(&up, &along, &axis, &angle);
    D3DXQuaternionRotationAxis(&turn, &axis, angle);
    turns = ProjectileTurns(shot.param1, 64.0);
  }
  // Each counted turn is half a revolution. A flight of 0.5 at 64 per second counts 32, so the
  // angle reaches 32π on arrival, which is 16 full revolutions.
  D3DXQuaternionRotationAxis(&spin, &up, turns * kBlowPi * static_cast<float>(p));
  // With this operand order the spin applies before the turn. Swapped, the projectile would swing
  // round the world's vertical instead of its own axis.
  D3DXQuaternionMultiply(&q, &spin, &turn);
  D3DXMATRIX ahead, placed;
  // The shift is made before scaling and turning, so it runs along the flight and grows with size.
  // It shrinks to a fifth on the way: a lead of 3 at size 2 goes from 6 to 1.2.
  D3DXMatrixTranslation(&ahead, 0.0f, (1.0f - 0.8f * static_cast<float>(p)) * shot.lead, 0.0f);
  const D3DXVECTOR3 scaling(shot.size, shot.size, shot.size), point(at[0], at[1], at[2]);
  D3DXMatrixTransformation(&placed, nullptr, nullptr, &scaling, nullptr, &q, &point);
  D3DXMatrixMultiply(&shot.world, &ahead, &placed);
}

}  // namespace

CProjectile::CProjectile(int kind_, const float start_[3], const float apex[3], const float end_[3], float size_,
                         double duration)
    : CInPlaceEffect(catalog::InPlace::CProjectile, kind_ == 1 ? 5 : 0, 0.0, 1),
      param1(duration),
      size(size_),
      projectile(std::clamp(kind_, 0, 9)) {
  D3DXMatrixIdentity(&world);
  std::copy(start_, start_ + 3, start);
  std::copy(apex, apex + 3, control);
  std::copy(end_, end_ + 3, end);
  std::copy(start_, start_ + 3, position);
  const ProjectileForm& form = ProjectileKind(projectile);
  if (form.mesh) {
    // A mesh that fails to load is left null; the projectile still flies and makes its sounds, and
    // the drawing skips the mesh.
    if (LoadEffectMesh(mesh, form.mesh, form.mesh) && mesh) resources.meshes.push_back(mesh);
    else mesh = nullptr;
    if (projectile == 1) own = ProjectileGlow(start, size, duration);
  } else {
    const float u0 = form.cell[0] / 128.0f, v0 = form.cell[1] / 128.0f;
    const float u1 = form.cell[2] / 128.0f, v1 = form.cell[3] / 128.0f;
    // The height follows the shape of the cell. Kind 6 covers 24 × 27 pixels, an aspect of 1.125,
    // so at size 1 it is 0.6 wide and 0.675 high.
    const float aspect = (v1 - v0) / (u1 - u0);
    const float w = form.width * size;
    BillboardParam param = Template(start, w, aspect * w, 0xFFFFFFFFu, 0.0f, 0.0f, 0.8f);
    const float uv[4] = {u0, v0, u1, v1};
    std::copy(uv, uv + 4, param.uv);
    own = new CBillboard(param, 0, duration);
    ProjectileTexture(own, "throw");
  }
  lead = form.lead;
}

// Only the billboard is deleted here; the mesh was entered in the resources list by the
// constructor.
CProjectile::~CProjectile() { delete own; }

// Advances one flight: launch sounds first, then the bursts that end kinds 2 and 7 on arrival,
// then the new place and matrix. False ends the projectile.
bool UpdateProjectile(CProjectile& shot, double) {
  const double D = shot.param1;
  const double elapsed = shot.elapsed;
  // A duration that is not positive counts as already arrived, which also avoids dividing by it.
  const double p = D > 0.0 ? std::min(elapsed / D, 1.0) : 1.0;
  if (crossed(Span(shot), 0.01)) {
    if (shot.projectile == 1) PlayEffectSound("ef933", 100, 0.0);
    if (shot.projectile == 2) PlayEffectSound("ef044", 100, 0.0);
    if (shot.projectile == 1 || shot.projectile == 2) PlayEffectSound("ef037", 100, 0.0);
  }
  const bool arrived = D > 0.0 ? elapsed >= D : true;
  const float s = shot.size;
  const float* C = shot.end;
  const float above[3] = {C[0], C[1] + s, C[2]};
  if (arrived && shot.projectile == 2) {
    SpawnBallSparks(C, 0xC8C86432u, 0.15f, 4.0f * s, 8, 0.6, 0.0);
    new CExplode(above, 0.0f, false, 0xC8C85032u, 1, true, 0.10000000149, 2.5f * s, 0.0f);
    SpawnFlatPrimitive("circle_04", C, 0.600000023841858, 15.0f * s, 0xC86464C8u, 5);
    PlayEffectSound("ef803", 100, 0.0);
    return false;
  }
  if (arrived && shot.projectile == 7) {
    new CExplode(above, 4.4f * s, false, 0x00C85032u, -1, true, 0.800000011920929, 2.0f * s, 1.6f * s);
    PlayEffectSound("ef060", 100, 0.0);
    PlayEffectSound("ef061", 100, 0.0);
    return false;
  }
  // The kinds without a burst stay at the end point for another 0.2, as p is capped at 1: a flight
  // of 0.5 lasts until 0.7.
  const double end = (D > 0.0 ? D : 0.0) + 0.2;
  if (!(elapsed < end)) return false;
  const bool first = p < 0.5;
  // Stretches each half of the flight to its own 0 to 1: p = 0.25 and p = 0.75 both give 0.5, and
  // p = 0.5 starts the second piece at 0.
  const double u = first ? 2.0 * p : 2.0 * p - 1.0;
  float at[3], ahead[3], dir[3];
  ProjectilePoint(shot, p, u, at);
  // The direction comes from a point slightly further on the same piece. Past u = 1 the curve
  // simply continues, so there is still a direction on arrival.
  ProjectilePoint(shot, p, u + 0.1, ahead);
  for (int i = 0; i < 3; ++i) dir[i] = ahead[i] - at[i];
  const float n = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  if (n > 0.0f && std::isfinite(n)) {
    for (float& x : dir) x /= n;
  } else {
    // Start, apex and end at one point: the flight points up.
    dir[0] = 0.0f, dir[1] = 1.0f, dir[2] = 0.0f;
  }
  ProjectileWorld(shot, p, at, dir);
  std::copy(at, at + 3, shot.position);
  if (shot.projectile == 1) {
    // Taken from the matrix, so the trail starts at the shifted point and not on the bare path.
    // ProjectileWorld must therefore have run first in this update.
    const float O[3] = {shot.world._41, shot.world._42, shot.world._43};
    for (int k = ticks(Span(shot), 0.02); k > 0; --k) ProjectileTrail(shot, O, dir);
  }
  return true;
}

bool DrawProjectile(CProjectile& shot) {
  if (shot.mesh) {
    shot.mesh->worldMatrix = shot.world;
    // Clearing the rebuild flag goes with the matrix stored above: the mesh is to use that one and
    // not build its own.
    shot.mesh->flags = (shot.mesh->flags & ~D3DObject::kRebuildWorld) | D3DObject::kUpdateFrames;
    shot.mesh->Update(0.0);
    varune::graphic::render_state_guard_t lighting(D3DRS_LIGHTING, FALSE, varune::graphic::guard_set::if_read);
    shot.mesh->Render();
  }
  if (CBillboard* own = shot.own) {
    // The billboard is moved here at each draw, from the matrix left by the last update.
    own->current.position[0] = shot.world._41;
    own->current.position[1] = shot.world._42;
    own->current.position[2] = shot.world._43;
    if (own->kind == 0) {
      own->DrawDirect();
    } else {
      using varune::graphic::guard_set;
      using varune::graphic::render_state_guard_t;
      // The guards live until the end of this branch, so the draw has to stay inside it to run
      // with these states off.
      render_state_guard_t specular(D3DRS_SPECULARENABLE, FALSE, guard_set::if_read);
      render_state_guard_t fog(D3DRS_FOGENABLE, FALSE, guard_set::if_read);
      render_state_guard_t lighting(D3DRS_LIGHTING, FALSE, guard_set::if_read);
      own->DrawDirect();
    }
  }
  return true;
}

CProjectile* SpawnGlowArrow(const float start[3], const float end[3], float s, double duration) {
  // With the apex at the midpoint, the quadratic term of both pieces is zero and the arrow flies
  // straight at constant speed. From 0 to 8 the apex is 4 and q is 2, so 4 - 2 × 2 + 0 = 0.
  const float middle[3] = {(start[0] + end[0]) * 0.5f, (start[1] + end[1]) * 0.5f, (start[2] + end[2]) * 0.5f};
  return new CProjectile(1, start, middle, end, 1.5f * s, duration);
}

}  // namespace efEffect

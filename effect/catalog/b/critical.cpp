// The critical slash: two streaks turned with the camera, rings, flashes
// and spark sprays.
#include <algorithm>
#include <cmath>

#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/sword_skills.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_scene.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/tracks.h"

namespace efEffect {

using namespace detail_blows;

namespace {

// 5, 15 and 25 degrees in radians.
constexpr float kDegree5 = 0.0872665f, kDegree15 = 0.2617994f, kDegree25 = 0.4363323f;

// A "recite_0" or ring part turned about `axis`, growing to (S, S).
void SlashPart(const char* texture, const float at[3], std::uint32_t colour, const float uv[4], const float axis[3],
               float S) {
  // The part starts with no size and grows from there, so S alone decides how large it gets.
  BillboardParam p = Template(at, 0.0f, 0.0f, colour);
  std::copy(uv, uv + 4, p.uv);
  CPrimitive* part = Attach(new CPrimitive(p, 5, 1, axis, 0, 0.5), texture);
  if (!part) return;
  SizeTo(part, S, S, EaseRoot4);
  Envelope(part, 0.0f, 0.7f);
  part->depthTest = 0;
}

}  // namespace

// Only preloads and starts the CConcentrate; the slashes come later from Update. The flash colour
// is kept for SpawnCriticalFlash, which reads it from the object.
CCriticalHit::CCriticalHit(const float position_[3], std::uint32_t slashColour_, std::uint32_t flashColour_,
                           float size_)
    : size(size_), slashColour(slashColour_), flashColour(flashColour_) {
  std::copy(position_, position_ + 3, position);
  Preload({"recite_0"});
  new CConcentrate(position, 0x786464C8u, 5, 0.15, 0.005, 40.0f * size, 0.2f);
}

bool CCriticalHit::Update(double) {
  // One slash an update: a frame passing both marks makes the first, the
  // next one the second.
  if (slashes == 0 && elapsed >= 0.01) Slash();
  else if (slashes == 1 && elapsed >= 0.15) Slash();
  // Turns false in the very update that makes the second slash.
  return slashes < 2;
}

// Makes one slash. An up vector is rolled, then turned with the camera, and becomes the axis that
// the streak and the ring share. The number of slashes made so far selects the angles and the
// size.
void CCriticalHit::Slash() {
  const bool first = slashes == 0;
  const CEffectScene& scene = CEffectScene::Get();
  const float tilt = first ? -kDegree25 : -kDegree15;
  const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f), side(scene.right[0], scene.right[1], scene.right[2]);
  D3DXQUATERNION q1, q2, q;
  D3DXQuaternionRotationAxis(&q1, &up, scene.yaw);
  D3DXQuaternionRotationAxis(&q2, &side, scene.pitch + tilt + (2.0f * Unit() - 1.0f) * kDegree5);
  // D3DX applies the left quaternion first: the yaw about the vertical, then the pitch about the
  // camera's right, which already includes that yaw. Swapping them would tip the slash about the
  // wrong axis.
  D3DXQuaternionMultiply(&q, &q1, &q2);
  float roll = tilt;
  // The first slash leans 45 degrees to a random side, the second keeps its tilt of -15. With the
  // jitter of 15 added below, that makes 30 to 60 degrees either way, then -30 to 0.
  if (first) roll = BlowX() % 2u == 1u ? kBlowPi / 4.0f : -kBlowPi / 4.0f;
  roll += (2.0f * Unit() - 1.0f) * kDegree15;
  D3DXMATRIX Rz, Rq, M;
  D3DXMatrixRotationZ(&Rz, roll);
  D3DXMatrixRotationQuaternion(&Rq, &q);
  // With row vectors the left matrix acts first, so the roll happens before the camera's turn is
  // applied.
  M = Rz * Rq;
  D3DXVECTOR3 a;
  D3DXVec3TransformNormal(&a, &up, &M);
  const float axis[3] = {a.x, a.y, a.z};
  // For size 1 this gives 40.5 to 49.5 for the first slash and 48.6 to 59.4 for the second.
  const float S = size * (first ? 1.0f : 1.2f) * 45.0f * (0.9f + 0.20000005f * Unit());
  const float streakUv[4] = {0.6f, 0.1f, 0.9f, 0.4f}, whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  SlashPart("recite_0", position, slashColour, streakUv, axis, S);
  SlashPart("circle_01", position, slashColour, whole, axis, 0.87f * S);
  SpawnCriticalFlash(*this);
  SpawnSparkSpray(position, 0xC86432u, 8.0f * size);
  // Counted last, and Update relies on it to choose the next mark and to finish.
  ++slashes;
}

// Lays three growing flashes over the hit point, all cut from quarters of one texture. Since Slash
// calls this, a critical hit gets the set twice.
void SpawnCriticalFlash(const CCriticalHit& hit) {
  const struct {
    std::uint32_t colour;  // 0: the flash colour
    float uv[4];
    double life;
    int kind;
    float end;
  } kFlashes[] = {{0u, {0.5f, 0.5f, 1.0f, 1.0f}, 0.4, 5, 7.5f},
                  {0u, {0.0f, 0.5f, 0.5f, 1.0f}, 0.28, 5, 12.0f},
                  {0x3CFFFFFFu, {0.5f, 0.5f, 1.0f, 1.0f}, 0.4, 6, 12.0f}};
  for (const auto& f : kFlashes) {
    BillboardParam p = Template(hit.position, 0.0f, 0.0f, f.colour ? f.colour : hit.flashColour);
    std::copy(f.uv, f.uv + 4, p.uv);
    CBillboard* b = NewBillboard("recite_0", p, f.kind, f.life);
    if (!b) continue;
    SizeTo(b, f.end * hit.size, f.end * hit.size, EaseRoot2);
    Envelope(b, 0.0f, 0.7f);
    b->depthTest = 0;
  }
}

// Throws 24 sparks from one point in random directions. `size` scales how far they fly, not how
// large they are.
void SpawnSparkSpray(const float position[3], std::uint32_t rgb, float size) {
  for (int i = 0; i < 24; ++i) {
    const double life = 0.3 + 0.2 * Unit();
    const float s = (0.3f + 0.4f * Unit()) * 0.7f;
    const std::uint32_t alpha = 128u + BlowX() % 127u;
    CBillboard* b = NewBillboard("ball_03", Template(position, s, s, WithAlpha(rgb, alpha)), 5, life);
    const float d = (0.6f + 0.6f * Unit()) * size;
    const float e = Unit() * kTwoPi;
    float dir[3];
    BlowDirection(e, Unit() * kTwoPi, dir);
    // Tested only after the draws above, so a failed spark uses as many random numbers as a good
    // one.
    if (!b) continue;
    float to[3];
    // The distance is 0.9 to 1.8 times `size`; the 8 that Slash passes for a hit of size 1 gives
    // 7.2 to 14.4.
    BlowAdd3(to, position, dir, 1.5f * d);
    MoveTo(b, to, EaseRoot2);
    Envelope(b, 0.2f, 0.8f);
    b->depthTest = 0;
  }
}

}  // namespace efEffect

// The pillar skills: a beam of light with balls at its foot and bolts down
// its sides, then rings rising from the ground; the blue pillar adds a
// crown of lightning facing the camera.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/elements.h"
#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/sword_skills.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_resources.h"
#include "effect/engine/effect_scene.h"
#include "effect/engine/effect_sound.h"
#include "effect/engine/lightning.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "render/geometry.h"
#include "render/texture.h"

namespace efEffect {

using namespace detail_blows;

namespace {

const float kUp[3] = {0.0f, 1.0f, 0.0f};
constexpr float kBeamHeight = 40.0f;

// Both pillar constructors fill this by position, so a field added or moved here must be matched
// in each of their lists.
struct PillarSpec {
  float w;
  const char* beamTexture;
  float beamWidth;   // the beam's final half width
  float beamRepeat;  // v extent of the beam's picture
  std::uint32_t ballColour;
  float ballGrowth;  // each ball this much wider than the one before
  float boltOffset, boltWidth;
  const char* boltTexture;  // null: the bolt's own
  double life, delay;
  std::uint8_t visible;
};

// The beam, the three balls at its foot and the four bolts down its sides.
void BuildPillar(const float at[3], const PillarSpec& s) {
  // The beam starts at zero width but full height, so the sizing below only widens it.
  BillboardParam beam = Template(at, 0.0f, kBeamHeight, 0xA0FFFFFFu, 0.0f, 0.0f, 1.0f);
  const float uv[4] = {0.25f, 0.0f, 0.5f, s.beamRepeat};
  std::copy(uv, uv + 4, beam.uv);
  if (auto* p = Attach(new CPrimitive(beam, 5, 0, kUp, 0, s.life), s.beamTexture)) {
    SizeTo(p, s.beamWidth, kBeamHeight, EaseSlashRiseHoldFall);
    // Both v edges move by the same amount, so the picture slides along the beam without being
    // stretched.
    const float drift[4] = {0.0f, -5.0f, 0.0f, -5.0f};
    p->channels[CHANNEL_UV].Set(DriftValue4, EaseLinear, drift, nullptr, 4);
    p->faceCamera = 1;
    p->depthTest = s.visible;
    p->elapsed = -s.delay;
  }
  // The first ball has the pillar's own width and the others grow from it: w = 2 with a growth of
  // 1.2 gives 2, 2.4 and 2.88.
  float b = s.w;
  for (int j = 0; j < 3; ++j, b *= s.ballGrowth) {
    if (auto* p = Attach(new CPrimitive(Template(at, 0.0f, 0.0f, s.ballColour), 5, 0, kUp, 0, s.life), "ball_02")) {
      SizeTo(p, b, b, EaseSlashRiseHoldFall);
      p->depthTest = s.visible;
      p->elapsed = -s.delay;
    }
  }
  const float o = s.boltOffset;
  const float offsets[4][3] = {{o, 0.0f, 0.0f}, {-o, 0.0f, 0.0f}, {0.0f, 0.0f, o}, {0.0f, 0.0f, -o}};
  for (const auto& off : offsets) {
    const float foot[3] = {at[0] + off[0], at[1] + off[1], at[2] + off[2]};
    // Each bolt is a vertical line from 40 above its foot through a midpoint at 20. The points are
    // passed top first, so it runs downwards.
    const float mid[3] = {foot[0], foot[1] + kBeamHeight / 2.0f, foot[2]};
    const float top[3] = {foot[0], foot[1] + kBeamHeight, foot[2]};
    auto* bolt = new ::CLightningVolt(top, mid, foot, s.boltWidth, s.life, 0.0f, 0);
    bolt->pointedEnds = 1;
    bolt->depthTest = s.visible;
    bolt->elapsed = -s.delay;
    D3DTexture* t = nullptr;
    if (s.boltTexture && LoadEffectTexture(t, s.boltTexture)) {
      bolt->SetTexture(t);
      t->Release();
    }
  }
}

// A ring rising from the ground: (0.3 r, 1.2 r, 0.3 r) to (r, 0.3 r, r)
// while it turns a twentieth of a turn. Kept untextured and still when its
// mesh cannot be built.
void RisingRing(const float at[3], float r, std::uint32_t colour, std::uint8_t depthTest) {
  // The same random angle serves as the start here and as the base of the final turn below.
  // Drawing it twice would make the ring spin by a random amount.
  const float a = Unit() * kTwoPi;
  bool built = false;
  CEffectModel* m = BlowModel({at, {0.3f * r, 1.2f * r, 0.3f * r}, a, colour, colour, {0.0f, 0.0f, 2.0f, 1.0f}, 0.4,
                               12, 1.5f, 1.0f, "effect09"},
                              true, &built);
  // Set before the early return, so a ring without its mesh still follows the caller's depth
  // setting.
  m->depthTest = depthTest;
  if (!built) return;
  // The top byte of the colour is its alpha: 0x78C86432 gives 0x78, which is 120.
  ModelAlphaBytes(m, 0, colour >> 24);
  const float to[3] = {r, 0.3f * r, r};
  ModelScaleTo(m, to, EaseLinear);
  ModelSpin(m, a + kBlowPi / 10.0f, EaseLinear);
  ModelWindow(m, 0.2f, 0.8f);
}

}  // namespace

// ---- the two-coloured pillar ----

CYayoiSkill7::CYayoiSkill7(const float position_[3], std::uint8_t colouring_, double delay, float w_)
    : w(w_), colouring(colouring_) {
  std::copy(position_, position_ + 3, position);
  // Only 0 selects the red set; every other value gives the blue one.
  const bool red = colouring == 0;
  Preload({"beam_02", "beam_00", "ball_02", "effect09", "circle_11", "circle_04", "thunder_04"});
  // The beam's repeat falls as its width grows, which keeps the picture's proportions at the fixed
  // height: w = 2 gives a width of 0.5 and a repeat of 10, w = 4 gives 1 and 5.
  BuildPillar(position, {w, red ? "beam_02" : "beam_00", 0.25f * w, 20.0f / w, red ? 0xA0C86432u : 0xA06464C8u, 1.2f,
                         0.25f * w, 0.0875f * w, red ? "thunder_04" : nullptr, duration, delay, depth});
  if (delay > 0.0) {
    // A glow that waits with the pillar.
    const double L = delay + 1.0;
    if (auto* p = Attach(new CPrimitive(Template(position, w, w, red ? 0xFFC86432u : 0xFF6464C8u), 5, 0, kUp, 0, L),
                         "ball_02")) {
      // The two fractions place the glow's full strength from the pillar's start to half a second
      // after it. With a delay of 1 the life is 2, so it rises until 0.5 of it and fades from 0.75
      // on.
      Envelope(p, static_cast<float>(delay / L), static_cast<float>((L - 0.5) / L));
      p->depthTest = depth;
    }
  }
  for (const char* cue : {"ef909", "ef153", "ef933", "ef931", "ef930b", "ef803"}) PlayEffectSound(cue, 100, delay);
}

bool CYayoiSkill7::Update(double) {
  const bool red = colouring == 0;
  // Only the update whose span passes 0.01 gets in, so the ground circles appear once without a
  // flag to remember it.
  if (crossed(Span(*this), 0.01)) {
    for (int i = 0; i < 2; ++i)
      if (CBillboard* b = SpawnBillboard("circle_11", position, 0.4, 2.0f * w, red ? 0x64C86432u : 0x646464C8u, 5)) {
        b->depthTest = depth;
        Delay(b, 0.08 * i);
      }
    if (CBillboard* b = SpawnBillboard("circle_04", position, 0.4, 4.0f * w, 0x64FFFFFFu, 5)) b->depthTest = depth;
  }
  for (int n = ticks(Span(*this), 0.1); n > 0; --n) {
    RisingRing(position, w, red ? 0x78C86432u : 0x786464C8u, depth);
    // The ninth ring ends the effect, at about 0.9, even if this update had more ticks due. The
    // count is a member because the rings are spread over many updates.
    if (++rings >= 9) return false;
  }
  return true;
}

// ---- the blue pillar and its crown ----

CHoumeizan::CHoumeizan(const float position_[3], float w_) : w(w_) {
  std::copy(position_, position_ + 3, position);
  Preload({"beam_00", "ball_02", "effect09", "circle_11", "circle_04", "circle_19"});
  BuildPillar(position,
              {w, "beam_00", 0.5f * w, 10.0f / w, 0xA06464C8u, 1.4f, 0.4f * w, 0.175f * w, nullptr, duration, 0.0, 1});
  // These circles have fixed sizes and, unlike the pillar, do not grow with w.
  for (int i = 0; i < 2; ++i)
    if (CBillboard* b = SpawnBillboard("circle_11", position, 0.4, 30.0f, 0x646464C8u, 5)) Delay(b, 0.05 * i);
  SpawnBillboard("circle_04", position, 0.4, 60.0f, 0x64FFFFFFu, 5);
  for (const char* cue : {"ef077", "ef078b", "ef153", "ef933", "ef931", "ef930", "ef803"})
    PlayEffectSound(cue, 100, 0.0);
}

// Gives the rotation that carries the up axis onto the view direction, so that a circle laid flat
// on the ground turns to face the camera.
D3DXMATRIX CHoumeizan::CrownTurn() {
  D3DXMATRIX M;
  D3DXMatrixIdentity(&M);
  const CEffectScene& scene = CEffectScene::Get();
  const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f), c(scene.viewDir[0], scene.viewDir[1], scene.viewDir[2]);
  // This is the cross product of up and the view direction; its length is the horizontal part of
  // the view.
  const D3DXVECTOR3 axis(c.z, 0.0f, -c.x);
  // Looking straight up or down leaves no axis to turn about, and a flat circle faces the camera
  // already, so the identity is returned. The negated test also catches a non-number.
  if (!(D3DXVec3Length(&axis) >= 0.000001f)) return M;
  D3DXVECTOR3 turnAxis;
  float angle = 0.0f;
  RotationBetween(&up, &c, &turnAxis, &angle);
  D3DXMatrixRotationAxis(&M, &turnAxis, angle);
  return M;
}

// Two independent clocks run here: rings every 0.08 and crown steps every 0.02. Only the crown
// count ends the effect, after 20 steps or about 0.4.
bool CHoumeizan::Update(double) {
  const float R = 1.5f * w;
  for (int n = ticks(Span(*this), 0.08); n > 0; --n) {
    RisingRing(position, R, 0x786464C8u, 1);
    if (CPrimitive* p = NewPrimitive("circle_19", Template(position, 0.411f * R, 0.411f * R, 0x646464C8u), 5, 0.4))
      SizeTo(p, 1.37f * R, 1.37f * R, EaseLinear);
  }
  int n = ticks(Span(*this), 0.02);
  if (n <= 0) return true;
  // Computed only when a crown step is due, and shared by all the steps of this update.
  const D3DXMATRIX M = CrownTurn();
  for (; n > 0; --n) {
    const float D = BlowU(40.0f, 60.0f);
    const float a = BlowV(0.0f, kTwoPi);
    const D3DXVECTOR3 flat(std::cos(a) * D, 0.0f, std::sin(a) * D);
    D3DXVECTOR3 v;
    // The ray is turned as a direction about the origin and the position is added afterwards, so
    // the crown stays centred on the pillar.
    D3DXVec3TransformNormal(&v, &flat, &M);
    const float end[3] = {position[0] + v.x, position[1] + v.y, position[2] + v.z};
    const float mid[3] = {position[0] + v.x / 2.0f, position[1] + v.y / 2.0f, position[2] + v.z / 2.0f};
    for (int i = 0; i < 2; ++i) {
      // Each ray is drawn twice with separately drawn widths, the second scaled threefold. For w =
      // 2 they fall in 0.2 to 0.3 and 0.6 to 0.9.
      const float k = i == 0 ? 1.0f : 3.0f;
      auto* bolt = new ::CLightningVolt(position, mid, end, BlowU(0.1f, 0.15f) * k * w, 0.7, 0.0f, 0);
      bolt->pointedEnds = 1;
      bolt->depthTest = 0;
    }
    for (int j = 0; j < 6; ++j) {
      const float reach = BlowU(0.6f, 0.9f) * D;
      // The glints take the angle before the crown's turn, so they fly outwards at the pillar's
      // own height while the bolts spread across the view.
      const float to[3] = {position[0] + reach * std::cos(a), position[1], position[2] + reach * std::sin(a)};
      // Even glints are half as large as odd ones, so the two in the first colour differ in size
      // as well.
      const float size = BlowU(0.8f, 1.6f) * w * (j % 2 == 0 ? 0.5f : 1.0f);
      if (CBillboard* b = SpawnGlintBall(position, to, j < 2 ? 0xFF643296u : 0xFF6464C8u, 0.7, size))
        b->depthTest = 0;
    }
    if (++steps >= 20) return false;
  }
  return true;
}

}  // namespace efEffect

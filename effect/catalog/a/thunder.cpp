// Lightning: the storm over a grid, the single strike with its delay, the
// streak along an angle, the railgun and the small thunder burst. The bolts,
// balls and glows they make are engine parts left to the engine.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "effect/catalog/a/parts_common.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect_resources.h"
#include "effect/engine/effect_sound.h"
#include "effect/engine/lightning.h"
#include "effect/shared/easings.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "platform/log.h"
#include "render/texture.h"
#include "vlib/d3dx_math.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_catalog_a;

namespace detail_thunder {

constexpr float kPi = 3.1415927f;

// A null name or a failed load leaves the bolt with the texture it already has.
void Texture(CEffectThunder* bolt, const char* name) {
  D3DTexture* t = nullptr;
  if (name && LoadEffectTexture(t, name)) {
    bolt->SetTexture(t);
    t->Release();
  }
}

// An engine bolt from `from` via `via` to `to` with pointed ends; null
// texture keeps the engine's own.
::CLightningVolt* Bolt(const float from[3], const float via[3], const float to[3], float width, double life,
                       float jag, int segments, const char* texture) {
  // The leading :: selects the global engine class. Inside this namespace the plain name
  // CLightningVolt means the streak effect defined further down.
  auto* b = new ::CLightningVolt(from, via, to, width, life, jag, segments);
  b->pointedEnds = 1;
  Texture(b, texture);
  return b;
}

void Midpoint(const float a[3], const float b[3], float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = (a[i] + b[i]) / 2.0f;
}

// The three bolts of a strike from T down to P: widths w, w/2, w/2.
void StrikeBolts(const float top[3], const float bottom[3], float width, double delay, const char* texture) {
  float mid[3];
  Midpoint(top, bottom, mid);
  for (const float share : {1.0f, 0.5f, 0.5f}) {
    ::CLightningVolt* b = Bolt(top, mid, bottom, width * share, 1.0, 0.0f, 0, texture);
    // A negative clock is how parts are delayed throughout: at elapsed = -0.5 the bolt needs 0.5
    // to reach its own time zero.
    b->elapsed = -delay;
  }
}

// The rectangle of a hit box widened (axis 0) or heightened (axis 1) to
// twice its extent about its centre.
CEffect::Record Doubled(const CBillboard& box, int axis) {
  float r[4];
  box.GetRect(r);
  // The rectangle holds two corners, so axis 0 picks entries 0 and 2 and axis 1 picks 1 and 3.
  // Edges at 2 and 6 have centre 4 and extent 4, and become 0 and 8.
  const int lo = axis, hi = axis + 2;
  const float centre = (r[lo] + r[hi]) / 2.0f, extent = r[hi] - r[lo];
  r[lo] = centre - extent;
  r[hi] = centre + extent;
  CEffect::Record record;
  std::memcpy(record.bytes, r, sizeof r);
  return record;
}

}  // namespace detail_thunder

using namespace detail_thunder;

// ---- the hit box frame ----

CHitBoxEffect::~CHitBoxEffect() { delete hitBox; }

// Gives zero when the effect's mask shares no bit with EffectUpdateMask, so the hit box stands
// still while the effect is masked out.
double CHitBoxEffect::StepTime(double dt) const { return (updateMask & EffectUpdateMask) != 0 ? dt : 0.0; }

// Advances the box by hand, clock first and then its own Update. Without a box it returns false,
// which ends effects that return this result directly.
bool CHitBoxEffect::StepHitBox(double dt) {
  if (!hitBox) return false;
  const double step = StepTime(dt);
  hitBox->elapsed += step;
  return hitBox->Update(step);
}

// Replaces the current box and keeps ownership; the destructor deletes it. The returned pointer is
// borrowed and dangles after the next MakeHitBox call or once the effect is gone.
CBillboard* CHitBoxEffect::MakeHitBox(const BillboardParam& p, double life) {
  delete hitBox;
  hitBox = new CBillboard(p, 5, life);
  return hitBox;
}

// ---- CThunder ----

CThunder::CThunder(const float pos_[3], float width_, float circleScale_, float height_)
    : width(width_), circleScale(circleScale_), height(height_) {
  std::copy(pos_, pos_ + 3, pos);
  // Index 21 is row 3, column 3, the cell centred at +3, +3 from pos. Marking it beforehand makes
  // the random draw pass it over, leaving 35 free cells.
  cells[21] = 1;
  Preload({"circle_11", "thunder_00"});
}

// Drops one strike per 0.01 tick on a random free cell of a 6 by 6 grid. cells records what has
// been hit, and strikes counts the cells taken here.
bool CThunder::Update(double) {
  for (int n = ticks(Span(*this), 0.01); n > 0; --n) {
    float offset[3] = {0.0f, 0.0f, 0.0f};
    bool found = false;
    // Draws again until a free cell turns up. With one cell left a draw succeeds 1 time in 36, so
    // the limit of 10000 is a guard against an endless loop on a full grid.
    for (int draw = 0; draw < 10000 && !found; ++draw) {
      const int row = varune::global_int_draw() % 6;
      const int column = varune::global_int_draw() % 6;
      if (cells[row * 6 + column]) continue;
      cells[row * 6 + column] = 1;
      ++strikes;
      // Cells are 6 apart and centred on pos: row 0 gives -15 and row 5 gives +15.
      offset[0] = (static_cast<float>(row) - 2.5f) * 6.0f;
      offset[2] = (static_cast<float>(column) - 2.5f) * 6.0f;
      found = true;
    }
    if (!found) {
      const float a = kTwoPi * Unit();
      // The square root spreads fallback strikes evenly over a disc of radius 18; a plain random
      // radius would crowd them at the centre. These strikes do not raise the count.
      const float r = 18.0f * std::sqrt(Unit());
      offset[0] = r * std::cos(a);
      offset[2] = r * std::sin(a);
    }
    const float P[3] = {pos[0] + offset[0], pos[1], pos[2] + offset[2]};
    const float T[3] = {P[0], P[1] + height, P[2]};
    StrikeBolts(T, P, 1.2f * width, 0.0, blue ? nullptr : "thunder_04");
    if (strikes % 2 == 1) SpawnBillboard("circle_11", P, 0.7, 13.0f * circleScale, 0x646464C8u, 5);
    CThunderBall::Create(P, 6.0f * width, 1.2f, blue, 1.1);
    // Tested after the strike is made, so the final one is still shown; ticks left over in this
    // frame are dropped.
    if (strikes >= 36) return false;
  }
  return true;
}

// ---- CThunderVolt ----

CThunderVolt::CThunderVolt(const float pos_[3], std::uint8_t blue_, double delay_, double startTime, float scale_)
    : CHitBoxEffect(5, startTime), scale(scale_), blue(blue_), delay(delay_) {
  std::copy(pos_, pos_ + 3, pos);
  const float s = scale;
  if (CBillboard* box = MakeHitBox(Template(pos, s / 2.0f, 40.0f, 0xFFFFFFFFu, 0.0f, 0.0f, 1.0f), 1.0)) {
    // Box, bolts, ring and ball get the same negative start, so they begin together when the delay
    // has passed. The sounds take the delay as an argument instead.
    box->elapsed = -delay;
  }
  const float top[3] = {pos[0], pos[1] + 40.0f, pos[2]};
  StrikeBolts(top, pos, s / 2.0f, delay, blue ? nullptr : "thunder_04");
  if (CBillboard* ring = SpawnBillboard("circle_11", pos, 0.7, 6.5f * s, blue ? 0x806464C8u : 0x50C8C88Cu, 5)) {
    ring->elapsed = -delay;
  }
  if (CThunderBall* ball = CThunderBall::Create(pos, 4.0f * s, 0.35f * s, blue, 1.0)) ball->elapsed = -delay;
  // Only a delayed strike has this warning glow, which starts at once. With delay 1 it lives 2,
  // and the envelope marks 0.5 and 0.75 fall at times 1.0 and 1.5: it builds up until the strike,
  // then fades.
  if (delay > 0.0) {
    const float up[3] = {0.0f, 1.0f, 0.0f};
    auto* glow = new CPrimitive(Template(pos, 2.0f * s, 2.0f * s, blue ? 0xFF6464C8u : 0xFFC86432u), 5, 0, up, 0,
                                delay + 1.0);
    if (Attach(glow, "ball_02")) {
      Envelope(glow, static_cast<float>(delay / (delay + 1.0)), static_cast<float>((delay + 0.5) / (delay + 1.0)));
    }
  }
  PlayEffectSound("ef153", 100, delay);
  PlayEffectSound("ef931", 100, delay);
}

bool CThunderVolt::Update(double dt) {
  if (!hitBox) return false;
  const double step = StepTime(dt);
  hitBox->elapsed += step;
  // While the delay runs, the effect stays alive without updating the box. StepHitBox is not used
  // here because it would update the box during the wait too.
  if (hitBox->elapsed < 0.0) return true;
  return hitBox->Update(step);
}

void CThunderVolt::Collect(std::vector<Record>& records) {
  // Nothing is reported before the strike lands; from then on the box counts at twice its width.
  if (hitBox && hitBox->elapsed >= 0.0) records.push_back(Doubled(*hitBox, 0));
}

// ---- the streak ----

CLightningVolt::CLightningVolt(const float start[3], float width, std::uint8_t registerNow, double startTime,
                               float angle, float length)
    : CHitBoxEffect(5, startTime, 0), registered(registerNow) {
  if (registered) Register(5);
  // A length that is not finite would give a streak that never ends.
  const bool finite = std::isfinite(length);
  const float L = finite ? length : 0.0f;
  // Angle 0 points along +z and a quarter turn along +x; the height stays that of the start.
  const float end[3] = {start[0] + L * std::sin(angle), start[1], start[2] + L * std::cos(angle)};
  float mid[3];
  Midpoint(start, end, mid);
  // Life grows with length, so the box travels at 50 units per unit of time whatever the length:
  // 10 units take 0.2.
  const double life = 0.02 * static_cast<double>(L);
  // A length that is not finite makes no hit box, so the first Update returns false and the streak
  // ends.
  if (finite) {
    if (CBillboard* box = MakeHitBox(Template(start, 0.0f, width / 2.0f, 0xFFFFFFFFu, 0.0f, -angle, 0.0f), life)) {
      MoveTo(box, end, EaseLinear);
      SizeTo(box, L / 2.0f, width / 2.0f, EaseStrikePulse);
      PivotTo(box, angle, 0.0f, EaseLinear);
    }
  }
  // ⌊L⌋ / 2 of the truncated length, bounded (the bolt keeps 32 at most).
  const int segments = static_cast<int>(std::clamp(std::trunc(static_cast<double>(L)), 0.0, 64.0)) / 2;
  for (const float share : {0.35f, 0.15f, 0.15f}) {
    if (CLightningRun* run =
            CLightningRun::Create("thunder_04", start, mid, end, share * width, L / 10.0f, 0.9f * width, segments, life)) {
      run->pointedEnds = 1;
    }
  }
  PlayEffectSound("ef153", 100, 0.0);
  PlayEffectSound("ef931", 100, 0.0);
}

bool CLightningVolt::Update(double dt) { return StepHitBox(dt); }

void CLightningVolt::Collect(std::vector<Record>& records) {
  if (hitBox) records.push_back(Doubled(*hitBox, 1));
}

// The catalogue's request values: facing (rotation0), scale, paramA
// (param1), paramB (param2) and the start time.
CLightningVolt* SpawnThunderStrike(const EffectRequest& r, std::uint8_t registerVolt) {
  const float s = r.scale[0];
  const float facing = r.rotation[0];
  SpawnFlash(r.position, 0xC86432u, 3.0f * s, 0xC83232u, 0.5, 0.0);
  D3DXMATRIX turn;
  // The extra half turn and the negative reach below cancel out, so at facing 0 the arcs lean
  // towards +z, the same way as the streak. Change one and the other must change too.
  D3DXMatrixRotationY(&turn, facing + kPi);
  for (int k = 0; k < 4; ++k) {
    for (int j = 0; j < 2; ++j) {
      // The steps are 22.5, 45, 67.5 and 90 degrees, mirrored by sigma. The factor 1.7 stretches
      // the fan forwards, and the last pair points straight sideways.
      const float a = static_cast<float>(k + 1) * 0.39269909f;
      const float sigma = j == 0 ? -1.0f : 1.0f;
      const D3DXVECTOR3 v(sigma * std::sin(a), 0.0f, 1.7f * std::cos(a));
      D3DXVECTOR3 turned;
      D3DXVec3TransformNormal(&turned, &v, &turn);
      const float reach = -(4.0f + 2.0f * Unit());
      const float o[3] = {reach * turned.x, reach * turned.y, reach * turned.z};
      const float end[3] = {r.position[0] + o[0], r.position[1] + o[1], r.position[2] + o[2]};
      const float mid[3] = {r.position[0] + o[0] / 2.0f, r.position[1] + o[1] / 2.0f, r.position[2] + o[2] / 2.0f};
      if (CLightningRun* run = CLightningRun::Create("thunder_04", r.position, mid, end, 0.2f * s, 0.7f * s, 0.8f * s,
                                                     static_cast<int>(std::floor(3.0f * s)), 0.3)) {
        run->depthTest = 0;
        // The pairs start 0.02 apart, from the most forward one to the sideways one.
        run->elapsed = -0.02 * k;
      }
    }
  }
  return new CLightningVolt(r.position, s, registerVolt, r.time, facing, r.param1.AsFloat());
}

// ---- the railgun ----

int RailgunVolleys(double length) {
  if (std::isnan(length)) return 1;
  // The argument is a duration: one volley per 0.2 over the first 90 percent of the beam's life. A
  // value of 3 gives floor(13.5) = 13, and zero or negative values give 1.
  const double v = std::floor(std::max(1.0, 0.9 * length / 0.2));
  if (v > 64.0) {
    LogPrintf("SpawnRailgun: %g volleys asked, 64 made", v);
    return 64;
  }
  return static_cast<int>(v);
}

// Here param1 is the beam's life and a nonzero param2 selects the blue look. Arcs for the whole
// shot are created in this call, eight per volley.
CRailgun* SpawnRailgun(const EffectRequest& r) {
  const float a = r.rotation[0], s = r.scale[0], L = r.param1.AsFloat();
  const bool blue = !r.param2.IsZero();
  for (const char* cue : {blue ? "ef925c" : "ef925b", blue ? "ef077d" : "ef077c", "ef048", "ef082", "ef153", "ef810",
                          "ef931"}) {
    PlayEffectSound(cue, 100, 0.0);
  }
  for (int i = 0; i < 2; ++i) {
    SpawnFlash(r.position, blue ? 0x643296u : 0xC86432u, 3.0f * s, blue ? 0x3232C8u : 0xC83232u, 1.5 * L, 0.0);
  }
  const int volleys = RailgunVolleys(L);
  for (int b = 0; b < volleys; ++b) {
    for (int k = 0; k < 4; ++k) {
      for (int j = 0; j < 2; ++j) {
        const float c = std::cos(static_cast<float>(k + 1) * kPi / 8.0f);
        const float n = std::sin(static_cast<float>(k + 1) * kPi / 8.0f);
        // The arcs lie in the x-y plane. Adding 0.7 pushes them forwards, so even the last pair,
        // whose cosine is about zero, leans along the firing direction a.
        const float d[3] = {a * (c + 0.7f), (j == 0 ? -1.0f : 1.0f) * n, 0.0f};
        const float reach = s * (4.0f + 2.0f * Unit());
        const float end[3] = {r.position[0] + reach * d[0], r.position[1] + reach * d[1], r.position[2] + reach * d[2]};
        const float mid[3] = {r.position[0] + reach * d[0] / 2.0f, r.position[1] + reach * d[1] / 2.0f,
                              r.position[2] + reach * d[2] / 2.0f};
        if (CLightningRun* run = CLightningRun::Create(blue ? "thunder_00" : "thunder_04", r.position, mid, end,
                                                       0.2f * s, 0.7f * s, 0.8f * s,
                                                       static_cast<int>(std::floor(3.0f * s)), 0.3)) {
          run->depthTest = 0;
          // Holds an arc back until its turn: volley 2, pair 3 starts at 0.46.
          run->elapsed = -(0.2 * b + 0.02 * k);
        }
      }
    }
  }
  const float at[3] = {r.position[0], r.position[1], r.position[2] - 1.0f};
  return new CRailgun(at, s, blue ? 1 : 0, L, a, 150.0f);
}

CRailgun::CRailgun(const float pos_[3], float width_, std::uint8_t blue_, double life_, float facing_, float length_)
    : CHitBoxEffect(16), life(life_), facing(facing_), length(length_), width(width_), blue(blue_) {
  std::copy(pos_, pos_ + 3, pos);
  Preload({"circle_02", "effect09"});
  // Chooses the side of pos on which the box extends, from the sign of facing; zero is treated
  // like a positive value.
  const float side = facing < 0.0f ? 1.0f : -1.0f;
  if (CBillboard* box = MakeHitBox(Template(pos, length, 0.0f, 0xFFFFFFFFu, 0.0f, side, 0.0f), life)) {
    SizeTo(box, length, 0.35f * width, EaseBeamPulse);
  }
  // The beam is an upright strip turned 90 degrees to lie along x, so its length is in the height
  // slot, while the unrotated hit box above has it in the width slot.
  BillboardParam p = Template(pos, 0.0f, length, 0xFFFFFFFFu, (facing < 0.0f ? 90.0f : -90.0f) * kPi / 180.0f, 0.0f,
                              -1.0f);
  p.uv[0] = 0.75f;
  p.uv[2] = 1.0f;
  // Repeats the texture in proportion to the beam, so it is not stretched: length 150 and width 1
  // give 37.5 repeats. The width must not be zero.
  p.uv[3] = 0.25f * length / width;
  if (CBillboard* beam = NewBillboard(blue ? "beam_00" : "beam_02", p, 5, life)) {
    SizeTo(beam, width / 2.0f, length, EaseBeamPulse);
    // Both v edges drift at the same rate, which scrolls the texture along the beam without
    // changing its scale.
    const float rate[4] = {0.0f, -5.0f, 0.0f, -5.0f};
    beam->channels[CHANNEL_UV].Set(DriftValue4, EaseLinear, rate, nullptr, 4);
    beam->depthTest = 0;
  }
}

bool CRailgun::Update(double dt) {
  if (!StepHitBox(dt)) return false;
  const double t0 = elapsedBefore, limit = 0.9 * life;
  // In the last tenth of its life the beam makes no new rings but stays active until the hit box
  // ends.
  if (t0 >= limit) return true;
  const int n = ticks(Span(*this), 0.05);
  const float W = width;
  const std::uint32_t ring = blue ? 0x78643296u : 0x78C86432u, cone = blue ? 0x64643296u : 0x64C86432u;
  const float axis[3] = {facing, 1.0f, 0.0f};
  for (int i = 0; i < n; ++i) {
    // Estimates the time of the i-th tick from the frame's start, so a long frame that crosses the
    // limit does not add rings beyond it.
    if (t0 + 0.05 * i > limit) break;
    auto* r = new CPrimitive(Template(pos, 0.0f, 0.0f, ring), 5, 1, axis, 0, 0.3);
    if (Attach(r, "circle_02")) {
      SizeTo(r, 0.88f * W, 0.88f * W, EaseRoot4);
      Envelope(r, 0.0f, 0.7f);
      r->depthTest = 0;
    }
    EffectModelParams params;
    std::copy(pos, pos + 3, params.position);
    params.scale[0] = params.scale[2] = 0.56f * W;
    params.scale[1] = 3.2f * W;
    params.angle = kTwoPi * Unit();
    params.colour0 = params.colour1 = cone;
    params.textureWindow[2] = 3.0f;
    auto* m = new CEffectModel(params, 5, 0.3);
    // A cone that cannot be built is dropped alone; the ring made before it and the later ticks
    // are unaffected.
    if (!m->model.BuildShape(12, 1.0f, 1.5f)) {
      delete m;
      continue;
    }
    D3DTexture* tex = nullptr;
    if (LoadEffectTexture(tex, "effect09")) {
      m->SetTexture(tex);
      tex->Release();
    }
    m->start.colour0 &= 0x00FFFFFFu;
    // The cone flattens to zero height while widening from 0.56 W to 0.8 W, so it closes into a
    // ring around the beam.
    const float flat[3] = {0.8f * W, 0.0f, 0.8f * W};
    m->scaleTween.Set(MoveToTarget, EaseLinear, flat, nullptr, 3);
    const float spin = params.angle + kPi / 20.0f;
    m->angleTween.Set(LerpValue1, EaseLinear, &spin, nullptr, 1);
    const float in = 0.2f, out = 0.6f;
    m->alphaTween.Set(FadeWindow, EaseSquare, &in, &out, 1);
    std::copy(axis, axis + 3, m->axis);
    m->alignToAxis = 1;
    m->cull = 0;
    m->depthTest = 0;
  }
  return true;
}

void CRailgun::Collect(std::vector<Record>& records) {
  if (hitBox) records.push_back(Doubled(*hitBox, 1));
}

// Makes just a sound and one ball, with no hit box. The fixed 5.5 keeps small bursts visible: size
// 1 gives 7 and size 0 still gives 5.5.
void SpawnThunderBurst(const float pos[3], float size) {
  PlayEffectSound("ef153", 100, 0.0);
  CThunderBall::Create(pos, 1.5f * size + 5.5f, 0.7f, 1, 0.5);
}

}  // namespace efEffect

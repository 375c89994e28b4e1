// Arrows: the flight on two joined quadratic curves, the trail, sparks and
// cones, the head sparkles, the impacts, and the spawn functions.
#include "effect/catalog/a/arrows.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "effect/catalog/a/parts_common.h"
#include "effect/catalog/manifest.h"
#include "effect/engine/effect_light.h"
#include "effect/engine/effect_resources.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "render/d3d_object.h"
#include "render/geometry.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_catalog_a;

namespace detail_arrows {

constexpr float kArrowPi = 3.14159265f;

void ArrowTexture(CBillboard* b, const char* name) {
  D3DTexture* t = nullptr;
  // The load hands over a reference, which is released once the billboard has been given the
  // texture. If the load fails, the billboard is left as it was.
  if (LoadEffectTexture(t, name)) {
    b->SetTexture(t);
    t->Release();
  }
}

// A call of the second catalogue through the manifest.
void CatalogB(catalog::Builder builder, std::vector<catalog::Arg> args) {
  catalog::Call call;
  call.builder = builder;
  call.args = std::move(args);
  catalog::Build(call);
}

catalog::Arg ColourArg(const char* name, std::uint32_t colour) {
  catalog::Arg a = catalog::IntegerArg(name, colour);
  // Built as an integer argument and then retagged, so the 32-bit colour travels as an integer but
  // is marked as a colour.
  a.kind = catalog::ArgKind::kColour;
  return a;
}

}  // namespace detail_arrows

using namespace detail_arrows;

// ---- CArrow ----

CArrow::CArrow(const float from_[3], const float via_[3], const float target_[3], float size_, float trailWidth_,
               float sparkScale_, int level_, int impact_, std::uint8_t blue_, double flightTime_)
    : CCatalogEffect(trailWidth_ > 0.0f || level_ >= 1 ? 5 : 0),
      flightTime(flightTime_),
      size(size_),
      trailWidth(trailWidth_),
      sparkScale(sparkScale_),
      blue(blue_),
      level(level_),
      impact(impact_) {
  // The three points are copied, so the caller's arrays need not outlive the constructor.
  std::copy(from_, from_ + 3, from);
  std::copy(via_, via_ + 3, via);
  std::copy(target_, target_ + 3, target);
  D3DXMatrixIdentity(&world);
  Preload({"effect06", "effect09", "cross_00", "ball_02", "ball_03"});
  const float s = size;
  // A blue arrow gets neither mesh nor head glow, whatever its level; its body on screen is the
  // trail and the sparkles.
  if (!blue) {
    // A failed load leaves a null mesh, which Draw and the destructor test for; the flight and its
    // other effects still run.
    if (!LoadEffectMesh(mesh, "arrow01", "arrow")) mesh = nullptr;
    if (level >= 1) {
      headGlow = new CBillboard(Template(from, 1.5f * s, 1.5f * s, 0xFF6464C8u), 5, flightTime);
      ArrowTexture(headGlow, "ball_02");
    }
  }
  if (trailWidth > 0.0f) {
    const std::uint32_t c = blue ? 0xFF6464C8u : 0xFF969632u;
    // The trail belongs to the arrow, which advances, draws and deletes it itself. Without a
    // positive width it stays null, and the sparks emitted along it are absent too.
    trail = OwnedTrail(trailWidth, 0, 0.2, blue ? "beam_00" : "beam_02", blue ? 0.0f : 0.75f, from,
                       4.0f * trailWidth, c, 1.5 * flightTime);
  }
}

CArrow::~CArrow() {
  delete headGlow;
  delete trail;
  if (mesh) mesh->Release();
}

// Gives the position at flight fraction f: the first half runs from `from` to `via`, the second
// from `via` to `target`, each with its own parameter sigma from 0 to 1.
void CArrow::CurvePoint(double f, float out[3]) const {
  const bool first = f < 0.5;
  const double sigma = first ? 2.0 * f : 2.0 * f - 1.0;
  for (int i = 0; i < 3; ++i) {
    // The control points lie a quarter of the whole displacement before and after `via`. Both
    // halves therefore have the derivative 2D at the joint, and the arrow passes it without a kink
    // or a jump in speed.
    const double D = (static_cast<double>(target[i]) - from[i]) / 4.0;
    const double P0 = first ? from[i] : via[i];
    const double M = first ? via[i] - D : via[i] + D;
    const double P2 = first ? via[i] : target[i];
    // The quadratic Bezier written in powers of sigma. With heights 0, 3 and 0 for the three
    // points, D is 0 and M is 3; at f = 0.25, sigma is 0.5 and the height is 3 - 0.75 = 2.25.
    out[i] = static_cast<float>(P0 + 2.0 * (M - P0) * sigma + (P2 - 2.0 * M + P0) * sigma * sigma);
  }
}

void CArrow::FlightDirection(double f, float out[3]) const {
  // Q(σ + 0.1) − Q(σ) in the same half (σ + 0.1 may pass 1).
  const bool first = f < 0.5;
  const double sigma = first ? 2.0 * f : 2.0 * f - 1.0;
  double d[3];
  for (int i = 0; i < 3; ++i) {
    const double D = (static_cast<double>(target[i]) - from[i]) / 4.0;
    const double P0 = first ? from[i] : via[i];
    const double M = first ? via[i] - D : via[i] + D;
    const double P2 = first ? via[i] : target[i];
    auto q = [&](double u) { return P0 + 2.0 * (M - P0) * u + (P2 - 2.0 * M + P0) * u * u; };
    // The chord stays on the current half's polynomial even past its end, so a direction exists at
    // f = 1 without a special case.
    d[i] = q(sigma + 0.1) - q(sigma);
  }
  const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // When the points coincide the chord has no length, and straight up is returned instead of
  // dividing by zero.
  for (int i = 0; i < 3; ++i) out[i] = n > 0.0 ? static_cast<float>(d[i] / n) : (i == 1 ? 1.0f : 0.0f);
}

void CArrow::Impact() {
  const float* C = target;
  const float s = size;
  using catalog::Builder;
  // The spark ball replaces the graded impact entirely, including its sounds and the sakura burst,
  // because this branch returns.
  if (sparkBallImpact) {
    CatalogB(Builder::SpawnSparkBall,
             {catalog::PointArg("position", C[0], C[1], C[2]), catalog::IntegerArg("flag", 1),
              catalog::RealArg("size", 3.0 * s), catalog::RealArg("real0", FLT_MAX), catalog::RealArg("real1", FLT_MAX),
              catalog::RealArg("real2", 3.0), catalog::RealArg("size2", 6.0 * s), catalog::IntegerArg("int0", 1),
              catalog::IntegerArg("int1", 4), catalog::RealArg("time0", 0.0)});
    return;
  }
  // The grades add up: impact 3 runs this block and the two after it, impact 1 this one alone.
  if (impact >= 1) {
    SpawnHitFlash(C, blue ? 0xDC3232C8u : 0xDCC85032u, 4.0f * s, 0.0);
    SpawnBallSparks(C, blue ? 0x8C6464C8u : 0x8CC86432u, 0.15f, 4.4f * s, 8, 0.6, 0.0);
    SpawnHitSparks2(C, blue ? 0xF03232C8u : 0xF0C85032u, 4.8f * s, 12, 0.5f, 0.8, 0.0);
    SpawnRingPair(C, 0x506464C8u, 4.0f * s, 0.0);
    PlayEffectSound("sb023", 100, 0.0);
  }
  if (impact >= 2) {
    SpawnArrowBurst(C, blue ? 0xC86464C8u : 0xC8C86432u, 4.0f * s);
    const float above[3] = {C[0], C[1] + s, C[2]};
    new CExplode(above, 0.0f, false, blue ? 0xDC3232C8u : 0xC8C85032u, 1, true, 0.1, 2.5f * s, 0.0f);
    SpawnPrimitiveFast("circle_04", C, 0.6, 15.0f * s, 0xC86464C8u, 5);
    PlayEffectSound("ef060", 100, 0.0);
  }
  if (impact >= 3) {
    CatalogB(Builder::CRotateHit, {catalog::PointArg("position", C[0], C[1], C[2]),
                                   ColourArg("colour", blue ? 0xC887CDEBu : 0xC8FF6446u),
                                   catalog::RealArg("size", 7.0 * s), catalog::RealArg("time0", 0.3)});
    PlayEffectSound("ef803", 100, 0.0);
  }
  if (sakuraImpact && impact >= 1) {
    CatalogB(Builder::SpawnSakuraBurst,
             {catalog::PointArg("position", C[0], C[1], C[2]), catalog::RealArg("size", 5.0 * s)});
  }
}

void CArrow::UpdateWorld(double f) {
  float d[3], P[3];
  FlightDirection(f, d);
  CurvePoint(f, P);
  const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f), along(d[0], d[1], d[2]);
  D3DXVECTOR3 axis;
  float angle = 0.0f;
  // The mesh is treated as pointing along +Y, so the rotation that takes up onto the flight
  // direction aims it.
  RotationBetween(&up, &along, &axis, &angle);
  D3DXQUATERNION turn, spin, q;
  D3DXQuaternionRotationAxis(&turn, &axis, angle);
  // A whole number of half-turns over the flight. A flight time of 0.5 gives floor(32) = 32
  // half-turns, or 16 revolutions by f = 1.
  const float turns = static_cast<float>(std::floor(64.0 * flightTime));
  D3DXQuaternionRotationAxis(&spin, &up, turns * kArrowPi * static_cast<float>(f));
  // The spin comes first, while the arrow still lies on +Y, and the turn second; reversed, the
  // arrow would revolve about the world's vertical and not its own length.
  D3DXQuaternionMultiply(&q, &spin, &turn);
  D3DXMATRIX ahead, placed;
  // An offset along the arrow's own axis that shrinks from 3 units at the start to 0.6 at the end.
  // Being multiplied in before the placement, it is scaled by size and rotated with the arrow.
  D3DXMatrixTranslation(&ahead, 0.0f, 3.0f * (1.0f - 0.8f * static_cast<float>(f)), 0.0f);
  const D3DXVECTOR3 scaling(size, size, size), at(P[0], P[1], P[2]);
  D3DXMatrixTransformation(&placed, nullptr, nullptr, &scaling, nullptr, &q, &at);
  D3DXMatrixMultiply(&world, &ahead, &placed);
}

void CArrow::HeadSparkles() {
  const float s = size;
  D3DXVECTOR3 H;
  const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f);
  // The head is where the world matrix puts the local origin, so UpdateWorld must have run for the
  // current step.
  D3DXVec3TransformCoord(&H, &origin, &world);
  const float at[3] = {H.x, H.y, H.z};
  if (CBillboard* glow = NewBillboard("ball_02", Template(at, 1.2f * s, 1.2f * s, 0xC86464C8u), 5, 0.7)) {
    SizeTo(glow, 0.0f, 0.0f, EaseLinear);
    glow->depthTest = 0;
  }
  float d[3];
  // Clamped because the arrow lives a little longer than its flight.
  FlightDirection(std::min(1.0, elapsed / flightTime), d);
  for (int i = 0; i < 2; ++i) {
    const double life = 0.8 + 0.2 * Unit();
    const float q = (0.3f + 0.3f * Unit()) * s;
    CBillboard* b = NewBillboard("cross_00", Template(at, q, q, 0xC86464C8u), 5, life);
    const float a = kTwoPi * UnitBelowOne();
    const float r = 8.0f - 4.0f * Unit();
    // The flight direction adds 6 units of speed per unit of size, with a random horizontal push
    // and a vertical one on top. For a Unit() of 0.5 the horizontal push is 6 and the vertical one
    // 0.
    const float v[3] = {6.0f * s * d[0] + s * r * std::cos(a), 6.0f * s * d[1] + s * (8.0f * Unit() - 4.0f),
                        6.0f * s * d[2] + s * r * std::sin(a)};
    // Tested after the random draws, so this loop consumes the same number of them whether or not
    // a billboard was made.
    if (!b) continue;
    // The downward pull is not multiplied by size, unlike the speeds, so the sparkles of a small
    // arrow drop sooner in relation to their spread.
    const float g[3] = {0.0f, -30.0f, 0.0f};
    Ballistic(b, v, g, EaseLinear);
    const float none = 0.0f;
    b->channels[CHANNEL_ALPHA].Set(LerpValue1, EaseFlicker, &none, nullptr, 1);
    b->depthTest = 0;
  }
}

// Returning false ends the arrow. The order matters: impact first, then the trail's ageing and the
// end tests, then new trail points, and last the world matrix and the sparkles that read it.
bool CArrow::Update(double dt) {
  // A flight time that is not finite would keep the arrow for ever.
  if (!std::isfinite(flightTime)) return false;
  const double T = flightTime;
  // Tied to crossing 0.01 s, so the launch sounds belong to one step and are not repeated every
  // frame. Higher levels add their cues to those of the lower ones.
  if (crossed(Span(*this), 0.01)) {
    if (level >= 1) {
      PlayEffectSound("ef933", 100, 0.0);
      PlayEffectSound("ef037", 100, 0.0);
      if (level >= 2) {
        PlayEffectSound("ef044", 100, 0.0);
        PlayEffectSound("ef048", 100, 0.0);
      }
      if (level >= 3) {
        for (const char* cue : {"ef082", "ef703", "ef931"}) PlayEffectSound(cue, 100, 0.0);
      }
    } else {
      if (impact != 0) PlayEffectSound("ef044", 100, 0.0);
      PlayEffectSound("ef037", 100, 0.0);
    }
  }
  // Placed ahead of the returns below, so a step that both reaches the target and ends the arrow
  // still shows the impact. Arrows of level 1 and up skip it.
  if (level == 0 && crossed(Span(*this), T)) Impact();
  if (trail) {
    // A finished trail that still has heads keeps being advanced; the arrow ends through this path
    // once both conditions are met.
    if (!trail->finished || !trail->heads.empty()) {
      trail->Advance(dt);
      trail->Update(dt);
    }
    if (trail->finished && trail->heads.empty()) return false;
  }
  // The arrow stays for 0.2 s past its arrival, with its progress held at 1.
  if (elapsed >= T + 0.2) return false;
  // A flight time of zero counts as already arrived, which avoids the division.
  auto progress = [T](double t) { return T > 0.0 ? std::min(1.0, t / T) : 1.0; };
  if (trail) {
    // elapsed already includes dt, so this is the time at which the step began.
    const double t0 = elapsed - dt;
    // Points are laid every 0.03 s of flight and not once per frame. Three ticks in one step give
    // t0, t0 + 0.03 and t0 + 0.06, so a slow frame does not leave a coarse curve.
    for (int j = 0, n = ticks(Span(*this), 0.03); j < n; ++j) {
      const double t = t0 + 0.03 * j;
      const double f = progress(t);
      float Q[3];
      CurvePoint(f, Q);
      trail->AddPoint(Q);
      // Sparks stop just short of the target: with T = 0.3, a point at 0.26 still emits them and
      // one at 0.28 does not.
      if (sparkScale > 0.0f && t + 0.03 < T) {
        float d[3];
        FlightDirection(f, d);
        const float R = (blue ? 50.0f : 200.0f) / 255.0f, G = (blue ? 50.0f : 80.0f) / 255.0f,
                    B = (blue ? 200.0f : 50.0f) / 255.0f, A = 200.0f / 255.0f;
        for (int k = 0; k < 3; ++k) SpawnArrowSpark(Q, d, R, G, B, A, 2.0f * trailWidth, sparkScale);
        if (level >= 3) SpawnArrowCone(Q, d, R, G, B, A, sparkScale);
      }
    }
  }
  const double f = progress(elapsed);
  float P[3];
  CurvePoint(f, P);
  // The head follows the exact current position, which usually lies between the evenly timed
  // points.
  if (trail) trail->MoveHead(P);
  UpdateWorld(f);
  // At most one batch per step, however many 0.02 s ticks have passed. It comes after UpdateWorld
  // because the sparkles start from that matrix.
  if (level >= 1 && ticks(Span(*this), 0.02) > 0) HeadSparkles();
  return true;
}

bool CArrow::Draw() {
  if (trail && (!trail->finished || !trail->heads.empty())) trail->Draw();
  if (mesh) {
    mesh->worldMatrix = world;
    // The matrix has just been assigned directly, so the rebuild flag is cleared to keep it, and
    // the frame update is requested for the zero-time Update that follows.
    mesh->flags = (mesh->flags & ~D3DObject::kRebuildWorld) | D3DObject::kUpdateFrames;
    mesh->Update(0.0);
    varune::graphic::render_state_guard_t lighting(D3DRS_LIGHTING, FALSE);
    mesh->Render();
  }
  if (headGlow) {
    // The glow has no path of its own; its position is taken from the world matrix on each draw.
    D3DXVECTOR3 H;
    const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f);
    D3DXVec3TransformCoord(&H, &origin, &world);
    headGlow->current.position[0] = H.x;
    headGlow->current.position[1] = H.y;
    headGlow->current.position[2] = H.z;
    if (headGlow->kind != 0) {
      varune::graphic::render_state_guard_t z(D3DRS_ZENABLE, FALSE);
      headGlow->DrawDirect();
    } else {
      headGlow->DrawDirect();
    }
  }
  return true;
}

// ---- spawn functions ----

namespace {

// The values that differ between the three shots. Trail width and spark scale are multiplied by
// the shot's size, while the hit and circle sizes are used as given.
struct ShotForm {
  int level;
  float sparkScale, trailWidth, hit, circle11, circle04;
};

CArrow* LaunchArrowShot(const ShotForm& form, const float A[3], const float C[3], float s, std::uint8_t blue, double T) {
  // With the middle point halfway, the control points fall on the quarter points, and the two
  // curves become one straight line flown at constant speed.
  const float mid[3] = {(A[0] + C[0]) / 2.0f, (A[1] + C[1]) / 2.0f, (A[2] + C[2]) / 2.0f};
  auto* arrow = new CArrow(A, mid, C, s, form.trailWidth * s, form.sparkScale * s, form.level, 0, blue, T);
  const std::uint32_t colour = blue ? 0x646464C8u : 0x64C86432u;
  for (int i = 0; i < 4; ++i) {
    CBillboard* b = NewBillboard("hit1", Template(A, 0.0f, 0.0f, colour, kTwoPi * Unit()), 5, 0.2);
    if (!b) continue;
    // The flashes are created with zero size and grow to the form's hit size within their 0.2 s.
    SizeTo(b, form.hit, form.hit, EaseRoot2);
    Envelope(b, 0.0f, 0.7f);
    b->depthTest = 0;
  }
  float d[3] = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
  const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // Equal end points leave a zero direction here instead of dividing by zero.
  if (n > 0.0f) d[0] /= n, d[1] /= n, d[2] /= n;
  for (int i = 0; i < 2; ++i) {
    // A negative starting time delays the second ring by 0.08 s, so the two follow one another.
    if (CPrimitive* p = SpawnPrimitive("circle_11", A, 0.4, form.circle11, colour, d)) p->elapsed = -0.08 * i;
  }
  SpawnPrimitive("circle_04", A, 0.4, form.circle04, 0x64FFFFFFu, d);
  return arrow;
}

CArrow* ArrowArcOf(const float A[3], const float C[3], float h, float s, double T, float trail, float spark, int impact) {
  // The curve passes through this point at half the flight time. With both ends at the same height
  // it is also the top of the arc, h above them.
  const float via[3] = {(A[0] + C[0]) / 2.0f, (A[1] + C[1]) / 2.0f + h, (A[2] + C[2]) / 2.0f};
  return new CArrow(A, via, C, s, trail * s, spark * s, 0, impact, 0, T);
}

}  // namespace

CArrow* SpawnArrowShot(const float A[3], const float C[3], float s, std::uint8_t blue, double T) {
  // In field order: level, spark scale, trail width, hit, circle11, circle04. This shot has no
  // sparks, and a size of 2 makes its trail 1.4 wide.
  return LaunchArrowShot({1, 0.0f, 0.7f, 4.0f, 10.0f, 20.0f}, A, C, s, blue, T);
}

CArrow* SpawnArrowShot2(const float A[3], const float C[3], float s, std::uint8_t blue, double T) {
  return LaunchArrowShot({2, 4.0f, 0.7f, 6.0f, 15.0f, 30.0f}, A, C, s, blue, T);
}

CArrow* SpawnArrowShot3(const float A[3], const float C[3], float s, std::uint8_t blue, double T) {
  return LaunchArrowShot({3, 6.0f, 2.1f, 8.0f, 20.0f, 40.0f}, A, C, s, blue, T);
}

CArrow* SpawnArrowArc(const float A[3], const float C[3], float h, float s, double T) {
  return ArrowArcOf(A, C, h, s, T, 0.2f, 0.0f, 1);
}

CArrow* SpawnArrowArc2(const float A[3], const float C[3], float h, float s, double T) {
  return ArrowArcOf(A, C, h, s, T, 0.3f, 0.0f, 2);
}

CArrow* SpawnArrowArc3(const float A[3], const float C[3], float h, float s, double T, std::uint8_t sparkBall) {
  CArrow* arrow = ArrowArcOf(A, C, h, s, T, 0.4f, 3.0f, 3);
  // Setting it after construction is early enough, since it is read at the impact, during a later
  // update.
  arrow->sparkBallImpact = sparkBall;
  return arrow;
}

// Starts a streak on a ring around the path and drives it backward, away from the flight
// direction, while the ring widens to 1.25 times its radius. Returns null when the primitive
// cannot be made.
CPrimitive* SpawnArrowSpark(const float P[3], const float d[3], float R, float G, float B, float, float r0, float k) {
  const double life = 0.35 * (0.4 + 0.2 * EffectRandom());
  const float halfWidth = (0.02f + 0.04f * Unit()) * k;
  const float l = (0.8f + 0.8f * Unit()) * k;
  const float r = (0.7f + 0.2f * Unit()) * r0;
  const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f), along(d[0], d[1], d[2]);
  D3DXVECTOR3 axis;
  float angle = 0.0f;
  RotationBetween(&up, &along, &axis, &angle);
  D3DXMATRIX M;
  D3DXMatrixRotationAxis(&M, &axis, angle);
  const float a = kTwoPi * UnitBelowOne();
  D3DXVECTOR3 n;
  // A point on the unit circle across +Y; the rotation turns that circle until it stands square to
  // the flight direction.
  const D3DXVECTOR3 ring(std::cos(a), 0.0f, std::sin(a));
  D3DXVec3TransformNormal(&n, &ring, &M);
  const float S[3] = {P[0] + r * n.x, P[1] + r * n.y, P[2] + r * n.z};
  D3DXVECTOR3 back;
  // Negative Y is backward along the flight. With k = 1 and a Unit() of 0.5 in both places, l is
  // 1.2 and the streak travels 2.5 * 1.2 = 3 units back.
  const D3DXVECTOR3 local(1.25f * r * std::cos(a), -(2.0f + Unit()) * l, 1.25f * r * std::sin(a));
  D3DXVec3TransformNormal(&back, &local, &M);
  const float E[3] = {P[0] + back.x, P[1] + back.y, P[2] + back.z};
  // The alpha passed in is not used.
  const float alpha = 0.6f + 0.4f * Unit();
  // Clamps before scaling and adds a half to round to nearest, so 0.5 becomes 128 and no channel
  // can spill into its neighbour.
  auto byte = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  const std::uint32_t colour = (byte(alpha) << 24) | (byte(R) << 16) | (byte(G) << 8) | byte(B);
  CPrimitive* p = NewPrimitive("effect06", Template(S, halfWidth, l, colour), 5, life);
  if (!p) return nullptr;
  MoveTo(p, E, EaseLinear);
  Envelope(p, 0.2f, 0.8f);
  // The streak is aligned with its own travel, which slants outward, and not with the arrow's
  // direction.
  float ax[3] = {E[0] - S[0], E[1] - S[1], E[2] - S[2]};
  const float len = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
  if (len > 0.0f) ax[0] /= len, ax[1] /= len, ax[2] /= len;
  std::copy(ax, ax + 3, p->axis);
  p->orient = 1;
  p->faceCamera = 1;
  return p;
}

CEffectModel* SpawnArrowCone(const float P[3], const float d[3], float R, float G, float B, float A, float k) {
  auto byte = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  const std::uint32_t colour = (byte(A) << 24) | (byte(R) << 16) | (byte(G) << 8) | byte(B);
  EffectModelParams params;
  std::copy(P, P + 3, params.position);
  // The cone starts as a line, with no width, and opens to half of k across and 3k along during
  // its 0.225 s.
  params.scale[0] = 0.0f, params.scale[1] = k, params.scale[2] = 0.0f;
  params.angle = kTwoPi * Unit();
  params.colour0 = params.colour1 = colour;
  params.textureWindow[0] = 0.0f, params.textureWindow[1] = 0.98f;
  params.textureWindow[2] = 3.0f, params.textureWindow[3] = 0.0f;
  auto* m = new CEffectModel(params, 5, 0.225);
  // If the shape cannot be built, the model is deleted here and the caller gets null.
  if (!m->model.BuildShape(20, 0.9f, 1.0f)) {
    delete m;
    return nullptr;
  }
  D3DTexture* t = nullptr;
  if (LoadEffectTexture(t, "effect09")) {
    m->SetTexture(t);
    t->Release();
  }
  const float grown[3] = {0.5f * k, 3.0f * k, 0.5f * k};
  m->scaleTween.Set(MoveToTarget, EaseRoot2, grown, nullptr, 3);
  const float in = 0.35f, out = 0.4f;
  m->alphaTween.Set(FadeWindow, EaseLinear, &in, &out, 1);
  m->model.SetRingColor(1.0f, 1.0f, 1.0f, 0.0f, 30.0f / 255.0f, 145.0f / 255.0f, 1.0f, 0.0f, EaseLinear);
  // The alpha byte is replaced and the colour kept, so 0xC8C85032 becomes 0x96C85032 here and gets
  // 0x64 for colour1. The start and current values are set together so that they agree.
  m->start.colour0 = m->colour0 = (150u << 24) | (m->start.colour0 & 0x00FFFFFFu);
  m->start.colour1 = m->colour1 = (100u << 24) | (m->start.colour1 & 0x00FFFFFFu);
  std::copy(d, d + 3, m->axis);
  m->alignToAxis = 1;
  return m;
}

void SpawnArrowBurst(const float P[3], std::uint32_t c, float s) {
  for (int i = 0; i < 24; ++i) {
    const double life = 0.3 + 0.2 * Unit();
    const float half = 0.7f * (0.3f + 0.4f * Unit());
    // The remainder is at most 126, so the alpha goes no higher than 254 and fits its byte.
    const std::uint32_t colour = WithAlpha(c, 128 + varune::global_xorshift_next() % 127);
    const float r = (0.6f + 0.6f * Unit()) * s;
    const float e = kTwoPi * UnitBelowOne();
    const float az = kTwoPi * UnitBelowOne();
    const D3DXVECTOR3 v = DirectionFromAngles(e, az);
    CBillboard* b = NewBillboard("ball_03", Template(P, half, half, colour), 5, life);
    if (!b) continue;
    // Always upward.
    const float to[3] = {P[0] + 0.6f * r * v.x, P[1] + std::fabs(3.0f * r * v.y), P[2] + 0.6f * r * v.z};
    MoveTo(b, to, EaseRoot2);
    Envelope(b, 0.2f, 0.8f);
    b->depthTest = 0;
  }
  // Unpacks the colour from alpha-first byte order into red, green, blue and alpha fractions:
  // 0xC8C86432 gives 200, 100, 50 and 200 over 255.
  const float rgba[4] = {static_cast<float>((c >> 16) & 0xFFu) / 255.0f, static_cast<float>((c >> 8) & 0xFFu) / 255.0f,
                         static_cast<float>(c & 0xFFu) / 255.0f, static_cast<float>(c >> 24) / 255.0f};
  new CAutoLight(P, rgba, 3.0f * s, 0.05, 0.3, 0.2);
}

}  // namespace efEffect

/*
 * Draws lightning as textured ribbons in screen space: bolts between two points, a beam that
 * trails behind a moving head, and a ball that keeps spawning short bolts and glow billboards. A
 * bolt holds a smooth base curve and a jittered copy of it, rebuilt at intervals; its variants
 * change fade or visible range in Update and share CEffectThunder's building and drawing. The beam
 * instead ages a list of points and ends when they and its head billboards are done. Drawing
 * projects through the CEffectScene snapshot, which must be current by then.
 */
#include "effect/engine/lightning.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effect/engine/effect_resources.h"
#include "effect/engine/effect_scene.h"
#include "effect/engine/effect_sound.h"
#include "render/d3d_app.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "vlib/fmath.h"
#include "vlib/global_xorshift.h"

namespace detail_lightning {

constexpr double kTwoPi = 6.28318530717958647692;

IDirect3DDevice9Ex* device() { return g_d3dApp ? g_d3dApp->device : nullptr; }

float unit_draw() { return varune::random_unit_float({0.0f, 1.0f}); }

float length(const float a[3], const float b[3]) {
  const double dx = static_cast<double>(a[0]) - b[0], dy = static_cast<double>(a[1]) - b[1],
               dz = static_cast<double>(a[2]) - b[2];
  return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

// The integer part of a double clamped to lo..hi (NaN: lo).
int clamped_int(double v, int lo, int hi) {
  if (!(v == v)) return lo;
  // Clamped while still a double, because casting an out-of-range double to int is undefined. An
  // infinite ratio from a zero width thus becomes hi.
  return static_cast<int>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
}

void release_texture(D3DTexture*& t) {
  if (t) ReleaseListedTexture(t);
  t = nullptr;
}

void take_texture(D3DTexture*& slot, D3DTexture* t) {
  // The new reference is taken before the old one is dropped, so setting the texture a slot
  // already holds cannot destroy it in between.
  if (t) t->AddRef();
  release_texture(slot);
  slot = t;
}

void load_texture(D3DTexture*& slot, const char* name) {
  D3DTexture* t = nullptr;
  if (LoadEffectTexture(t, name)) {
    take_texture(slot, t);
    // take_texture added the slot's own reference, so the one from loading is given back here and
    // the slot is left with a single one to release.
    t->Release();
  }
}

void set_texture(IDirect3DDevice9Ex* d, D3DTexture* t) {
  if (const HRESULT hr = d->SetTexture(0, t ? t->texture : nullptr); FAILED(hr)) LogFailure("D3D_SetTexture", hr);
}

// A point projected for a ribbon: screen position, depth, 1 / w, and
// whether it lies behind the camera.
struct projected_t {
  float sx, sy, sz, rhw, w;
  bool behind;
};

projected_t project(const float p[3]) {
  const CEffectScene& scene = CEffectScene::Get();
  const D3DXVECTOR3 v(p[0], p[1], p[2]);
  D3DXVECTOR4 t;
  D3DXVec3Transform(&t, &v, &scene.viewProj);
  projected_t out;
  // In Direct3D clip space a negative z lies before the near plane. Such a point is still filled
  // in, but the ribbons break there. On screen, x / w = 0.5 with offsetX 1 and halfWidth 400 gives
  // sx = 600; y is subtracted because screen y grows downwards.
  out.behind = t.z < 0.0f;
  out.rhw = 1.0f / t.w;
  out.w = t.w;
  out.sx = (t.x * out.rhw + scene.offsetX) * scene.halfWidth;
  out.sy = (scene.offsetY - t.y * out.rhw) * scene.halfHeight;
  out.sz = t.z * out.rhw;
  return out;
}

std::uint32_t fog_specular(float w) {
  const CEffectScene& scene = CEffectScene::Get();
  return scene.fog.active ? scene.FogFactor(w, 0) : 0u;
}

// The two vertices of an ordinary ribbon point: across the screen
// direction d at half-width h.
void write_pair(ScreenSpaceVertex* out, const projected_t& p, float dx, float dy, float h, std::uint32_t diffuse,
                std::uint32_t specular, float u0, float u1, float v) {
  // (-dy, dx) is the direction turned by 90 degrees. For d = (1, 0) and h = 2 the pair lies 2
  // pixels below and 2 above the point.
  out[0] = {p.sx - dy * h, p.sy + dx * h, p.sz, p.rhw, diffuse, specular, u0, v};
  out[1] = {p.sx + dy * h, p.sy - dx * h, p.sz, p.rhw, diffuse, specular, u1, v};
}

void screen_direction(const projected_t& from, const projected_t& to, float* dx, float* dy) {
  const double x = static_cast<double>(to.sx) - from.sx, y = static_cast<double>(to.sy) - from.sy;
  const double len = std::sqrt(x * x + y * y);
  // Coinciding points and NaN or infinite positions give a zero direction, which collapses the
  // pair onto its point instead of spreading NaN into the vertices.
  if (!(len > 0.0) || !std::isfinite(len)) {
    *dx = *dy = 0.0f;
    return;
  }
  *dx = static_cast<float>(x / len);
  *dy = static_cast<float>(y / len);
}

void draw_strip(IDirect3DDevice9Ex* d, const ScreenSpaceVertex* vertices, int points) {
  if (points < 2) return;
  // Each point supplies two vertices and a strip of V vertices has V - 2 triangles: 3 points make
  // 6 vertices and 4 triangles.
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, static_cast<UINT>(2 * points - 2), vertices, sizeof(ScreenSpaceVertex));
}

// The scratch arrays of the bolts and of the beam.
struct bolt_scratch_t {
  projected_t points[kBoltMaxSegments + 1];
  ScreenSpaceVertex vertices[2 * (kBoltMaxSegments + 1)];
};
struct beam_scratch_t {
  projected_t points[kBeamMaxPoints];
  ScreenSpaceVertex vertices[2 * kBeamMaxPoints];
};
// Shared by all bolts and all beams, so the contents matter only within one Draw. DrawPrimitiveUP
// is done with the vertex memory when it returns, which lets a broken ribbon refill the array from
// its start.
bolt_scratch_t bolt_scratch;
beam_scratch_t beam_scratch;

}  // namespace detail_lightning

// --- CEffectThunder ---

CEffectThunder::CEffectThunder(const float start[3], const float mid[3], const float end[3], float width_,
                               float jitter_, double regen, bool registerNow)
    : CEffect(5, 1, 1, 0.0, registerNow ? 1 : 0), width(width_), jitter(jitter_), regenInterval(regen) {
  std::memcpy(startPoint, start, sizeof startPoint);
  std::memcpy(midPoint, mid, sizeof midPoint);
  std::memcpy(endPoint, end, sizeof endPoint);
}

CEffectThunder::~CEffectThunder() { detail_lightning::release_texture(texture); }

void CEffectThunder::SetTexture(D3DTexture* t) { detail_lightning::take_texture(texture, t); }

bool CEffectThunder::BuildBolt() {
  const int n = std::clamp(segments, 1, kBoltMaxSegments);
  segments = n;
  // The base curve is rebuilt only when the segment count changes. Code that moves the start,
  // middle or end point must also invalidate cachedSegments, or the inner points keep following
  // the old curve.
  if (cachedSegments != n) {
    cachedSegments = n;
    for (int i = 0; i <= n; ++i) {
      const double t = static_cast<double>(i) / n;
      const float* p0;
      const float* p2;
      float q[3];
      double s;
      for (int c = 0; c < 3; ++c) {
        // The curve is two quadratic Bezier halves meeting at midPoint. Their control points lie a
        // quarter of the start-to-end chord before and after it, so both halves have the same
        // tangent there and join without a kink. With start 0, mid 4 and end 8 the controls are 2
        // and 6, a straight line.
        const double chord = (static_cast<double>(endPoint[c]) - startPoint[c]) * 0.25;
        q[c] = static_cast<float>(t < 0.5 ? midPoint[c] - chord : midPoint[c] + chord);
      }
      if (t < 0.5) {
        p0 = startPoint;
        p2 = midPoint;
        s = 2.0 * t;
      } else {
        p0 = midPoint;
        p2 = endPoint;
        s = 2.0 * t - 1.0;
      }
      for (int c = 0; c < 3; ++c) {
        basePoints[i][c] = static_cast<float>(p0[c] + 2.0 * s * (static_cast<double>(q[c]) - p0[c]) +
                                              s * s * (static_cast<double>(p2[c]) - 2.0 * q[c] + p0[c]));
      }
    }
  }
  using detail_lightning::kTwoPi;
  using detail_lightning::unit_draw;
  // Inner points are displaced from the base curve by at most jitter, never from the previous
  // bolt, so the shape does not drift. The two ends are skipped and copied exactly below.
  for (int i = 1; i < n; ++i) {
    const float ra = unit_draw();
    const float rb = unit_draw();
    const D3DXVECTOR3 d = DirectionFromAngles(static_cast<float>(kTwoPi * ra), static_cast<float>(kTwoPi * rb));
    const float k = unit_draw() * jitter;
    boltPoints[i][0] = basePoints[i][0] + d.x * k;
    boltPoints[i][1] = basePoints[i][1] + d.y * k;
    boltPoints[i][2] = basePoints[i][2] + d.z * k;
  }
  std::memcpy(boltPoints[0], startPoint, sizeof startPoint);
  std::memcpy(boltPoints[n], endPoint, sizeof endPoint);
  const float r = unit_draw();
  // Moving both bounds by the same amount shifts the texture along the bolt while the step per
  // point, vMax - vMin, stays as it was.
  vMin += r;
  vMax += r;
  return true;
}

// Rebuilds when this step crossed a multiple of regenInterval, so elapsed must already include dt.
// With 0.03, elapsed 0.07 and dt 0.02 the counts are 2 and 1, and the bolt is rebuilt. A long step
// over several multiples rebuilds once; an interval of 0 freezes the shape.
void CEffectThunder::Regenerate(double dt) {
  if (regenInterval == 0.0) return;
  const double now = std::floor(elapsed / regenInterval);
  const double before = std::floor((elapsed - dt) / regenInterval);
  if (now != before) BuildBolt();
}

bool CEffectThunder::Update(double dt) {
  Regenerate(dt);
  return true;
}

// A zero argument means "derive it": length 100 and width 2 give jitter 20 and 10 segments before
// the cap. Call it before BuildBolt, which reads both values and also clamps a given segment
// count. lastPoint is set so that the whole bolt shows.
void CEffectThunder::AutomaticShape(float givenJitter, int givenSegments) {
  const double length = static_cast<double>(detail_lightning::length(startPoint, midPoint)) +
                        detail_lightning::length(endPoint, midPoint);
  jitter = givenJitter != 0.0f ? givenJitter : static_cast<float>(length * width / 10.0);
  segments = givenSegments != 0 ? givenSegments
                                : detail_lightning::clamped_int(length / width / 5.0, 1, kBoltMaxSegments);
  lastPoint = segments;
}

bool CEffectThunder::Draw() {
  using namespace detail_lightning;
  const int n = segments;
  // Fails until BuildBolt has run for the present segment count, since boltPoints would not match
  // it.
  if (cachedSegments != n || n < 1) return false;
  // Puts the visible range in order and inside 0..n, writing it back to the fields. First 7 and
  // last 4 become 4 and 4, which draws nothing.
  firstPoint = std::min(firstPoint, lastPoint) < 0 ? 0 : std::min(firstPoint, lastPoint);
  lastPoint = std::min(lastPoint, n) < firstPoint ? firstPoint : std::min(lastPoint, n);
  if (firstPoint >= lastPoint) return true;
  IDirect3DDevice9Ex* d = device();
  if (!d) return true;
  set_texture(d, texture);
  d->SetFVF(kScreenSpaceFvf);
  varune::graphic::render_state_guard_t zEnable(D3DRS_ZENABLE, depthTest);
  bolt_scratch_t& s = bolt_scratch;
  // All points are projected, not just the visible range, because the direction at its ends looks
  // at the neighbours outside it.
  for (int i = 0; i <= n; ++i) s.points[i] = project(boltPoints[i]);
  const float k = width * CEffectScene::Get().pixelScale;
  float v = vMin;
  const float vStep = vMax - vMin;
  int count = 0;
  for (int i = firstPoint; i <= lastPoint; ++i) {
    const projected_t& p = s.points[i];
    // A point behind the camera ends the strip; what was gathered is drawn and a new strip starts
    // at the next visible point.
    if (p.behind) {
      draw_strip(d, s.vertices, count);
      count = 0;
      continue;
    }
    const std::uint32_t specular = fog_specular(p.w);
    ScreenSpaceVertex* out = s.vertices + 2 * count;
    if (pointedEnds && (i == firstPoint || i == lastPoint)) {
      // Both vertices of a tip fall on the point itself, so the ribbon narrows to nothing and
      // takes the middle of the texture's width.
      const float u = (uMin + uMax) / 2.0f;
      out[0] = {p.sx, p.sy, p.sz, p.rhw, tipColour, specular, u, v};
      out[1] = out[0];
    } else {
      float dx, dy;
      screen_direction(s.points[std::max(i - 1, 0)], s.points[std::min(i + 1, n)], &dx, &dy);
      write_pair(out, p, dx, dy, p.rhw * k, colour, specular, uMin, uMax, v);
    }
    v += vStep;
    ++count;
  }
  draw_strip(d, s.vertices, count);
  return true;
}

// --- CLightningVolt ---

CLightningVolt::CLightningVolt(const float start[3], const float mid[3], const float end[3], float width_,
                               double duration_, float jitter_, int segments_, bool registerNow)
    : CEffectThunder(start, mid, end, width_, 0.0f, 0.03, registerNow), duration(duration_) {
  // The shape comes first, as BuildBolt uses the jitter and segment count set here.
  AutomaticShape(jitter_, segments_);
  BuildBolt();
}

bool CLightningVolt::Update(double dt) {
  if (!(duration > 0.0)) return false;
  Regenerate(dt);
  if (elapsed > duration) return false;
  // Loaded on the first update that finds none, so a creator can set another texture beforehand.
  if (!texture) detail_lightning::load_texture(texture, layer == 6 ? "thunder_10" : "thunder_00");
  const double f = elapsed / duration;
  const auto a = static_cast<std::uint32_t>(detail_lightning::clamped_int((1.0 - f) * 255.0, 0, 255)) << 24;
  colour = (colour & 0x00FFFFFFu) | a;
  tipColour = (tipColour & 0x00FFFFFFu) | a;
  // The last fifth of the life fades without changing shape; for a duration of 0.7 s that starts
  // after 0.56 s.
  if (f > 0.8) regenInterval = 0.0;
  return true;
}

// --- CLightningRun ---

CLightningRun::CLightningRun(const float start[3], const float mid[3], const float end[3], float width_)
    : CEffectThunder(start, mid, end, width_, 0.0f, 0.03) {}

CLightningRun* CLightningRun::Create(const char* textureName, const float start[3], const float mid[3],
                                     const float end[3], float width, float trail, float jitter, int segments,
                                     double duration) {
  auto* run = new CLightningRun(start, mid, end, width);
  run->duration = duration;
  run->trail = trail;
  run->AutomaticShape(jitter, segments);
  run->BuildBolt();
  if (textureName) detail_lightning::load_texture(run->texture, textureName);
  run->pointedEnds = 1;
  return run;
}

bool CLightningRun::Update(double dt) {
  if (!(duration > 0.0) || elapsed > duration) return false;
  const int n = segments;
  // p runs from 0 to 1 + trail, so the lit stretch enters at the start and leaves fully at the
  // end. With 10 segments and trail 0.5, half the duration gives p = 0.75 and points 2 to 7; at
  // the end both bounds are 10 and nothing shows.
  const double p = elapsed / duration * (1.0 + trail);
  firstPoint = detail_lightning::clamped_int((p - trail) * n, 0, n);
  lastPoint = detail_lightning::clamped_int(p * n, 0, n);
  Regenerate(dt);
  return true;
}

// --- CEffectBeam ---

CEffectBeam::CEffectBeam(std::uint32_t colour_, std::uint8_t fadeAlpha_, float width_, double pointLife_,
                         float scrollSpeed_)
    : CEffect(5, 1, 1, 0.0, 1), colour(colour_), width(width_), pointLife(pointLife_), scrollSpeed(scrollSpeed_),
      fadeAlpha(fadeAlpha_) {}

CEffectBeam::~CEffectBeam() {
  for (CBillboard* b : heads) delete b;
  heads.clear();
  detail_lightning::release_texture(texture);
}

void CEffectBeam::SetTexture(D3DTexture* t) { detail_lightning::take_texture(texture, t); }

// Continues the texture from the previous point, so index must be at least 1. The full ribbon
// width, 2 × width, spans uMax - uMin, and the same scale is used lengthwise: width 2, u 0..1 and
// points 6 apart advance v by 1.5.
float CEffectBeam::NextV(int index) const {
  if (!(width > 0.0f)) return texV[index - 1];
  const double step = detail_lightning::length(points[index], points[index - 1]);
  return static_cast<float>(texV[index - 1] + step * (static_cast<double>(uMax) - uMin) / (2.0 * width));
}

void CEffectBeam::AddPoint(const float p[3]) {
  const bool empty = lastIndex < 0;
  // A full beam drops its oldest point. The three arrays must shift together, and the kept texV
  // values hold the texture in place on the remaining points.
  if (lastIndex == kBeamMaxPoints - 1) {
    std::memmove(ages, ages + 1, sizeof(double) * (kBeamMaxPoints - 1));
    std::memmove(points, points + 1, sizeof(float) * 3 * (kBeamMaxPoints - 1));
    std::memmove(texV, texV + 1, sizeof(float) * (kBeamMaxPoints - 1));
  } else {
    ++lastIndex;
  }
  ages[lastIndex] = 0.0;
  std::memcpy(points[lastIndex], p, sizeof points[0]);
  if (empty) {
    finished = 0;
    texV[lastIndex] = 0.0f;
    return;
  }
  texV[lastIndex] = NextV(lastIndex);
}

// Moves the newest point without resetting its age; its texture coordinate follows the new
// distance to the point before.
void CEffectBeam::MoveHead(const float p[3]) {
  if (lastIndex < 0) return;
  std::memcpy(points[lastIndex], p, sizeof points[0]);
  if (lastIndex >= 1) texV[lastIndex] = NextV(lastIndex);
}

bool CEffectBeam::Update(double dt) {
  if (lastIndex >= 0) {
    bool all = true;
    for (int i = 0; i <= lastIndex; ++i) {
      // Points stop ageing and scrolling at pointLife but stay in the list. finished is set only
      // by a pass that finds every point already expired, one update after the last one ages out.
      if (ages[i] < pointLife) {
        ages[i] += dt;
        texV[i] += static_cast<float>(scrollSpeed * dt);
        all = false;
      }
    }
    finished = all ? 1 : 0;
  }
  bool any = false;
  for (CBillboard*& b : heads) {
    if (!b) continue;
    b->elapsed = elapsed;
    if (!b->Update(dt)) {
      delete b;
      b = nullptr;
    } else {
      any = true;
    }
  }
  // Ended heads leave null slots, which is why the loops test for null; the list is emptied only
  // when no head is left.
  if (!any) heads.clear();
  return !(finished && heads.empty());
}

bool CEffectBeam::Draw() {
  using namespace detail_lightning;
  IDirect3DDevice9Ex* d = device();
  if (!d) return true;
  const int count = lastIndex + 1;
  if (count >= 2) {
    set_texture(d, texture);
    d->SetFVF(kScreenSpaceFvf);
    beam_scratch_t& s = beam_scratch;
    for (int i = 0; i < count; ++i) s.points[i] = project(points[i]);
    const float k = width * CEffectScene::Get().pixelScale;
    int strip = 0;
    for (int i = 0; i < count; ++i) {
      const projected_t& p = s.points[i];
      if (p.behind) {
        draw_strip(d, s.vertices, strip);
        strip = 0;
        continue;
      }
      float h = p.rhw * k;
      std::uint32_t diffuse = colour;
      if (!fadeAlpha) {
        const double left = pointLife > 0.0 ? 1.0 - ages[i] / pointLife : 0.0;
        h = static_cast<float>(h * std::max(0.0, left));
      } else {
        double f = 0.0;
        if (pointLife > 0.0) {
          // During the first pointLife, elapsed - age is the time a point was added, so the
          // earliest points are the faintest. Later the remaining life counts. With pointLife 1,
          // elapsed 0.75 and age 0.5, f is 0.25, the share 0.5, and alpha 200 becomes 100.
          if (elapsed < pointLife) {
            f = (elapsed - ages[i]) / pointLife;
          } else if (ages[i] < pointLife) {
            f = 1.0 - ages[i] / pointLife;
          }
        }
        const double share = std::clamp(2.0 * f, 0.0, 1.0);
        const auto alpha = static_cast<std::uint32_t>(static_cast<double>(colour >> 24) * share);
        diffuse = (colour & 0x00FFFFFFu) | (std::min(alpha, 255u) << 24);
      }
      float dx, dy;
      screen_direction(s.points[std::max(i - 1, 0)], s.points[std::min(i + 1, count - 1)], &dx, &dy);
      write_pair(s.vertices + 2 * strip, p, dx, dy, h, diffuse, fog_specular(p.w), uMin, uMax, texV[i]);
      ++strip;
    }
    varune::graphic::render_state_guard_t zEnable(D3DRS_ZENABLE, depthTest);
    draw_strip(d, s.vertices, strip);
  }
  if (count >= 1 && !heads.empty()) {
    varune::graphic::render_state_guard_t zEnable(D3DRS_ZENABLE, depthTest);
    for (CBillboard* b : heads) {
      if (!b) continue;
      std::memcpy(b->current.position, points[lastIndex], sizeof b->current.position);
      b->DrawDirect();
    }
    // Second pass: the same heads at three quarters of their size with the colour multiplied by
    // four, giving a bright core. The sizes are put back so that the shrinking does not build up
    // from frame to frame.
    varune::graphic::texture_stage_guard_t core(0, D3DTSS_COLOROP, D3DTOP_MODULATE4X);
    for (CBillboard* b : heads) {
      if (!b) continue;
      const float saved[2] = {b->current.size[0], b->current.size[1]};
      b->current.size[0] = saved[0] * 0.75f;
      b->current.size[1] = saved[1] * 0.75f;
      b->DrawDirect();
      b->current.size[0] = saved[0];
      b->current.size[1] = saved[1];
    }
  }
  return true;
}

// --- CThunderBall ---

CThunderBall::CThunderBall() : CEffect(16, 1, 1, 0.0, 1) {}

CThunderBall* CThunderBall::Create(const float centre[3], float size, float widthFactor, std::uint8_t blue,
                                   double duration) {
  auto* ball = new CThunderBall;
  ball->duration = duration;
  std::memcpy(ball->centre, centre, sizeof ball->centre);
  ball->size = size;
  ball->widthFactor = widthFactor;
  ball->unit = size / 18.0f;
  ball->blue = blue;
  return ball;
}

void CThunderBall::Tick(double reach) {
  using detail_lightning::kTwoPi;
  using detail_lightning::unit_draw;
  const float ra = unit_draw();
  const float rb = unit_draw();
  const D3DXVECTOR3 dir = DirectionFromAngles(static_cast<float>(kTwoPi * ra), static_cast<float>(kTwoPi * rb));
  const float far = static_cast<float>(size * unit * reach);
  const float end[3] = {centre[0] + dir.x * far, centre[1] + dir.y * far, centre[2] + dir.z * far};
  const float mid[3] = {(centre[0] + end[0]) / 2.0f, (centre[1] + end[1]) / 2.0f, (centre[2] + end[2]) / 2.0f};
  const float boltWidth = (0.6f + 0.4f * unit_draw()) * unit * widthFactor;
  const float boltJitter = (1.8f + 0.4f * unit_draw()) * unit;
  const int boltSegments = 5 + varune::global_int_draw() % 4;
  auto* bolt = new CLightningVolt(centre, mid, end, boltWidth, 0.7, boltJitter, boltSegments);
  bolt->pointedEnds = 1;
  bolt->depthTest = 0;
  // Set before the bolt's first update, which would otherwise load its default texture.
  if (!blue) detail_lightning::load_texture(bolt->texture, "thunder_04");
  if (!glow) return;
  for (int g = 0; g < 2; ++g) {
    const double life = 0.5 + 0.3 * EffectRandom();
    const float half = (0.8f + 1.6f * unit_draw()) * unit;
    BillboardParam param;
    const float sizes[2] = {half, half}, uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    InitBillboardParam(&param, 0.0f, centre, sizes, blue ? 0xFF6464C8u : 0xFFC86432u, uv);
    auto* b = new CBillboard(param, 5, life);
    b->depthTest = 0;
    const float ta = unit_draw();
    const float tb = unit_draw();
    const D3DXVECTOR3 away = DirectionFromAngles(static_cast<float>(kTwoPi * ta), static_cast<float>(kTwoPi * tb));
    const float dist = (1.0f + 16.0f * unit_draw()) * unit;
    const float target[3] = {centre[0] + away.x * dist, centre[1] + away.y * dist, centre[2] + away.z * dist};
    const float fadeA = 0.0f, fadeB = 1.0f;
    b->channels[CHANNEL_POSITION].Set(MoveToTarget, EaseRoot2, target, nullptr, 3);
    // With the window 0..1 FadeWindow yields 1 for the whole life, and EaseFlicker turns that into
    // 0 or 1 at random, so the alpha blinks between nothing and its start value.
    b->channels[CHANNEL_ALPHA].Set(FadeWindow, EaseFlicker, &fadeA, &fadeB, 1);
    // A billboard that was not accepted is still owned here.
    if (!AddTexturedBillboard("ball_02", b)) delete b;
  }
}

bool CThunderBall::Update(double dt) {
  if (!(duration > 0.0)) return false;
  const double before = elapsed - dt;
  const auto m = static_cast<std::int64_t>(std::floor(elapsed / 0.015) - std::floor(before / 0.015));
  // Ends the ball by tick count: a duration of 1 s allows 35 ticks, used up after about 0.525 s at
  // one per 0.015 s. The cap of 1e15 keeps the cast in range.
  const auto limit = static_cast<std::int64_t>(std::min(duration * 35.0, 1e15));
  for (std::int64_t k = 0; k < m; ++k) {
    const double reach = std::sqrt((before + 0.03 * static_cast<double>(k)) / (0.5 * duration));
    Tick(reach);
    ++ticks;
    if (ticks >= limit) return false;
  }
  return true;
}

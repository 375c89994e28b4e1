/*
 * Keeps the fog, viewport and camera values that effects draw by, moves the camera along a path of
 * keys, and supplies the curves and callbacks that turn elapsed time into part values.
 * CEffectScene::Apply copies the device and application state into one shared scene, and FogFactor
 * then works from that copy without asking the device again. For the camera, Step advances the
 * path's clock and interpolates into its current key, and EffectCameraPath::Apply turns that key
 * into a look-at and refreshes the scene's camera. The part callbacks share one signature, but
 * each gives its own meaning to a and b.
 */
#include "effect/engine/effect_scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "vlib/global_xorshift.h"

namespace detail_effect_scene {

// Accepts a null device and reports false, so callers need no check of their own.
bool read_state(IDirect3DDevice9Ex* device, D3DRENDERSTATETYPE state, DWORD* value) {
  return device && SUCCEEDED(device->GetRenderState(state, value));
}

// Direct3D passes float render states as raw bits in a DWORD. Copying the bits turns 0x3F800000
// into 1.0, where a numeric cast would give about a billion.
float as_float(DWORD bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

constexpr double kPi = 3.14159265358979323846;

}  // namespace detail_effect_scene

// --- CEffectScene ---

CEffectScene& CEffectScene::Get() {
  static CEffectScene scene;
  return scene;
}

bool CEffectScene::Apply() {
  CEffectScene& s = Get();
  s.ReadFog();
  if (g_d3dApp) {
    const D3DVIEWPORT9& vp = g_d3dApp->viewport;
    s.halfWidth = static_cast<float>(vp.Width) * 0.5f;
    s.halfHeight = static_cast<float>(vp.Height) * 0.5f;
    // The offset is in half widths: X = 100 and Width = 800 give 100 / 400 + 1 = 1.25, and 1.25 *
    // 400 = 500 is the viewport's centre in pixels. A zero size falls back to 1 to avoid the
    // division.
    s.offsetX = s.halfWidth != 0.0f ? static_cast<float>(vp.X) / s.halfWidth + 1.0f : 1.0f;
    s.offsetY = s.halfHeight != 0.0f ? static_cast<float>(vp.Y) / s.halfHeight + 1.0f : 1.0f;
  }
  s.UpdateCamera();
  s.applied = 1;
  return true;
}

// Clears active first and sets it only after every read has succeeded, so a failure part way
// leaves fog marked inactive.
bool CEffectScene::ReadFog() {
  using detail_effect_scene::read_state;
  fog.active = 0;
  fog.mode = 0;
  IDirect3DDevice9Ex* device = g_d3dApp ? g_d3dApp->device : nullptr;
  DWORD v = 0;
  if (!read_state(device, D3DRS_FOGENABLE, &v) || v == 0) return false;
  DWORD range = 0;
  if (!read_state(device, D3DRS_RANGEFOGENABLE, &range)) return false;
  // Direct3D 9 computes range-based fog per vertex, so the mode is then taken from the vertex fog
  // state, otherwise from the table fog state.
  fog.modeState = range == 1 ? D3DRS_FOGVERTEXMODE : D3DRS_FOGTABLEMODE;
  if (!read_state(device, static_cast<D3DRENDERSTATETYPE>(fog.modeState), &v)) return false;
  fog.mode = v;
  if (fog.mode == D3DFOG_EXP || fog.mode == D3DFOG_EXP2) {
    if (!read_state(device, D3DRS_FOGDENSITY, &v)) return false;
    // For the exponential modes fog.start holds the density, and FogFactor reads it as such;
    // fog.end is not updated.
    fog.start = detail_effect_scene::as_float(v);
  } else if (fog.mode == D3DFOG_LINEAR) {
    if (!read_state(device, D3DRS_FOGSTART, &v)) return false;
    fog.start = detail_effect_scene::as_float(v);
    if (!read_state(device, D3DRS_FOGEND, &v)) return false;
    fog.end = detail_effect_scene::as_float(v);
  }
  if (!read_state(device, D3DRS_FOGCOLOR, &v)) return false;
  fog.color = v;
  fog.active = 1;
  return true;
}

// Replaces the alpha of c with the fog factor and keeps its colour: 255 is no fog, 0 is full fog.
// It goes by fog.mode, not fog.active, and returns c untouched when the mode is none of the three.
std::uint32_t CEffectScene::FogFactor(float d, std::uint32_t c) const {
  double f;
  switch (fog.mode) {
    case D3DFOG_EXP:
      f = 1.0 / std::exp(static_cast<double>(d) * fog.start);
      break;
    case D3DFOG_EXP2: {
      const double x = static_cast<double>(d) * fog.start;
      f = 1.0 / std::exp(x * x);
      break;
    }
    case D3DFOG_LINEAR:
      if (fog.end == fog.start) {
        // With no distance between start and end the division would fail, so the fog becomes a
        // hard step.
        f = d <= fog.start ? 1.0 : 0.0;
      } else {
        // Start 100, end 300 and d = 150 give 150 / 200 = 0.75, stored as alpha 191.
        f = (static_cast<double>(fog.end) - d) / (static_cast<double>(fog.end) - fog.start);
      }
      break;
    default:
      return c;
  }
  // std::clamp lets NaN through, and converting NaN to an integer is undefined. An infinite
  // distance with zero density produces one.
  if (std::isnan(f)) f = 1.0;
  f = std::clamp(f, 0.0, 1.0);
  return (c & 0x00FFFFFFu) | (static_cast<std::uint32_t>(f * 255.0) << 24);
}

void CEffectScene::UpdateCamera() {
  if (!g_d3dApp) return;
  const D3DApplication& app = *g_d3dApp;
  const float dx = app.lookAt[0] - app.eye[0];
  const float dy = app.lookAt[1] - app.eye[1];
  const float dz = app.lookAt[2] - app.eye[2];
  const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
  distance = length;
  // When eye and target coincide, or the length is not finite, the last good direction, yaw and
  // pitch are kept; distance has already been overwritten.
  if (length > 0.0f && std::isfinite(length)) {
    viewDir[0] = dx / length;
    viewDir[1] = dy / length;
    viewDir[2] = dz / length;
    yaw = std::atan2(dx, dz);
    // Yaw is 0 looking along +z and grows towards +x; pitch is positive looking down. The clamp
    // absorbs rounding just beyond 1, for which asin would return NaN.
    pitch = std::asin(std::clamp(-dy / length, -1.0f, 1.0f));
  }
  roll = 0.0f;
  const float* up = app.up;
  // Cross product of up and view direction: up (0,1,0) and view (0,0,1) give (1,0,0). It is not
  // normalised, so it shortens as the view nears the up axis.
  right[0] = up[1] * viewDir[2] - up[2] * viewDir[1];
  right[1] = up[2] * viewDir[0] - up[0] * viewDir[2];
  right[2] = up[0] * viewDir[1] - up[1] * viewDir[0];
  const D3DXMATRIX& p = app.projection;
  // Projects the point (1, 1, k, 1), with k chosen so that k * _34 is 1. For a usual centred
  // perspective matrix this gives _11 * width / 2, the pixels one unit covers at depth 1: 1.5 and
  // 800 give 600.
  const float k = p._34 != 0.0f ? 1.0f / p._34 : 1.0f;
  const float num = p._11 + p._21 + k * p._31 + p._41;
  const float den = p._14 + p._24 + k * p._34 + p._44;
  const float width = static_cast<float>(app.viewport.Width);
  pixelScale = den != 0.0f ? num / den * width * 0.5f : p._11 * width * 0.5f;
  D3DXMatrixMultiply(&viewProj, &app.view, &app.projection);
}

// Drops only the flags; the stored values stay until the next Apply.
void CEffectScene::ClearFlags() {
  applied = 0;
  fog.active = 0;
}

// --- Camera keys and the path ---

void CameraKey::Scale(CameraKey* out, const CameraKey& a, float k) {
  // Works element by element, so out may be the same key as a, which blend relies on.
  for (int i = 0; i < kInterpolated; ++i) out->v[i] = a.v[i] * k;
}
void CameraKey::Add(CameraKey* out, const CameraKey& a, const CameraKey& b) {
  for (int i = 0; i < kInterpolated; ++i) out->v[i] = a.v[i] + b.v[i];
}
void CameraKey::Subtract(CameraKey* out, const CameraKey& a, const CameraKey& b) {
  for (int i = 0; i < kInterpolated; ++i) out->v[i] = a.v[i] - b.v[i];
}

namespace detail_effect_scene {

// out = a + (b − a)·f over the interpolated floats; the 14th stays.
void blend(CameraKey* out, const CameraKey& a, const CameraKey& b, double f) {
  CameraKey d = *out;
  CameraKey::Subtract(&d, b, a);
  CameraKey::Scale(&d, d, static_cast<float>(f));
  CameraKey::Add(out, a, d);
}

void take(CameraKey* out, const CameraKey& k) {
  for (int i = 0; i < CameraKey::kInterpolated; ++i) out->v[i] = k.v[i];
}

}  // namespace detail_effect_scene

// Outside the open range 0 to 1 the end keys are used as they are, and with no keys out is left
// untouched. Two keys are blended by fraction directly; only from three keys on are keyTimes
// consulted.
void InterpolateCameraKey(const EffectCameraPath& path, CameraKey* out, double fraction) {
  const auto& keys = path.keys;
  if (keys.empty()) return;
  if (fraction >= 1.0 || path.total == 0.0) return detail_effect_scene::take(out, keys.back());
  if (fraction <= 0.0 || keys.size() == 1) return detail_effect_scene::take(out, keys.front());
  if (keys.size() == 2) return detail_effect_scene::blend(out, keys[0], keys[1], fraction);
  // Limits the search to keys that have a time, whichever list is shorter.
  const std::size_t n = std::min(keys.size(), path.keyTimes.size());
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double t0 = path.keyTimes[i], t1 = path.keyTimes[i + 1];
    // The half-open test gives a fraction that lands on a key to the later segment, and it cannot
    // hold for two equal times, so the division is never by zero. Times 0, 0.25 and 1 with
    // fraction 0.4375 give 0.1875 / 0.75 = 0.25 in the second segment.
    if (t0 <= fraction && fraction < t1) {
      return detail_effect_scene::blend(out, keys[i], keys[i + 1], (fraction - t0) / (t1 - t0));
    }
  }
  detail_effect_scene::take(out, keys.back());
}

void EffectCameraPath::Sample(const EffectCameraPath& path, double x, CameraKey* out) {
  InterpolateCameraKey(path, out, x);
}

EffectCameraPath& EffectCameraPath::Get() {
  static EffectCameraPath path;
  return path;
}

// A duration of 0 means no movement is running. The end test uses the eased fraction, so the
// movement stops once the curve's value reaches 1, after the last key has been taken.
void EffectCameraPath::Step(double dt) {
  if (duration == 0.0) return;
  clock += dt;
  double fraction = clock / duration;
  if (easing) fraction = easing(fraction);
  InterpolateCameraKey(*this, &current, fraction);
  if (fraction >= 1.0) duration = 0.0;
}

void EffectCameraPath::Apply() {
  if (users == 0 || keys.empty()) return;
  D3DXMATRIX back, pitchTurn, yawTurn, to, m;
  D3DXMatrixTranslation(&back, 0.0f, 0.0f, -current.Distance());
  D3DXMatrixRotationX(&pitchTurn, current.Pitch());
  D3DXMatrixRotationY(&yawTurn, current.Yaw());
  const float* at = current.LookAt();
  D3DXMatrixTranslation(&to, at[0], at[1], at[2]);
  // Row-vector order, applied left to right: step back from the origin, pitch, yaw, then move to
  // the target. Distance 10, no turns and target (0,2,0) put the eye at (0,2,-10).
  m = back * pitchTurn * yawTurn * to;
  const float eye[3] = {m._41, m._42, m._43};
  SetLookAt(eye, at, current.Up());
  // The look-at has just changed, so the shared scene's direction and matrices are refreshed now
  // instead of at its next Apply.
  CEffectScene::Get().UpdateCamera();
}

// Zero users stops Apply and zero duration stops Step; clock, easing and current keep their
// values.
void EffectCameraPath::Reset() {
  keys.clear();
  extra.clear();
  keyTimes.clear();
  total = 0.0;
  duration = 0.0;
  users = 0;
}

// --- Easing curves ---

float EaseLinear(double t) { return static_cast<float>(t); }
float EaseSineHalf(double t) { return static_cast<float>(std::sin(t * detail_effect_scene::kPi / 2.0)); }
// Rises to 1 at t = 0.5 and returns to 0, so it ends where it began. The Abs form differs only
// outside 0 to 1.
float EaseSineArch(double t) { return static_cast<float>(std::sin(t * detail_effect_scene::kPi)); }
float EaseSineArchAbs(double t) { return static_cast<float>(std::fabs(std::sin(t * detail_effect_scene::kPi))); }
// Two humps over 0 to 1, with peaks at 0.25 and 0.75; the next curve has four.
float EaseSineBounce2(double t) { return static_cast<float>(std::fabs(std::sin(t * 2.0 * detail_effect_scene::kPi))); }
float EaseSineBounce4(double t) { return static_cast<float>(std::fabs(std::sin(t * 4.0 * detail_effect_scene::kPi))); }
// The roots rise steeply at first: 0.25 gives 0.5 here, and higher roots start faster. A negative
// t gives NaN.
float EaseRoot2(double t) { return static_cast<float>(std::pow(t, 1.0 / 2.0)); }
float EaseRoot4(double t) { return static_cast<float>(std::pow(t, 1.0 / 4.0)); }
float EaseRoot8(double t) { return static_cast<float>(std::pow(t, 1.0 / 8.0)); }
float EaseRoot16(double t) { return static_cast<float>(std::pow(t, 1.0 / 16.0)); }
float EaseSquare(double t) { return static_cast<float>(t * t); }
float EaseCube(double t) { return static_cast<float>(t * t * t); }
// Each call draws from the global generator, so the result is not repeatable for the same t.
float EaseFlicker(double t) { return (varune::global_xorshift_next() & 1u) ? 0.0f : static_cast<float>(t); }

// A curve's position is its number, so reordering changes what an index selects.
const EaseFunction EaseCurves[13] = {EaseLinear,      EaseSineHalf,    EaseSineArch, EaseSineArchAbs, EaseSineBounce2,
                                     EaseSineBounce4, EaseRoot2,       EaseRoot4,    EaseRoot8,       EaseRoot16,
                                     EaseSquare,      EaseCube,        EaseFlicker};

// --- Part callbacks ---

namespace detail_effect_scene {
// The linear curve without its call (the commonest, once per track a frame).
double eased(EaseFunction ease, double t) {
  // The cast gives the same float rounding as a call to EaseLinear; with no curve at all, t stays
  // a double.
  if (ease == EaseLinear) return static_cast<float>(t);
  return ease ? ease(t) : t;
}
}  // namespace detail_effect_scene

bool FadeWindow(float* out, const float* start, double elapsed, double duration, EaseFunction ease, const float* a,
                const float* b) {
  // A zero duration counts as finished. With a = 0.25 and b = 0.75, f = 0.125 gives 0.5, f = 0.5
  // gives 1 and f = 0.875 gives 0.5 again, before easing and scaling by start.
  const double f = duration != 0.0 ? elapsed / duration : 1.0;
  double g;
  if (f < *a) {
    g = f / *a;
  } else if (f < *b) {
    g = 1.0;
  } else {
    // With b at 1 there is no fade-out span to divide by, so the value drops straight to 0 at the
    // end.
    g = *b != 1.0f ? (1.0 - f) / (1.0 - *b) : 0.0;
  }
  *out = static_cast<float>(*start * detail_effect_scene::eased(ease, g));
  return true;
}

// Here a is velocity and b acceleration, and the curve is applied to elapsed time itself, not to a
// fraction of the duration. Start 0, a = 10, b = -4 and an eased time of 2 give 20 - 8 = 12.
bool MoveBallistic(float* out, const float* start, double elapsed, double, EaseFunction ease, const float* a,
                   const float* b) {
  const double e = detail_effect_scene::eased(ease, elapsed);
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(start[i] + a[i] * e + 0.5 * b[i] * e * e);
  return true;
}

// Moves a single float, where the neighbouring callbacks move three; duration and b are unused.
bool MoveByRate(float* out, const float* start, double elapsed, double, EaseFunction ease, const float* a,
                const float*) {
  *out = static_cast<float>(*start + *a * detail_effect_scene::eased(ease, elapsed));
  return true;
}

bool MoveByVelocity(float* out, const float* start, double elapsed, double, EaseFunction ease, const float* a,
                    const float*) {
  const double e = detail_effect_scene::eased(ease, elapsed);
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(start[i] + a[i] * e);
  return true;
}

// Here a is the end position, not a rate, and the curve works on the fraction of the duration.
// From 2 to 10 at a linear half gives 6.
bool MoveToTarget(float* out, const float* start, double elapsed, double duration, EaseFunction ease, const float* a,
                  const float*) {
  const double e = detail_effect_scene::eased(ease, duration != 0.0 ? elapsed / duration : 1.0);
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(start[i] + (a[i] - start[i]) * e);
  return true;
}

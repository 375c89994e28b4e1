/*
 * Fits, fills and reads a light-space shadow map, and passes Direct3D fixed-function state to the
 * effect that draws field materials. A shadow frame fits the light matrices to what the camera
 * sees, opens the effect, draws depth into the shadow texture and then multiplies the shadows onto
 * the scene, taking each object's matrix from the device's world transform. Material drawing uses
 * a similar bracket: select a technique, hand over the parameters, draw, end. The device state
 * kept for a shadow frame and its depth pass is file-wide, so two shadow maps must not have their
 * frames open at once.
 */
#include "render/field/field_resources.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "platform/file_path.h"
#include "platform/log.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/effect.h"
#include "render/field/field_map.h"
#include "render/texture.h"

namespace detail_field_resources {

IDirect3DDevice9* Device() { return g_d3dApp ? g_d3dApp->device : nullptr; }

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

// The render states BeginFrame keeps until EndFrame, in this order.
constexpr D3DRENDERSTATETYPE kSavedStates[11] = {
    D3DRS_FOGENABLE,        D3DRS_SPECULARENABLE,   D3DRS_LIGHTING, D3DRS_DITHERENABLE,
    D3DRS_ZENABLE,          D3DRS_ZWRITEENABLE,     D3DRS_ALPHATESTENABLE,
    D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,         D3DRS_DESTBLEND, D3DRS_CULLMODE,
};
// Entry i holds the value of kSavedStates[i]. There is one set, so a second BeginFrame before
// EndFrame overwrites the values the first one kept.
DWORD savedStates[11] = {};

// What an open depth pass replaced.
IDirect3DSurface9* keptTarget = nullptr;
// Non-null marks a depth pass as open; EndDepthPass refuses to run without it.
IDirect3DSurface9* keptDepth = nullptr;
D3DVIEWPORT9 keptViewport{};

void Set(IDirect3DDevice9* device, D3DRENDERSTATETYPE state, DWORD value) { device->SetRenderState(state, value); }

DWORD GetState(IDirect3DDevice9* device, D3DRENDERSTATETYPE state) {
  DWORD v = 0;
  device->GetRenderState(state, &v);
  return v;
}

// Fog, specular, lighting and dithering off; depth test on; alpha test off;
// blending on with the given factors.
void PassStates(IDirect3DDevice9* device, BOOL zwrite, DWORD src, DWORD dest) {
  // Device states outlast the pass. EndFrame puts them back from savedStates, so a state added
  // here must also be added to kSavedStates.
  Set(device, D3DRS_FOGENABLE, FALSE);
  Set(device, D3DRS_SPECULARENABLE, FALSE);
  Set(device, D3DRS_LIGHTING, FALSE);
  Set(device, D3DRS_DITHERENABLE, FALSE);
  Set(device, D3DRS_ZENABLE, D3DZB_TRUE);
  Set(device, D3DRS_ZWRITEENABLE, zwrite);
  Set(device, D3DRS_ALPHATESTENABLE, FALSE);
  Set(device, D3DRS_ALPHABLENDENABLE, TRUE);
  Set(device, D3DRS_SRCBLEND, src);
  Set(device, D3DRS_DESTBLEND, dest);
}

// A stage whose transform flags are 0 has its texture matrix disabled, so identity is returned
// instead of whatever matrix was last left on that stage.
D3DXMATRIX TextureTransform(IDirect3DDevice9* device, DWORD stage) {
  DWORD flags = 0;
  device->GetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, &flags);
  D3DXMATRIX m = Identity();
  if (flags) device->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + stage), &m);
  return m;
}

D3DXMATRIX DeviceTransform(IDirect3DDevice9* device, D3DTRANSFORMSTATETYPE type) {
  D3DXMATRIX m = Identity();
  device->GetTransform(type, &m);
  return m;
}

bool Finite(const D3DXMATRIX& m) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      if (!std::isfinite(m.m[r][c])) return false;
    }
  }
  return true;
}

// Tolerance is 0.001 for coordinates up to 1 and a thousandth of a's coordinate beyond: at 5000,
// points 5 apart still match. It absorbs the rounding between crossings computed separately by
// neighbouring polygons.
bool SamePoint(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  const float pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(pa[k] - pb[k]) > std::max(0.001f * std::fabs(pa[k]), 0.001f)) return false;
  }
  return true;
}

using Polygon = std::vector<D3DXVECTOR3>;

// Keeps the part of every polygon where n . p <= d and closes the cut with
// one polygon chained from the crossing segments.
void ClipBody(std::vector<Polygon>* body, const D3DXVECTOR3& n, float d) {
  std::vector<Polygon> kept;
  std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> segments;
  for (const Polygon& poly : *body) {
    Polygon out;
    std::vector<D3DXVECTOR3> crossings;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const D3DXVECTOR3& a = poly[i];
      const D3DXVECTOR3& b = poly[(i + 1) % poly.size()];
      const float da = D3DXVec3Dot(&n, &a);
      // A point exactly on the plane counts as inside, so a polygon that only touches the plane is
      // kept whole.
      const bool inA = da <= d;
      const bool inB = D3DXVec3Dot(&n, &b) <= d;
      if (inA) out.push_back(a);
      if (inA != inB) {
        const D3DXVECTOR3 ab = b - a;
        // Fraction of the edge at which it meets the plane. With n = (1,0,0), d = 2 and an edge
        // from x = 1 to x = 5, t = (2 - 1) / 4 = 0.25 and the crossing is at x = 2.
        const float t = (d - da) / D3DXVec3Dot(&n, &ab);
        if (t >= 0.0f && t <= 1.0f) {
          const D3DXVECTOR3 p = a + ab * t;
          out.push_back(p);
          crossings.push_back(p);
        }
      }
    }
    // A polygon wholly outside leaves no points and one that is merely grazed leaves fewer than
    // three; both are dropped.
    if (out.size() >= 3) kept.push_back(std::move(out));
    // A plane cuts a convex polygon along one segment, so two crossings give one edge of the cap.
    // Any other number contributes nothing.
    if (crossings.size() == 2) segments.emplace_back(crossings[0], crossings[1]);
  }
  if (!segments.empty()) {
    // The cap keeps the body closed for the next plane. Without it, corners where two clip planes
    // meet inside the body would never be produced, since they come from clipping an earlier cap.
    Polygon cap{segments[0].first, segments[0].second};
    segments.erase(segments.begin());
    bool grown = true;
    while (grown && !segments.empty()) {
      grown = false;
      for (std::size_t i = 0; i < segments.size(); ++i) {
        const D3DXVECTOR3* next = nullptr;
        // Neighbouring polygons may run the shared edge in either direction, so a segment can join
        // the chain by either end.
        if (SamePoint(segments[i].first, cap.back())) next = &segments[i].second;
        else if (SamePoint(segments[i].second, cap.back())) next = &segments[i].first;
        if (!next) continue;
        // The segment that returns to the start closes the loop and adds no point. The push must
        // come before the erase, because next points into the segment being erased.
        if (!SamePoint(*next, cap.front())) cap.push_back(*next);
        segments.erase(segments.begin() + static_cast<std::ptrdiff_t>(i));
        grown = true;
        break;
      }
    }
    if (cap.size() >= 3) kept.push_back(std::move(cap));
  }
  *body = std::move(kept);
}

// Where the ray from p along dir leaves the box, when it meets it at t >= 0.
bool RayExit(const D3DXVECTOR3& p, const D3DXVECTOR3& dir, const float lo[3], const float hi[3], D3DXVECTOR3* out) {
  // Slab test: the ray is inside the box between the latest entry t0 and the earliest exit t1.
  // Starting t0 at 0 rejects boxes behind p, and for a p inside the box the result is the far wall
  // along dir.
  double t0 = 0.0, t1 = DBL_MAX;
  const double o[3] = {p.x, p.y, p.z}, v[3] = {dir.x, dir.y, dir.z};
  for (int a = 0; a < 3; ++a) {
    // Parallel to this pair of walls: the division is impossible, so p must already lie between
    // them and the axis sets no limit.
    if (v[a] == 0.0) {
      if (o[a] < lo[a] || o[a] > hi[a]) return false;
      continue;
    }
    double n = (lo[a] - o[a]) / v[a], f = (hi[a] - o[a]) / v[a];
    if (n > f) std::swap(n, f);
    t0 = std::max(t0, n);
    t1 = std::min(t1, f);
    if (t0 > t1) return false;
  }
  // No axis limited the ray, which means dir is zero and there is no exit point.
  if (t1 == DBL_MAX) return false;
  *out = D3DXVECTOR3(static_cast<float>(o[0] + v[0] * t1), static_cast<float>(o[1] + v[1] * t1),
                     static_cast<float>(o[2] + v[2] * t1));
  return true;
}

// The box of points after m, each side at least a small extent.
void BoxOf(const std::vector<D3DXVECTOR3>& points, const D3DXMATRIX& m, D3DXVECTOR3* lo, D3DXVECTOR3* hi) {
  *lo = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
  *hi = D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
  for (const D3DXVECTOR3& p : points) {
    D3DXVECTOR3 q;
    D3DXVec3TransformCoord(&q, &p, &m);
    lo->x = std::min(lo->x, q.x), lo->y = std::min(lo->y, q.y), lo->z = std::min(lo->z, q.z);
    hi->x = std::max(hi->x, q.x), hi->y = std::max(hi->y, q.y), hi->z = std::max(hi->z, q.z);
  }
  float* l[3] = {&lo->x, &lo->y, &lo->z};
  float* h[3] = {&hi->x, &hi->y, &hi->z};
  for (int a = 0; a < 3; ++a) {
    // The orthographic matrices built from this box divide by its sides, so a flat side is widened
    // about its middle. A box flat at 5 has extent 0.005 and becomes 4.995 to 5.005.
    const float extent = 0.001f * std::max(1.0f, std::max(std::fabs(*l[a]), std::fabs(*h[a])));
    if (!(*h[a] - *l[a] >= extent)) {
      const float mid = 0.5f * (*l[a] + *h[a]);
      *l[a] = mid - extent;
      *h[a] = mid + extent;
    }
  }
}

// Bits 0, 1 and 2 of the index pick the high x, y and z. Corner 5 (binary 101) is high x, low y,
// high z.
std::vector<D3DXVECTOR3> BoxCorners(const float lo[3], const float hi[3]) {
  std::vector<D3DXVECTOR3> c;
  for (int i = 0; i < 8; ++i) {
    c.emplace_back((i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]);
  }
  return c;
}

// A unit vector at right angles to v.
D3DXVECTOR3 Perpendicular(const D3DXVECTOR3& v) {
  // Expects a unit v. The helper axis switches to x once v is within about 26 degrees of vertical,
  // so the first cross product cannot collapse to zero; the second one brings the result back to
  // the part of axis perpendicular to v.
  const D3DXVECTOR3 axis = std::fabs(v.y) < 0.9f ? D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(1, 0, 0);
  D3DXVECTOR3 side, up;
  D3DXVec3Cross(&side, &v, &axis);
  D3DXVec3Cross(&up, &side, &v);
  D3DXVec3Normalize(&up, &up);
  return up;
}

// sin(gamma) below this: the warp degenerates; fit orthographically.
constexpr double kParallelSine = 1e-3;

}  // namespace detail_field_resources

// --- Shadow map ---

CShadowMap::CShadowMap() {
  // An inverted box is the empty state: the first point merged by min and max replaces both
  // bounds. FitShadowMatrices recognises it by min > max.
  for (int a = 0; a < 3; ++a) {
    scene_min[a] = FLT_MAX;
    scene_max[a] = -FLT_MAX;
  }
  const D3DXMATRIX identity = detail_field_resources::Identity();
  light_projection = light_view = pass_view = pass_projection = pass_view_projection = identity;
}

// The map holds a reference of its own to each of these, including the effect, which is not
// created in this class's code here.
CShadowMap::~CShadowMap() {
  if (shadow_texture) shadow_texture->Release();
  if (shadow_depth) shadow_depth->Release();
  if (effect) effect->Release();
}

// Can be called again to change the size: the old surfaces are released before their replacements
// are made. A 16-bit float target is preferred and a 32-bit one is the fallback; when the adapter
// offers neither, the existing surfaces stay untouched.
HRESULT CShadowMap::Create(UINT width, UINT height) {
  IDirect3DDevice9* device = detail_field_resources::Device();
  if (!device || !g_d3dApp->d3d) return E_FAIL;
  D3DFORMAT format = D3DFMT_R16F;
  HRESULT hr = g_d3dApp->d3d->CheckDeviceFormat(g_d3dApp->adapter, D3DDEVTYPE_HAL, g_d3dApp->present.BackBufferFormat,
                                                D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, format);
  if (FAILED(hr)) {
    format = D3DFMT_R32F;
    hr = g_d3dApp->d3d->CheckDeviceFormat(g_d3dApp->adapter, D3DDEVTYPE_HAL, g_d3dApp->present.BackBufferFormat,
                                          D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, format);
    if (FAILED(hr)) return hr;
  }
  if (shadow_texture) shadow_texture->Release();
  shadow_texture = nullptr;
  hr = CreateBlankTexture(&shadow_texture, width, height, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT);
  if (FAILED(hr)) {
    if (shadow_texture) shadow_texture->Release();
    shadow_texture = nullptr;
    return hr;
  }
  shadow_texture->SetName("SHADOWMAP");
  if (shadow_depth) shadow_depth->Release();
  shadow_depth = new D3DSurface();
  shadow_depth->SetName("SHADOWDEPTH");
  hr = shadow_depth->CreateDepthStencilSurface(width, height, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE,
                                               "D3DSurface::CreateDepthStencilSurface");
  if (FAILED(hr)) {
    shadow_depth->Release();
    shadow_depth = nullptr;
  }
  return hr;
}

// Copies the light, so the caller's structure need not outlive the call. Null keeps the light
// already set.
int CShadowMap::SetLight(const D3DLIGHT9* l) {
  if (l) light = *l;
  return 0;
}

// Must precede both passes, which use the light matrices fitted here and the effect opened at the
// end. EndFrame closes the effect and writes the saved states back.
HRESULT CShadowMap::BeginFrame() {
  using namespace detail_field_resources;
  IDirect3DDevice9* device = Device();
  if (!device || !effect || !effect->effect) return E_FAIL;
  for (int i = 0; i < 11; ++i) {
    savedStates[i] = 0;
    device->GetRenderState(kSavedStates[i], &savedStates[i]);
  }
  if (D3DXHANDLE t = effect->effect->GetTechniqueByName("RenderShadowScene")) effect->effect->SetTechnique(t);
  const D3DXVECTOR3 eye(g_d3dApp->eye[0], g_d3dApp->eye[1], g_d3dApp->eye[2]);
  const D3DXVECTOR3 at(g_d3dApp->lookAt[0], g_d3dApp->lookAt[1], g_d3dApp->lookAt[2]);
  D3DXVECTOR3 viewDir = at - eye, lightDir(light.Direction.x, light.Direction.y, light.Direction.z);
  D3DXVec3Normalize(&viewDir, &viewDir);
  D3DXVec3Normalize(&lightDir, &lightDir);
  const float e[3] = {eye.x, eye.y, eye.z};
  // The eye joins the scene box before the fit, so the box is not empty even when no scene bounds
  // were merged. This only widens the box; it never shrinks it.
  for (int a = 0; a < 3; ++a) {
    scene_min[a] = std::min(scene_min[a], e[a]);
    scene_max[a] = std::max(scene_max[a], e[a]);
  }
  const float ld[3] = {lightDir.x, lightDir.y, lightDir.z};
  const std::vector<D3DXVECTOR3> body = ComputeFocusBody(scene_min, scene_max, ld);
  const ShadowFit fit = FitShadowMatrices(eye, viewDir, lightDir, body, scene_min, scene_max);
  light_view = fit.light_view;
  light_projection = fit.light_projection;
  return effect->Begin();
}

HRESULT CShadowMap::EndFrame() {
  using namespace detail_field_resources;
  IDirect3DDevice9* device = Device();
  if (device) {
    for (int i = 0; i < 11; ++i) device->SetRenderState(kSavedStates[i], savedStates[i]);
  }
  return effect ? effect->End() : E_FAIL;
}

// Needs an open frame. Between this and EndDepthPass, drawing goes to the shadow texture from the
// light's point of view.
HRESULT CShadowMap::BeginDepthPass() {
  using namespace detail_field_resources;
  IDirect3DDevice9* device = Device();
  if (!shadow_texture || !device || !effect || !effect->effect) return E_FAIL;
  // Closes a pass left open, since otherwise the surfaces kept below would be overwritten and
  // their references lost.
  if (keptDepth) EndDepthPass();
  device->GetViewport(&keptViewport);
  HRESULT hr = device->GetRenderTarget(0, &keptTarget);
  if (FAILED(hr)) {
    keptTarget = nullptr;
    return hr;
  }
  // Both getters add a reference, which EndDepthPass releases. With no depth surface bound this
  // one fails, and the target's reference is dropped again before returning.
  hr = device->GetDepthStencilSurface(&keptDepth);
  if (FAILED(hr)) {
    keptDepth = nullptr;
    if (keptTarget) keptTarget->Release();
    keptTarget = nullptr;
    return hr;
  }
  D3D_SetRenderTarget(shadow_texture);
  device->SetDepthStencilSurface(shadow_depth ? shadow_depth->surface : nullptr);
  // Set after the target, because Direct3D resets the viewport whenever render target 0 changes.
  // EndDepthPass keeps the same order when restoring.
  D3DVIEWPORT9 vp{0, 0, shadow_texture->width, shadow_texture->height, 0.0f, 1.0f};
  SetDeviceViewport(&vp);
  // White clears the float target's red channel to 1.0, the same far value as the depth buffer, so
  // texels that no caster covers hold the greatest depth.
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00FFFFFFu, 1.0f, 0);
  PassStates(device, TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  ID3DXEffect* fx = effect->effect;
  pass_projection = light_projection;
  fx->SetMatrix("mP", &light_projection);
  // SetObjectMatrices reads these pass matrices; here they are the light's, in the receive pass
  // the camera's.
  pass_view = light_view;
  pass_view_projection = light_view * light_projection;
  return fx->BeginPass(0);
}

HRESULT CShadowMap::EndDepthPass() {
  using namespace detail_field_resources;
  IDirect3DDevice9* device = Device();
  if (!keptDepth || !device) return E_FAIL;
  device->SetRenderTarget(0, keptTarget);
  device->SetDepthStencilSurface(keptDepth);
  SetDeviceViewport(&keptViewport);
  if (keptTarget) keptTarget->Release();
  keptDepth->Release();
  keptTarget = nullptr;
  keptDepth = nullptr;
  return effect && effect->effect ? effect->effect->EndPass() : E_FAIL;
}

HRESULT CShadowMap::BeginReceivePass() {
  using namespace detail_field_resources;
  IDirect3DDevice9* device = Device();
  if (!shadow_texture || !device || !effect || !effect->effect) return E_FAIL;
  // Zero and source colour multiply the scene by the effect's output: 1 leaves a pixel as it was,
  // 0.5 halves it. Depth is tested but not written, since the scene has already been drawn.
  PassStates(device, FALSE, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR);
  ID3DXEffect* fx = effect->effect;
  fx->SetTexture("ShadowTex", shadow_texture->texture);
  fx->SetFloat("TexSize", static_cast<float>(shadow_texture->imageWidth));
  pass_view = DeviceTransform(device, D3DTS_VIEW);
  const D3DXMATRIX lvp = light_view * light_projection;
  fx->SetMatrix("mLVP", &lvp);
  pass_projection = DeviceTransform(device, D3DTS_PROJECTION);
  fx->SetMatrix("mP", &pass_projection);
  pass_view_projection = pass_view * pass_projection;
  fx->SetFloat("Bias", bias);
  return fx->BeginPass(1);
}

HRESULT CShadowMap::EndReceivePass() {
  return effect && effect->effect ? effect->effect->EndPass() : E_FAIL;
}

// Call it per object, after the object's world transform is on the device and inside the matching
// pass. D3DX applies parameters changed inside an open pass only on CommitChanges, which is left
// to the caller.
int CShadowMap::SetObjectMatrices(bool depth_pass, bool receive_pass) {
  using namespace detail_field_resources;
  IDirect3DDevice9* device = Device();
  if (!device || !effect || !effect->effect) return 0;
  ID3DXEffect* fx = effect->effect;
  const D3DXMATRIX world = DeviceTransform(device, D3DTS_WORLD);
  if (receive_pass) {
    const D3DXMATRIX m = world * light_view * light_projection;
    fx->SetMatrix("mLVP", &m);
  }
  // The depth pass gets the full projection in one matrix. Otherwise only world x view is set, as
  // the projection was given separately as mP by BeginReceivePass.
  if (depth_pass) {
    const D3DXMATRIX m = world * pass_view_projection;
    fx->SetMatrix("mWVP", &m);
  } else {
    const D3DXMATRIX m = world * pass_view;
    fx->SetMatrix("mWV", &m);
  }
  const D3DXMATRIX tex = TextureTransform(device, 0);
  fx->SetMatrix("mTex0", &tex);
  return 0;
}

// Returns points, with duplicates, rather than a closed body: the corners of the camera frustum
// clipped to the scene, plus where rays from them towards the light leave the scene box. The
// result is empty without an app or when the view-projection has no inverse, and FitShadowMatrices
// then fits the scene box.
std::vector<D3DXVECTOR3> ComputeFocusBody(const float scene_min[3], const float scene_max[3],
                                          const float light_dir[3]) {
  using namespace detail_field_resources;
  std::vector<D3DXVECTOR3> result;
  if (!g_d3dApp) return result;
  D3DXMATRIX inverse;
  if (!D3DXMatrixInverse(&inverse, nullptr, &g_d3dApp->viewProj)) return result;
  D3DXVECTOR3 c[8];
  for (int i = 0; i < 8; ++i) {
    // Direct3D clip space runs -1 to 1 in x and y but 0 to 1 in z. Bit 2 selects the far plane, so
    // the face lists below go round each face: 0, 1, 3, 2, as 1 and 2 are diagonal.
    const D3DXVECTOR3 ndc((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : 0.0f);
    D3DXVec3TransformCoord(&c[i], &ndc, &inverse);
  }
  // Near, far and the four sides.
  std::vector<Polygon> body = {
      {c[0], c[1], c[3], c[2]}, {c[4], c[6], c[7], c[5]}, {c[0], c[2], c[6], c[4]},
      {c[1], c[5], c[7], c[3]}, {c[0], c[4], c[5], c[1]}, {c[2], c[3], c[7], c[6]},
  };
  const struct {
    D3DXVECTOR3 n;
    float d;
  } planes[6] = {
      {{0, -1, 0}, std::fabs(scene_min[1])}, {{0, 1, 0}, std::fabs(scene_max[1])},
      {{-1, 0, 0}, std::fabs(scene_min[0])}, {{1, 0, 0}, std::fabs(scene_max[0])},
      {{0, 0, 1}, std::fabs(scene_max[2])},  {{0, 0, -1}, std::fabs(scene_min[2])},
  };
  for (const auto& plane : planes) ClipBody(&body, plane.n, plane.d);
  for (const Polygon& poly : body) result.insert(result.end(), poly.begin(), poly.end());
  // Going against the light reaches casters that stand outside the view but can throw shadows into
  // it.
  const D3DXVECTOR3 away(-light_dir[0], -light_dir[1], -light_dir[2]);
  // The count is fixed first because the loop appends to the same vector; exit points must not be
  // extended again.
  const std::size_t n = result.size();
  for (std::size_t i = 0; i < n; ++i) {
    D3DXVECTOR3 exit;
    if (RayExit(result[i], away, scene_min, scene_max, &exit)) result.push_back(exit);
  }
  return result;
}

// Near and far distances of the warp's perspective. With sin_gamma = 1 and d = 30, zn = 10, zf =
// 40 and sqrt(400) = 20, giving n = 30 and f = 60. A small sine makes n grow without limit, so
// callers must keep it away from zero.
void ShadowWarpDistances(double sin_gamma, double d, double* n, double* f) {
  const double zn = 10.0 / sin_gamma;
  const double zf = zn + d * sin_gamma;
  *n = (zn + std::sqrt(zf * zn)) / sin_gamma;
  *f = *n + d;
}

// Directions must be unit vectors, as their dot product is used as the cosine. Tries a perspective
// warp that gives more shadow texels to what is near the viewer, and falls back to a plain
// orthographic fit when the body is empty, the directions are nearly parallel or a matrix is not
// finite.
ShadowFit FitShadowMatrices(const D3DXVECTOR3& eye, const D3DXVECTOR3& view_dir, const D3DXVECTOR3& light_dir,
                            const std::vector<D3DXVECTOR3>& body, const float scene_min[3],
                            const float scene_max[3]) {
  using namespace detail_field_resources;
  ShadowFit fit;
  const double cosGamma = std::clamp(static_cast<double>(D3DXVec3Dot(&view_dir, &light_dir)), -1.0, 1.0);
  const double sinGamma = std::sqrt(1.0 - cosGamma * cosGamma);
  D3DXVECTOR3 side, up;
  // The two cross products leave the part of view_dir perpendicular to the light, so y in light
  // space grows away from the viewer. The warp depends on that axis.
  D3DXVec3Cross(&side, &light_dir, &view_dir);
  D3DXVec3Cross(&up, &side, &light_dir);
  D3DXVec3Normalize(&up, &up);
  // Looking along the light leaves no such part, so any perpendicular direction serves.
  if (sinGamma < kParallelSine || D3DXVec3Dot(&up, &up) < 0.5f) up = Perpendicular(light_dir);
  const D3DXVECTOR3 target = eye + light_dir;
  D3DXMatrixLookAtLH(&fit.light_view, &eye, &target, &up);
  D3DXMATRIX warp = Identity();
  D3DXVECTOR3 lo, hi;
  if (!body.empty() && sinGamma >= kParallelSine) {
    BoxOf(body, fit.light_view, &lo, &hi);
    fit.d = std::fabs(static_cast<double>(hi.y) - lo.y);
    ShadowWarpDistances(sinGamma, fit.d, &fit.n, &fit.f);
    // Moves the light's view back along up so that the eye lies at y = n - 10, which gives the
    // perspective division by y its distance.
    const D3DXVECTOR3 pos = eye - up * static_cast<float>(fit.n - 10.0);
    const D3DXVECTOR3 posTarget = pos + light_dir;
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &pos, &posTarget, &up);
    const double n = fit.n, f = fit.f;
    // Perspective along y: w becomes y, and y = n and y = f map to -1 and 1. For n = 30 and f = 60
    // the terms are 3 and -120, so (90 - 120) / 30 = -1 and (180 - 120) / 60 = 1.
    warp._22 = static_cast<float>((f + n) / (f - n));
    warp._24 = 1.0f;
    warp._42 = static_cast<float>(-2.0 * f * n / (f - n));
    warp._44 = 0.0f;
    // Boxed after the warp's division, so the orthographic matrix fits the distorted points and
    // not the original ones.
    BoxOf(body, view * warp, &lo, &hi);
    D3DXMATRIX ortho;
    D3DXMatrixOrthoOffCenterLH(&ortho, lo.x, hi.x, lo.y, hi.y, lo.z, hi.z);
    const D3DXMATRIX projection = warp * ortho;
    // fit.light_view is replaced only on success, so the fallback below still works with the
    // unshifted view.
    if (Finite(view) && Finite(projection)) {
      fit.light_view = view;
      fit.light_projection = projection;
      fit.warped = true;
      return fit;
    }
  }
  // The plain orthographic fit of the scene box.
  const float boxMin[3] = {std::min(scene_min[0], scene_max[0]), std::min(scene_min[1], scene_max[1]),
                           std::min(scene_min[2], scene_max[2])};
  const float boxMax[3] = {std::max(scene_min[0], scene_max[0]), std::max(scene_min[1], scene_max[1]),
                           std::max(scene_min[2], scene_max[2])};
  // With no scene box the eye alone is fitted, and BoxOf widens that single point to a usable
  // volume.
  const bool empty = scene_min[0] > scene_max[0] || scene_min[1] > scene_max[1] || scene_min[2] > scene_max[2];
  std::vector<D3DXVECTOR3> corners = empty ? std::vector<D3DXVECTOR3>{eye} : BoxCorners(boxMin, boxMax);
  BoxOf(corners, fit.light_view, &lo, &hi);
  D3DXMatrixOrthoOffCenterLH(&fit.light_projection, lo.x, hi.x, lo.y, hi.y, lo.z, hi.z);
  // Clears distances that an abandoned warp may have left behind.
  fit.n = fit.f = fit.d = 0.0;
  return fit;
}

// --- Material effect ---

const char* MaterialTechniqueName(int technique) {
  static const char* const kNames[kMaterialTechniques] = {"DefaultMap", "DefaultMap2", "NormalMap",    "ParallaxMap",
                                                          "ReflectMap", "WaterMap",    "UnderMap", "WaterUnderMap"};
  return technique >= 0 && technique < kMaterialTechniques ? kNames[technique] : nullptr;
}

// On success the effect and its pass 0 stay open until EndMaterialEffect. Parameters can be set
// only after this, since SetMaterialEffectParams reads the stored technique to decide which ones
// apply.
HRESULT SelectMaterialTechnique(int technique) {
  SMaterialEffect* holder = FieldRenderState().material_effect;
  const char* name = MaterialTechniqueName(technique);
  if (!holder || !name) return E_FAIL;
  holder->technique = technique;
  if (!holder->effect || !holder->effect->effect) return E_FAIL;
  ID3DXEffect* fx = holder->effect->effect;
  D3DXHANDLE handle = fx->GetTechniqueByName(name);
  if (!handle) return E_FAIL;
  HRESULT hr = fx->SetTechnique(handle);
  if (FAILED(hr)) return hr;
  hr = holder->effect->Begin();
  if (FAILED(hr)) return hr;
  hr = fx->BeginPass(0);
  return FAILED(hr) ? hr : S_OK;
}

// Call between SelectMaterialTechnique and the draw, with the object's world transform and lights
// already on the device. A decal is required; the other textures may be null.
HRESULT SetMaterialEffectParams(D3DTexture* decal, D3DTexture* normal, D3DTexture* reflect, D3DTexture* cube,
                                D3DTexture* under, float water_wave, float under_wave, float height_scale) {
  using namespace detail_field_resources;
  SMaterialEffect* holder = FieldRenderState().material_effect;
  IDirect3DDevice9* device = Device();
  if (!holder || !holder->effect || !holder->effect->effect || !device || !decal) return E_FAIL;
  ID3DXEffect* fx = holder->effect->effect;
  const D3DXMATRIX world = DeviceTransform(device, D3DTS_WORLD);
  const D3DXMATRIX worldView = world * DeviceTransform(device, D3DTS_VIEW);
  fx->SetMatrix("mWV", &worldView);
  // The view-space origin taken through the inverse world-view gives the eye in object space,
  // where the lights are also converted below.
  D3DXMATRIX inverse = Identity();
  D3DXMatrixInverse(&inverse, nullptr, &worldView);
  D3DXVECTOR4 eye{0.0f, 0.0f, 0.0f, 1.0f};
  D3DXVec4Transform(&eye, &eye, &inverse);
  fx->SetVector("vEyePos", &eye);

  DWORD lighting = 0, ambient = 0;
  device->GetRenderState(D3DRS_LIGHTING, &lighting);
  device->GetRenderState(D3DRS_AMBIENT, &ambient);
  D3DXVECTOR4 ambientColour{0.0f, 0.0f, 0.0f, 0.0f};
  if (lighting) {
    ambientColour = D3DXVECTOR4{static_cast<float>((ambient >> 16) & 0xFF) / 255.0f,
                                static_cast<float>((ambient >> 8) & 0xFF) / 255.0f,
                                static_cast<float>(ambient & 0xFF) / 255.0f, 0.0f};
  }
  fx->SetVector("AmbientColor", &ambientColour);

  // Moves lights into object space. With an object translated by (10,0,0), a light at (12,0,0)
  // arrives at (2,0,0). Directions ignore the translation and are normalized again because scaling
  // changes their length.
  D3DXMATRIX worldInverse = Identity();
  D3DXMatrixInverse(&worldInverse, nullptr, &world);
  // The device's caps as the wrapper read them at creation.
  const DWORD maxLights = g_d3dApp->caps.MaxActiveLights;
  D3DLIGHT9 lights[8];
  for (DWORD i = 0; i < 8; ++i) {
    D3DLIGHT9& l = lights[i];
    BOOL enabled = FALSE;
    if (FAILED(device->GetLightEnable(i, &enabled))) enabled = FALSE;
    l = D3DLIGHT9{};
    if (!enabled || i >= maxLights || FAILED(device->GetLight(i, &l))) {
      l = D3DLIGHT9{};
      // A type outside the Direct3D range marks the slot as unused; the count below skips it.
      l.Type = static_cast<D3DLIGHTTYPE>(0x7FFFFFFF);
      l.Attenuation0 = 1.0f;
      continue;
    }
    D3DXVECTOR3 dir(l.Direction.x, l.Direction.y, l.Direction.z), pos(l.Position.x, l.Position.y, l.Position.z);
    D3DXVec3TransformNormal(&dir, &dir, &worldInverse);
    D3DXVec3Normalize(&dir, &dir);
    D3DXVec3TransformCoord(&pos, &pos, &worldInverse);
    l.Direction = dir;
    l.Position = pos;
    // Without lighting, enabled lights turn plain white, with no specular or ambient part.
    if (!lighting) {
      l.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
      l.Specular = {0.0f, 0.0f, 0.0f, 0.0f};
      l.Ambient = {0.0f, 0.0f, 0.0f, 0.0f};
    }
    // Fields are fixed per type. A point light keeps its attenuation but gets range 1, while a
    // spot keeps its range and cone but gets no falloff with distance. For a directional light the
    // otherwise meaningless cone angles tell lighting on (1, 0) from off (0, 1).
    switch (l.Type) {
      case D3DLIGHT_POINT:
        l.Direction = {0.0f, 0.0f, 0.0f};
        l.Range = 1.0f;
        l.Falloff = l.Theta = l.Phi = 0.0f;
        break;
      case D3DLIGHT_SPOT:
        l.Attenuation0 = 1.0f;
        l.Attenuation1 = l.Attenuation2 = 0.0f;
        break;
      case D3DLIGHT_DIRECTIONAL:
        l.Position = {0.0f, 0.0f, 0.0f};
        l.Range = l.Falloff = 0.0f;
        l.Attenuation0 = 1.0f;
        l.Attenuation1 = l.Attenuation2 = 0.0f;
        l.Theta = lighting ? 1.0f : 0.0f;
        l.Phi = lighting ? 0.0f : 1.0f;
        break;
      default:
        l.Position = l.Direction = {0.0f, 0.0f, 0.0f};
        l.Range = l.Falloff = l.Theta = l.Phi = 0.0f;
        l.Attenuation0 = 1.0f;
        l.Attenuation1 = l.Attenuation2 = 0.0f;
        break;
    }
  }
  // The array is copied into the effect as raw bytes, so its layout must not change.
  static_assert(sizeof lights == 832, "eight 104-byte light records");
  fx->SetValue("LightObj", lights, sizeof lights);
  // The effect's light loop ends after the last slot in use.
  INT used = 0;
  // Lights keep their device slots. With only 0 and 3 enabled the count is 4, and slots 1 and 2
  // carry the unused type.
  for (INT i = 0; i < 8; ++i) {
    if (lights[i].Type >= D3DLIGHT_POINT && lights[i].Type <= D3DLIGHT_DIRECTIONAL) used = i + 1;
  }
  fx->SetInt("LightCount", used);

  D3DMATERIAL9 material{};
  device->GetMaterial(&material);
  fx->SetValue("Material", &material, sizeof material);
  const D3DXVECTOR4 specular = lighting ? D3DXVECTOR4{lights[0].Specular.r, lights[0].Specular.g,
                                                      lights[0].Specular.b, 0.0f}
                                        : D3DXVECTOR4{0.0f, 0.0f, 0.0f, 0.0f};
  fx->SetVector("LightSpecular", &specular);
  fx->SetFloat("Power", lighting ? material.Power : 0.0f);

  DWORD fogOn = 0, fogColour = 0;
  float start = 0.0f, end = 0.0f;
  device->GetRenderState(D3DRS_FOGENABLE, &fogOn);
  device->GetRenderState(D3DRS_FOGCOLOR, &fogColour);
  // Fog distances are floats stored bit for bit in a DWORD state, so they are copied as bits; a
  // cast would convert the integer value.
  DWORD bits = 0;
  device->GetRenderState(D3DRS_FOGSTART, &bits);
  std::memcpy(&start, &bits, 4);
  device->GetRenderState(D3DRS_FOGEND, &bits);
  std::memcpy(&end, &bits, 4);
  D3DXVECTOR4 fog{0.0f, 0.0f, 0.0f, 0.0f};
  // Coefficients of linear fog, where x + distance * y is the unfogged share. For start 100 and
  // end 300 they are 1.5 and -0.005, giving 0.5 at distance 200. Equal ends would divide by zero
  // and leave the vector zero.
  if (fogOn && end != start) fog = D3DXVECTOR4{end / (end - start), -1.0f / (end - start), 0.0f, 0.0f};
  fx->SetVector("vFog", &fog);
  const D3DXVECTOR4 fogRgb{static_cast<float>((fogColour >> 16) & 0xFF) / 255.0f,
                           static_cast<float>((fogColour >> 8) & 0xFF) / 255.0f,
                           static_cast<float>(fogColour & 0xFF) / 255.0f, 1.0f};
  fx->SetVector("FogColor", &fogRgb);

  // Effects do the alpha test themselves, and draw unlit without lighting.
  const D3DXVECTOR4 deviceState{GetState(device, D3DRS_ALPHATESTENABLE) ? 1.0f : 0.0f,
                                static_cast<float>(GetState(device, D3DRS_ALPHAREF) & 0xFF) / 255.0f,
                                static_cast<float>(GetState(device, D3DRS_ALPHAFUNC)), lighting ? 1.0f : 0.0f};
  fx->SetVector("DeviceState", &deviceState);

  fx->SetTexture("DecaleTex", decal->texture);
  const D3DXMATRIX tex0 = TextureTransform(device, 0), tex1 = TextureTransform(device, 1);
  fx->SetMatrix("mTex0", &tex0);
  fx->SetMatrix("mTex1", &tex1);

  // The first two techniques take none of these. Effect parameters keep their last value, so an
  // absent reflection or cube texture is signalled by its flag instead of by clearing it.
  if (holder->technique >= 2) {
    if (normal) fx->SetTexture("NormalMap", normal->texture);
    if (reflect || cube) {
      fx->SetFloat("WaterWave", water_wave);
      if (reflect) {
        fx->SetTexture("ReflectMap", reflect->texture);
        // The square reflection target's height over width.
        fx->SetFloat("Aspect", 1.0f);
      }
    }
    fx->SetBool("ReflectEnable", reflect != nullptr);
    if (cube) fx->SetTexture("CubeMap", cube->texture);
    fx->SetBool("CubeEnable", cube != nullptr);
    if (under) {
      fx->SetTexture("UnderMap", under->texture);
      fx->SetFloat("UnderWave", under_wave);
    }
    fx->SetFloat("HeightScale", height_scale);
  }
  // The pass is already open, so without this the draw would use the previous parameters.
  return fx->CommitChanges();
}

// Closes what SelectMaterialTechnique opened, the pass before the effect as D3DX requires. Only
// the result of End is returned.
HRESULT EndMaterialEffect() {
  SMaterialEffect* holder = FieldRenderState().material_effect;
  if (!holder || !holder->effect || !holder->effect->effect) return E_FAIL;
  holder->effect->effect->EndPass();
  return holder->effect->End();
}

// Shares an effect already loaded from the same path and otherwise creates it. The active path
// table is preferred over the default one. Once out is valid, it is null whenever the path lookup
// fails.
HRESULT LoadFieldEffect(const char* name, D3DEffect** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  const char* path = GetFilePath(CurrentDataPathTable ? CurrentDataPathTable : DataPathTable, 13, name);
  if (!path || !*path) return E_FAIL;
  if (D3DEffect* loaded = FindEffect(path)) {
    // The extra reference belongs to the caller, who must release it like any other.
    loaded->AddRef();
    *out = loaded;
    return S_OK;
  }
  return CreateEffect(out, path);
}

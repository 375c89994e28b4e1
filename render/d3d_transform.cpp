/*
 * Changes to camera, projection, viewport and render target go into g_d3dApp and to the Direct3D 9
 * device, so later drawing can read them without asking the device. The setters store inputs only:
 * viewDir, pixelsPerUnit, the combined products and the inverse go stale until UpdateViewMatrices
 * runs, so call it after the last change. Colour fills bypass the transforms by drawing vertices
 * already in screen space. The default view and projection live apart from the device, as shared
 * matrices built from two editable records and handed out by handle. The device functions return
 * E_FAIL without an application or device.
 */
#include "render/d3d_transform.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "render/d3d_app.h"
#include "render/shell_values.h"
#include "render/texture.h"
#include "vlib/menu_records.h"

float QuadDepth = 0.0f;

// Looking at the origin from (0, 100, -100): yaw 0, elevation pi/4, distance
// 100 * sqrt(2).
DefaultCameraRecord DefaultCamera = {{0.0f, 0.0f, 0.0f}, 0.0f, 0.78539816339744831f, 141.42135623730951f};
DefaultPerspectiveRecord DefaultPerspective = {0.7853982f, 1.0f, 1.0f, 2000.0f};

namespace {

// Empty until LookAtCamera stores a matrix; DefaultViewMatrix takes the empty handle as the sign
// to build one.
std::shared_ptr<D3DXMATRIX>& DefaultView() {
  static std::shared_ptr<D3DXMATRIX> m;
  return m;
}

std::shared_ptr<D3DXMATRIX>& DefaultProjection() {
  static std::shared_ptr<D3DXMATRIX> m;
  return m;
}

}  // namespace

HRESULT D3D_SetRenderTarget(IDirect3DTexture9* texture) {
  if (!g_d3dApp || !g_d3dApp->device) return E_FAIL;
  IDirect3DDevice9Ex* device = g_d3dApp->device;
  IDirect3DSurface9* surface = nullptr;
  HRESULT hr = texture ? texture->GetSurfaceLevel(0, &surface)
                       : device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface);
  if (SUCCEEDED(hr) && surface) hr = device->SetRenderTarget(0, surface);
  // Setting a target resets the device viewport to its size.
  device->GetViewport(&g_d3dApp->viewport);
  // GetSurfaceLevel and GetBackBuffer both add a reference for the caller. The device holds its
  // own on a bound target, so this one has to go on success and failure alike.
  if (surface) surface->Release();
  if (FAILED(hr)) LogFailure("D3D_SetRenderTarget", hr);
  return hr;
}

// A wrapper without a usable 2D texture is refused instead of passed on, because a null pointer in
// the overload above means the back buffer and the drawing would land on the screen.
HRESULT D3D_SetRenderTarget(D3DTexture* texture) {
  if (texture && (!texture->texture || (texture->flags & D3DTexture::kCube))) {
    // Nothing to draw into (a texture that could not be made, or a cube).
    if (!g_d3dApp || !g_d3dApp->device) return E_FAIL;
    LogFailure("D3D_SetRenderTarget", D3DERR_INVALIDCALL);
    return D3DERR_INVALIDCALL;
  }
  return D3D_SetRenderTarget(texture ? texture->Texture2D() : static_cast<IDirect3DTexture9*>(nullptr));
}

// A literal nullptr converts equally well to both pointer overloads, so without this one such a
// call would be ambiguous.
HRESULT D3D_SetRenderTarget(std::nullptr_t) { return D3D_SetRenderTarget(static_cast<IDirect3DTexture9*>(nullptr)); }

std::uint32_t CameraVersion = 1;

// The cache is written before the device call, so it holds the new matrix even if SetTransform
// fails. A world change leaves CameraVersion alone.
HRESULT SetDeviceTransform(D3DTRANSFORMSTATETYPE type, const D3DXMATRIX* m) {
  if (!g_d3dApp || !g_d3dApp->device || !m) return E_FAIL;
  switch (type) {
    case D3DTS_VIEW: g_d3dApp->view = *m; ++CameraVersion; break;
    case D3DTS_PROJECTION: g_d3dApp->projection = *m; ++CameraVersion; break;
    case D3DTS_WORLD: g_d3dApp->world = *m; break;
    default: break;
  }
  return g_d3dApp->device->SetTransform(type, m);
}

void RestoreDeviceTransforms() {
  if (!g_d3dApp || !g_d3dApp->device) return;
  g_d3dApp->device->SetTransform(D3DTS_PROJECTION, &g_d3dApp->projection);
  g_d3dApp->device->SetTransform(D3DTS_VIEW, &g_d3dApp->view);
  g_d3dApp->device->SetTransform(D3DTS_WORLD, &g_d3dApp->world);
}

HRESULT SetDeviceViewport(const D3DVIEWPORT9* viewport) {
  if (!g_d3dApp || !g_d3dApp->device || !viewport) return E_FAIL;
  g_d3dApp->viewport = *viewport;
  ++CameraVersion;
  return g_d3dApp->device->SetViewport(viewport);
}

// Besides the view matrix, eye and lookAt themselves are kept: PullTowardCamera measures from eye,
// and UpdateViewMatrices derives viewDir from the two.
HRESULT SetLookAt(const float eye[3], const float lookAt[3], const float up[3]) {
  if (!g_d3dApp || !g_d3dApp->device) return E_FAIL;
  D3DApplication& a = *g_d3dApp;
  std::copy(eye, eye + 3, a.eye);
  std::copy(lookAt, lookAt + 3, a.lookAt);
  std::copy(up, up + 3, a.up);
  const D3DXVECTOR3 e(eye[0], eye[1], eye[2]), l(lookAt[0], lookAt[1], lookAt[2]), u(up[0], up[1], up[2]);
  D3DXMatrixLookAtLH(&a.view, &e, &l, &u);
  ++CameraVersion;
  return a.device->SetTransform(D3DTS_VIEW, &a.view);
}

HRESULT SetPerspectiveFov(float fovY, float aspect, float zNear, float zFar) {
  if (!g_d3dApp || !g_d3dApp->device) return E_FAIL;
  D3DApplication& a = *g_d3dApp;
  a.fovY = fovY;
  a.aspect = aspect;
  a.zNear = zNear;
  a.zFar = zFar;
  D3DXMATRIX p;
  D3DXMatrixPerspectiveFovLH(&p, fovY, aspect, zNear, zFar);
  // Scaling all sixteen elements by the same factor leaves projected points unchanged, since the
  // divide by w cancels it. D3DXMatrixPerspectiveFovLH gives _34 = 1, for which the loop is
  // skipped; the test for 0 avoids a division by zero.
  const float w = p._34;
  if (w != 0.0f && w != 1.0f) {
    for (auto& row : p.m) {
      for (float& v : row) v /= w;
    }
  }
  a.projection = p;
  return a.device->SetTransform(D3DTS_PROJECTION, &a.projection);
}

// Works from the cached values alone and sets nothing on the device. The products build on each
// other, so view, projection and viewport must be final, and viewportMatrix filled, before the
// multiplications.
void UpdateViewMatrices() {
  ++CameraVersion;
  if (!g_d3dApp) return;
  D3DApplication& a = *g_d3dApp;
  const D3DXVECTOR3 dir(a.lookAt[0] - a.eye[0], a.lookAt[1] - a.eye[1], a.lookAt[2] - a.eye[2]);
  D3DXVECTOR3 n;
  D3DXVec3Normalize(&n, &dir);
  a.viewDir[0] = n.x;
  a.viewDir[1] = n.y;
  a.viewDir[2] = n.z;
  const D3DXMATRIX& P = a.projection;
  // Example for pixelsPerUnit: Width 800 and a projection with fovY pi/4 and aspect 1 have _11 =
  // 2.4142, _34 = 1 and _44 = 0, giving 400 * 2.4142 / 1 = about 965.7 pixels.
  const float W = static_cast<float>(a.viewport.Width), H = static_cast<float>(a.viewport.Height);
  const float X = static_cast<float>(a.viewport.X), Y = static_cast<float>(a.viewport.Y);
  // The horizontal offset from the viewport centre of view-space (1, 1, 1 / _34).
  a.pixelsPerUnit = (W / 2.0f) * (P._11 + P._21 + P._31 / P._34 + P._41) /
                    (P._14 + P._24 + (1.0f / P._34) * P._34 + P._44);
  // Maps x and y from -1..1 to pixels, with y flipped because screen y grows downward. For an 800
  // x 600 viewport at 0, 0 the point (0.5, 0.5) becomes (0.5 * 400 + 400, -0.5 * 300 + 300) =
  // (600, 150).
  a.viewportMatrix = D3DXMATRIX(W / 2.0f, 0, 0, 0, 0, -H / 2.0f, 0, 0, 0, 0, a.viewport.MaxZ - a.viewport.MinZ, 0,
                                X + W / 2.0f, Y + H / 2.0f, a.viewport.MinZ, 1.0f);
  D3DXMatrixMultiply(&a.viewProj, &a.view, &a.projection);
  D3DXMatrixMultiply(&a.viewProjViewport, &a.viewProj, &a.viewportMatrix);
  // D3DXMatrixInverse returns null for a singular matrix, such as one from a viewport of zero
  // width, so check inverseValid before using the inverse.
  a.inverseValid = D3DXMatrixInverse(&a.inverseViewProjViewport, nullptr, &a.viewProjViewport);
}

HRESULT D3D_ColorFill(const float rect[4], D3DCOLOR colour) {
  if (!g_d3dApp || !g_d3dApp->device) return E_FAIL;
  IDirect3DDevice9Ex* device = g_d3dApp->device;
  float r[4];
  if (rect) {
    std::copy(rect, rect + 4, r);
  } else {
    // The size comes from the back buffer even while a texture is the render target.
    IDirect3DSurface9* bb = nullptr;
    D3DSURFACE_DESC d{};
    HRESULT hr = device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    if (SUCCEEDED(hr)) {
      hr = bb->GetDesc(&d);
      bb->Release();
    }
    if (FAILED(hr)) {
      LogFailure("D3D_ColorFill", hr);
      return hr;
    }
    r[0] = 0.0f;
    r[1] = 0.0f;
    r[2] = static_cast<float>(d.Width);
    r[3] = static_cast<float>(d.Height);
  }
  struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
  };
  // The struct has to match the FVF set below, four floats and a packed colour, since its size is
  // also the stride given to DrawPrimitiveUP.
  static_assert(sizeof(Vertex) == 20);
  const Vertex v[4] = {{r[0], r[1], QuadDepth, 1.0f, colour},
                       {r[2], r[1], QuadDepth, 1.0f, colour},
                       {r[0], r[3], QuadDepth, 1.0f, colour},
                       {r[2], r[3], QuadDepth, 1.0f, colour}};
  HRESULT hr = device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  if (SUCCEEDED(hr)) {
    // Unbinds stage 0 so that a texture left by earlier drawing does not tint the fill.
    hr = device->SetTexture(0, nullptr);
    if (FAILED(hr)) LogFailure("D3D_SetTexture", hr);
  }
  if (SUCCEEDED(hr)) hr = device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex));
  if (FAILED(hr)) LogFailure("D3D_ColorFill", hr);
  return hr;
}

HRESULT D3D_ColorFill(const RECT* rect, D3DCOLOR colour) {
  if (!rect) return D3D_ColorFill(static_cast<const float*>(nullptr), colour);
  const float r[4] = {static_cast<float>(rect->left), static_cast<float>(rect->top), static_cast<float>(rect->right),
                      static_cast<float>(rect->bottom)};
  return D3D_ColorFill(r, colour);
}

// Point and size shrink by the same factor, which keeps the apparent size under perspective. A
// point 20 from the eye pulled by 8 ends at 12, factor 0.6; one 6 away stops at 5, factor 5/6. A
// negative distance pushes the point away.
bool PullTowardCamera(float point[3], float* size, float distance) {
  if (distance == 0.0f || !g_d3dApp) return false;
  const float* eye = g_d3dApp->eye;
  const D3DXVECTOR3 v(point[0] - eye[0], point[1] - eye[1], point[2] - eye[2]);
  const float len = D3DXVec3Length(&v);
  if (len <= 0.0f) return false;
  const float floorLen = std::min(len, 5.0f);
  const float newLen = std::max(len - distance, floorLen);
  if (newLen <= 0.0f) return false;
  const float f = newLen / len;
  if (size) *size *= f;
  point[0] = eye[0] + v.x * f;
  point[1] = eye[1] + v.y * f;
  point[2] = eye[2] + v.z * f;
  return true;
}

const std::shared_ptr<D3DXMATRIX>& identity_matrix_ptr() {
  // The menu toolkit's identity is the same object: drawing code compares
  // pointers. Never written through.
  static const std::shared_ptr<D3DXMATRIX> handle(const_cast<D3DXMATRIX*>(&varune::menu_identity_matrix),
                                                  [](D3DXMATRIX*) {});
  return handle;
}

// A separate object from the identity above, so a pointer comparison tells the two apart. The
// empty deleter is needed because the matrix has static storage.
const std::shared_ptr<D3DXMATRIX>& world_identity_ptr() {
  static D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  static const std::shared_ptr<D3DXMATRIX> handle(&identity, [](D3DXMATRIX*) {});
  return handle;
}

// Copies even when the caller is the sole holder; an empty handle yields a fresh identity.
std::shared_ptr<D3DXMATRIX> make_unique_matrix(const std::shared_ptr<D3DXMATRIX>& m) {
  return std::make_shared<D3DXMATRIX>(m ? *m : *identity_matrix_ptr());
}

// The size is fixed by the first call: a later change of back buffer or configured size does not
// reach it, and a first call before g_d3dApp exists settles on the configured size.
const std::shared_ptr<D3DVIEWPORT9>& screen_metrics() {
  static D3DVIEWPORT9 viewport{};
  static const std::shared_ptr<D3DVIEWPORT9> handle = [] {
    if (g_d3dApp) {
      viewport = {0, 0, g_d3dApp->present.BackBufferWidth, g_d3dApp->present.BackBufferHeight, 0.0f, 1.0f};
    } else {
      viewport = {0, 0, static_cast<DWORD>(ConfiguredScreenWidth), static_cast<DWORD>(ConfiguredScreenHeight), 0.0f,
                  1.0f};
    }
    return std::shared_ptr<D3DVIEWPORT9>(&viewport, [](D3DVIEWPORT9*) {});
  }();
  return handle;
}

std::shared_ptr<D3DXMATRIX> LookAtCamera() {
  std::shared_ptr<D3DXMATRIX> m = make_unique_matrix(identity_matrix_ptr());
  const DefaultCameraRecord& c = DefaultCamera;
  D3DXMATRIX t, rx, ry;
  D3DXMatrixTranslation(&t, 0.0f, 0.0f, -c.distance);
  D3DXMatrixRotationX(&rx, c.pitch);
  D3DXMatrixRotationY(&ry, c.yaw);
  // Backs off along -z, then tilts by pitch and turns by yaw; the fourth row is the eye's offset
  // from the target. With pitch pi/4 and distance 141.42 it is (0, 100, -100). At a pitch of pi/2
  // the view direction would be parallel to up, and the look-at matrix would degenerate.
  const D3DXMATRIX offset = t * rx * ry;
  const D3DXVECTOR3 target(c.target[0], c.target[1], c.target[2]);
  const D3DXVECTOR3 eye(target.x + offset._41, target.y + offset._42, target.z + offset._43);
  const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
  D3DXMatrixLookAtLH(m.get(), &eye, &target, &up);
  // Replaces the shared handle rather than writing through it, so holders of an earlier matrix
  // keep their old values.
  DefaultView() = m;
  return m;
}

std::shared_ptr<D3DXMATRIX> BuildDefaultProjection() {
  std::shared_ptr<D3DXMATRIX> m = make_unique_matrix(identity_matrix_ptr());
  const DefaultPerspectiveRecord& p = DefaultPerspective;
  D3DXMatrixPerspectiveFovLH(m.get(), p.fovY, p.aspect, p.zNear, p.zFar);
  const float w = m->_34;
  if (w != 0.0f && w != 1.0f) {
    for (auto& row : m->m) {
      for (float& v : row) v /= w;
    }
  }
  DefaultProjection() = m;
  return m;
}

// Once built, the matrix is returned as it is: after editing DefaultCamera, call LookAtCamera to
// have the change show up here.
std::shared_ptr<D3DXMATRIX> DefaultViewMatrix() {
  if (!DefaultView()) LookAtCamera();
  return DefaultView();
}

std::shared_ptr<D3DXMATRIX> DefaultProjectionMatrix() {
  if (!DefaultProjection()) BuildDefaultProjection();
  return DefaultProjection();
}

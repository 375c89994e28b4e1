/*
 * Geometry helpers for a 3D scene: turns between directions, rays through a pixel, triangle and
 * line tests, boxes and vertex lists read from locked mesh buffers, and the field camera. Vectors
 * are rows, so a matrix product applies its left factor first. The list made by
 * CollectMaterialVertices can be passed to IndexedVerticesBox, as both read the container's drawn
 * mesh. SmoothCamera moves the camera settings in place, and ApplyFieldCamera turns them into a
 * look-at view.
 */
#include "render/geometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <set>

#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/d3dx_mesh.h"
#include "render/mesh_hierarchy.h"
#include "vlib/field_port.h"
#include "vlib/global_xorshift.h"

namespace detail_geometry {

constexpr float kTiny = 0.000001f;

// The axis and angle turning a onto b.
void Turn(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXVECTOR3* axis, float* angle) {
  // For unit vectors the length of the cross product is the sine of the angle between them. The
  // axis is left unnormalised; D3DXMatrixRotationAxis normalises it.
  D3DXVec3Cross(axis, &a, &b);
  const float length = D3DXVec3Length(axis);
  // Parallel or opposite vectors give no axis, so one perpendicular to a is chosen. For a along Y
  // the first choice is zero too and the second serves: (0, 1, 0) gives (-1, 0, 0).
  if (length >= kTiny) {
    *angle = std::asin(std::clamp(length, -1.0f, 1.0f));
  } else {
    *angle = 0.0f;
    *axis = {a.z, 0.0f, -a.x};
    if (D3DXVec3Length(axis) < kTiny) *axis = {-a.y, a.x, 0.0f};
  }
  // asin reaches only 90 degrees. A negative dot product means a wider angle, so a sine of 0.5
  // then gives 150 degrees instead of 30, and opposite vectors give 180.
  if (D3DXVec3Dot(&a, &b) < 0.0f) *angle = 3.14159265358979f - *angle;
}

}  // namespace detail_geometry

void RotationBetween(const D3DXVECTOR3* a, const D3DXVECTOR3* b, D3DXVECTOR3* axis, float* angle) {
  detail_geometry::Turn(*a, *b, axis, angle);
}

D3DXMATRIX* AlignToDirection(D3DXMATRIX* out, const D3DXVECTOR3* from, const D3DXVECTOR3* upFrom,
                             const D3DXVECTOR3* to, const D3DXVECTOR3* upTo) {
  D3DXVECTOR3 axis;
  float angle;
  detail_geometry::Turn(*from, *to, &axis, &angle);
  D3DXMatrixRotationAxis(out, &axis, angle);
  D3DXVECTOR3 u;
  // The first turn has already moved the up vector, so the second is measured from where it now
  // points, not from upFrom.
  D3DXVec3TransformNormal(&u, upFrom, out);
  detail_geometry::Turn(u, *upTo, &axis, &angle);
  D3DXMATRIX second;
  D3DXMatrixRotationAxis(&second, &axis, angle);
  *out = *out * second;
  return out;
}

D3DXVECTOR3* ProjectOnPlane(D3DXVECTOR3* out, const D3DXVECTOR3* n, const D3DXVECTOR3* v) {
  // n must have unit length, or this does not remove exactly the part of v along it.
  D3DXVECTOR3 p = *v - *n * D3DXVec3Dot(v, n);
  // A v along n leaves nothing to normalise, so Y is projected instead, and Z when n itself lies
  // along Y: n = (0, 1, 0) with v = (0, 5, 0) gives (0, 0, 1).
  if (D3DXVec3Length(&p) < detail_geometry::kTiny) {
    p = D3DXVECTOR3(0.0f, 1.0f, 0.0f) - *n * n->y;
    if (D3DXVec3Length(&p) < detail_geometry::kTiny) p = D3DXVECTOR3(0.0f, 0.0f, 1.0f) - *n * n->z;
  }
  *out = p * (1.0f / D3DXVec3Length(&p));
  return out;
}

// x and y count from the top left of the rect, of which only the size is used. The outputs are
// written only when 1 is returned.
int ScreenRay(D3DXVECTOR3* origin, D3DXVECTOR3* direction, int x, int y, const RECT* rect) {
  if (!g_d3dApp) return 0;
  float w, h;
  if (rect) {
    w = static_cast<float>(rect->right - rect->left);
    h = static_cast<float>(rect->bottom - rect->top);
  } else {
    w = static_cast<float>(g_d3dApp->present.BackBufferWidth);
    h = static_cast<float>(g_d3dApp->present.BackBufferHeight);
  }
  if (w == 0.0f || h == 0.0f) return 0;
  const D3DXMATRIX& p = g_d3dApp->projection;
  // Maps the pixel to -1..1 and divides by the projection scale, giving the view-space point at
  // depth 1. At 800 x 600, pixel (400, 0) gives nx = 0 and ny = 1 / _22; y is negated because
  // screen rows grow downwards.
  const float nx = (2.0f * static_cast<float>(x) / w - 1.0f) / p._11;
  const float ny = -(2.0f * static_cast<float>(y) / h - 1.0f) / p._22;
  // The inverse takes the ray back to the space before the world matrix. Its translation row is
  // the eye; the direction is not normalised.
  D3DXMATRIX worldView = g_d3dApp->world * g_d3dApp->view, m;
  if (!D3DXMatrixInverse(&m, nullptr, &worldView)) return 0;
  *direction = {nx * m._11 + ny * m._21 + m._31, nx * m._12 + ny * m._22 + m._32, nx * m._13 + ny * m._23 + m._33};
  *origin = {m._41, m._42, m._43};
  return 1;
}

bool PointInTriangleXZ(const D3DXVECTOR3* p, const D3DXVECTOR3* a, const D3DXVECTOR3* b, const D3DXVECTOR3* c) {
  // g and d are the weights of a and c in p = b + g(a - b) + d(c - b), with y ignored. Dividing by
  // the signed area makes either winding work, and edges count as inside: b (0, 0), a (2, 0), c
  // (0, 2), p (1, 1) give l = 4 and g = d = 0.5.
  const float l = (a->x - b->x) * (c->z - b->z) - (c->x - b->x) * (a->z - b->z);
  const float g = ((p->x - b->x) * (c->z - b->z) - (c->x - b->x) * (p->z - b->z)) / l;
  if (g < 0.0f) return false;
  const float d = ((p->x - b->x) * (a->z - b->z) - (a->x - b->x) * (p->z - b->z)) / -l;
  return d >= 0.0f && g + d <= 1.0f;
}

bool ClosestPointsOfLines(D3DXVECTOR3* onP, D3DXVECTOR3* onQ, float* s, float* t, const D3DXVECTOR3* p0,
                          const D3DXVECTOR3* p1, const D3DXVECTOR3* q0, const D3DXVECTOR3* q1) {
  const D3DXVECTOR3 v = *p1 - *p0, u = *q1 - *q0, w = *p0 - *q0;
  const float m = D3DXVec3Dot(&v, &v), g = D3DXVec3Dot(&u, &u), o = D3DXVec3Dot(&u, &v);
  // r is zero for parallel lines. Otherwise s and t are not clamped, as the lines are endless: the
  // X axis from 0 to 1 against (2, 1, 3) to (2, 2, 3) gives s = 2 and t = -1.
  const float r = g * m - o * o, tw = D3DXVec3Dot(&u, &w), ew = D3DXVec3Dot(&v, &w);
  const bool crossing = std::fabs(r) > FLT_MIN;
  if (crossing) {
    *s = (o * tw - g * ew) / r;
    *t = (m * tw - o * ew) / r;
  } else {
    *s = ew / m;
    *t = tw / g;
  }
  *onP = *p0 + v * *s;
  *onQ = *q0 + u * *t;
  return crossing;
}

HRESULT MeshBoundingBox(ID3DXMesh* mesh, D3DXVECTOR3* min, D3DXVECTOR3* max, const D3DXMATRIX* transform) {
  if (!mesh) return D3DERR_INVALIDCALL;
  const std::uint8_t* bytes = nullptr;
  HRESULT hr = mesh->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(const_cast<std::uint8_t**>(&bytes)));
  if (FAILED(hr)) return hr;
  const DWORD stride = mesh->GetNumBytesPerVertex(), n = mesh->GetNumVertices();
  D3DXVECTOR3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
  // With a transform, an empty mesh succeeds and returns the inverted start box, min above max.
  if (!transform && n == 0) hr = D3DERR_INVALIDCALL;
  for (DWORD i = 0; i < n; ++i) {
    D3DXVECTOR3 p;
    // The position must be the first 12 bytes of the vertex; the stride steps over the rest.
    std::memcpy(&p.x, bytes + static_cast<std::size_t>(i) * stride, 12);
    if (transform) D3DXVec3TransformCoord(&p, &p, transform);
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  if (SUCCEEDED(hr)) {
    *min = lo;
    *max = hi;
  }
  mesh->UnlockVertexBuffer();
  return hr;
}

HRESULT IndexedVerticesBox(const MeshContainer* container, const std::vector<std::uint16_t>& indices,
                           D3DXVECTOR3* min, D3DXVECTOR3* max) {
  *min = {FLT_MAX, FLT_MAX, FLT_MAX};
  *max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
  ID3DXMesh* mesh = container ? container->DrawnMesh() : nullptr;
  if (!mesh) return D3DERR_INVALIDCALL;
  const std::uint8_t* bytes = nullptr;
  const HRESULT hr =
      mesh->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(const_cast<std::uint8_t**>(&bytes)));
  if (FAILED(hr)) return hr;
  const DWORD stride = mesh->GetNumBytesPerVertex(), n = mesh->GetNumVertices();
  for (std::uint16_t i : indices) {
    // Indices past the vertex count are skipped. If none is usable the box stays inverted, yet the
    // result is S_OK.
    if (i >= n) continue;
    D3DXVECTOR3 p;
    std::memcpy(&p.x, bytes + static_cast<std::size_t>(i) * stride, 12);
    *min = {std::min(min->x, p.x), std::min(min->y, p.y), std::min(min->z, p.z)};
    *max = {std::max(max->x, p.x), std::max(max->y, p.y), std::max(max->z, p.z)};
  }
  mesh->UnlockVertexBuffer();
  return S_OK;
}

HRESULT CollectMaterialVertices(const MeshContainer* container, DWORD attributeId, std::vector<std::uint16_t>* out) {
  out->clear();
  ID3DXMesh* mesh = container ? container->DrawnMesh() : nullptr;
  if (!mesh) return D3DERR_INVALIDCALL;
  // The buffer is read as 16-bit values below, so a mesh with 32-bit indices is refused; out is
  // already empty by then.
  if (mesh->Uses32BitIndices()) return D3DERR_INVALIDCALL;
  const std::uint16_t* indices = nullptr;
  const HRESULT hr =
      mesh->LockIndexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(const_cast<std::uint16_t**>(&indices)));
  if (FAILED(hr)) return hr;
  // The set drops shared vertices and sorts the rest: faces (0, 1, 2) and (2, 1, 3) give 0, 1, 2,
  // 3.
  std::set<std::uint16_t> found;
  const DWORD faces = mesh->GetNumFaces();
  for (const D3DXATTRIBUTERANGE& r : container->attributeTable) {
    if (r.AttribId != attributeId) continue;
    // The face count bounds the read in case a range in the container's table runs past the index
    // buffer.
    for (DWORD f = r.FaceStart; f < r.FaceStart + r.FaceCount && f < faces; ++f) {
      found.insert(indices[3 * f]);
      found.insert(indices[3 * f + 1]);
      found.insert(indices[3 * f + 2]);
    }
  }
  mesh->UnlockIndexBuffer();
  out->assign(found.begin(), found.end());
  return S_OK;
}

D3DXVECTOR3* CameraEye(const SFieldCamera* camera, D3DXVECTOR3* eye) {
  D3DXMATRIX back, up, turn, place;
  D3DXMatrixTranslation(&back, 0.0f, 0.0f, -camera->zoom);
  D3DXMatrixRotationX(&up, camera->angle);
  D3DXMatrixRotationY(&turn, camera->axis);
  D3DXMatrixTranslation(&place, camera->position[0], camera->position[1], camera->position[2]);
  // Steps back from the origin by zoom, tilts, turns, then moves to the position. With both angles
  // 0, zoom 10 and position (1, 2, 3), the eye is (1, 2, -7).
  const D3DXMATRIX m = back * up * turn * place;
  const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f);
  D3DXVec3TransformCoord(eye, &origin, &m);
  return eye;
}

void ApplyFieldCamera(const SFieldSettings* settings) {
  D3DXVECTOR3 eye;
  CameraEye(&settings->camera, &eye);
  float at[3];
  for (int i = 0; i < 3; ++i) at[i] = settings->camera.position[i] + settings->camera_offset[i];
  // Only the look-at point is offset and shaken; the eye stays put. fabs keeps the range in rising
  // order, without which random_unit_float would return its first end each time.
  if (settings->scene_value != 0.0f) {
    const float a = std::fabs(settings->scene_value);
    const float range[2] = {-a, a};
    for (float& v : at) v += random_unit_float(range);
  }
  const float e[3] = {eye.x, eye.y, eye.z};
  const float up[3] = {0.0f, 1.0f, 0.0f};
  SetLookAt(e, at, up);
}

bool SmoothCamera(SFieldSettings* current, double dt, double framePeriod, const SFieldCamera* target) {
  SFieldCamera& c = current->camera;
  // The order of these six must match targets, camera_speed and the copy back below.
  float values[6] = {c.position[0], c.position[1], c.position[2], c.axis, c.angle, c.zoom};
  const float targets[6] = {target->position[0], target->position[1], target->position[2],
                            target->axis,        target->angle,       target->zoom};
  const bool moving = varune::graphic::smooth_values(values, current->camera_speed, targets, 6, dt, framePeriod);
  c.position[0] = values[0];
  c.position[1] = values[1];
  c.position[2] = values[2];
  c.axis = values[3];
  c.angle = values[4];
  c.zoom = values[5];
  return moving;
}

bool SmoothPerspective(SFieldSettings* current, double dt, double framePeriod, const float target[4]) {
  return varune::graphic::smooth_values(current->perspective, current->camera_factors, target, 4, dt, framePeriod);
}

float random_unit_float(const float range[2]) {
  // An empty or reversed range, or one with a NaN, returns its first end without using up a draw
  // from the global generator.
  if (!(range[0] < range[1])) return range[0];
  return varune::global_float_draw(range[0], range[1]);
}

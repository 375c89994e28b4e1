/*
 * Vector, matrix, quaternion and plane functions with the D3DX names and conventions. Vectors are
 * rows multiplied from the left, so translation sits in the fourth row and in a product A * B the
 * effect of A comes first. Results go through the out pointer, which is also returned so that
 * calls can nest. Where input and output have the same type, inputs are read or the result is
 * built in a local before out is written, and callers here rely on this to work in place.
 * Operations that can fail return null or D3DERR_INVALIDCALL.
 */
#include "vlib/d3dx_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

// Arguments come row by row, so in the literal matrices below each group of four is one row and
// the last group carries the translation.
D3DXMATRIX::D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
                       float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44)
    : D3DMATRIX{} {
  _11 = m11, _12 = m12, _13 = m13, _14 = m14;
  _21 = m21, _22 = m22, _23 = m23, _24 = m24;
  _31 = m31, _32 = m32, _33 = m33, _34 = m34;
  _41 = m41, _42 = m42, _43 = m43, _44 = m44;
}

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& o) const {
  D3DXMATRIX r;
  D3DXMatrixMultiply(&r, this, &o);
  return r;
}

// Compares bits, not numbers: 0.0 and -0.0 differ, while NaNs with the same bits are equal. There
// is no tolerance.
bool D3DXMATRIX::operator==(const D3DXMATRIX& o) const { return std::memcmp(m, o.m, sizeof(m)) == 0; }

// --- Vectors ---

float D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z); }

float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

// The order of the operands sets the sign: X cross Y gives (0, 0, 1), Y cross X gives (0, 0, -1).
// The local result lets out be either operand.
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  const D3DXVECTOR3 r(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
  *out = r;
  return out;
}

// A vector of length exactly 0 gives the zero vector instead of a division by zero. The axis,
// look-at and plane functions below inherit this for degenerate input.
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
  const float len = D3DXVec3Length(v);
  if (len == 0.0f) {
    *out = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  } else {
    *out = D3DXVECTOR3(v->x / len, v->y / len, v->z / len);
  }
  return out;
}

// Treats v as a point with w = 1 and divides by the resulting w. Affine matrices leave w at 1, so
// the division only matters after a projection. A w of 0 is not caught and gives infinities or
// NaN.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  const float x = v->x, y = v->y, z = v->z;
  const float w = m->_14 * x + m->_24 * y + m->_34 * z + m->_44;
  out->x = (m->_11 * x + m->_21 * y + m->_31 * z + m->_41) / w;
  out->y = (m->_12 * x + m->_22 * y + m->_32 * z + m->_42) / w;
  out->z = (m->_13 * x + m->_23 * y + m->_33 * z + m->_43) / w;
  return out;
}

// Treats v as a direction with w = 0: the translation row is left out and nothing is divided. The
// length is not restored, so a matrix that scales by 2 doubles it.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  const float x = v->x, y = v->y, z = v->z;
  out->x = m->_11 * x + m->_21 * y + m->_31 * z;
  out->y = m->_12 * x + m->_22 * y + m->_32 * z;
  out->z = m->_13 * x + m->_23 * y + m->_33 * z;
  return out;
}

// Unlike D3DXVec3TransformCoord, this keeps the transformed w in the output and leaves any
// division to the caller.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  const D3DXVECTOR4 in{v->x, v->y, v->z, 1.0f};
  return D3DXVec4Transform(out, &in, m);
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
  // The copy is needed because out may be v, and all four input components are read again after
  // out->x has been written.
  const D3DXVECTOR4 in = *v;
  out->x = m->_11 * in.x + m->_21 * in.y + m->_31 * in.z + m->_41 * in.w;
  out->y = m->_12 * in.x + m->_22 * in.y + m->_32 * in.z + m->_42 * in.w;
  out->z = m->_13 * in.x + m->_23 * in.y + m->_33 * in.z + m->_43 * in.w;
  out->w = m->_14 * in.x + m->_24 * in.y + m->_34 * in.z + m->_44 * in.w;
  return out;
}

namespace {

// Finds element i by byte stride, so positions can be stepped through inside larger vertex
// records. The arithmetic is done in size_t; the const removed for the byte cast comes back
// through the return type.
template <class T>
T* At(T* base, UINT stride, UINT i) {
  return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(const_cast<std::remove_const_t<T>*>(base)) +
                              static_cast<std::size_t>(stride) * i);
}

// Builds world * view * projection, the order in which a point passes through them. A null matrix
// counts as identity. Using m as both input and output works because D3DXMatrixMultiply finishes
// its product in a local.
D3DXMATRIX Combined(const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world) {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  if (world) D3DXMatrixMultiply(&m, &m, world);
  if (view) D3DXMatrixMultiply(&m, &m, view);
  if (projection) D3DXMatrixMultiply(&m, &m, projection);
  return m;
}

}  // namespace

// Goes through the elements in ascending order, each finished before the next is read, so
// transforming an array in place with equal strides works.
D3DXVECTOR3* D3DXVec3TransformCoordArray(D3DXVECTOR3* out, UINT outStride, const D3DXVECTOR3* v, UINT vStride,
                                         const D3DXMATRIX* m, UINT n) {
  for (UINT i = 0; i < n; ++i) D3DXVec3TransformCoord(At(out, outStride, i), At(v, vStride, i), m);
  return out;
}

// The point is taken as (x, y, 0, 1), which is why the third row of the matrix plays no part.
D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
  const float x = v->x, y = v->y;
  const float w = m->_14 * x + m->_24 * y + m->_44;
  out->x = (m->_11 * x + m->_21 * y + m->_41) / w;
  out->y = (m->_12 * x + m->_22 * y + m->_42) / w;
  return out;
}

D3DXVECTOR2* D3DXVec2TransformCoordArray(D3DXVECTOR2* out, UINT outStride, const D3DXVECTOR2* v, UINT vStride,
                                         const D3DXMATRIX* m, UINT n) {
  for (UINT i = 0; i < n; ++i) D3DXVec2TransformCoord(At(out, outStride, i), At(v, vStride, i), m);
  return out;
}

// Maps projected x and y from -1..1 to viewport pixels and depth 0..1 to MinZ..MaxZ. With X = 0
// and Width = 800, x = 0 lands on 400.
D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* vp,
                             const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world) {
  const D3DXMATRIX m = Combined(projection, view, world);
  D3DXVECTOR3 p;
  D3DXVec3TransformCoord(&p, v, &m);
  out->x = static_cast<float>(vp->X) + (1.0f + p.x) * static_cast<float>(vp->Width) / 2.0f;
  // y is flipped because pixels count downwards: with Y = 0 and Height = 600, y = 0.5 gives 0.5 *
  // 600 / 2 = 150, above the middle.
  out->y = static_cast<float>(vp->Y) + (1.0f - p.y) * static_cast<float>(vp->Height) / 2.0f;
  out->z = vp->MinZ + p.z * (vp->MaxZ - vp->MinZ);
  return out;
}

D3DXVECTOR3* D3DXVec3Unproject(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* vp,
                               const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world) {
  D3DXMATRIX m = Combined(projection, view, world);
  // A combined matrix that cannot be inverted ends the call with null, before out is written.
  if (!D3DXMatrixInverse(&m, nullptr, &m)) return nullptr;
  D3DXVECTOR3 p;
  // Undoes the viewport step of D3DXVec3Project: pixel 400 of a width of 800 gives 2 * 400 / 800 -
  // 1 = 0. The viewport needs a nonzero width and height, and MinZ must differ from MaxZ.
  p.x = 2.0f * (v->x - static_cast<float>(vp->X)) / static_cast<float>(vp->Width) - 1.0f;
  p.y = 1.0f - 2.0f * (v->y - static_cast<float>(vp->Y)) / static_cast<float>(vp->Height);
  p.z = (v->z - vp->MinZ) / (vp->MaxZ - vp->MinZ);
  return D3DXVec3TransformCoord(out, &p, &m);
}

D3DXVECTOR3* D3DXVec3ProjectArray(D3DXVECTOR3* out, UINT outStride, const D3DXVECTOR3* v, UINT vStride,
                                  const D3DVIEWPORT9* vp, const D3DXMATRIX* projection, const D3DXMATRIX* view,
                                  const D3DXMATRIX* world, UINT n) {
  for (UINT i = 0; i < n; ++i) D3DXVec3Project(At(out, outStride, i), At(v, vStride, i), vp, projection, view, world);
  return out;
}

D3DXVECTOR3* D3DXVec3UnprojectArray(D3DXVECTOR3* out, UINT outStride, const D3DXVECTOR3* v, UINT vStride,
                                    const D3DVIEWPORT9* vp, const D3DXMATRIX* projection, const D3DXMATRIX* view,
                                    const D3DXMATRIX* world, UINT n) {
  for (UINT i = 0; i < n; ++i) {
    // The matrices are the same for every element, so a singular product already fails at the
    // first one. The product is rebuilt and inverted again for each point.
    if (!D3DXVec3Unproject(At(out, outStride, i), At(v, vStride, i), vp, projection, view, world)) return nullptr;
  }
  return out;
}

// --- Matrices ---

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
  *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return out;
}

// Uses the bitwise comparison, so an entry off by rounding, or a -0.0 in place of 0, makes the
// answer false.
bool D3DXMatrixIsIdentity(const D3DXMATRIX* m) {
  D3DXMATRIX id;
  D3DXMatrixIdentity(&id);
  return *m == id;
}

// Entry [i][j] is row i of a times column j of b, so for row vectors a acts first. The product is
// gathered in r because out may be a or b, whose entries are still needed until the last one is
// computed.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] + a->m[i][3] * b->m[3][j];
    }
  }
  *out = r;
  return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
  // Writing straight into out would overwrite entries still to be read when out is m.
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
  }
  *out = r;
  return out;
}

namespace {

// Cofactor expansion over 2x2 minors of the lower and upper halves.
void Cofactors(const D3DXMATRIX& m, float c[16], float* det) {
  // Views the matrix as 16 consecutive floats, row by row: a[4 * row + column]. The s values are
  // 2x2 minors of the first two rows, the c values those of the last two, both numbered by column
  // pair 01, 02, 03, 12, 13, 23. Each determinant term pairs minors with complementary columns,
  // such as s0 (01) with c5 (23).
  const float* a = &m._11;
  const float s0 = a[0] * a[5] - a[4] * a[1];
  const float s1 = a[0] * a[6] - a[4] * a[2];
  const float s2 = a[0] * a[7] - a[4] * a[3];
  const float s3 = a[1] * a[6] - a[5] * a[2];
  const float s4 = a[1] * a[7] - a[5] * a[3];
  const float s5 = a[2] * a[7] - a[6] * a[3];
  const float c5 = a[10] * a[15] - a[14] * a[11];
  const float c4 = a[9] * a[15] - a[13] * a[11];
  const float c3 = a[9] * a[14] - a[13] * a[10];
  const float c2 = a[8] * a[15] - a[12] * a[11];
  const float c1 = a[8] * a[14] - a[12] * a[10];
  const float c0 = a[8] * a[13] - a[12] * a[9];
  *det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  // The cofactors are stored already transposed: c[1] uses row 0 of the input and belongs to row
  // 0, column 1 of the inverse. D3DXMatrixInverse therefore only has to divide by the determinant.
  c[0] = a[5] * c5 - a[6] * c4 + a[7] * c3;
  c[1] = -a[1] * c5 + a[2] * c4 - a[3] * c3;
  c[2] = a[13] * s5 - a[14] * s4 + a[15] * s3;
  c[3] = -a[9] * s5 + a[10] * s4 - a[11] * s3;
  c[4] = -a[4] * c5 + a[6] * c2 - a[7] * c1;
  c[5] = a[0] * c5 - a[2] * c2 + a[3] * c1;
  c[6] = -a[12] * s5 + a[14] * s2 - a[15] * s1;
  c[7] = a[8] * s5 - a[10] * s2 + a[11] * s1;
  c[8] = a[4] * c4 - a[5] * c2 + a[7] * c0;
  c[9] = -a[0] * c4 + a[1] * c2 - a[3] * c0;
  c[10] = a[12] * s4 - a[13] * s2 + a[15] * s0;
  c[11] = -a[8] * s4 + a[9] * s2 - a[11] * s0;
  c[12] = -a[4] * c3 + a[5] * c1 - a[6] * c0;
  c[13] = a[0] * c3 - a[1] * c1 + a[2] * c0;
  c[14] = -a[12] * s3 + a[13] * s1 - a[14] * s0;
  c[15] = a[8] * s3 - a[9] * s1 + a[10] * s0;
}

}  // namespace

float D3DXMatrixDeterminant(const D3DXMATRIX* m) {
  float c[16], det;
  Cofactors(*m, c, &det);
  return det;
}

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m) {
  float c[16], det;
  Cofactors(*m, c, &det);
  // Reported before the check, so the caller gets the determinant even when the inversion fails.
  if (determinant) *determinant = det;
  // Only an exact 0, an infinity or NaN is refused; a small determinant still counts as
  // invertible. One that underflows is refused too: a uniform scale of 1e-20 would give 1e-60,
  // which is 0 as a float. Out is left unwritten.
  if (det == 0.0f || !std::isfinite(det)) return nullptr;
  const float inv = 1.0f / det;
  D3DXMATRIX r;
  float* o = &r._11;
  for (int i = 0; i < 16; ++i) o[i] = c[i] * inv;
  *out = r;
  return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
  D3DXMatrixIdentity(out);
  out->_41 = x;
  out->_42 = y;
  out->_43 = z;
  return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float x, float y, float z) {
  *out = D3DXMATRIX(x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1);
  return out;
}

// Angles are in radians. A quarter turn takes +Y to +Z, since row 2 becomes (0, 0, 1).
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float a) {
  const float c = std::cos(a), s = std::sin(a);
  *out = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
  return out;
}

// The minus sign sits in the first row here, unlike in the X and Z versions: a quarter turn takes
// +Z to +X and +X to -Z.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float a) {
  const float c = std::cos(a), s = std::sin(a);
  *out = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
  return out;
}

// A quarter turn takes +X to +Y.
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float a) {
  const float c = std::cos(a), s = std::sin(a);
  *out = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return out;
}

// The axis need not have unit length, as it is normalized first. For the axis (0, 0, 1) the terms
// reduce to D3DXMatrixRotationZ. A zero axis stays zero and leaves cos(angle) on the first three
// diagonal entries.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle) {
  D3DXVECTOR3 v;
  D3DXVec3Normalize(&v, axis);
  const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  *out = D3DXMATRIX(t * v.x * v.x + c, t * v.x * v.y + s * v.z, t * v.x * v.z - s * v.y, 0,
                    t * v.x * v.y - s * v.z, t * v.y * v.y + c, t * v.y * v.z + s * v.x, 0,
                    t * v.x * v.z + s * v.y, t * v.y * v.z - s * v.x, t * v.z * v.z + c, 0, 0, 0, 0, 1);
  return out;
}

// Rolls about Z first, then pitches about X, then yaws about Y. The product order must stay as it
// is, because rotations about different axes do not commute; D3DXQuaternionRotationYawPitchRoll
// uses the same order.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll) {
  D3DXMATRIX z, x, y;
  D3DXMatrixRotationZ(&z, roll);
  D3DXMatrixRotationX(&x, pitch);
  D3DXMatrixRotationY(&y, yaw);
  D3DXMatrixMultiply(out, &z, &x);
  return D3DXMatrixMultiply(out, out, &y);
}

// Expects a unit quaternion, as nothing is normalized here. (0, 0, 0, 1) gives the identity; (0,
// 0, 0.7071, 0.7071) gives _12 = 2 * 0.5 = 1, the quarter turn of D3DXMatrixRotationZ.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
  const float x = q->x, y = q->y, z = q->z, w = q->w;
  *out = D3DXMATRIX(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w), 0,
                    2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w), 0,
                    2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y), 0, 0, 0, 0, 1);
  return out;
}

// Builds the camera axes and stores them as columns, which inverts the camera's rotation; the last
// row moves the eye to the origin. With the eye at (0, 0, -5) looking at the origin and up = +Y,
// the axes are X, Y and Z and _43 is 5, so the origin gets depth 5. If up is parallel to the view
// direction, xaxis and yaxis become zero.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
  D3DXVECTOR3 zaxis = *at - *eye, xaxis, yaxis;
  D3DXVec3Normalize(&zaxis, &zaxis);
  D3DXVec3Cross(&xaxis, up, &zaxis);
  D3DXVec3Normalize(&xaxis, &xaxis);
  // Needs no normalizing: zaxis and xaxis already have unit length and are perpendicular.
  D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
  *out = D3DXMATRIX(xaxis.x, yaxis.x, zaxis.x, 0, xaxis.y, yaxis.y, zaxis.y, 0, xaxis.z, yaxis.z, zaxis.z, 0,
                    -D3DXVec3Dot(&xaxis, eye), -D3DXVec3Dot(&yaxis, eye), -D3DXVec3Dot(&zaxis, eye), 1);
  return out;
}

// fovY is the full vertical angle in radians: a right angle gives yScale = 1, and an aspect of 2
// then gives xScale = 0.5. _34 = 1 copies view z into w for the later division. With planes 1 and
// 100, z = 1 gives depth 0 and z = 100 gives (10000 - 100) / 99 / 100 = 1.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zNear, float zFar) {
  const float yScale = 1.0f / std::tan(fovY / 2.0f);
  const float xScale = yScale / aspect;
  *out = D3DXMATRIX(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, zFar / (zFar - zNear), 1, 0, 0,
                    -zNear * zFar / (zFar - zNear), 0);
  return out;
}

// Maps a box centred on the view axis: x = w / 2 goes to 1, zNear to depth 0 and zFar to 1. w
// stays 1, so size does not change with distance.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float w, float h, float zNear, float zFar) {
  *out = D3DXMATRIX(2.0f / w, 0, 0, 0, 0, 2.0f / h, 0, 0, 0, 0, 1.0f / (zFar - zNear), 0, 0, 0,
                    zNear / (zNear - zFar), 1);
  return out;
}

// The last row shifts the box to the centre. With l = 0 and r = 800, x = 0 gives -1 and x = 800
// gives 1. Passing t = 0 and b = 600 makes y run downwards: y = 0 gives 1 and y = 600 gives -1.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zNear,
                                       float zFar) {
  *out = D3DXMATRIX(2.0f / (r - l), 0, 0, 0, 0, 2.0f / (t - b), 0, 0, 0, 0, 1.0f / (zFar - zNear), 0,
                    (l + r) / (l - r), (t + b) / (b - t), zNear / (zNear - zFar), 1);
  return out;
}

// Null parts are skipped. The scaling centre sc and scaling rotation sr count only when s is
// given, and the rotation centre rc only when r is. sr turns the axes along which s stretches and
// is undone afterwards, so by itself it adds no rotation.
D3DXMATRIX* D3DXMatrixTransformation(D3DXMATRIX* out, const D3DXVECTOR3* sc, const D3DXQUATERNION* sr,
                                     const D3DXVECTOR3* s, const D3DXVECTOR3* rc, const D3DXQUATERNION* r,
                                     const D3DXVECTOR3* t) {
  // Msc^-1 Msr^-1 Ms Msr Msc Mrc^-1 Mr Mrc Mt
  D3DXMATRIX m, tmp;
  D3DXMatrixIdentity(&m);
  if (s) {
    D3DXMATRIX msr, msrInv;
    D3DXMatrixIdentity(&msr);
    if (sr) D3DXMatrixRotationQuaternion(&msr, sr);
    D3DXMatrixTranspose(&msrInv, &msr);  // a rotation's inverse
    // tmp is reused by every step; this is fine because each product is finished before the next
    // call overwrites it.
    if (sc) m = *D3DXMatrixTranslation(&tmp, -sc->x, -sc->y, -sc->z);
    m = m * msrInv;
    m = m * *D3DXMatrixScaling(&tmp, s->x, s->y, s->z);
    m = m * msr;
    if (sc) m = m * *D3DXMatrixTranslation(&tmp, sc->x, sc->y, sc->z);
  }
  if (r) {
    if (rc) m = m * *D3DXMatrixTranslation(&tmp, -rc->x, -rc->y, -rc->z);
    m = m * *D3DXMatrixRotationQuaternion(&tmp, r);
    if (rc) m = m * *D3DXMatrixTranslation(&tmp, rc->x, rc->y, rc->z);
  }
  if (t) m = m * *D3DXMatrixTranslation(&tmp, t->x, t->y, t->z);
  *out = m;
  return out;
}

// Scales uniformly about the origin, then rotates about rc, then translates. Without r, rc has no
// effect.
D3DXMATRIX* D3DXMatrixAffineTransformation(D3DXMATRIX* out, float scaling, const D3DXVECTOR3* rc,
                                           const D3DXQUATERNION* r, const D3DXVECTOR3* t) {
  D3DXMATRIX m, tmp;
  D3DXMatrixScaling(&m, scaling, scaling, scaling);
  if (r) {
    if (rc) m = m * *D3DXMatrixTranslation(&tmp, -rc->x, -rc->y, -rc->z);
    m = m * *D3DXMatrixRotationQuaternion(&tmp, r);
    if (rc) m = m * *D3DXMatrixTranslation(&tmp, rc->x, rc->y, rc->z);
  }
  if (t) m = m * *D3DXMatrixTranslation(&tmp, t->x, t->y, t->z);
  *out = m;
  return out;
}

// The centre is the mean of the points, so the sphere encloses them but need not be the smallest
// one: x values 0, 0 and 3 give centre 1 and radius 2, though 1.5 would do. On bad arguments
// neither output is written.
HRESULT D3DXComputeBoundingSphere(const D3DXVECTOR3* firstPosition, UINT count, UINT stride,
                                  D3DXVECTOR3* centre, float* radius) {
  if (!firstPosition || !centre || !radius || count == 0 || stride < sizeof(D3DXVECTOR3)) return D3DERR_INVALIDCALL;
  auto at = [&](UINT i) {
    return reinterpret_cast<const D3DXVECTOR3*>(reinterpret_cast<const unsigned char*>(firstPosition) +
                                                static_cast<std::size_t>(i) * stride);
  };
  D3DXVECTOR3 sum(0, 0, 0);
  for (UINT i = 0; i < count; ++i) {
    sum.x += at(i)->x;
    sum.y += at(i)->y;
    sum.z += at(i)->z;
  }
  const float n = static_cast<float>(count);
  const D3DXVECTOR3 c(sum.x / n, sum.y / n, sum.z / n);
  float r = 0;
  for (UINT i = 0; i < count; ++i) {
    const D3DXVECTOR3 d(at(i)->x - c.x, at(i)->y - c.y, at(i)->z - c.z);
    r = std::max(r, D3DXVec3Length(&d));
  }
  *centre = c;
  *radius = r;
  return D3D_OK;
}

// Splits a matrix made as scale, then rotation, then translation; each scale is the length of one
// of the first three rows. Lengths carry no sign, so the reported scales are never negative. The
// three outputs may each be null.
HRESULT D3DXMatrixDecompose(D3DXVECTOR3* scale, D3DXQUATERNION* rotation, D3DXVECTOR3* translation,
                            const D3DXMATRIX* m) {
  const D3DXVECTOR3 r0(m->_11, m->_12, m->_13), r1(m->_21, m->_22, m->_23), r2(m->_31, m->_32, m->_33);
  const D3DXVECTOR3 s(D3DXVec3Length(&r0), D3DXVec3Length(&r1), D3DXVec3Length(&r2));
  if (translation) *translation = D3DXVECTOR3(m->_41, m->_42, m->_43);
  if (scale) *scale = s;
  // A zero scale leaves no direction to recover a rotation from. By now translation and scale have
  // been written, so a failed call still fills those two but not the rotation.
  if (s.x == 0.0f || s.y == 0.0f || s.z == 0.0f) return D3DERR_INVALIDCALL;
  D3DXMATRIX n(r0.x / s.x, r0.y / s.x, r0.z / s.x, 0, r1.x / s.y, r1.y / s.y, r1.z / s.y, 0, r2.x / s.z, r2.y / s.z,
               r2.z / s.z, 0, 0, 0, 0, 1);
  if (rotation) D3DXQuaternionRotationMatrix(rotation, &n);
  return D3D_OK;
}

// --- Quaternions ---

D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out) {
  *out = {0.0f, 0.0f, 0.0f, 1.0f};
  return out;
}

// A zero quaternion stays zero; it does not become the identity.
D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  const float len = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
  if (len == 0.0f) {
    *out = {0.0f, 0.0f, 0.0f, 0.0f};
  } else {
    *out = {q->x / len, q->y / len, q->z / len, q->w / len};
  }
  return out;
}

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis, float angle) {
  D3DXVECTOR3 v;
  D3DXVec3Normalize(&v, axis);
  // A quaternion holds half the angle: a half turn about Z gives (0, 0, 1, 0), up to rounding.
  const float s = std::sin(angle / 2.0f);
  *out = {v.x * s, v.y * s, v.z * s, std::cos(angle / 2.0f)};
  return out;
}

// Expects a pure rotation without scale. Each branch makes s four times the component it solves
// first, then divides by s for the others. Choosing by trace and largest diagonal entry keeps s
// away from 0. The identity has trace 3, so s = 4 and w = 1; a half turn about X has diagonal (1,
// -1, -1) and trace -1, so the second branch gives s = 4, x = 1 and w = 0.
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m) {
  const float trace = m->_11 + m->_22 + m->_33;
  D3DXQUATERNION q;
  if (trace > 0.0f) {
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    q.w = 0.25f * s;
    q.x = (m->_23 - m->_32) / s;
    q.y = (m->_31 - m->_13) / s;
    q.z = (m->_12 - m->_21) / s;
  } else if (m->_11 > m->_22 && m->_11 > m->_33) {
    const float s = std::sqrt(1.0f + m->_11 - m->_22 - m->_33) * 2.0f;
    q.w = (m->_23 - m->_32) / s;
    q.x = 0.25f * s;
    q.y = (m->_12 + m->_21) / s;
    q.z = (m->_13 + m->_31) / s;
  } else if (m->_22 > m->_33) {
    const float s = std::sqrt(1.0f + m->_22 - m->_11 - m->_33) * 2.0f;
    q.w = (m->_31 - m->_13) / s;
    q.x = (m->_12 + m->_21) / s;
    q.y = 0.25f * s;
    q.z = (m->_23 + m->_32) / s;
  } else {
    const float s = std::sqrt(1.0f + m->_33 - m->_11 - m->_22) * 2.0f;
    q.w = (m->_12 - m->_21) / s;
    q.x = (m->_13 + m->_31) / s;
    q.y = (m->_23 + m->_32) / s;
    q.z = 0.25f * s;
  }
  *out = q;
  return out;
}

D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch, float roll) {
  const float sy = std::sin(yaw / 2.0f), cy = std::cos(yaw / 2.0f);
  const float sp = std::sin(pitch / 2.0f), cp = std::cos(pitch / 2.0f);
  const float sr = std::sin(roll / 2.0f), cr = std::cos(roll / 2.0f);
  *out = {cy * sp * cr + sy * cp * sr, sy * cp * cr - cy * sp * sr, cy * cp * sr - sy * sp * cr,
          cy * cp * cr + sy * sp * sr};
  return out;
}

// Gives the rotation a followed by b, the same order as D3DXMatrixMultiply; in the usual Hamilton
// notation this is b times a. Both operands are copied because out may be either.
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
  const D3DXQUATERNION q1 = *a, q2 = *b;
  out->w = q2.w * q1.w - q2.x * q1.x - q2.y * q1.y - q2.z * q1.z;
  out->x = q2.w * q1.x + q2.x * q1.w + q2.y * q1.z - q2.z * q1.y;
  out->y = q2.w * q1.y - q2.x * q1.z + q2.y * q1.w + q2.z * q1.x;
  out->z = q2.w * q1.z + q2.x * q1.y - q2.y * q1.x + q2.z * q1.w;
  return out;
}

D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b, float t) {
  float dot = a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
  float sign = 1.0f;
  // q and -q are the same rotation. With a negative dot product the second input is in effect
  // negated, so that the blend takes the shorter way round.
  if (dot < 0.0f) {
    dot = -dot;
    sign = -1.0f;
  }
  float wa = 1.0f - t, wb = t;
  // Above a dot product of 0.999 the plain linear weights stay: sin(theta) would be close to 0 as
  // a divisor, and rounding could push dot past 1, where acos gives NaN. Otherwise, for theta of a
  // quarter turn and t = 0.5, both weights are about 0.7071.
  if (1.0f - dot > 0.001f) {
    const float theta = std::acos(dot);
    const float s = std::sin(theta);
    wa = std::sin((1.0f - t) * theta) / s;
    wb = std::sin(t * theta) / s;
  }
  wb *= sign;
  *out = {wa * a->x + wb * b->x, wa * a->y + wb * b->y, wa * a->z + wb * b->z, wa * a->w + wb * b->w};
  return out;
}

// --- Planes ---

D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* p, const D3DXVECTOR3* n) {
  *out = {n->x, n->y, n->z, -D3DXVec3Dot(p, n)};
  return out;
}

// The order of the points decides which way the normal faces: (0,0,0), (1,0,0), (0,1,0) gives +Z,
// and swapping the last two gives -Z. Points on one line give a zero normal and so an all-zero
// plane.
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, const D3DXVECTOR3* c) {
  const D3DXVECTOR3 e1 = *b - *a, e2 = *c - *a;
  D3DXVECTOR3 n;
  D3DXVec3Cross(&n, &e1, &e2);
  D3DXVec3Normalize(&n, &n);
  return D3DXPlaneFromPointNormal(out, a, &n);
}

D3DXVECTOR3* D3DXPlaneIntersectLine(D3DXVECTOR3* out, const D3DXPLANE* p, const D3DXVECTOR3* a,
                                    const D3DXVECTOR3* b) {
  const D3DXVECTOR3 n(p->a, p->b, p->c);
  const D3DXVECTOR3 dir = *b - *a;
  const float d = D3DXVec3Dot(&n, &dir);
  // The line is parallel to the plane, so there is no single crossing point, even if it lies
  // within the plane. Out is not written.
  if (d == 0.0f) return nullptr;
  // t is not limited to the stretch between a and b. For the plane z = 0, a = (0, 0, 2) and b =
  // (0, 0, 1), d is -1 and t is -2, so the result a + 2 * dir is the origin, beyond b.
  const float t = (p->d + D3DXVec3Dot(&n, a)) / d;
  *out = *a - dir * t;
  return out;
}

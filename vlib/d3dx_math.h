/*
 * Declares vectors, quaternions, planes and 4x4 matrices, with the free functions that build,
 * combine and apply them. A caller typically builds world, view and projection matrices,
 * multiplies them left to right in the order they should act, and passes points through the
 * product. Because points are rows, translation sits in the fourth matrix row. Angles are in
 * radians and strides count bytes.
 */
#pragma once
// D3DX-style maths: row vectors (p x M), left-handed helpers, float
// arithmetic with the D3DX formulas. Functions return their out argument
// (or null where D3DX does, e.g. a singular inverse).
#include "sys/gfx/d3d9.h"

using sys::d3d9::D3D_OK;
using sys::d3d9::D3DERR_INVALIDCALL;
using sys::d3d9::D3DMATRIX;
using sys::d3d9::D3DVECTOR;
using sys::d3d9::D3DVIEWPORT9;
using sys::d3d9::HRESULT;
using sys::d3d9::UINT;

// A plain aggregate: a local declared without braces holds indeterminate values, while
// D3DXVECTOR2{} is zero. The same goes for the four-component vector, the quaternion and the
// plane.
struct D3DXVECTOR2 {
  float x, y;
};

// Adds constructors and operators but no fields to D3DVECTOR. Unlike the plain aggregates here, a
// default-constructed one is zero.
struct D3DXVECTOR3 : public D3DVECTOR {
  D3DXVECTOR3() : D3DVECTOR{0.0f, 0.0f, 0.0f} {}
  D3DXVECTOR3(float x_, float y_, float z_) : D3DVECTOR{x_, y_, z_} {}
  D3DXVECTOR3 operator+(const D3DXVECTOR3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  D3DXVECTOR3 operator-(const D3DXVECTOR3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  D3DXVECTOR3 operator*(float f) const { return {x * f, y * f, z * f}; }
};

struct D3DXVECTOR4 {
  float x, y, z, w;
};

// A turn by an angle about a unit axis is (axis * sin(angle / 2), cos(angle / 2)). The identity is
// therefore (0, 0, 0, 1), not the zeros that empty braces give.
struct D3DXQUATERNION {
  float x, y, z, w;
};

// Holds the points where a*x + b*y + c*z + d is 0. With a unit normal that sum is the signed
// distance: for (0, 1, 0, -2), the plane y = 2, a point at y = 5 gives 3.
struct D3DXPLANE {
  float a, b, c, d;
};

struct D3DXMATRIX : public D3DMATRIX {
  // The default is the zero matrix, not the identity, so call D3DXMatrixIdentity before
  // accumulating products.
  constexpr D3DXMATRIX() : D3DMATRIX{} {}
  constexpr D3DXMATRIX(const D3DMATRIX& m) : D3DMATRIX(m) {}  // NOLINT: implicit like D3DX
  D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24, float m31,
             float m32, float m33, float m34, float m41, float m42, float m43, float m44);
  // Indices start at 0 and are not checked, so (3, 0) is the element the constructor calls m41.
  float& operator()(int row, int col) { return m[row][col]; }
  float operator()(int row, int col) const { return m[row][col]; }
  // The left operand acts first. Scaling by 2 times translation by 3 takes x = 1 to 5; the other
  // order gives 8.
  D3DXMATRIX operator*(const D3DXMATRIX& o) const;
  bool operator==(const D3DXMATRIX& o) const;
};

// Vectors.
float D3DXVec3Length(const D3DXVECTOR3* v);
float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b);
// Order matters: swapping a and b negates the result. (1, 0, 0) with (0, 1, 0) gives (0, 0, 1).
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
// A zero vector normalises to zero.
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v);
// Takes w as 1 and divides the result by the transformed w, so it suits projection matrices too.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// Takes w as 0, so translation has no effect. Surface normals under non-uniform scaling need the
// inverse transpose of the matrix to stay perpendicular.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// Takes w as 1 but keeps the resulting w undivided, for callers that need clip-space values.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m);
D3DXVECTOR3* D3DXVec3TransformCoordArray(D3DXVECTOR3* out, UINT outStride, const D3DXVECTOR3* v, UINT vStride,
                                         const D3DXMATRIX* m, UINT n);
D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m);
D3DXVECTOR2* D3DXVec2TransformCoordArray(D3DXVECTOR2* out, UINT outStride, const D3DXVECTOR2* v, UINT vStride,
                                         const D3DXMATRIX* m, UINT n);
// Null matrices count as the identity.
D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                             const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world);
// Reverses D3DXVec3Project: viewport x, y and depth go back to the space before the world matrix.
// Unprojecting one pixel at two depths gives two points on its picking ray.
D3DXVECTOR3* D3DXVec3Unproject(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                               const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world);
D3DXVECTOR3* D3DXVec3ProjectArray(D3DXVECTOR3* out, UINT outStride, const D3DXVECTOR3* v, UINT vStride,
                                  const D3DVIEWPORT9* viewport, const D3DXMATRIX* projection, const D3DXMATRIX* view,
                                  const D3DXMATRIX* world, UINT n);
D3DXVECTOR3* D3DXVec3UnprojectArray(D3DXVECTOR3* out, UINT outStride, const D3DXVECTOR3* v, UINT vStride,
                                    const D3DVIEWPORT9* viewport, const D3DXMATRIX* projection,
                                    const D3DXMATRIX* view, const D3DXMATRIX* world, UINT n);

// Matrices.
D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out);
bool D3DXMatrixIsIdentity(const D3DXMATRIX* m);
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m);
float D3DXMatrixDeterminant(const D3DXMATRIX* m);
// Null (out untouched) when the matrix is singular.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m);
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z);
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float x, float y, float z);
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle);
// Roll about z acts first, then pitch about x, then yaw about y, the reverse of the argument
// order.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll);
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q);
// Moves the eye to the origin and the viewing direction onto +z. The up vector must not be
// parallel to that direction, or the cross product that gives the side axis vanishes.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up);
// Maps depth zNear..zFar to 0..1 after the divide by w, which is the view-space z. With planes 1
// and 5, z becomes 1.25 * z - 1.25: z = 1 gives 0 / 1 and z = 5 gives 5 / 5. The planes must
// differ.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zNear, float zFar);
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float width, float height, float zNear, float zFar);
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float left, float right, float bottom, float top,
                                       float zNear, float zFar);
// Any null argument leaves its part out.
D3DXMATRIX* D3DXMatrixTransformation(D3DXMATRIX* out, const D3DXVECTOR3* scalingCentre,
                                     const D3DXQUATERNION* scalingRotation, const D3DXVECTOR3* scaling,
                                     const D3DXVECTOR3* rotationCentre, const D3DXQUATERNION* rotation,
                                     const D3DXVECTOR3* translation);
// Uniform scaling, then the rotation about its centre, then the
// translation; a null centre, rotation or translation leaves its part out.
D3DXMATRIX* D3DXMatrixAffineTransformation(D3DXMATRIX* out, float scaling, const D3DXVECTOR3* rotationCentre,
                                           const D3DXQUATERNION* rotation, const D3DXVECTOR3* translation);
// D3DERR_INVALIDCALL when a scale is zero.
HRESULT D3DXMatrixDecompose(D3DXVECTOR3* scale, D3DXQUATERNION* rotation, D3DXVECTOR3* translation,
                            const D3DXMATRIX* m);

// Quaternions.
D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out);
D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q);
D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis, float angle);
// Expects a pure rotation; scaling has to be taken out first, as D3DXMatrixDecompose does.
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m);
D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch, float roll);
// The rotation of a followed by the rotation of b.
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b);
// t = 0 gives a and t = 1 gives b. Halfway from the identity to a 90 degree turn is a 45 degree
// turn about the same axis.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b, float t);

// Centre: the mean of the points; radius: the largest distance from it.
// D3DERR_INVALIDCALL for null arguments, no points, or a stride smaller
// than a point.
HRESULT D3DXComputeBoundingSphere(const D3DXVECTOR3* firstPosition, UINT count, UINT stride,
                                  D3DXVECTOR3* centre, float* radius);

// Planes.
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point, const D3DXVECTOR3* normal);
// The normal follows the cross product of b - a and c - a, so swapping two points flips the plane,
// and points on one line define none.
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, const D3DXVECTOR3* c);
// Null when the line is parallel to the plane.
D3DXVECTOR3* D3DXPlaneIntersectLine(D3DXVECTOR3* out, const D3DXPLANE* plane, const D3DXVECTOR3* a,
                                    const D3DXVECTOR3* b);

// D3DX maths against values worked out from the formulas in double.
#include <gtest/gtest.h>

#include <cmath>

#include "vlib/d3dx_math.h"

namespace VARUNE_TEST_NS {

// The expected values are listed row by row, so a reported element i is row i / 4, column i % 4,
// counted from 0: element 12 is _41.
void ExpectNear(const D3DXMATRIX& a, const double b[16], double tolerance = 1e-5) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR((&a._11)[i], b[i], tolerance) << "element " << i;
}

void ExpectNear(const D3DXMATRIX& a, const D3DXMATRIX& b, double tolerance = 1e-5) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR((&a._11)[i], (&b._11)[i], tolerance) << "element " << i;
}

TEST(D3DXMath, PerspectiveFovLHFollowsTheFormula) {
  struct Case {
    double fov, aspect, zn, zf;
  };
  for (const Case c : {Case{M_PI / 4, 1.0, 1.0, 2000.0}, Case{M_PI / 3, 16.0 / 9.0, 0.1, 100.0},
                       Case{1.2, 0.75, 5.0, 50.0}}) {
    D3DXMATRIX m;
    D3DXMatrixPerspectiveFovLH(&m, static_cast<float>(c.fov), static_cast<float>(c.aspect),
                               static_cast<float>(c.zn), static_cast<float>(c.zf));
    const double ys = 1.0 / std::tan(c.fov / 2), xs = ys / c.aspect;
    const double q = c.zf / (c.zf - c.zn);
    // Points are row vectors, so the 1 in _34 copies view z into w, and -q * zn sits in the fourth
    // row.
    const double want[16] = {xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, q, 1, 0, 0, -q * c.zn, 0};
    ExpectNear(m, want, 1e-4);
    // The near plane maps to depth 0 and the far plane to 1.
    D3DXVECTOR3 v(0, 0, static_cast<float>(c.zn)), out;
    // The transform divides by w, which is view z here. With zn = 5 and zf = 50, q is 1.111: z = 5
    // gives (5.556 - 5.556) / 5 = 0 and z = 50 gives (55.556 - 5.556) / 50 = 1.
    D3DXVec3TransformCoord(&out, &v, &m);
    EXPECT_NEAR(out.z, 0.0, 1e-5);
    v.z = static_cast<float>(c.zf);
    D3DXVec3TransformCoord(&out, &v, &m);
    EXPECT_NEAR(out.z, 1.0, 1e-5);
  }
}

TEST(D3DXMath, LookAtLHMovesTheEyeToTheOriginLookingDownZ) {
  const D3DXVECTOR3 eye(3, 4, -5), at(1, 0, 2), up(0, 1, 0);
  D3DXMATRIX m;
  D3DXMatrixLookAtLH(&m, &eye, &at, &up);
  // Columns are the camera axes: z = normalize(at - eye), x = normalize(up x z), y = z x x.
  double z[3] = {at.x - eye.x, at.y - eye.y, at.z - eye.z};
  const double zl = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
  for (double& c : z) c /= zl;
  // This is up x z with the up vector (0, 1, 0) written out as literals; a different up above
  // needs different literals here.
  double x[3] = {1 * z[2] - 0 * z[1], 0 * z[0] - 0 * z[2], 0 * z[1] - 1 * z[0]};
  const double xl = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
  for (double& c : x) c /= xl;
  const double y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
  const double e[3] = {eye.x, eye.y, eye.z};
  auto dot = [&](const double* a) { return a[0] * e[0] + a[1] * e[1] + a[2] * e[2]; };
  // The last row is minus the eye measured along each axis, which is what carries the eye to the
  // origin.
  const double want[16] = {x[0], y[0], z[0], 0, x[1], y[1], z[1], 0, x[2], y[2], z[2], 0,
                           -dot(x), -dot(y), -dot(z), 1};
  ExpectNear(m, want);
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &eye, &m);
  EXPECT_NEAR(D3DXVec3Length(&out), 0.0, 1e-5);
  D3DXVec3TransformCoord(&out, &at, &m);
  EXPECT_NEAR(out.x, 0.0, 1e-5);
  EXPECT_NEAR(out.y, 0.0, 1e-5);
  EXPECT_NEAR(out.z, zl, 1e-4);
}

TEST(D3DXMath, InverseUndoesAProductAndRefusesSingularMatrices) {
  D3DXMATRIX a, b, c, m, inv, id;
  const D3DXVECTOR3 axis(1, 2, 3);
  D3DXMatrixRotationAxis(&a, &axis, 0.7f);
  D3DXMatrixScaling(&b, 2, 0.5f, 3);
  D3DXMatrixTranslation(&c, 4, -5, 6);
  // With row vectors the leftmost factor acts first: rotate, scale, then move.
  m = a * b * c;
  // Takes the fourth column away from (0, 0, 0, 1), so an inverse that assumed an affine matrix
  // would fail here.
  m._14 = 0.1f;  // a projective part too
  float det = 0;
  ASSERT_NE(D3DXMatrixInverse(&inv, &det, &m), nullptr);
  EXPECT_NEAR(det, D3DXMatrixDeterminant(&m), 1e-5);
  EXPECT_NE(det, 0.0f);
  D3DXMatrixIdentity(&id);
  ExpectNear(m * inv, id, 1e-4);
  ExpectNear(inv * m, id, 1e-4);

  D3DXMATRIX singular(1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 1, 0);
  D3DXMATRIX untouched(9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9);
  const D3DXMATRIX copy = untouched;
  // On refusal the determinant is still written, replacing the nonzero value from above, while the
  // output matrix keeps its old contents.
  EXPECT_EQ(D3DXMatrixInverse(&untouched, &det, &singular), nullptr);
  EXPECT_EQ(det, 0.0f);
  EXPECT_TRUE(untouched == copy);
  D3DXMATRIX zero;
  EXPECT_EQ(D3DXMatrixInverse(&untouched, nullptr, &zero), nullptr);
}

TEST(D3DXMath, RotationAxisMatchesRodriguesAndTheAxisRotations) {
  const double angle = 0.9;
  const double n[3] = {2 / 3.0, -1 / 3.0, 2 / 3.0};
  const D3DXVECTOR3 axis(2, -1, 2);  // normalised inside
  D3DXMATRIX m;
  D3DXMatrixRotationAxis(&m, &axis, static_cast<float>(angle));
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  // This is the row-vector form, the transpose of the column-vector one, which decides the signs
  // of the sine terms: _12 has + s * n[2] and _21 has - s * n[2].
  const double want[16] = {t * n[0] * n[0] + c, t * n[0] * n[1] + s * n[2], t * n[0] * n[2] - s * n[1], 0,
                           t * n[0] * n[1] - s * n[2], t * n[1] * n[1] + c, t * n[1] * n[2] + s * n[0], 0,
                           t * n[0] * n[2] + s * n[1], t * n[1] * n[2] - s * n[0], t * n[2] * n[2] + c, 0,
                           0, 0, 0, 1};
  ExpectNear(m, want);
  // Points on the axis stay; the matrix agrees with the quaternion path.
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &axis, &m);
  EXPECT_NEAR(out.x, 2, 1e-5);
  EXPECT_NEAR(out.z, 2, 1e-5);
  D3DXQUATERNION q;
  D3DXQuaternionRotationAxis(&q, &axis, static_cast<float>(angle));
  D3DXMATRIX fromQ;
  D3DXMatrixRotationQuaternion(&fromQ, &q);
  ExpectNear(fromQ, m);
  const D3DXVECTOR3 xAxis(1, 0, 0), yAxis(0, 1, 0), zAxis(0, 0, 1);
  D3DXMATRIX r, a;
  D3DXMatrixRotationAxis(&a, &xAxis, 0.3f);
  ExpectNear(a, *D3DXMatrixRotationX(&r, 0.3f));
  D3DXMatrixRotationAxis(&a, &yAxis, 0.3f);
  ExpectNear(a, *D3DXMatrixRotationY(&r, 0.3f));
  D3DXMatrixRotationAxis(&a, &zAxis, 0.3f);
  ExpectNear(a, *D3DXMatrixRotationZ(&r, 0.3f));
  // Left-handed: a positive turn about y takes +x toward -z.
  D3DXVec3TransformCoord(&out, &xAxis, D3DXMatrixRotationY(&r, static_cast<float>(M_PI / 2)));
  EXPECT_NEAR(out.z, -1, 1e-6);
}

TEST(D3DXMath, DecomposeRecoversScaleRotationAndTranslation) {
  const D3DXVECTOR3 axis(0.3f, 1, -0.2f);
  D3DXQUATERNION q;
  D3DXQuaternionRotationAxis(&q, &axis, 1.1f);
  const D3DXVECTOR3 scale(2, 3, 0.5f), move(7, -8, 9);
  D3DXMATRIX m;
  // With both centres and the scaling rotation null this is scale, rotate, move. Scaling first
  // leaves rows of length 2, 3 and 0.5, from which the scale can be read back.
  D3DXMatrixTransformation(&m, nullptr, nullptr, &scale, nullptr, &q, &move);
  D3DXVECTOR3 s, t;
  D3DXQUATERNION r;
  ASSERT_EQ(D3DXMatrixDecompose(&s, &r, &t, &m), D3D_OK);
  EXPECT_NEAR(s.x, 2, 1e-5);
  EXPECT_NEAR(s.y, 3, 1e-5);
  EXPECT_NEAR(s.z, 0.5, 1e-5);
  EXPECT_NEAR(t.x, 7, 1e-6);
  EXPECT_NEAR(t.z, 9, 1e-6);
  const double sign = (r.w * q.w < 0) ? -1 : 1;  // q and -q are the same rotation
  EXPECT_NEAR(r.x, sign * q.x, 1e-5);
  EXPECT_NEAR(r.y, sign * q.y, 1e-5);
  EXPECT_NEAR(r.z, sign * q.z, 1e-5);
  EXPECT_NEAR(r.w, sign * q.w, 1e-5);
  D3DXMATRIX flat;
  // A scale of 0 leaves a row with no direction, so no rotation can be recovered.
  D3DXMatrixScaling(&flat, 1, 0, 1);
  EXPECT_EQ(D3DXMatrixDecompose(&s, &r, &t, &flat), D3DERR_INVALIDCALL);
}

// Scaling, then the rotation about its centre, then the move: the centre
// itself stays put under the rotation and lands at scale × centre + move.
TEST(D3DXMath, AffineTransformationTurnsAboutItsCentre) {
  D3DXQUATERNION q;
  D3DXQuaternionRotationYawPitchRoll(&q, static_cast<float>(M_PI / 2), 0, 0);
  const D3DXVECTOR3 centre(1, 0, 0), move(0, 5, 0);
  D3DXMATRIX m;
  D3DXMatrixAffineTransformation(&m, 2.0f, &centre, &q, &move);
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &centre, &m);  // (2, 0, 0) turned about (1, 0, 0): (1, 0, -1)
  EXPECT_NEAR(out.x, 1, 1e-5);
  EXPECT_NEAR(out.y, 5, 1e-5);
  EXPECT_NEAR(out.z, -1, 1e-5);
  // Without a centre the rotation is about the origin; without a rotation
  // only scaling and move remain.
  D3DXMatrixAffineTransformation(&m, 2.0f, nullptr, &q, &move);
  D3DXVec3TransformCoord(&out, &centre, &m);
  EXPECT_NEAR(out.x, 0, 1e-5);
  EXPECT_NEAR(out.z, -2, 1e-5);
  D3DXMatrixAffineTransformation(&m, 3.0f, &centre, nullptr, nullptr);
  D3DXVec3TransformCoord(&out, &centre, &m);
  // A centre without a rotation has no effect: (1, 0, 0) becomes (3, 0, 0), as the scaling is
  // about the origin.
  EXPECT_NEAR(out.x, 3, 1e-6);
  EXPECT_NEAR(out.y, 0, 1e-6);
}

TEST(D3DXMath, QuaternionsMultiplySlerpAndYawPitchRoll) {
  D3DXQUATERNION a, b, ab;
  const D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0);
  D3DXQuaternionRotationAxis(&a, &x, 0.4f);
  D3DXQuaternionRotationAxis(&b, &y, 0.9f);
  // The first argument is the rotation applied first, the reverse of the usual quaternion product
  // order, so that it matches the matrix product.
  D3DXQuaternionMultiply(&ab, &a, &b);
  D3DXMATRIX ma, mb, mab;
  D3DXMatrixRotationQuaternion(&ma, &a);
  D3DXMatrixRotationQuaternion(&mb, &b);
  D3DXMatrixRotationQuaternion(&mab, &ab);
  ExpectNear(mab, ma * mb);  // a first, then b
  D3DXQUATERNION half;
  // Equal inputs have an angle of 0 between them, where the plain slerp formula divides by sin 0;
  // the result must still be a.
  D3DXQuaternionSlerp(&half, &a, &a, 0.5f);
  EXPECT_NEAR(half.x, a.x, 1e-6);
  D3DXQUATERNION id;
  D3DXQuaternionIdentity(&id);
  D3DXQuaternionSlerp(&half, &id, &b, 0.5f);
  D3DXQUATERNION quarter;
  D3DXQuaternionRotationAxis(&quarter, &y, 0.45f);
  EXPECT_NEAR(half.y, quarter.y, 1e-5);
  EXPECT_NEAR(half.w, quarter.w, 1e-5);
  D3DXQUATERNION ypr;
  D3DXQuaternionRotationYawPitchRoll(&ypr, 0.3f, 0.2f, 0.1f);
  D3DXMATRIX fromQ, direct;
  D3DXMatrixRotationQuaternion(&fromQ, &ypr);
  D3DXMatrixRotationYawPitchRoll(&direct, 0.3f, 0.2f, 0.1f);
  ExpectNear(fromQ, direct);
}

TEST(D3DXMath, ProjectUnprojectAndPlanes) {
  D3DXMATRIX proj, view;
  D3DXMatrixPerspectiveFovLH(&proj, 0.8f, 1280.0f / 720.0f, 1.0f, 100.0f);
  const D3DXVECTOR3 eye(0, 2, -10), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  const D3DVIEWPORT9 vp{0, 0, 1280, 720, 0.0f, 1.0f};
  D3DXVECTOR3 screen, back;
  D3DXVec3Project(&screen, &at, &vp, &proj, &view, nullptr);
  EXPECT_NEAR(screen.x, 640, 1e-3);
  const D3DXVECTOR3 p(1.5f, -0.5f, 3);
  D3DXVec3Project(&screen, &p, &vp, &proj, &view, nullptr);
  ASSERT_NE(D3DXVec3Unproject(&back, &screen, &vp, &proj, &view, nullptr), nullptr);
  EXPECT_NEAR(back.x, p.x, 1e-3);
  EXPECT_NEAR(back.y, p.y, 1e-3);
  // Depth is compressed far from the eye: about 13 units away, as here, an error in screen z grows
  // some 170 times on the way back, so z gets the looser tolerance.
  EXPECT_NEAR(back.z, p.z, 1e-2);

  D3DXPLANE plane;
  const D3DXVECTOR3 a(0, 1, 0), b(1, 1, 0), c(0, 1, 1);
  // The order a, c, b gives the normal (0, 0, 1) x (1, 0, 0) = (0, 1, 0); a, b, c would point it
  // down. The plane is y - 1 = 0, so d is -1.
  D3DXPlaneFromPoints(&plane, &a, &c, &b);
  EXPECT_NEAR(plane.b, 1, 1e-6);
  EXPECT_NEAR(plane.d, -1, 1e-6);
  const D3DXVECTOR3 from(2, 5, 3), to(2, -3, 3);
  D3DXVECTOR3 hit;
  ASSERT_NE(D3DXPlaneIntersectLine(&hit, &plane, &from, &to), nullptr);
  EXPECT_NEAR(hit.y, 1, 1e-6);
  EXPECT_NEAR(hit.x, 2, 1e-6);
  // The same y at both ends makes the line parallel to the plane, which is reported as null.
  const D3DXVECTOR3 flatTo(5, 5, 3);
  EXPECT_EQ(D3DXPlaneIntersectLine(&hit, &plane, &from, &flatTo), nullptr);
  D3DXVECTOR3 zero(0, 0, 0);
  // Input and output are the same vector, and its length is 0: the result must be zero and not a
  // division by 0.
  D3DXVec3Normalize(&zero, &zero);
  EXPECT_EQ(zero.x, 0.0f);
}

TEST(D3DXMath, BoundingSphereIsTheMeanAndTheFarthestPoint) {
  // Four corners of a quad with a stride of two vectors (every other one).
  const D3DXVECTOR3 points[8] = {{0, 0, 0}, {99, 99, 99}, {4, 0, 0}, {99, 99, 99},
                                 {0, 2, 0}, {99, 99, 99}, {4, 2, 0}, {99, 99, 99}};
  D3DXVECTOR3 centre;
  float radius = -1;
  // Only the even entries may count; one 99 read through a wrong stride would shift the mean. The
  // four corners average to (8 / 4, 4 / 4, 0), and each lies sqrt(2 * 2 + 1 * 1) from there.
  ASSERT_EQ(D3DXComputeBoundingSphere(points, 4, 2 * sizeof(D3DXVECTOR3), &centre, &radius), D3D_OK);
  EXPECT_FLOAT_EQ(centre.x, 2);
  EXPECT_FLOAT_EQ(centre.y, 1);
  EXPECT_FLOAT_EQ(centre.z, 0);
  EXPECT_FLOAT_EQ(radius, std::sqrt(5.0f));
  // Zero points have no mean, a stride of 4 bytes is shorter than one vector, and null has no
  // data; each is refused.
  EXPECT_EQ(D3DXComputeBoundingSphere(points, 0, sizeof(D3DXVECTOR3), &centre, &radius), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXComputeBoundingSphere(points, 1, 4, &centre, &radius), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXComputeBoundingSphere(nullptr, 1, sizeof(D3DXVECTOR3), &centre, &radius), D3DERR_INVALIDCALL);
}

}  // namespace

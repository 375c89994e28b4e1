// Warp and rotation deformers: their transforms and hierarchy steps.
#include <cmath>
#include <cstring>

#include "rig2d/core/model.h"

namespace rig2d::core {

namespace detail_deformers {

namespace r = rig2d::rmd3;

// Maps points from a deformer's local space through warp grids and rotations, and folds each
// deformer's state into its parent's. TransformPoints picks the warp or the rotation transform by
// deformer type, and both hierarchy steps call it on the parent. The steps overwrite the
// interpolated grid, origin, angle and scale with results that already include the parent. A
// parent's step must therefore have run before its children's, and a step may run once per
// interpolation, or the parent would be applied twice.
constexpr float kPi = 3.1415927f;

struct Point {
  float x, y;
};

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(float s, Point a) { return {s * a.x, s * a.y}; }

// The affine extension of a warp grid outside its unit square, fitted from
// its four corners.
struct Affine {
  // ex and ey are the images of one full grid width and height, so At(0.5, 0.5) gives the mean of
  // the four corners.
  Point origin, ex, ey;
  Point At(float x, float y) const { return origin + x * ex + y * ey; }
};

class Grid {
 public:
  Grid(const float* points, std::int32_t columns, std::int32_t rows)
      : p_(points), columns_(columns), rows_(rows) {}
  Point At(std::int32_t j, std::int32_t k) const {
    // columns_ counts cells, so a row holds columns_ + 1 points of two floats. With 2 columns,
    // point (1, 1) starts at float 2 * (1 + 3) = 8.
    const std::int64_t i = 2 * (static_cast<std::int64_t>(j) + static_cast<std::int64_t>(columns_ + 1) * k);
    return {p_[i], p_[i + 1]};
  }
  Affine Fit() const {
    const Point a = At(0, 0), b = At(columns_, 0), d = At(0, rows_), e = At(columns_, rows_);
    Affine l;
    // The axes are the means of opposite edges, and the origin is placed so that the centre of the
    // unit square lands on the corners' mean. For a grid that is itself affine this reproduces the
    // corners exactly, apart from rounding.
    l.ex = 0.5f * ((b - a) + (e - d));
    l.ey = 0.5f * ((d - a) + (e - b));
    l.origin = 0.25f * (a + b + d + e) - 0.5f * (l.ex + l.ey);
    return l;
  }

 private:
  const float* p_;
  std::int32_t columns_, rows_;
};

// Two triangles over a quad: the lower one from q00, the upper from q11.
Point Triangles(Point q00, Point q10, Point q01, Point q11, float t, float u) {
  // Both formulas agree on the diagonal t + u = 1, so the surface has no crack there. At t = 1, u
  // = 0 the result is q10.
  if (t + u <= 1.0f) return q00 + t * (q10 - q00) + u * (q01 - q00);
  return q11 + (1.0f - t) * (q01 - q11) + (1.0f - u) * (q10 - q11);
}

// Truncates to a cell number within 0..cells - 1, so that the far corner at cell + 1 is still a
// grid point. A scaled value of 4.0 with 4 cells gives cell 3, leaving the caller a fraction of
// 1.0. The lower clamp comes last, so zero cells give 0 and not -1.
std::int32_t CellOf(float scaled, std::int32_t cells) {
  std::int32_t i = static_cast<std::int32_t>(scaled);
  if (i >= cells) i = cells - 1;
  if (i < 0) i = 0;
  return i;
}

// Inside the unit square the point is interpolated in its cell. Around it, up to -2 and 3 on both
// axes, a band of quads joins the grid's border to the affine extension, and beyond the band the
// extension alone applies. The pieces share their edges, so a point crossing a border does not
// jump. l and fitted belong to the caller, which lets a batch of points share one fit.
Point WarpPoint(const Grid& grid, std::int32_t C, std::int32_t R, bool quad, float x, float y, Affine& l,
                bool& fitted) {
  if (x >= 0.0f && x < 1.0f && y >= 0.0f && y < 1.0f) {
    const float X = x * static_cast<float>(C), Y = y * static_cast<float>(R);
    const std::int32_t j = CellOf(X, C), k = CellOf(Y, R);
    const float t = X - static_cast<float>(j), u = Y - static_cast<float>(k);
    const Point g00 = grid.At(j, k), g10 = grid.At(j + 1, k), g01 = grid.At(j, k + 1), g11 = grid.At(j + 1, k + 1);
    if (quad)
      return ((1.0f - t) * (1.0f - u)) * g00 + (t * (1.0f - u)) * g10 + ((1.0f - t) * u) * g01 + (t * u) * g11;
    // Without the quad flag the cell is split along the g10-g01 diagonal. The three weights add up
    // to 1 in either half, and both halves give t * g10 + u * g01 on the diagonal itself.
    if (t + u <= 1.0f) return (1.0f - t - u) * g00 + t * g10 + u * g01;
    return (t + u - 1.0f) * g11 + (1.0f - t) * g01 + (1.0f - u) * g10;
  }
  if (!fitted) {
    l = grid.Fit();
    fitted = true;
  }
  // Written as a negation so that a NaN coordinate also leaves here, before CellOf would convert
  // it to an integer.
  if (!(x > -2.0f && x < 3.0f && y > -2.0f && y < 3.0f)) return l.At(x, y);
  const float fc = static_cast<float>(C), fr = static_cast<float>(R);
  const bool y_low = y <= 0.0f, y_high = y >= 1.0f;
  std::int32_t k = 0;
  float ku = 0.0f;
  // A row is needed only beside the grid, where y lies strictly between 0 and 1. Above and below
  // it, k stays 0 and goes unused.
  if (!y_low && !y_high) {
    k = CellOf(y * fr, R);
    ku = y * fr - static_cast<float>(k);
  }
  const float k0 = static_cast<float>(k) / fr, k1 = static_cast<float>(k + 1) / fr;
  if (x <= 0.0f) {
    // t runs from 0 at the band's outer edge to 1 at the grid. With x = -1, y = 0.5 and 2 rows, t
    // is 0.5, k is 1 and ku is 0, so the point lands midway between l.At(-2, 0.5) and grid point
    // (0, 1).
    const float t = (x + 2.0f) / 2.0f;
    // A corner quad touches the grid in a single point; its other three corners come from the
    // extension.
    if (y_low) return Triangles(l.At(-2, -2), l.At(0, -2), l.At(-2, 0), grid.At(0, 0), t, (y + 2.0f) / 2.0f);
    if (y_high) return Triangles(l.At(-2, 1), grid.At(0, R), l.At(-2, 3), l.At(0, 3), t, (y - 1.0f) / 2.0f);
    return Triangles(l.At(-2, k0), grid.At(0, k), l.At(-2, k1), grid.At(0, k + 1), t, ku);
  }
  if (x >= 1.0f) {
    const float t = (x - 1.0f) / 2.0f;
    if (y_low) return Triangles(l.At(1, -2), l.At(3, -2), grid.At(C, 0), l.At(3, 0), t, (y + 2.0f) / 2.0f);
    if (y_high) return Triangles(grid.At(C, R), l.At(3, 1), l.At(1, 3), l.At(3, 3), t, (y - 1.0f) / 2.0f);
    return Triangles(grid.At(C, k), l.At(3, k0), grid.At(C, k + 1), l.At(3, k1), t, ku);
  }
  // Here x lies strictly between 0 and 1, so y must be outside the square: what is not y_low below
  // is y_high.
  const std::int32_t j = CellOf(x * fc, C);
  const float t = x * fc - static_cast<float>(j);
  const float j0 = static_cast<float>(j) / fc, j1 = static_cast<float>(j + 1) / fc;
  if (y_low) return Triangles(l.At(j0, -2), l.At(j1, -2), grid.At(j, 0), grid.At(j + 1, 0), t, (y + 2.0f) / 2.0f);
  return Triangles(grid.At(j, R), grid.At(j + 1, R), l.At(j0, 3), l.At(j1, 3), t, (y - 1.0f) / 2.0f);
}

std::int32_t ParentOf(const ModelData& m, std::int32_t deformer) {
  return m.rmd.I(r::kDeformerParentDeformer)[deformer];
}

void CombineColors(ModelData& m, std::int32_t deformer, std::int32_t parent, const rigVector4& multiply,
                   const rigVector4& screen) {
  // Before version 4 the accumulated colours keep the white and black that initialisation gave
  // them.
  if (m.version < 4) return;
  rigVector4& mul = m.deformer_acc_multiply[deformer];
  rigVector4& scr = m.deformer_acc_screen[deformer];
  if (parent < 0) {
    mul = {multiply.X, multiply.Y, multiply.Z, 1.0f};
    scr = {screen.X, screen.Y, screen.Z, 1.0f};
    return;
  }
  const rigVector4& pm = m.deformer_acc_multiply[parent];
  const rigVector4& ps = m.deformer_acc_screen[parent];
  // Multiply colours combine as products, screen colours as a + b - a * b: 0.5 over 0.5 gives 0.25
  // for multiply and 0.75 for screen. The parent's entries must already be combined. Alpha is held
  // at 1.
  mul = {multiply.X * pm.X, multiply.Y * pm.Y, multiply.Z * pm.Z, 1.0f};
  scr = {ps.X + screen.X - ps.X * screen.X, ps.Y + screen.Y - ps.Y * screen.Y, ps.Z + screen.Z - ps.Z * screen.Z,
         1.0f};
}

Point TransformOne(const ModelData& m, std::int32_t deformer, Point p) {
  float in[2] = {p.x, p.y}, out[2];
  TransformPoints(m, deformer, in, out, 1);
  return {out[0], out[1]};
}

}  // namespace detail_deformers

// in and out may be the same array, because both coordinates of a point are read before either is
// written. The affine fit is made at most once per call, on the first point outside the unit
// square.
void WarpTransform(const ModelData& m, std::int32_t warp, const float* in, float* out, std::int32_t count) {
  namespace d = detail_deformers;
  namespace r = rig2d::rmd3;
  const RmdView& v = m.rmd;
  const std::int32_t C = v.I(r::kWarpColumns)[warp], R = v.I(r::kWarpRows)[warp];
  const bool quad = m.version >= 2 && v.I(r::kWarpQuad)[warp] != 0;
  const d::Grid grid(m.warp_grid[warp], C, R);
  d::Affine l{};
  bool fitted = false;
  for (std::int32_t i = 0; i < count; ++i) {
    const d::Point p = d::WarpPoint(grid, C, R, quad, in[2 * i], in[2 * i + 1], l, fitted);
    out[2 * i] = p.x;
    out[2 * i + 1] = p.y;
  }
}

// Reflects, scales, rotates and then moves each point. Angles are in degrees and the base angle
// from the rmd is added here, so rotation_angle holds only the part on top of it. With a total of
// 90 degrees and scale 2, the point (1, 0) lands at about the origin plus (0, 2). in may equal
// out.
void RotationTransform(const ModelData& m, std::int32_t rotation, const float* in, float* out, std::int32_t count) {
  namespace r = rig2d::rmd3;
  const float a = (m.rmd.F(r::kRotationBaseAngle)[rotation] + m.rotation_angle[rotation]) * detail_deformers::kPi / 180.0f;
  const float c = static_cast<float>(std::cos(static_cast<double>(a)));
  const float s = static_cast<float>(std::sin(static_cast<double>(a)));
  const float scale = m.rotation_scale[rotation];
  const float ex = m.rotation_reflect_x[rotation] ? -1.0f : 1.0f;
  const float ey = m.rotation_reflect_y[rotation] ? -1.0f : 1.0f;
  const float m00 = scale * c * ex, m01 = scale * s * ey, m10 = scale * s * ex, m11 = scale * c * ey;
  const float ox = m.rotation_origin_x[rotation], oy = m.rotation_origin_y[rotation];
  for (std::int32_t i = 0; i < count; ++i) {
    const float x = in[2 * i], y = in[2 * i + 1];
    out[2 * i] = m00 * x - m01 * y + ox;
    out[2 * i + 1] = m10 * x + m11 * y + oy;
  }
}

void TransformPoints(const ModelData& m, std::int32_t deformer, const float* in, float* out, std::int32_t count) {
  namespace r = rig2d::rmd3;
  // An index into the warp or the rotation arrays, depending on the type; it is not a deformer
  // index.
  const std::int32_t specific = m.rmd.I(r::kDeformerSpecific)[deformer];
  switch (m.rmd.I(r::kDeformerType)[deformer]) {
    case 0: WarpTransform(m, specific, in, out, count); break;
    case 1: RotationTransform(m, specific, in, out, count); break;
    default:
      // An unknown type acts as the identity. Equal pointers need no copy, and memmove allows for
      // partial overlap.
      if (in != out) std::memmove(out, in, 2 * sizeof(float) * static_cast<std::size_t>(count));
      break;
  }
}

// Moves the warp's grid points through the parent in place, after which the grid maps straight to
// the outermost space. A warp has no scale of its own: it passes its parent's on, or 1 at the
// root.
void WarpHierarchyStep(ModelData& m, std::int32_t deformer) {
  namespace d = detail_deformers;
  namespace r = rig2d::rmd3;
  const std::int32_t warp = m.rmd.I(r::kDeformerSpecific)[deformer];
  const std::int32_t parent = d::ParentOf(m, deformer);
  if (parent < 0) {
    m.deformer_acc_opacity[deformer] = m.warp_opacity[warp];
    m.deformer_acc_scale[deformer] = 1.0f;
  } else {
    float* grid = m.warp_grid[warp];
    TransformPoints(m, parent, grid, grid, m.rmd.I(r::kWarpGridCount)[warp]);
    m.deformer_acc_opacity[deformer] = m.warp_opacity[warp] * m.deformer_acc_opacity[parent];
    m.deformer_acc_scale[deformer] = m.deformer_acc_scale[parent];
  }
  d::CombineColors(m, deformer, parent, m.warp_multiply[warp], m.warp_screen[warp]);
}

// Carries a rotation deformer into its parent's outer space. The parent may bend space, so its
// turn is measured by sending a short upright vector at the origin through it, and the angle is
// corrected by the result.
void RotationHierarchyStep(ModelData& m, std::int32_t deformer) {
  namespace d = detail_deformers;
  namespace r = rig2d::rmd3;
  const std::int32_t rotation = m.rmd.I(r::kDeformerSpecific)[deformer];
  const std::int32_t parent = d::ParentOf(m, deformer);
  if (parent < 0) {
    m.deformer_acc_opacity[deformer] = m.rotation_opacity[rotation];
    m.deformer_acc_scale[deformer] = m.rotation_scale[rotation];
  } else {
    // A rotation parent takes a probe of 10 units, any other a probe of 0.1, since a warp's grid
    // spans only 0..1.
    const float probe = m.rmd.I(r::kDeformerType)[parent] == 1 ? -10.0f : -0.1f;
    const d::Point origin{m.rotation_origin_x[rotation], m.rotation_origin_y[rotation]};
    const d::Point moved = d::TransformOne(m, parent, origin);
    d::Point direction{0.0f, 0.0f};
    bool found = false;
    float f = 1.0f;
    // A probe whose ends fall on the same point gives no direction. The opposite side is then
    // tried with the subtraction reversed, which keeps the sense of the vector, and after that the
    // length shrinks tenfold.
    for (int attempt = 0; attempt < 10 && !found; ++attempt) {
      direction = d::TransformOne(m, parent, origin + d::Point{0.0f, probe * f}) - moved;
      if (direction.x != 0.0f || direction.y != 0.0f) {
        found = true;
        break;
      }
      direction = moved - d::TransformOne(m, parent, origin - d::Point{0.0f, probe * f});
      if (direction.x != 0.0f || direction.y != 0.0f) {
        found = true;
        break;
      }
      f *= 0.1f;
    }
    if (found) {
      // The reference angle is -90 degrees. If the parent turns by 90 degrees, the probe (0, -10)
      // becomes (10, 0) at angle 0, the difference is -90, and subtracting it adds 90 to the
      // rotation.
      float difference = std::atan2(probe, 0.0f) - std::atan2(direction.y, direction.x);
      // Both angles lie in -pi..pi, so one turn either way is enough.
      if (difference > d::kPi) difference -= 2.0f * d::kPi;
      if (difference > d::kPi) difference -= 2.0f * d::kPi;
      if (difference < -d::kPi) difference += 2.0f * d::kPi;
      if (difference < -d::kPi) difference += 2.0f * d::kPi;
      m.rotation_angle[rotation] -= difference * 180.0f / d::kPi;
    } else {
      // No direction: the angle stays as interpolated.
      Log(kLogWarning, "[RIG] [W]RotationDeformer: Not found transformed Direction.\n");
    }
    m.rotation_origin_x[rotation] = moved.x;
    m.rotation_origin_y[rotation] = moved.y;
    m.deformer_acc_opacity[deformer] = m.rotation_opacity[rotation] * m.deformer_acc_opacity[parent];
    // The product is stored in both places: rotation_scale is what RotationTransform applies,
    // deformer_acc_scale is what children inherit.
    const float scale = m.rotation_scale[rotation] * m.deformer_acc_scale[parent];
    m.rotation_scale[rotation] = scale;
    m.deformer_acc_scale[deformer] = scale;
  }
  d::CombineColors(m, deformer, parent, m.rotation_multiply[rotation], m.rotation_screen[rotation]);
}

}  // namespace rig2d::core

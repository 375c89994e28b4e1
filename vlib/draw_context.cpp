/*
 * Builds the state that 2-D nodes draw with, passing it from parent to child. A root context
 * starts from the cached screen transform and filter; each child context combines its node's
 * values with the received ones, lets classify_transform settle the filter, and then makes guards
 * only for state that changes. Matrices are shared through holders, and the shared identity is
 * recognised by its address, which spares multiplications and decompositions. The screen values
 * are static and stay as first computed until reset_screen_values.
 */
#include "vlib/draw_context.h"

#include <cmath>

#include "platform/shell_settings.h"
#include "vlib/d3dx_math.h"

namespace varune {

namespace {

using graphic::matrix_ptr;
using graphic::matrix_t;
using sys::d3d9::D3DVECTOR;

struct alignas(16) aligned_matrix_t : matrix_t {};

matrix_ptr new_matrix(const matrix_t& value) {
  auto m = std::make_shared<aligned_matrix_t>();
  static_cast<matrix_t&>(*m) = value;
  return m;
}

// Row vectors: a then b.
matrix_t multiply(const matrix_t& a, const matrix_t& b) {
  D3DXMATRIX r;
  const D3DXMATRIX x(a), y(b);
  D3DXMatrixMultiply(&r, &x, &y);
  return r;
}

// Compares addresses, not elements: a separate matrix holding identity values gives false here and
// is caught later by classify_transform.
bool is_shared_identity(const matrix_ptr& holder) {
  return !holder || holder.get() == graphic::identity_matrix().get();
}

struct screen_values_t {
  matrix_ptr transform;
  int filter = 0;
};

screen_values_t& screen_values() {
  static screen_values_t values;
  return values;
}

}  // namespace

// ---------------------------------------------------------------------------

const matrix_ptr& screen_transform() {
  screen_values_t& v = screen_values();
  if (!v.transform) {
    matrix_ptr m = graphic::identity_matrix();
    const DrawingRect r = DrawingRectangle;
    const float sx = static_cast<float>(r.right - r.left) / 1280.0f;
    const float sy = static_cast<float>(r.bottom - r.top) / 720.0f;
    if (!(sx == 1.0f && sy == 1.0f)) {
      // Scaling comes before translation, so the corner offset is not scaled. A 1920 x 1080
      // rectangle at (100, 0) gives scale 1.5, and the logical point (10, 10) lands at (115, 15).
      const matrix_t scaling = {{{sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
      m = new_matrix(multiply(*m, scaling));
    }
    if (!(r.left == 0 && r.top == 0)) {
      const matrix_t translation = {
          {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, static_cast<float>(r.left), static_cast<float>(r.top), 0, 1}}};
      m = new_matrix(multiply(*m, translation));
    }
    v.transform = std::move(m);
  }
  return v.transform;
}

int screen_filter() {
  screen_values_t& v = screen_values();
  // 0 marks the filter as undecided; both possible results are non-zero.
  if (v.filter == 0) v.filter = ScreenScale == 1.0 ? sys::d3d9::D3DTEXF_POINT : sys::d3d9::D3DTEXF_LINEAR;
  return v.filter;
}

void reset_screen_values() { screen_values() = screen_values_t{}; }

// ---------------------------------------------------------------------------

draw_context_t::draw_context_t()
    : transform(screen_transform()), filter(screen_filter()), point_filtering(filter <= 1) {}

draw_context_t::draw_context_t(const draw_context_t& received, const matrix_ptr& own_transform, int forced_filter,
                               int blend_preset, double own_opacity) {
  // With an identity on either side the other holder is shared, not copied. Otherwise the node's
  // own matrix goes first, so its points pass through it and then through the parent's.
  if (is_shared_identity(received.transform))
    transform = own_transform ? own_transform : graphic::identity_matrix();
  else if (is_shared_identity(own_transform))
    transform = received.transform;
  else
    transform = new_matrix(multiply(*own_transform, *received.transform));
  // Needs the combined transform, and may point it back at the shared identity.
  const auto [before, kind] = classify_transform(received.filter, forced_filter, transform);
  filter_before = before;
  filter = kind;
  blend_before = received.blend;
  blend = blend_preset == -1 ? received.blend : blend_preset;
  point_filtering = filter <= 1;
  opacity = own_opacity * received.opacity;
  // Comes last because the guards compare the before and after values set above.
  make_guards();
}

void draw_context_t::make_guards() {
  filter_guard = make_filter_guard(filter_before, filter);
  blend_guard = make_blend_guard(blend_before, blend);
}

graphic::guard_ptr make_filter_guard(int before, int requested) {
  if (requested == before || requested == 0) return nullptr;
  return graphic::filter_guard(requested);
}

graphic::guard_ptr make_blend_guard(int before, int requested) {
  if (requested == before || requested == -1) return nullptr;
  return graphic::blend_guard(requested);
}

// ---------------------------------------------------------------------------

bool decompose_transform(const matrix_ptr& holder, D3DVECTOR* scale, quaternion_t* rotation,
                         D3DVECTOR* translation) {
  if (is_shared_identity(holder)) {
    *scale = {1.0f, 1.0f, 1.0f};
    *rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    *translation = {0.0f, 0.0f, 0.0f};
    return true;
  }
  const D3DXMATRIX m(*holder);
  D3DXVECTOR3 s, t;
  D3DXQUATERNION q;
  const bool ok = D3DXMatrixDecompose(&s, &q, &t, &m) == D3D_OK;
  *scale = s;
  *translation = t;
  // On failure the rotation is left unwritten, so callers must check the result before reading it.
  if (ok) *rotation = {q.x, q.y, q.z, q.w};
  return ok;
}

point2_t transform_point(const matrix_ptr& holder, point2_t p) {
  if (is_shared_identity(holder)) return p;
  const D3DXMATRIX m(*holder);
  const D3DXVECTOR2 in{p.x, p.y};
  D3DXVECTOR2 out;
  D3DXVec2TransformCoord(&out, &in, &m);
  return {out.x, out.y};
}

std::uint32_t apply_opacity(const draw_context_t& context, std::uint32_t colour, double factor) {
  const double p = factor * context.opacity;
  if (p == 1.0) return colour;
  // Colour 0x80FFFFFF with factor 0.5 and opacity 0.5 gives 128 x 0.25 = 32, so 0x20FFFFFF.
  const double a = std::trunc(static_cast<double>(colour >> 24) * p);
  // NaN and negative products give 0.
  const std::uint32_t alpha = a > 255.0 ? 255u : a > 0.0 ? static_cast<std::uint32_t>(a) : 0u;
  return (alpha << 24) | (colour & 0x00FFFFFFu);
}

std::pair<int, int> classify_transform(int mode, int forced_kind, matrix_ptr& holder) {
  if (forced_kind != 0) return {mode, forced_kind};
  // A received linear filter is inherited whatever this transform is; only a forced kind overrides
  // it.
  if (mode > 1) return {mode, mode};
  if (is_shared_identity(holder)) {
    if (!holder) holder = graphic::identity_matrix();
    return {mode, 1};
  }
  const matrix_t& identity = *graphic::identity_matrix();
  bool equal = true;
  for (int i = 0; i < 4 && equal; ++i) {
    for (int j = 0; j < 4; ++j) {
      if (!(holder->m[i][j] == identity.m[i][j])) {
        equal = false;
        break;
      }
    }
  }
  if (equal) {
    // Swapping the holder lets contexts below take the address shortcut.
    holder = graphic::identity_matrix();
    return {mode, 1};
  }
  D3DVECTOR scale;
  quaternion_t rotation;
  D3DVECTOR translation;
  if (!decompose_transform(holder, &scale, &rotation, &translation)) return {mode, 2};
  // The comparison is exact: even a scale of 1.0001 selects the linear filter.
  if (!(scale.x == 1.0f && scale.y == 1.0f && scale.z == 1.0f)) return {mode, 2};
  if (!(rotation.x == 0.0f && rotation.y == 0.0f && rotation.z == 0.0f && rotation.w == 1.0f)) {
    const quaternion_t& q = rotation;
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    const float w = length == 0.0f ? 0.0f : rotation.w / length;
    // A quarter turn has w near 0.707, so the angle is about 1.57 and the kind 2. Rounding can
    // push w past 1, where acos gives NaN; that counts as no rotation.
    const float angle = 2.0f * std::acos(w);
    if (angle != 0.0f && !std::isnan(angle)) return {mode, 2};
  }
  return {mode, 1};
}

}  // namespace varune

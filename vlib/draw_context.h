#pragma once
// The draw context that every 2-D draw node receives: the transform from the
// 1280 x 720 logical screen to the back buffer, the texture filter and blend
// preset to draw with, an opacity, and two optional guards that put the
// filter and the blend into effect for the life of the context and restore
// the previous device state afterwards (blend first, then filter).
//
// Transform kinds, from classify_transform: 1 no scale and no rotation (the
// identity or a pure translation, drawn with the point filter), 2 scaled or
// rotated (linear filter), anything else a filter that the node forces.
#include <cstdint>
#include <utility>

#include "vlib/graphic_port.h"

namespace varune {

struct draw_context_t {
  // The screen transform, the 2-D filter of the screen scale, blend preset 1,
  // opacity 1 and no guards (make_guards adds them).
  draw_context_t();
  // The child context of a node with its own transform (the drawing mixin
  // draw::has_bone_t): the node's transform combined with the received one,
  // the filter from classify_transform, the node's blend preset (-1: the
  // received one) and the product of the opacities; guards made.
  draw_context_t(const draw_context_t& received, const graphic::matrix_ptr& own_transform, int forced_filter,
                 int blend_preset, double own_opacity);
  draw_context_t(const draw_context_t&) = delete;
  draw_context_t& operator=(const draw_context_t&) = delete;

  // The filter guard from (filter_before, filter) and the blend guard from
  // (blend_before, blend).
  void make_guards();

  // Destroyed in reverse order: blend_guard, filter_guard, ..., transform.
  graphic::matrix_ptr transform;
  std::int32_t filter_before = 0;  // 0: none
  std::int32_t filter;             // D3DTEXF_POINT (1) or D3DTEXF_LINEAR (2)
  std::int32_t blend_before = -1;  // -1: none
  std::int32_t blend = 1;
  bool point_filtering;  // filter <= 1
  double opacity = 1.0;
  graphic::guard_ptr filter_guard;
  graphic::guard_ptr blend_guard;
};

// Null when requested equals before or is 0 (no state change).
graphic::guard_ptr make_filter_guard(int before, int requested);
// Null when requested equals before or is -1.
graphic::guard_ptr make_blend_guard(int before, int requested);

// The program-wide 2-D screen transform, made on first use from the shell's
// drawing rectangle: scaled by its size over 1280 x 720, moved to its
// corner. It is the shared identity itself when neither applies.
const graphic::matrix_ptr& screen_transform();
// The 2-D texture filter: D3DTEXF_POINT when the shell's screen scale is
// exactly 1.0, else D3DTEXF_LINEAR; decided on first use and kept.
int screen_filter();
// Forgets the screen transform and filter (tests change the screen).
void reset_screen_values();

struct point2_t {
  float x, y;
};
struct quaternion_t {
  float x, y, z, w;
};

// Through the shared identity: scale (1, 1, 1), rotation (0, 0, 0, 1),
// translation 0 and true; otherwise the decomposition of the matrix, false
// when a scale is 0. A null holder counts as the identity.
bool decompose_transform(const graphic::matrix_ptr& holder, sys::d3d9::D3DVECTOR* scale, quaternion_t* rotation,
                         sys::d3d9::D3DVECTOR* translation);
// Where a point lands: unchanged through the shared identity, else (x, y, 0, 1)
// times the matrix, divided by w.
point2_t transform_point(const graphic::matrix_ptr& holder, point2_t point);
// The colour with its alpha times factor x the context's opacity (truncated,
// clamped to 0..255); unchanged when that product is exactly 1.0.
std::uint32_t apply_opacity(const draw_context_t& context, std::uint32_t colour, double factor);
// (mode, kind). A holder whose matrix equals the identity element for element
// is pointed back at the shared identity.
std::pair<int, int> classify_transform(int mode, int forced_kind, graphic::matrix_ptr& holder);

}  // namespace varune

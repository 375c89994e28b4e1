#pragma once
// The widgets of the game namespace: the root with its three change
// counters, the property mixins that give a widget its setters, and the
// drawing helpers every widget shares (opacity, transform, pixel snapping,
// the two screen vertex formats, the filled-shape draw).
//
// A widget W derives from draw::node_t, then one writable mixin per
// property, each virtually from base_t. Setters compare, store, bump their
// counter once, and return W& so calls chain. prepare rebuilds what a moved
// counter names; draw issues the device calls.
//
// The draw parameters are varune::draw_context_t: its transform (the shared
// identity, compared by pointer, means none), its point_filtering flag (snap
// to whole pixels) and its opacity.
#include <cstdint>
#include <typeinfo>

#include "render/d3d.h"
#include "vlib/d3dx_math.h"
#include "vlib/draw_context.h"
#include "vlib/draw_node.h"

namespace varune::widget {

// 0 top, 1 right, 2 bottom, 3 left.
using directional_t = std::int32_t;

struct rect_t {
  float left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const rect_t&) const = default;
};

class base_t {
 public:
  virtual ~base_t() = default;
  std::int32_t place_rev = 0;
  std::int32_t content_rev = 0;
  std::int32_t color_rev = 0;
};

namespace detail {
template <class W>
W& self(base_t& b) {
  return dynamic_cast<W&>(b);
}
}  // namespace detail

// The scale and translation of the context's transform against the ones a
// widget cached: true (and the new ones cached) when the transform could be
// read and moved, so that the widget places itself again.
bool transform_moved(const draw_context_t& context, D3DXVECTOR3* cached_scale, D3DXVECTOR3* cached_translation);

// --- readable mixins ---

class readable_rect_t : public virtual base_t {
 public:
  const rect_t& rect() const { return rect_; }

 protected:
  rect_t rect_;
};

class readable_alpha_t : public virtual base_t {
 public:
  double alpha() const { return alpha_; }

 protected:
  double alpha_ = 1.0;
};

class readable_color_t : public readable_alpha_t {
 public:
  std::uint32_t color() const { return color_; }

 protected:
  std::uint32_t color_ = 0xFFFFFFFFu;
};

class readable_position_t : public virtual base_t {
 public:
  const D3DXVECTOR2& position() const { return position_; }

 protected:
  D3DXVECTOR2 position_{0.0f, 0.0f};
};

class readable_scale2_t : public virtual base_t {
 public:
  const D3DXVECTOR2& scale() const { return scale_; }

 protected:
  D3DXVECTOR2 scale_{1.0f, 1.0f};
};

class readable_scale1_t : public virtual base_t {
 public:
  float scale() const { return scale_; }

 protected:
  float scale_ = 1.0f;
};

class readable_round_t : public virtual base_t {
 public:
  bool round() const { return round_; }

 protected:
  bool round_ = true;
};

class readable_align_t : public virtual base_t {
 public:
  std::int32_t align_h() const { return align_h_; }
  std::int32_t align_v() const { return align_v_; }

 protected:
  std::int32_t align_h_ = -1, align_v_ = -1;
};

class readable_width_t : public virtual base_t {
 public:
  float width() const { return width_; }

 protected:
  float width_ = 1.0f;
};

class readable_value_t : public virtual base_t {
 public:
  double value() const { return value_; }

 protected:
  double value_ = 0.0;
};

class readable_range_t : public virtual base_t {
 public:
  double range_min() const { return min_; }
  double range_max() const { return max_; }

 protected:
  double min_ = 0.0, max_ = 1.0;
};

class readable_dir_t : public virtual base_t {
 public:
  directional_t dir() const { return dir_; }

 protected:
  directional_t dir_ = 1;
};

// --- writable mixins ---

template <class W>
class writable_rect_t : public readable_rect_t {
 public:
  W& set_rect(const rect_t& r) {
    if (!(r == rect_)) {
      rect_ = r;
      ++place_rev;
    }
    return detail::self<W>(*this);
  }
};

template <class W>
class writable_alpha_t : public readable_alpha_t {
 public:
  W& set_alpha(double a) {
    if (a != alpha_) {
      alpha_ = a;
      ++color_rev;
    }
    return detail::self<W>(*this);
  }
};

template <class W>
class writable_color_t : public readable_color_t {
 public:
  W& set_color(std::uint32_t c) {
    if (c != color_) {
      color_ = c;
      ++color_rev;
    }
    return detail::self<W>(*this);
  }
  W& set_alpha(double a) {
    if (a != alpha_) {
      alpha_ = a;
      ++color_rev;
    }
    return detail::self<W>(*this);
  }
};

template <class W>
class writable_position_t : public readable_position_t {
 public:
  W& set_position(float x, float y) {
    if (x != position_.x || y != position_.y) {
      position_ = {x, y};
      ++place_rev;
    }
    return detail::self<W>(*this);
  }
};

template <class W>
class writable_scale2_t : public readable_scale2_t {
 public:
  W& set_scale(float x, float y) {
    if (x != scale_.x || y != scale_.y) {
      scale_ = {x, y};
      ++place_rev;
    }
    return detail::self<W>(*this);
  }
};

template <class W>
class writable_scale1_t : public readable_scale1_t {
 public:
  W& set_scale(float s) {
    if (s != scale_) {
      scale_ = s;
      ++place_rev;
    }
    return detail::self<W>(*this);
  }
};

template <class W>
class writable_round_t : public readable_round_t {
 public:
  W& set_round(bool r) {
    if (r != round_) {
      round_ = r;
      ++content_rev;
    }
    return detail::self<W>(*this);
  }
};

template <class W>
class writable_align_t : public readable_align_t {
 public:
  W& set_align(std::int32_t h, std::int32_t v) {
    if (h != align_h_ || v != align_v_) {
      align_h_ = h;
      align_v_ = v;
      ++content_rev;
    }
    return detail::self<W>(*this);
  }
};

template <class W>
class writable_width_t : public readable_width_t {
 public:
  W& set_width(float w) {
    width_ = w;  // read at draw time
    return detail::self<W>(*this);
  }
};

template <class W>
class writable_value_t : public readable_value_t {
 public:
  W& set_value(double v) {
    if (v != value_) {
      value_ = v;
      ++content_rev;
    }
    return detail::self<W>(*this);
  }
};

template <class W>
class writable_range_t : public readable_range_t {
 public:
  W& set_range(double lo, double hi) {
    if (lo != min_ || hi != max_) {
      min_ = lo;
      max_ = hi;
      ++content_rev;
    }
    return detail::self<W>(*this);
  }
};

template <class W>
class writable_dir_t : public readable_dir_t {
 public:
  W& set_dir(directional_t d) {
    if (d != dir_) {
      dir_ = d;
      ++place_rev;
    }
    return detail::self<W>(*this);
  }
};

// --- drawing helpers ---

// The opacity rule of every widget (the draw context's apply_opacity).
inline std::uint32_t scale_alpha(const draw_context_t& context, std::uint32_t colour, double alpha) {
  return apply_opacity(context, colour, alpha);
}

// True when the transform is the shared identity object (or none).
bool is_identity(const graphic::matrix_ptr& transform);

struct plain_vertex_t {  // FVF 0x44
  float x, y, z, rhw;
  std::uint32_t colour;
};
static_assert(sizeof(plain_vertex_t) == 20);
struct textured_vertex_t {  // FVF 0x144
  float x, y, z, rhw;
  std::uint32_t colour;
  float u, v;
};
static_assert(sizeof(textured_vertex_t) == 28);
constexpr DWORD kPlainFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr DWORD kTexturedFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Local positions into the stride-spaced vertices: through the transform
// (unless it is the identity object), snapped ties-to-even when `round`,
// then moved by -0.5; z 0, rhw 1.
void place_vertices(const draw_context_t& context, const D3DXVECTOR3* local, int count, bool round, void* out,
                    std::size_t stride);

// The widget's device (null while none exists).
IDirect3DDevice9* widget_device();

// Reads the FVF (sets it when read), saves stage 0's texture and sets
// `texture`, draws a triangle fan, restores both.
void draw_fan(IDirect3DDevice9* device, DWORD fvf, IDirect3DBaseTexture9* texture, const void* vertices,
              int vertex_count, std::size_t stride);

// Halves away from zero (the grid menus' rounding).
inline float round_half_away(float x) {
  return static_cast<float>(static_cast<long long>(x < 0 ? x - 0.5f : x + 0.5f));
}
inline D3DXVECTOR2 round_half_away(const D3DXVECTOR2& p) { return {round_half_away(p.x), round_half_away(p.y)}; }

}  // namespace varune::widget

/*
 * Resolves image rows to texture files and draws them as textured quads, whole or cut to a
 * fraction as a gauge. make_image_quad works out a rectangle relative to the widget's position,
 * place scales and moves it into corners_, and draw_quad turns corners_ and uv_ into vertices. A
 * new picture, position or scale bumps place_rev, and the corners follow in the next prepare, so
 * prepare has to run before draw. The gauge's prepare then cuts corners_ and uv_ to its value.
 */
#include "widget/image.h"

#include <cmath>
#include <cstring>

#include "platform/file_path.h"
#include "vlib/sjis.h"
#include "widget/menu2/draw_state.h"

namespace varune {

// The name field is 32 bytes and may fill them all without a terminator, so the scan is bounded.
std::string imageinf_view_t::file_name() const {
  const char* name = reinterpret_cast<const char*>(row->bytes + 32);
  std::size_t n = 0;
  while (n < 32 && name[n] != '\0') ++n;
  return std::string(name, n);
}

}  // namespace varune

namespace varune::widget {

// Names under the sprite folder lose that prefix and resolve through path entry 6, all others
// through entry 18. Returns an empty string when no path is found.
std::string image_path(const imageinf_t& row) {
  const std::string name = imageinf_view_t{&row}.file_name();
  static constexpr char kPrefix[] = "..\\sprite\\";
  constexpr std::size_t kLen = sizeof(kPrefix) - 1;
  bool sprite = name.size() >= kLen;
  for (std::size_t i = 0; sprite && i < kLen; ++i) sprite = sjis::fold_ascii(name[i]) == kPrefix[i];
  const char* path = sprite ? GetFilePath(CurrentDataPathTable, 6, name.c_str() + kLen)
                            : GetFilePath(CurrentDataPathTable, 18, name.c_str());
  return path ? std::string(path) : std::string();
}

image_quad_t make_image_quad(const imageinf_t* row, graphic::file_texture_t* texture) {
  image_quad_t q;
  if (!row) return q;
  const imageinf_view_t v{row};
  bool loaded = false;
  if (texture) {
    if (!texture->texture) texture->load();
    loaded = texture->texture && texture->texture->texture;
  }
  float sl = v.source(0), st = v.source(1), sr = v.source(2), sb = v.source(3);
  UINT sw = 1, sh = 1;
  if (loaded) {
    const D3DTexture* t = texture->texture;
    // NaN for the right or bottom edge means up to the image's own edge, which is known only once
    // the texture has loaded.
    if (std::isnan(sr)) sr = static_cast<float>(t->imageWidth);
    if (std::isnan(sb)) sb = static_cast<float>(t->imageHeight);
    sw = t->width ? t->width : 1;
    sh = t->height ? t->height : 1;
  }
  // A NaN pivot centres the picture: a source 64 wide runs from -32 to 32. Otherwise the pivot is
  // the left or top edge itself, so 0 hangs the picture from its position.
  const float px = std::isnan(v.pivot_x()) ? -(sr - sl) / 2 : v.pivot_x();
  const float py = std::isnan(v.pivot_y()) ? -(sb - st) / 2 : v.pivot_y();
  q.local = {px, py, px + (sr - sl), py + (sb - st)};
  if (!std::isfinite(q.local.left) || !std::isfinite(q.local.top) || !std::isfinite(q.local.right) ||
      !std::isfinite(q.local.bottom)) {
    q.local = {};  // a picture that failed to load with an open size: empty
    return q;
  }
  // A row with a fixed source keeps its size even without a texture.
  if (!loaded) return q;
  // Divides by the texture's size, which can exceed the image's: an edge at 100 in a texture 128
  // wide gives 0.78125.
  const float u0 = sl / sw, v0 = st / sh, u1 = sr / sw, v1 = sb / sh;
  const float uv[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
  std::memcpy(q.uv, uv, sizeof(uv));
  q.loaded = true;
  return q;
}

namespace detail {

void image_box_body_t::set_image(const imageinf_t* row) {
  texture_.reset();
  if (row) {
    const std::string path = image_path(*row);
    if (!path.empty()) texture_ = std::make_shared<graphic::file_texture_t>(path);
  }
  ++place_rev;
  // The corners collapse to a point until the next prepare places them.
  for (D3DXVECTOR3& c : corners_) c = {0, 0, 0};
  const image_quad_t q = make_image_quad(row, texture_.get());
  local_ = q.local;
  std::memcpy(uv_, q.uv, sizeof(uv_));
}

// Shows the whole image with its top left corner at the position, not centred. A missing or
// unusable texture leaves local_ empty, and draw_quad then draws nothing.
void image_box_body_t::set_texture_file(std::shared_ptr<graphic::file_texture_t> texture) {
  texture_ = std::move(texture);
  ++place_rev;
  for (D3DXVECTOR3& c : corners_) c = {0, 0, 0};
  local_ = {};
  std::memset(uv_, 0, sizeof(uv_));
  if (!texture_) return;
  if (!texture_->texture) texture_->load();
  const D3DTexture* t = texture_->texture;
  if (!t || !t->texture || t->width == 0 || t->height == 0) return;
  const float w = static_cast<float>(t->imageWidth), h = static_cast<float>(t->imageHeight);
  local_ = {0, 0, w, h};
  const float u1 = w / static_cast<float>(t->width), v1 = h / static_cast<float>(t->height);
  const float uv[4][2] = {{0, 0}, {u1, 0}, {u1, v1}, {0, v1}};
  std::memcpy(uv_, uv, sizeof(uv));
}

// Scales about the widget's position: local -32 to 32 at scale 2 and position 100 spans 36 to 164.
// The corners run clockwise from the top left, the order that uv_ and the triangle fan rely on.
void image_box_body_t::place(const D3DXVECTOR2& p, const D3DXVECTOR2& s) {
  rect_ = {local_.left * s.x + p.x, local_.top * s.y + p.y, local_.right * s.x + p.x, local_.bottom * s.y + p.y};
  corners_[0] = {rect_.left, rect_.top, 0};
  corners_[1] = {rect_.right, rect_.top, 0};
  corners_[2] = {rect_.right, rect_.bottom, 0};
  corners_[3] = {rect_.left, rect_.bottom, 0};
}

void image_box_body_t::draw_quad(const draw_context_t& context, std::uint32_t colour, double alpha,
                                 const D3DXVECTOR2& scale, bool round) {
  const std::uint32_t c = scale_alpha(context, colour, alpha);
  if ((c >> 24) == 0) return;
  if (local_.right == local_.left || local_.bottom == local_.top) return;  // no picture
  IDirect3DDevice9* device = widget_device();
  if (!device) return;
  textured_vertex_t v[4];
  // Snapping needs both the widget's round setting and the context's point filtering.
  place_vertices(context, corners_, 4, round && context.point_filtering, v, sizeof(textured_vertex_t));
  for (int i = 0; i < 4; ++i) {
    v[i].colour = c;
    v[i].u = uv_[i][0];
    v[i].v = uv_[i][1];
  }
  IDirect3DBaseTexture9* t = nullptr;
  if (texture_) {
    if (!texture_->texture) texture_->load();
    t = texture_->d3d_texture();
  }
  // Only the widget's own scale selects linear filtering; a scale in the context's transform
  // doesn't count. The block limits the filter object to this one draw.
  if (scale.x != 1.0f || scale.y != 1.0f) {
    menu2::SamplerFilterScope linear(D3DTEXF_LINEAR, device);
    draw_fan(device, kTexturedFvf, t, v, 4, sizeof(textured_vertex_t));
  } else {
    draw_fan(device, kTexturedFvf, t, v, 4, sizeof(textured_vertex_t));
  }
}

}  // namespace detail

image_box_t::image_box_t(std::int32_t image_id, const D3DXVECTOR2& position, double alpha, const D3DXVECTOR2& scale)
    : image_box_t(info::image_table().find(image_id), position, alpha, scale) {}

image_box_t::image_box_t(const imageinf_t* row, const D3DXVECTOR2& position, double alpha,
                         const D3DXVECTOR2& scale) {
  position_ = position;
  alpha_ = alpha;
  scale_ = scale;
  set_image(row);
  // One behind, so the first prepare places the quad.
  cached_place_rev_ = place_rev - 1;
}

image_box_t::image_box_t(std::shared_ptr<graphic::file_texture_t> texture, const D3DXVECTOR2& position,
                         double alpha, const D3DXVECTOR2& scale) {
  position_ = position;
  alpha_ = alpha;
  scale_ = scale;
  set_texture_file(std::move(texture));
  cached_place_rev_ = place_rev - 1;
}

// Needs nothing from the context, because the transform is applied at draw time.
void image_box_t::prepare(draw_context_t&) {
  if (cached_place_rev_ == place_rev) return;
  cached_place_rev_ = place_rev;
  place(position_, scale_);
}

void image_box_t::draw(draw_context_t& context) { draw_quad(context, color_, alpha_, scale_, round_); }

image_gauge_t::image_gauge_t(std::int32_t image_id, directional_t dir, const D3DXVECTOR2& position,
                             const D3DXVECTOR2& scale, double alpha) {
  position_ = position;
  scale_ = scale;
  alpha_ = alpha;
  dir_ = dir;
  set_image(info::image_table().find(image_id));
  // Keeps the uncut texture coordinates, since prepare overwrites uv_. Cutting from uv_ itself
  // would compound with every change of value.
  full_uv_[0] = uv_[0][0];
  full_uv_[1] = uv_[0][1];
  full_uv_[2] = uv_[2][0];
  full_uv_[3] = uv_[2][1];
  cached_place_rev_ = place_rev - 1;
  cached_content_rev_ = content_rev - 1;
}

void image_gauge_t::prepare(draw_context_t&) {
  bool force = false;
  if (cached_place_rev_ != place_rev) {
    cached_place_rev_ = place_rev;
    place(position_, scale_);
    // place has just restored the full corners, so the cut must be redone even if the value is
    // unchanged.
    force = true;
  }
  if (!force && cached_content_rev_ == content_rev) return;
  cached_content_rev_ = content_rev;
  const float U0 = full_uv_[0], V0 = full_uv_[1], U1 = full_uv_[2], V1 = full_uv_[3];
  // An empty range counts as full. Reversed ranges work too: 25 in a range from 100 to 0 gives
  // 0.75.
  const double fd = max_ == min_ ? 1.0 : (value_ - min_) / (max_ - min_);
  const rect_t& r = rect_;
  auto set = [this](int i, float x, float y, float u, float v) {
    corners_[i] = {x, y, 0};
    uv_[i][0] = u;
    uv_[i][1] = v;
  };
  // Written as a negation so that NaN also ends up here. All corners meet in one point, which
  // covers no pixels.
  if (!(fd > 0.0)) {
    for (int i = 0; i < 4; ++i) set(i, r.left, r.top, U0, V0);
    return;
  }
  set(0, r.left, r.top, U0, V0);
  set(1, r.right, r.top, U1, V0);
  set(2, r.right, r.bottom, U1, V1);
  set(3, r.left, r.bottom, U0, V1);
  if (fd >= 1.0) return;
  const float f = static_cast<float>(fd);
  // The direction is where the fill grows to, so the edge on that side moves. Position and texture
  // coordinate are cut by the same fraction, which uncovers the picture instead of squeezing it.
  switch (dir_) {
    case 0: {
      // With top 100, bottom 200 and f = 0.25 the top edge moves to 175, and v from 0 to 0.75 if
      // the picture spans 0 to 1.
      const float y = r.bottom + (r.top - r.bottom) * f, v = V1 + (V0 - V1) * f;
      corners_[0].y = corners_[1].y = y;
      uv_[0][1] = uv_[1][1] = v;
      break;
    }
    case 1: {
      // From 100 to 300 at f = 0.25 the right edge lands on 150.
      const float x = r.left + (r.right - r.left) * f, u = U0 + (U1 - U0) * f;
      corners_[1].x = corners_[2].x = x;
      uv_[1][0] = uv_[2][0] = u;
      break;
    }
    case 2: {
      const float y = r.top + (r.bottom - r.top) * f, v = V0 + (V1 - V0) * f;
      corners_[2].y = corners_[3].y = y;
      uv_[2][1] = uv_[3][1] = v;
      break;
    }
    case 3: {
      const float x = r.right + (r.left - r.right) * f, u = U1 + (U0 - U1) * f;
      corners_[0].x = corners_[3].x = x;
      uv_[0][0] = uv_[3][0] = u;
      break;
    }
    // An unknown direction leaves the gauge full.
    default:
      break;
  }
}

void image_gauge_t::draw(draw_context_t& context) { draw_quad(context, color_, alpha_, scale_, round_); }

}  // namespace varune::widget

/*
 * Turns the settings of the menu cursor, scroll bar, images and arrow buttons into quads and draws
 * them with Direct3D 9. Refresh computes corner points in local space; Draw then moves those
 * corners through the caller's matrix into screen vertices, applies aux_factor as opacity and
 * submits them. Setters that change the geometry mark the object dirty, and the change shows only
 * once Refresh has run. The scroll bar's rectangle queries share the thumb offset formula with its
 * drawing, so hits follow the picture.
 */
#include "widget/menu2/skins.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace menu2 {

namespace detail_skins {

const D3DXMATRIX& Matrix(const appearance_param_t& param) {
  return const_cast<appearance_param_t&>(param).get_matrix();
}

void Through(const appearance_param_t& param, const D3DXVECTOR3* in, ScreenVertex* out, int count) {
  const D3DXMATRIX& m = Matrix(param);
  // Identity is recognised by address to skip the multiplication; an equal matrix stored elsewhere
  // still goes through the transform.
  const bool identity = &m == &varune::menu_identity_matrix;
  for (int i = 0; i < count; ++i) {
    D3DXVECTOR3 p = in[i];
    if (!identity) D3DXVec3TransformCoord(&p, &in[i], &m);
    out[i].x = p.x;
    out[i].y = p.y;
    out[i].z = 0;
    out[i].rhw = 1.0f;
  }
}

// Truncates toward zero, so callers add 0.5 to round a non-negative value to the nearest integer:
// 7.6 gives Int(8.1) = 8.
int Int(float v) { return static_cast<int>(v); }

// Two triangles for each of three quads, built once on first use. Quad 1 gives 4, 5, 6, 6, 7, 4.
const std::uint16_t* BarIndices() {
  static const auto indices = [] {
    std::vector<std::uint16_t> v;
    for (int q = 0; q < 3; ++q) {
      for (int k : {0, 1, 2, 2, 3, 0}) v.push_back(static_cast<std::uint16_t>(q * 4 + k));
    }
    return v;
  }();
  return indices.data();
}

}  // namespace detail_skins

// --- cursor ---

void CCursorAppearance::SetSize(float w, float h) {
  if (dirty || w != width || h != height) dirty = true;
  width = w;
  height = h;
}

CStandardCursorAppearance::CStandardCursorAppearance(float w, float h) : CCursorAppearance(w, h) {}

void CStandardCursorAppearance::Refresh() {
  // Direct3D 9 puts pixel centres on whole coordinates, so the edges sit half a pixel back to
  // cover whole pixels: width 100 spans -0.5 to 99.5, which is pixels 0 to 99.
  const float x1 = detail_skins::Int(width + 0.5f) - 0.5f;
  const float y1 = detail_skins::Int(height + 0.5f) - 0.5f;
  corners[0] = {-0.5f, -0.5f, 0};
  corners[1] = {x1, -0.5f, 0};
  corners[2] = {x1, y1, 0};
  corners[3] = {-0.5f, y1, 0};
}

// Time zero puts the pulse at its peak, as cos(0) is 1. Draw does not recompute the colours of a
// steady cursor, so a new color_index shows on it only after another Restart.
void CStandardCursorAppearance::Restart() {
  time = 0.0;
  const std::uint32_t c = colors[std::clamp(color_index, 0, 2)];
  for (std::uint32_t& k : corner_colors) k = c;
}

void CStandardCursorAppearance::Draw(const appearance_param_t& param) {
  if (!(param.aux_factor > 0.0f)) return;
  if (color_index < 0 || color_index > 2) return;
  const std::uint32_t c = colors[color_index];
  if ((c >> 24) == 0) return;
  if (!steady) {
    // The alpha follows |cos(2t)| and peaks every pi/2 seconds. A colour alpha of 255 gives 255 at
    // time 0 and 0 near pi/4, where the check below ends the draw.
    const double a = (c >> 24) / 255.0 * std::fabs(std::cos(2.0 * time)) * 255.0 + 0.5;
    const std::uint32_t alpha = static_cast<std::uint32_t>(std::clamp(std::trunc(a), 0.0, 255.0));
    for (std::uint32_t& k : corner_colors) k = (alpha << 24) | (c & 0xFFFFFFu);
  }
  if ((corner_colors[0] >> 24) == 0) return;
  IDirect3DDevice9* device = WidgetDevice();
  if (!device) return;
  DWORD old_blend = 0;
  // old_blend holds a real value only if this read succeeded, so the restore at the end depends on
  // the flag.
  const bool blend_ok = SUCCEEDED(device->GetRenderState(D3DRS_DESTBLEND, &old_blend));
  device->SetRenderState(D3DRS_DESTBLEND, static_cast<DWORD>(dest_blend));
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  device->SetTexture(0, nullptr);
  struct V {
    float x, y, z, rhw;
    D3DCOLOR colour;
  } v[4];
  ScreenVertex placed[4];
  detail_skins::Through(param, corners, placed, 4);
  const float p = param.aux_factor;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t a = corner_colors[i] >> 24;
    if (p <= 0) {
      a = 0;
    } else if (p < 1) {
      // Opacity scales only the alpha byte: 128 at a factor of 0.5 gives 64.5, cut to 64.
      a = static_cast<std::uint32_t>(std::clamp(std::trunc(a / 255.0 * p * 255.0 + 0.5), 0.0, 255.0));
    }
    v[i] = {placed[i].x, placed[i].y, 0, 1.0f, (a << 24) | (corner_colors[i] & 0xFFFFFFu)};
  }
  device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(V));
  if (blend_ok) device->SetRenderState(D3DRS_DESTBLEND, old_blend);
}

// --- scroll bar ---

CStandardScrollBarAppearance::CStandardScrollBarAppearance(std::int32_t index, float length, std::int32_t position,
                                                           float offset_x, float offset_y,
                                                           const float (&margins_in)[4])
    : CScrollBarAppearance(index, length, position), offset{offset_x, offset_y} {
  std::copy(margins_in, margins_in + 4, margins);
  texture = GetFrameTexture(4);
  // The rectangle queries need a valid matrix before the first Refresh; a horizontal bar gets its
  // rotation only there.
  D3DXMatrixIdentity(&orientation);
}

void CStandardScrollBarAppearance::PictureSize(float* w, float* h) const {
  if (texture && texture->sourceWidth && texture->sourceHeight) {
    *w = static_cast<float>(texture->sourceWidth);
    *h = static_cast<float>(texture->sourceHeight);
  } else {
    *w = *h = 16.0f;
  }
}

// The thumb travels over the part of the track it does not cover. Length 200, ratio 0.25, range 0
// to 100 and position 50 give 50 * 150 / 100 = 75. An empty range returns 0 to avoid dividing by
// zero.
float CStandardScrollBarAppearance::ThumbOffset() const {
  if (range_max == range_min) return 0.0f;
  return static_cast<float>(position - range_min) * (length - length * thumb_ratio) /
         static_cast<float>(range_max - range_min);
}

// Rounded to whole pixels for drawing, while the rectangle queries use the unrounded length *
// thumb_ratio.
float CStandardScrollBarAppearance::ThumbLength() const {
  const float l = length * thumb_ratio;
  return l > 0 ? static_cast<float>(detail_skins::Int(l + 0.5f)) : 0.0f;
}

void CStandardScrollBarAppearance::Refresh() {
  count = 0;
  // Done before the texture check, so the rectangle queries follow the bar's direction even with
  // nothing to draw.
  if (orientation_dirty) {
    if (index == 1) {
      // A quarter turn maps (x, y) to (y, -x), so the track laid out along y runs to the right:
      // (0, 100) becomes (100, 0).
      D3DXMatrixRotationZ(&orientation, -1.5707963705062866f);
    } else {
      D3DXMatrixIdentity(&orientation);
    }
    orientation_dirty = false;
  }
  if (!texture || !texture->texture) return;
  float pw, ph;
  PictureSize(&pw, &ph);
  const float o = ThumbOffset(), tl = ThumbLength();
  const float x = offset[0] - detail_skins::Int(pw * 0.5f * 0.5f);
  const float qw = pw * 0.5f;
  // Appends one quad at distance d along the track. Its positions in drawn stay 0 until Draw fills
  // them from corners.
  auto quad = [&](float d, float h, float u0, float v0, float u1, float v1) {
    const int ix = detail_skins::Int(x + 0.5f);
    const int iy = detail_skins::Int(d + offset[1] + 0.5f);
    const float l = ix - 0.5f, t = iy - 0.5f;
    const float r = detail_skins::Int(ix + qw + 0.5f) - 0.5f, b = detail_skins::Int(iy + h + 0.5f) - 0.5f;
    D3DXVECTOR3* c = corners + count * 4;
    ScreenVertex* v = drawn + count * 4;
    c[0] = {l, t, 0}, c[1] = {r, t, 0}, c[2] = {r, b, 0}, c[3] = {l, b, 0};
    v[0] = {0, 0, 0, 1, 0xffffffffu, u0, v0};
    v[1] = {0, 0, 0, 1, 0xffffffffu, u1, v0};
    v[2] = {0, 0, 0, 1, 0xffffffffu, u1, v1};
    v[3] = {0, 0, 0, 1, 0xffffffffu, u0, v1};
    ++count;
  };
  if (tl > 0) {
    // The thumb body samples the right half of the picture from one texel down. With ph 32 and a
    // 50-pixel thumb the minimum below is 13/32, so v ends at 15/32 and the texels are stretched;
    // a 5-pixel thumb ends at 7/32.
    const float v0 = 1.0f / ph;
    quad(o, tl, 0.5f, v0, 1.0f, v0 + std::min(detail_skins::Int(ph * 0.5f - 2.5f) / ph, tl / ph) + 1.0f / ph);
  }
  // The two end caps lie outside the thumb body and are added even when the body has no length.
  quad(o - ph * 0.25f, ph * 0.25f, 0, 0, 0.5f, 0.25f);
  quad(o + tl, ph * 0.25f, 0, 0.25f, 0.5f, 0.5f);
  for (int i = 0; i < count * 4; ++i) {
    D3DXVECTOR3 p = corners[i];
    D3DXVec3TransformCoord(&corners[i], &p, &orientation);
  }
}

void CStandardScrollBarAppearance::Draw(const appearance_param_t& param) {
  if (count == 0 || !(param.aux_factor > 0.0f) || !texture || !texture->texture) return;
  IDirect3DDevice9* device = WidgetDevice();
  if (!device) return;
  device->SetTexture(0, texture->texture);
  device->SetFVF(kScreenVertexFvf);
  detail_skins::Through(param, corners, drawn, count * 4);
  FillVertexOpacity(param.aux_factor, drawn, count * 4);
  device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(count * 4), static_cast<UINT>(count * 2),
                                 detail_skins::BarIndices(), D3DFMT_INDEX16, drawn, sizeof(ScreenVertex));
}

// Rotates two opposite corners and sorts them afterwards, because the quarter turn reverses one
// axis. On a horizontal bar (-8, 0) and (8, 200) become (0, 8) and (200, -8), so top and bottom
// must be swapped.
FloatRect CStandardScrollBarAppearance::Oriented(float l, float t, float r, float b,
                                                 const appearance_param_t& param) const {
  D3DXVECTOR3 a(l, t, 0), c(r, b, 0), a2, c2;
  D3DXVec3TransformCoord(&a2, &a, &orientation);
  D3DXVec3TransformCoord(&c2, &c, &orientation);
  float x0 = a2.x, y0 = a2.y, x1 = c2.x, y1 = c2.y;
  TransformPoint(param, &x0, &y0);
  TransformPoint(param, &x1, &y1);
  return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// Margins are multiples of half the picture size around the bare thumb. With a 32 by 32 picture,
// margins of 1, offset 75 and thumb length 50, it spans 59 to 141 along the track.
FloatRect CStandardScrollBarAppearance::GetThumbRect(const appearance_param_t& param) {
  float pw, ph;
  PictureSize(&pw, &ph);
  const float hw = pw * 0.5f, hh = ph * 0.5f, o = ThumbOffset();
  return Oriented(-hw * margins[0], o - hh * margins[1], hw * margins[2],
                  hh * margins[3] + o + length * thumb_ratio, param);
}

FloatRect CStandardScrollBarAppearance::GetBarRect(const appearance_param_t& param) {
  float pw, ph;
  PictureSize(&pw, &ph);
  const float hw = pw * 0.5f, hh = ph * 0.5f;
  return Oriented(-hw * margins[0], -hh * margins[1], hw * margins[2], hh * margins[3] + length, param);
}

// Ends at the edge where GetThumbRect begins, just as GetRectAfterThumb starts where the thumb
// ends, so the three areas together fill the bar.
FloatRect CStandardScrollBarAppearance::GetRectBeforeThumb(const appearance_param_t& param) {
  float pw, ph;
  PictureSize(&pw, &ph);
  const float hw = pw * 0.5f, hh = ph * 0.5f, o = ThumbOffset();
  return Oriented(-hw * margins[0], -hh * margins[1], hw * margins[2], o - hh * margins[1], param);
}

FloatRect CStandardScrollBarAppearance::GetRectAfterThumb(const appearance_param_t& param) {
  float pw, ph;
  PictureSize(&pw, &ph);
  const float hw = pw * 0.5f, hh = ph * 0.5f, o = ThumbOffset();
  return Oriented(-hw * margins[0], o + hh * margins[3] + length * thumb_ratio, hw * margins[2],
                  hh * margins[3] + length, param);
}

// --- image ---

CImageAppearance::~CImageAppearance() {
  if (device_texture) device_texture->Release();
}

bool CImageAppearance::SetImage(const std::shared_ptr<D3DTexture>& picture, const FloatRect* rect) {
  dirty = true;
  IDirect3DBaseTexture9* t = picture ? picture->texture : nullptr;
  // An unusable picture empties the rectangle but keeps the old device texture; SetTexture
  // releases it on this result.
  if (!t) {
    whole = true;
    source = {0, 0, 0, 0};
    texel_scale[0] = texel_scale[1] = 1.0f;
    return false;
  }
  // The new reference is taken first because releasing first could destroy a texture that is being
  // set again.
  t->AddRef();
  if (device_texture) device_texture->Release();
  device_texture = t;
  texture = picture;
  if (rect) {
    whole = false;
    source = *rect;
  } else {
    whole = true;
    source = {0, 0, static_cast<float>(picture->sourceWidth), static_cast<float>(picture->sourceHeight)};
  }
  const float iw = static_cast<float>(picture->imageWidth), ih = static_cast<float>(picture->imageHeight);
  const float sw = picture->width ? static_cast<float>(picture->width) : 1.0f;
  const float sh = picture->height ? static_cast<float>(picture->height) : 1.0f;
  const float pw = picture->sourceWidth ? static_cast<float>(picture->sourceWidth) : 1.0f;
  const float ph = picture->sourceHeight ? static_cast<float>(picture->sourceHeight) : 1.0f;
  // Converts source pixels to texture coordinates. An image stored 100 wide in a 128-wide texture
  // for a 200-wide picture gives 100 / 128 / 200 = 0.00390625, so u at pixel 200 is 0.78125.
  texel_scale[0] = std::max(iw / sw / pw, FLT_MIN);
  texel_scale[1] = std::max(ih / sh / ph, FLT_MIN);
  return true;
}

// Keeps a rectangle set earlier, while a whole-picture image takes the new picture's size. A
// failure leaves whole true, so a later call does not bring the old rectangle back.
bool CImageAppearance::SetTexture(const std::shared_ptr<D3DTexture>& picture) {
  const FloatRect keep = source;
  if (SetImage(picture, whole ? nullptr : &keep)) return true;
  if (device_texture) device_texture->Release();
  device_texture = nullptr;
  texture.reset();
  return false;
}

void CImageAppearance::SetPosition(float x, float y) {
  if (x != position[0] || y != position[1]) dirty = true;
  position[0] = x;
  position[1] = y;
}

void CImageAppearance::Refresh() {
  if (!device_texture) return;
  const int px = detail_skins::Int(position[0] + 0.5f), py = detail_skins::Int(position[1] + 0.5f);
  const float l = px - 0.5f, t = py - 0.5f;
  const float r = detail_skins::Int(px + source.right - source.left + 0.5f) - 0.5f;
  const float b = detail_skins::Int(py + source.bottom - source.top + 0.5f) - 0.5f;
  corners[0] = {l, t, 0}, corners[1] = {r, t, 0}, corners[2] = {r, b, 0}, corners[3] = {l, b, 0};
  const float u0 = source.left * texel_scale[0], v0 = source.top * texel_scale[1];
  const float u1 = source.right * texel_scale[0], v1 = source.bottom * texel_scale[1];
  drawn[0] = {0, 0, 0, 1, 0xffffffffu, u0, v0};
  drawn[1] = {0, 0, 0, 1, 0xffffffffu, u1, v0};
  drawn[2] = {0, 0, 0, 1, 0xffffffffu, u1, v1};
  drawn[3] = {0, 0, 0, 1, 0xffffffffu, u0, v1};
}

void CImageAppearance::Draw(const appearance_param_t& param) {
  if (!device_texture || !(param.aux_factor > 0.0f)) return;
  IDirect3DDevice9* device = WidgetDevice();
  if (!device) return;
  device->SetFVF(kScreenVertexFvf);
  device->SetTexture(0, device_texture);
  detail_skins::Through(param, corners, drawn, 4);
  FillVertexOpacity(param.aux_factor, drawn, 4);
  device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, drawn, sizeof(ScreenVertex));
}

// --- arrow buttons ---

CStandardButtonAppearance::CStandardButtonAppearance(std::int32_t index) {
  const std::shared_ptr<D3DTexture> picture = GetFrameTexture(index == 1 || index == 3 ? 5 : 4);
  // Without a picture the images stay empty, so Draw shows nothing and GetRect has no area.
  if (!picture || !picture->texture) return;
  const float pw = static_cast<float>(picture->sourceWidth), ph = static_cast<float>(picture->sourceHeight);
  FloatRect s{};
  switch (index) {
    // Up and down use a quarter of the picture, left and right a half at full height, each inset
    // by one pixel. A 32 by 32 picture gives the up arrow 17 to 31 on both axes.
    case 0: s = {pw / 2 + 1, ph / 2 + 1, pw - 1, ph - 1}; break;
    case 2: s = {1, ph / 2 + 1, pw / 2 - 1, ph - 1}; break;
    case 1: s = {1, 1, pw / 2 - 1, ph - 1}; break;
    default: s = {pw / 2 + 1, 1, pw - 1, ph - 1}; break;
  }
  for (CImageAppearance& image : images) image.SetImage(picture, &s);
  const float ox = -(s.right - s.left) * 0.5f, oy = -(s.bottom - s.top) * 0.5f;
  images[0].SetPosition(ox, oy);
  images[1].SetPosition(ox + 1, oy + 2);
  images[2].SetPosition(ox - 1, oy - 2);
}

void CStandardButtonAppearance::Draw(const appearance_param_t& param) {
  CImageAppearance& image = images[std::clamp(state, 0, 2)];
  if (image.dirty) {
    image.dirty = false;
    image.Refresh();
  }
  image.Draw(param);
}

// Measures images[0] whatever the state, so the hit area stays put when a shifted image is drawn.
FloatRect CStandardButtonAppearance::GetRect(const appearance_param_t& param) {
  const CImageAppearance& image = images[0];
  FloatRect r{image.position[0], image.position[1], image.position[0] + image.source.right - image.source.left,
              image.position[1] + image.source.bottom - image.source.top};
  TransformPoint(param, &r.left, &r.top);
  TransformPoint(param, &r.right, &r.bottom);
  return r;
}

}  // namespace menu2

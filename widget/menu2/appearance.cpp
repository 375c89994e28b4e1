/*
 * Keeps a skinned frame as prebuilt quads and draws it at a placement. Setters only mark an
 * appearance dirty; RefreshAndDraw then has Refresh lay out the background, sides, top and bottom,
 * and corners around the content area's own origin, and Draw moves those quads through the
 * placement's matrix. Refresh must therefore run before the first Draw, which shows only what the
 * batches hold. Metrics and pictures are shared by the frames: the metrics stay in a static after
 * one load attempt, the pictures live as long as a frame holds them.
 */
#include "widget/menu2/appearance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/resource_lock.h"
#include "sys/local_alloc.h"
#include "widget/menu2/bokeh.h"
#include "widget/menu2/widgets.h"

namespace menu2 {

namespace detail_appearance {

// Passes on the reference from get_matrix rather than a copy, because IsIdentity compares
// addresses.
const D3DXMATRIX& ParamMatrix(const appearance_param_t& param) {
  return const_cast<appearance_param_t&>(param).get_matrix();
}

// Compares the address, not the contents: an equal matrix stored elsewhere merely takes the slower
// path through the transform.
bool IsIdentity(const D3DXMATRIX& m) { return &m == &varune::menu_identity_matrix; }

// The smaller ratio wins so that a 1280x720 layout fits both ways: 1920x1200 gives min(1.5, 1.67)
// = 1.5. With no device or a zero back buffer size it falls back to ScreenScale, then to 1.
float CurrentScreenScale() {
  if (g_d3dApp && g_d3dApp->device && g_d3dApp->present.BackBufferWidth && g_d3dApp->present.BackBufferHeight) {
    return static_cast<float>(std::min(g_d3dApp->present.BackBufferWidth / 1280.0,
                                       g_d3dApp->present.BackBufferHeight / 720.0));
  }
  return ScreenScale > 0 ? static_cast<float>(ScreenScale) : 1.0f;
}

struct Metrics {
  bool loaded = false;
  std::array<std::int32_t, 16> values{};
};
Metrics& metrics() {
  static Metrics m;
  return m;
}

struct PictureEntry {
  // Weak, so the cache shares a picture without keeping it alive.
  std::weak_ptr<D3DTexture> texture;
};
std::array<PictureEntry, 6>& pictures() {
  static std::array<PictureEntry, 6> entries;
  return entries;
}

// int() of the frame formulas: truncation toward zero.
int Int(float v) { return static_cast<int>(v); }
// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3, where Int(v + 0.5f) would give -2.
int Round(float v) { return static_cast<int>(v < 0 ? v - 0.5f : v + 0.5f); }

}  // namespace detail_appearance

namespace da = detail_appearance;

// --- CAppearance ---

CAppearance::CAppearance() : serial(AcquireToolkitSerial()) {}
CAppearance::~CAppearance() { ReleaseToolkitSerial(); }

// --- CFrameAppearance ---

CFrameAppearance::CFrameAppearance(float w, float h) : width(w), height(h), scale(da::CurrentScreenScale()) {}

// An equal value leaves a clean appearance clean, which saves a rebuild; a pending rebuild is
// never cancelled.
void CFrameAppearance::SetScale(float value) {
  if (dirty || value != scale) dirty = true;
  scale = value;
}
void CFrameAppearance::SetAlpha(float value) {
  if (dirty || value != alpha) dirty = true;
  alpha = value;
}
void CFrameAppearance::SetSize(float w, float h) {
  if (dirty || w != width || h != height) dirty = true;
  width = w;
  height = h;
}

void TransformPoint(const appearance_param_t& param, float* x, float* y) {
  const D3DXMATRIX& m = da::ParamMatrix(param);
  if (da::IsIdentity(m)) return;
  // The point lies at z = 0, and the result is divided by w.
  D3DXVECTOR3 p(*x, *y, 0), out;
  D3DXVec3TransformCoord(&out, &p, &m);
  *x = out.x;
  *y = out.y;
}

// Only two opposite corners are transformed, so this is the frame's screen box only while the
// matrix keeps the axes upright.
FloatRect CFrameAppearance::GetRect(const appearance_param_t& param) {
  FloatRect r{0, 0, width, height};
  TransformPoint(param, &r.left, &r.top);
  TransformPoint(param, &r.right, &r.bottom);
  return r;
}

// --- skin files ---

const std::array<std::int32_t, 16>& FrameMetrics() {
  da::Metrics& m = da::metrics();
  if (m.loaded) return m.values;
  // Set before the load, so a missing or wrong-sized file is tried and logged once, then answered
  // with zeros.
  m.loaded = true;
  m.values.fill(0);
  const char* path = GetFilePath(CurrentDataPathTable, 5, "mainFrame");
  std::uint32_t size = 0;
  void* data = path ? LoadFileA(path, &size) : nullptr;
  if (!data) return m.values;
  if (size != 64) {
    LogPrintf("error: mainFrame size error. %d != %d", 64, static_cast<int>(size));
  } else {
    const auto* b = static_cast<const unsigned char*>(data);
    for (int i = 0; i < 16; ++i) {
      // Assembles little-endian bytes whatever the host's order: FC FF FF FF becomes -4. The top
      // byte is widened to unsigned first, as shifting it into the sign bit of an int would
      // overflow.
      const std::uint32_t u = b[i * 4] | (b[i * 4 + 1] << 8) | (b[i * 4 + 2] << 16) |
                              (static_cast<std::uint32_t>(b[i * 4 + 3]) << 24);
      m.values[i] = static_cast<std::int32_t>(u);
    }
  }
  sys::LocalFree(data);
  return m.values;
}

// Existing frames keep the pictures they hold, but read the reloaded metrics at their next
// Refresh.
void ResetFrameSkinForTest() {
  da::metrics() = da::Metrics{};
  for (auto& e : da::pictures()) e.texture.reset();
}

std::shared_ptr<D3DTexture> GetFrameTexture(int i) {
  if (i < 0 || i > 5) return {};
  da::PictureEntry& entry = da::pictures()[static_cast<std::size_t>(i)];
  if (auto held = entry.texture.lock()) return held;
  const std::string name = "frame" + std::to_string(i);
  const char* path = GetFilePath(CurrentDataPathTable, 18, name.c_str());
  if (!path) return {};
  D3DTexture* texture = nullptr;
  HRESULT hr;
  {
    // Held across the change of the global TextureLoadDivisor, the load and the restore, so that
    // holders of this lock don't see the temporary value.
    std::lock_guard<std::recursive_mutex> lock(ResourceLock());
    const int saved = TextureLoadDivisor;
    TextureLoadDivisor = 1;
    hr = GetTexture(path, &texture, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
    TextureLoadDivisor = saved < 1 ? 1 : saved;
  }
  if (FAILED(hr) || !texture) return {};
  // From here the shared pointer owns the texture, and the last frame to let go releases it.
  std::shared_ptr<D3DTexture> held(texture, smart_ptr::releaser_t{});
  entry.texture = held;
  return held;
}

// --- QuadBatch ---

void QuadBatch::AddQuad(int x0, int y0, int x1, int y1, float u0, float v0, float u1, float v1) {
  // Direct3D 9 puts pixel centres at whole coordinates, so the half-pixel shift lines texels up
  // with pixels.
  const float l = x0 - 0.5f, t = y0 - 0.5f, r = x1 - 0.5f, b = y1 - 0.5f;
  local.push_back({l, t, 0});
  local.push_back({r, t, 0});
  local.push_back({r, b, 0});
  local.push_back({l, b, 0});
  drawn.push_back({l, t, 0, 1, 0xffffffffu, u0, v0});
  drawn.push_back({r, t, 0, 1, 0xffffffffu, u1, v0});
  drawn.push_back({r, b, 0, 1, 0xffffffffu, u1, v1});
  drawn.push_back({l, b, 0, 1, 0xffffffffu, u0, v1});
  // Each quad owns four consecutive vertices, so the second one gets indices 4, 5, 6, 6, 7, 4.
  // Sixteen-bit indices limit a batch to 16384 quads.
  const auto base = static_cast<std::uint16_t>(count * 4);
  for (int k : {0, 1, 2, 2, 3, 0}) indices.push_back(static_cast<std::uint16_t>(base + k));
  ++count;
}

// Relies on the caller for the vertex format and sampler states, and leaves its texture bound to
// stage 0. The negated comparison also rejects a NaN opacity.
void QuadBatch::Draw(IDirect3DDevice9* device, const appearance_param_t& param) {
  if (!device || count == 0 || !(param.aux_factor > 0.0f) || !texture || !texture->texture) return;
  device->SetTexture(0, texture->texture);
  const D3DXMATRIX& m = da::ParamMatrix(param);
  const bool identity = da::IsIdentity(m);
  // Starts from the untouched local positions each time, so a moved frame needs no Refresh and
  // rounding errors don't add up.
  for (std::size_t i = 0; i < local.size(); ++i) {
    D3DXVECTOR3 p = local[i];
    if (!identity) D3DXVec3TransformCoord(&p, &local[i], &m);
    drawn[i].x = p.x;
    drawn[i].y = p.y;
  }
  FillVertexOpacity(param.aux_factor, drawn.data(), static_cast<int>(drawn.size()));
  device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(drawn.size()),
                                 static_cast<UINT>(count * 2), indices.data(), D3DFMT_INDEX16, drawn.data(),
                                 sizeof(ScreenVertex));
}

// --- CStandardFrameAppearance ---

CStandardFrameAppearance::CStandardFrameAppearance(float w, float h) : CFrameAppearance(w, h) {
  background.texture = GetFrameTexture(0);
  sides.texture = GetFrameTexture(1);
  top_bottom.texture = GetFrameTexture(2);
  corners.texture = GetFrameTexture(3);
}

CStandardFrameAppearance::~CStandardFrameAppearance() = default;

// Takes an override first, then a non-zero metric, then half a picture's size, in unscaled units.
// INT_MIN marks an unset override, so an override of 0 counts while a metric of 0 does not.
void CStandardFrameAppearance::CornerSize(float* cx, float* cy) const {
  const auto& m = FrameMetrics();
  bool has_x = true, has_y = true;
  float x = 0, y = 0;
  if (corner_override[0] != INT_MIN) x = static_cast<float>(corner_override[0]);
  else if (m[0] != 0) x = static_cast<float>(m[0]);
  else has_x = false;
  if (corner_override[1] != INT_MIN) y = static_cast<float>(corner_override[1]);
  else if (m[1] != 0) y = static_cast<float>(m[1]);
  else has_y = false;
  const D3DTexture* f3 = corners.texture.get();
  if (!has_x) {
    if (f3) x = f3->sourceWidth / 2.0f;
    else if (sides.texture) x = sides.texture->sourceWidth / 2.0f;
  }
  if (!has_y) {
    if (f3) y = f3->sourceHeight / 2.0f;
    else if (top_bottom.texture) y = top_bottom.texture->sourceHeight / 2.0f;
  }
  *cx = x;
  *cy = y;
}

// Tells how far the frame reaches beyond the content, in scaled pixels. Corner 16, margin 4 and
// scale 1.5 give 12 * 1.5 = 18 at the right and bottom, 17 at the left and top. Unlike a corner
// metric, a margin metric of 0 is used as it is.
void CStandardFrameAppearance::Insets(float* l, float* t, float* r, float* b) const {
  const auto& m = FrameMetrics();
  float cx, cy;
  CornerSize(&cx, &cy);
  auto margin = [&](int i) {
    return static_cast<float>(margin_override[i] != INT_MIN ? margin_override[i] : m[2 + i]);
  };
  *l = (cx - margin(0)) * scale - 1;
  *t = (cy - margin(1)) * scale - 1;
  *r = (cx - margin(2)) * scale;
  *b = (cy - margin(3)) * scale;
}

FloatRect CStandardFrameAppearance::GetOuterRect(const appearance_param_t& param) {
  float l, t, r, b;
  Insets(&l, &t, &r, &b);
  FloatRect out{-l, -t, width + r, height + b};
  TransformPoint(param, &out.left, &out.top);
  TransformPoint(param, &out.right, &out.bottom);
  return out;
}

// Reads size, scale and overrides as they are now. Writing an override field does not set dirty,
// so whoever changes one must do so for the quads to follow.
void CStandardFrameAppearance::Refresh() {
  background.Clear();
  sides.Clear();
  top_bottom.Clear();
  corners.Clear();
  const int W = da::Round(width), H = da::Round(height);
  float L, T, R, B;
  Insets(&L, &T, &R, &B);
  const auto& m = FrameMetrics();
  // Without an override or metric, each part below falls back to half of its own picture, whereas
  // CornerSize prefers the corners picture.
  const bool has_cx = corner_override[0] != INT_MIN || m[0] != 0;
  const bool has_cy = corner_override[1] != INT_MIN || m[1] != 0;
  const float set_cx = corner_override[0] != INT_MIN ? corner_override[0] : static_cast<float>(m[0]);
  const float set_cy = corner_override[1] != INT_MIN ? corner_override[1] : static_cast<float>(m[1]);

  if (const D3DTexture* t0 = background.texture.get(); t0 && t0->sourceWidth && t0->sourceHeight) {
    const float bw = W + R + L, bh = H + B + T;
    if (bw > 0 && bh > 0) {
      // Int truncates toward zero, so L = 17 gives Int(-16.5) = -16. The far edge is measured from
      // this snapped start: with W = 200 and R = 18, bw is 235 and x1 is 219.
      const int x0 = da::Int(-L + 0.5f), y0 = da::Int(-T + 0.5f);
      const int x1 = da::Int(x0 + bw + 0.5f), y1 = da::Int(y0 + bh + 0.5f);
      // Coordinates above 1 tile the picture, enlarged by scale: 235 pixels at scale 1.5 over a
      // 64-texel picture give 2.45 repeats.
      background.AddQuad(x0, y0, x1, y1, 0, 0, bw / (scale * t0->sourceWidth), bh / (scale * t0->sourceHeight));
    }
  }
  if (const D3DTexture* t1 = sides.texture.get(); t1 && t1->sourceWidth && t1->sourceHeight && H > 0) {
    const float pw = static_cast<float>(t1->sourceWidth), ph = static_cast<float>(t1->sourceHeight);
    const float g = has_cx ? set_cx : pw / 2;
    const float th = g * scale, u = g / pw;
    // The picture holds the left strip at its left edge and the right strip at its right edge. For
    // th = 24 and W = 200 the strips span -23 to 1 and 200 to 224.
    for (int k = 0; k < 2; ++k) {
      const float ax = k ? static_cast<float>(W) : 0.0f, ay = 0.0f;
      const int x0 = da::Int((k - 1) * th + ax + 0.5f);
      // Starts one pixel down, where a top corner of whole height ends: Int(-24 + 0.5) + 24 = 1.
      const int y0 = da::Int(ay + 0.5f) + 1;
      const int x1 = da::Int(th + x0 + 0.5f);
      const int y1 = da::Int(da::Int(ay + 0.5f) + H + 0.5f);
      const float u0 = (1 - u) * k;
      // Lengthwise the picture repeats at its own size, without scale: H = 100 over 32 texels
      // gives 3.125.
      sides.AddQuad(x0, y0, x1, y1, u0, 0, u0 + u, H / ph);
    }
  }
  if (const D3DTexture* t2 = top_bottom.texture.get(); t2 && t2->sourceWidth && t2->sourceHeight && W > 0) {
    const float pw = static_cast<float>(t2->sourceWidth), ph = static_cast<float>(t2->sourceHeight);
    const float g = has_cy ? set_cy : ph / 2;
    const float th = g * scale, v = g / ph;
    // Same scheme as the sides with the axes swapped: k = 0 lies above the content, k = 1 below
    // it.
    for (int k = 0; k < 2; ++k) {
      const float ax = 0.0f, ay = k ? static_cast<float>(H) : 0.0f;
      const int x0 = da::Int(ax + 0.5f) + 1;
      const int y0 = da::Int((k - 1) * th + ay + 0.5f);
      const int x1 = da::Int(da::Int(ax + 0.5f) + W + 0.5f);
      const int y1 = da::Int(th + y0 + 0.5f);
      const float v0 = (1 - v) * k;
      top_bottom.AddQuad(x0, y0, x1, y1, 0, v0, W / pw, v0 + v);
    }
  }
  if (const D3DTexture* t3 = corners.texture.get(); t3 && t3->sourceWidth && t3->sourceHeight) {
    const float pw = static_cast<float>(t3->sourceWidth), ph = static_cast<float>(t3->sourceHeight);
    const float cw = has_cx ? set_cx : pw / 2, ch = has_cy ? set_cy : ph / 2;
    const float E = scale * cw, F = scale * ch, tu = cw / pw, tv = ch / ph;
    const int order[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // A picks left or right and Bk top or bottom, both for the position and for the matching edge
    // of the picture. A 16-texel corner of a 32-texel picture takes 0 to 0.5 or 0.5 to 1.
    for (const auto& ab : order) {
      const int A = ab[0], Bk = ab[1];
      const float ax = A ? static_cast<float>(W) : 0.0f, ay = Bk ? static_cast<float>(H) : 0.0f;
      const int x0 = da::Int((A - 1) * E + ax + 0.5f), y0 = da::Int((Bk - 1) * F + ay + 0.5f);
      const int x1 = da::Int(E + x0 + 0.5f), y1 = da::Int(F + y0 + 0.5f);
      const float u0 = (1 - tu) * A, v0 = (1 - tv) * Bk;
      corners.AddQuad(x0, y0, x1, y1, u0, v0, u0 + tu, v0 + tv);
    }
  }
}

void CStandardFrameAppearance::Draw(const appearance_param_t& in) {
  IDirect3DDevice9* device = WidgetDevice();
  if (!device) return;
  appearance_param_t param = in;
  if (alpha != 1.0f) {
    param.aux_factor = in.aux_factor * alpha;
    param.moved();
  }
  DWORD addr_u = 0, addr_v = 0;
  const bool u_ok = SUCCEEDED(device->GetSamplerState(0, D3DSAMP_ADDRESSU, &addr_u));
  const bool v_ok = SUCCEEDED(device->GetSamplerState(0, D3DSAMP_ADDRESSV, &addr_v));
  // The tiled parts use coordinates above 1 and need wrapping. The old modes are put back at the
  // end only if they could be read.
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  device->SetFVF(kScreenVertexFvf);
  // At a combined scale of 1 texels meet pixels one to one, so point sampling keeps the edges
  // sharp.
  const bool linear = param.scale * scale != 1.0f;

  // Must come before the frame's own quads, since the backdrop is made from what the screen
  // already shows and the frame lies over it.
  if (bokeh && !stencil_phase) {
    // Stays empty when the background is invisible; bokeh_t::Draw then returns without drawing.
    FloatRect box{0, 0, 0, 0};
    if (background.count > 0 && param.aux_factor > 0) {
      float minx = 1e30f, miny = 1e30f, maxx = -1e30f, maxy = -1e30f;
      // Takes every vertex, so the box also encloses a rotated background.
      for (const D3DXVECTOR3& p : background.local) {
        float x = p.x, y = p.y;
        TransformPoint(param, &x, &y);
        minx = std::min(minx, x), miny = std::min(miny, y);
        maxx = std::max(maxx, x), maxy = std::max(maxy, y);
      }
      box = {std::floor(minx), std::floor(miny), std::ceil(maxx), std::ceil(maxy)};
    }
    last_bokeh_rect = box;
    // Kept between draws because the slot holds the backdrop's cached picture.
    if (!bokeh_slot) bokeh_slot = std::make_shared<bokeh_t>();
    bokeh_slot->Draw(box.left, box.top, box.right, box.bottom, param.aux_factor);
  }

  // Drawn outside the filter scope, so the background uses the filter the caller has set.
  background.Draw(device, param);
  {
    SamplerFilterScope filter(linear ? D3DTEXF_LINEAR : D3DTEXF_POINT, device);
    sides.Draw(device, param);
    top_bottom.Draw(device, param);
    corners.Draw(device, param);
  }
  if (u_ok) device->SetSamplerState(0, D3DSAMP_ADDRESSU, addr_u);
  if (v_ok) device->SetSamplerState(0, D3DSAMP_ADDRESSV, addr_v);
}

void RefreshAndDraw(CAppearance& appearance, const appearance_param_t& param) {
  if (appearance.dirty) {
    // Cleared before Refresh, so a Refresh that marks the appearance dirty again gets another
    // rebuild on the next call.
    appearance.dirty = false;
    appearance.Refresh();
  }
  appearance.Draw(param);
}

}  // namespace menu2

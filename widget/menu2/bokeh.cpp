#include "widget/menu2/bokeh.h"

#include "render/render_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/error_text.h"
#include "platform/log.h"
#include "render/d3d_app.h"
#include "sys/gfx/direct3d.h"
#include "widget/menu2/draw_state.h"

namespace menu2 {

namespace detail_bokeh {

std::weak_ptr<bokeh_t::shared_t>& shared_weak() {
  static std::weak_ptr<bokeh_t::shared_t> weak;
  return weak;
}

void OnReset(int /*phase*/, int /*ok*/, void* context) {
  auto* s = static_cast<bokeh_t::shared_t*>(context);
  s->texture.reset();
  s->dirty = true;
  s->neededHalfWidth = 0;
  s->neededHalfHeight = 0;
}

struct Tap {
  float dx, dy;
  std::uint32_t colour;
};

struct Taps {
  bool built = false;
  Tap taps[9];
  ScreenVertex vertices[54];
};
Taps& taps() {
  static Taps t;
  return t;
}

float DisplayScale() {
  if (g_d3dApp && g_d3dApp->present.BackBufferWidth && g_d3dApp->present.BackBufferHeight) {
    return static_cast<float>(
        std::min(g_d3dApp->present.BackBufferWidth / 1280.0, g_d3dApp->present.BackBufferHeight / 720.0));
  }
  return 1.0f;
}

int& scissor_caps() {
  static int caps = -1;  // unknown
  return caps;
}

std::uint64_t& tap_passes() {
  static std::uint64_t passes = 0;
  return passes;
}

std::uint64_t& read_backs() {
  static std::uint64_t reads = 0;
  return reads;
}

// Releases a texture only while the rendering layer still lists it (a
// device's end releases every texture).
struct listed_releaser_t {
  void operator()(D3DTexture* t) const {
    if (t) ReleaseListedTexture(t);
  }
};
using texture_ptr = std::unique_ptr<D3DTexture, listed_releaser_t>;

texture_ptr MakeTexture(UINT width, UINT height, DWORD usage, D3DFORMAT format, D3DPOOL pool, const char* name) {
  D3DTexture* t = nullptr;
  if (SUCCEEDED(CreateBlankTexture(&t, width, height, usage, format, pool)) && t && t->Texture2D()) {
    t->SetName(name);
    return texture_ptr(t);
  }
  if (t) t->Release();
  return nullptr;
}

class SurfaceRef {
 public:
  explicit SurfaceRef(IDirect3DSurface9* s) : s_(s) {}
  ~SurfaceRef() {
    if (s_) s_->Release();
  }
  SurfaceRef(const SurfaceRef&) = delete;
  SurfaceRef& operator=(const SurfaceRef&) = delete;

 private:
  IDirect3DSurface9* s_;
};

IDirect3DSurface9* TopLevel(D3DTexture* t) {
  IDirect3DSurface9* s = nullptr;
  if (!t || !t->Texture2D() || FAILED(t->Texture2D()->GetSurfaceLevel(0, &s))) return nullptr;
  return s;
}

// The screen under the rectangle, squeezed into the shared texture.
void CopySource(IDirect3DDevice9* device, IDirect3DSurface9* back, const RECT& S, bokeh_t::shared_t& s,
                const RECT& D) {
  IDirect3DSurface9* target = nullptr;
  if (SUCCEEDED(s.texture->Texture2D()->GetSurfaceLevel(0, &target)) && target) {
    device->StretchRect(back, &S, target, &D, D3DTEXF_LINEAR);
    target->Release();
  }
  ++s.copies;
}

// The part of the squeeze of S into D that the taps over the screen span
// [lo, hi) of one axis read: source [from0, from1) into texels [to0, to1).
// The spans start and end where a whole number of texels meets a whole
// number of pixels, so each texel is filtered from the same place as in the
// whole copy.
void SqueezedSpan(int s0, int sn, int dn, int lo, int hi, int reach, int* from0, int* from1, int* to0,
                  int* to1) {
  int a = sn, b = dn;
  while (b) {
    const int t = a % b;
    a = b;
    b = t;
  }
  const int q = dn / a, p = sn / a;  // q texels stand for p pixels
  const double r = static_cast<double>(sn) / dn;
  int u0 = static_cast<int>(std::floor((lo - s0 - reach) / r)) - 2;
  int u1 = static_cast<int>(std::ceil((hi - s0 + reach) / r)) + 2;
  u0 = std::max(0, u0 / q * q);
  u1 = std::min(dn, (u1 + q - 1) / q * q);
  if (u1 <= u0) u0 = 0, u1 = dn;
  *to0 = u0;
  *to1 = u1;
  *from0 = s0 + u0 / q * p;
  *from1 = s0 + u1 / q * p;
}

// Copies again only the part of S that reaches the screen rectangle `part`
// through the taps (the rest of the shared texture holds this S already).
void CopySourcePart(IDirect3DDevice9* device, IDirect3DSurface9* back, const RECT& S, bokeh_t::shared_t& s,
                    const RECT& D, const RECT& part, int reach) {
  RECT from{}, to{};
  int f0, f1, t0, t1;
  SqueezedSpan(S.left, S.right - S.left, D.right, part.left, part.right, reach, &f0, &f1, &t0, &t1);
  from.left = f0, from.right = f1, to.left = t0, to.right = t1;
  SqueezedSpan(S.top, S.bottom - S.top, D.bottom, part.top, part.bottom, reach, &f0, &f1, &t0, &t1);
  from.top = f0, from.bottom = f1, to.top = t0, to.bottom = t1;
  IDirect3DSurface9* target = nullptr;
  if (SUCCEEDED(s.texture->Texture2D()->GetSurfaceLevel(0, &target)) && target) {
    device->StretchRect(back, &from, target, &to, D3DTEXF_LINEAR);
    target->Release();
  }
  ++s.copies;
}

// The nine taps over S, moved by (-dx, -dy).
void FillTaps(Taps& tp, const RECT& S, const RECT& D, int tw, int th, float opacity, int dx, int dy) {
  const float ql = S.left - dx - 0.5f, qt = S.top - dy - 0.5f, qr = S.right - dx - 0.5f,
              qb = S.bottom - dy - 0.5f;
  const float u1 = static_cast<float>(D.right) / tw, v1 = static_cast<float>(D.bottom) / th;
  const float corner[6][4] = {{ql, qt, 0, 0},   {qr, qt, u1, 0}, {qr, qb, u1, v1},
                              {ql, qt, 0, 0},   {qr, qb, u1, v1}, {ql, qb, 0, v1}};
  for (int i = 0; i < 9; ++i) {
    const Tap& tap = tp.taps[i];
    const double alpha = std::trunc((tap.colour >> 24) * static_cast<double>(opacity));
    const std::uint32_t ab = alpha > 255 ? 255u : alpha > 0 ? static_cast<std::uint32_t>(alpha) : 0u;
    const std::uint32_t colour = (ab << 24) | (tap.colour & 0x00FFFFFFu);
    for (int k = 0; k < 6; ++k) {
      ScreenVertex& v = tp.vertices[i * 6 + k];
      v.x = corner[k][0] + tap.dx;
      v.y = corner[k][1] + tap.dy;
      v.z = 0;
      v.rhw = 1.0f;
      v.colour = colour;
      v.u = corner[k][2];
      v.v = corner[k][3];
    }
  }
}

struct Mode {
  bool intoPicture = false;  // every channel written, no stencil test
  bool copy = false;         // point sampling, no blending
  bool alphaOnly = false;    // with intoPicture: the alpha channel alone written
};

// Draws textured screen quads with the backdrop's states, clipped to `clip`
// when `scissor`; every state it sets is put back.
HRESULT DrawQuads(IDirect3DDevice9* device, const ScreenVertex* vertices, UINT primitives,
                  IDirect3DBaseTexture9* texture, const RECT& clip, bool scissor, Mode mode) {
  HRESULT hr;
  SamplerFilterScope filter(mode.copy ? D3DTEXF_POINT : D3DTEXF_LINEAR, device);
  // The taps' alphas (255, 63, 31) weigh the shifted copies.
  const varune::graphic::modulated_stage_guard_t stage;
  struct Saved {
    bool sampler;
    DWORD type, value;
    bool ok;
  };
  Saved saved[20];
  int n = 0;
  auto set_sampler = [&](DWORD type, DWORD value) {
    Saved& e = saved[n++];
    e.sampler = true;
    e.type = type;
    e.value = 0;
    e.ok = SUCCEEDED(device->GetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(type), &e.value));
    device->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(type), value);
  };
  auto set_render = [&](DWORD type, DWORD value) {
    Saved& e = saved[n++];
    e.sampler = false;
    e.type = type;
    e.value = 0;
    e.ok = SUCCEEDED(device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(type), &e.value));
    device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(type), value);
  };
  set_sampler(D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  set_sampler(D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  // One level is sampled, at or above its size: no level of detail to work
  // out per pixel.
  set_sampler(D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  set_render(D3DRS_CULLMODE, D3DCULL_NONE);
  set_render(D3DRS_LIGHTING, FALSE);
  set_render(D3DRS_ZENABLE, D3DZB_FALSE);
  set_render(D3DRS_ZWRITEENABLE, FALSE);
  set_render(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  set_render(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  set_render(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  set_render(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  set_render(D3DRS_ALPHABLENDENABLE, mode.copy ? FALSE : TRUE);
  set_render(D3DRS_ALPHATESTENABLE, FALSE);
  set_render(D3DRS_SCISSORTESTENABLE, scissor ? TRUE : FALSE);
  if (mode.intoPicture) {
    set_render(D3DRS_STENCILENABLE, FALSE);
    set_render(D3DRS_COLORWRITEENABLE, mode.alphaOnly ? DWORD{D3DCOLORWRITEENABLE_ALPHA} : DWORD{0xF});
  }
  DWORD fvf = 0;
  const bool fvf_ok = SUCCEEDED(device->GetFVF(&fvf));
  device->SetFVF(kScreenVertexFvf);
  IDirect3DBaseTexture9* old_texture = nullptr;
  const bool texture_ok = SUCCEEDED(device->GetTexture(0, &old_texture));
  const HRESULT set = device->SetTexture(0, texture);
  if (FAILED(set)) LogPrintf("%s: %s", "D3D_SetTexture", GetErrorText(static_cast<std::uint32_t>(set)));
  if (scissor) {
    RECT old_scissor{};
    const bool scissor_ok = SUCCEEDED(device->GetScissorRect(&old_scissor));
    device->SetScissorRect(&clip);
    hr = device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, primitives, vertices, sizeof(ScreenVertex));
    if (scissor_ok) device->SetScissorRect(&old_scissor);
  } else {
    hr = device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, primitives, vertices, sizeof(ScreenVertex));
  }
  if (texture_ok) device->SetTexture(0, old_texture);
  if (old_texture) old_texture->Release();
  if (fvf_ok) device->SetFVF(fvf);
  for (int i = n - 1; i >= 0; --i) {
    const Saved& e = saved[i];
    if (!e.ok) continue;
    if (e.sampler) {
      device->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(e.type), e.value);
    } else {
      device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(e.type), e.value);
    }
  }
  return hr;
}

// True when a textured screen quad drawn with the backdrop's states would
// put its texels on the screen unchanged: no stencil test, every channel
// written, no fog or sRGB reads or writes, stage 0's coordinates and result
// as given and no second stage.
bool PlainCopyState(IDirect3DDevice9* device) {
  DWORD v = 0;
  auto render = [&](D3DRENDERSTATETYPE type, DWORD want) {
    return SUCCEEDED(device->GetRenderState(type, &v)) && v == want;
  };
  auto stage = [&](DWORD n, D3DTEXTURESTAGESTATETYPE type, DWORD want) {
    return SUCCEEDED(device->GetTextureStageState(n, type, &v)) && v == want;
  };
  return render(D3DRS_STENCILENABLE, FALSE) && render(D3DRS_COLORWRITEENABLE, 0xF) && render(D3DRS_FOGENABLE, FALSE) &&
         render(D3DRS_SRGBWRITEENABLE, FALSE) &&
         SUCCEEDED(device->GetSamplerState(0, D3DSAMP_SRGBTEXTURE, &v)) && v == FALSE &&
         stage(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE) &&
         stage(0, D3DTSS_TEXCOORDINDEX, 0) && stage(0, D3DTSS_RESULTARG, D3DTA_CURRENT) &&
         stage(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
}

// What the kept picture was made from, besides the screen under it.
struct Key {
  RECT S{}, C{};
  float opacity = 0;
  int tw = 0, th = 0;
  bool operator==(const Key& o) const {
    auto same = [](const RECT& a, const RECT& b) {
      return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    return same(S, o.S) && same(C, o.C) && opacity == o.opacity && tw == o.tw && th == o.th;
  }
};

enum class Seen { Failed, Same, Changed };

}  // namespace detail_bokeh

// A backdrop's kept picture and the copy of the screen it was made from.
struct bokeh_t::cache_t {
  detail_bokeh::texture_ptr picture;   // the taps over the rectangle
  detail_bokeh::texture_ptr staging;   // the screen under S (unless S is all of it)
  detail_bokeh::texture_ptr readback;  // the same in system memory
  std::vector<std::uint32_t> seen;     // its pixels as last read
  RECT changed{};                      // where they changed at the last read, relative to S
  std::uint64_t copiesAfter = 0;       // the shared copies' count after this one's last copy
  const void* copiedInto = nullptr;    // the shared texture it went into
  detail_bokeh::Key key;
  // The device's signature of the back buffer when `seen` was read (see
  // sys::gfx::BackBufferSignature), while signatureKnown.
  std::uint64_t signature = 0;
  bool signatureKnown = false;
  bool valid = false;
  int remadeRunning = 0;  // remade in that many frames running
  bool moving = false;
  unsigned movingFrames = 0;

  // Reads the screen under S and tells whether it is what was read last.
  detail_bokeh::Seen Read(IDirect3DDevice9* device, IDirect3DSurface9* back, const D3DSURFACE_DESC& desc,
                          const RECT& S) {
    using namespace detail_bokeh;
    const UINT w = static_cast<UINT>(S.right - S.left), h = static_cast<UINT>(S.bottom - S.top);
    const bool whole = w == desc.Width && h == desc.Height;
    auto fits = [&](const texture_ptr& t) { return t && t->width == w && t->height == h && t->format == desc.Format; };
    if (!whole && !fits(staging)) {
      staging = MakeTexture(w, h, D3DUSAGE_RENDERTARGET, desc.Format, D3DPOOL_DEFAULT, "Bokeh screen");
      if (!staging) return Seen::Failed;
    }
    if (!fits(readback)) {
      readback = MakeTexture(w, h, 0, desc.Format, D3DPOOL_SYSTEMMEM, "Bokeh screen read");
      if (!readback) return Seen::Failed;
    }
    IDirect3DSurface9* to = TopLevel(readback.get());
    if (!to) return Seen::Failed;
    ++read_backs();
    const SurfaceRef to_ref(to);
    HRESULT hr;
    if (whole) {
      hr = device->GetRenderTargetData(back, to);
    } else {
      IDirect3DSurface9* copy = TopLevel(staging.get());
      if (!copy) return Seen::Failed;
      const SurfaceRef copy_ref(copy);
      hr = device->StretchRect(back, &S, copy, nullptr, D3DTEXF_NONE);
      if (SUCCEEDED(hr)) hr = device->GetRenderTargetData(copy, to);
    }
    D3DLOCKED_RECT locked{};
    if (FAILED(hr) || FAILED(to->LockRect(&locked, nullptr, D3DLOCK_READONLY)) || !locked.pBits) {
      return Seen::Failed;
    }
    const bool had = seen.size() == static_cast<std::size_t>(w) * h;
    if (!had) seen.assign(static_cast<std::size_t>(w) * h, 0);
    // The changed pixels' bounds, relative to S (empty when none changed).
    changed = RECT{static_cast<LONG>(w), static_cast<LONG>(h), 0, 0};
    for (UINT y = 0; y < h; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(locked.pBits) +
                                                               static_cast<std::ptrdiff_t>(y) * locked.Pitch);
      std::uint32_t* kept = seen.data() + static_cast<std::size_t>(y) * w;
      if (had && std::memcmp(row, kept, w * 4u) == 0) continue;
      UINT first = 0, last = w;
      if (had) {
        while (row[first] == kept[first]) ++first;
        while (row[last - 1] == kept[last - 1]) --last;
      }
      changed.left = std::min(changed.left, static_cast<LONG>(first));
      changed.right = std::max(changed.right, static_cast<LONG>(last));
      changed.top = std::min(changed.top, static_cast<LONG>(y));
      changed.bottom = static_cast<LONG>(y + 1);
      std::memcpy(kept + first, row + first, (last - first) * 4u);
    }
    to->UnlockRect();
    if (!had) changed = RECT{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
    return changed.right > changed.left ? Seen::Changed : Seen::Same;
  }
};

namespace detail_bokeh {

}  // namespace detail_bokeh

bokeh_t::shared_t::shared_t() { AddDeviceResetCallback(detail_bokeh::OnReset, this); }

bokeh_t::shared_t::~shared_t() {
  RemoveDeviceResetCallback(detail_bokeh::OnReset, this);
  texture.reset();
}

bokeh_t::bokeh_t() {
  shared = detail_bokeh::shared_weak().lock();
  if (!shared) {
    shared = std::make_shared<shared_t>();
    detail_bokeh::shared_weak() = shared;
  }
  sharedRaw = shared.get();
  AddDeviceResetCallback(&bokeh_t::OnReset, this);
  sys::gfx::WantBackBufferSignature(true);
}

bokeh_t::~bokeh_t() {
  sys::gfx::WantBackBufferSignature(false);
  RemoveDeviceResetCallback(&bokeh_t::OnReset, this);
}

void bokeh_t::OnReset(int /*phase*/, int /*ok*/, void* context) { static_cast<bokeh_t*>(context)->cache_.reset(); }

std::uint64_t bokeh_t::TapPasses() { return detail_bokeh::tap_passes(); }

std::uint64_t bokeh_t::ReadBacks() { return detail_bokeh::read_backs(); }

bokeh_t::shared_t* bokeh_t::Shared() { return detail_bokeh::shared_weak().lock().get(); }

bool bokeh_t::ensure(std::shared_ptr<bokeh_t>& slot, int left, int top, int right, int bottom, float opacity) {
  if (!slot) slot = std::make_shared<bokeh_t>();
  return slot->Draw(static_cast<float>(left), static_cast<float>(top), static_cast<float>(right),
                    static_cast<float>(bottom), opacity);
}

bool bokeh_t::Draw(float left, float top, float right, float bottom, float opacity) {
  using namespace detail_bokeh;
  IDirect3DDevice9* device = WidgetDevice();
  if (!device) return false;
  IDirect3DSurface9* back = nullptr;
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) return false;
  const SurfaceRef back_ref(back);
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  const int W = static_cast<int>(desc.Width), H = static_cast<int>(desc.Height);
  const int rl = static_cast<int>(left), rt = static_cast<int>(top), rr = static_cast<int>(right),
            rb = static_cast<int>(bottom);
  const int L = std::max(rl, 0), T = std::max(rt, 0), R = std::min(rr, W), B = std::min(rb, H);
  const int hw = (R - L) / 2, hh = (B - T) / 2;
  if (hw <= 0 || hh <= 0) return false;
  shared_t& s = *sharedRaw;
  if (!s.dirty && (s.neededHalfWidth < hw || s.neededHalfHeight < hh)) {
    s.neededHalfWidth = std::max(s.neededHalfWidth, hw);
    s.neededHalfHeight = std::max(s.neededHalfHeight, hh);
    if (s.texture) {
      s.dirty = static_cast<int>(s.texture->width) < hw || static_cast<int>(s.texture->height) < hh;
    }
  }
  if (s.dirty) {
    s.texture.reset();
    s.dirty = false;
    s.neededHalfWidth = hw;
    s.neededHalfHeight = hh;
    int size = 512;
    while (size < std::max(hw, hh)) size *= 2;
    for (; size >= 32; size /= 2) {
      D3DTexture* t = nullptr;
      if (SUCCEEDED(CreateBlankTexture(&t, static_cast<UINT>(size), static_cast<UINT>(size), D3DUSAGE_RENDERTARGET,
                                       D3DFMT_UNKNOWN, D3DPOOL_DEFAULT)) &&
          t) {
        t->SetName("Bokeh");
        s.texture.reset(t, smart_ptr::releaser_t{});
        break;
      }
      if (t) t->Release();
    }
  }
  if (!s.texture || !s.texture->Texture2D()) return false;
  const float scale = DisplayScale();
  if (scissor_caps() < 0) {
    scissor_caps() = g_d3dApp && (g_d3dApp->caps.RasterCaps & D3DPRASTERCAPS_SCISSORTEST) ? 1 : 0;
  }
  const bool scissor = scissor_caps() == 1;
  const int m = scissor ? static_cast<int>(std::ceil(4 * scale)) : static_cast<int>(std::floor(-4 * scale));
  const RECT S{std::max(rl - m, 0), std::max(rt - m, 0), std::min(rr + m, W), std::min(rb + m, H)};
  const int tw = static_cast<int>(s.texture->width), th = static_cast<int>(s.texture->height);
  const RECT D{0, 0, std::min(S.right - S.left, tw), std::min(S.bottom - S.top, th)};
  const RECT C{L, T, R, B};

  Taps& tp = taps();
  if (!tp.built) {
    tp.built = true;
    const float a = 1.25f * scale, b = 2.5f * scale;
    const Tap table[9] = {{0, 0, 0xFFB2B2B2u},  {-a, -a, 0x3FFFFFFFu}, {a, -a, 0x3FFFFFFFu},
                          {-a, a, 0x3FFFFFFFu}, {a, a, 0x3FFFFFFFu},   {0, -b, 0x1FFFFFFFu},
                          {0, b, 0x1FFFFFFFu},  {-b, 0, 0x1FFFFFFFu},  {b, 0, 0x1FFFFFFFu}};
    std::copy(table, table + 9, tp.taps);
    for (ScreenVertex& v : tp.vertices) v.rhw = 1.0f;
  }

  // The kept picture stands in for the taps where it can be drawn the same
  // way: clipped to the rectangle, on the back buffer itself, 32-bit pixels.
  bool keep = scissor && (desc.Format == D3DFMT_X8R8G8B8 || desc.Format == D3DFMT_A8R8G8B8);
  if (keep) {
    IDirect3DSurface9* current = nullptr;
    keep = SUCCEEDED(device->GetRenderTarget(0, &current)) && current == back;
    if (current) current->Release();
    D3DVIEWPORT9 view{};
    keep = keep && SUCCEEDED(device->GetViewport(&view)) && static_cast<int>(view.X) <= L &&
           static_cast<int>(view.Y) <= T && static_cast<int>(view.X + view.Width) >= R &&
           static_cast<int>(view.Y + view.Height) >= B;
  }
  const auto taps_on_screen = [&] {
    CopySource(device, back, S, s, D);
    FillTaps(tp, S, D, tw, th, opacity, 0, 0);
    ++tap_passes();
    return SUCCEEDED(DrawQuads(device, tp.vertices, 18, s.texture->texture, C, scissor, {}));
  };
  if (!keep) {
    cache_.reset();
    return taps_on_screen();
  }

  if (!cache_) cache_ = std::make_unique<cache_t>();
  cache_t& c = *cache_;
  const Key key{S, C, opacity, tw, th};
  // A backdrop remade twice running over most of its rectangle is moving:
  // its taps go straight onto the screen, and two frames running out of 16
  // a look tells whether it stands still or changes in a small part only.
  if (c.moving && ++c.movingFrames % 16 > 1) return taps_on_screen();
  // The device tells that the screen is what it was at the last read
  // without a read-back when nothing drawn into it since the frame began
  // differs (the signature); otherwise the screen under S is read back.
  const std::optional<std::uint64_t> signature = sys::gfx::BackBufferSignature(device);
  Seen seen;
  if (signature && c.signatureKnown && *signature == c.signature && c.valid && c.key == key) {
    seen = Seen::Same;
  } else {
    seen = c.Read(device, back, desc, S);
    c.signatureKnown = signature.has_value() && seen != Seen::Failed;
    c.signature = signature.value_or(0);
  }
  // Where the picture must be made again: the changed pixels widened by
  // what the taps reach (their offsets, the squeezed copy's filtering),
  // within the rectangle.
  RECT part = C;
  bool small = false;
  if (seen == Seen::Changed) {
    const double squeeze = std::max(static_cast<double>(S.right - S.left) / std::max<LONG>(D.right, 1),
                                    static_cast<double>(S.bottom - S.top) / std::max<LONG>(D.bottom, 1));
    const int e = static_cast<int>(std::ceil(3 * scale)) + 2 * static_cast<int>(std::ceil(squeeze)) + 3;
    part = RECT{std::max(S.left + c.changed.left - e, C.left), std::max(S.top + c.changed.top - e, C.top),
                std::min(S.left + c.changed.right + e, C.right), std::min(S.top + c.changed.bottom + e, C.bottom)};
    if (part.right <= part.left || part.bottom <= part.top) part = RECT{C.left, C.top, C.left, C.top};
    const long area = static_cast<long>(part.right - part.left) * (part.bottom - part.top);
    small = 4 * area <= 3 * static_cast<long>(R - L) * (B - T);
  }
  if (c.moving) {
    if (seen != Seen::Same && !small) return taps_on_screen();
    c.moving = false;
    c.remadeRunning = 0;
  }
  const bool whole = !c.valid || !(c.key == key) || seen != Seen::Changed;
  if (seen != Seen::Same || !c.valid || !(c.key == key)) {
    // Only a change over most of the rectangle counts towards moving.
    if (whole || !small) {
      if (c.valid && ++c.remadeRunning >= 2) {
        c.valid = false;
        c.moving = true;
        c.movingFrames = 0;
        return taps_on_screen();
      }
    } else {
      c.remadeRunning = 0;
    }
    if (whole) part = C;
    const bool wasValid = c.valid;
    c.valid = false;
    const int cw = R - L, ch = B - T;
    if (!c.picture || static_cast<int>(c.picture->width) < cw || static_cast<int>(c.picture->height) < ch ||
        c.picture->format != desc.Format) {
      c.picture = MakeTexture(static_cast<UINT>(cw), static_cast<UINT>(ch), D3DUSAGE_RENDERTARGET, desc.Format,
                              D3DPOOL_DEFAULT, "Bokeh picture");
      part = C;
    } else if (!wasValid) {
      part = C;
    }
    if (!c.picture || !c.picture->Texture2D()) return false;
    if (part.right > part.left && part.bottom > part.top) {
      // The shared texture still holds this backdrop's copy when no other
      // copy came after it: then only the part is copied again.
      if (!whole && s.copies == c.copiesAfter && s.texture.get() == c.copiedInto) {
        CopySourcePart(device, back, S, s, D, part, static_cast<int>(std::ceil(3 * scale)));
      } else {
        CopySource(device, back, S, s, D);
      }
      c.copiesAfter = s.copies;
      c.copiedInto = s.texture.get();
      // The picture starts as the screen under the part, then takes the
      // taps there as the screen would.
      IDirect3DSurface9* target = nullptr;
      if (FAILED(c.picture->Texture2D()->GetSurfaceLevel(0, &target)) || !target) return false;
      const SurfaceRef target_ref(target);
      const RECT inside{part.left - L, part.top - T, part.right - L, part.bottom - T};
      if (FAILED(device->StretchRect(back, &part, target, &inside, D3DTEXF_NONE))) return false;
      FillTaps(tp, S, D, tw, th, opacity, L, T);
      D3DVIEWPORT9 view{};
      const bool view_ok = SUCCEEDED(device->GetViewport(&view));
      RECT clip{};
      const bool clip_ok = SUCCEEDED(device->GetScissorRect(&clip));
      IDirect3DSurface9* depth = nullptr;
      const bool depth_ok = SUCCEEDED(device->GetDepthStencilSurface(&depth));
      HRESULT hr = device->SetRenderTarget(0, target);
      if (SUCCEEDED(hr)) {
        if (depth) device->SetDepthStencilSurface(nullptr);
        hr = DrawQuads(device, tp.vertices, 18, s.texture->texture, inside, true, {true, false});
        // The picture's alpha made opaque, as the screen gets it from the
        // picture drawn as a quad (its format has no alpha): then a copy
        // of the picture onto the screen writes the same.
        if (SUCCEEDED(hr)) {
          const float ql = inside.left - 0.5f, qt = inside.top - 0.5f, qr = inside.right - 0.5f,
                      qb = inside.bottom - 0.5f;
          const ScreenVertex opaque[6] = {{ql, qt, 0, 1.0f, 0xFFFFFFFFu, 0, 0}, {qr, qt, 0, 1.0f, 0xFFFFFFFFu, 0, 0},
                                          {qr, qb, 0, 1.0f, 0xFFFFFFFFu, 0, 0}, {ql, qt, 0, 1.0f, 0xFFFFFFFFu, 0, 0},
                                          {qr, qb, 0, 1.0f, 0xFFFFFFFFu, 0, 0}, {ql, qb, 0, 1.0f, 0xFFFFFFFFu, 0, 0}};
          hr = DrawQuads(device, opaque, 2, nullptr, inside, true, {true, true, true});
        }
        device->SetRenderTarget(0, back);
        if (depth_ok && depth) device->SetDepthStencilSurface(depth);
        if (view_ok) device->SetViewport(&view);
        if (clip_ok) device->SetScissorRect(&clip);
      }
      if (depth) depth->Release();
      if (FAILED(hr)) return false;
      ++tap_passes();
    }
    c.key = key;
    c.valid = seen != Seen::Failed;
  } else {
    c.remadeRunning = 0;
  }
  // The picture, pixel for pixel: copied onto the screen where drawing it
  // would do nothing else (no stencil, every channel, no fog or
  // second stage), drawn as a quad otherwise.
  if (PlainCopyState(device)) {
    IDirect3DSurface9* from = TopLevel(c.picture.get());
    if (from) {
      const SurfaceRef from_ref(from);
      const RECT inside{0, 0, R - L, B - T};
      if (SUCCEEDED(device->StretchRect(from, &inside, back, &C, D3DTEXF_NONE))) return true;
    }
  }
  const float pw = static_cast<float>(c.picture->width), ph = static_cast<float>(c.picture->height);
  const float ql = L - 0.5f, qt = T - 0.5f, qr = R - 0.5f, qb = B - 0.5f;
  const float u1 = (R - L) / pw, v1 = (B - T) / ph;
  const float corner[6][4] = {{ql, qt, 0, 0},   {qr, qt, u1, 0}, {qr, qb, u1, v1},
                              {ql, qt, 0, 0},   {qr, qb, u1, v1}, {ql, qb, 0, v1}};
  ScreenVertex quad[6];
  for (int k = 0; k < 6; ++k) quad[k] = {corner[k][0], corner[k][1], 0, 1.0f, 0xFFFFFFFFu, corner[k][2], corner[k][3]};
  return SUCCEEDED(DrawQuads(device, quad, 2, c.picture->texture, C, true, {false, true}));
}

}  // namespace menu2

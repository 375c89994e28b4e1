#include "widget/menu2/bokeh.h"

#include "render/render_state.h"

#include <algorithm>
#include <cmath>

#include "platform/error_text.h"
#include "platform/log.h"
#include "render/d3d_app.h"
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
}

bokeh_t::~bokeh_t() = default;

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
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  const int W = static_cast<int>(desc.Width), H = static_cast<int>(desc.Height);
  const int rl = static_cast<int>(left), rt = static_cast<int>(top), rr = static_cast<int>(right),
            rb = static_cast<int>(bottom);
  const int L = std::max(rl, 0), T = std::max(rt, 0), R = std::min(rr, W), B = std::min(rb, H);
  const int hw = (R - L) / 2, hh = (B - T) / 2;
  if (hw <= 0 || hh <= 0) {
    back->Release();
    return false;
  }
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
  if (!s.texture || !s.texture->Texture2D()) {
    back->Release();
    return false;
  }
  const float scale = DisplayScale();
  if (scissor_caps() < 0) {
    scissor_caps() = g_d3dApp && (g_d3dApp->caps.RasterCaps & D3DPRASTERCAPS_SCISSORTEST) ? 1 : 0;
  }
  const bool scissor = scissor_caps() == 1;
  const int m = scissor ? static_cast<int>(std::ceil(4 * scale)) : static_cast<int>(std::floor(-4 * scale));
  const RECT S{std::max(rl - m, 0), std::max(rt - m, 0), std::min(rr + m, W), std::min(rb + m, H)};
  const int tw = static_cast<int>(s.texture->width), th = static_cast<int>(s.texture->height);
  const RECT D{0, 0, std::min(S.right - S.left, tw), std::min(S.bottom - S.top, th)};
  IDirect3DSurface9* target = nullptr;
  if (SUCCEEDED(s.texture->Texture2D()->GetSurfaceLevel(0, &target)) && target) {
    device->StretchRect(back, &S, target, &D, D3DTEXF_LINEAR);
    target->Release();
  }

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
  const float ql = S.left - 0.5f, qt = S.top - 0.5f, qr = S.right - 0.5f, qb = S.bottom - 0.5f;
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

  HRESULT hr;
  {
    SamplerFilterScope filter(D3DTEXF_LINEAR, device);
    // The taps' alphas (255, 63, 31) weigh the shifted copies.
    const varune::graphic::modulated_stage_guard_t stage;
    struct Saved {
      bool sampler;
      DWORD type, value;
      bool ok;
    };
    Saved saved[16];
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
    set_render(D3DRS_CULLMODE, D3DCULL_NONE);
    set_render(D3DRS_LIGHTING, FALSE);
    set_render(D3DRS_ZENABLE, D3DZB_FALSE);
    set_render(D3DRS_ZWRITEENABLE, FALSE);
    set_render(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    set_render(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    set_render(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    set_render(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    set_render(D3DRS_ALPHABLENDENABLE, TRUE);
    set_render(D3DRS_ALPHATESTENABLE, FALSE);
    set_render(D3DRS_SCISSORTESTENABLE, scissor ? TRUE : FALSE);
    DWORD fvf = 0;
    const bool fvf_ok = SUCCEEDED(device->GetFVF(&fvf));
    device->SetFVF(kScreenVertexFvf);
    IDirect3DBaseTexture9* old_texture = nullptr;
    const bool texture_ok = SUCCEEDED(device->GetTexture(0, &old_texture));
    const HRESULT set = device->SetTexture(0, s.texture->texture);
    if (FAILED(set)) LogPrintf("%s: %s", "D3D_SetTexture", GetErrorText(static_cast<std::uint32_t>(set)));
    if (scissor) {
      RECT old_scissor{};
      const bool scissor_ok = SUCCEEDED(device->GetScissorRect(&old_scissor));
      const RECT clip{L, T, R, B};
      device->SetScissorRect(&clip);
      hr = device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 18, tp.vertices, sizeof(ScreenVertex));
      if (scissor_ok) device->SetScissorRect(&old_scissor);
    } else {
      hr = device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 18, tp.vertices, sizeof(ScreenVertex));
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
  }
  back->Release();
  return SUCCEEDED(hr);
}

}  // namespace menu2

// The draw pass of the widget container: back to front, with the stencil
// keeping lower layers out of the shapes of higher ones.
#include <algorithm>
#include <cmath>
#include <optional>

#include "render/d3d_app.h"
#include "render/texture.h"
#include "widget/menu2/draw_state.h"
#include "widget/menu2/widgets.h"

namespace menu2 {

// Puts the menu widgets on screen through Direct3D 9, with helpers that borrow device state and
// give it back. With no usable stencil, or at most one drawable layer, the pass simply paints back
// to front. Otherwise it walks the widgets twice: first each shape is marked in the stencil with
// its layer's value, then each widget is painted only where no higher value lies. The drawnFrame
// stamps tell both walks which widgets are still due. The balloon hint is drawn after the widgets.
IDirect3DDevice9* WidgetDevice() { return g_d3dApp ? g_d3dApp->device : nullptr; }

// --- CWidgetDrawState ---

void CWidgetDrawState::Set(Kind kind, DWORD type, DWORD value) {
  // ok stays false when the old value can't be read; the new value is set regardless, and the
  // destructor then leaves that state alone.
  Saved s{kind, type, 0, false};
  if (kind == Kind::Render) {
    const auto state = static_cast<D3DRENDERSTATETYPE>(type);
    s.ok = SUCCEEDED(device_->GetRenderState(state, &s.value));
    device_->SetRenderState(state, value);
  } else {
    const auto state = static_cast<D3DSAMPLERSTATETYPE>(type);
    s.ok = SUCCEEDED(device_->GetSamplerState(0, state, &s.value));
    device_->SetSamplerState(0, state, value);
  }
  saved_.push_back(s);
}

// A null device selects the current one from WidgetDevice; without either, constructor and
// destructor do nothing. The device is kept, so the destructor restores the same one.
CWidgetDrawState::CWidgetDrawState(bool linearFilter, IDirect3DDevice9* device)
    : device_(device ? device : WidgetDevice()) {
  if (!device_) return;
  // Room for the 21 render and 4 sampler states saved below.
  saved_.reserve(26);
  Set(Kind::Render, D3DRS_CULLMODE, D3DCULL_CCW);
  Set(Kind::Render, D3DRS_LIGHTING, FALSE);
  Set(Kind::Render, D3DRS_ZENABLE, D3DZB_TRUE);
  Set(Kind::Render, D3DRS_ZWRITEENABLE, FALSE);
  Set(Kind::Render, D3DRS_ZFUNC, D3DCMP_ALWAYS);
  Set(Kind::Render, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  Set(Kind::Render, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  Set(Kind::Render, D3DRS_BLENDOP, D3DBLENDOP_ADD);
  Set(Kind::Render, D3DRS_ALPHABLENDENABLE, TRUE);
  Set(Kind::Render, D3DRS_ALPHATESTENABLE, FALSE);
  Set(Kind::Render, D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  Set(Kind::Render, D3DRS_ALPHAREF, 0);
  Set(Kind::Render, D3DRS_SCISSORTESTENABLE, FALSE);
  Set(Kind::Render, D3DRS_STENCILENABLE, FALSE);
  Set(Kind::Render, D3DRS_STENCILREF, 0);
  Set(Kind::Render, D3DRS_STENCILMASK, 0xffffffffu);
  Set(Kind::Render, D3DRS_STENCILWRITEMASK, 0xffffffffu);
  Set(Kind::Render, D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  Set(Kind::Render, D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
  Set(Kind::Render, D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
  Set(Kind::Render, D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  Set(Kind::Sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  Set(Kind::Sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  const DWORD filter = linearFilter ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  Set(Kind::Sampler, D3DSAMP_MAGFILTER, filter);
  Set(Kind::Sampler, D3DSAMP_MINFILTER, filter);
  // The getters for stream, indices and texture add a reference to what they return, which the
  // destructor must release. Stream and indices are unbound here; texture and vertex format are
  // only remembered.
  streamOk_ = SUCCEEDED(device_->GetStreamSource(0, &stream_, &streamOffset_, &streamStride_));
  device_->SetStreamSource(0, nullptr, 0, 0);
  indicesOk_ = SUCCEEDED(device_->GetIndices(&indices_));
  device_->SetIndices(nullptr);
  textureOk_ = SUCCEEDED(device_->GetTexture(0, &texture_));
  fvfOk_ = SUCCEEDED(device_->GetFVF(&fvf_));
  // The load divisor is program-wide, so it is kept and held at 1 while this object lives.
  divisor_ = TextureLoadDivisor;
  const unsigned one = 1;
  SetTextureLoadDivisor(&one);
}

CWidgetDrawState::~CWidgetDrawState() {
  if (!device_) return;
  // A stored divisor below 1 is put back as 1, since the setter is given an unsigned value.
  const unsigned divisor = divisor_ < 1 ? 1u : static_cast<unsigned>(divisor_);
  SetTextureLoadDivisor(&divisor);
  if (fvfOk_) device_->SetFVF(fvf_);
  if (textureOk_) device_->SetTexture(0, texture_);
  // Releases the getter's reference, after the device has taken its own in SetTexture. It must
  // happen even if nothing was restored.
  if (texture_) texture_->Release();
  if (indicesOk_) device_->SetIndices(indices_);
  if (indices_) indices_->Release();
  if (streamOk_) device_->SetStreamSource(0, stream_, streamOffset_, streamStride_);
  if (stream_) stream_->Release();
  // Newest first, so a state saved twice would still end at its oldest value.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (!it->ok) continue;
    if (it->kind == Kind::Render) {
      device_->SetRenderState(static_cast<D3DRENDERSTATETYPE>(it->type), it->value);
    } else {
      device_->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(it->type), it->value);
    }
  }
}

// --- SamplerFilterScope ---

SamplerFilterScope::SamplerFilterScope(DWORD filter, IDirect3DDevice9* device)
    : device_(device ? device : WidgetDevice()) {
  if (!device_) return;
  // Each filter is remembered separately, so one failed read does not stop the other from being
  // restored.
  magOk_ = SUCCEEDED(device_->GetSamplerState(0, D3DSAMP_MAGFILTER, &mag_));
  minOk_ = SUCCEEDED(device_->GetSamplerState(0, D3DSAMP_MINFILTER, &min_));
  device_->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  device_->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
}

SamplerFilterScope::~SamplerFilterScope() {
  if (!device_) return;
  if (minOk_) device_->SetSamplerState(0, D3DSAMP_MINFILTER, min_);
  if (magOk_) device_->SetSamplerState(0, D3DSAMP_MAGFILTER, mag_);
}

// Gives all vertices white with the opacity as alpha; values outside 0 to 1 end at fully clear or
// fully opaque.
void FillVertexOpacity(float opacity, ScreenVertex* vertices, int count) {
  D3DCOLOR colour;
  if (opacity <= 0) {
    colour = 0x00FFFFFFu;
  } else if (opacity >= 1) {
    colour = 0xFFFFFFFFu;
  } else {
    // Adding 0.5 before truncation rounds to nearest: opacity 0.5 gives 127.5 + 0.5 = 128, so the
    // colour is 0x80FFFFFF.
    const int alpha = std::clamp(static_cast<int>(std::trunc(opacity * 255.0f + 0.5f)), 0, 255);
    colour = (static_cast<D3DCOLOR>(alpha) << 24) | 0x00FFFFFFu;
  }
  for (int i = 0; i < count; ++i) vertices[i].colour = colour;
}

// --- The pass ---

namespace detail_widgets_draw {

// The states the layered path changes, in the order they are saved.
class LayeredStates {
 public:
  // Prepares the marking walk. The alpha test drops fully transparent pixels before they reach the
  // stencil, so only the visible shape is marked.
  explicit LayeredStates(IDirect3DDevice9* device) : device_(device) {
    Set(D3DRS_ALPHATESTENABLE, TRUE);
    Set(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    Set(D3DRS_ALPHAREF, 0);
    Set(D3DRS_ZENABLE, D3DZB_TRUE);
    Set(D3DRS_ZWRITEENABLE, FALSE);
    // The depth test fails for every pixel, so no colour is written, while the depth-fail
    // operation below (REPLACE) stores the reference value. This needs depth testing on.
    Set(D3DRS_ZFUNC, D3DCMP_NEVER);
    Set(D3DRS_STENCILENABLE, TRUE);
    // Only saved: the walks set the reference for each widget.
    Save(D3DRS_STENCILREF);
    Set(D3DRS_STENCILMASK, 0xffffffffu);
    Set(D3DRS_STENCILWRITEMASK, 0xffffffffu);
    Set(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    Set(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    Set(D3DRS_STENCILZFAIL, D3DSTENCILOP_REPLACE);
    Set(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  }
  // There is no destructor that does this, so the caller must call it before the outer
  // CWidgetDrawState unwinds. Clearing the count makes a second call harmless.
  void Restore() {
    for (int i = count_ - 1; i >= 0; --i) {
      if (saved_[i].ok) device_->SetRenderState(saved_[i].state, saved_[i].value);
    }
    count_ = 0;
  }

 private:
  struct Saved {
    D3DRENDERSTATETYPE state;
    DWORD value;
    bool ok;
  };
  void Save(D3DRENDERSTATETYPE state) {
    Saved& s = saved_[count_++];
    s.state = state;
    s.value = 0;
    s.ok = SUCCEEDED(device_->GetRenderState(state, &s.value));
  }
  void Set(D3DRENDERSTATETYPE state, DWORD value) {
    Save(state);
    device_->SetRenderState(state, value);
  }

  IDirect3DDevice9* device_;
  // Exactly as many slots as the constructor saves; another saved state needs a larger array.
  Saved saved_[14];
  int count_ = 0;
};

}  // namespace detail_widgets_draw

int CWidgets::DetermineStencil() {
  IDirect3DDevice9* device = WidgetDevice();
  // Failure is the default, so each early return leaves -1. Draw asks again only while the state
  // is 0.
  stencilState = -1;
  IDirect3DSurface9* surface = nullptr;
  if (!device || FAILED(device->GetDepthStencilSurface(&surface)) || !surface) return stencilState;
  D3DSURFACE_DESC desc{};
  const HRESULT hr = surface->GetDesc(&desc);
  // GetDepthStencilSurface added a reference, so it is dropped before the result is checked.
  surface->Release();
  if (FAILED(hr)) return stencilState;
  switch (desc.Format) {
    case D3DFMT_D15S1: stencilMask = 1; break;
    case D3DFMT_D24S8: stencilMask = 0xff; break;
    case D3DFMT_D24X4S4: stencilMask = 0xf; break;
    default: return stencilState;
  }
  stencilState = 1;
  return stencilState;
}

void CWidgets::Draw() {
  using detail_widgets_draw::LayeredStates;
  IDirect3DDevice9* device = WidgetDevice();
  {
    // Held through both walks; SafeIterate locks again, which works because the lock is recursive.
    std::lock_guard<varune::critical_section_t> guard(WidgetLock());
    if (entries.empty() || !device) {
      // Nothing to draw but the hint.
    } else {
      auto drawable = [this](const CWidget* w) {
        return w->drawnFrame != currentFrame && w->IsVisible() && w->GetLayer() >= drawFloorLayer;
      };
      // Optional, so that the single-layer path can restore the device before the hint is drawn.
      std::optional<CWidgetDrawState> state(std::in_place, false, device);
      if (stencilState == 0) DetermineStencil();
      int count = 0;
      if (stencilState > 0) {
        bool any = false;
        std::uint32_t previous = 0;
        SafeIterate(
            [&](CWidget* w) {
              // Counts runs of equal layers. The any flag is needed because layer 0 would
              // otherwise match the initial previous.
              if (drawable(w) && (!any || w->GetLayer() != previous)) {
                any = true;
                previous = w->GetLayer();
                ++count;
              }
              return true;
            },
            true);
      }
      if (stencilState <= 0 || count <= 1) {
        SafeIterate(
            [&](CWidget* w) {
              if (drawable(w)) {
                // Stamped before drawing, so the widget already counts as drawn while its own Draw
                // runs.
                w->drawnFrame = currentFrame;
                w->Draw(false);
              }
              return true;
            },
            true);
        state.reset();
      } else {
        const int mask = stencilMask;
        device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
        LayeredStates layered(device);
        const int maxRef = std::max(0, mask - 1);
        // With mask 255 and three layers ref starts at 252, and the layers get 253, 254 and 254.
        // The cap keeps 255 for widgets on the top layer. With a one-bit stencil, maxRef is 0 and
        // only top-layer widgets mark 1.
        int ref = std::max(1, mask - count);
        bool haveLast = false;
        std::uint32_t lastLayer = 0;
        auto layerStep = [&](const CWidget* w) {
          if (!haveLast || w->GetLayer() != lastLayer) {
            haveLast = true;
            lastLayer = w->GetLayer();
            ref = std::min(ref + 1, maxRef);
          }
        };
        SafeIterate(
            [&](CWidget* w) {
              if (!drawable(w)) return true;
              layerStep(w);
              device->SetRenderState(D3DRS_STENCILREF, static_cast<DWORD>(w->IsOnTopLayer() ? mask : ref));
              w->drawnFrame = currentFrame;
              w->Draw(true);
              // Takes the stamp back, or the painting walk would skip the widget.
              w->drawnFrame = currentFrame - 1;
              return true;
            },
            true);
        // From here on pixels pass the depth test and the marks stay unchanged.
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
        device->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
        device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
        device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
        // Same start as the marking walk, so a layer gets the same value again as long as the
        // drawable layers have not changed.
        ref = std::max(1, mask - count);
        haveLast = false;
        SafeIterate(
            [&](CWidget* w) {
              if (!drawable(w)) return true;
              layerStep(w);
              if (w->IsOnTopLayer()) {
                device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
              } else {
                // Passes where ref is at least the stored mark: a layer with 253 paints over 0 and
                // 253 but not over 254.
                device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_GREATEREQUAL);
                device->SetRenderState(D3DRS_STENCILREF, static_cast<DWORD>(ref));
              }
              w->drawnFrame = currentFrame;
              w->Draw(false);
              return true;
            },
            true);
        // With the marks gone, the stencil test cannot cut into the hint, which is drawn with the
        // layered states still set.
        device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
        DrawBalloonHint();
        layered.Restore();
        return;
      }
    }
  }
  DrawBalloonHint();
}

}  // namespace menu2

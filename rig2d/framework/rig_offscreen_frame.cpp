/*
 * Redirects Direct3D 9 drawing into a texture and back. After CreateFrame succeeds, BeginDraw
 * saves the bound surfaces and swaps in the frame's own, and EndDraw restores them. Both expect an
 * open scene and leave one open. The surfaces live in the default pool, so DestroyFrame has to run
 * before a device reset.
 */
#include "rig2d/framework/rig_offscreen_frame.h"

#include "render/d3dx_texture.h"

namespace rig2d {

namespace detail_rig_offscreen_frame {

template <class T>
void ReleaseHeld(T*& object) {
  if (object) {
    object->Release();
    object = nullptr;
  }
}

}  // namespace detail_rig_offscreen_frame

bool RigOffscreenFrame_D3D9::CreateFrame(IDirect3DDevice9* device, std::uint32_t width, std::uint32_t height) {
  DestroyFrame();
  if (!device) return false;
  if (FAILED(D3DXCreateTexture(device, width, height, 0, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                               &texture_))) {
    texture_ = nullptr;
    return false;
  }
  // TRUE allows the depth contents to be discarded once another depth surface is bound, so depth
  // must not be relied on between draws.
  if (FAILED(device->CreateDepthStencilSurface(width, height, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &depth_,
                                               nullptr))) {
    depth_ = nullptr;
    detail_rig_offscreen_frame::ReleaseHeld(texture_);
    return false;
  }
  width_ = width;
  height_ = height;
  return true;
}

void RigOffscreenFrame_D3D9::DestroyFrame() {
  using detail_rig_offscreen_frame::ReleaseHeld;
  ReleaseHeld(texture_);
  ReleaseHeld(depth_);
  ReleaseHeld(level_);
  ReleaseHeld(saved_target_);
  ReleaseHeld(saved_depth_);
}

void RigOffscreenFrame_D3D9::BeginDraw(IDirect3DDevice9* device) {
  if (!IsValid() || !device) return;
  device->EndScene();
  device->BeginScene();
  detail_rig_offscreen_frame::ReleaseHeld(saved_target_);
  detail_rig_offscreen_frame::ReleaseHeld(saved_depth_);
  // The getters add references, which EndDraw or DestroyFrame gives back.
  device->GetRenderTarget(0, &saved_target_);
  device->GetDepthStencilSurface(&saved_depth_);
  detail_rig_offscreen_frame::ReleaseHeld(level_);
  if (FAILED(texture_->GetSurfaceLevel(0, &level_))) {
    level_ = nullptr;
    return;
  }
  // Setting a target also resets the viewport to its full size, here and in EndDraw.
  device->SetRenderTarget(0, level_);
  device->SetDepthStencilSurface(depth_);
}

void RigOffscreenFrame_D3D9::EndDraw(IDirect3DDevice9* device) {
  using detail_rig_offscreen_frame::ReleaseHeld;
  if (!IsValid() || !device) return;
  device->EndScene();
  // Null when BeginDraw could not get the level and so left the targets alone.
  if (level_) {
    device->SetRenderTarget(0, saved_target_);
    device->SetDepthStencilSurface(saved_depth_);
    ReleaseHeld(level_);
  }
  ReleaseHeld(saved_target_);
  ReleaseHeld(saved_depth_);
  device->BeginScene();
}

void RigOffscreenFrame_D3D9::ClearFrame(IDirect3DDevice9* device, float r, float g, float b, float a) {
  if (!device) return;
  // Each component times 255, truncated (kept within a byte).
  auto byte = [](float v) {
    const float scaled = v * 255.0f;
    // The negated test also sends NaN to 0; an input of 0.5 gives 127.5 and so 127.
    if (!(scaled > 0.0f)) return DWORD{0};
    return scaled >= 255.0f ? DWORD{255} : static_cast<DWORD>(scaled);
  };
  const D3DCOLOR colour = (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0);
}

}  // namespace rig2d

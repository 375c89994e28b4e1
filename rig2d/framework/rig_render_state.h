#pragma once
// The render states the Rig renderer touches, cached so that unchanged
// values cost no device call, with a stack to save the caller's states
// before a model is drawn and put them back afterwards.
#include <cstdint>

#include "render/d3d.h"
#include "rig2d/framework/rig_framework.h"

namespace rig2d {

class RigRenderState_D3D9 {
 public:
  enum {
    State_None = 0,  // never set
    State_Blend,
    State_Viewport,
    State_ColorMask,
    State_Unused4,  // never set
    State_Unused5,  // never set
    State_ZEnable,
    State_CullMode,
    State_TextureFilterStage0,
    State_TextureFilterStage1,
    State_Max
  };

  struct Stored {
    Stored();
    bool BlendEnable;
    bool BlendSeparateAlpha;
    std::uint32_t BlendSrc, BlendOp, BlendDst;
    std::uint32_t BlendSrcAlpha, BlendOpAlpha, BlendDstAlpha;
    std::uint32_t ViewportX, ViewportY, ViewportWidth, ViewportHeight;
    float ViewportMinZ, ViewportMaxZ;
    std::uint32_t ColorMask;
    std::uint32_t ZEnable, ZFunc;
    std::uint32_t CullMode;
    std::uint32_t MinFilter[2], MagFilter[2], MipFilter[2], AddressU[2], AddressV[2];
    float Anisotropy[2];
    bool Valid[State_Max];
  };

  RigRenderState_D3D9() = default;

  // Forgets what was applied and every saved record.
  void ResetCache();
  // Reads the device's states into the cache (with force) and pushes them.
  void SaveState(IDirect3DDevice9* device);
  // Unwinds every record saved since the last SaveState onto the device.
  void RestoreState(IDirect3DDevice9* device);

  void ApplyBlend(IDirect3DDevice9* device, bool enable, bool separateAlpha, std::uint32_t src, std::uint32_t op,
                  std::uint32_t dst, std::uint32_t srcAlpha, std::uint32_t opAlpha, std::uint32_t dstAlpha,
                  bool force = false);
  void ApplyViewport(IDirect3DDevice9* device, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                     std::uint32_t height, float minZ, float maxZ, bool force = false);
  void ApplyColorMask(IDirect3DDevice9* device, std::uint32_t mask, bool force = false);
  void ApplyZEnable(IDirect3DDevice9* device, std::uint32_t enable, std::uint32_t func, bool force = false);
  void ApplyCullMode(IDirect3DDevice9* device, std::uint32_t mode, bool force = false);
  // The mip filter is kept and compared but never sent: with an anisotropy
  // above 0 the stage's mip filter becomes NONE.
  void ApplyTextureFilter(IDirect3DDevice9* device, int stage, std::uint32_t minFilter, std::uint32_t magFilter,
                          std::uint32_t mipFilter, std::uint32_t addressU, std::uint32_t addressV, float anisotropy,
                          bool force = false);

  const Stored& Current() const { return current_; }
  int SavedCount() const { return stack_.GetSize(); }

 private:
  Stored current_;
  rigVector<Stored> stack_;
};

}  // namespace rig2d

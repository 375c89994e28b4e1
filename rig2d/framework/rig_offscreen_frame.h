#pragma once
// A render-target texture with a depth surface of its size: the renderer
// draws its masks into these, and the program's own offscreen drawing uses
// them too.
#include <cstdint>

#include "render/d3d.h"

namespace rig2d {

class RigOffscreenFrame_D3D9 {
 public:
  RigOffscreenFrame_D3D9() = default;
  ~RigOffscreenFrame_D3D9() { DestroyFrame(); }
  RigOffscreenFrame_D3D9(const RigOffscreenFrame_D3D9&) = delete;
  RigOffscreenFrame_D3D9& operator=(const RigOffscreenFrame_D3D9&) = delete;

  // An A8R8G8B8 render-target texture and a D16 depth surface; false (and
  // nothing held) when either fails.
  bool CreateFrame(IDirect3DDevice9* device, std::uint32_t width, std::uint32_t height);
  // Releases everything; the stored size stays.
  void DestroyFrame();
  // Ends the scene, makes the frame the colour target and depth surface and
  // begins the scene again; EndDraw puts the previous ones back.
  void BeginDraw(IDirect3DDevice9* device);
  void EndDraw(IDirect3DDevice9* device);
  // Clears the current target to the colour and the depth to 1.
  void ClearFrame(IDirect3DDevice9* device, float r, float g, float b, float a);
  bool IsValid() const { return texture_ != nullptr && depth_ != nullptr; }

  IDirect3DTexture9* GetTexture() const { return texture_; }
  std::uint32_t GetBufferWidth() const { return width_; }
  std::uint32_t GetBufferHeight() const { return height_; }

 private:
  IDirect3DTexture9* texture_ = nullptr;
  IDirect3DSurface9* level_ = nullptr;  // level 0 while drawing
  IDirect3DSurface9* depth_ = nullptr;
  IDirect3DSurface9* saved_target_ = nullptr;
  IDirect3DSurface9* saved_depth_ = nullptr;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

}  // namespace rig2d

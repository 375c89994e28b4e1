// Surface read-back and PNG dumps for tests and screenshots.
#include <cstring>

#include "sys/gfx/device_core.h"
#include "sys/gfx/direct3d.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace sys::gfx {

using namespace d3d9;

bool ReadSurfacePixels(IDirect3DDevice9* device, IDirect3DSurface9* surface, std::vector<std::uint32_t>* pixels,
                       UINT* width, UINT* height) {
  Surface* s = AsSurface(surface);
  if (!device || !s || !s->info || s->info->depth || !pixels) return false;
  const UINT w = s->desc.Width, h = s->desc.Height;
  std::vector<std::uint8_t> raw;
  std::size_t pitch = 0;
  IDirect3DSurface9* copy = nullptr;
  if (s->IsRenderTarget() && s->desc.Pool == D3DPOOL_DEFAULT) {
    // Render targets go through a system-memory copy.
    if (FAILED(device->CreateOffscreenPlainSurface(w, h, s->desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr))) {
      return false;
    }
    if (FAILED(device->GetRenderTargetData(surface, copy))) {
      copy->Release();
      return false;
    }
    surface = copy;
  }
  D3DLOCKED_RECT lr;
  if (FAILED(surface->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
    if (copy) copy->Release();
    return false;
  }
  pitch = static_cast<std::size_t>(lr.Pitch);
  pixels->resize(static_cast<std::size_t>(w) * h);
  for (UINT y = 0; y < h; ++y) {
    DecodePixels(s->desc.Format, static_cast<const std::uint8_t*>(lr.pBits) + y * pitch,
                 pixels->data() + static_cast<std::size_t>(y) * w, w);
  }
  surface->UnlockRect();
  if (copy) copy->Release();
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

bool SaveSurfacePng(IDirect3DDevice9* device, IDirect3DSurface9* surface, const std::string& path) {
  std::vector<std::uint32_t> pixels;
  UINT w = 0, h = 0;
  if (!ReadSurfacePixels(device, surface, &pixels, &w, &h)) return false;
  std::vector<std::uint8_t> rgba(pixels.size() * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::uint32_t c = pixels[i];
    rgba[i * 4 + 0] = static_cast<std::uint8_t>(c >> 16);
    rgba[i * 4 + 1] = static_cast<std::uint8_t>(c >> 8);
    rgba[i * 4 + 2] = static_cast<std::uint8_t>(c);
    rgba[i * 4 + 3] = static_cast<std::uint8_t>(c >> 24);
  }
  return stbi_write_png(path.c_str(), static_cast<int>(w), static_cast<int>(h), 4, rgba.data(),
                        static_cast<int>(w * 4)) != 0;
}

}  // namespace sys::gfx

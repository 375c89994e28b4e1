// Surface read-back and PNG dumps for tests and screenshots.
#include <cstring>
#include <fstream>

#include "sys/gfx/device_core.h"
#include "sys/gfx/direct3d.h"
#include "sys/image.h"

namespace sys::gfx {

using namespace d3d9;

// Locks the surface for reading, decodes each row into one std::uint32_t per pixel and packs the
// rows without padding, so pixel (x, y) lands at index y * w + x. Depth surfaces and formats
// without info are refused. `width` and `height` may be null and are written only on success.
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
    // From here `surface` is the copy, while `s` still describes the original. Both have the same
    // size and format, so the decode below can read them from `s` in either case.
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
    // The source steps by the lock's pitch, which can exceed the bytes of a row, while the target
    // steps by exactly w.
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
  std::vector<std::uint8_t> png;
  if (!EncodePng(pixels.data(), w, h, true, &png)) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(out);
}

}  // namespace sys::gfx

/*
 * Fills Direct3D 9 textures and surfaces from image files in memory or from other surfaces. Pixels
 * pass through one 32-bit ARGB form: Decode or ReadSurface produces it, Scale fits it to the
 * target size, and WriteSurface encodes it in the target's format. FillLevels repeats the last two
 * steps down a mip chain. The create functions hand out a texture only when all its levels are
 * written, and release it on failure.
 */
#include "render/d3dx_texture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "sys/gfx/format.h"
#include "sys/image.h"

namespace {

using sys::gfx::GetFormatInfo;

// Three values mean that no size was given: 0, D3DX_DEFAULT and the value below it, which D3DX
// calls D3DX_DEFAULT_NONPOW2. The callers then put in 256 or the picture's own size.
bool DefaultSize(UINT v) { return v == 0 || v == D3DX_DEFAULT || v == D3DX_DEFAULT - 1; }

D3DXIMAGE_FILEFORMAT FileFormatOf(sys::ImageFileKind kind) {
  switch (kind) {
    case sys::ImageFileKind::Jpeg: return D3DXIFF_JPG;
    case sys::ImageFileKind::Tga: return D3DXIFF_TGA;
    case sys::ImageFileKind::Png: return D3DXIFF_PNG;
    // Any kind not listed above is reported as BMP.
    default: return D3DXIFF_BMP;
  }
}

void FillInfo(const sys::ImageInfo& in, D3DXIMAGE_INFO* out) {
  out->Width = in.width;
  out->Height = in.height;
  out->Depth = 1;
  out->MipLevels = 1;
  // This is more than information: the texture loaders create their texture in this format when
  // the caller names none.
  out->Format = in.HasAlpha() ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
  out->ResourceType = D3DRTYPE_TEXTURE;
  out->ImageFileFormat = FileFormatOf(in.kind);
}

// A decoded picture.
struct Picture {
  std::vector<std::uint32_t> pixels;
  UINT width = 0, height = 0;
  D3DXIMAGE_INFO info{};
};

// Missing and undecodable data give the same error. On success the pixels lie row by row without
// padding, width × height of them.
HRESULT Decode(const void* data, UINT size, D3DCOLOR colorKey, Picture* out) {
  sys::ImageInfo info;
  if (!data || !sys::DecodeImage(data, size, &out->pixels, &info)) return sys::D3DXERR_INVALIDDATA;
  out->width = info.width;
  out->height = info.height;
  FillInfo(info, &out->info);
  if (colorKey != 0) {
    for (std::uint32_t& p : out->pixels) {
      // The whole value has to match, alpha included: a key of 0xFFFF00FF clears opaque magenta
      // but not a half-transparent one. This runs before any scaling, so the original colours are
      // compared and not blended ones. A key of 0 turns the step off.
      if (p == colorKey) p = 0;
    }
  }
  return D3D_OK;
}

// Scales src into a w x h picture with a D3DX filter.
std::vector<std::uint32_t> Scale(const std::vector<std::uint32_t>& src, UINT sw, UINT sh, UINT w, UINT h,
                                 DWORD filter) {
  // Equal sizes give a plain copy, whatever the filter.
  if (sw == w && sh == h) return src;
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h, 0);
  // The low byte selects the filter; flags in the higher bits have no effect here.
  const DWORD kind = filter & 0xFF;
  if (kind == D3DX_FILTER_NONE) {
    // No scaling: the overlap is copied, the rest stays transparent black.
    const UINT cw = std::min(sw, w), ch = std::min(sh, h);
    for (UINT y = 0; y < ch; ++y) {
      std::memcpy(&out[static_cast<std::size_t>(y) * w], &src[static_cast<std::size_t>(y) * sw], cw * 4u);
    }
    return out;
  }
  // Only the point filter turns smoothing off, so the triangle, linear and box filters all take
  // the same path.
  sys::ResizePixels(src.data(), sw, sh, out.data(), w, h, kind != D3DX_FILTER_POINT);
  return out;
}

// A device obtained this way carries a reference that the caller has to release.
HRESULT DeviceOf(IDirect3DResource9* r, IDirect3DDevice9** device) {
  *device = nullptr;
  return r->GetDevice(device);
}

// Reads a rectangle of a surface as 0xAARRGGBB pixels.
HRESULT ReadSurface(IDirect3DSurface9* s, const RECT& r, std::vector<std::uint32_t>* out) {
  D3DSURFACE_DESC d{};
  HRESULT hr = s->GetDesc(&d);
  if (FAILED(hr)) return hr;
  const auto* f = GetFormatInfo(d.Format);
  // Formats the converter cannot handle are refused before anything is locked or created.
  if (!f || !f->convertible) return D3DERR_INVALIDCALL;
  IDirect3DSurface9* from = s;
  IDirect3DSurface9* copy = nullptr;
  if (d.Pool == D3DPOOL_DEFAULT && (d.Usage & D3DUSAGE_RENDERTARGET)) {
    // Render targets are read through a system-memory copy.
    IDirect3DDevice9* device = nullptr;
    hr = DeviceOf(s, &device);
    if (FAILED(hr)) return hr;
    // GetRenderTargetData needs a target of the same size and format, so the whole surface is
    // copied even when only a small rectangle is read.
    hr = device->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    if (SUCCEEDED(hr)) hr = device->GetRenderTargetData(s, copy);
    device->Release();
    if (FAILED(hr)) {
      // The copy can exist although the transfer into it failed.
      if (copy) copy->Release();
      return hr;
    }
    from = copy;
  }
  D3DLOCKED_RECT lr{};
  hr = from->LockRect(&lr, &r, D3DLOCK_READONLY);
  if (SUCCEEDED(hr)) {
    const UINT w = static_cast<UINT>(r.right - r.left), h = static_cast<UINT>(r.bottom - r.top);
    out->resize(static_cast<std::size_t>(w) * h);
    for (UINT y = 0; y < h; ++y) {
      // Source rows advance by the pitch, which may be larger than the row's pixels need, while
      // the output rows are packed.
      sys::gfx::DecodePixels(d.Format, static_cast<const std::uint8_t*>(lr.pBits) + static_cast<std::size_t>(y) * lr.Pitch,
                             out->data() + static_cast<std::size_t>(y) * w, w);
    }
    from->UnlockRect();
  }
  // Reached whether or not the lock worked, so the system-memory copy is released either way.
  if (copy) copy->Release();
  return hr;
}

// Writes w x h pixels into a rectangle of a surface; default-pool surfaces
// are written through a system-memory surface and UpdateSurface.
HRESULT WriteSurface(IDirect3DSurface9* s, const RECT& r, const std::uint32_t* pixels) {
  D3DSURFACE_DESC d{};
  HRESULT hr = s->GetDesc(&d);
  if (FAILED(hr)) return hr;
  const auto* f = GetFormatInfo(d.Format);
  if (!f || !f->convertible) return D3DERR_INVALIDCALL;
  const UINT w = static_cast<UINT>(r.right - r.left), h = static_cast<UINT>(r.bottom - r.top);
  // Locks a surface and encodes the packed rows into it. It serves both paths below: with a
  // rectangle for a direct write, and with null for a staging surface that is exactly w x h.
  auto encode = [&](IDirect3DSurface9* target, const RECT* rect, DWORD flags) {
    D3DLOCKED_RECT lr{};
    HRESULT h2 = target->LockRect(&lr, rect, flags);
    if (FAILED(h2)) return h2;
    for (UINT y = 0; y < h; ++y) {
      sys::gfx::EncodePixels(d.Format, pixels + static_cast<std::size_t>(y) * w,
                             static_cast<std::uint8_t*>(lr.pBits) + static_cast<std::size_t>(y) * lr.Pitch, w);
    }
    return target->UnlockRect();
  };
  if (d.Pool != D3DPOOL_DEFAULT) return encode(s, &r, 0);
  // An empty or reversed rectangle would have turned into a huge unsigned w or h, so it is refused
  // before the staging surface is created from them.
  if (r.left < 0 || r.top < 0 || r.right > static_cast<LONG>(d.Width) || r.bottom > static_cast<LONG>(d.Height) ||
      r.left >= r.right || r.top >= r.bottom) {
    return D3DERR_INVALIDCALL;
  }
  IDirect3DDevice9* device = nullptr;
  hr = DeviceOf(s, &device);
  if (FAILED(hr)) return hr;
  IDirect3DSurface9* staging = nullptr;
  // The staging surface takes the target's format because UpdateSurface copies without converting.
  hr = device->CreateOffscreenPlainSurface(w, h, d.Format, D3DPOOL_SYSTEMMEM, &staging, nullptr);
  if (SUCCEEDED(hr)) hr = encode(staging, nullptr, 0);
  if (SUCCEEDED(hr)) {
    const POINT at{r.left, r.top};
    hr = device->UpdateSurface(staging, nullptr, s, &at);
  }
  // Null when its creation failed. The device reference from DeviceOf is dropped on every path
  // from here.
  if (staging) staging->Release();
  device->Release();
  return hr;
}

// Right and bottom are exclusive, so right - left is again the width.
RECT FullRect(UINT w, UINT h) { return {0, 0, static_cast<LONG>(w), static_cast<LONG>(h)}; }

// Fills every level of one face from a picture already at the top level's size.
template <class GetLevel>
HRESULT FillLevels(std::vector<std::uint32_t> pixels, UINT width, UINT height, UINT levels, DWORD mipFilter,
                   GetLevel&& level) {
  // Each level is made from the one above it, which is why the pixels are taken by value and
  // overwritten. A 256 x 64 picture goes 128 x 32, 64 x 16 and so on to 4 x 1, 2 x 1 and 1 x 1;
  // the lower bound of 1 keeps the short side from reaching 0.
  for (UINT l = 0; l < levels; ++l) {
    if (l > 0) {
      const UINT w = std::max(1u, width / 2), h = std::max(1u, height / 2);
      pixels = Scale(pixels, width, height, w, h, mipFilter == D3DX_DEFAULT ? D3DX_FILTER_BOX : mipFilter);
      width = w;
      height = h;
    }
    IDirect3DSurface9* s = nullptr;
    HRESULT hr = level(l, &s);
    if (FAILED(hr)) return hr;
    hr = WriteSurface(s, FullRect(width, height), pixels.data());
    // Released before the result is checked, so a failed write does not leak the level.
    s->Release();
    if (FAILED(hr)) return hr;
  }
  return D3D_OK;
}

}  // namespace

HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info) {
  if (!data || !info) return D3DERR_INVALIDCALL;
  sys::ImageInfo in;
  // Separate error codes let the caller tell a missing argument from data that is no readable
  // image.
  if (!sys::ReadImageInfo(data, size, &in)) return sys::D3DXERR_INVALIDDATA;
  FillInfo(in, info);
  return D3D_OK;
}

HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!device) return D3DERR_INVALIDCALL;
  if (DefaultSize(width)) width = 256;
  if (DefaultSize(height)) height = 256;
  // Direct3D 9 takes a level count of 0 as a request for the full chain down to 1 x 1.
  if (levels == D3DX_DEFAULT) levels = 0;
  // Only level 0 of a render target is drawn into: lower levels would never
  // hold a picture, so a whole chain asked for gives one level.
  if (levels == 0 && (usage & D3DUSAGE_RENDERTARGET)) levels = 1;
  return device->CreateTexture(width, height, levels, usage, format, pool, out, nullptr);
}

HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DCubeTexture9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!device) return D3DERR_INVALIDCALL;
  // One edge length serves as both width and height, since cube faces are square.
  if (DefaultSize(edge)) edge = 256;
  if (levels == D3DX_DEFAULT) levels = 0;
  return device->CreateCubeTexture(edge, levels, usage, format, pool, out, nullptr);
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* /*palette*/,
                                            IDirect3DTexture9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!device || !data || size == 0) return D3DERR_INVALIDCALL;
  Picture pic;
  // Decoded before any device object is made, so a bad file costs no texture. The picture also
  // supplies the size and format the caller left open.
  HRESULT hr = Decode(data, size, colorKey, &pic);
  if (FAILED(hr)) return hr;
  // Filled in here from the picture, because D3DXCreateTexture would put 256 for an open size.
  if (DefaultSize(width)) width = pic.width;
  if (DefaultSize(height)) height = pic.height;
  if (format == D3DFMT_UNKNOWN || static_cast<UINT>(format) == D3DX_DEFAULT) format = pic.info.Format;
  if (filter == D3DX_DEFAULT) filter = D3DX_FILTER_TRIANGLE;
  IDirect3DTexture9* texture = nullptr;
  hr = D3DXCreateTexture(device, width, height, levels, usage, format, pool, &texture);
  if (FAILED(hr)) return hr;
  // The device may have clamped the size or the level count.
  D3DSURFACE_DESC top{};
  // The size is read back from level 0, and the scaling below aims at that size rather than at the
  // requested one.
  texture->GetLevelDesc(0, &top);
  // A picture of the texture's size goes in as it is, without a copy.
  std::vector<std::uint32_t> scaled = pic.width == top.Width && pic.height == top.Height
                                          ? std::move(pic.pixels)
                                          : Scale(pic.pixels, pic.width, pic.height, top.Width, top.Height, filter);
  // The level count comes from the texture, as the requested one may be 0 or D3DX_DEFAULT.
  hr = FillLevels(std::move(scaled), top.Width, top.Height, texture->GetLevelCount(), mipFilter,
                  [texture](UINT l, IDirect3DSurface9** s) { return texture->GetSurfaceLevel(l, s); });
  if (FAILED(hr)) {
    texture->Release();
    return hr;
  }
  // Describes the file and not the texture: a 300 x 200 picture loaded into a 256 x 256 texture
  // still reports 300 x 200.
  if (srcInfo) *srcInfo = pic.info;
  *out = texture;
  return D3D_OK;
}

// Puts the same picture on all six faces.
HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT edge,
                                                UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                                D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* /*palette*/,
                                                IDirect3DCubeTexture9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!device || !data || size == 0) return D3DERR_INVALIDCALL;
  Picture pic;
  HRESULT hr = Decode(data, size, colorKey, &pic);
  if (FAILED(hr)) return hr;
  // Only the width counts for an open edge: a 512 x 256 picture asks for 512 x 512 faces and, with
  // the default filter, is stretched to fill their height.
  if (DefaultSize(edge)) edge = pic.width;
  if (format == D3DFMT_UNKNOWN || static_cast<UINT>(format) == D3DX_DEFAULT) format = pic.info.Format;
  if (filter == D3DX_DEFAULT) filter = D3DX_FILTER_TRIANGLE;
  IDirect3DCubeTexture9* cube = nullptr;
  hr = D3DXCreateCubeTexture(device, edge, levels, usage, format, pool, &cube);
  if (FAILED(hr)) return hr;
  D3DSURFACE_DESC top{};
  cube->GetLevelDesc(0, &top);
  // Scaled once for all faces. FillLevels takes its own copy per face, because it shrinks the
  // pixels as it goes down the levels.
  const auto scaled = Scale(pic.pixels, pic.width, pic.height, top.Width, top.Height, filter);
  // Stops at the first face that fails, and the check below then releases the cube.
  for (UINT face = 0; face < 6 && SUCCEEDED(hr); ++face) {
    hr = FillLevels(scaled, top.Width, top.Height, cube->GetLevelCount(), mipFilter,
                    [cube, face](UINT l, IDirect3DSurface9** s) {
                      return cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), l, s);
                    });
  }
  if (FAILED(hr)) {
    cube->Release();
    return hr;
  }
  if (srcInfo) {
    *srcInfo = pic.info;
    // FillInfo always reports a plain texture, so the type is corrected for the cube.
    srcInfo->ResourceType = D3DRTYPE_CUBETEXTURE;
  }
  *out = cube;
  return D3D_OK;
}

// The two surfaces may differ in format and size, as the pixels pass through ARGB in memory. The
// source is read completely and unlocked before the destination is written, so both may be the
// same surface, even with overlapping rectangles.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dest, const PALETTEENTRY* /*destPalette*/, const RECT* destRect,
                                   IDirect3DSurface9* source, const PALETTEENTRY* /*sourcePalette*/,
                                   const RECT* sourceRect, DWORD filter, D3DCOLOR colorKey) {
  if (!dest || !source) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC sd{}, dd{};
  HRESULT hr = source->GetDesc(&sd);
  if (SUCCEEDED(hr)) hr = dest->GetDesc(&dd);
  if (FAILED(hr)) return hr;
  const RECT sr = sourceRect ? *sourceRect : FullRect(sd.Width, sd.Height);
  const RECT dr = destRect ? *destRect : FullRect(dd.Width, dd.Height);
  // The sizes are cast to unsigned below, where an empty or reversed rectangle would turn into
  // zero or a huge number.
  if (sr.left >= sr.right || sr.top >= sr.bottom || dr.left >= dr.right || dr.top >= dr.bottom) {
    return D3DERR_INVALIDCALL;
  }
  std::vector<std::uint32_t> pixels;
  hr = ReadSurface(source, sr, &pixels);
  if (FAILED(hr)) return hr;
  if (colorKey != 0) {
    for (std::uint32_t& p : pixels) {
      // The key is compared with the decoded ARGB value, whatever format the source surface has.
      if (p == colorKey) p = 0;
    }
  }
  if (filter == D3DX_DEFAULT) filter = D3DX_FILTER_TRIANGLE;
  const auto scaled = Scale(pixels, static_cast<UINT>(sr.right - sr.left), static_cast<UINT>(sr.bottom - sr.top),
                            static_cast<UINT>(dr.right - dr.left), static_cast<UINT>(dr.bottom - dr.top), filter);
  return WriteSurface(dest, dr, scaled.data());
}

HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9* dest, PALETTEENTRY* destPalette, const RECT* destRect,
                                        const void* data, UINT size, const RECT* sourceRect, DWORD filter,
                                        D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo) {
  if (!dest || !data || size == 0) return D3DERR_INVALIDCALL;
  Picture pic;
  HRESULT hr = Decode(data, size, colorKey, &pic);
  if (FAILED(hr)) return hr;
  D3DSURFACE_DESC dd{};
  hr = dest->GetDesc(&dd);
  if (FAILED(hr)) return hr;
  const RECT sr = sourceRect ? *sourceRect : FullRect(pic.width, pic.height);
  const RECT dr = destRect ? *destRect : FullRect(dd.Width, dd.Height);
  // The source rectangle indexes straight into the decoded pixels, so it must lie inside the
  // picture. Negative edges are ruled out first, which keeps the unsigned comparisons meaningful.
  if (sr.left < 0 || sr.top < 0 || sr.left >= sr.right || sr.top >= sr.bottom ||
      static_cast<UINT>(sr.right) > pic.width || static_cast<UINT>(sr.bottom) > pic.height ||
      dr.left >= dr.right || dr.top >= dr.bottom) {
    return D3DERR_INVALIDCALL;
  }
  const UINT sw = static_cast<UINT>(sr.right - sr.left), sh = static_cast<UINT>(sr.bottom - sr.top);
  std::vector<std::uint32_t> part(static_cast<std::size_t>(sw) * sh);
  for (UINT y = 0; y < sh; ++y) {
    // Cuts the source rectangle out into packed rows. For {16, 8, 48, 24} in a picture 64 wide,
    // the part is 32 x 16 and its first row starts at pixel 8 × 64 + 16 = 528.
    std::memcpy(&part[static_cast<std::size_t>(y) * sw],
                &pic.pixels[static_cast<std::size_t>(sr.top + y) * pic.width + sr.left], sw * 4u);
  }
  if (filter == D3DX_DEFAULT) filter = D3DX_FILTER_TRIANGLE;
  const auto scaled =
      Scale(part, sw, sh, static_cast<UINT>(dr.right - dr.left), static_cast<UINT>(dr.bottom - dr.top), filter);
  hr = WriteSurface(dest, dr, scaled.data());
  // The decoded pixels use no palette, so the caller's is zeroed; it must have room for 256
  // entries. It and srcInfo are written only on success, and srcInfo describes the whole file, not
  // the part cut out.
  if (SUCCEEDED(hr) && destPalette) std::memset(destPalette, 0, sizeof(PALETTEENTRY) * 256);
  if (SUCCEEDED(hr) && srcInfo) *srcInfo = pic.info;
  return hr;
}

/*
 * Supplies render tests with known pictures and reads results back for comparison. A PixelFunction
 * gives the colour at x, y; MakePixels runs it over the picture, and the writers encode the pixels
 * into a temporary directory and return the path for the loader under test. On the way back, the
 * Read helpers fetch a surface, the back buffer or a texture level into a Pixels value. Failures
 * are reported through EXPECT, so a helper marks the test as failed and still returns.
 */
#pragma once
// Picture files written for a test, and pixel read-back helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "render/d3d.h"
#include "sys/gfx/direct3d.h"
#include "sys/image.h"
#include "tests/support/temp_dir.h"

namespace rendertest {

using PixelFunction = std::function<std::uint32_t(std::uint32_t x, std::uint32_t y)>;

inline std::vector<std::uint32_t> MakePixels(std::uint32_t w, std::uint32_t h, const PixelFunction& f) {
  // Rows are stored top to bottom without padding; widening w first keeps the product from
  // overflowing 32 bits.
  std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) px[static_cast<std::size_t>(y) * w + x] = f(x, y);
  }
  return px;
}

// Writes a PNG (with alpha when asked) and returns its path.
inline std::string WritePng(const testsupport::TempDir& dir, const std::string& name, std::uint32_t w,
                            std::uint32_t h, const PixelFunction& f, bool alpha = true) {
  const auto px = MakePixels(w, h, f);
  std::vector<std::uint8_t> file;
  EXPECT_TRUE(sys::EncodePng(px.data(), w, h, alpha, &file));
  // The string is built from a pair of iterators, so zero bytes inside the picture are kept.
  return dir.write(name, std::string(file.begin(), file.end())).string();
}

inline std::string WriteJpeg(const testsupport::TempDir& dir, const std::string& name, std::uint32_t w,
                             std::uint32_t h, const PixelFunction& f) {
  const auto px = MakePixels(w, h, f);
  std::vector<std::uint8_t> file;
  // JPEG is lossy, so colours read back may differ slightly from what f returned.
  EXPECT_TRUE(sys::EncodeJpeg(px.data(), w, h, 95, &file));
  return dir.write(name, std::string(file.begin(), file.end())).string();
}

inline PixelFunction Solid(std::uint32_t c) {
  return [c](std::uint32_t, std::uint32_t) { return c; };
}

// Four quadrants: red, green / blue, white.
inline PixelFunction Quadrants(std::uint32_t w, std::uint32_t h) {
  return [w, h](std::uint32_t x, std::uint32_t y) {
    // With odd sizes the right and bottom parts get the extra pixel: width 5 gives columns 0 to 1
    // and 2 to 4.
    const bool right = x >= w / 2, bottom = y >= h / 2;
    if (!bottom) return right ? 0xFF00FF00u : 0xFFFF0000u;
    return right ? 0xFFFFFFFFu : 0xFF0000FFu;
  };
}

struct Pixels {
  std::vector<std::uint32_t> px;
  UINT width = 0, height = 0;
  // No range check: x and y must lie inside the picture.
  std::uint32_t at(UINT x, UINT y) const { return px[static_cast<std::size_t>(y) * width + x]; }
};

inline Pixels ReadSurface(IDirect3DDevice9* device, IDirect3DSurface9* s) {
  Pixels p;
  EXPECT_TRUE(sys::gfx::ReadSurfacePixels(device, s, &p.px, &p.width, &p.height));
  return p;
}

inline Pixels ReadBackBuffer(IDirect3DDevice9* device) {
  IDirect3DSurface9* bb = nullptr;
  EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  Pixels p = ReadSurface(device, bb);
  // GetBackBuffer adds a reference, which would otherwise keep the buffer alive and block a later
  // device reset.
  if (bb) bb->Release();
  return p;
}

inline Pixels ReadLevel(IDirect3DDevice9* device, IDirect3DTexture9* t, UINT level = 0) {
  IDirect3DSurface9* s = nullptr;
  EXPECT_EQ(t->GetSurfaceLevel(level, &s), D3D_OK);
  Pixels p = ReadSurface(device, s);
  // The level surface carries its own reference, separate from the texture's.
  if (s) s->Release();
  return p;
}

}  // namespace rendertest

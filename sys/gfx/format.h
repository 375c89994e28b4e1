#pragma once
// Pixel formats: sizes, kinds, and conversion to and from 0xAARRGGBB.
#include <cstddef>
#include <cstdint>

#include "sys/gfx/d3d9.h"

namespace sys::gfx {

struct FormatInfo {
  d3d9::D3DFORMAT format;
  std::uint8_t bytes;  // per pixel
  bool depth;
  bool stencil;
  bool renderTarget;   // may be a colour render target
  bool convertible;    // DecodePixels/EncodePixels handle it
};

// Null for formats the device does not support.
const FormatInfo* GetFormatInfo(d3d9::D3DFORMAT format);
inline std::size_t RowPitch(const FormatInfo& f, std::uint32_t width) {
  return (static_cast<std::size_t>(width) * f.bytes + 3u) & ~static_cast<std::size_t>(3u);
}

// Converts count pixels of a format to 0xAARRGGBB (formats without alpha
// read as opaque; luminance spreads to red, green and blue).
void DecodePixels(d3d9::D3DFORMAT format, const void* src, std::uint32_t* argb, std::size_t count);
// Converts count 0xAARRGGBB pixels to a format.
void EncodePixels(d3d9::D3DFORMAT format, const std::uint32_t* argb, void* dst, std::size_t count);

// Half float conversions.
std::uint16_t FloatToHalf(float f);
float HalfToFloat(std::uint16_t h);

}  // namespace sys::gfx

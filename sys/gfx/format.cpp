/*
 * Describes the pixel formats the device knows and converts pixels between their layouts and
 * 32-bit words with alpha in the top byte, then red, green and blue. DecodePixels widens or clamps
 * each channel to 8 bits, EncodePixels cuts it down again or turns it into a float, and the half
 * conversions serve one direction each for the 16-bit float formats. Wider values go through
 * memcpy, so the pixel memory needs no alignment, and they are read in the machine's byte order.
 * Apart from the constant table there is no shared state, so calls may come in any order.
 */
#include "sys/gfx/format.h"

#include <cmath>
#include <cstring>

namespace sys::gfx {

using namespace d3d9;

namespace {

// Columns follow FormatInfo: format, bytes per pixel, depth, stencil, render target, convertible.
// The byte size has to agree with the strides written out in DecodePixels and EncodePixels, and a
// format marked convertible needs a case in both; the depth formats are marked false and have
// none.
constexpr FormatInfo kFormats[] = {
    {D3DFMT_A8R8G8B8, 4, false, false, true, true},
    {D3DFMT_X8R8G8B8, 4, false, false, true, true},
    {D3DFMT_R8G8B8, 3, false, false, false, true},
    {D3DFMT_R5G6B5, 2, false, false, true, true},
    {D3DFMT_X1R5G5B5, 2, false, false, true, true},
    {D3DFMT_A1R5G5B5, 2, false, false, true, true},
    {D3DFMT_A4R4G4B4, 2, false, false, true, true},
    {D3DFMT_A8, 1, false, false, false, true},
    {D3DFMT_L8, 1, false, false, false, true},
    {D3DFMT_A8L8, 2, false, false, false, true},
    {D3DFMT_A4L4, 1, false, false, false, true},
    {D3DFMT_R16F, 2, false, false, true, true},
    {D3DFMT_G16R16F, 4, false, false, true, true},
    {D3DFMT_A16B16G16R16F, 8, false, false, true, true},
    {D3DFMT_R32F, 4, false, false, true, true},
    {D3DFMT_G32R32F, 8, false, false, true, true},
    {D3DFMT_A32B32G32R32F, 16, false, false, true, true},
    {D3DFMT_D16, 2, true, false, false, false},
    {D3DFMT_D16_LOCKABLE, 2, true, false, false, false},
    {D3DFMT_D24S8, 4, true, true, false, false},
    {D3DFMT_D24X8, 4, true, false, false, false},
    {D3DFMT_D24X4S4, 4, true, true, false, false},
    {D3DFMT_D15S1, 2, true, true, false, false},
    {D3DFMT_D32, 4, true, false, false, false},
    {D3DFMT_D32F_LOCKABLE, 4, true, false, false, false},
    {D3DFMT_D24FS8, 4, true, true, false, false},
};

inline std::uint32_t expand(std::uint32_t v, int bits) {
  // Scales a bits-wide value to 8 bits the way hardware does (replicating).
  switch (bits) {
    case 1: return v ? 255u : 0u;
    case 4: return v * 17u;
    // Copying the top bits into the low ones makes full scale exact: 31 becomes 248 | 7 = 255, and
    // 16 becomes 128 | 4 = 132.
    case 5: return (v << 3) | (v >> 2);
    case 6: return (v << 2) | (v >> 4);
    default: return v;
  }
}

inline std::uint8_t to8(float f) {
  // Written as a negation so that NaN, which fails the comparison, lands on 0 with the negatives
  // and does not reach lround.
  if (!(f > 0.0f)) return 0;
  if (f >= 1.0f) return 255;
  return static_cast<std::uint8_t>(std::lround(f * 255.0f));
}

inline std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

inline std::uint32_t luminance(std::uint32_t c) {
  const std::uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  // The weights add up to 256, so a grey keeps its value: 200 * 256 + 128, shifted right by 8, is
  // 200. The 128 rounds to nearest.
  return (r * 77 + g * 150 + b * 29 + 128) >> 8;
}

}  // namespace

const FormatInfo* GetFormatInfo(D3DFORMAT format) {
  for (const FormatInfo& f : kFormats) {
    if (f.format == format) return &f;
  }
  return nullptr;
}

std::uint16_t FloatToHalf(float f) {
  std::uint32_t x;
  std::memcpy(&x, &f, 4);
  const std::uint32_t sign = (x >> 16) & 0x8000u;
  // Moves the exponent from the float bias of 127 to the half bias of 15: 1.0f stores 127 and
  // gives 15.
  const int exp = static_cast<int>((x >> 23) & 0xFF) - 127 + 15;
  std::uint32_t mant = x & 0x7FFFFFu;
  // Infinity stays infinity; a NaN keeps its sign and gets one fixed mantissa bit, so it cannot
  // turn into infinity when its low bits are lost.
  if (((x >> 23) & 0xFF) == 0xFF) return static_cast<std::uint16_t>(sign | 0x7C00u | (mant ? 0x200u : 0u));
  if (exp >= 31) return static_cast<std::uint16_t>(sign | 0x7C00u);
  if (exp <= 0) {
    // At -10 the value is at least half of the smallest subnormal, 2^-24, and still rounds up to
    // it; below that only a signed zero is left.
    if (exp < -10) return static_cast<std::uint16_t>(sign);
    // The implied leading 1 is made explicit because a subnormal has none. For 2^-24 exp is -9,
    // the shift is 23 and h comes out as 1.
    mant |= 0x800000u;
    const int shift = 14 - exp;
    std::uint32_t h = mant >> shift;
    if ((mant >> (shift - 1)) & 1u) ++h;
    return static_cast<std::uint16_t>(sign | h);
  }
  std::uint32_t h = sign | (static_cast<std::uint32_t>(exp) << 10) | (mant >> 13);
  // A carry out of the mantissa runs into the exponent and still gives the right number: 0x3FFF
  // becomes 0x4000, which is 2.0, and past the largest finite half it becomes infinity.
  if (mant & 0x1000u) ++h;  // round half up
  return static_cast<std::uint16_t>(h);
}

float HalfToFloat(std::uint16_t h) {
  const std::uint32_t sign = (h & 0x8000u) << 16;
  std::uint32_t exp = (h >> 10) & 0x1F;
  std::uint32_t mant = h & 0x3FFu;
  std::uint32_t x;
  if (exp == 0) {
    if (mant == 0) {
      x = sign;
    } else {
      // A subnormal half is a normal float, so the mantissa moves up until its leading 1 reaches
      // bit 10, lowering the exponent each time. For h = 1 that takes ten shifts, and 113 - 10 =
      // 103 stands for 2^-24.
      exp = 127 - 15 + 1;
      while (!(mant & 0x400u)) {
        mant <<= 1;
        --exp;
      }
      mant &= 0x3FFu;
      x = sign | (exp << 23) | (mant << 13);
    }
  } else if (exp == 31) {
    x = sign | 0x7F800000u | (mant << 13);
  } else {
    x = sign | ((exp - 15 + 127) << 23) | (mant << 13);
  }
  float f;
  std::memcpy(&f, &x, 4);
  return f;
}

void DecodePixels(D3DFORMAT format, const void* src, std::uint32_t* out, std::size_t count) {
  const auto* b = static_cast<const std::uint8_t*>(src);
  // The formats textures are made in most, without the per-pixel switch.
  if (format == D3DFMT_A8R8G8B8) {
    std::memcpy(out, b, count * 4);
    return;
  }
  if (format == D3DFMT_A4R4G4B4) {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint16_t v;
      std::memcpy(&v, b + i * 2, 2);
      // Spreads the four nibbles one per byte; the next line repeats each in its upper half.
      // 0x1234 gives 0x01020304, then 0x11223344.
      const std::uint32_t n = (v & 0xF000u) << 12 | (v & 0x0F00u) << 8 | (v & 0x00F0u) << 4 | (v & 0x000Fu);
      out[i] = n | n << 4;
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t c = 0;
    switch (format) {
      case D3DFMT_A8R8G8B8: std::memcpy(&c, b + i * 4, 4); break;
      case D3DFMT_X8R8G8B8: std::memcpy(&c, b + i * 4, 4); c |= 0xFF000000u; break;
      case D3DFMT_R8G8B8: c = argb(255, b[i * 3 + 2], b[i * 3 + 1], b[i * 3]); break;
      case D3DFMT_R5G6B5: {
        std::uint16_t v;
        std::memcpy(&v, b + i * 2, 2);
        c = argb(255, expand(v >> 11, 5), expand((v >> 5) & 63, 6), expand(v & 31, 5));
        break;
      }
      case D3DFMT_X1R5G5B5:
      case D3DFMT_A1R5G5B5: {
        std::uint16_t v;
        std::memcpy(&v, b + i * 2, 2);
        const std::uint32_t a = format == D3DFMT_X1R5G5B5 ? 255u : expand(v >> 15, 1);
        c = argb(a, expand((v >> 10) & 31, 5), expand((v >> 5) & 31, 5), expand(v & 31, 5));
        break;
      }
      case D3DFMT_A4R4G4B4: {
        std::uint16_t v;
        std::memcpy(&v, b + i * 2, 2);
        c = argb(expand(v >> 12, 4), expand((v >> 8) & 15, 4), expand((v >> 4) & 15, 4), expand(v & 15, 4));
        break;
      }
      case D3DFMT_A8: c = argb(b[i], 0, 0, 0); break;
      case D3DFMT_L8: c = argb(255, b[i], b[i], b[i]); break;
      case D3DFMT_A8L8: c = argb(b[i * 2 + 1], b[i * 2], b[i * 2], b[i * 2]); break;
      case D3DFMT_A4L4: {
        const std::uint32_t l = expand(b[i] & 15, 4);
        c = argb(expand(b[i] >> 4, 4), l, l, l);
        break;
      }
      case D3DFMT_R16F: {
        std::uint16_t v;
        std::memcpy(&v, b + i * 2, 2);
        // The channels this format lacks read as 255, and to8 clamps red, so values above 1.0 are
        // lost.
        c = argb(255, to8(HalfToFloat(v)), 255, 255);
        break;
      }
      case D3DFMT_G16R16F: {
        std::uint16_t v[2];
        std::memcpy(v, b + i * 4, 4);
        c = argb(255, to8(HalfToFloat(v[0])), to8(HalfToFloat(v[1])), 255);
        break;
      }
      case D3DFMT_A16B16G16R16F: {
        std::uint16_t v[4];
        std::memcpy(v, b + i * 8, 8);
        c = argb(to8(HalfToFloat(v[3])), to8(HalfToFloat(v[0])), to8(HalfToFloat(v[1])), to8(HalfToFloat(v[2])));
        break;
      }
      case D3DFMT_R32F: {
        float v;
        std::memcpy(&v, b + i * 4, 4);
        c = argb(255, to8(v), 255, 255);
        break;
      }
      case D3DFMT_G32R32F: {
        float v[2];
        std::memcpy(v, b + i * 8, 8);
        c = argb(255, to8(v[0]), to8(v[1]), 255);
        break;
      }
      case D3DFMT_A32B32G32R32F: {
        float v[4];
        std::memcpy(v, b + i * 16, 16);
        c = argb(to8(v[3]), to8(v[0]), to8(v[1]), to8(v[2]));
        break;
      }
      // Depth and unknown formats produce zeros, so out is filled for all count pixels.
      default: c = 0; break;
    }
    out[i] = c;
  }
}

// Integer channels are truncated, not rounded. That still restores what expand made: 16 widens to
// 132, and 132 >> 3 is 16 again. A format without a case leaves dst as it was.
void EncodePixels(D3DFORMAT format, const std::uint32_t* in, void* dst, std::size_t count) {
  auto* b = static_cast<std::uint8_t*>(dst);
  // X8R8G8B8 can share the plain copy: alpha lands in its unused byte, and DecodePixels sets that
  // byte to 255 on the way back.
  if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) {
    std::memcpy(b, in, count * 4);
    return;
  }
  if (format == D3DFMT_A4R4G4B4) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t c = in[i];
      const std::uint16_t v = static_cast<std::uint16_t>((c >> 16 & 0xF000u) | (c >> 12 & 0x0F00u) |
                                                         (c >> 8 & 0x00F0u) | (c >> 4 & 0x000Fu));
      std::memcpy(b + i * 2, &v, 2);
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t c = in[i];
    const std::uint32_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, bl = c & 0xFF;
    switch (format) {
      case D3DFMT_A8R8G8B8:
      case D3DFMT_X8R8G8B8: std::memcpy(b + i * 4, &c, 4); break;
      case D3DFMT_R8G8B8:
        b[i * 3] = static_cast<std::uint8_t>(bl);
        b[i * 3 + 1] = static_cast<std::uint8_t>(g);
        b[i * 3 + 2] = static_cast<std::uint8_t>(r);
        break;
      case D3DFMT_R5G6B5: {
        const std::uint16_t v = static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (bl >> 3));
        std::memcpy(b + i * 2, &v, 2);
        break;
      }
      case D3DFMT_X1R5G5B5:
      case D3DFMT_A1R5G5B5: {
        // The single alpha bit is set from 128 upwards: 127 >> 7 is 0 and 128 >> 7 is 1.
        const std::uint32_t top = format == D3DFMT_X1R5G5B5 ? 1u : (a >> 7);
        const std::uint16_t v = static_cast<std::uint16_t>((top << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (bl >> 3));
        std::memcpy(b + i * 2, &v, 2);
        break;
      }
      case D3DFMT_A4R4G4B4: {
        const std::uint16_t v = static_cast<std::uint16_t>(((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (bl >> 4));
        std::memcpy(b + i * 2, &v, 2);
        break;
      }
      case D3DFMT_A8: b[i] = static_cast<std::uint8_t>(a); break;
      case D3DFMT_L8: b[i] = static_cast<std::uint8_t>(luminance(c)); break;
      case D3DFMT_A8L8:
        // Luminance goes in the first byte and alpha in the second, the order DecodePixels reads.
        // A decoded grey comes back unchanged.
        b[i * 2] = static_cast<std::uint8_t>(luminance(c));
        b[i * 2 + 1] = static_cast<std::uint8_t>(a);
        break;
      case D3DFMT_A4L4: b[i] = static_cast<std::uint8_t>(((a >> 4) << 4) | (luminance(c) >> 4)); break;
      case D3DFMT_R16F: {
        const std::uint16_t v = FloatToHalf(static_cast<float>(r) / 255.0f);
        std::memcpy(b + i * 2, &v, 2);
        break;
      }
      case D3DFMT_G16R16F: {
        const std::uint16_t v[2] = {FloatToHalf(r / 255.0f), FloatToHalf(g / 255.0f)};
        std::memcpy(b + i * 4, v, 4);
        break;
      }
      case D3DFMT_A16B16G16R16F: {
        const std::uint16_t v[4] = {FloatToHalf(r / 255.0f), FloatToHalf(g / 255.0f), FloatToHalf(bl / 255.0f),
                                    FloatToHalf(a / 255.0f)};
        std::memcpy(b + i * 8, v, 8);
        break;
      }
      case D3DFMT_R32F: {
        const float v = r / 255.0f;
        std::memcpy(b + i * 4, &v, 4);
        break;
      }
      case D3DFMT_G32R32F: {
        const float v[2] = {r / 255.0f, g / 255.0f};
        std::memcpy(b + i * 8, v, 8);
        break;
      }
      case D3DFMT_A32B32G32R32F: {
        const float v[4] = {r / 255.0f, g / 255.0f, bl / 255.0f, a / 255.0f};
        std::memcpy(b + i * 16, v, 16);
        break;
      }
      default: break;
    }
  }
}

}  // namespace sys::gfx

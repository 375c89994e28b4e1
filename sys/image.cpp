#include "sys/image.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 16384
// Zeroed memory: a truncated picture that a decoder accepts gives zeros,
// never what the heap held before.
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(p, size) std::realloc(p, size)
#define STBI_FREE(p) std::free(p)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace sys {

namespace {

bool Fits(std::size_t size) { return size > 0 && size <= static_cast<std::size_t>(INT_MAX); }

void Append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* p = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

// RGBA bytes (or RGB when alpha is false) from 0xAARRGGBB pixels.
std::vector<std::uint8_t> ToBytes(const std::uint32_t* pixels, std::size_t count, bool alpha) {
  const std::size_t n = alpha ? 4 : 3;
  std::vector<std::uint8_t> out(count * n);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t c = pixels[i];
    out[i * n + 0] = static_cast<std::uint8_t>(c >> 16);
    out[i * n + 1] = static_cast<std::uint8_t>(c >> 8);
    out[i * n + 2] = static_cast<std::uint8_t>(c);
    if (alpha) out[i * n + 3] = static_cast<std::uint8_t>(c >> 24);
  }
  return out;
}

bool EncodeArgs(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t>* file) {
  return pixels && file && w > 0 && h > 0 && w <= kMaxImageDimension && h <= kMaxImageDimension;
}

// The JPEG decoder builds its Huffman tables in arrays of 257 entries
// without checking that a table's code counts add up to at most 256; such a
// table would write past them. Every table of the file is checked first:
// marker segments are skipped by their lengths, entropy-coded data byte by
// byte (0xFF there is followed by 0x00, a restart marker or a real marker).
bool JpegHuffmanTablesFit(const std::uint8_t* p, std::size_t size) {
  std::size_t i = 2;
  while (i + 1 < size) {
    if (p[i] != 0xFF) {
      ++i;
      continue;
    }
    const std::uint8_t m = p[i + 1];
    if (m == 0xFF) {
      ++i;
      continue;
    }
    if (m == 0x00 || m == 0x01 || m == 0xD8 || (m >= 0xD0 && m <= 0xD7)) {
      i += 2;
      continue;
    }
    if (m == 0xD9 || i + 4 > size) break;
    const std::size_t length = (static_cast<std::size_t>(p[i + 2]) << 8) | p[i + 3];
    if (length < 2) return false;
    if (m == 0xC4) {
      // As the decoder reads it: tables follow one another for the
      // segment's length, each read in full wherever it ends (bytes past
      // the data read as 0); a length that does not come out even ends
      // the decoding after that table.
      long remaining = static_cast<long>(length) - 2;
      std::size_t at = i + 4;
      auto byte = [&](std::size_t k) -> std::size_t { return k < size ? p[k] : 0; };
      while (remaining > 0) {
        if ((byte(at) >> 4) > 1 || (byte(at) & 15) > 3) return true;  // refused by the decoder
        std::size_t n = 0;
        for (std::size_t k = 1; k <= 16; ++k) n += byte(at + k);
        if (n > 256) return false;
        at += 17 + n;
        remaining -= static_cast<long>(17 + n);
      }
      if (remaining != 0) return true;
    }
    i += 2 + length;
  }
  return true;
}

// A PNG chunk's stated length (big-endian).
std::size_t ChunkLength(const std::uint8_t* p) {
  return (static_cast<std::size_t>(p[0]) << 24) | (static_cast<std::size_t>(p[1]) << 16) |
         (static_cast<std::size_t>(p[2]) << 8) | p[3];
}

// The PNG decoder makes room for each IDAT chunk's stated length before it
// reads the chunk, so an 80-byte file stating 2 GB had that much allocated
// (and, with the sanitizer, cleared) before the read failed. Every IDAT
// before IEND must fit in the file; such a file fails the decoder anyway.
bool PngChunksFit(const std::uint8_t* p, std::size_t size) {
  std::size_t at = 8;
  while (at + 8 <= size) {
    const std::size_t length = ChunkLength(p + at);
    const std::uint8_t* type = p + at + 4;
    if (std::memcmp(type, "IEND", 4) == 0) break;
    if (std::memcmp(type, "IDAT", 4) == 0 && length > size - (at + 8)) return false;
    at += 12 + length;
  }
  return true;
}

// The PNG decoder copies an IDAT chunk into its data buffer, which it makes
// only for a chunk with bytes, so an empty IDAT before the first full one
// was copied to a null buffer. Such chunks carry nothing: a copy of the
// file without them, or nothing when there is none.
std::vector<std::uint8_t> PngWithoutEmptyData(const std::uint8_t* p, std::size_t size) {
  std::vector<std::uint8_t> out;
  std::size_t at = 8, kept = 0;
  // A chunk's header is enough: the decoder copies before it reads the
  // check sum, so a file cut after an empty chunk's type counts too.
  while (at + 8 <= size) {
    const std::size_t length = ChunkLength(p + at);
    const std::uint8_t* type = p + at + 4;
    if (std::memcmp(type, "IEND", 4) == 0) break;
    const std::size_t next = at + 12 + length;
    if (length == 0 && std::memcmp(type, "IDAT", 4) == 0) {
      if (out.empty()) out.reserve(size);
      out.insert(out.end(), p + kept, p + at);
      kept = std::min(next, size);
    }
    at = next;
  }
  if (!out.empty()) out.insert(out.end(), p + kept, p + size);
  return out;
}

std::uint32_t Le16(const std::uint8_t* p) { return p[0] | (std::uint32_t{p[1]} << 8); }
std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

int BitCount(std::uint32_t v) {
  int n = 0;
  for (; v; v &= v - 1) ++n;
  return n;
}

// A BMP's headers, read as the decoder reads them.
struct BmpHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;  // rows from the bottom or (stored negative) from the top
  std::uint32_t bits = 0;
  std::uint32_t headers = 0;  // bytes of the headers and their colour masks: where a palette starts
  std::uint32_t offset = 0;   // where the pixels start
  std::uint32_t entry = 4;    // bytes of a palette entry
  std::uint32_t colours = 0;  // palette entries the file holds
  bool alpha = false;
  bool from_top = false;      // rows stored from the top
  bool usual32 = false;       // 32 bits, alpha-red-green-blue bytes
  bool bit_fields = false;    // the masks were given (not taken as usual)
};

// False for a BMP the decoder cannot decode, or would decode from what the
// file does not hold: the headers cut short, the pixels said to start inside
// the headers or past the end, a palette kind with no room for its palette,
// colour masks it cannot use.
bool ReadBmpHeader(const std::uint8_t* p, std::size_t size, BmpHeader* out) {
  if (size < 18) return false;
  const std::uint32_t hsz = Le32(p + 14);
  if (hsz != 12 && hsz != 40 && hsz != 56 && hsz != 108 && hsz != 124) return false;
  if (size < 14 + hsz) return false;
  BmpHeader h;
  h.offset = Le32(p + 10);
  std::int64_t height = 0;
  std::uint32_t compression = 0, listed = 0;
  if (hsz == 12) {
    h.width = Le16(p + 18);
    height = Le16(p + 20);
    if (Le16(p + 22) != 1) return false;
    h.bits = Le16(p + 24);
    h.entry = 3;
  } else {
    h.width = Le32(p + 18);
    height = static_cast<std::int32_t>(Le32(p + 22));
    if (Le16(p + 26) != 1) return false;
    h.bits = Le16(p + 28);
    compression = Le32(p + 30);
    listed = Le32(p + 46);
  }
  h.from_top = height < 0;
  if (height < 0) height = -height;
  if (h.width == 0 || h.width > kMaxImageDimension || height == 0 || height > kMaxImageDimension) return false;
  h.height = static_cast<std::uint32_t>(height);
  const bool palette = h.bits == 1 || h.bits == 4 || h.bits == 8;
  const bool masked = h.bits == 16 || h.bits == 32;
  if (!palette && !masked && h.bits != 24) return false;
  if (hsz == 12 && masked) return false;  // no masks, and no default ones
  // Uncompressed, or colour masks (bit fields) for 16 and 32 bits.
  if (compression != 0 && !(compression == 3 && masked)) return false;
  h.headers = 14 + hsz;
  std::uint32_t r = 0, g = 0, b = 0, a = 0;
  if (compression == 3 && hsz <= 56) {
    // The masks follow the header.
    if (size < h.headers + 12ull) return false;
    r = Le32(p + h.headers);
    g = Le32(p + h.headers + 4);
    b = Le32(p + h.headers + 8);
    if (r == g && g == b) return false;
    h.headers += 12;
  } else if (hsz >= 108) {
    r = Le32(p + 54);
    g = Le32(p + 58);
    b = Le32(p + 62);
    a = Le32(p + 66);
  }
  if (compression == 0) {
    // The usual layouts; a 16-bit header's own alpha mask stays.
    if (h.bits == 16) {
      r = 0x7C00;
      g = 0x03E0;
      b = 0x001F;
    } else if (h.bits == 32) {
      r = 0x00FF0000;
      g = 0x0000FF00;
      b = 0x000000FF;
      a = 0xFF000000;
    } else {
      r = g = b = a = 0;
    }
  }
  const bool usual32 = h.bits == 32 && r == 0x00FF0000 && g == 0x0000FF00 && b == 0x000000FF && a == 0xFF000000;
  if (masked && !usual32) {
    if (!r || !g || !b) return false;
    if (BitCount(r) > 8 || BitCount(g) > 8 || BitCount(b) > 8 || BitCount(a) > 8) return false;
  }
  h.alpha = a != 0;
  h.usual32 = usual32;
  h.bit_fields = compression == 3;
  if (h.offset < h.headers || h.offset > size) return false;
  if (palette) {
    const std::uint32_t most = 1u << h.bits;
    h.colours = std::min({listed == 0 ? most : listed, most, (h.offset - h.headers) / h.entry});
    if (h.colours == 0) return false;
  }
  *out = h;
  return true;
}

// The BMP laid out as the decoder wants it, or empty when it already is.
// The decoder refuses a gap between the headers and the pixels (the save
// thumbnails keep a block there), takes its palette size from where the
// pixels start and leaves entries past that uninitialised, and looks for an
// OS/2 palette 12 bytes early. The copy has the pixels right after a palette
// of every entry the pixels can name, the missing ones black.
std::vector<std::uint8_t> BmpForDecoder(const std::uint8_t* p, std::size_t size, const BmpHeader& h) {
  std::vector<std::uint8_t> out;
  if (h.colours == 0 && h.offset == h.headers) return out;
  out.assign(p, p + h.headers);
  if (h.colours > 0) {
    const std::uint32_t have = h.colours * h.entry;
    out.insert(out.end(), p + h.headers, p + h.headers + have);
    out.resize(out.size() + (h.entry << h.bits) - have);
    if (h.entry == 3) out.resize(out.size() + 12);
  }
  const auto at = static_cast<std::uint32_t>(out.size());
  for (int i = 0; i < 4; ++i) out[10 + i] = static_cast<std::uint8_t>(at >> (8 * i));
  out.insert(out.end(), p + h.offset, p + size);
  return out;
}

// 24 bits, or 32 with the usual channel masks, every row in the file: such
// a picture is decoded in one pass by DecodePlainBmp.
bool IsPlainBmp(std::size_t size, const BmpHeader& h) {
  if (h.bits != 24 && !h.usual32) return false;
  const std::size_t n = h.bits / 8;
  const std::size_t row = (h.width * n + 3) / 4 * 4;
  return row * h.height <= size - h.offset;
}

// As the general decoder does it: a 32-bit picture without given masks
// whose alpha is 0 everywhere is opaque.
void DecodePlainBmp(const std::uint8_t* p, const BmpHeader& h, std::uint32_t* out) {
  const std::size_t n = h.bits / 8;
  const std::size_t row = (h.width * n + 3) / 4 * 4;
  const std::size_t count = static_cast<std::size_t>(h.width) * h.height;
  std::uint32_t any_alpha = 0;
  for (std::uint32_t y = 0; y < h.height; ++y) {
    const std::uint8_t* src = p + h.offset + row * (h.from_top ? y : h.height - 1 - y);
    std::uint32_t* dst = out + static_cast<std::size_t>(y) * h.width;
    if (n == 4) {
      for (std::uint32_t x = 0; x < h.width; ++x) {
        dst[x] = Le32(src + x * 4);
        any_alpha |= dst[x];
      }
    } else {
      for (std::uint32_t x = 0; x < h.width; ++x, src += 3)
        dst[x] = 0xFF000000u | (std::uint32_t{src[2]} << 16) | (std::uint32_t{src[1]} << 8) | src[0];
    }
  }
  if (n == 4 && !h.bit_fields && (any_alpha >> 24) == 0)
    for (std::size_t i = 0; i < count; ++i) out[i] |= 0xFF000000u;
}

// The decoding shared by both outputs. room(count) gives the pixels of the
// one-pass BMP decoder; take(rgba, count) gets the general decoder's bytes
// (red, green, blue, alpha), which it owns from then on.
template <class Room, class Take>
bool Decode(const void* data, std::size_t size, ImageInfo* info, Room room, Take take) {
  ImageInfo header;
  if (!ReadImageInfo(data, size, &header)) return false;
  if (header.kind == ImageFileKind::Png && !PngChunksFit(static_cast<const std::uint8_t*>(data), size)) return false;
  std::vector<std::uint8_t> laid;
  if (header.kind == ImageFileKind::Png) {
    laid = PngWithoutEmptyData(static_cast<const std::uint8_t*>(data), size);
    if (!laid.empty()) {
      data = laid.data();
      size = laid.size();
    }
  }
  if (header.kind == ImageFileKind::Bmp) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    BmpHeader bmp;
    if (!ReadBmpHeader(p, size, &bmp)) return false;
    if (IsPlainBmp(size, bmp)) {
      std::uint32_t* out = room(static_cast<std::size_t>(bmp.width) * bmp.height);
      if (!out) return false;
      DecodePlainBmp(p, bmp, out);
      if (info) *info = header;
      return true;
    }
    laid = BmpForDecoder(p, size, bmp);
    if (!laid.empty()) {
      data = laid.data();
      size = laid.size();
    }
  }
  int w = 0, h = 0, comp = 0;
  stbi_uc* rgba = stbi_load_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(size), &w, &h, &comp, 4);
  if (!rgba) return false;
  if (w <= 0 || h <= 0 || static_cast<std::uint32_t>(w) != header.width ||
      static_cast<std::uint32_t>(h) != header.height) {
    stbi_image_free(rgba);
    return false;
  }
  if (!take(rgba, static_cast<std::size_t>(w) * static_cast<std::size_t>(h))) return false;
  if (info) *info = header;
  return true;
}

std::uint32_t Argb(const stbi_uc* q) {
  return (static_cast<std::uint32_t>(q[3]) << 24) | (static_cast<std::uint32_t>(q[0]) << 16) |
         (static_cast<std::uint32_t>(q[1]) << 8) | q[2];
}

}  // namespace

ImageFileKind DetectImageKind(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  if (!p || size < 2) return ImageFileKind::Unknown;
  if (size >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0) return ImageFileKind::Png;
  if (size >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return ImageFileKind::Jpeg;
  if (p[0] == 'B' && p[1] == 'M') return ImageFileKind::Bmp;
  // TGA has no signature: it is whatever the TGA header check accepts.
  if (!Fits(size)) return ImageFileKind::Unknown;
  stbi__context s;
  stbi__start_mem(&s, p, static_cast<int>(size));
  if (stbi__tga_test(&s)) return ImageFileKind::Tga;
  return ImageFileKind::Unknown;
}

bool ReadImageInfo(const void* data, std::size_t size, ImageInfo* info) {
  if (!data || !info || !Fits(size)) return false;
  const ImageFileKind kind = DetectImageKind(data, size);
  if (kind == ImageFileKind::Unknown) return false;
  if (kind == ImageFileKind::Jpeg && !JpegHuffmanTablesFit(static_cast<const std::uint8_t*>(data), size)) return false;
  if (kind == ImageFileKind::Bmp) {
    BmpHeader bmp;
    if (!ReadBmpHeader(static_cast<const std::uint8_t*>(data), size, &bmp)) return false;
    info->width = bmp.width;
    info->height = bmp.height;
    info->channels = bmp.alpha ? 4 : 3;
    info->kind = kind;
    return true;
  }
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(size), &w, &h, &comp)) return false;
  if (w <= 0 || h <= 0 || static_cast<std::uint32_t>(w) > kMaxImageDimension ||
      static_cast<std::uint32_t>(h) > kMaxImageDimension || comp < 1 || comp > 4) {
    return false;
  }
  info->width = static_cast<std::uint32_t>(w);
  info->height = static_cast<std::uint32_t>(h);
  info->channels = comp;
  info->kind = kind;
  return true;
}

bool DecodeImage(const void* data, std::size_t size, std::vector<std::uint32_t>* pixels, ImageInfo* info) {
  if (!pixels) return false;
  pixels->clear();
  const bool done = Decode(
      data, size, info,
      [&](std::size_t count) {
        pixels->resize(count);
        return pixels->data();
      },
      [&](stbi_uc* rgba, std::size_t count) {
        pixels->resize(count);
        for (std::size_t i = 0; i < count; ++i) (*pixels)[i] = Argb(rgba + i * 4);
        stbi_image_free(rgba);
        return true;
      });
  if (!done) pixels->clear();
  return done;
}

bool DecodeImage(const void* data, std::size_t size, PixelBlock* pixels, ImageInfo* info) {
  if (!pixels) return false;
  pixels->reset();
  return Decode(
      data, size, info,
      [&](std::size_t count) {
        pixels->reset(static_cast<std::uint32_t*>(std::malloc(count * sizeof(std::uint32_t))));
        return pixels->get();
      },
      [&](stbi_uc* rgba, std::size_t count) {
        // Four bytes become one pixel of four bytes: turned where they are.
        auto* out = reinterpret_cast<std::uint32_t*>(rgba);
        for (std::size_t i = 0; i < count; ++i) out[i] = Argb(rgba + i * 4);
        pixels->reset(out);
        return true;
      });
}

bool EncodePng(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, bool alpha,
               std::vector<std::uint8_t>* file) {
  if (!EncodeArgs(pixels, w, h, file)) return false;
  file->clear();
  const auto bytes = ToBytes(pixels, static_cast<std::size_t>(w) * h, alpha);
  const int comp = alpha ? 4 : 3;
  return stbi_write_png_to_func(Append, file, static_cast<int>(w), static_cast<int>(h), comp, bytes.data(),
                                static_cast<int>(w) * comp) != 0;
}

bool EncodeJpeg(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, int quality,
                std::vector<std::uint8_t>* file) {
  if (!EncodeArgs(pixels, w, h, file)) return false;
  file->clear();
  const auto bytes = ToBytes(pixels, static_cast<std::size_t>(w) * h, false);
  return stbi_write_jpg_to_func(Append, file, static_cast<int>(w), static_cast<int>(h), 3, bytes.data(),
                                std::clamp(quality, 1, 100)) != 0;
}

bool EncodeBmp(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, bool alpha,
               std::vector<std::uint8_t>* file) {
  if (!EncodeArgs(pixels, w, h, file)) return false;
  // Written in one pass into a block of the file's size: the headers (a
  // 108-byte one with the channel masks for 32 bits), then the rows from the
  // bottom, blue-green-red(-alpha), 24-bit rows padded to 4 bytes.
  const std::size_t n = alpha ? 4 : 3;
  const std::size_t pad = (4 - (w * n) % 4) % 4;
  const std::size_t row = w * n + pad;
  const std::size_t headers = alpha ? 14 + 108 : 14 + 40;
  const std::size_t total = headers + row * h;
  if (total > 0xFFFFFFFFu) return false;
  file->assign(total, 0);
  std::uint8_t* out = file->data();
  auto put = [](std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put(out + 2, static_cast<std::uint32_t>(total));
  put(out + 10, static_cast<std::uint32_t>(headers));
  put(out + 14, static_cast<std::uint32_t>(headers - 14));
  put(out + 18, w);
  put(out + 22, h);
  out[26] = 1;
  out[28] = static_cast<std::uint8_t>(n * 8);
  if (alpha) {
    put(out + 30, 3);  // channel masks
    put(out + 54, 0x00FF0000);
    put(out + 58, 0x0000FF00);
    put(out + 62, 0x000000FF);
    put(out + 66, 0xFF000000);
  }
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint32_t* src = pixels + static_cast<std::size_t>(h - 1 - y) * w;
    std::uint8_t* dst = out + headers + row * y;
    if (alpha) {
      for (std::uint32_t x = 0; x < w; ++x) put(dst + x * 4, src[x]);
      continue;
    }
    for (std::uint32_t x = 0; x < w; ++x, dst += 3) {
      const std::uint32_t c = src[x];
      dst[0] = static_cast<std::uint8_t>(c);
      dst[1] = static_cast<std::uint8_t>(c >> 8);
      dst[2] = static_cast<std::uint8_t>(c >> 16);
    }
  }
  return true;
}

void ResizePixels(const std::uint32_t* src, std::uint32_t sw, std::uint32_t sh, std::uint32_t* dst, std::uint32_t dw,
                  std::uint32_t dh, bool linear) {
  if (!src || !dst || sw == 0 || sh == 0 || dw == 0 || dh == 0) return;
  const double sx = static_cast<double>(sw) / dw, sy = static_cast<double>(sh) / dh;
  for (std::uint32_t y = 0; y < dh; ++y) {
    const double fy = (y + 0.5) * sy - 0.5;
    for (std::uint32_t x = 0; x < dw; ++x) {
      const double fx = (x + 0.5) * sx - 0.5;
      std::uint32_t& out = dst[static_cast<std::size_t>(y) * dw + x];
      if (!linear) {
        const auto ix = static_cast<std::uint32_t>(std::clamp(std::floor(fx + 0.5), 0.0, sw - 1.0));
        const auto iy = static_cast<std::uint32_t>(std::clamp(std::floor(fy + 0.5), 0.0, sh - 1.0));
        out = src[static_cast<std::size_t>(iy) * sw + ix];
        continue;
      }
      const double cx = std::clamp(fx, 0.0, sw - 1.0), cy = std::clamp(fy, 0.0, sh - 1.0);
      const auto x0 = static_cast<std::uint32_t>(cx), y0 = static_cast<std::uint32_t>(cy);
      const std::uint32_t x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
      const double ax = cx - x0, ay = cy - y0;
      const std::uint32_t c00 = src[static_cast<std::size_t>(y0) * sw + x0];
      const std::uint32_t c10 = src[static_cast<std::size_t>(y0) * sw + x1];
      const std::uint32_t c01 = src[static_cast<std::size_t>(y1) * sw + x0];
      const std::uint32_t c11 = src[static_cast<std::size_t>(y1) * sw + x1];
      std::uint32_t c = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        auto ch = [shift](std::uint32_t v) { return static_cast<double>((v >> shift) & 0xFF); };
        const double v = (ch(c00) * (1 - ax) + ch(c10) * ax) * (1 - ay) + (ch(c01) * (1 - ax) + ch(c11) * ax) * ay;
        c |= static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L)) << shift;
      }
      out = c;
    }
  }
}

}  // namespace sys

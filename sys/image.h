#pragma once
// Picture files in memory: reading their header, decoding them to 32-bit
// pixels, encoding pixels as PNG, JPEG or BMP files, and resampling.
// Decoders: PNG, JPEG, BMP and TGA. Every length is checked against the
// data given; bad data fails, it never reads past the end.
// Pixels are 0xAARRGGBB (D3DCOLOR), rows from the top.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace sys {

enum class ImageFileKind : std::uint8_t { Unknown, Png, Jpeg, Bmp, Tga };

// Largest width or height accepted (the device's texture limit).
constexpr std::uint32_t kMaxImageDimension = 16384;

struct ImageInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 0;  // in the file: 1 grey, 2 grey + alpha, 3 colour, 4 colour + alpha
  ImageFileKind kind = ImageFileKind::Unknown;
  bool HasAlpha() const { return channels == 2 || channels == 4; }
};

// The kind of file the data starts like (by its signature).
ImageFileKind DetectImageKind(const void* data, std::size_t size);
// Reads the header only. False when no decoder takes the data or the size
// is 0 or above kMaxImageDimension.
bool ReadImageInfo(const void* data, std::size_t size, ImageInfo* info);
// Decodes the whole picture. False (and pixels emptied) for bad data.
bool DecodeImage(const void* data, std::size_t size, std::vector<std::uint32_t>* pixels, ImageInfo* info);
// Pixels in a block of their own, given back with std::free.
struct FreePixels {
  void operator()(std::uint32_t* p) const noexcept { std::free(p); }
};
using PixelBlock = std::unique_ptr<std::uint32_t[], FreePixels>;
// The same into a block of width x height pixels: the decoder's own output
// is turned into pixels where it lies, with no second copy of the picture.
bool DecodeImage(const void* data, std::size_t size, PixelBlock* pixels, ImageInfo* info);

// Encoders of width x height pixels; false when they cannot encode.
bool EncodePng(const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height, bool alpha,
               std::vector<std::uint8_t>* file);
bool EncodeJpeg(const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height, int quality,
                std::vector<std::uint8_t>* file);
// 24-bit, or 32-bit with an alpha mask when alpha is set.
bool EncodeBmp(const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height, bool alpha,
               std::vector<std::uint8_t>* file);

// Resamples src (sw x sh) into dst (dw x dh) by sampling at pixel centres:
// nearest when linear is false, else bilinear (a halving averages 2 x 2).
void ResizePixels(const std::uint32_t* src, std::uint32_t sw, std::uint32_t sh, std::uint32_t* dst, std::uint32_t dw,
                  std::uint32_t dh, bool linear);

}  // namespace sys

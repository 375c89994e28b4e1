// Fuzz target of the picture readers: the signature and header checks, the
// decoders, the image information the texture loader reads, and the image
// cache's BMP conversion of whatever decodes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/log.h"
#include "render/d3dx_texture.h"
#include "render/image_cache.h"
#include "sys/image.h"

namespace {

std::vector<std::uint8_t> Encoded(bool (*encode)(const std::uint32_t*, std::uint32_t, std::uint32_t, bool,
                                                  std::vector<std::uint8_t>*),
                                  bool alpha) {
  std::vector<std::uint32_t> px(6 * 5);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = 0x80000000u | static_cast<std::uint32_t>(i * 0x010203u);
  std::vector<std::uint8_t> file;
  encode(px.data(), 6, 5, alpha, &file);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LogEnabled = 0;
  sys::DetectImageKind(data, size);
  sys::ImageInfo info;
  if (!sys::ReadImageInfo(data, size, &info)) return 0;
  D3DXIMAGE_INFO d3dx{};
  if (D3DXGetImageInfoFromFileInMemory(data, static_cast<UINT>(size), &d3dx) != D3D_OK) std::abort();
  if (d3dx.Width != info.width || d3dx.Height != info.height) std::abort();
  // Headers may promise any size up to the limit; decode the modest ones.
  if (static_cast<std::uint64_t>(info.width) * info.height > (1u << 20)) return 0;
  std::vector<std::uint32_t> pixels;
  sys::ImageInfo decoded;
  if (!sys::DecodeImage(data, size, &pixels, &decoded)) {
    if (!pixels.empty()) std::abort();
    // A BMP's header tells all its decoder refuses (missing pixels read as 0).
    if (info.kind == sys::ImageFileKind::Bmp) std::abort();
    return 0;
  }
  if (pixels.size() != static_cast<std::size_t>(decoded.width) * decoded.height) std::abort();
  // What decodes converts to a BMP file that decodes to the same pixels
  // (but for a wholly transparent picture, which stays as it is).
  ImageBlock bmp = ConvertImageToBmp(data, static_cast<UINT>(size));
  if (!bmp) {
    for (std::uint32_t p : pixels) {
      if (!decoded.HasAlpha() || (p >> 24) != 0) std::abort();
    }
    return 0;
  }
  std::vector<std::uint32_t> again;
  if (!sys::DecodeImage(bmp->data(), bmp->size(), &again, nullptr)) std::abort();
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::uint32_t want = decoded.HasAlpha() ? pixels[i] : (pixels[i] | 0xFF000000u);
    if (again[i] != want) std::abort();
  }
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  std::vector<std::vector<std::uint8_t>> seeds;
  seeds.push_back(Encoded(sys::EncodePng, true));
  seeds.push_back(Encoded(sys::EncodePng, false));
  seeds.push_back(Encoded(sys::EncodeBmp, true));
  seeds.push_back(Encoded(sys::EncodeBmp, false));
  std::vector<std::uint32_t> px(16, 0xFF336699u);
  std::vector<std::uint8_t> jpeg;
  sys::EncodeJpeg(px.data(), 4, 4, 90, &jpeg);
  seeds.push_back(jpeg);
  // Uncompressed 2 x 2 true-colour and run-length 16-bit TGAs.
  std::vector<std::uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0};
  for (int i = 0; i < 12; ++i) tga.push_back(static_cast<std::uint8_t>(i * 20));
  seeds.push_back(tga);
  std::vector<std::uint8_t> rle = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 16, 1, 0x83, 0x1F, 0xFC};
  seeds.push_back(rle);
  return seeds;
}

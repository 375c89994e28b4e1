// Fuzz target of the effect image information: the picture header from the
// first 2048 bytes, then the whole file, mapped by three display formats.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "effect/engine/effect_resources.h"
#include "platform/log.h"
#include "render/d3dx_texture.h"
#include "sys/image.h"

namespace {

std::vector<std::uint8_t> Png(std::uint32_t w, std::uint32_t h, bool alpha) {
  std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h, 0x80336699u);
  std::vector<std::uint8_t> file;
  sys::EncodePng(px.data(), w, h, alpha, &file);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LogEnabled = 0;
  D3DXIMAGE_INFO info{};
  const bool readable = size > 0 && D3DXGetImageInfoFromFileInMemory(data, static_cast<UINT>(size), &info) == D3D_OK;
  for (D3DFORMAT display : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_UNKNOWN}) {
    const D3DFORMAT f = EffectImageFormatFromBytes(data, size, display);
    // A format comes only from a readable picture (its header or the whole).
    if (f != D3DFMT_UNKNOWN && !readable) {
      D3DXIMAGE_INFO head{};
      const UINT n = static_cast<UINT>(size < 2048 ? size : 2048);
      if (D3DXGetImageInfoFromFileInMemory(data, n, &head) != D3D_OK) std::abort();
    }
  }
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  std::vector<std::vector<std::uint8_t>> seeds;
  seeds.push_back(Png(4, 4, true));
  seeds.push_back(Png(3, 2, false));
  std::vector<std::uint32_t> px(64 * 64, 0xFF102030u);
  std::vector<std::uint8_t> bmp;
  sys::EncodeBmp(px.data(), 64, 64, false, &bmp);  // header in the first 2048 bytes, data beyond
  seeds.push_back(bmp);
  return seeds;
}

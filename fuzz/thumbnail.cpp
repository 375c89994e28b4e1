// Fuzz target of the thumbnail reader: the block's place from the BMP
// fields, its checks and the plain BMP taken out of it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/thumbnail.h"
#include "platform/log.h"
#include "sys/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LogEnabled = 0;
  const auto block = varune::data::find_thumbnail_block(data, size);
  if (block && *block + varune::data::kThumbnailBlockSize > size) std::abort();
  const auto info = varune::data::check_thumbnail(data, size);
  if (info) {
    if (info->caption.size() > 108) std::abort();
    const std::vector<std::uint8_t> plain = varune::data::strip_thumbnail(data, size, info->slot);
    if (plain.size() + varune::data::kThumbnailBlockSize != size) std::abort();
  }
  (void)varune::data::clean_caption(std::string(reinterpret_cast<const char*>(data), size < 300 ? size : 300));
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  std::vector<std::uint32_t> px(16 * 9, 0xFF336699u);
  std::vector<std::uint8_t> bmp;
  sys::EncodeBmp(px.data(), 16, 9, false, &bmp);
  return {varune::data::make_thumbnail_file(bmp, 3, true, "{a/b}[c]d"), bmp};
}

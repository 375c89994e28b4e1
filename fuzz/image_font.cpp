// Fuzz target of the image-font table ("btChCode" rows): any bytes, read as
// 124-byte rows, give glyph tables of at most 65,536 entries whose entries
// carry their own number, and pair maps keyed by 16-bit numbers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/log.h"
#include "widget/image_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LogEnabled = 0;
  std::vector<varune::charcodeinf_t> rows(size / sizeof(varune::charcodeinf_t));
  if (!rows.empty()) std::memcpy(rows.data(), data, rows.size() * sizeof(varune::charcodeinf_t));
  std::int32_t font = 0;
  if (!rows.empty()) font = rows[0].id();
  varune::widget::glyph_table_t glyphs;
  varune::widget::kerning_table_t kerning;
  bool skipped = false;
  varune::widget::build_font_tables(rows.data(), rows.size(), font, &glyphs, &kerning, &skipped);
  if (glyphs.size() > static_cast<std::size_t>(varune::widget::kMaxGlyph) + 1) std::abort();
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    if (glyphs[i].glyph != 0 && glyphs[i].glyph != static_cast<std::int32_t>(i)) std::abort();
  }
  for (const auto& [first, seconds] : kerning) {
    if (first > 0xFFFF) std::abort();
    for (const auto& [second, adjustment] : seconds) {
      if (second > 0xFFFF || (first == 0 && second == 0)) std::abort();
      (void)adjustment;
    }
  }
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  std::vector<std::vector<std::uint8_t>> seeds;
  auto put = [](std::vector<std::uint8_t>& row, std::size_t at, const void* v) {
    std::memcpy(row.data() + at, v, 4);
  };
  // One font: digits 0..4 and a pair; a second row with a huge glyph number.
  std::vector<std::uint8_t> a(124 * 2, 0);
  const std::int32_t font = 1, minus = -1, huge = 2000000;
  const float advance = 15.0f, width = 14.0f, adjust = -2.0f;
  for (std::size_t r = 0; r < 2; ++r) put(a, r * 124, &font);
  for (std::int32_t g = 0; g < 5; ++g) {
    const std::size_t at = 4 + static_cast<std::size_t>(g) * 20;
    const std::int32_t image = 100 + g;
    put(a, at, &g);
    put(a, at + 4, &image);
    put(a, at + 12, &advance);
    put(a, at + 16, &width);
  }
  put(a, 4 + 5 * 20, &minus);
  const std::uint16_t pair[2] = {1, 2};
  std::memcpy(a.data() + 4 + 5 * 20 + 4, pair, 4);
  put(a, 4 + 5 * 20 + 8, &adjust);
  put(a, 124 + 4, &huge);
  seeds.push_back(a);
  seeds.push_back(std::vector<std::uint8_t>(a.begin(), a.begin() + 124));
  seeds.push_back({});
  return seeds;
}

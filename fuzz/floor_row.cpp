// "btRoom" rows as "name = value" text: any bytes parse or are refused
// without a crash, and a parsed row on a small grid builds a floor (or fails
// with "rouge map error.") from a seed taken from the input.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "stratum/floor_build.h"
#include "stratum/room_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using varune::stratum::roominf_t;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  roominf_t row = roominf_t::builtin();
  std::string error;
  if (!varune::stratum::parse_room_row(text, row, error)) return 0;
  // Small grids only, so that every input finishes quickly.
  const std::int64_t blocks = static_cast<std::int64_t>(row.at(roominf_t::block_cols)) * row.at(roominf_t::block_rows);
  if (blocks > 16) return 0;
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  const varune::stratum::floor_seed_t seed = varune::stratum::floor_seed_from({h, h ^ 0x9e3779b9u, ~h, 88675123u});
  for (std::int32_t mode : {0, 1}) {
    varune::ROGUE::CRogueMap map;
    try {
      varune::stratum::choose_floor_generator(seed, mode, row.key_value(), varune::stratum::make_room_rows({row}))
          .generator(map);
    } catch (const std::domain_error&) {
    }
  }
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  const std::string seeds[] = {
      "block_cols = 3\nblock_rows = 3\nrooms_lo = 3\nrooms_hi = 5\n",
      "# one block\nblock_cols = 1\nblock_rows = 1\nroom_max_w = 1\nroom_max_h = 1\nrooms_lo = 1\n"
      "rooms_hi = 1\ncell_min_w = 10\ncell_max_w = 10\narea_min_w = 6\nopen_w = 4\nopen_h = 0x3\n",
      "key = 1200\nblock_cols = 4\nblock_rows = 2\nroom_min_w = 2\nrooms_lo = 2\nrooms_hi = 2\n"
      "cell_min_h = 7\ncell_max_h = 30\narea_min_h = 20\n",
  };
  std::vector<std::vector<std::uint8_t>> out;
  for (const std::string& s : seeds) out.emplace_back(s.begin(), s.end());
  return out;
}

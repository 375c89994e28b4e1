// Table files: the header checks with several row sizes, then every row
// found is read whole.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vlib/vxlFLD.h"

// Loads one private copy of the input six times, once per row size, and traps if the rows returned
// reach outside that copy. The passes share the copy, so anything a load wrote into it would be
// seen by the next. The seeds are little-endian tables built by hand.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> copy(data, data + size);
  for (std::uint32_t row_size : {1u, 4u, 12u, 54u, 76u, 0u}) {
    std::uint8_t* begin = copy.empty() ? nullptr : copy.data();
    const varune::fld_rows_t rows = varune::fld_load(begin, begin + copy.size(), "btFuzz", row_size);
    if (!rows.first) continue;
    // Widened before multiplying: a count of 0xFFFFFFFF with 12-byte rows would wrap to 0xFFFFFFF4
    // in 32 bits.
    const std::size_t bytes = static_cast<std::size_t>(rows.count) * row_size;
    if (rows.first < copy.data() || rows.first + bytes > copy.data() + copy.size()) __builtin_trap();
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < bytes; ++i) sum += rows.first[i];
    // The volatile store keeps the reads above from being optimised away.
    volatile std::uint32_t sink = sum;
    (void)sink;
  }
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  auto put32 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
  };
  std::vector<std::vector<std::uint8_t>> seeds;
  std::vector<std::uint8_t> fld1 = {'F', 'L', 'D', '1'};
  put32(fld1, 16 + 24);
  put32(fld1, 12);
  put32(fld1, 2);
  for (int i = 0; i < 24; ++i) fld1.push_back(static_cast<std::uint8_t>(i));
  seeds.push_back(fld1);
  std::vector<std::uint8_t> fld0 = {'F', 'L', 'D', '0'};
  put32(fld0, 8 + 13);
  for (int i = 0; i < 13; ++i) fld0.push_back(static_cast<std::uint8_t>(i * 7));
  seeds.push_back(fld0);
  std::vector<std::uint8_t> counted = {'F', 'L', 'D', '1'};
  put32(counted, 16 + 12);
  put32(counted, 12);
  // A count far beyond the single 12-byte row that follows.
  put32(counted, 0xFFFFFFFFu);
  for (int i = 0; i < 12; ++i) counted.push_back(1);
  seeds.push_back(counted);
  return seeds;
}

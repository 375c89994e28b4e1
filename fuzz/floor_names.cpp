// Floor tables with their stage names after the rows: the header checks
// with the floor row size, then every row's stage-name reference is read
// against the bytes after the rows.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "battle/floor/floor_select.h"
#include "vlib/vxlFLD.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> copy(data, data + size);
  std::uint8_t* begin = copy.empty() ? nullptr : copy.data();
  const varune::fld_rows_t rows = varune::fld_load(begin, begin + copy.size(), "btFloor", 168);
  if (!rows.first) return 0;
  const std::uint8_t* tail = rows.first + static_cast<std::size_t>(rows.count) * 168;
  const std::span<const std::uint8_t> after(tail, static_cast<std::size_t>(copy.data() + copy.size() - tail));
  std::size_t total = 0;
  for (std::uint32_t i = 0; i < rows.count; ++i) {
    const std::uint8_t* row = rows.first + static_cast<std::size_t>(i) * 168;
    total += varune::battle::stage_name_in(after, varune::fld_detail::load_u32(row + 20)).size();
  }
  volatile std::size_t sink = total;
  (void)sink;
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  auto put32 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
  };
  std::vector<std::vector<std::uint8_t>> seeds;
  for (std::uint32_t reference : {1u, 5u, 0u, 0xFFFFFFFFu}) {
    std::vector<std::uint8_t> table = {'F', 'L', 'D', '1'};
    put32(table, 16 + 168 + 9);
    put32(table, 168);
    put32(table, 1);
    std::vector<std::uint8_t> row(168, 0);
    std::memcpy(row.data() + 20, &reference, 4);
    table.insert(table.end(), row.begin(), row.end());
    const char names[] = "map\\cave";  // no NUL after the last one
    table.insert(table.end(), names, names + 8);
    seeds.push_back(table);
  }
  return seeds;
}

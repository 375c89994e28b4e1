// Fuzz target of the title's data files: any bytes read as name records give
// size / 64 names of at most 64 bytes; any bytes read as a flag file leave
// one flag byte per item and set only bits of real parts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/log.h"
#include "script/title_state.h"

namespace {

constexpr std::uint32_t kCode = 0x5EED7175;

void reset_items() {
  varune::title::title_state_t& s = varune::title::state();
  s = {};
  s.item_names = {"a+*b+c", "d", "1+2+3+4+5+6+7+8+9"};
  s.flag_bytes.assign(s.item_names.size(), 0);
  s.scramble_code = kCode;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LogEnabled = 0;
  const std::vector<std::string> names = varune::title::parse_item_names(data, size);
  if (names.size() != size / 64) std::abort();
  for (const std::string& n : names) {
    if (n.size() > 64) std::abort();
  }
  reset_items();
  varune::title::apply_flag_file(data, size);
  const varune::title::title_state_t& s = varune::title::state();
  if (s.flag_bytes.size() != 3) std::abort();
  if (s.flag_bytes[0] & 0b010) std::abort();  // "*b" needs no flag and gets none
  if (s.flag_bytes[1] & ~1u) std::abort();
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  std::vector<std::vector<std::uint8_t>> seeds;
  for (const std::string& plain : {std::string("a\0c\0", 4), std::string("d"), std::string("9\0*b\0x", 6)}) {
    seeds.push_back(varune::title::scramble_flags(std::vector<std::uint8_t>(plain.begin(), plain.end()), kCode));
  }
  std::vector<std::uint8_t> records(128, 0);
  records[0] = 'a';
  for (std::size_t i = 64; i < 128; ++i) records[i] = 'x';
  seeds.push_back(records);
  return seeds;
}

// Fuzz target of the title's data files: any bytes read as name records give
// size / 64 names of at most 64 bytes; any bytes read as a flag file leave
// one flag byte per item and set only bits of real parts; any bytes read as
// item and animation records give size / 252 and size / 48 records, whose
// names stay within their fields, and build at most 4096 cells a record.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/log.h"
#include "script/title_state.h"
#include "sysmenu/title/items.h"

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
  namespace tt = varune::sysmenu::title;
  const std::vector<tt::item_record_t> records = tt::read_item_records(data, size);
  const std::vector<tt::anim_t> anims = tt::read_anim_records(data, size);
  if (records.size() != size / tt::kItemRecordSize || anims.size() != size / tt::kAnimRecordSize) std::abort();
  for (const tt::item_record_t& r : records)
    for (const std::string& name : {r.pictures[0], r.pictures[1], r.pictures[2], r.script, r.label})
      if (name.size() > 32) std::abort();
  tt::build_context_t context;
  context.load_picture = [](const std::string&) { return tt::picture_t{}; };
  std::vector<tt::item_t> items;
  // Pictures never load here: records without one make their cells.
  for (const tt::item_record_t& r : records) {
    items.clear();
    tt::build_items({r}, anims, context, items);
    if (items.size() > static_cast<std::size_t>(tt::kMaxCellsPerRecord)) std::abort();
  }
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

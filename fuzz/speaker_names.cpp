// Fuzz target of the speaker-name table: any bytes give size / 72 records
// (at least the default one) with names and formats of at most 32 bytes, and
// every format shows a name without reading or writing past it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "script/story_names.h"

// Parses the bytes, checks the record count, then each record's text lengths and formatted name,
// and finally looks up a name taken from the table itself. The seeds build the 72-byte record by
// hand: 32 bytes of name, 32 of format and two 32-bit numbers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<varune::story::speaker_record_t> table = varune::story::parse_speaker_table(data, size);
  const std::size_t whole = size / varune::story::speaker_record_t::kSize;
  // 71 bytes hold no whole record yet must give one; 100 bytes give one, with 28 left over. The
  // table is thus never empty, which back() below relies on.
  if (table.size() != (whole == 0 ? 1 : whole)) std::abort();
  for (const varune::story::speaker_record_t& r : table) {
    if (r.name.size() > 32 || r.format.size() > 32) std::abort();
    const std::string shown = varune::story::format_speaker(r.format, "Name");
    // Replacing one %s by the four letters of Name adds 2 bytes, so the limit leaves room for two
    // such replacements.
    if (shown.size() > r.format.size() + 4) std::abort();
  }
  const varune::story::speaker_record_t& found = varune::story::find_speaker_in(table, table.back().name);
  // Only names are compared, so an earlier record with the same name is a valid answer.
  if (table.size() > 1 && found.name != table.back().name) std::abort();
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  auto record = [](const std::string& name, const std::string& format, std::uint32_t offset, std::uint32_t colour) {
    std::vector<std::uint8_t> r(72, 0);
    for (std::size_t i = 0; i < name.size() && i < 32; ++i) r[i] = static_cast<std::uint8_t>(name[i]);
    for (std::size_t i = 0; i < format.size() && i < 32; ++i) r[32 + i] = static_cast<std::uint8_t>(format[i]);
    // Lowest byte first: 0xFFFFC0C0 is stored as C0 C0 FF FF.
    for (int i = 0; i < 4; ++i) r[64 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
    for (int i = 0; i < 4; ++i) r[68 + i] = static_cast<std::uint8_t>(colour >> (8 * i));
    return r;
  };
  std::vector<std::vector<std::uint8_t>> seeds;
  std::vector<std::uint8_t> two = record("*", "%s", 0, 0xFFFFFFFF);
  const std::vector<std::uint8_t> alice = record("Alice", "[%s] %n %% %s", 0xFFFFFFFF, 0xFFFFC0C0);
  two.insert(two.end(), alice.begin(), alice.end());
  seeds.push_back(two);
  // Both texts fill their fields, leaving no NUL to end them.
  seeds.push_back(record(std::string(32, 'n'), std::string(32, '%'), 1, 2));
  seeds.push_back(std::vector<std::uint8_t>(100, '%'));
  return seeds;
}

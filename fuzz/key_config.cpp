// The key configuration file (save slot 910 in the user's folder): read
// hostile bytes as the loader does, then save and read back what was taken,
// and run the conflict tests over it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "battle/main/keycfg.h"
#include "vlib/packed_writer.h"

// Input that the reader refuses ends the run; input it accepts must survive a write and a second
// read, or the target aborts. The conflict tests then run on the first configuration, once per
// record. The seeds are the default configuration and a hand-written one with odd entries.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varune::data;
  KEYCFG config;
  if (!read_key_config(config, data, size)) return 0;
  const std::vector<std::uint8_t> saved = write_key_config(config);
  KEYCFG again;
  if (!read_key_config(again, saved.data(), saved.size())) std::abort();
  const auto a = config.records();
  const auto b = again.records();
  // Records are paired by position, so both configurations must list them in the same order and
  // number.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].record->stored_value() != b[i].record->stored_value()) std::abort();
    // Only the number of overlaps is compared, not which keys they name.
    if (a[i].record->key_overlaps.size() != b[i].record->key_overlaps.size()) std::abort();
  }
  std::vector<int> ids;
  for (const auto& r : a) {
    config.collect_key_conflicts(ids, kDevicePad, r.id, r.record->button);
    ids.clear();
    (void)config.check_key_assignment(r.id, r.record->key);
  }
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  using namespace varune;
  std::vector<std::vector<std::uint8_t>> seeds;
  seeds.push_back(data::write_key_config(data::default_key_config()));
  value_writer_t w = value_writer_t::array();
  {
    auto ids = w.open_array();
    // Id 6 appears twice, to exercise a repeated record.
    for (int id : {-2, 6, 6, 0, 1}) ids.write(id);
  }
  {
    auto seconds = w.open_array();
    for (int s : {0, 0, 0, 0, 1}) seconds.write(s);
  }
  {
    auto values = w.open_array();
    values.write(0x04030201);
    // The shift binds tighter than the OR, so this is 0x040F.
    values.write(0x0F | 4 << 8);
    values.write(0x10);
    values.write_null();
    values.write("541");
  }
  seeds.push_back(w.finish());
  return seeds;
}

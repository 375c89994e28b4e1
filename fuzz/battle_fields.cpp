// Single fields of the battle state record: parse hostile bytes as a keyed
// record and read every member, and a few fixed keys, as 16 and 32-bit
// integers.
#include <cstdint>
#include <string>
#include <vector>

#include "battle/records/keyed_values.h"
#include "vlib/packed_value.h"
#include "vlib/packed_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varune;
  const std::uint8_t* cursor = data;
  const std::uint8_t* end = data + size;
  packed_read_string_table(cursor, end);
  const packed_value_t record = packed_parse(cursor, end);
  // 64 bits wide, so that adding many 32-bit values cannot overflow a signed integer, which would
  // be undefined behaviour.
  std::int64_t sink = 0;
  if (const packed_value_t::object_t* members = record.object()) {
    for (const auto& [key, value] : *members) {
      sink += battle::read_short_by_key(record, key.view(), 3);
      sink += battle::read_int_by_key(record, key.view(), 5);
    }
  }
  // Runs even when the root is not an object, so lookups on a record of the wrong type are
  // exercised too.
  for (const char* key : {"hp", "turn", "", "x"}) sink += battle::read_short_by_key(record, key, -1);
  volatile std::int64_t keep = sink;
  (void)keep;
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  using namespace varune;
  std::vector<std::vector<std::uint8_t>> seeds;
  value_string_table_t table;
  value_writer_t w = value_writer_t::object(&table);
  w.member("hp", "123");
  // Too large for 16 bits (the maximum is 32767), so the short read meets a value it cannot hold.
  w.member("turn", std::int32_t{70000});
  w.member("x", -7.9);
  w.member("y", 3.5f);
  // Needs 33 bits; its low 32 bits alone are 7.
  w.member("z", std::int64_t{0x100000007});
  battle::write_short_by_key(w, "s", std::int16_t{300});
  battle::write_short_by_key(w, "t", std::int16_t{0});
  w.member("b", true);
  seeds.push_back(w.finish());
  // Built without a string table, unlike the first seed, to cover the other form.
  value_writer_t plain = value_writer_t::object();
  plain.member("u", std::uint32_t{200});
  seeds.push_back(plain.finish());
  return seeds;
}

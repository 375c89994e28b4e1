// Packed values: parse (with and without lower-cased keys), read every value
// with every accessor, dump, and skip through the raw bytes.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "vlib/packed_value.h"
#include "vlib/packed_writer.h"

namespace {

// Parses the input twice, with and without lower-cased keys, and walks each resulting tree down to
// its leaves. Arrays and objects recurse, while a view is put through the whole set of conversions
// whatever type it holds, since a mismatched type must be handled too. A separate pass then skips
// through the same bytes without building a tree.
std::size_t walk(const varune::packed_value_t& v) {
  using namespace varune;
  std::size_t n = 0;
  if (v.is_array()) {
    for (const auto& e : *v.array()) n += walk(e);
  } else if (v.is_object()) {
    for (const auto& [key, member] : *v.object()) n += key.length() + walk(member);
  } else if (v.is_view()) {
    const std::uint8_t* d = v.data();
    const std::uint8_t* e = v.end();
    const packed_string_table_t* s = v.strings();
    // Sums the results so that the calls have a use. Floating-point values go through isnan
    // because casting a NaN or an out-of-range value to an integer is undefined.
    n += value_to_bool(d, e, s).ok + value_as_uint16(d, e, s).value + value_as_uint32(d, e, s).value +
         value_as_uint32(d, e, s, true).value + static_cast<std::size_t>(value_as_int32(d, e, s).value) +
         static_cast<std::size_t>(value_as_int64(d, e, s).value) + value_as_uint64(d, e, s).value +
         static_cast<std::size_t>(std::isnan(value_as_float(d, e, s).value)) +
         static_cast<std::size_t>(std::isnan(value_as_double(d, e, s).value)) + value_to_text(d, e, s).value.length() +
         value_binary_view(d, e).size() + v.is_string() + v.text().ok + v.as_int32().ok + v.as_int64().ok +
         v.as_uint64().ok + v.as_double().ok + v.binary().ok + packed_value_to_integer_or(v, 0) +
         packed_value_to_real(v).has_value() + packed_value_to_float(v).has_value();
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* end = data + size;
  for (bool lower : {false, true}) {
    // Parsing moves the cursor, so each pass starts again from the first byte.
    const std::uint8_t* cursor = data;
    const varune::packed_value_t root = varune::packed_parse(cursor, end, lower);
    if (cursor > end) __builtin_trap();
    volatile std::size_t sink = walk(root) + varune::packed_dump(root).size();
    (void)sink;
  }
  const std::uint8_t* cursor = data;
  while (cursor < end) {
    const std::uint8_t* before = cursor;
    varune::packed_skip(cursor, end);
    // Each skip must consume at least one byte, or this loop would never end, and must not step
    // past the end.
    if (cursor <= before || cursor > end) __builtin_trap();
  }
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  using namespace varune;
  std::vector<std::vector<std::uint8_t>> seeds;
  seeds.push_back({0x09, 0x17, 0x01, 0x61, 0x14, 0x01, 0x80});
  seeds.push_back({0x08, 0x08, 0x14, 0x01, 0x94, 0x02, 0x80});
  {
    // The table is handed to the writer, and "Arle" is written twice below so that a repeated
    // string occurs.
    value_string_table_t table;
    value_writer_t w = value_writer_t::object(&table);
    w.member("Name", "Arle");
    w.member("again", "Arle");
    w.member("n", -70000);
    // 2 to the power 40 does not fit in 32 bits, so the narrower integer accessors meet a value
    // out of their range.
    w.member("big", std::uint64_t{1} << 40);
    w.member("r", 0.1);
    w.member("f", 0.5f);
    w.member("b", true);
    w.member_null("z");
    const std::uint8_t blob[] = {1, 2, 3, 4, 5};
    // The key is written as a plain string and its value follows at once, as write_binary takes no
    // name.
    w.write("blob");
    w.write_binary(blob, blob + 5);
    {
      // The nested writers go out of scope, innermost first, before finish() is called on the
      // outer one.
      auto a = w.member_array("list");
      a.write("12");
      { auto o = a.open_object(); o.member("\x83\x41X", 3u); }
      { auto e = a.open_array(); }
    }
    seeds.push_back(w.finish());
  }
  {
    value_writer_t w = value_writer_t::array();
    // 300 characters, so the length does not fit in one byte.
    w.write(std::string(300, 'x'));
    w.write(-1.5);
    seeds.push_back(w.finish());
  }
  return seeds;
}

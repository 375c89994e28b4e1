// The ordered decode of packed documents: decode, then read every scalar
// as text.
#include <cstdint>
#include <vector>

#include "vlib/packed_writer.h"
#include "vlib/vxlDeserialize.h"

namespace {

// Decodes the input into a tree and visits each element and member, adding up text and key lengths
// so that the work has a use. Scalars are not copied: they point into the input, and their end is
// the end of the whole input, not of the value. So both the input and the document's string table
// must live until the walk is done.
std::size_t walk(const varune::dynamic_value_t& v, const varune::packed_string_table_t* strings,
                 const std::uint8_t* end) {
  std::size_t n = 0;
  if (v.is_scalar()) {
    if (v.data >= end || v.end != end) __builtin_trap();
    n += varune::value_to_text(v.data, v.end, strings).value.length();
  }
  for (const auto& e : v.elements) n += walk(e, strings, end);
  for (const auto& [key, m] : v.members) n += key.length() + walk(m, strings, end);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const varune::dynamic_document_t doc = varune::decode_dynamic_value(data, data + size);
  // Volatile, so the walk is not optimised away.
  volatile std::size_t sink = walk(doc.root, doc.strings.get(), data + size);
  (void)sink;
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  using namespace varune;
  std::vector<std::vector<std::uint8_t>> seeds;
  value_string_table_t table;
  value_writer_t w = value_writer_t::object(&table);
  {
    auto g = w.member_object("1");
    g.member("16777217", "name");
    auto list = g.member_array("2");
    list.write("a");
    list.write_null();
    list.write(3);
  }
  // A key with a leading zero, beside the plain numeric ones.
  w.member("07", "x");
  seeds.push_back(w.finish());
  value_writer_t a = value_writer_t::array();
  a.write(0.1);
  a.write(true);
  { auto o = a.open_object(); o.member("k", -5); }
  seeds.push_back(a.finish());
  return seeds;
}

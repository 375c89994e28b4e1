// The battle configuration: load from hostile bytes, then read every cell
// with every getter and write its text form.
#include <cstdint>
#include <vector>

#include "battle/records/btConfig.h"
#include "data/value_text.h"
#include "vlib/packed_writer.h"

// Loads the input into a fresh store, then reads each cell as an integer, a float, a real and
// text. The results are summed so that the reads have a use.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  varune::config_store_t store("btFuzz", false, false);
  store.load_from(data, size);
  std::size_t sink = 0;
  // Runs one id past either end; an empty store still gets -1 and 0.
  for (std::int32_t id = -1; id <= static_cast<std::int32_t>(store.size()); ++id) {
    const varune::variant_t* cell = store.cell(id);
    sink += static_cast<std::size_t>(varune::cell_to_int(cell, 1));
    sink += static_cast<std::size_t>(varune::cell_to_float(cell, 1.0f) != 0.0f);
    sink += static_cast<std::size_t>(varune::cell_to_real(cell, 1.0) != 0.0);
    // The getters above take a null cell with a default, but the text form needs a real one.
    if (cell) sink += varune::value_text(*cell).size();
  }
  volatile std::size_t keep = sink;
  (void)keep;
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  using namespace varune;
  std::vector<std::vector<std::uint8_t>> seeds;
  value_writer_t w = value_writer_t::array();
  w.write(15);
  w.write(0.5);
  w.write(0.1);
  w.write(true);
  // Above 2147483647, so it doesn't fit a signed 32-bit integer.
  w.write(3000000000u);
  w.write("text");
  w.write_null();
  { auto inner = w.open_array(); inner.write(1); }
  seeds.push_back(w.finish());
  value_writer_t o = value_writer_t::object();
  // An object where the other seed has an array.
  o.member("a", 1);
  seeds.push_back(o.finish());
  return seeds;
}

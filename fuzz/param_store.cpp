// The parameter store over hostile "btParam" bytes: build the store, then
// run every reader over every id's table.
#include <cstdint>
#include <cstring>
#include <vector>

#include "data/param_store.h"
#include "vlib/packed_writer.h"

// Copies the input into an allocated block, moves that block into a new store, and reads each
// table there through the accessors. A table is paired with the document's string table to make
// the view that the readers take. The results go into one sum whose value is not judged, so only a
// fault during reading can fail a run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sys::LocalBlock image = sys::LocalBlock::Allocate(size);
  if (size) std::memcpy(image.data(), data, size);
  const auto store = varune::data::param_store_from_image(std::move(image));
  double sink = 0;
  // The store stays in scope for the loop because the views hold pointers into it.
  for (const auto& [id, table] : store->tables) {
    const varune::data::param_table_t t{table, store->document.strings.get()};
    sink += varune::data::param_real(t, "deliverable", 0);
    for (const auto& m : table->members) sink += varune::data::param_real(t, m.first.view(), 1);
    for (std::uint32_t i = 0; i < 3; ++i) {
      sink += varune::data::param_real_at(t, "deliverable", 2, [i] { return i; });
      sink += varune::data::deliverable_candidates(t, i, i == 1).total;
    }
  }
  // The volatile copy keeps the compiler from dropping the reads as unused work.
  volatile double keep = sink;
  (void)keep;
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  using namespace varune;
  std::vector<std::vector<std::uint8_t>> seeds;
  value_string_table_t table;
  value_writer_t w = value_writer_t::object(&table);
  {
    // The inner blocks end each nested writer before its parent is written again, so "abc" lands
    // beside "12" and not inside it.
    auto g = w.member_object("12");
    g.member("speed", 3);
    auto list = g.member_array("deliverable");
    {
      auto first = list.open_object();
      first.member("10", 5);
      first.member("0", 7);
    }
    {
      auto second = list.open_object();
      auto ids = second.member_array("2.5");
      ids.write(3);
      ids.write(4);
    }
  }
  w.member("abc", 1);
  seeds.push_back(w.finish());
  return seeds;
}

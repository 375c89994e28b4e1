// The game text table: load from hostile bytes, then look texts up and
// compose a message from every template found.
#include <cstdint>
#include <vector>

#include "battle/records/btText.h"
#include "vlib/packed_writer.h"

// Fills the global text table from the input, looks up each entry through the public finders, then
// expands the single texts of group 2 as templates. The table outlives the call, so it has to be
// reset at the end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varune;
  bt_text_load_from(data, size);
  std::size_t sink = 0;
  for (const auto& [group, g] : bt_text_table().groups) {
    for (const auto& [id, text] : g.singles) sink += bt_text_find(group, id)->length();
    // Goes one index past the end, and the finder must still return a text there.
    for (const auto& [id, list] : g.lists)
      for (std::int32_t i = 0; i <= static_cast<std::int32_t>(list.size()); ++i)
        sink += bt_text_list_item(group, id, i)->length();
  }
  if (const auto it = bt_text_table().groups.find(2); it != bt_text_table().groups.end()) {
    for (const auto& [id, text] : it->second.singles) {
      text_builder_t b;
      expand_text_tags(b, id, 0);
      // Template ids double as name and number arguments, so unknown names are tried too.
      b.replace_name_placeholder(0x02000001).replace_name_placeholder(id).replace_num_placeholder(id);
      sink += to_narrow_text(b.text).length();
    }
  }
  volatile std::size_t keep = sink;
  (void)keep;
  // Without this the next input would start with these texts.
  bt_text_reset();
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  using namespace varune;
  std::vector<std::vector<std::uint8_t>> seeds;
  value_string_table_t table;
  value_writer_t w = value_writer_t::object(&table);
  {
    auto g = w.member_object("1");
    // 33554433 is 0x02000001, the name id asked for above.
    g.member("33554433", "Potion");
    g.member("10", "Arle");
  }
  {
    auto g = w.member_object("2");
    auto list = g.member_array("1");
    list.write("<unit> uses <item>. <wHi> <d1>");
    list.write_null();
    list.write(7);
  }
  w.member("3", 5);
  seeds.push_back(w.finish());
  return seeds;
}

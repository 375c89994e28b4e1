// Saved floor objects from hostile bytes: an array of saved maps (or one
// map) restored under rows of every kind, entered into a floor-object index
// and queried. Each restore takes one serial and a fresh id; the kind of the
// row decides the object; queries never crash and return each object once.
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "battle/saved/restore.h"
#include "battle/unit/lower.h"
#include "data/info_tables.h"
#include "stratum/grid.h"
#include "vlib/packed_value.h"
#include "vlib/packed_writer.h"
#include "vlib/vxlFLD.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varune;
  namespace vu = battle::unit;
  if (size < 2) return 0;
  // Two leading bytes: the floor's width and height (0..15).
  stratum::set_floor_size(data[0] & 0x0F, data[1] & 0x0F);
  const std::uint8_t* cursor = data + 2;
  const std::uint8_t* end = data + size;
  const packed_strings_ptr strings = packed_read_string_table(cursor, end);
  (void)strings;
  const packed_value_t root = packed_parse(cursor, end);

  // One row per kind 0..13.
  std::vector<info::unitinf_t> rows(14);
  for (std::int32_t k = 0; k < 14; ++k) {
    fld_detail::store_i32(rows[static_cast<std::size_t>(k)].bytes, 0x300 + k);
    fld_detail::store_i32(rows[static_cast<std::size_t>(k)].bytes + 12, k);
  }

  std::vector<const packed_value_t*> maps;
  if (root.is_array()) {
    for (std::size_t i = 0; i < root.size() && i < 64; ++i) maps.push_back(root.at(i));
  } else {
    maps.push_back(&root);
  }
  vu::lower_index_t index;
  std::int32_t serial = 0x00FFFFFE;
  std::set<std::uint32_t> ids;
  for (std::size_t i = 0; i < maps.size(); ++i) {
    const std::int32_t kind = static_cast<std::int32_t>(i % 14);
    const std::int32_t before = serial;
    std::shared_ptr<vu::lower_t> made = battle::load_lower(nullptr, serial, &rows[static_cast<std::size_t>(kind)], *maps[i]);
    check(made != nullptr && serial == before + 1);
    check(static_cast<std::uint32_t>(made->id) == (0x20000000u | (static_cast<std::uint32_t>(before) & 0xFFFFFFu)));
    const bool trap = kind == 3 || kind == 4 || kind == 5 || kind == 12;
    const bool item = kind >= 6 && kind <= 11;
    check((dynamic_cast<vu::ltrap_t*>(made.get()) != nullptr) == trap);
    check((dynamic_cast<vu::litem_t*>(made.get()) != nullptr) == item);
    if (const auto* lying = dynamic_cast<vu::litem_t*>(made.get()); lying && (lying->item.flags & 1u) == 0)
      check(lying->item.appends[0] == 0 && lying->item.appends[1] == 0);
    ids.insert(made->id);
    index.add(made);
    if (i % 3 == 0) index.add(made);  // some objects entered twice
  }

  // Queries over the whole floor and beyond, and over every cell.
  const vu::area_t all{-2, -2, 18, 18};
  const auto in_rect = index.objects_in_rect(all);
  std::set<std::uint32_t> seen;
  for (const auto& o : in_rect) check(seen.insert(o->id).second);
  std::vector<std::int32_t> cells;
  for (std::int32_t c = -1; c < 16 * 16; ++c) cells.push_back(c);
  const auto at_cells = index.objects_at_cells(cells);
  check(at_cells.size() == ids.size());
  for (std::size_t i = 1; i < at_cells.size(); ++i) check(at_cells[i - 1]->id < at_cells[i]->id);
  std::size_t calls = 0;
  index.visit_at_cells(cells, [&](const vu::lower_t&) { return ++calls == 2; });
  check(calls <= 2);
  for (const std::uint32_t id : ids) {
    const std::uint32_t removed = index.remove_object(id);
    check(removed >= 1 && removed <= 2);
  }
  check(index.empty());
  stratum::set_floor_size(0, 0);
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  using namespace varune;
  std::vector<std::vector<std::uint8_t>> seeds;
  // A "lowers" array on an 8 x 6 floor: a trap, items with and without the
  // long item form, a plain object, one off the floor, and wrong kinds.
  value_writer_t w = value_writer_t::array();
  for (int i = 0; i < 14; ++i) {
    auto object = w.open_object();
    object.member("unit", std::int32_t{0x20000010 + i});
    object.member("race", std::int32_t{0x300 + i});
    object.member("x", i % 9 - 1);
    object.member("z", i % 5);
    if (i == 3) {
      object.member("no", 2);
      object.member("ext", true);
      object.member("rem", 4);
    }
    if (i == 6 || i == 7) {
      auto item = object.member_array("item");
      item.write(0x21000001);
      item.write(i == 6 ? 1u : 0u);
      item.write(3);
      item.write(9);
      item.write(4);
      item.write(5);
    }
    if (i == 8) object.member("item", "x");
  }
  std::vector<std::uint8_t> seed = {8, 6};
  const std::vector<std::uint8_t> body = w.finish();
  seed.insert(seed.end(), body.begin(), body.end());
  seeds.push_back(seed);
  // One saved map alone.
  value_writer_t one = value_writer_t::object();
  one.member("x", 2);
  one.member("z", 1);
  std::vector<std::uint8_t> single = {4, 4};
  const std::vector<std::uint8_t> one_body = one.finish();
  single.insert(single.end(), one_body.begin(), one_body.end());
  seeds.push_back(single);
  return seeds;
}

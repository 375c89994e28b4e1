#pragma once
// Floor objects for the battle tests: unit-table rows of the floor-object
// kinds (made in memory by fldpack), builders for traps, items and plain
// floor objects with the battle's id rule, an ASCII-map loader (one letter
// per row in a legend; '.' and ' ' hold nothing) and a dump of the objects
// with their saved bytes.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "battle/unit/lower.h"
#include "data/info_tables.h"

namespace testsupport {

namespace vbu = varune::battle::unit;

// Rows of the floor-object kinds: 0x300 a trap (kind 12), 0x301 a trap
// (kind 3), 0x310 an item row (kind 6), 0x320 a kind-2 object, 0x321 a
// kind-13 object; 0x302 a kind-4 object, 0x303 a kind-5 object and 0x304
// a kind-12 trap whose word at byte 20 is 5 (a kind-5 trap of the rules);
// 0x311 an item row (kind 7), 0x305 a kind-4 object passed over (byte 70
// bit 0x08).
class lower_rows_t {
 public:
  lower_rows_t();
  const varune::info::unitinf_t* find(std::int32_t id) const;

 private:
  std::string bytes_;
  const varune::info::unitinf_t* first_ = nullptr;
  std::size_t count_ = 0;
};

class lower_world_t {
 public:
  lower_world_t() = default;

  std::shared_ptr<vbu::ltrap_t> add_trap(std::int32_t row_id, std::int32_t x, std::int32_t z, std::int32_t no = 0,
                                         bool ext = false, std::int32_t rem = vbu::kTrapNoCount);
  std::shared_ptr<vbu::litem_t> add_item(std::int32_t row_id, std::int32_t x, std::int32_t z,
                                         const varune::data::item_t& item);
  std::shared_ptr<vbu::lower_t> add_lower(std::int32_t row_id, std::int32_t x, std::int32_t z);
  // One object per letter of the legend (traps for trap rows, items with
  // item id 0x21000001 and a stack of 1 for item rows); the floor size is
  // the map's. Returns the objects in row-major order.
  std::vector<std::shared_ptr<vbu::lower_t>> load(const std::vector<std::string>& map,
                                                  const std::map<char, std::int32_t>& legend);
  // Every object, in id order: id, row, cell, display name and the saved
  // map as text.
  std::string dump() const;

  lower_rows_t rows;
  vbu::lower_index_t index;
  std::int32_t serial = 0;
  std::map<varune::gameid::UNIT_ID, std::shared_ptr<vbu::lower_t>> objects;

 private:
  vbu::object_init_t record(std::int32_t row_id, std::int32_t x, std::int32_t z);
  void keep(const std::shared_ptr<vbu::lower_t>& object);
};

// The saved map of an object: its bytes, and as text in written order
// (["key",value,...]).
std::vector<std::uint8_t> saved_bytes(const vbu::object_t& object);
std::string saved_text(const vbu::object_t& object);

}  // namespace testsupport

/*
 * Builds floor objects from an in-memory unit table and turns them back into text or bytes for
 * comparison. Each builder takes its id, row and cell from record, adds what its kind needs, and
 * hands the finished object to keep, which enters it both in the id-ordered map and in the index.
 * load reads a letter map and calls these builders; dump walks the map and prints each object
 * through saved_text.
 */
#include "tests/support/lower_world.h"

#include <cstdio>
#include <stdexcept>

#include "battle/records/gameid.h"
#include "stratum/grid.h"
#include "tests/support/battle_world.h"
#include "vlib/packed_value.h"
#include "vlib/packed_writer.h"
#include "vlib/vxlFLD.h"

namespace testsupport {

lower_rows_t::lower_rows_t() {
  // id, kind at byte 12, size 1 at byte 16.
  bytes_ = fld_table(76, {"i32:0x300 at:12 i32:12 i32:1", "i32:0x301 at:12 i32:3 i32:1",
                          "i32:0x302 at:12 i32:4 i32:1", "i32:0x303 at:12 i32:5 i32:1",
                          "i32:0x304 at:12 i32:12 i32:1 i32:5",
                          "i32:0x310 at:12 i32:6 i32:1", "i32:0x320 at:12 i32:2 i32:1",
                          "i32:0x321 at:12 i32:13 i32:1", "i32:0x311 at:12 i32:7 i32:1",
                          "i32:0x305 at:12 i32:4 i32:1 at:70 u8:8"});
  // The table starts with a 16-byte head, with the row size at byte 8 and the row count at byte
  // 12. If a check fails, count_ stays 0 and find answers null for every id.
  if (bytes_.size() < 16) return;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes_.data());
  const std::uint32_t row_size = varune::fld_detail::load_u32(data + 8);
  const std::uint32_t rows = varune::fld_detail::load_u32(data + 12);
  // Rows are read in place as unitinf_t, so their size must match exactly. The product is taken in
  // size_t so that it cannot wrap at 32 bits.
  if (row_size != sizeof(varune::info::unitinf_t) || bytes_.size() < 16 + std::size_t{rows} * row_size) return;
  // Points into bytes_, which must therefore stay unchanged from here on.
  first_ = reinterpret_cast<const varune::info::unitinf_t*>(data + 16);
  count_ = rows;
}

const varune::info::unitinf_t* lower_rows_t::find(std::int32_t id) const {
  for (std::size_t i = 0; i < count_; ++i) {
    if (first_[i].id() == id) return &first_[i];
  }
  return nullptr;
}

// Every call uses up one serial, so objects made by the same world get different serials. An
// unknown row_id leaves init.row null instead of failing.
vbu::object_init_t lower_world_t::record(std::int32_t row_id, std::int32_t x, std::int32_t z) {
  vbu::object_init_t init;
  init.id = varune::gameid::unit_id_of_serial(serial++);
  init.row = rows.find(row_id);
  init.x = x;
  init.z = z;
  init.dir = 0;
  return init;
}

void lower_world_t::keep(const std::shared_ptr<vbu::lower_t>& object) {
  objects[object->id] = object;
  index.add(object);
}

std::shared_ptr<vbu::ltrap_t> lower_world_t::add_trap(std::int32_t row_id, std::int32_t x, std::int32_t z,
                                                      std::int32_t no, bool ext, std::int32_t rem) {
  vbu::object_init_t init = record(row_id, x, z);
  // A trap's extra values travel in general fields: its number in dir, ext as 0 or 1 in seeds[0],
  // and rem in seeds[1] with its bits unchanged, so -1 becomes 0xFFFFFFFF.
  init.dir = no;
  init.seeds[0] = ext ? 1u : 0u;
  init.seeds[1] = static_cast<std::uint32_t>(rem);
  auto trap = std::make_shared<vbu::ltrap_t>(init);
  keep(trap);
  return trap;
}

std::shared_ptr<vbu::litem_t> lower_world_t::add_item(std::int32_t row_id, std::int32_t x, std::int32_t z,
                                                      const varune::data::item_t& item) {
  vbu::object_init_t init = record(row_id, x, z);
  // The item must be packed before construction, since init is all that the constructor is given.
  vbu::put_item_words(init, item);
  auto object = std::make_shared<vbu::litem_t>(init);
  keep(object);
  return object;
}

std::shared_ptr<vbu::lower_t> lower_world_t::add_lower(std::int32_t row_id, std::int32_t x, std::int32_t z) {
  auto object = std::make_shared<vbu::lower_t>(record(row_id, x, z));
  keep(object);
  return object;
}

// x is the column and z the line: {"A.", ".B"} puts A at (0,0) and B at (1,1). Bad input throws,
// but the objects of earlier cells stay in the world.
std::vector<std::shared_ptr<vbu::lower_t>> lower_world_t::load(const std::vector<std::string>& map,
                                                               const std::map<char, std::int32_t>& legend) {
  const auto height = static_cast<std::int32_t>(map.size());
  const auto width = height ? static_cast<std::int32_t>(map[0].size()) : 0;
  varune::stratum::set_floor_size(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  std::vector<std::shared_ptr<vbu::lower_t>> made;
  for (std::int32_t z = 0; z < height; ++z) {
    const std::string& line = map[static_cast<std::size_t>(z)];
    if (static_cast<std::int32_t>(line.size()) != width) throw std::invalid_argument("ragged floor-object map");
    for (std::int32_t x = 0; x < width; ++x) {
      const char c = line[static_cast<std::size_t>(x)];
      if (c == '.' || c == ' ') continue;
      const auto found = legend.find(c);
      if (found == legend.end()) throw std::invalid_argument(std::string("no legend for '") + c + "'");
      const varune::info::unitinf_t* row = rows.find(found->second);
      // A legend entry whose row is not in the table gets kind 0 and so becomes a plain floor
      // object.
      const std::int32_t kind = row ? row->type() : 0;
      // Kinds 6 to 11 become items, 3 to 5 and 12 traps, and the rest plain objects; row 0x321 of
      // kind 13, for example, goes to add_lower.
      if (kind >= 6 && kind <= 11) {
        varune::data::item_t item;
        item.id = 0x21000001;
        item.info = row;
        item.count = 1;
        made.push_back(add_item(found->second, x, z, item));
      } else if ((kind >= 3 && kind <= 5) || kind == 12) {
        made.push_back(add_trap(found->second, x, z));
      } else {
        made.push_back(add_lower(found->second, x, z));
      }
    }
  }
  return made;
}

std::vector<std::uint8_t> saved_bytes(const vbu::object_t& object) {
  varune::value_writer_t w = varune::value_writer_t::object();
  object.save(w);
  return w.finish();
}

std::string saved_text(const vbu::object_t& object) {
  // Written into an array, the members keep their order: [key, value, ...].
  varune::value_writer_t w = varune::value_writer_t::array();
  object.save(w);
  const std::vector<std::uint8_t> bytes = w.finish();
  const std::uint8_t* cursor = bytes.data();
  const varune::packed_value_t root = varune::packed_parse(cursor, bytes.data() + bytes.size());
  return varune::packed_dump(root);
}

std::string lower_world_t::dump() const {
  std::string out;
  char b[96];
  for (const auto& [id, object] : objects) {
    // Only the short numeric part goes through the fixed buffer; names and saved text have no
    // fixed length and are appended to the string. An object without a row prints row 0x0.
    std::snprintf(b, sizeof b, "0x%08x row 0x%x cell (%d,%d) ", static_cast<unsigned>(id),
                  object->current_row ? object->current_row->id() : 0, object->cell_x, object->cell_z);
    out += b;
    out += std::string(object->display_name().view()) + " " + saved_text(*object) + "\n";
  }
  return out;
}

}  // namespace testsupport

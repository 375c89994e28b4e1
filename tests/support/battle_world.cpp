#include "tests/support/battle_world.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "battle/unit/type_word.h"
#include "tools/common/fldpack.h"

namespace testsupport {

battle_rows_t::battle_rows_t() {
  std::ifstream in(std::string(VARUNE_TEST_SOURCE_DIR) + "/data/info/battle_units.dat", std::ios::binary);
  bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // FLD1: "FLD1", header size, row size, row count, then the rows.
  if (bytes_.size() < 16) return;
  const std::uint32_t row_size = varune::fld_detail::load_u32(bytes_.data() + 8);
  const std::uint32_t rows = varune::fld_detail::load_u32(bytes_.data() + 12);
  if (row_size != sizeof(varune::info::unitinf_t) || bytes_.size() < 16 + std::size_t{rows} * row_size) return;
  first_ = reinterpret_cast<const varune::info::unitinf_t*>(bytes_.data() + 16);
  count_ = rows;
}

const varune::info::unitinf_t* battle_rows_t::find(std::int32_t id) const {
  for (std::size_t i = 0; i < count_; ++i) {
    if (first_[i].id() == id) return &first_[i];
  }
  return nullptr;
}

varune::info::level_result_t unit_double_t::set_level(std::int32_t n) {
  varune::info::level_result_t result;
  if (n != level_value) result.kind = n > level_value ? 1 : -1;
  level_value = n;
  if (n > best_level_value) best_level_value = n;
  return result;
}

void unit_double_t::set_life_capped(double x, bool cap_flag, double cap) {
  life_value = cap_flag && x > cap ? cap : x;
}

void unit_double_t::set_life(double x, bool cap_flag) {
  life_value = cap_flag && x > max_life_value ? max_life_value : x;
}

void unit_double_t::place(std::int32_t x, std::int32_t y) {
  has_area_t::area = {x, y, x + size, y + size};
}

std::shared_ptr<unit_double_t> battle_world_t::add_row(const varune::info::unitinf_t* row, std::uint32_t type,
                                                       std::int32_t x, std::int32_t y) {
  auto unit = add(-1, type, x, y);
  unit->initial_row = row;
  unit->current_row = row;
  return unit;
}

std::shared_ptr<unit_double_t> battle_world_t::add(std::int32_t row_id, std::uint32_t type, std::int32_t x,
                                                   std::int32_t y, std::int32_t dir) {
  vb::unit::object_init_t init;
  init.system = system;
  init.id = varune::gameid::unit_id_of_serial(serial++);
  init.row = rows.find(row_id);
  init.x = x;
  init.z = y;
  init.dir = dir;
  init.type = type;
  init.seeds[0] = static_cast<std::uint32_t>(init.id) * 2654435761u;
  init.seeds[1] = static_cast<std::uint32_t>(init.id) ^ 0x0139408Du;
  auto unit = std::make_shared<unit_double_t>(init);
  units[unit->id] = unit;
  return unit;
}

std::string fld_table(std::size_t row_size, const std::vector<std::string>& rows) {
  std::string text = "format FLD1\nrow_size " + std::to_string(row_size) + "\n";
  for (const std::string& row : rows) text += "row " + row + "\n";
  std::vector<std::uint8_t> bytes;
  std::string message;
  if (!fldpack::Encode(text, &bytes, &message)) throw std::runtime_error("fld_table: " + message);
  return std::string(bytes.begin(), bytes.end());
}

std::string passive_row(std::int32_t owner, std::int32_t kind, std::int32_t a, std::int32_t b, float x, float y,
                        std::uint8_t flags) {
  return "i32:" + std::to_string(owner) + " at:12 i32:" + std::to_string(kind) + " i32:" + std::to_string(a) +
         " i32:" + std::to_string(b) + " at:32 f32:" + std::to_string(x) + " f32:" + std::to_string(y) +
         " at:44 u8:" + std::to_string(flags);
}

std::shared_ptr<unit_double_t> battle_world_t::find(varune::gameid::UNIT_ID id) const {
  auto found = units.find(id);
  return found == units.end() ? nullptr : found->second;
}

std::shared_ptr<unit_double_t> battle_world_t::player() const {
  for (const auto& [id, unit] : units) {
    if (unit->type_word().is_player()) return unit;
  }
  return nullptr;
}

}  // namespace testsupport

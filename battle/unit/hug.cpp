#include "battle/unit/hug.h"

#include "vlib/packed_value.h"
#include "vlib/packed_writer.h"

namespace varune::battle::unit {

void hug_t::save(value_writer_base_t& writer) const {
  auto array = writer.open_array();
  array.write(static_cast<std::int32_t>(held_id));
  array.write(static_cast<std::int32_t>(holder_id));
  array.write(direction);
  for (std::int32_t v : holder_cell) array.write(v);
  for (std::int32_t v : holder_start_cell) array.write(v);
  for (std::int32_t v : held_cell) array.write(v);
}

std::shared_ptr<hug_t> hug_t::restore(const packed_value_t& array) {
  auto hug = std::make_shared<hug_t>();
  std::int32_t* fields[9] = {nullptr, nullptr, &hug->direction,
                             &hug->holder_cell[0], &hug->holder_cell[1],
                             &hug->holder_start_cell[0], &hug->holder_start_cell[1],
                             &hug->held_cell[0], &hug->held_cell[1]};
  for (std::size_t i = 0; i < 9; ++i) {
    const packed_value_t* element = array.at(i);
    if (!element) break;
    const auto value = element->as_int32();
    if (!value.ok) continue;
    if (i == 0) hug->held_id = static_cast<gameid::UNIT_ID>(value.value);
    else if (i == 1) hug->holder_id = static_cast<gameid::UNIT_ID>(value.value);
    else *fields[i] = value.value;
  }
  return hug;
}

}  // namespace varune::battle::unit

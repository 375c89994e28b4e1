#pragma once
// The hug link record: a holder grips a held unit. The holder owns the
// record (unit_t::hug); the held unit sees it through unit_t::hug_partner.
// Here: the record and its saved form ("hug2"); the link operations come
// with the movement rules.
#include <cstdint>
#include <memory>

#include "battle/gameid.h"

namespace varune {
class packed_value_t;
class value_writer_base_t;
}  // namespace varune

namespace varune::battle::unit {

class unit_t;

class hug_t {
 public:
  gameid::UNIT_ID holder_id = 0;
  std::weak_ptr<unit_t> holder;
  gameid::UNIT_ID held_id = 0;
  std::weak_ptr<unit_t> held;
  std::int32_t holder_cell[2] = {-1, -1};        // now
  std::int32_t holder_start_cell[2] = {-2, -2};  // when the link was made
  std::int32_t held_cell[2] = {-1, -1};
  std::int32_t direction = -1;  // holder -> held, 0..7

  // Nine integers: held id, holder id, direction, holder cell, holder start
  // cell, held cell (x, z each).
  void save(value_writer_base_t& writer) const;
  // From a saved array; missing or ill-typed values keep the defaults above.
  // The weak pointers stay empty until the holder is relinked.
  static std::shared_ptr<hug_t> restore(const packed_value_t& array);
};

}  // namespace varune::battle::unit

#pragma once
// The unit and floor-object factories as the battle's creation code sees
// them; the program installs the unit kinds' own (battle/unit/factory.h).
// The base class, left where none is installed, logs "not built yet:
// unit_factory_port::<operation>" once per operation and makes nothing.
#include <cstdint>
#include <memory>

#include "battle/records/gameid.h"
#include "data/item_slot.h"

namespace varune::info {
struct unitinf_t;
}
namespace varune::battle::unit {
struct object_init_t;
class unit_t;
class lower_t;
class litem_t;
}  // namespace varune::battle::unit

namespace varune::battle {

// A valet's extra creation values: its join number (one more than the last
// turn-order entry's order), the byte flag it keeps, the 32-bit value kept
// with its party member, the creation mode.
struct valet_extra_t {
  std::int32_t join = 0;
  std::uint8_t flag = 0;
  std::int32_t value = 0;
  std::int32_t mode = 0;
};

// A floor object to make: `trap` for the trap kinds (3, 4, 5, 12) with its
// level, hidden flag and value (0x7FFFFFFF for none); else a plain object.
struct lower_request_t {
  const info::unitinf_t* row = nullptr;
  gameid::UNIT_ID handle = 0;
  std::int32_t x = 0;
  std::int32_t z = 0;
  bool trap = false;
  std::int32_t level = 0;
  bool hidden = false;
  std::int32_t value = 0x7FFFFFFF;
};

// An item to lay on the floor: its handle, row, cell and the item itself.
struct item_request_t {
  const info::unitinf_t* row = nullptr;
  gameid::UNIT_ID handle = 0;
  std::int32_t x = 0;
  std::int32_t z = 0;
  data::item_t item;
};

class unit_factory_port {
 public:
  virtual ~unit_factory_port() = default;
  // The player's unit (init.type 1); `previous` is the old player or null.
  virtual std::shared_ptr<unit::unit_t> make_player(const unit::object_init_t& init, const unit::unit_t* previous);
  // A valet (init.type 2).
  virtual std::shared_ptr<unit::unit_t> make_valet(const unit::object_init_t& init, const valet_extra_t& extra);
  // An enemy or NPC; `level` is never 0x80000000.
  virtual std::shared_ptr<unit::unit_t> make_enemy(const unit::object_init_t& init, std::int32_t level,
                                                   std::int32_t extra);
  // A trap or plain floor object.
  virtual std::shared_ptr<unit::lower_t> make_lower(const lower_request_t& request);
  // A trap's hidden flag (nothing for other objects).
  virtual void set_trap_hidden(unit::lower_t& lower, bool hidden);
  // An item lying on the floor.
  virtual std::shared_ptr<unit::litem_t> make_item(const item_request_t& request);
};

unit_factory_port& unit_factory();
// Installs the real factories or a fake; null puts the stand-in back.
void install_unit_factory(std::shared_ptr<unit_factory_port> port);

}  // namespace varune::battle

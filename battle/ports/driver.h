#pragma once
// The parts of the battle scene driver that the battle reaches through a
// port: the items under a walking unit, the battle io's item tests, the
// input key texts. The base class answers through the built bodies; tests
// install a recording fake.
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/records/gameid.h"
#include "vlib/basic_string.h"

namespace varune {
struct frame_input_t;
}
namespace varune::info {
struct skillinf_t;
}
namespace varune::battle::unit {
class unit_t;
class lower_t;
}  // namespace varune::battle::unit
namespace varune::battle::logic {
class skill_use_t;
}

namespace varune::battle {

class system_t;
class main_t;
class io_t;

// The floor items under a walking unit: those left on the floor, those
// taken; deferred when the after-action phases handle the cell instead.
struct walk_over_result_t {
  std::vector<std::shared_ptr<unit::lower_t>> left;
  std::vector<std::shared_ptr<unit::lower_t>> taken;
  bool deferred = false;
};

// The input configuration as the key texts read it.
struct input_key_names_t {
  std::uint8_t combination[2] = {};  // per device: keyboard, pad
  std::uint32_t layout_marker = 0;    // the current keyboard layout
  std::uint32_t default_layout_marker = 0;
  basic_string_t<char> move_keys[4];  // keyboard key names of actions 50..53
};

class driver_port {
 public:
  virtual ~driver_port() = default;
  // The base takes them (battle/main/item_pickup.h).
  virtual walk_over_result_t walk_over_items(unit::unit_t& unit);
  // The rule logic's item tests on a battle interface made for the call
  // over the running battle (false or null without one): whether the slot
  // at `index` may be thrown (companion: for a companion), and the use of
  // the item made ready for throwing (code -1: the default code): the
  // slot's item becomes a floor object at the player's cell and the use
  // throws it with its action skill; null when refused.
  virtual bool index_special_test(std::int32_t index, bool companion);
  virtual std::unique_ptr<logic::skill_use_t> prepare_item_use(std::int32_t index, std::int32_t code);
  // The names of what is bound to an input action (device 1 keyboard, 2
  // pad); empty when nothing is. The base answers from the program's key
  // configuration.
  virtual basic_string_t<char> input_key_text(std::int32_t device, std::int32_t action);
  virtual input_key_names_t input_key_names();
  // The scene's quick command on the one battle interface it made for it:
  // whether the entry may be used now, and its use (-1: refused). The base
  // asks the interface.
  virtual bool can_use_entry(io_t& io, const info::skillinf_t& entry);
  virtual std::int32_t use_entry(io_t& io, const info::skillinf_t& entry, frame_input_t& frame);
};

driver_port& driver();
void install_driver(std::shared_ptr<driver_port> port);

}  // namespace varune::battle

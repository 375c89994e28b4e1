#pragma once
// The battle scene driver as the battle sees it until it is built: whether
// the player may command, the main scene's making, the end of set-up, the
// items under a walking unit and the battle io's item tests. The base class
// is the stand-in: each operation logs once and gives the neutral answer.
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/gameid.h"
#include "vlib/basic_string.h"

namespace varune::battle::unit {
class unit_t;
class lower_t;
}  // namespace varune::battle::unit

namespace varune::battle {

class system_t;
class main_t;

// The floor items under a walking unit.
struct walk_over_result_t {
  std::vector<std::shared_ptr<unit::lower_t>> left;
  std::vector<std::shared_ptr<unit::lower_t>> taken;
  std::vector<std::shared_ptr<unit::lower_t>> deferred;
};

class driver_port {
 public:
  virtual ~driver_port() = default;
  virtual bool can_command(system_t& system);
  virtual bool logic_ready(system_t& system);
  // The running scene, keeping the system's turn pair as its turn mark.
  virtual std::shared_ptr<main_t> make_main(system_t& system, std::int32_t* turn_pair);
  virtual void on_initialized(system_t& system);
  virtual walk_over_result_t walk_over_items(unit::unit_t& unit);
  virtual bool index_special_test(std::int32_t index, bool companion);
  // Prepares the item at `index` for throwing (code -1: the default code).
  virtual bool prepare_throw(std::int32_t index, std::int32_t code);
};

driver_port& driver();
void install_driver(std::shared_ptr<driver_port> port);

}  // namespace varune::battle

#pragma once
// The parts of the battle scene driver that are not built yet, as the
// battle sees them: the end of set-up, the items under a walking unit and
// the battle io's item tests. The base class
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
  virtual void on_initialized(system_t& system);
  virtual walk_over_result_t walk_over_items(unit::unit_t& unit);
  virtual bool index_special_test(std::int32_t index, bool companion);
  // Prepares the item at `index` for throwing (code -1: the default code).
  virtual bool prepare_throw(std::int32_t index, std::int32_t code);
};

driver_port& driver();
void install_driver(std::shared_ptr<driver_port> port);

}  // namespace varune::battle

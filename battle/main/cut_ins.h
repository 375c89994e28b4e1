#pragma once
// The cut-ins of the gains the rule logic queued in the second dungeon
// record (captures, youkon, kotodama, tuisou): one named callback per
// distinct gain, chained on the presentation; each shows its message and
// pop-up at the gain's cell and writes "BtlArg0"/"BtlArg1" for the
// scripts. The scene waits until every callback of a batch has gone.
#include <cstdint>
#include <memory>

#include "battle/ports/facade.h"

namespace varune::core {
class core_t;
}

namespace varune::battle {

class system_t;

// Each: false when its queue is empty; else the batch is chained and its
// keep-alive token goes on the scene's wait list (when the scene lives).
bool queue_capture_cut_ins(system_t& system);
bool queue_youkon_cut_ins(system_t& system);
bool queue_kotodama_cut_ins(system_t& system);
bool queue_tuisou_cut_ins(system_t& system);

// The callback bodies. The system is held weakly: once it has gone only
// the script variables are written.
struct youkon_cut_in_t {
  std::int32_t cell = -1;
  std::shared_ptr<int> token;
  std::weak_ptr<core::core_t> system;
  std::uint32_t count = 1;
  void operator()() const;
};
struct kotodama_cut_in_t {
  std::int32_t id = 0;
  std::int32_t cell = -1;
  std::shared_ptr<int> token;
  std::weak_ptr<core::core_t> system;
  void operator()() const;
};
struct tuisou_cut_in_t {
  std::int32_t number = 0;
  std::int32_t cell = -1;
  std::shared_ptr<int> token;
  std::weak_ptr<core::core_t> system;
  void operator()() const;
};
struct capture_cut_in_t {
  std::int32_t id = 0;
  std::int32_t cell = -1;
  std::shared_ptr<int> token;
  std::weak_ptr<core::core_t> system;
  void operator()() const;
};

// Where a cell number is shown: (x, y), or unset for no cell.
Interface::cell_t cut_in_position(std::int32_t cell);

}  // namespace varune::battle

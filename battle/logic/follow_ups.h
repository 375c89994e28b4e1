#pragma once
// The records of the battle's two follow-up queues: the skills queued to
// run after the current use (pending_player_actions) and the handover heap
// (action_queue, keyed by order value, smallest first, ties first in).
#include <cstdint>

namespace varune::info {
struct skillinf_t;
}

namespace varune::battle::logic {

struct queued_action_t {
  const info::skillinf_t* row = nullptr;
  bool queue_was_empty = false;
};

struct handover_record_t {
  const info::skillinf_t* row = nullptr;
  std::int32_t first = 0;
  std::int32_t second = -1;
  std::int32_t order_value = 0;  // the key in action_queue
  bool flag = false;
};

}  // namespace varune::battle::logic

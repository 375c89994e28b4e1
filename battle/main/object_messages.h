#pragma once
// The log lines of the floor objects the player meets: collected while the
// after-action phases handle them, then sent to the battle log as one chain
// of log commands, with a short wait once anything was shown.
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/ports/facade.h"
#include "vlib/basic_string.h"

namespace varune::battle {

class system_t;
namespace unit {
class lower_t;
}

struct floor_message_t {
  basic_string_t<char> text;
  bool first = false;  // the first line of one object's message
};

class floor_message_queue_t {
 public:
  // A chain end: a command, or the presentation's main node.
  using chain_t = std::shared_ptr<driver::has_push_t>;

  explicit floor_message_queue_t(system_t& system);

  // The lines of group 2 entry 110 (traps and the like: kinds 3, 5, 12),
  // 111 (kind 4) or 109 (items: kinds 6-11) with the object's name; other
  // kinds add nothing. Empty lines are skipped and keep the first mark.
  void queue_object_message(const unit::lower_t& object);
  // One log command per message, chained after `node`; the chain end (node
  // itself when nothing was queued). The queue is emptied.
  chain_t flush(chain_t node, std::weak_ptr<void> argument);
  // The same; an empty node is the presentation's main node.
  chain_t flush_here(chain_t node, std::weak_ptr<void> argument);
  // Appends the messages to `destination` and empties the queue.
  void move_to(std::vector<floor_message_t>& destination);
  // After a flush that showed anything: a 0.5 s wait pushed onto `chain`
  // and put on the system's presentation waits; the shown mark is cleared.
  void close(const chain_t& chain);

  std::vector<floor_message_t> messages;
  system_t* system;
  Interface::interface_t* presentation;
  bool shown = false;
  std::uint64_t serial;

 private:
  chain_t send(const chain_t& start, chain_t node, const std::weak_ptr<void>& argument);
};

// The number of lines of group 2 entry `id`: its list's size, 1 for a
// single text, 0 when absent.
std::int32_t text_line_count(std::int32_t id);

// Line `index` of group 2 entry `id` with its tags expanded, the object's
// name put in, as narrow text.
basic_string_t<char> object_text_line(std::int32_t id, std::int32_t index, const unit::lower_t& object);

}  // namespace varune::battle

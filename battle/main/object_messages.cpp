/*
 * Turns floor objects into log lines and sends those lines to the presentation as a chain of
 * commands. queue_object_message picks a text entry by the object's row kind and adds its expanded
 * lines to messages. flush and flush_here both end in send, which pushes one show_log per message
 * onto the node that the previous push returned, and sets shown. close belongs after a flush,
 * since it adds its wait only while shown is set.
 */
#include "battle/main/object_messages.h"

#include <utility>

#include "battle/records/btText.h"
#include "battle/records/decision_serial.h"
#include "battle/scene/system.h"
#include "battle/unit/lower.h"
#include "battle/unit/names.h"

namespace varune::battle {

namespace detail_object_messages {

constexpr double kCloseWaitSeconds = 0.5;

// The entry of an object's message by its row's kind; 0: none.
std::int32_t message_entry(const unit::lower_t& object) {
  const std::int32_t kind = object.current_row ? object.current_row->type() : 0;
  if (kind == 4) return 111;
  if (kind == 3 || kind == 5 || kind == 12) return 110;
  if (kind >= 6 && kind <= 11) return 109;
  return 0;
}

}  // namespace detail_object_messages

std::int32_t text_line_count(std::int32_t id) {
  bt_text_find(2, id);  // loads the table when needed
  const bt_text_table_t& table = bt_text_table();
  const auto g = table.groups.find(2);
  if (g == table.groups.end()) return 0;
  // A list wins over a single text with the same id, so an empty list gives 0 even when a single
  // exists.
  if (const auto l = g->second.lists.find(id); l != g->second.lists.end())
    return static_cast<std::int32_t>(l->second.size());
  return g->second.singles.count(id) != 0 ? 1 : 0;
}

basic_string_t<char> object_text_line(std::int32_t id, std::int32_t index, const unit::lower_t& object) {
  text_builder_t b;
  expand_text_tags(b, id, index);
  unit::lower_display_name(b, object);
  return to_narrow_text(b.text);
}

floor_message_queue_t::floor_message_queue_t(system_t& s)
    : system(&s), presentation(s.interface.get()), serial(decision_serial()) {}

void floor_message_queue_t::queue_object_message(const unit::lower_t& object) {
  const std::int32_t id = detail_object_messages::message_entry(object);
  if (id == 0) return;
  bool first = true;
  const std::int32_t lines = text_line_count(id);
  for (std::int32_t i = 0; i < lines; ++i) {
    basic_string_t<char> line = object_text_line(id, i, object);
    if (line.empty()) continue;
    messages.push_back({std::move(line), first});
    first = false;
  }
}

floor_message_queue_t::chain_t floor_message_queue_t::send(const chain_t& start, chain_t node,
                                                          const std::weak_ptr<void>& argument) {
  if (messages.empty()) return node;
  if (presentation && start) {
    // One flag is shared by all the log commands of this send; the next send makes its own.
    const auto running = std::make_shared<bool>(false);
    node = start;
    for (const floor_message_t& m : messages) {
      node = node->push(presentation->show_log(serial, m.text, argument, running));
      shown = true;
    }
  }
  // Also reached without a presentation or a start node: the messages are then dropped unsent and
  // node comes back as it was given.
  messages.clear();
  return node;
}

floor_message_queue_t::chain_t floor_message_queue_t::flush(chain_t node, std::weak_ptr<void> argument) {
  return send(node, node, argument);
}

floor_message_queue_t::chain_t floor_message_queue_t::flush_here(chain_t node, std::weak_ptr<void> argument) {
  // node is still passed on empty, so an empty queue returns an empty node here and not the main
  // node.
  if (node || !presentation) return send(node, node, argument);
  return send(presentation->main_node(), node, argument);
}

void floor_message_queue_t::move_to(std::vector<floor_message_t>& destination) {
  destination.insert(destination.end(), messages.begin(), messages.end());
  messages.clear();
}

void floor_message_queue_t::close(const chain_t& chain) {
  if (!shown) return;
  // Cleared before the checks below, so a call without a chain still uses up the mark and a later
  // close adds no wait for those lines.
  shown = false;
  if (!presentation || !chain) return;
  const Interface::node_ptr wait = chain->push(presentation->make_wait_time(detail_object_messages::kCloseWaitSeconds));
  system->presentation_waits.push_back(std::weak_ptr<const void>(wait));
}

}  // namespace varune::battle

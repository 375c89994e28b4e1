/*
 * Gives battle objects their shared behaviour: construction from an init record, the saved keys,
 * the hand-over of the attachment to the actor, names and entry lists. Both row pointers start at
 * the same row, but saving and the debug fallback read `initial_row` while names and entries read
 * `current_row`, so replacing the current row changes what is shown and not what is saved.
 */
#include "battle/unit/object.h"

#include <cstdio>

#include "battle/ports/facade.h"
#include "battle/scene/system.h"
#include "data/game_ports.h"
#include "data/info_tables.h"
#include "vlib/driver.h"
#include "vlib/packed_writer.h"

namespace varune::battle::unit {

object_t::object_t(const object_init_t& init)
    : system(init.system),
      id(init.id),
      attachment(init.attachment),
      initial_row(init.row),
      current_row(init.row) {}

object_t::~object_t() = default;

void object_t::save(value_writer_base_t& writer) const {
  writer.member("unit", static_cast<std::int32_t>(id));
  writer.member("race", initial_row ? initial_row->id() : 0);
}

void object_t::relink(const id_map_t&) {}

void object_t::attach_actor() { attach_to_actor(); }

void object_t::attach_to_actor() { attach_to_actor(attachment); }

void object_t::attach_to_actor(const std::shared_ptr<void>& hold) {
  // A missing system, interface, object to keep or actor ends the hand-over quietly, so an object
  // without a presentation can still be attached.
  if (!system || !system->interface || !hold) return;
  Interface::interface_t& presentation = *system->interface;
  if (!presentation.find_actor(id)) return;
  if (auto node = presentation.main_node()) node->push(presentation.keep(id, hold));
}

basic_string_t<char> object_t::name() const {
  if (!current_row) return {};
  return data::text_find(1, current_row->id());
}

basic_string_t<char> object_t::display_name() const { return name(); }

basic_string_t<char> object_t::debug_name() const {
  basic_string_t<char> text = name();
  if (!text.empty()) return text;
  // The longest text, "R(-2147483648)", takes 14 characters and the terminator, so 32 bytes hold
  // any id.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "R(%d)", initial_row ? initial_row->id() : 0);
  return basic_string_t<char>(buffer);
}

std::vector<object_entry_t> object_t::entries(std::int32_t kind) const {
  std::vector<object_entry_t> list;
  append_entries(list, kind);
  return list;
}

void object_t::append_entries(std::vector<object_entry_t>& list, std::int32_t kind) const {
  if (current_row && current_row->has(info::fields::placed::reacts) && entry_allowed(kind)) list.push_back({current_row->id(), 0, kind});
}

bool object_t::entry_allowed(std::int32_t) const { return true; }

bool object_t::is_present() const { return true; }

}  // namespace varune::battle::unit

/*
 * Marks items as identified in the inventory, on the floor and on enemies, and reads two
 * controller values that last only while a passive is held. All marks go through one function that
 * rewrites the two identification bits. The floor pass ends by calling the pass over carried
 * items, with the same predicate.
 */
#include "battle/step/item_marks.h"

#include <memory>

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "battle/unit/controllers.h"
#include "battle/unit/enemy.h"
#include "battle/scene/system.h"
#include "battle/unit/lower.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"
#include "data/item_gen.h"
#include "data/item_names.h"
#include "data/item_slot.h"

namespace varune::battle::step {

void mark_item_known(data::item_t& slot) {
  // Other bits survive: 0x09 becomes 0x11.
  slot.flags = (slot.flags & ~(data::item_t::unidentified | data::item_t::identified)) | data::item_t::identified;
}

void mark_items_of_id(std::int32_t id) {
  // Id 0 would match every slot holding 0, and the inventory would be marked changed for nothing.
  if (id == 0) return;
  for (data::item_t& slot : data::item_store_t::slots_for_change(data::game_record().items)) {
    if (slot.id == id) mark_item_known(slot);
  }
}

bool identify_item_id(std::int32_t id) {
  if (id == 0) return false;
  mark_items_of_id(id);
  return data::mark_item_seen(id);
}

void refresh_floor_items(system_t& system, act::action_t& order,
                         const std::function<bool(const data::item_t&)>& accepts) {
  for (const auto& entry : system.lowers.entries) {
    auto* object = dynamic_cast<unit::litem_t*>(entry.object.get());
    if (!object || data::item_t::is_identified(object->item) || !accepts(object->item)) continue;
    // Marked before the name is formatted, so the footer text is made from the identified item.
    mark_item_known(object->item);
    auto footer = std::make_unique<act::footer_so>();
    footer->unit = object->id;
    footer->footer.text = data::format_item_name(object->item, 0, 3, 8, 3, 8, false, false, false);
    order.suborders.push_back(std::move(footer));
  }
  mark_held_items(system, accepts);
}

void mark_held_items(system_t& system, const std::function<bool(const data::item_t&)>& accepts) {
  const auto marks = [&accepts](const data::item_t& item) {
    return item.id != 0 && !data::item_t::is_identified(item) && accepts(item);
  };
  for (const auto& [id, object] : system.units) {
    auto* enemy = dynamic_cast<unit::enemy_unit_t*>(object.get());
    // The read-only look comes first, so enemies with nothing to mark are not opened for change.
    if (!enemy || !enemy->any_item(marks)) continue;
    enemy->any_item_for_change([&marks](data::item_t& item) {
      if (marks(item)) mark_item_known(item);
      // Returning false lets the walk go on to the next item, so all matches are marked and not
      // just the first.
      return false;
    });
  }
}

std::int32_t alternation_value(unit::unit_t& unit) {
  logic::log_t& c = unit.controller();
  // The word is corrected only when read, so code that takes it from the controller directly may
  // see a stale value.
  if (c.alternation_word != 0 && !unit.has_passive(28)) c.alternation_word = 0;
  return c.alternation_word;
}

bool auto_flag_held(unit::unit_t& unit) {
  logic::pc_t& pc = logic::unit_controller(unit);
  if (pc.alternation_flag && !unit.has_passive(27)) pc.alternation_flag = false;
  return pc.alternation_flag;
}

}  // namespace varune::battle::step

#include "battle/step/item_marks.h"

#include "battle/logic/controllers.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"
#include "data/item_gen.h"
#include "data/item_slot.h"

namespace varune::battle::step {

void mark_item_known(data::item_t& slot) {
  slot.flags = (slot.flags & ~(data::item_t::unidentified | data::item_t::identified)) | data::item_t::identified;
}

void mark_items_of_id(std::int32_t id) {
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

std::int32_t alternation_value(unit::unit_t& unit) {
  logic::log_t& c = unit.controller();
  if (c.alternation_word != 0 && !unit.has_passive(28)) c.alternation_word = 0;
  return c.alternation_word;
}

bool auto_flag_held(unit::unit_t& unit) {
  logic::pc_t& pc = logic::unit_controller(unit);
  if (pc.alternation_flag && !unit.has_passive(27)) pc.alternation_flag = false;
  return pc.alternation_flag;
}

}  // namespace varune::battle::step

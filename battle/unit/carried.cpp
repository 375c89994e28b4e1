/*
 * Stores one enemy in its saved form in a single static slot. The script call looks the unit up,
 * checks it, copies it and only then commits, so `held` is set once the bytes and the row id are
 * in place.
 */
#include "battle/unit/carried.h"

#include "battle/system.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/item_calls.h"
#include "vlib/packed_writer.h"

namespace varune::battle::unit {

carried_enemy_t* carried_enemy_store() {
  static carried_enemy_t slot;
  return &slot;
}

void copy_carried_enemy(const unit_t& enemy, carried_enemy_t& slot) {
  value_writer_t writer = value_writer_t::object();
  enemy.save(writer);
  slot.saved = writer.finish();
  slot.row_id = enemy.initial_row ? enemy.initial_row->id() : 0;
}

void commit_carried_enemy(carried_enemy_t& slot) {
  slot.held = true;
  data::touch_game_data();
}

bool may_be_carried(const unit_t& unit) {
  const type_word_t type = unit.type_word();
  if (type.foe_flags() == 0) return false;
  // Foe bit 0x02 passes whatever the row; other foes need a current row of type 0, so one without
  // a row is refused.
  if ((type.foe_flags() & 0x02u) != 0) return true;
  return unit.current_row && unit.current_row->type() == 0;
}

bool do_BTL_CarryEnemy(system_t& system, gameid::UNIT_ID unit_id) {
  // Runs before the checks, so a refused call clears the selection too.
  data::item_calls_t::clear_selection();
  const auto it = system.units.find(unit_id);
  if (it == system.units.end()) return false;
  const auto* unit = dynamic_cast<const unit_t*>(it->second.get());
  if (!unit || !may_be_carried(*unit)) return false;
  carried_enemy_t* slot = carried_enemy_store();
  if (!slot) return false;
  copy_carried_enemy(*unit, *slot);
  commit_carried_enemy(*slot);
  return true;
}

}  // namespace varune::battle::unit

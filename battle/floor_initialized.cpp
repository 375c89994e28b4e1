// The floor-initialised event.
#include "battle/floor_initialized.h"

#include <bit>
#include <set>

#include "battle/btText.h"
#include "battle/decision_serial.h"
#include "battle/system.h"
#include "battle/unit/lower.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/item_calls.h"
#include "data/item_slot.h"
#include "stratum/floor.h"

namespace varune::battle {

namespace detail_floor_initialized {

// The event runs in two parts: _a ages the carried items through the player's passive 110 records
// and _b reveals map and objects by flag bits. With this bit in the condition word, _a does
// nothing.
constexpr std::uint32_t kWeatherKind2 = 0x0400;  // condition word byte 1 bit 2

// The word is reinterpreted, not converted, so the float keeps its exact bits. For equipment the
// same word is a level, so callers must rule equipment out first.
float rot_of(const data::item_t& slot) { return std::bit_cast<float>(slot.level_bits); }
void set_rot(data::item_t& slot, float rot) { slot.level_bits = std::bit_cast<std::uint32_t>(rot); }

// The player knows the item: revealed, or neither concealed nor revealed
// and its row's flag byte 68 has bit 0.
bool known(const data::item_t& slot) {
  // The identified bit is tested first and wins if both bits are set.
  if ((slot.flags & data::item_t::identified) != 0) return true;
  if ((slot.flags & data::item_t::unidentified) != 0) return false;
  return slot.info && slot.info->has(info::fields::item::always_identified);
}

// Holds a reference to the slots, so it must not outlive them. Both flags span all records of one
// event.
struct ageing_t {
  system_t& system;
  std::vector<data::item_t>& slots;
  bool effect_pending = true;
  bool changed = false;

  void transform(const info::passiveinf_t& record) {
    const std::int32_t item = record.value_a();
    if (item == 0) return;
    for (data::item_t& slot : slots) {
      if (slot.id != item) continue;
      // The rot counts as a percentage: 25 gives a chance of 0.25, 100 a certain change. Equipment
      // gets 0, as its word is no rot.
      const double p = slot.is_equipment() ? 0.0 : static_cast<double>(rot_of(slot)) / 100.0;
      if (!system.ritem.chance(p)) continue;
      const info::unitinf_t* target = info::unit_table().find(record.value_b());
      if (!target) continue;
      // The message is built before the slot is rewritten, so it names the old item.
      if (known(slot) && system.interface) {
        Interface::interface_t& view = *system.interface;
        text_builder_t text;
        expand_text_tags(text, 209, 0);
        text.replace_placeholder_str(placeholder_item, data::item_calls_t::format_item_name_count(slot), nullptr);
        view.second_pusher()->push(view.post_log(decision_serial(), to_narrow_text(text.text)));
        // However many items turn, the effect is queued once per event.
        if (effect_pending) {
          effect_pending = false;
          view.second_pusher()->push(view.play_named_effect("ef098"));
        }
      }
      // Id and row pointer change together, since known() reads the row of the current item. The
      // new item starts without rot.
      slot.id = target->id();
      slot.info = target;
      set_rot(slot, 0.0f);
      changed = true;
    }
  }

};

}  // namespace detail_floor_initialized

// Returns whether an item was transformed; a mere rise in charge does not count.
bool do_BTL_OnInitializedFloor_a(system_t& system) {
  namespace d = detail_floor_initialized;
  if ((system.condition_word & d::kWeatherKind2) != 0) return false;
  const std::shared_ptr<unit::unit_t> player = system.active_player();
  if (!player) return false;
  d::ageing_t ageing{system, data::item_store_t::slots_for_change(data::game_record().items)};
  player->has_passive_if(110, [&](const info::passiveinf_t& record) {
    ageing.transform(record);
    return false;
  });
  // Charging follows the transformation, so rot added here first counts at the next roll.
  player->has_passive_if(110, item_charge_visitor(ageing.slots));
  return ageing.changed;
}

// The visitor keeps a reference to the vector, which must outlive it.
std::function<bool(const info::passiveinf_t&)> item_charge_visitor(std::vector<data::item_t>& items) {
  return [&items](const info::passiveinf_t& record) {
    namespace d = detail_floor_initialized;
    const std::int32_t item = record.value_a();
    if (item == 0) return false;
    for (data::item_t& slot : items) {
      // An equipment's word holds its level, not a charge.
      if (slot.id != item || slot.is_equipment()) continue;
      // With x 10 and y 100, a rot of 95 becomes 105 and is cut to 100. The upper limit is tested
      // first, so a y below 1 beats the minimum of 1.
      float v = d::rot_of(slot) + record.x();
      if (v > record.y()) v = record.y();
      else if (v < 1.0f) v = 1.0f;
      d::set_rot(slot, v);
    }
    return false;
  };
}

void do_BTL_OnInitializedFloor_b(system_t& system, std::uint32_t flags) {
  // The map needs no object ids, so it is handled before the early return.
  if ((flags & kRevealMap) != 0 && system.stratum && *system.stratum) (*system.stratum)->reveal_radar_map();
  if ((flags & (kRevealEnemies | kRevealTraps | kRevealItems)) == 0) return;
  Interface::unit_set_t ids;
  for (const auto& entry : system.lowers.entries) {
    if (!entry.object || !entry.object->current_row) continue;
    const std::int32_t kind = entry.object->current_row->type();
    if (((flags & kRevealTraps) != 0 && kind == 3) || ((flags & kRevealItems) != 0 && kind >= 6 && kind <= 11)) {
      ids.insert(entry.object->id);
    }
  }
  if ((flags & kRevealEnemies) != 0) {
    for (const auto& [id, object] : system.units) {
      const auto* unit = dynamic_cast<const unit::unit_t*>(object.get());
      // Only units with foe flags qualify; absent or hidden ones and those with passive 85 stay
      // unrevealed.
      if (!unit || unit->type_word().foe_flags() == 0) continue;
      if (!unit->is_present() || unit->hidden_query() || unit->has_passive(85)) continue;
      ids.insert(unit->id);
    }
  }
  if (ids.empty() || !system.interface) return;
  Interface::interface_t& view = *system.interface;
  // Traps, items and enemies share one id set, so a single reveal covers them all.
  view.main_node()->push(view.reveal_objects(ids));
}

std::uint32_t difficulty_reveal_flags(const system_t& system) {
  return system.difficulty ? system.difficulty->get(info::fields::difficulty::flags) : 0u;
}

}  // namespace varune::battle

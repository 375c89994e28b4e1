/*
 * Marks unidentified item slots of the game record as known. When the row gives no chance, apply
 * treats all such slots in one pass; otherwise it picks a single one. Both ways need a sufficient
 * outcome and a passed hit test, put the item id into the pool if there is one, and log a text.
 */
#include "battle/logic/actions/appraise.h"

#include <cmath>
#include <vector>

#include "battle/act/action.h"
#include "battle/act/units.h"
#include "battle/records/btText.h"
#include "battle/logic/actions/vitals.h"
#include "battle/logic/hit_tests.h"
#include "battle/step/item_marks.h"
#include "battle/step/order_makers.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/item_slot.h"

namespace varune::battle::logic {

namespace detail_appraise {

// An empty text adds no log part.
void log4(action_t& action, basic_string_t<char>&& text) {
  if (action.order && text.c_str() && *text.c_str()) step::push_show_log4_moved(*action.order, std::move(text));
}

void add_to_pool(action_t& action, std::int32_t id) {
  if (action.pool) action.pool->insert(id);
}

}  // namespace detail_appraise

namespace dap = detail_appraise;

// An empty id counts as unidentified, and the identified flag wins when both flags are set. With
// neither flag the info row decides, and an id without a row counts as unidentified.
bool is_unidentified(const data::item_t& slot) {
  if (slot.id == 0) return true;
  const bool b3 = (slot.flags & data::item_t::unidentified) != 0;
  const bool b4 = (slot.flags & data::item_t::identified) != 0;
  if (b3 && !b4) return true;
  if (!b3 && !b4) {
    const info::unitinf_t* row = slot.info ? slot.info : info::unit_table().find(slot.id);
    return !row || !row->has(info::fields::item::always_identified);
  }
  return false;
}

bool appraise_t::is_hit(combatant_t& target) { return !step::appraise_resisted(*this, *this, target); }

bool appraise_t::apply(act::unit_t& act_unit, combatant_t& target) {
  std::vector<data::item_t>& slots = data::item_store_t::slots_for_change(data::game_record().items);
  // A missing row is treated like a NaN chance. Within apply the value only selects the mode.
  const float chance = effect ? effect->get(info::fields::appraise_params::appraise_chance) : std::nanf("");
  if (std::isnan(chance)) {
    if (act_unit.outcome < 2 || !is_hit(target)) return false;
    for (data::item_t& slot : slots) {
      if (!is_unidentified(slot)) continue;
      dap::add_to_pool(*this, slot.id);
      if (slot.id != 0) step::mark_item_known(slot);
      dap::log4(*this, item_text(98, slot));
    }
    return true;
  }
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (is_unidentified(slots[i])) open.push_back(i);
  // Must return before the pick below, which needs at least one candidate.
  if (open.empty()) {
    text_builder_t b;
    dap::log4(*this, to_narrow_text(expand_text_tags(b, 147, 0).text));
    return false;
  }
  // Picks among candidates, then maps back to a slot: with open holding 1, 4 and 6, index 2 means
  // slot 6. The pick is made before the hit test, so a miss uses it up too.
  const std::size_t at = open[static_cast<std::size_t>(item_pick_index(static_cast<std::int32_t>(open.size())))];
  if (act_unit.outcome < 2 || !is_hit(target)) {
    text_builder_t b;
    dap::log4(*this, to_narrow_text(expand_text_tags(b, 148, 0).text));
    return false;
  }
  // The verdict may have touched the store: take the slots again.
  std::vector<data::item_t>& now = data::item_store_t::slots_for_change(data::game_record().items);
  // The position is kept as an index, which survives a reallocation but not a shorter list.
  if (at >= now.size()) return false;
  const std::int32_t id = now[at].id;
  dap::add_to_pool(*this, id);
  if (id != 0) {
    step::mark_item_known(now[at]);
    step::mark_items_of_id(id);
  }
  dap::log4(*this, item_text(98, now[at]));
  return true;
}

std::unique_ptr<action_t> make_appraise_action(const action_args_t& a) {
  return std::make_unique<appraise_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

}  // namespace varune::battle::logic

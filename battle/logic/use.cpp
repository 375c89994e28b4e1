/*
 * Fills the two records that one use of a skill or item works with. The constructors of the use
 * each set just what their source knows and put the tag in words[0]. The snapshot of a unit reads
 * its stats, class and state once, when it is built; after that only the life cap is read again,
 * when set_life reports a change.
 */
#include "battle/logic/use.h"

#include "battle/act/suborders.h"
#include "data/info_tables.h"
#include "battle/scene/system.h"

namespace varune::battle::logic {

skill_use_t::skill_use_t(const info::skillinf_t* row, std::int32_t tag, std::int32_t,
                         const std::shared_ptr<unit::unit_t>& preferred, std::uint8_t message)
    : first_row(row), message_116(message), preferred_target(preferred) {
  words[0] = tag;
}

skill_use_t::skill_use_t(std::int32_t slot, const info::skillinf_t* row, std::int32_t tag)
    : first_row(row), item_id(row ? row->id() : 0), bag_slot(slot) {
  words[0] = tag;
}

skill_use_t::skill_use_t(const std::shared_ptr<data::item_t>& item, const info::skillinf_t* row, std::int32_t tag)
    : first_row(row), item_id(item ? item->id : 0), used_item(item) {
  words[0] = tag;
}

skill_use_t::skill_use_t(const std::shared_ptr<data::item_t>& item, const info::skillinf_t* row,
                         const info::skillinf_t* label, std::shared_ptr<void>&& extra_pointer)
    : first_row(row), label_row(label), item_id(item ? item->id : 0), used_item(item), extra(std::move(extra_pointer)) {
  // Made even for a null item, so a use built this way has its reaction_block set in either case.
  auto copy = std::make_shared<data::item_t>();
  if (item) {
    copy->id = item->id;
    copy->info = item->info;
    copy->flags = item->flags;
    // The 16-byte value block with flag bit 0, else its first two words.
    copy->count = item->count;
    copy->level_bits = item->level_bits;
    if ((item->flags & 0x01u) != 0) {
      copy->appends[0] = item->appends[0];
      copy->appends[1] = item->appends[1];
    }
  }
  reaction_block = std::move(copy);
}

combatant_t::combatant_t(const std::shared_ptr<unit::unit_t>& who) : unit(who), raw_unit(who.get()) {
  // Without a unit the defaults stay, and is_dead then answers true and life_capped 0.
  if (!who) return;
  max_life = who->max_life();
  const unit::type_word_t type = who->type_word();
  foe = type.foe_flags() != 0 ? 1 : 0;
  // Boss is tested first, so a boss without foe flags has type_class 2 but foe 0.
  type_class = type.is_boss() ? 2 : (type.foe_flags() != 0 ? 1 : 0);
  who->base_stats(base_stats);
  who->passive_stat_bonus(passive_part, base_stats);
  who->equipment_bonus_for(equipment_part, base_stats);
  pinch = who->in_pinch();
  away = who->form_flag != 0 || who->is_away();
}

std::unique_ptr<combatant_t> combatant_t::make(const std::shared_ptr<unit::unit_t>& who) {
  return std::make_unique<combatant_t>(who);
}

combatant_t::~combatant_t() {
  killer.reset();
  messages.clear();
  low_life_request.reset();
  call_request.reset();
  walk_request.reset();
  unit.reset();
}

void combatant_t::set_life(double x) {
  if (unit && unit->set_life_capped(x, false, max_life)) max_life = unit->max_life();
}

double combatant_t::life_capped() const { return unit ? unit->life_capped(max_life) : 0.0; }

bool combatant_t::is_dead() const { return !unit || unit->life() < 1.0; }

// The lambda answers false for each row, so none counts as found and the total is its side effect.
// An A or B of 0 sets no demand. Rows of X 0.5 without conditions and X 0.25 whose B the unit
// holds give 0.5.
double passive_rate_sum(const unit::unit_t& unit, std::int32_t kind) {
  double sum = 0.0;
  unit.has_passive_if(kind, [&](const info::passiveinf_t& row) {
    const condition_id b = row.value_b();
    const condition_id a = row.value_a();
    if (b != 0 && unit.find_int_record(b)) return false;
    if (a != 0 && !unit.find_int_record(a)) return false;
    sum += static_cast<double>(row.x());
    return false;
  });
  return sum;
}

}  // namespace varune::battle::logic

/*
 * Builds one log line from a text id in the effect row, filling in an item name that was
 * registered earlier. Names wait in a program-wide registry keyed by time. When the action runs,
 * it walks the whole registry once, consuming entries that match its unit and its item or effect
 * id and dropping stale ones, then adds the unit's name and pushes the line. A name must therefore
 * be registered before the action runs.
 */
#include "battle/logic/actions/message.h"

#include "battle/act/action.h"
#include "battle/records/btText.h"
#include "battle/logic/use.h"
#include "battle/step/order_makers.h"
#include "battle/unit/names.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"
#include "data/item_names.h"
#include "data/item_slot.h"
#include "platform/clock.h"

namespace varune::battle::logic {

namespace detail_message {

bool unit_matches(std::uint32_t key, const unit::unit_t& u) {
  switch (key >> 24) {
    case 0x00: return u.initial_row && key == static_cast<std::uint32_t>(u.initial_row->id());
    case 0x20: return key == static_cast<std::uint32_t>(u.id);
    default: return false;
  }
}

// Without a use or an effect row the matching kind of key fails. A key of 0x10000005 is compared
// with the effect row's id, 0x03000005 with the item id.
bool id_matches(std::uint32_t key, const action_t& a) {
  const std::uint32_t top = key >> 24;
  if (top >= 2 && top <= 8) return a.use && key == static_cast<std::uint32_t>(a.use->item_id);
  if (top == 16) return a.effect && key == static_cast<std::uint32_t>(a.effect->id());
  return false;
}

}  // namespace detail_message

namespace dm = detail_message;

std::multimap<double, item_substitution_t>& item_substitutions() {
  static std::multimap<double, item_substitution_t> registry;
  return registry;
}

void register_item_substitution(std::uint32_t unit_key, std::uint32_t id_key, const data::item_t* item) {
  if (!item) return;
  item_substitution_t entry;
  entry.unit_key = unit_key;
  entry.id_key = id_key;
  entry.text = std::make_shared<const basic_string_t<char>>(data::format_item_name(*item, data::short_name_params()));
  item_substitutions().emplace(GetSeconds(), std::move(entry));
}

bool message_t::global_before_compute(combatant_list_t&) {
  if (!effect) return true;
  const std::int32_t id = effect->get(info::fields::message_params::text);
  if (id == 0) return true;
  text_builder_t b;
  expand_text_tags(b, id, 0);
  // Without a user nothing can match, but stale entries are still dropped and the text is still
  // logged.
  const unit::unit_t* me = user && user->unit ? user->unit.get() : nullptr;
  const double limit = GetSeconds() - kSubstitutionLifetime;
  auto& registry = item_substitutions();
  for (auto it = registry.begin(); it != registry.end();) {
    const item_substitution_t& e = it->second;
    if (me && dm::unit_matches(e.unit_key, *me) && dm::id_matches(e.id_key, *this)) {
      // The name is data: it goes in as it is, never as a format.
      const std::wstring name = e.text ? to_wstring(*e.text) : std::wstring();
      b.replace_input_placeholder(e.placeholder, name.c_str(), e.colour.c_str());
      it = registry.erase(it);
    } else if (it->first <= limit) {
      // At 100 s the limit is 70, so an unmatched entry from second 70 goes and one from 71 stays.
      it = registry.erase(it);
    } else {
      ++it;
    }
  }
  if (me) unit::unit_colored_name(b, *me);
  if (order) step::push_show_log5(*order, to_narrow_text(b.text));
  return true;
}

std::unique_ptr<action_t> make_message_action(const action_args_t& a) {
  return std::make_unique<message_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

}  // namespace varune::battle::logic

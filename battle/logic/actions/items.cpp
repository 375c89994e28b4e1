#include "battle/logic/actions/items.h"

#include <algorithm>

#include "battle/btText.h"
#include "battle/step/order_makers.h"
#include "battle/unit/unit.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/item_calls.h"
#include "data/item_slot.h"

namespace varune::battle::logic {

namespace detail_items {

// The slot is equipped by the unit (its current row id is the holder).
bool held_by(const data::item_t& slot, const unit::unit_t& unit) {
  const std::int32_t holder = slot.is_equipment() ? slot.owner() : 0;
  return unit.current_row && holder == unit.current_row->id();
}

std::int32_t row_kind(const data::item_t& slot) {
  return slot.info ? slot.info->type() : -1;  // -1: no row
}

void push_text(action_t& a, const text_builder_t& b) {
  if (!a.order) return;
  const basic_string_t<char> text = to_narrow_text(b.text);
  if (text.size() != 0) step::push_show_log4(*a.order, text);
}

}  // namespace detail_items

namespace di = detail_items;

std::int32_t refined_value(std::int32_t old, std::int32_t amount, std::int32_t cap) {
  const std::int64_t sum = static_cast<std::int64_t>(old) + amount;
  const std::int64_t low = -2147483648LL;
  return static_cast<std::int32_t>(std::max(low, std::min<std::int64_t>(cap, sum)));
}

bool refine_t::global_before_compute(combatant_list_t&) {
  if (!effect || !user || !user->unit) return false;
  const std::int32_t p1 = row_view::param_i32<0>(*effect), p2 = row_view::param_i32<4>(*effect);
  std::vector<data::item_t>& slots = data::item_store_t::slots_for_change(data::game_record().items);
  const auto it = std::find_if(slots.begin(), slots.end(), [&](const data::item_t& s) {
    return di::row_kind(s) == p2 && p2 != -1 && di::held_by(s, *user->unit);
  });
  if (it == slots.end()) return false;
  const data::item_t copy = *it;
  const std::int32_t old = it->is_equipment() ? it->level() : 0;
  const std::int32_t cap = data::config_int(10, 99);
  const std::int32_t now = refined_value(old, p1, cap);
  it->set_level(now);
  if (now != old) data::touch_game_data();
  if (now > old) {
    text_builder_t b;
    expand_text_tags(b, 99, 0);
    b.replace_placeholder_str(placeholder_item, data::item_calls_t::format_item_name_count(copy), nullptr);
    b.replace_num_placeholder(static_cast<std::int32_t>(static_cast<std::int64_t>(now) - old));
    di::push_text(*this, b);
  }
  return true;
}

bool append_t::global_before_compute(combatant_list_t&) {
  if (!effect || !user || !user->unit) return true;
  const std::int32_t p1 = row_view::param_i32<0>(*effect), p2 = row_view::param_i32<4>(*effect);
  if (p2 == 0) return true;
  std::vector<data::item_t>& slots = data::item_store_t::slots_for_change(data::game_record().items);
  for (data::item_t& slot : slots) {
    if (di::row_kind(slot) != 7 || !di::held_by(slot, *user->unit)) continue;
    const data::item_t copy = slot;
    if (!data::item_t::add_append(slot, p1)) continue;
    data::touch_game_data();
    text_builder_t b;
    const std::int32_t id = p1 == 41 ? 81 : p1 == 19 ? 100 : 101;
    expand_text_tags(b, id, 0);
    b.replace_placeholder_str(placeholder_item, data::item_calls_t::format_item_name_count(copy), nullptr);
    if (id == 101)
      b.replace_placeholder_str(placeholder_item, data::item_calls_t::format_item_name_count(slot), nullptr);
    di::push_text(*this, b);
  }
  return true;
}

std::unique_ptr<action_t> make_refine_action(const action_args_t& a) {
  return std::make_unique<refine_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_append_action(const action_args_t& a) {
  return std::make_unique<append_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

}  // namespace varune::battle::logic

/*
 * Puts an object's name, in the colour of its kind, into a battle text by filling the placeholder
 * which that kind uses.
 */
#include "battle/unit/names.h"

#include "battle/unit/lower.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"
#include "data/item_calls.h"

namespace varune::battle::unit {

text_builder_t& unit_colored_name(text_builder_t& text, const unit_t& unit) {
  const type_word_t type = unit.type_word();
  const wchar_t* colour = kTextDefaultColour;
  // Friend flags are tested first, so a unit with both sets of flags gets cyan.
  if (type.friend_flags() != 0) {
    colour = kTextCyan;
  } else if (type.foe_flags() != 0) {
    colour = kTextOrange;
  }
  return text.replace_placeholder(placeholder_unit, to_wstring(unit.name()).c_str(), colour);
}

text_builder_t& lower_display_name(text_builder_t& text, const lower_t& object) {
  // The class is tested before the row's type, so a litem_t takes this branch whatever its row
  // says.
  if (const auto* item = dynamic_cast<const litem_t*>(&object)) {
    const std::wstring name = to_wstring(data::item_calls_t::format_item_name_count(item->item));
    return text.replace_placeholder(placeholder_item, name.c_str(), nullptr);
  }
  // A missing row counts as kind 0, which no range below covers, so the name goes to the unit
  // placeholder.
  const std::int32_t kind = object.current_row ? object.current_row->type() : 0;
  if (kind >= 6 && kind <= 11) {
    return text.replace_placeholder(placeholder_item, to_wstring(object.name()).c_str(), kTextYellow);
  }
  if ((kind >= 3 && kind <= 5) || kind == 12) {
    return text.replace_placeholder_str(placeholder_trap, object.name(), kTextGreen);
  }
  return text.replace_placeholder(placeholder_unit, to_wstring(object.name()).c_str(), nullptr);
}

}  // namespace varune::battle::unit

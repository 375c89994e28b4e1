#pragma once
// Names of battle objects in battle texts: the placeholder of the object's
// kind receives its name (object_t::name, never display_name: a trap's
// remaining count is not part of its log name) in the colour of its kind.
#include "battle/records/btText.h"

namespace varune::battle::unit {

class unit_t;
class lower_t;

// "<unit>" takes the unit's name: cyan "[80ffff]" for a party unit (low
// byte of the type word set), else orange "[ff8000]" for a foe (second
// byte set), else the plain tag "[]".
text_builder_t& unit_colored_name(text_builder_t& text, const unit_t& unit);
// A lying item: "<item>" takes the item's name with its count; other floor
// objects by the kind of their row: 6-11 "<item>" in yellow, 3-5 and 12
// "<trap>" in green, any other "<unit>" without a colour.
text_builder_t& lower_display_name(text_builder_t& text, const lower_t& object);

}  // namespace varune::battle::unit

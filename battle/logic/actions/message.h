#pragma once
// The message action (effect kind 69): one log line of a game text with the
// acting unit's name and, when a menu has just named an item for this use,
// the item's name. Menus register such names; the action uses them and
// drops the stale ones.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "battle/logic/action.h"
#include "battle/logic/action_factory.h"
#include "vlib/basic_string.h"

namespace varune::data {
struct item_t;
}

namespace varune::battle::logic {

class message_t : public action_t, public has_global_before_compute_t {
 public:
  using action_t::action_t;
  bool global_before_compute(combatant_list_t& targets) override;
};

// One item name waiting for a message. unit key: a unit kind id (top byte
// 0) or a unit instance id (top byte 0x20); id key: an item id of the use
// (top byte 2..8) or an effect row id (top byte 16).
struct item_substitution_t {
  std::uint32_t unit_key = 0;
  std::uint32_t id_key = 0;
  std::int32_t placeholder = 2;  // "<item>"
  std::wstring colour = L"[ffff40]";
  std::shared_ptr<const basic_string_t<char>> text;
};
// The program-wide registry by registration time (seconds of GetSeconds).
std::multimap<double, item_substitution_t>& item_substitutions();

// Registers the item's display name for the next message of that unit and
// id; nothing without an item.
void register_item_substitution(std::uint32_t unit_key, std::uint32_t id_key, const data::item_t* item);

// Entries that do not match are dropped once this old (seconds).
inline constexpr double kSubstitutionLifetime = 30.0;

std::unique_ptr<action_t> make_message_action(const action_args_t& args);

}  // namespace varune::battle::logic

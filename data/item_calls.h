#pragma once
// The bodies of the item script functions: they work on the scripts'
// selected item (data/item_slot.h) and the three item stores of the game
// record. The bindings convert the Lua arguments and push the answers.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "data/item_gen.h"
#include "data/item_slot.h"
#include "vlib/basic_string.h"

namespace varune::data {

// The stores as the scripts number them.
enum class item_group : std::int32_t {
  copy = -1,
  none = 0,
  inventory = 1,
  storage = 2,
  delivery = 3,
};

// The item flags scripts may not change.
constexpr std::uint32_t protected_item_flags = 0x0001FD5Fu;

// What the item calls ask of the battle: while one runs, its item engines.
// `roll` runs on them and they keep what it drew; false, without running
// it, when no battle runs. Registered by the battle; none: no battle.
class battle_items_port_t {
 public:
  virtual ~battle_items_port_t() = default;
  virtual bool roll_with_battle_engines(const std::function<void(item_roll_context_t&)>& roll) = 0;
};

struct item_calls_t {
  // -1 an owned copy, 1-3 the selected store, 0 nothing.
  static std::int32_t selection_group();
  // Store and copy cleared, the copy freed.
  static void clear_selection();

  // From an information row (0 without one).
  static std::uint32_t static_flags(const info::unitinf_t* row);
  static std::int32_t stack_init(const info::unitinf_t* row);
  static std::int32_t stack_limit(const info::unitinf_t* row);

  // The flags outside protected_item_flags; equipment takes the appends
  // the bits 0x100 and 0x400-0x10000 name. False without a selection.
  static bool set_selected_flags(std::uint32_t flags);
  // New appends, lock and plus value of the selected equipment for a floor.
  static bool reroll_selected_equipment(std::int32_t floor);

  // Position 1 the first slot, -1 the last; 0 or outside clears (false).
  static bool select_in(item_store_t& store, std::int32_t position);
  // The first slot of the selected item's kind in `store`.
  static bool find_in(item_store_t& store);
  // Up to `count` units of `id` off the inventory: free ones first, then
  // worn ones (unequipped unless locked). True when any went.
  static bool remove_items_by_key(std::int32_t id, std::int32_t count);

  // An item-list result code; 2 with nothing selected.
  static std::int32_t can_add_selected(item_store_t& store);
  // One unit of the selection (or the whole owned copy) into `store`,
  // which then holds the selection.
  static bool add_selected(item_store_t& store);
  // 0 when the whole inventory would fit the storage (or mode 0, or an
  // empty inventory), the refusing code, or -1 when slots are left.
  static std::int32_t can_store_all(std::int32_t mode);
  // Moves the inventory into the storage, merges the partial stacks and
  // puts remembered equipment back on its owners (mode 1: not items with
  // flag 0x40000; mode 2: all). True when the inventory ended empty.
  static bool store_all(std::int32_t mode);

  // The name of what `unit` wears of `type` in the inventory; the empty
  // text when it wears nothing of it.
  static string_t equip_name(std::int32_t unit, std::int32_t type, bool short_form, bool details);

  // The long name with " xN" for a stack of N other than 1, coloured as an
  // item placeholder of a message is ("[ffff40]...[]").
  static string_t format_item_name_count(const item_t& slot);

  // The storage settings of data/config_rules.h, asked of the script
  // function "DAT_GetStorageSettings" once after each reset while a Lua
  // state exists; a failed call keeps what was there.
  static const std::optional<std::array<std::int32_t, 3>>& storage_settings();
  // The game-state reset's part: ask again on the next use.
  static void rearm_storage_settings();

  // The random context rolls use outside a battle (seeded on first use),
  // and the running battle's engines, which it registers (null: none).
  static item_roll_context_t& program_context();
  static battle_items_port_t* set_battle_items_port(battle_items_port_t* port);
};

}  // namespace varune::data

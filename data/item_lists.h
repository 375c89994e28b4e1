#pragma once
// Item lists: adding with stacking, removing, moving between lists,
// merging partial stacks, equipping, and the searches of the shortcuts.
// The checks answer with the result codes of the camp's io interface.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "data/item_slot.h"

namespace varune::data {

// The result codes the item rules answer with.
enum item_result : std::int32_t {
  item_ok = 0,
  item_nothing = 1,          // empty or malformed item, no equipment, already worn; equip done
  item_locked_on_unit = 2,   // equip: the item locked itself on the unit
  item_outside = 4,          // the slot is not inside the list
  item_full = 5,             // the list is full and the units fit no stack
  item_same_list = 6,        // source and destination are one list
  item_not_equipment = 7,    // or the unit cannot hold this class of type-7 item
  item_no_unit = 8,          // no unit, or the unit has no information row
  item_locked_in_way = 9,    // a locked equipped item is in the way
};

// The information row's item flags beside item_always_identified.
constexpr std::uint32_t item_locking_kind = 0x4;
constexpr std::uint32_t item_two_appends = 0x8;
constexpr std::uint32_t item_reaches_others = 0x20;
constexpr std::uint32_t item_carried_passives = 0x40;
constexpr std::uint32_t item_shares_kind61 = 0x400;

// The small rules of one slot beside those of item_t.
struct item_rules_t {
  // The row's 32-bit item flags (0 without a row).
  static std::uint32_t row_flags(const item_t& slot);
  // The row's type, or 0 without a row.
  static std::int32_t type(const item_t& slot);
  // The row's parameter word (0 without a row).
  static std::int32_t parameter(const item_t& slot);
  // 2 with the row's two_appends flag, else 1.
  static int usable_cells(const item_t& slot);
  // The row's parameter, at least 1 (1 without a row).
  static std::int32_t stack_limit(const item_t& slot);
  static bool locked_and_worn(const item_t& slot);
};

// Asked when equipping locks an item on its unit: true lifts the lock.
using lock_handler_t = std::function<bool(const item_t& slot, std::int32_t unit)>;

struct item_move_t {
  bool source_kept = false;
  std::size_t destination = 0;  // index of the slot that took the last unit
};

// A list of item slots with a size limit (compared unsigned; 0xFFFFFFFF
// means none). Slots are named by index; an index at or past the end is
// outside the list.
struct item_list_t {
  static constexpr std::uint32_t no_limit = 0xFFFFFFFFu;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  std::vector<item_t> slots;
  std::uint32_t limit = no_limit;

  std::size_t end() const { return slots.size(); }

  std::int32_t can_add(const item_t& item) const;
  // Stacks first, then appends (no limit check); the index of the slot
  // that took the last unit.
  std::size_t add(const item_t& item);
  // One unit off a stack (true: the slot stays), else the slot is erased.
  bool remove_one(std::size_t slot, bool all);
  std::int32_t can_remove(std::size_t slot) const;
  std::int32_t can_unequip(std::size_t slot) const;
  std::int32_t can_equip(std::size_t slot, std::size_t except, std::int32_t unit) const;
  // unit 0 takes the item off.
  std::int32_t equip(std::size_t slot, std::int32_t unit, bool reveal, const lock_handler_t& lock_handler);
  std::size_t find_equipped(std::int32_t unit) const;
  // which: 0 type 7, 1 type 8, 2 type 9.
  std::size_t find_equipped_of(std::int32_t unit, std::int32_t which) const;
  void consolidate();
  std::size_t find_for_use(std::int32_t id, std::int32_t level, std::int32_t unit) const;

  static std::int32_t can_move(const item_list_t& destination, const item_list_t& source, std::size_t slot);
  static item_move_t move(item_list_t& destination, item_list_t& source, std::size_t slot, bool all);
  static bool move_all(item_list_t& destination, item_list_t& source, std::int32_t& count);
  static bool can_move_all(const item_list_t& destination, const item_list_t& source, std::int32_t& count);
};

}  // namespace varune::data

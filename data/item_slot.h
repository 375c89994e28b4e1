#pragma once
// The item slot, the three item stores of the game record with their saved
// form, and the scripts' selected item.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "data/info_tables.h"

namespace varune {
class packed_value_t;
class value_writer_base_t;
}  // namespace varune

namespace varune::data {

// One item: equipment (flag 0x01) uses owner, level and appends; other
// items use stack and rot in the same fields.
struct item_t {
  static constexpr std::uint32_t equipment = 0x01;
  static constexpr std::uint32_t has_owner = 0x02;     // saved form only
  static constexpr std::uint32_t has_level = 0x04;     // saved form only
  static constexpr std::uint32_t unidentified = 0x08;
  static constexpr std::uint32_t identified = 0x10;
  static constexpr std::uint32_t locked = 0x20;
  static constexpr std::uint32_t has_appends = 0x40;   // saved form only
  static constexpr std::uint32_t special_append = 0x200;
  static constexpr std::uint32_t compared_low = 0xB9;  // low bits the comparisons keep

  std::int32_t id = 0;
  const info::unitinf_t* info = nullptr;
  std::uint32_t flags = 0;
  std::int32_t count = 0;        // owner (equipment) or stack
  std::uint32_t level_bits = 0;  // level (equipment, signed) or rot (float bits)
  std::int32_t appends[2] = {0, 0};

  bool is_equipment() const { return (flags & equipment) != 0; }
  std::int32_t owner() const { return count; }
  void set_owner(std::int32_t v) { count = v; }
  std::int32_t stack() const { return count; }
  std::int32_t level() const { return static_cast<std::int32_t>(level_bits); }
  void set_level(std::int32_t v) { level_bits = static_cast<std::uint32_t>(v); }
  float rot() const;
  void set_rot(float v);

  static void set_stack(item_t& slot, std::int32_t n) { slot.count = n; }
  static bool is_identified(const item_t& slot);
  // The low flag byte with the identification the row implies filled in.
  static std::uint8_t effective_flags(const item_t& slot);
  static bool equals(const item_t& a, const item_t& b);
  static bool same_kind(const item_t& a, const item_t& b);
  static bool less(const item_t& a, const item_t& b);

  // The item list rules of one slot (data/item_lists.cpp).
  static bool has_append(const item_t& slot, std::int32_t v);
  static int append_count(const item_t& slot);
  static int append_count_with_special(const item_t& slot);
  // 0 when `unit` may wear the slot, else 1, 7 or 8.
  static std::int32_t check_equip_kind(const item_t& slot, std::int32_t unit);
  // An equipment slot with an owner loses it (touch_game_data).
  static void unequip(item_t& slot);

  // Appends, the special append (19) and the lock (41): true when the slot
  // changed (data/item_gen.cpp). can_add_append answers the same and
  // leaves the slot and the shuffle state in script variable 23 as they were.
  static bool add_append(item_t& slot, std::int32_t v);
  static bool can_add_append(item_t& slot, std::int32_t v);
};

// The information row's item flags.
constexpr std::uint8_t item_always_identified = 0x01;

// A fresh slot for an information row: mode 0 leaves the identification
// open, 1 marks a real item unidentified, 2 and more identified.
struct item_slot_view_t {
  static void init(item_t& slot, const info::unitinf_t& row, int mode);
};

// The saved form of one slot and its reader (missing elements read as 0).
void write_slot_value(const item_t& slot, value_writer_base_t& list);
item_t read_slot_value(const packed_value_t& cells);

// One item store ("items", "strage", "delivery"): a lazy section.
struct item_store_t {
  std::vector<item_t> value;
  std::int32_t limit = 0;
  std::uint32_t decoded = 1;
  std::vector<std::uint8_t> saved_bytes;
  std::uint32_t saved_valid = 0;
  bool is_delivery = false;

  static std::vector<item_t>& slots(item_store_t& store);
  static std::vector<item_t>& slots_for_change(item_store_t& store);
  // The limit after the first-use decode.
  static std::int32_t slot_limit(item_store_t& store);
};

// The scripts' selected item, or another holder's pick.
struct item_ref_t {
  item_store_t* store = nullptr;
  std::uint32_t index = 0;
  std::unique_ptr<item_t> copy;

  static void set(item_ref_t& ref, item_store_t* store, std::uint32_t index);
};

item_ref_t& selected_item_ref();
item_ref_t& select_item(item_store_t* store, std::uint32_t index);
item_t* selected_item(item_ref_t& ref);

// Calls `visit` on the equipment `unit` wears; with a candidate, as if it
// were put on (`replace`) or taken off.
void visit_worn_equipment(std::vector<item_t>& slots, std::int32_t unit, const item_t* candidate, bool replace,
                          const std::function<void(const item_t&)>& visit);

}  // namespace varune::data

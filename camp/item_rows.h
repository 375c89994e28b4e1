#pragma once
// The rows of the camp's item lists. A row stands for one thing a list
// shows (an item slot, later companions, skills, records) and answers what
// the list needs: its label and right-hand text, whether it can be chosen,
// its colour, what the panels show while the cursor rests on it, and what
// deciding it does. The list keeps each row, shared, in its line's value
// beside the enabled answer taken when the line was made.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "camp/menu_node.h"
#include "data/item_slot.h"

namespace varune::camp {

class itemlike_menu_t;

// Colours of item lines.
inline constexpr std::uint32_t kRowWhite = 0xFFFFFFFFu;
inline constexpr std::uint32_t kRowGrey = 0xFF808080u;
inline constexpr std::uint32_t kTitleCyan = 0xFF00FFFFu;
// The configuration id of the plus limit and its default.
inline constexpr std::int32_t kPlusLimitConfig = 10;
inline constexpr std::int32_t kPlusLimitDefault = 99;
// The skill that uses a good of category 6, and the effect kind that raises
// a worn item's plus.
inline constexpr std::int32_t kGoodsSkill = 0x10000034;
inline constexpr std::int32_t kRaisePlusEffect = 14;

class itemlike_data_t {
 public:
  virtual ~itemlike_data_t() = default;

  // What a shortcut slot stores for the row; id 0: nothing to register.
  virtual std::pair<std::int32_t, std::int32_t> shortcut_key() const = 0;
  virtual std::string label() const = 0;
  // The right cell; none gives an empty cell.
  virtual std::optional<std::string> right_text() const = 0;
  virtual bool is_enabled() const = 0;
  virtual bool is_indented() const { return false; }
  virtual bool can_register() const { return false; }
  virtual std::uint32_t colour(bool enabled) const { return enabled ? kRowWhite : kRowGrey; }
  // What the panels show for the row; `mode` picks the status preview
  // (1 put on, 2 take off, 3 automatic, -n the plus raised by n).
  virtual void describe(attachments_t& attachments, std::int32_t mode) const = 0;
  virtual void describe_at_cursor(attachments_t& attachments) const = 0;
  virtual std::int32_t adjust_preview(std::int32_t mode) const { return mode; }
  // The close mode of deciding the row (-1: nothing was done).
  virtual std::int32_t decide(itemlike_menu_t& menu, menu2::CMenu2Item* entry, inputter::state_t& state,
                              bool by_pointer) const = 0;
  virtual std::unique_ptr<itemlike_data_t> clone() const = 0;
};

// A line's value: the row and whether it was enabled when the line was made.
using row_value_t = std::pair<std::shared_ptr<const itemlike_data_t>, bool>;

// The row a line value holds, or null.
const row_value_t* row_of(const any::CAny* value);
// One two-cell line for the row (label, right text, colour; cell flags
// 0x1A on both cells when indented).
void add_row(widget::menu::menu_t& menu, std::unique_ptr<itemlike_data_t> row);

// An item slot as a row.
class item_data_t : public itemlike_data_t {
 public:
  // A row that knows the store its slot lies in.
  struct holding_t {
    data::item_store_t* store = nullptr;
  };

  item_data_t(system_t* system, const data::item_t& item) : system(system), item(item) {}

  std::pair<std::int32_t, std::int32_t> shortcut_key() const override;
  // "{%02x}" (the wearer's icon, 00 unworn) and the display name.
  std::string label() const override;
  std::optional<std::string> right_text() const override;
  bool can_register() const override;
  void describe(attachments_t& attachments, std::int32_t mode) const override;

  system_t* system;
  data::item_t item;

 protected:
  // The slot index in the inventory the row stands for, or -1.
  virtual std::int32_t inventory_index() const { return -1; }
  bool in_inventory() const;

 private:
  void status_preview(attachments_t& attachments, std::int32_t mode, std::int32_t key, bool in_inventory) const;
  // The use or throw preview of the item's skill (io 26 / 27).
  void skill_preview(attachments_t& attachments) const;
  // A good that raises a worn item's plus (effect kind 14) previews it.
  void plus_change_preview(attachments_t& attachments, std::int32_t key) const;
};

// A row over a slot of one item store.
class packed_items_item_data_t : public item_data_t, public item_data_t::holding_t {
 public:
  using item_data_t::item_data_t;
};

// A row over a slot of the inventory.
class belongings_item_data_t : public packed_items_item_data_t {
 public:
  belongings_item_data_t(system_t* system, const data::item_t& item, std::int32_t slot_index);

  std::int32_t slot_index;

 protected:
  std::int32_t inventory_index() const override;
};

// Whether the slot counts as identified (empty slots never do).
bool row_identified(const data::item_t& item);
// A consumable slot (not an equipment record) that counts as identified.
bool identified_consumable(const data::item_t& item);
// The item a throw preview may show the effect of: an identified consumable
// with a skill of its own; none for any other (so an unknown good gives
// nothing away).
const data::item_t* throw_preview_item(const data::item_t& item);
// The master record's category, 0 without one.
std::int32_t item_category(const data::item_t& item);
// The balloon's description of an item (its title and text), or null
// without a balloon.
std::shared_ptr<const void> show_item_text(system_t& system, const data::item_t& item);
// The use preview of the skill an item carries (io 26), when it has one.
void use_preview(system_t& system, const data::item_t& item, attachments_t& attachments);
// A good whose skill raises a worn item's plus (effect kind 14) previews
// the current character's worn item of that kind with the new plus.
void plus_change_preview(system_t& system, const data::item_t& item, std::int32_t key, attachments_t& attachments);
// The inventory of the game record.
data::item_store_t& inventory_store();

}  // namespace varune::camp

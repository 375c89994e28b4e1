#pragma once
// The lists of items that act on another item: the inventory, with the
// rows the used item can act on enabled. Appraisal identifies, the extra
// items raise a plus or re-roll a weapon, the transfer item sends an item
// to the storage (in a dungeon only). Deciding a target acts through the
// io and consumes the used item; the io's answer says how the menus close
// (every menu, for a list opened from a shortcut row).
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "camp/item_menu.h"

namespace varune::camp {

// Special kinds of goods that open a target list, and the camp's commands
// that open one for a fixed item.
inline constexpr std::int32_t kAppraiseKind = 1;
inline constexpr std::int32_t kExtraKind = 3;
inline constexpr std::int32_t kCampExtraKind = 4;
inline constexpr std::int32_t kTransferKind = 6;
inline constexpr std::int32_t kAppraiseCommand = 89;
inline constexpr std::int32_t kTransferCommand = 91;
inline constexpr std::int32_t kAppraiseItem = 0x6200008;
inline constexpr std::int32_t kTransferItem = 0x620001F;

// The used item: looked up in the inventory by id from a hint index, then
// from the start; or given directly (an item lying on the floor).
struct used_item_t {
  std::int32_t key = 0;
  std::int32_t hint = 0;
  io_t::floor_item_t given = nullptr;
  std::shared_ptr<const data::item_t> given_item = nullptr;
  // Its inventory index, or -1.
  std::int32_t find() const;
  // The used item's id.
  std::int32_t id() const { return given_item ? given_item->id : key; }
  // Whether it is there to be used (given, or found in the inventory).
  bool available() const { return given != nullptr || find() >= 0; }
};

// An item's enhancement effect (its skill row): 14 raises the plus, 15
// re-rolls a weapon.
struct item_effect_t {
  std::int32_t kind = 0;
  std::int32_t amount = 0;
  std::int32_t target_category = 0;
};
std::optional<item_effect_t> item_effect(std::int32_t item_id);

// A colour tag "[hex]" dimmed: each hex digit v becomes the digit (v + 1) / 2.
std::string dim_colour_tags(const std::string& text);

class target_row_t : public belongings_item_data_t {
 public:
  target_row_t(system_t* system, const data::item_t& item, std::int32_t slot_index, used_item_t used)
      : belongings_item_data_t(system, item, slot_index), used(used) {}
  void describe_at_cursor(attachments_t& attachments) const override { describe(attachments, 3); }

  used_item_t used;
};

class appraise_menu_t {
 public:
  class data_t : public target_row_t {
   public:
    using target_row_t::target_row_t;
    bool is_enabled() const override;
    std::int32_t decide(itemlike_menu_t& menu, menu2::CMenu2Item* entry, inputter::state_t& state,
                        bool by_pointer) const override;
    std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }
  };
};

class extra_menu_t {
 public:
  class data_t : public target_row_t {
   public:
    data_t(system_t* system, const data::item_t& item, std::int32_t slot_index, used_item_t used);
    bool is_enabled() const override;
    std::int32_t adjust_preview(std::int32_t mode) const override;
    std::int32_t decide(itemlike_menu_t& menu, menu2::CMenu2Item* entry, inputter::state_t& state,
                        bool by_pointer) const override;
    std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }

    std::optional<item_effect_t> effect;
  };
};

class transfer_menu_t {
 public:
  class data_t : public target_row_t {
   public:
    using target_row_t::target_row_t;
    std::string label() const override;
    bool is_enabled() const override;
    std::int32_t decide(itemlike_menu_t& menu, menu2::CMenu2Item* entry, inputter::state_t& state,
                        bool by_pointer) const override;
    std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }

    mutable std::int32_t enabled_cache = 0;  // 0 not worked out, 1 yes, -1 no
  };
};

// The inventory as targets of a used item of special kind 1, 3 or 6.
class target_plugin_t : public belongings_plugin_t {
 public:
  target_plugin_t(system_t* system, std::int32_t kind, used_item_t used, bool from_use_command);
  float child_x(float x, float width, float offset) const override;
  std::string footer_left() override;
  bool rebuild_on_switch(itemlike_menu_t&) override { return true; }
  std::int32_t auto_tidy_mode() override { return 2; }
  bool no_tidy() override { return true; }
  data::item_store_t* tidy_items() override { return nullptr; }
  bool number_keys_register() override { return false; }
  std::unique_ptr<itemlike_data_t> make_row(const data::item_t& slot, std::int32_t index) override;
  // The rows, then a cancel still held from the menu before is spent.
  void fill_rows(item_menu_t& menu, itemlike_menu_t& owner) override;

  std::int32_t kind;
  used_item_t used;
  bool from_use_command;
};

// Food to sweets: the foods of the inventory; deciding one hands the row
// source's value and the target to the io (34).
inline constexpr std::int32_t kFoodGroup = 0x21000060;
class food2sweets_menu_t {
 public:
  class data_t : public belongings_item_data_t {
   public:
    data_t(system_t* system, const data::item_t& item, std::int32_t slot_index, std::int32_t value,
           const info::skillinf_t* effect)
        : belongings_item_data_t(system, item, slot_index), value(value), effect(effect) {}
    void describe_at_cursor(attachments_t& attachments) const override { describe(attachments, 3); }
    bool is_enabled() const override;
    std::int32_t decide(itemlike_menu_t& menu, menu2::CMenu2Item* entry, inputter::state_t& state,
                        bool by_pointer) const override;
    std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }

    std::int32_t value;
    const info::skillinf_t* effect;
  };
  class plugin_t : public belongings_plugin_t {
   public:
    plugin_t(system_t* system, std::int32_t id, std::int32_t value, const info::skillinf_t* effect)
        : belongings_plugin_t(system), id(id), value(value), effect(effect) {}
    std::string footer_left() override;
    bool number_keys_register() override { return false; }
    std::unique_ptr<itemlike_data_t> make_row(const data::item_t& slot, std::int32_t index) override {
      return std::make_unique<data_t>(system, slot, index, value, effect);
    }

    std::int32_t id;
    std::int32_t value;
    const info::skillinf_t* effect;
  };
};

// Swap: the inventory items the io lets the floor item be exchanged with
// (67); deciding one swaps through the io (75).
class swap_menu_t {
 public:
  class data_t : public belongings_item_data_t {
   public:
    data_t(system_t* system, const data::item_t& item, std::int32_t slot_index, io_t::floor_item_t start)
        : belongings_item_data_t(system, item, slot_index), start(std::move(start)) {}
    void describe_at_cursor(attachments_t& attachments) const override { describe(attachments, 3); }
    bool is_enabled() const override;
    std::int32_t decide(itemlike_menu_t& menu, menu2::CMenu2Item* entry, inputter::state_t& state,
                        bool by_pointer) const override;
    std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }

    io_t::floor_item_t start;
  };
  class plugin_t : public belongings_plugin_t {
   public:
    plugin_t(system_t* system, std::string name, io_t::floor_item_t start)
        : belongings_plugin_t(system), name(std::move(name)), start(std::move(start)) {}
    std::string footer_left() override { return name; }
    bool number_keys_register() override { return false; }
    std::unique_ptr<itemlike_data_t> make_row(const data::item_t& slot, std::int32_t index) override {
      return std::make_unique<data_t>(system, slot, index, start);
    }

    std::string name;
    io_t::floor_item_t start;
  };
};

// The target list a belonging's use opens for its good's special kind
// (kind 4 only outside a dungeon), or 0 for none.
std::int32_t target_list_kind(std::int32_t special_kind, bool in_dungeon);
// An item list whose decided row closes every menu unless it was refused.
std::shared_ptr<itemlike_menu_t> make_target_item_menu(system_t& scene, const path_t& parent_path,
                                                       std::unique_ptr<itemlike_plugin_t> plugin);
// Opens the target list of a used item (kind 1, 3 or 6) under `parent`. A
// decided row answers its own close mode; opened from a shortcut row
// (`from_shortcut`), a done use closes every menu.
bool open_target_list(menu_node_t& parent, std::int32_t kind, used_item_t used, bool from_use_command,
                      inputter::state_t& state, bool from_shortcut = false);
// Opens the swap list of the item lying at `start` under `parent`.
bool open_swap_list(menu_node_t& parent, const data::item_t& item, io_t::floor_item_t start,
                    inputter::state_t& state);

}  // namespace varune::camp

#pragma once
// The shortcuts menu: the player's ten shortcut slots as an item list, one
// row a slot numbered 1 ... 9, 0, each showing and using what the slot
// holds: an item of the inventory, an item no longer there (grey), a skill,
// a devil skill, a repos skill, a summon, or nothing. Number keys decide
// the row of their slot. Opened by command 48 and by the dungeon's number
// keys (the shortcut facility).
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "camp/companion_rows.h"
#include "camp/item_rows.h"
#include "camp/item_sources.h"
#include "camp/skill_menus.h"

namespace varune::camp {

inline constexpr std::int32_t kShortcutsCommand = 48;

// What using an inventory item from a slot does (io answers in order).
enum shortcut_use_t : std::int32_t {
  use_unknown = 0,
  use_none = 1,
  use_appraise = 2,
  use_refused = 3,
  use_extra = 4,
  use_item = 5,
  use_equip = 6,
  use_unequip = 7,
  use_throw = 8,
  use_throw_far = 9,
  use_lob = 10,
  use_transfer = 11,
};

// The label of a shortcut row: "<number> {<icon>}<name>".
std::string shortcut_row_label(std::int32_t number, std::int32_t icon, const std::string& name);
// The name without its brace tags ("{..}" of hexadecimal digits); colour
// tags stay. Double-byte characters are kept whole.
std::string without_brace_tags(const std::string& text);

class shortcuts_menu_t {
 public:
  class common_data_t {
   public:
    explicit common_data_t(std::int32_t number) : number(number) {}
    virtual ~common_data_t() = default;
    std::int32_t number;
  };

  // An item of the inventory.
  class have_data_t : public belongings_item_data_t, public common_data_t {
   public:
    have_data_t(system_t* system, const data::item_t& item, std::int32_t slot_index, std::int32_t number)
        : belongings_item_data_t(system, item, slot_index), common_data_t(number) {}
    have_data_t(const have_data_t& other)
        : belongings_item_data_t(other), common_data_t(other.number) {}

    std::string label() const override;
    std::optional<std::string> right_text() const override { return std::nullopt; }
    bool is_enabled() const override { return state() != use_none; }
    void describe_at_cursor(attachments_t& attachments) const override;
    std::int32_t decide(itemlike_menu_t& menu, menu2::CMenu2Item* entry, inputter::state_t& state,
                        bool by_pointer) const override;
    std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<have_data_t>(*this); }

    // Worked out on first need.
    std::int32_t state() const;
    mutable std::int32_t use_state = use_unknown;
  };

  // An item registered but no longer in the inventory.
  class devoid_data_t : public item_data_t, public common_data_t {
   public:
    devoid_data_t(system_t* system, const data::item_t& item, std::int32_t number)
        : item_data_t(system, item), common_data_t(number) {}

    std::string label() const override;
    std::optional<std::string> right_text() const override { return std::nullopt; }
    bool is_enabled() const override { return false; }
    void describe_at_cursor(attachments_t& attachments) const override;
    std::int32_t decide(itemlike_menu_t&, menu2::CMenu2Item*, inputter::state_t&, bool) const override { return -1; }
    std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<devoid_data_t>(*this); }
  };

  class empty_data_t : public itemlike_data_t, public common_data_t {
   public:
    explicit empty_data_t(std::int32_t number) : common_data_t(number) {}

    std::pair<std::int32_t, std::int32_t> shortcut_key() const override { return {0, 0}; }
    std::string label() const override;
    std::optional<std::string> right_text() const override { return std::nullopt; }
    bool is_enabled() const override { return false; }
    void describe(attachments_t&, std::int32_t) const override {}
    void describe_at_cursor(attachments_t&) const override {}
    std::int32_t decide(itemlike_menu_t&, menu2::CMenu2Item*, inputter::state_t&, bool) const override { return -1; }
    std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<empty_data_t>(*this); }
  };

  // A skill, devil, repos or summon row; `has`: the player still has it.
  template <class T>
  class skill_data_t : public T::data_t, public common_data_t {
   public:
    template <class... A>
    skill_data_t(std::int32_t number, bool has, A&&... args)
        : T::data_t(std::forward<A>(args)...), common_data_t(number), has(has) {}

    std::string label() const override;
    std::optional<std::string> right_text() const override { return std::nullopt; }
    bool is_enabled() const override;
    bool can_register() const override;
    void describe_at_cursor(attachments_t& attachments) const override;
    std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<skill_data_t>(*this); }

    bool has;
  };

  class plugin_t : public itemlike_plugin_t {
   public:
    static constexpr std::int32_t kX = 160;
    static constexpr std::int32_t kY = 140;

    plugin_t(system_t* system, std::int32_t initial) : itemlike_plugin_t(system), cursor(initial) {}

    std::int32_t visible_rows() override { return -1; }
    std::int32_t width() override { return -1; }
    void adjust_placement(std::pair<std::int32_t, std::int32_t>& at) override { at = {kX, kY}; }
    std::string footer_left() override;
    void fill_rows(item_menu_t& menu, itemlike_menu_t& owner) override;
    std::int32_t initial_cursor() override { return std::exchange(cursor, -1); }
    bool shows_close_row() override { return true; }
    bool number_keys_decide() override { return true; }
    bool rebuild_on_switch(itemlike_menu_t&) override { return true; }
    bool wants_balloon() override { return false; }

    std::int32_t cursor;
  };

  // The row of one slot for the current state of the game.
  static std::unique_ptr<itemlike_data_t> make_row(system_t* system, std::int32_t slot);
};

// The shortcuts list under `parent`, its cursor on `initial` (0-9, else 0).
bool open_shortcuts_list(menu_node_t& parent, std::int32_t initial, inputter::state_t& state);

}  // namespace varune::camp

#pragma once
// The storage's and the delivery box's lists: entrust (inventory to
// storage), withdraw (storage to inventory) and delivery (delivery box to
// inventory, with a first line that moves the whole box into the storage).
// A decided row moves one piece, or the whole stack with Ctrl held.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "camp/item_menu.h"

namespace varune::camp {

inline constexpr std::int32_t kEntrustCommand = 45;
inline constexpr std::int32_t kWithdrawCommand = 46;
inline constexpr std::int32_t kDeliveryCommand = 47;
inline constexpr std::int32_t kTakeAllText = 50;

// A row of a store whose decide moves it to `destination`.
class store_move_row_t : public belongings_item_data_t {
 public:
  store_move_row_t(system_t* system, const data::item_t& item, std::int32_t slot_index, data::item_store_t* from,
                   data::item_store_t* destination);
  bool is_enabled() const override { return true; }
  void describe_at_cursor(attachments_t& attachments) const override { describe(attachments, 3); }
  std::int32_t decide(itemlike_menu_t& menu, menu2::CMenu2Item* entry, inputter::state_t& state,
                      bool by_pointer) const override;
  std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<store_move_row_t>(*this); }

  data::item_store_t* destination;
};

// The rows of one store that move to another.
class store_move_plugin_t : public packed_itemlike_plugin_t {
 public:
  store_move_plugin_t(system_t* system, std::int32_t command, data::item_store_t* from,
                      data::item_store_t* destination);
  void adjust_placement(std::pair<std::int32_t, std::int32_t>& at) override;
  std::optional<std::string> header_left() override;
  std::string footer_left() override { return std::string(); }
  bool raised_style() override { return true; }
  bool number_keys_register() override { return command == kEntrustCommand; }
  bool rebuild_on_switch(itemlike_menu_t& owner) override;
  std::unique_ptr<itemlike_data_t> make_row(const data::item_t& slot, std::int32_t index) override;

  std::int32_t command;
  data::item_store_t* destination;
};

// The delivery list: the take-all line, then the box's rows.
class delivery_plugin_t : public store_move_plugin_t {
 public:
  explicit delivery_plugin_t(system_t* system);
  std::int32_t visible_rows() override { return store_move_plugin_t::visible_rows() + 1; }
  void fill_rows(item_menu_t& menu, itemlike_menu_t& owner) override;
};

// The take-all line: grey (refusing with a notice) when the box is empty
// or the storage is full with nothing to stack onto.
class take_all_row_t : public itemlike_data_t {
 public:
  take_all_row_t(system_t* system, std::string prefix);
  std::pair<std::int32_t, std::int32_t> shortcut_key() const override { return {0, 0}; }
  std::string label() const override;
  std::optional<std::string> right_text() const override { return std::nullopt; }
  bool is_enabled() const override { return true; }
  std::uint32_t colour(bool) const override { return box_empty || storage_blocked ? kRowGrey : kRowWhite; }
  void describe(attachments_t&, std::int32_t) const override {}
  void describe_at_cursor(attachments_t& attachments) const override;
  std::int32_t decide(itemlike_menu_t& menu, menu2::CMenu2Item* entry, inputter::state_t& state,
                      bool by_pointer) const override;
  std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<take_all_row_t>(*this); }

  system_t* system;
  std::string prefix;
  bool box_empty = true;
  bool storage_blocked = false;
};

// Moves every slot of the delivery box the storage can take (whole
// stacks, in slot order); true when the box emptied.
bool move_delivery_to_storage();
// Opens the list of command 45, 46 or 47.
bool open_store_list(menu_node_t& parent, std::int32_t command, inputter::state_t& state);

}  // namespace varune::camp

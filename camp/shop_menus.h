#pragma once
// The shop's lists: the purchase list of the shop's goods (the shop sells,
// `sell_menu_t`) and the sale list of the inventory (the shop buys,
// `buy_menu_t`). Deciding a row opens a quantity menu beside it; deciding a
// quantity moves the goods and the money and tells the shop. The quantity
// menus share their rows, their cursor previews and their input mapping
// with the refinery's step menu.
//
// Main thread only.
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "camp/item_menu.h"
#include "camp/system.h"
#include "vlib/pre_shared.h"

namespace varune::camp {

class shop_t;

// Text ids of the shop's lines and messages.
inline constexpr std::int32_t kBuyCommand = 43;
inline constexpr std::int32_t kSellCommand = 44;
inline constexpr std::int32_t kExchangeCommand = 51;
inline constexpr std::int32_t kNoMoneyText = 109;
inline constexpr std::int32_t kNoCurrencyText = 110;
inline constexpr std::int32_t kNoRoomText = 111;
inline constexpr std::int32_t kNothingToSellText = 112;
inline constexpr std::int32_t kMoneyCapText = 108;
inline constexpr std::int32_t kExpansionNotice = 173;
// The configuration cell of the money cap and its default.
inline constexpr std::int32_t kMoneyCapConfig = 9;
inline constexpr std::int32_t kMoneyCapDefault = 99999999;
// A special good's kinds: a one-time unlock, a storage expansion.
inline constexpr std::int32_t kUnlockKind = 5;
inline constexpr std::int32_t kExpansionKind = 7;

// Whether either key of the pair is held in the shell's input record.
bool key_pair_held(int left, int right);
bool ctrl_held();

// The special kind of a good (categories 6, 10, 11), else 0.
std::int32_t special_kind(const info::unitinf_t* row);
bool is_special_good(const info::unitinf_t* row);
// x of the shop lists (and the lists placed alike) for a width; y is 133.
std::pair<std::int32_t, std::int32_t> trade_placement(std::int32_t width);
// The inventory's slot count and limit.
std::pair<std::int32_t, std::int32_t> inventory_fill();
// "text count/limit".
std::string counted_caption(std::int32_t text_id, std::int32_t used, std::int32_t limit);

// A quantity menu beside an item row: its lines (a message, or counts with
// a cancel line), its anchor, and its input mapping (left and right turn
// into page moves).
class quantity_menu_t : public itemlike_submenu_t {
 public:
  quantity_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path,
                  const itemlike_data_t& row);
  int filter_input(int input, bool repeat, bool by_pointer) override;

  // The list of counts n..1 (or the message `error`), then the cancel
  // line; the cursor on 1, or on n with Ctrl held.
  void open_counts(std::int32_t font_size, std::int32_t error, std::int32_t n, std::int32_t format_id,
                   std::int32_t single_id);
  // The value of a line: quantity (>= 1), 0 for none, -1 for the cancel line.
  static std::int32_t quantity_of(const any::CAny* value);
  // Cancel line and empty values close; true when the decide was taken.
  bool decide_common(const any::CAny* value, inputter::state_t& state);

  std::pair<std::int32_t, std::int32_t> anchor;
  bool offered = false;  // the counts were offered
};

// Opens a quantity-like menu made by `make` for a list row, as the shop's
// rows do: the list's placement kept, the line marked, "se001" when the
// menu offered counts, else "se003"; 0, or -1 when none opened.
std::int32_t open_row_menu(itemlike_menu_t& list, menu2::CMenu2Item* entry, inputter::state_t& state,
                           const std::function<std::shared_ptr<quantity_menu_t>()>& make);
// The same for a menu of type Menu made over the row and built at once.
template <class Menu, class Row>
std::int32_t open_row_menu_of(itemlike_menu_t& list, menu2::CMenu2Item* entry, inputter::state_t& state,
                              const Row& row) {
  return open_row_menu(list, entry, state, [&]() -> std::shared_ptr<quantity_menu_t> {
    std::shared_ptr<system_t> scene = list.scene();
    if (!scene) return nullptr;
    auto made = pre_shared::make_pre_shared<Menu>(*scene, list.path, row);
    made->build();
    return made;
  });
}
// Marks the decided line (both cells) green.
void mark_line_green(itemlike_menu_t& list, menu2::CMenu2Item* entry);
// Rebuilds the item list the sub-menu was opened from.
void rebuild_parent_list(const node_t& node);

class trade_menu_t : public quantity_menu_t {
 public:
  // A row of a shop list.
  class data_t : public item_data_t {
   public:
    data_t(system_t* system, const data::item_t& item, std::int32_t price)
        : item_data_t(system, item), price(price) {}
    void describe_at_cursor(attachments_t& attachments) const override { describe_pieces(attachments, 1); }
    // The money change of n pieces and the item.
    void describe_pieces(attachments_t& attachments, std::int32_t n) const;
    // The status preview of the item (1 put on, 3 as worn or not).
    virtual std::int32_t describe_mode() const = 0;

    std::int32_t price;  // the player's money change for one piece
  };

  using quantity_menu_t::quantity_menu_t;
  void on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) override;
  const data_t& trade_row() const { return static_cast<const data_t&>(*row); }
};

// The shop sells: the purchase list.
class sell_menu_t : public trade_menu_t {
 public:
  class data_ex : public data_t {
   public:
    data_ex(system_t* system, const data::item_t& item, std::int32_t price,
            std::shared_ptr<const std::map<std::int32_t, std::int32_t>> owned)
        : data_t(system, item, price), owned(std::move(owned)) {}
    std::optional<std::string> right_text() const override;
    bool is_enabled() const override { return price < 0; }
    std::int32_t describe_mode() const override { return 1; }
    std::int32_t decide(itemlike_menu_t& menu, menu2::CMenu2Item* entry, inputter::state_t& state,
                        bool by_pointer) const override;
    std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_ex>(*this); }
    // Pieces owned (expansions bought, the unlock, or the inventory's).
    std::int32_t owned_pieces() const;

    std::shared_ptr<const std::map<std::int32_t, std::int32_t>> owned;
  };

  // The shop's goods, paged as a store's slots are; nothing to tidy.
  class plugin_t : public packed_itemlike_plugin_t {
   public:
    plugin_t(system_t* system, std::int32_t mode);
    std::int32_t width() override { return 462; }
    void adjust_placement(std::pair<std::int32_t, std::int32_t>& at) override { at = trade_placement(width()); }
    std::optional<std::string> header_left() override;
    std::optional<std::string> header_right() override;
    std::string footer_left() override { return std::string(); }
    void fill_rows(item_menu_t& menu, itemlike_menu_t& owner) override;
    bool no_tidy() override { return true; }
    data::item_store_t* tidy_items() override { return nullptr; }
    void tidy() override {}
    std::unique_ptr<itemlike_data_t> make_row(const data::item_t&, std::int32_t) override { return nullptr; }

    std::int32_t mode;
  };

  sell_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path, const data_ex& row);
  void build() override;
  void on_decide(menu2::CMenu2Item* entry, const any::CAny* value, inputter::state_t& state,
                 bool by_pointer) override;
};

// The shop buys: the sale list.
class buy_menu_t : public trade_menu_t {
 public:
  class data_t : public trade_menu_t::data_t, public item_data_t::holding_t {
   public:
    data_t(system_t* system, const data::item_t& item, std::int32_t price, data::item_store_t* in,
           std::int32_t slot_index)
        : trade_menu_t::data_t(system, item, price), slot_index(slot_index) {
      store = in;
    }
    std::optional<std::string> right_text() const override;
    bool is_enabled() const override { return price > 0; }
    std::int32_t describe_mode() const override { return 3; }
    std::int32_t decide(itemlike_menu_t& menu, menu2::CMenu2Item* entry, inputter::state_t& state,
                        bool by_pointer) const override;
    std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }

    std::int32_t slot_index;

   protected:
    std::int32_t inventory_index() const override { return slot_index; }
  };

  class plugin_t : public packed_itemlike_plugin_t {
   public:
    explicit plugin_t(system_t* system);
    std::int32_t width() override { return 399; }
    void adjust_placement(std::pair<std::int32_t, std::int32_t>& at) override { at = trade_placement(width()); }
    std::optional<std::string> header_left() override;
    std::optional<std::string> header_right() override;
    std::string footer_left() override { return std::string(); }
    std::unique_ptr<itemlike_data_t> make_row(const data::item_t& slot, std::int32_t index) override;
  };

  buy_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path,
             const buy_menu_t::data_t& row);
  void build() override;
  void on_decide(menu2::CMenu2Item* entry, const any::CAny* value, inputter::state_t& state,
                 bool by_pointer) override;
  const buy_menu_t::data_t& sale_row() const { return static_cast<const buy_menu_t::data_t&>(*row); }
};

// The shop facility of the scene, or null.
shop_t* scene_shop(const system_t* scene);
// Opens the purchase list (43 mode 0, 51 mode 2) or the sale list (44).
bool open_shop_list(menu_node_t& parent, std::int32_t command, inputter::state_t& state);

}  // namespace varune::camp

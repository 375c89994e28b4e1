#pragma once
// The refinery's list: the inventory, weapons that can still be raised in
// white. Deciding a row opens the step menu beside it: as many steps as
// the money pays for; deciding a count raises the weapon's plus, takes the
// price of the steps applied, flashes the screen and plays two sounds.
//
// Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "camp/item_sources.h"
#include "camp/shop_menus.h"

namespace varune::camp {

inline constexpr std::int32_t kRefineCommand = 42;
inline constexpr std::int32_t kTopLevelText = 113;
inline constexpr std::int32_t kNotWeaponText = 161;
inline constexpr std::int32_t kStepFormat = 116;

// The step count to the money change of refining by that many steps
// (negative: a cost).
using refine_options_t = std::map<std::int32_t, std::int32_t>;
// The steps an item can take from its plus with the cost table
// (`ignore_money`: all of them); false without a record or at the top.
bool refine_step_options(refine_options_t& options, const data::item_t& item, std::int32_t money,
                         bool ignore_money);

class refine_menu_t : public quantity_menu_t {
 public:
  class data_t : public belongings_item_data_t {
   public:
    using belongings_item_data_t::belongings_item_data_t;
    bool is_enabled() const override { return true; }
    std::uint32_t colour(bool enabled) const override;
    void describe_at_cursor(attachments_t& attachments) const override;
    std::int32_t decide(itemlike_menu_t& menu, menu2::CMenu2Item* entry, inputter::state_t& state,
                        bool by_pointer) const override;
    std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }
    // A weapon whose plus can still go up.
    bool can_go_up() const;
    // The previews of the item raised by k steps.
    void describe_raised(attachments_t& attachments, std::int32_t k) const;
  };

  class plugin_t : public belongings_plugin_t {
   public:
    explicit plugin_t(system_t* system);
    void adjust_placement(std::pair<std::int32_t, std::int32_t>& at) override { at = trade_placement(width()); }
    std::string footer_left() override;
    std::unique_ptr<itemlike_data_t> make_row(const data::item_t& slot, std::int32_t index) override;

    std::shared_ptr<void> remarkable;
  };

  refine_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path, const data_t& row);
  void build() override;
  void on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) override;
  void on_decide(menu2::CMenu2Item* entry, const any::CAny* value, inputter::state_t& state,
                 bool by_pointer) override;
  const data_t& refine_row() const { return static_cast<const data_t&>(*row); }

  refine_options_t options;
  std::shared_ptr<const void> balloon_token;
};

bool open_refine_list(menu_node_t& parent, inputter::state_t& state);

}  // namespace varune::camp

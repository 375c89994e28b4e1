#pragma once
// The belongings list: the inventory, ten slots a page, the slot count
// against the capacity in its caption, the tidy line and (in the camp) a
// close line. Deciding a belonging opens its action menu beside the line:
// use, equip or take off, the dungeon's item actions, and leave.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "camp/item_menu.h"

namespace varune::camp {

// Commands of the action menu (group-0 text ids).
inline constexpr std::int32_t kUseCommand = 80;
inline constexpr std::int32_t kEquipCommand = 81;
inline constexpr std::int32_t kTakeOffCommand = 82;
inline constexpr std::int32_t kPutDownCommand = 86;
inline constexpr std::int32_t kLeaveCommand = 41;
// The skills of the dungeon's item actions 83, 84 and 85 (0 for another id).
std::int32_t action_skill(std::int32_t id);
// Line height of the action menu.
inline constexpr std::int32_t kActionLineHeight = 24;

class belongings_menu_t : public itemlike_submenu_ex {
 public:
  class plugin_t : public belongings_plugin_t {
   public:
    plugin_t(system_t* system, std::int32_t caption_id);
    // "name count/capacity".
    std::string footer_left() override;
    bool shows_close_row() override { return true; }
    std::unique_ptr<itemlike_data_t> make_row(const data::item_t& slot, std::int32_t index) override;

    std::int32_t caption_id;
  };

  class data_t : public belongings_item_data_t {
   public:
    using belongings_item_data_t::belongings_item_data_t;
    bool is_enabled() const override { return true; }
    void describe_at_cursor(attachments_t& attachments) const override { describe(attachments, 3); }
    // Opens the action menu beside the line.
    std::int32_t decide(itemlike_menu_t& menu, menu2::CMenu2Item* entry, inputter::state_t& state,
                        bool by_pointer) const override;
    std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }
  };

  belongings_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path,
                    const data_t& row, std::int32_t cursor_row);

  void build() override;
  std::int32_t decide_command(std::int32_t id, inputter::state_t& state, bool by_pointer) override;
  void describe_command(std::int32_t id, attachments_t& attachments) override;
  void on_switch_player(std::int32_t unit) override;

  // 3 use, 1 equip, 2 take off (offered and enabled); 0 none.
  std::int32_t default_command = 0;
  const data_t* belonging;
  std::int32_t cursor_row;
  std::shared_ptr<const void> item_text;
  std::pair<std::int32_t, std::int32_t> placement;
  bool not_equipment = true;
};

// The action menu of a belonging decided on the visible row `cursor_row`.
std::shared_ptr<belongings_menu_t> make_belongings_menu(const path_t& parent_path, system_t& scene,
                                                        const belongings_menu_t::data_t& row,
                                                        std::int32_t cursor_row);

// The belongings list under `parent` (the command `caption_id` opened it).
bool open_belongings(menu_node_t& parent, std::int32_t caption_id, inputter::state_t& state);

}  // namespace varune::camp

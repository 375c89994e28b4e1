#pragma once
// The lower menu: inside a dungeon, what can be done with what lies on the
// party's cell. With an item its name and the commands use or equip, the
// three throws, pick up and swap; else the first floor object (a trap, a
// stair ...) with its own command; always a close button. The balloon
// describes the item while the menu lives.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "camp/menu_node.h"
#include "data/game_io.h"

namespace varune::camp {

// Command ids of the lower menu (group-0 text ids).
inline constexpr std::int32_t kPickUpCommand = 87;
inline constexpr std::int32_t kSwapCommand = 88;
inline constexpr std::int32_t kFloorObjectCommand = 92;
inline constexpr std::int32_t kLowerFontSize = 25;

class lower_menu_t : public menu_node_t {
 public:
  lower_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path,
               const io_t::feet_objects_t& lists);

  void build() override;
  void on_decide(menu2::CMenu2Item* entry, const any::CAny* value, inputter::state_t& state,
                 bool by_pointer) override;
  void on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) override;
  void on_switch_player(std::int32_t unit) override;

  std::pair<std::int32_t, std::int32_t> placement;
  // The first item lying on the cell (the io's handle and a copy of it).
  io_t::floor_item_t floor_item;
  std::shared_ptr<data::item_t> item;
  // The first other floor object, used when no item lies there.
  io_t::floor_item_t trap;
  std::shared_ptr<const void> balloon_token;
  std::shared_ptr<const void> item_text;
  bool not_equipment = true;
};

// The item a floor object holds, or none for another object.
std::optional<data::item_t> floor_item_slot(const io_t::floor_item_t& object);
// The unit id of a floor object (its display name is text (1, id)); 0 for none.
std::int32_t floor_object_id(const io_t::floor_item_t& object);

std::shared_ptr<lower_menu_t> make_lower_menu(system_t& scene, const path_t& parent_path,
                                              const io_t::feet_objects_t& lists);
// The lower menu under `parent` (command 35): "se001" and the press taken
// when it opened, else "se003".
bool open_lower_menu(menu_node_t& parent, const io_t::feet_objects_t* lists, inputter::state_t& state);

}  // namespace varune::camp

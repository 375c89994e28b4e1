#pragma once
// The camp's settings: the settings menu behind command 67 (key
// configuration, battle options, the controls manual) and the battle
// options menu, which edits the four battle options of data/battle_options.h
// and writes each change to the settings store at once. An open options
// menu follows changes made elsewhere (the shell's settings dialog or
// shortcut key) through the scene core's restore callbacks.
//
// Main thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "camp/item_menu.h"
#include "camp/menu_node.h"
#include "camp/system.h"
#include "vlib/inputter_state.h"
#include "vlib/pre_shared.h"
#include "widget/menu2/menu2.h"

namespace varune::camp {

// The command that opens the settings menu, and the rows of that menu.
inline constexpr std::int32_t kSettingsCommand = 67;
inline constexpr std::int32_t kKeyConfigRow = 61;
inline constexpr std::int32_t kOptionsRow = 66;
inline constexpr std::int32_t kManualRow = 72;
inline constexpr std::int32_t kBackRow = 41;
// The rows of the options menu: the three on/off options, then the
// sub-heading of the tidy choices.
inline constexpr std::int32_t kSkipRow = 68;
inline constexpr std::int32_t kTextVisibleRow = 69;
inline constexpr std::int32_t kExclamationRow = 70;
inline constexpr std::int32_t kTidyHeading = 172;
inline constexpr std::uint32_t kHeadingColour = 0xFF00FFFFu;
inline constexpr std::uint32_t kSubHeadingColour = 0xFF8CFF8Cu;
inline constexpr std::uint32_t kHeadingFlags = 0x1A;
inline constexpr std::uint32_t kSettingsRowColour = 0xFFFFFFFFu;
inline constexpr std::int32_t kSettingsFontSize = 20;
// The camp facility's result after the manual row.
inline constexpr std::int32_t kManualResult = 3;

// The integer of a row value; 0 for none or another kind.
std::int32_t settings_row_value(const any::CAny* value);

// "{00} label" (indented: "{00}{00} label"), then "`{20}" (indented:
// "`{00}{20}") when marked: icon 0x20 at the right edge.
std::string option_row_text(const std::string& label, bool marked, bool indented);
// Writes an option to the section "main" unless it equals its default and
// no value is stored yet (the write's result is not looked at).
void store_option(const char* name, std::int32_t value, std::int32_t fallback);
// Flips an on/off option and stores it.
void toggle_setting(const char* name, std::int32_t& variable, std::int32_t fallback);
// The four tidy choices (values 0-3 of "BtlSortMode"), as game text.
const std::array<std::string, 4>& tidy_option_names();
// The balloon body of tidy choice `index`: "{00}" and its description, the
// Shift note on a second line (not for choice 2); line breaks as "/{00}".
std::string tidy_choice_description(int index);

// Makes a child node of `parent` (the node type's constructor builds it):
// when it opened, the parent keeps its placement, the decided row turns
// green, "se001" plays and the press is taken; otherwise "se003".
template <class Node, class... Args>
std::shared_ptr<Node> open_child_node(menu_node_t& parent, menu2::CMenu2Item* entry, inputter::state_t& state,
                                      Args&&... args);

// The base of the settings' menus: the balloon kept shown while the node
// lives, and where the node's menu stands (beside its parent's).
class settings_node_t : public menu_node_t {
 public:
  settings_node_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path);
  ~settings_node_t() override;

  std::shared_ptr<const void> balloon_show;
  std::pair<std::int32_t, std::int32_t> anchor;
};

class config_menu_t : public settings_node_t {
 public:
  config_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path);

  void build() override;
  void on_decide(menu2::CMenu2Item* entry, const any::CAny* value, inputter::state_t& state,
                 bool by_pointer) override;
  void on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) override;

 private:
  void open_manual(inputter::state_t& state, bool by_pointer);
};

class any_config_menu_t : public settings_node_t {
 public:
  // Rows shown at once in a dungeon and in the camp; the menu's width.
  static constexpr std::int32_t kDungeonRows = 8;
  static constexpr std::int32_t kCampRows = 9;
  static constexpr std::int32_t kWidth = 350;

  any_config_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path);
  ~any_config_menu_t() override;

  void build() override;
  void on_decide(menu2::CMenu2Item* entry, const any::CAny* value, inputter::state_t& state,
                 bool by_pointer) override;
  void on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) override;

  // The restore callback's registration; released by the back row or the
  // menu's end.
  std::shared_ptr<int> settings_listener;
};

// The settings menu under the command menu (command 67).
bool open_settings_menu(menu_node_t& parent, menu2::CMenu2Item* entry, inputter::state_t& state);

template <class Node, class... Args>
std::shared_ptr<Node> open_child_node(menu_node_t& parent, menu2::CMenu2Item* entry, inputter::state_t& state,
                                      Args&&... args) {
  std::shared_ptr<system_t> scene = parent.scene();
  const menu_node_t::store_t placed = parent.menu_placement(parent.menu.get());
  std::shared_ptr<Node> made;
  if (scene) made = pre_shared::make_pre_shared<Node>(*scene, parent.path, std::forward<Args>(args)...);
  if (!settle_opened_child(parent, placed, made.get(), state)) return nullptr;
  if (entry) entry->SetGreen();
  return made;
}

}  // namespace varune::camp

#pragma once
// The command menu: the first menu of every command facility, a list of
// commands at the left of the screen. The facility says which commands it
// lists and in which colour; deciding one opens what stands behind it or
// ends the camp. The command ids are text ids of group 0, and the same id
// selects the action.
#include <cstdint>
#include <memory>

#include "camp/menu_node.h"

namespace varune::camp {

class command_facilitator_t;

// Where the command menu stands.
inline constexpr std::int32_t kCommandMenuX = 70;
inline constexpr std::int32_t kCommandMenuY = 133;
// The main window's command that restarts the scripts.
inline constexpr int kRestartScriptsCommand = 41036;

class command_menu_t : public menu_node_t {
 public:
  command_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path);
  ~command_menu_t() override;

  bool is_command_menu() const override { return true; }
  void build() override;
  void on_decide(menu2::CMenu2Item* entry, const any::CAny* value, inputter::state_t& state,
                 bool by_pointer) override;
  void on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) override;

  command_facilitator_t* commands;
  std::shared_ptr<const void> balloon_token;

 private:
  void save_or_load(bool save, inputter::state_t& state);
  void return_to_title(inputter::state_t& state);
};

// The game text (group, id), or "" when there is none.
basic_string_t<char> game_text(std::int32_t group, std::int32_t id);
// Item `index` of the text list (group, id), or "".
basic_string_t<char> game_text_item(std::int32_t group, std::int32_t id, std::int32_t index);

// After the return-to-title notice: re-initialises the script host and
// jumps to "return_title" of the "battle" script (or of the newest frame's
// script); without a script, or when the jump fails, the main window is
// told to restart the scripts.
void restart_at_title_label();

}  // namespace varune::camp

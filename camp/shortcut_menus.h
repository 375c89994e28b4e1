#pragma once
// The player's ten shortcut slots on the camp side: what a slot holds (the
// "shortcut" section of the game record, one id and holder a slot, id 0
// empty), which keys may go into a slot, the key or pad button pressed for
// a slot, the registration menu a number key opens over an item list, and
// the panel beside it listing the slots with a preview of the change.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "camp/menu_node.h"
#include "camp/viewers.h"

namespace varune::widget {
class font_text_t;
}

namespace varune::camp {

// (id, holder) of a slot; id 0: nothing.
using shortcut_key_t = std::pair<std::int32_t, std::int32_t>;

inline constexpr std::int32_t kShortcutSlots = 10;
// The only player unit with shortcuts.
inline constexpr std::int32_t kShortcutUnit = 10;
// The special-key skill: a slot holding it uses the player's first special skill.
inline constexpr std::int32_t kSpecialKeySkill = 0x10000001;
// Texts of the registration menu and the slot panel.
inline constexpr std::int32_t kRegisterText = 76;
inline constexpr std::int32_t kUnregisterText = 77;
inline constexpr std::int32_t kEmptySlotText = 101;
inline constexpr std::int32_t kSlotPanelTitle = 188;
// Colours of the slot panel.
inline constexpr std::uint32_t kSlotPreviewColour = 0xFFEB9358u;
inline constexpr std::uint32_t kSlotTitleColour = 0xFF3F7F3Fu;
inline constexpr std::uint32_t kSlotLineColour = 0xFF000000u;

// The number shown for a slot: 1 ... 9, 0.
inline constexpr std::int32_t shortcut_number(std::int32_t slot) { return (slot + 1) % 10; }

// The key of a slot ({0, 0} outside 0-9).
shortcut_key_t shortcut_at(std::int32_t slot);
// Stores the key and marks the section changed, so the next save writes it.
void set_shortcut_at(std::int32_t slot, shortcut_key_t key);
// The name a slot panel shows for an id: its game name, or text 101 for 0.
std::string shortcut_name(std::int32_t id);
// Whether the id may be registered at all: an item row that unit 10 can
// wear (kind 2), a skill unit 10 has a master entry for (kind 0x10), or
// anything of another kind.
bool shortcut_registrable(std::int32_t id);

// The slot whose input was pressed in this frame, or -1: the number keys of
// the key configuration, else a pad button with one trigger held (right:
// buttons 1-4 and 5 or 6 give slots 5-9; left: slots 0-4).
std::int32_t shortcut_index_pressed();

// The panel of the ten slots beside the registration menu.
class shortcut_viewer_t : public base_viewer_t {
 public:
  static constexpr std::int32_t kDrawOrder = 0x7FFF8014;

  // At (x, y) for `count` slots (anything but 10 leaves it empty).
  shortcut_viewer_t(const std::shared_ptr<base_viewer_t>& self, system_t& owner, float x, float y,
                    std::int32_t count, std::int32_t slot, shortcut_key_t key);

  // The edited slot's line as deciding `text_id` would leave it (76 the new
  // key, 77 emptied, else as it is); drawn while the token lives.
  std::shared_ptr<const void> preview(std::int32_t text_id);

  std::int32_t count;
  std::int32_t slot;
  shortcut_key_t key;
  // The title (line 0) and the other slots' lines, top down.
  std::vector<std::shared_ptr<widget::font_text_t>> fixed;
  // The newest preview line while its token lives.
  std::weak_ptr<widget::font_text_t> previewed;

 private:
  std::shared_ptr<widget::font_text_t> line(std::int32_t row, const std::string& text, std::uint32_t colour);
};

std::shared_ptr<shortcut_viewer_t> make_shortcut_viewer(system_t& scene, float x, float y, std::int32_t count,
                                                        std::int32_t slot, shortcut_key_t key);

// Register and unregister for one slot and one key.
class register_shortcut_menu_t : public menu_node_t {
 public:
  static constexpr std::int32_t kMenuX = 272;
  static constexpr std::int32_t kMenuY = 240;
  static constexpr std::int32_t kViewerX = 621;
  static constexpr std::int32_t kViewerY = 360;

  register_shortcut_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path,
                           std::int32_t slot, shortcut_key_t key, attachments_t opener_attachments);
  ~register_shortcut_menu_t() override;

  void build() override;
  void on_decide(menu2::CMenu2Item* entry, const any::CAny* value, inputter::state_t& state,
                 bool by_pointer) override;
  void on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) override;
  // Another slot's input moves the registration to that slot.
  void key_input(inputter::state_t& state);

  std::int32_t slot;
  shortcut_key_t key;
  // What the opener showed stays while this menu is open.
  attachments_t kept;
  std::shared_ptr<shortcut_viewer_t> viewer;
  bool can_register = false;
  bool registered = false;
  std::shared_ptr<inputter::node_t> keys;
};

// Opens the registration menu of `slot` for `key` over `parent`; when it
// opened, `parent` keeps its position and the press is taken. No sound.
bool open_register_shortcut(menu_node_t& parent, std::int32_t slot, shortcut_key_t key,
                            const attachments_t& attachments, inputter::state_t& state);

}  // namespace varune::camp

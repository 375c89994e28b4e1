/*
 * Builds the action menu for one inventory slot and carries out the command chosen on it. Deciding
 * a list row calls make_belongings_menu, whose build() asks io what the slot allows and fills the
 * rows. It also sets default_command and not_equipment, which describe_command and
 * on_switch_player read later, so build() has to run before either. Commands reach io by slot
 * index, and an answer of -1 means refused.
 */
#include "camp/belongings.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "camp/command_menu.h"
#include "camp/item_texts.h"
#include "camp/shop_menus.h"
#include "camp/target_menus.h"
#include "camp/system.h"
#include "camp/viewers.h"
#include "data/item_names.h"
#include "vlib/inputter_state.h"
#include "vlib/pre_shared.h"
#include "vlib/string_format.h"
#include "widget/list_menu.h"

namespace varune::camp {

namespace {

constexpr std::int32_t kActionFontSize = 20;
constexpr std::uint32_t kTitleFlags = 0x1A;

}  // namespace

std::int32_t action_skill(std::int32_t id) {
  switch (id) {
    case 83: return 0x10000020;
    case 84: return 0x10000029;
    case 85: return 0x1000002A;
    default: return 0;
  }
}

belongings_menu_t::plugin_t::plugin_t(system_t* system, std::int32_t caption_id)
    : belongings_plugin_t(system), caption_id(caption_id) {}

// Without an item store both numbers stay 0, so the caption ends in "0/0".
std::string belongings_menu_t::plugin_t::footer_left() {
  const std::size_t count = items ? data::item_store_t::slots(*items).size() : 0;
  const std::int32_t capacity = items ? data::item_store_t::slot_limit(*items) : 0;
  basic_string_t<char> text;
  printf_string(text, "%s %u/%u", game_text(0, caption_id).c_str(), static_cast<unsigned>(count),
                static_cast<unsigned>(capacity));
  return text.str();
}

std::unique_ptr<itemlike_data_t> belongings_menu_t::plugin_t::make_row(const data::item_t& slot, std::int32_t index) {
  return std::make_unique<data_t>(system, slot, index);
}

std::int32_t belongings_menu_t::data_t::decide(itemlike_menu_t& menu, menu2::CMenu2Item* entry,
                                               inputter::state_t& state, bool) const {
  const std::int32_t row = menu.menu ? menu.menu->visible_cursor_row() : 0;
  // Taken before the action menu is made, but written to menu.store only once that menu has
  // opened, so a refused decision leaves the stored placement alone.
  const menu_node_t::store_t placed = menu.menu_placement(menu.menu.get());
  std::shared_ptr<system_t> scene = menu.scene();
  std::shared_ptr<belongings_menu_t> made = scene ? make_belongings_menu(menu.path, *scene, *this, row) : nullptr;
  // make_belongings_menu returns an object even when no menu came up, so `opened` has to be tested
  // as well as the pointer.
  if (made && made->opened) {
    menu.store = placed;
    state.input_enabled = false;
    if (entry) {
      entry->SetGreen();
      if (menu.menu) {
        // The right cell of the decided line too.
        for (int r = 0; r < menu.menu->item_count(); ++r) {
          // The decided entry is looked up by its cell in column 0 to learn its line; an entry
          // from another column matches nothing and colours no second cell.
          if (menu.menu->grid->GetItem({0, r}) != entry) continue;
          if (menu2::CMenu2Item* second = menu.menu->grid->GetItemAt(1, r)) second->SetGreen();
        }
      }
    }
    play_sound("se001");
    return 0;
  }
  play_sound("se003");
  return -1;
}

// ---------------------------------------------------------------------------

belongings_menu_t::belongings_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path,
                                     const data_t& opened_on, std::int32_t cursor_row)
    : itemlike_submenu_ex(self, scene, parent_path, opened_on),
      belonging(static_cast<const data_t*>(row.get())),
      cursor_row(cursor_row) {
  // The handle is kept in a member so that it lives as long as this menu. `belonging` points into
  // `row` and owns nothing, so it is valid only while `row` holds the same object.
  item_text = show_item_text(scene, belonging->item);
  placement = row_anchor(0, 0);
}

void belongings_menu_t::build() {
  // Both fields are reset first because build() may run again for another character, and a default
  // left from the earlier run would be wrong.
  default_command = 0;
  not_equipment = true;
  const data::item_t& item = belonging->item;
  const std::int32_t index = belonging->slot_index;
  const bool dungeon = io && io->in_dungeon();
  std::vector<std::pair<std::int32_t, bool>> commands;
  // Without io, or for a category 6 item in the dungeon, no use, equip or take off line is offered
  // and default_command stays 0.
  if (io && !(dungeon && item_category(item) == 6)) {
    if (!item.is_equipment()) {
      const bool enabled = io->can_use(index);
      commands.emplace_back(kUseCommand, enabled);
      if (enabled) default_command = 3;
    } else if (item.owner() != 0 && item.owner() == io->current_character()) {
      const bool enabled = io->can_unequip(index, false);
      commands.emplace_back(kTakeOffCommand, enabled);
      if (enabled) default_command = 2;
      not_equipment = false;
    } else {
      // Gear owned by a different character also lands here, not in the take off branch; can_equip
      // settles whether the line is enabled.
      const bool enabled = io->can_equip(index, false);
      commands.emplace_back(kEquipCommand, enabled);
      if (enabled) default_command = 1;
      not_equipment = false;
    }
  }
  if (!dungeon) {
    commands.emplace_back(kLeaveCommand, true);
  } else if (io) {
    const bool throwable = io->can_throw(index, false);
    // One check serves all three throws. The list order 83, 85, 84 is the order of the lines on
    // screen.
    for (const std::int32_t id : {83, 85, 84}) commands.emplace_back(id, throwable);
    commands.emplace_back(kPutDownCommand, io->can_put_down(index));
  }
  // Only this copy is shifted; `placement` keeps the unshifted anchor, so a second build() does
  // not add its shift to the first.
  std::pair<std::int32_t, std::int32_t> at = placement;
  const auto n = static_cast<std::int32_t>(commands.size());
  // INT_MIN marks a position that must not be shifted, and adding a negative shift to it would
  // overflow. With no commands the lower clamp bound would be 24, above the upper bound 0, which
  // std::clamp does not allow.
  if (n >= 1 && at.second != INT_MIN) {
    const double h = -static_cast<double>((n - 1) * kActionLineHeight);
    // Moves the menu up in proportion to the cursor row, by at most the height of all lines but
    // one. With 4 commands h is -72: row 0 gives 0, row 7 gives -36, row 14 and beyond give -72.
    const double s = std::clamp(h * (static_cast<double>(cursor_row) / 14.0), h, 0.0);
    at.second += static_cast<std::int32_t>(s);
  }
  make_menu_at(kActionFontSize, at, -1, -1, 0, [&](menu_t& m, store_t&) {
    m.add_text_row(2, data::format_item_name(item, 0, 5, 10, 3, 8, true, true, false).str(), any::CAny(), kTitleCyan,
                   kTitleFlags);
    for (const auto& [id, enabled] : commands) {
      // A disabled command carries its id negated. A negative id matches no case in decide_command
      // or describe_command, so it is refused and gets no description.
      m.add_text_row(2, game_text(0, id).str(), any::CAny(enabled ? id : -id), enabled ? kRowWhite : kRowGrey, 0);
    }
    // The dungeon menu has no leave line, so it gets a close button instead.
    if (dungeon) add_close_button();
  });
}

// Leave returns 2 at once and needs no io. For the rest the answer starts at -1, so a missing io
// or an unmatched id ends as a refusal with se003.
std::int32_t belongings_menu_t::decide_command(std::int32_t id, inputter::state_t& state, bool) {
  if (id == kLeaveCommand) {
    play_sound("se002");
    return 2;
  }
  std::uint8_t sound = 1;
  std::int32_t answer = -1;
  const std::int32_t index = belonging->slot_index;
  if (io) {
    switch (id) {
      case kUseCommand:
        // A non-zero kind means the item needs a target: the list opens in place of the use,
        // `sound` is cleared so that nothing plays here, and the answer is io_t::stay. Kind 0 uses
        // the item directly.
        if (const std::int32_t list = target_list_kind(special_kind(belonging->item.info), io->in_dungeon())) {
          // The goods that act on another item open its target list.
          sound = 0;
          open_target_list(*this, list, {belonging->item.id, index}, true, state);
          answer = io_t::stay;
          break;
        }
        answer = io->use(index, state, nullptr, nullptr);
        break;
      case kEquipCommand: answer = io->equip(index, state); break;
      case kTakeOffCommand: answer = io->unequip(index); break;
      case 83: answer = io->throw_item(index, state, 0); break;
      case 84: answer = io->throw_item(index, state, 1); break;
      case 85: answer = io->throw_item(index, state, 2); break;
      case kPutDownCommand: answer = io->put_down(index, sound); break;
      default: break;
    }
  }
  if (sound) play_sound(answer != -1 ? "se001" : "se003");
  return answer;
}

void belongings_menu_t::describe_command(std::int32_t id, attachments_t& attachments) {
  if (id == 0) return;
  switch (id) {
    case kUseCommand: belonging->describe(attachments, 3); break;
    // The numbers given to describe() are those of default_command: 1 equip, 2 take off, 3 use.
    // Equip and take off are described only if build() found them enabled.
    case kEquipCommand:
      if (default_command == 1) belonging->describe(attachments, 1);
      break;
    case kTakeOffCommand:
      if (default_command == 2) belonging->describe(attachments, 2);
      break;
    case 83:
    case 84:
    case 85:
      if (io) {
        // An id without an entry in the skill table simply gets no preview.
        if (const info::skillinf_t* skill = info::skill_table().find(action_skill(id))) {
          attachments.push_back(io->preview_throw(skill, throw_preview_item(belonging->item)).handle);
        }
      }
      break;
    default: break;
  }
  std::shared_ptr<system_t> scene = this->scene();
  // The balloon appears only for an enabled command that has a help text, the game text item with
  // last argument 1.
  if (id > 0 && scene && scene->balloon_viewer && !game_text_item(0, id, 1).empty()) {
    attachments.push_back(show_command(*scene->balloon_viewer, id, &belonging->item));
  }
}

void belongings_menu_t::on_switch_player(std::int32_t) {
  if (!menu) return;
  // Whether gear shows equip or take off depends on the current character, so its lines must be
  // made anew; for other items a refresh is enough.
  if (not_equipment) {
    refresh();
  } else {
    rebuild();
  }
}

std::shared_ptr<belongings_menu_t> make_belongings_menu(const path_t& parent_path, system_t& scene,
                                                        const belongings_menu_t::data_t& row,
                                                        std::int32_t cursor_row) {
  auto made = pre_shared::make_pre_shared<belongings_menu_t>(scene, parent_path, row, cursor_row);
  // build() is virtual and uses the finished object, so it runs after construction and not from
  // the constructor. The caller has to check `opened` on the result.
  made->build();
  return made;
}

bool open_belongings(menu_node_t& parent, std::int32_t caption_id, inputter::state_t& state) {
  std::shared_ptr<system_t> scene = parent.scene();
  if (!scene) return false;
  return open_item_list(parent, std::make_unique<belongings_menu_t::plugin_t>(scene.get(), caption_id), state);
}

}  // namespace varune::camp

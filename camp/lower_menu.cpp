/*
 * Builds and runs the menu for what lies on the party's cell, an item by preference and otherwise
 * a trap. The constructor picks the target from the given lists and fixes the screen position,
 * build() asks io which commands are allowed and lays out the rows, and on_decide() sends the
 * chosen command back to io. The number io returns then goes to the base class's close(), which
 * decides whether the menu stays, is rebuilt or goes. An allowed row carries its command id and a
 * greyed one the negated id, so code that reads a row's value must mind the sign.
 */
#include "camp/lower_menu.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "battle/unit/lower.h"
#include "camp/belongings.h"
#include "camp/command_menu.h"
#include "camp/item_menu.h"
#include "camp/item_rows.h"
#include "camp/item_texts.h"
#include "camp/shop_menus.h"
#include "camp/system.h"
#include "camp/target_menus.h"
#include "camp/viewers.h"
#include "data/item_names.h"
#include "interface/hud/msgbox.h"
#include "vlib/inputter_state.h"
#include "vlib/pre_shared.h"
#include "widget/list_menu.h"

namespace varune::camp {

namespace {

constexpr std::uint32_t kLowerTitleFlags = 0x1A;

}  // namespace

std::optional<data::item_t> floor_item_slot(const io_t::floor_item_t& object) {
  // The cast yields null for an empty handle as well as for an object of another type, so both
  // answer with no item.
  const auto* lying = dynamic_cast<const battle::unit::litem_t*>(object.get());
  if (!lying) return std::nullopt;
  return lying->item;
}

std::int32_t floor_object_id(const io_t::floor_item_t& object) {
  return object && object->current_row ? object->current_row->id() : 0;
}

lower_menu_t::lower_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path,
                           const io_t::feet_objects_t& lists)
    : menu_node_t(self, scene, parent_path) {
  // The break stands outside the test, so just the front entry is looked at. If it holds no item,
  // item stays null and a trap may be taken below.
  for (const io_t::floor_item_t& object : lists.items) {
    if (std::optional<data::item_t> slot = floor_item_slot(object)) {
      floor_item = object;
      // The copy serves the title, texts and previews, while commands go to io through floor_item;
      // the two are set together.
      item = std::make_shared<data::item_t>(*slot);
    }
    break;
  }
  if (!item && !lists.traps.empty()) trap = lists.traps.front();
  if (scene.balloon_viewer) {
    balloon_token = std::make_shared<std::pair<std::shared_ptr<const void>, std::shared_ptr<const void>>>(
        scene.balloon_viewer->sheer(0), scene.balloon_viewer->show());
    if (item) item_text = show_item(*scene.balloon_viewer, *item);
  }
  // Stored once, while this node has no menu yet, so the anchor is an ancestor's menu. Asking
  // again during a rebuild would find this node's own menu and shift the list to the right.
  placement = child_anchor();
}

void lower_menu_t::build() {
  not_equipment = true;
  std::vector<std::pair<std::int32_t, bool>> commands;
  std::string title;
  if (item && io) {
    title = data::format_item_name(*item, 0, 5, 10, 3, 8, true, true, false).str();
    // Category 6 gets neither a use nor an equip row, but still the throws, pick up and swap.
    if (item_category(*item) != 6) {
      if (!item->is_equipment()) {
        commands.emplace_back(80, io->can_use_floor(floor_item));
      } else {
        commands.emplace_back(81, io->can_equip_floor(floor_item));
        // Makes on_switch_player() rebuild the rows, since can_equip_floor() has to be asked
        // again.
        not_equipment = false;
      }
    }
    // One answer covers all three throw rows, so they are enabled or greyed together.
    const bool throwable = io->can_throw_floor(floor_item);
    for (const std::int32_t id : {83, 85, 84}) commands.emplace_back(id, throwable);
    commands.emplace_back(kPickUpCommand, io->can_pick_up(floor_item));
    commands.emplace_back(kSwapCommand, io->can_swap_floor(floor_item));
  } else if (trap && io) {
    title = game_text(1, floor_object_id(trap)).str();
    commands.emplace_back(kFloorObjectCommand, io->can_use_floor_object(trap));
  }
  const bool titled = item || trap;
  make_menu_at(kLowerFontSize, placement, -1, -1, 0, [&](menu_t& m, store_t&) {
    if (titled) m.add_text_row(2, title, any::CAny(), kTitleCyan, kLowerTitleFlags);
    for (const auto& [id, enabled] : commands) {
      m.add_text_row(2, game_text(0, id).str(), any::CAny(enabled ? id : -id), enabled ? kRowWhite : kRowGrey, 0);
    }
    add_close_button();
  });
}

void lower_menu_t::on_decide(menu2::CMenu2Item*, const any::CAny* value, inputter::state_t& state, bool by_pointer) {
  // Closing can drop the scene's hold on this node, and members are still used afterwards.
  const std::shared_ptr<node_t> keep = shared_from_this();
  const std::int32_t id = command_id_of(value);
  std::uint8_t sound = 1;
  // -1 is outside the modes close() accepts, so unless a command sets another result the menu
  // stays open, "se003" sounds and a notice appears.
  std::int32_t result = -1;
  const bool with_item = item && floor_item && io;
  bool acted = true;
  switch (id) {
    case kLeaveCommand:
      on_cancel(state, by_pointer);
      return;
    case kUseCommand:
      if (with_item) {
        // These kinds return early, past the autosave, sound and notice at the end, because
        // nothing has been used yet.
        if (const std::int32_t kind = special_kind(item->info);
            kind == kAppraiseKind || kind == kExtraKind || kind == kTransferKind) {
          // The goods that act on another item open its target list; the
          // lying item is used through the floor.
          open_target_list(*this, kind, used_item_t{0, 0, floor_item, item}, true, state);
          close(io_t::stay, state);
          return;
        }
        result = io->use_floor(floor_item, state, nullptr, nullptr);
      }
      acted = with_item;
      break;
    case kEquipCommand:
      if (with_item) result = io->equip_floor(floor_item, sound, state);
      acted = with_item;
      break;
    case 83:
    case 84:
    case 85:
      // Maps the ids to throw modes: 83 to 0, 84 to 1 and 85 to 2. The rows are shown in the order
      // 83, 85, 84, so the mode must come from the id and not from the row position.
      if (with_item) result = io->throw_floor(floor_item, sound, state, id == 83 ? 0 : id == 84 ? 1 : 2);
      acted = with_item;
      break;
    case kPickUpCommand:
      if (with_item) {
        // Taking it clears the flag; the item no longer lies here.
        io->pick_up(floor_item, sound);
        // A cleared flag gives mode 2, which closes this node, and also silences the sound below.
        // A flag still set means the item was not taken: -1 keeps the menu open and leads to the
        // notice.
        result = sound ? -1 : 2;
      }
      acted = with_item;
      break;
    case kFloorObjectCommand:
      if (trap && io) {
        result = io->use_floor_object(trap);
        // No sound is played here for a floor object, whatever the result.
        sound = 0;
      }
      acted = trap && io;
      break;
    case kSwapCommand:
      if (with_item) {
        open_swap_list(*this, *item, floor_item, state);
        close(io_t::stay, state);
        return;
      }
      acted = false;
      break;
    default:
      // Disabled lines carry -id.
      acted = false;
      break;
  }
  // Saving is requested before close(), and just for a command that ran and returned a mode; -1
  // changes nothing worth saving.
  if (acted && result >= 0) request_autosave();
  if (sound) play_sound(result != -1 ? "se001" : "se003");
  if (close(result, state)) return;
  if (std::shared_ptr<system_t> scene = this->scene()) {
    Interface::make_notice_msgbox(*scene, game_text_item(0, id, 3), nullptr);
  }
}

void lower_menu_t::on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) {
  const std::int32_t v = command_id_of(menu ? menu->value_of(entry) : nullptr);
  if (v == 0) return;
  std::shared_ptr<system_t> scene = this->scene();
  if (!scene) return;
  if (facility && facility->describes_commands() && scene->balloon_viewer) {
    attachments.push_back(scene->balloon_viewer->show_text_id(v));
  }
  // Greyed rows get the same previews as enabled ones, so the sign is dropped: -81 is treated as
  // 81.
  const std::int32_t id = std::abs(v);
  if (item && io) {
    switch (id) {
      case kUseCommand:
        if (identified_consumable(*item)) {
          use_preview(*scene, *item, attachments);
          plus_change_preview(*scene, *item, io->current_character(), attachments);
        }
        break;
      case kEquipCommand:
        if (row_identified(*item) && scene->status_viewer) {
          attachments.push_back(scene->status_viewer->show_equipment(item.get(), true, 1));
        }
        break;
      case 83:
      case 84:
      case 85:
        if (const info::skillinf_t* skill = info::skill_table().find(action_skill(id))) {
          attachments.push_back(io->preview_throw(skill, throw_preview_item(*item)).handle);
        }
        break;
      default: break;
    }
  }
  if (!game_text_item(0, id, 1).empty() && scene->balloon_viewer) {
    attachments.push_back(show_command(*scene->balloon_viewer, id, item.get()));
  }
}

void lower_menu_t::on_switch_player(std::int32_t) {
  if (!menu) return;
  // A refresh runs on_cursor() again, which reads the current character anew for its preview; the
  // rows themselves are kept.
  if (not_equipment) {
    refresh();
  } else {
    rebuild();
  }
}

std::shared_ptr<lower_menu_t> make_lower_menu(system_t& scene, const path_t& parent_path,
                                              const io_t::feet_objects_t& lists) {
  auto made = pre_shared::make_pre_shared<lower_menu_t>(scene, parent_path, lists);
  // The first build also hands the node to the scene's owned nodes, so it outlives the pointer
  // returned here.
  made->build();
  return made;
}

bool open_lower_menu(menu_node_t& parent, const io_t::feet_objects_t* lists, inputter::state_t& state) {
  std::shared_ptr<system_t> scene = parent.scene();
  if (!scene || !lists) {
    play_sound("se003");
    return false;
  }
  // Read before the child is made, so it records where the parent's menu stood at the press.
  const menu_node_t::store_t placed = parent.menu_placement(parent.menu.get());
  std::shared_ptr<lower_menu_t> made = make_lower_menu(*scene, parent.path, *lists);
  return settle_opened_child(parent, placed, made.get(), state);
}

}  // namespace varune::camp

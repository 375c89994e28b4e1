/*
 * Builds the item lists that move stacks between the inventory, the storage and the delivery box.
 * open_store_list turns a command into a plugin bound to a source and a destination store; the
 * plugin makes the rows, and a decided row asks the io whether its move is possible before it
 * transfers. The delivery list puts one extra row on top, which moves the box into the storage
 * after a yes/no question. Rows and plugins keep plain pointers to the stores and own none of
 * them.
 */
#include "camp/storage_menus.h"

#include "camp/command_menu.h"
#include "camp/shop_menus.h"
#include "camp/system.h"
#include "camp/viewers.h"
#include "data/game_record.h"
#include "data/item_lists.h"
#include "data/store_list.h"
#include "interface/hud/msgbox.h"
#include "vlib/format_restricted.h"
#include "vlib/inputter_state.h"
#include "widget/list_menu.h"

namespace varune::camp {

namespace {

data::item_store_t& storage_store() { return data::game_record().strage; }
data::item_store_t& delivery_store() { return data::game_record().delivery; }

std::int32_t used_slots(data::item_store_t& store) {
  return static_cast<std::int32_t>(data::item_store_t::slots(store).size());
}

// Whether the storage takes the whole box; `moved`: how many moves it could make.
bool storage_takes_all(std::int32_t& moved) {
  // Zeroed first so that the caller starts from a known count. Both lists are opened with false
  // here and with true in move_delivery_to_storage: this function only asks.
  moved = 0;
  return data::with_store_list(storage_store(), false, [&](data::item_list_t& to) {
    return data::with_store_list(delivery_store(), false, [&](data::item_list_t& from) {
      return data::item_list_t::can_move_all(to, from, moved);
    });
  });
}

}  // namespace

store_move_row_t::store_move_row_t(system_t* system, const data::item_t& item, std::int32_t slot_index,
                                   data::item_store_t* from, data::item_store_t* destination)
    : belongings_item_data_t(system, item, slot_index), destination(destination) {
  // The base constructor is not given the source store, so it is set here; decide refuses a row
  // whose store is null.
  store = from;
}

std::int32_t store_move_row_t::decide(itemlike_menu_t& list, menu2::CMenu2Item*, inputter::state_t&, bool) const {
  io_t* io = list.io;
  // can_transfer is asked first, and transfer may still refuse; both cases fall through to the
  // refusal below. Ctrl is read when the row is decided, not when it is made.
  if (io && store && destination && io->can_transfer(*destination, *store, slot_index)) {
    const std::int32_t result = io->transfer(*destination, *store, slot_index, ctrl_held());
    if (result != io_t::refused) {
      play_sound("se001");
      return result;
    }
  }
  play_sound("se003");
  return io_t::refused;
}

// ---------------------------------------------------------------------------

store_move_plugin_t::store_move_plugin_t(system_t* system, std::int32_t command, data::item_store_t* from,
                                         data::item_store_t* destination)
    : packed_itemlike_plugin_t(system, from), command(command), destination(destination) {}

void store_move_plugin_t::adjust_placement(std::pair<std::int32_t, std::int32_t>& at) { at = trade_placement(width()); }

std::optional<std::string> store_move_plugin_t::header_left() {
  // The header counts the receiving store, not the one listed: the storage when entrusting, the
  // inventory for the other two commands. With 12 of 80 slots used, the values after the command's
  // name are 12 and 80.
  if (command == kEntrustCommand) {
    return format_restricted(game_text(0, 140).view(), {game_text(0, command).str(), used_slots(storage_store()),
                                                        data::item_store_t::slot_limit(storage_store())});
  }
  return format_restricted(game_text(0, 139).view(), {game_text(0, command).str(), used_slots(inventory_store()),
                                                      data::item_store_t::slot_limit(inventory_store())});
}

bool store_move_plugin_t::rebuild_on_switch(itemlike_menu_t& owner) {
  // Only the entrust list, whose rows come from the inventory, asks the base; the other lists
  // answer false without asking.
  return command == kEntrustCommand && packed_itemlike_plugin_t::rebuild_on_switch(owner);
}

std::unique_ptr<itemlike_data_t> store_move_plugin_t::make_row(const data::item_t& slot, std::int32_t index) {
  return std::make_unique<store_move_row_t>(system, slot, index, items, destination);
}

delivery_plugin_t::delivery_plugin_t(system_t* system)
    : store_move_plugin_t(system, kDeliveryCommand, &delivery_store(), &inventory_store()) {}

void delivery_plugin_t::fill_rows(item_menu_t& menu, itemlike_menu_t& owner) {
  // Added before the base fills in the store's rows, so that it stands first; visible_rows counts
  // one more for it.
  auto line = std::make_unique<take_all_row_t>(system, command_prefix());
  add_row(menu, std::move(line));
  store_move_plugin_t::fill_rows(menu, owner);
}

// ---------------------------------------------------------------------------

take_all_row_t::take_all_row_t(system_t* system, std::string prefix) : system(system), prefix(std::move(prefix)) {
  box_empty = data::item_store_t::slots(delivery_store()).empty();
  std::int32_t moved = 0;
  storage_takes_all(moved);
  // A full storage blocks only when the trial found no move. With 80 of 80 slots used and moved at
  // 1, the row stays white, because something can still be stacked.
  storage_blocked = used_slots(storage_store()) >= data::item_store_t::slot_limit(storage_store()) && moved == 0;
}

std::string take_all_row_t::label() const { return prefix + game_text(0, kTakeAllText).str(); }

void take_all_row_t::describe_at_cursor(attachments_t& attachments) const {
  if (system && system->balloon_viewer) attachments.push_back(system->balloon_viewer->show_text_id(kTakeAllText));
}

// A false answer can still mean that stacks were moved: what does not fit stays in the box.
bool move_delivery_to_storage() {
  std::int32_t moved = 0;
  return data::with_store_list(storage_store(), true, [&](data::item_list_t& to) {
    return data::with_store_list(delivery_store(), true, [&](data::item_list_t& from) {
      return data::item_list_t::move_all(to, from, moved);
    });
  });
}

std::int32_t take_all_row_t::decide(itemlike_menu_t& list, menu2::CMenu2Item*, inputter::state_t& state,
                                    bool) const {
  std::shared_ptr<system_t> scene = list.scene();
  if (!scene) return io_t::refused;
  // The message box callbacks run after this call has returned, so they hold the list weakly and
  // do nothing once it is gone.
  const std::weak_ptr<itemlike_menu_t> weak = std::static_pointer_cast<itemlike_menu_t>(list.shared_from_this());
  state.input_enabled = false;
  if (box_empty || storage_blocked) {
    play_sound("se003");
    Interface::make_notice_msgbox(*scene, game_text(0, box_empty ? 178 : 179), [weak] {
      if (auto alive = weak.lock()) alive->refresh();
    });
    return io_t::stay;
  }
  std::int32_t moved = 0;
  // Tried again now instead of relying on the flags from the constructor. The result picks the
  // question (174 if everything fits, else 176) and is captured to pick the matching notice after
  // a yes (175 or 177).
  const bool ok = storage_takes_all(moved);
  play_sound("se001");
  Interface::make_query_msgbox(*scene, game_text(0, ok ? 174 : 176), [weak, ok](bool yes) {
    std::shared_ptr<itemlike_menu_t> alive = weak.lock();
    if (!alive) return;
    if (!yes) {
      alive->refresh();
      return;
    }
    move_delivery_to_storage();
    // The slots have changed, so the list is rebuilt; after a no, a refresh is enough.
    alive->rebuild();
    if (std::shared_ptr<system_t> owner = alive->scene()) {
      Interface::make_notice_msgbox(*owner, game_text(0, ok ? 175 : 177), [weak] {
        if (auto list = weak.lock()) list->refresh();
      });
    }
  }, true);
  return io_t::stay;
}

bool open_store_list(menu_node_t& parent, std::int32_t command, inputter::state_t& state) {
  std::shared_ptr<system_t> scene = parent.scene();
  if (!scene) return false;
  std::unique_ptr<itemlike_plugin_t> plugin;
  switch (command) {
    case kEntrustCommand:
      plugin = std::make_unique<store_move_plugin_t>(scene.get(), command, &inventory_store(), &storage_store());
      break;
    case kWithdrawCommand:
      plugin = std::make_unique<store_move_plugin_t>(scene.get(), command, &storage_store(), &inventory_store());
      break;
    case kDeliveryCommand: plugin = std::make_unique<delivery_plugin_t>(scene.get()); break;
    // An unknown command returns before a plugin exists, so no list is opened.
    default: return false;
  }
  return open_item_list(parent, std::move(plugin), state);
}

}  // namespace varune::camp

/*
 * Builds and edits trees of menu items through raw handles, and runs one modal pass over such a
 * tree. The edit calls find an item by command id or position and change it in place, without a
 * lock. Tracking sends the owner the enter and opening messages, lets a picker or the menu window
 * choose, checks the chosen id against the tree, sends the exit message and then may post the
 * command. The installed picker is the shared state here, and a mutex guards it.
 */
#include "sys/menu.h"

#include <mutex>

#include "sys/codepage.h"
#include "sys/dialog.h"
#include "sys/file.h"
#include "sys/input.h"
#include "sys/message_queue.h"
#include "sys/ui_host.h"

namespace sys {

namespace {

struct PickerHook {
  std::mutex lock;
  MenuPicker picker;
};

PickerHook& ThePicker() {
  static PickerHook hook;
  return hook;
}

// MF_BYCOMMAND is 0, so the position bit alone decides. A position counts this menu's own items,
// while an id is searched for in sub-menus too.
MenuItem* Locate(HMENU menu, UINT id_or_position, UINT flags) {
  if (!menu) return nullptr;
  if (flags & MF_BYPOSITION) return menu->At(static_cast<int>(id_or_position));
  return menu->Find(id_or_position);
}

}  // namespace

// Searches depth first, so the first of several items with the same id wins. Sub-menu entries and
// separators never match themselves. The pointer goes into the item vector and may dangle once
// that menu gets another item.
MenuItem* Menu::Find(UINT id) {
  for (MenuItem& item : items_) {
    if (item.popup) {
      if (MenuItem* found = item.popup->Find(id)) return found;
    } else if (!item.separator && item.id == id) {
      return &item;
    }
  }
  return nullptr;
}

const MenuItem* Menu::Find(UINT id) const { return const_cast<Menu*>(this)->Find(id); }

MenuItem* Menu::At(int position) {
  if (position < 0 || static_cast<std::size_t>(position) >= items_.size()) return nullptr;
  return &items_[static_cast<std::size_t>(position)];
}

const Menu* Menu::ParentOf(const Menu* sub) const {
  for (const MenuItem& item : items_) {
    if (!item.popup) continue;
    if (item.popup.get() == sub) return this;
    if (const Menu* found = item.popup->ParentOf(sub)) return found;
  }
  return nullptr;
}

HMENU CreateMenu() { return new Menu; }
HMENU CreatePopupMenu() { return new Menu; }

bool DestroyMenu(HMENU menu) {
  delete menu;
  return menu != nullptr;
}

// MF_SEPARATOR wins over MF_POPUP and leaves the id and caption unused. A null sub-menu fails
// before anything is appended.
bool AppendMenuW8(HMENU menu, UINT flags, std::uintptr_t id_or_popup, std::string_view utf8) {
  if (!menu) return false;
  MenuItem item;
  // The kind bits are not stored here; GetMenuState adds them back from the item's fields.
  item.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
  if (flags & MF_SEPARATOR) {
    item.separator = true;
  } else if (flags & MF_POPUP) {
    if (!id_or_popup) return false;
    // Ownership passes to the item, so the caller must not destroy this sub-menu or append it a
    // second time.
    item.popup.reset(reinterpret_cast<Menu*>(id_or_popup));
    item.text = std::string(utf8);
  } else {
    item.id = static_cast<UINT>(id_or_popup);
    item.text = std::string(utf8);
  }
  menu->items().push_back(std::move(item));
  return true;
}

bool AppendMenuA(HMENU menu, UINT flags, std::uintptr_t id_or_popup, const char* cp932) {
  return AppendMenuW8(menu, flags, id_or_popup, Cp932ToUtf8(cp932 ? cp932 : ""));
}

int EnableMenuItem(HMENU menu, UINT id_or_position, UINT flags) {
  MenuItem* item = Locate(menu, id_or_position, flags);
  if (!item) return -1;
  const int previous = static_cast<int>(item->state & (MF_GRAYED | MF_DISABLED));
  // MF_ENABLED is 0, so flags without either bit enable the item, and the check mark survives.
  // State 0x0009 with flags 0x0002 becomes 0x000A, and 1 is returned.
  item->state = (item->state & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return previous;
}

int CheckMenuItem(HMENU menu, UINT id_or_position, UINT flags) {
  MenuItem* item = Locate(menu, id_or_position, flags);
  if (!item) return -1;
  const int previous = static_cast<int>(item->state & MF_CHECKED);
  item->state = (item->state & ~MF_CHECKED) | (flags & MF_CHECKED);
  return previous;
}

bool SetMenuItemText(HMENU menu, UINT id_or_position, UINT flags, std::string_view utf8) {
  MenuItem* item = Locate(menu, id_or_position, flags);
  if (!item || item->separator) return false;
  item->text = std::string(utf8);
  return true;
}

bool SetMenuItemTextA(HMENU menu, UINT id_or_position, UINT flags, const char* cp932) {
  return SetMenuItemText(menu, id_or_position, flags, Cp932ToUtf8(cp932 ? cp932 : ""));
}

UINT GetMenuState(HMENU menu, UINT id_or_position, UINT flags) {
  const MenuItem* item = Locate(menu, id_or_position, flags);
  if (!item) return 0xFFFFFFFFu;
  UINT state = item->state;
  if (item->separator) state |= MF_SEPARATOR;
  if (item->popup) state |= MF_POPUP;
  return state;
}

std::string GetMenuString(HMENU menu, UINT id_or_position, UINT flags) {
  const MenuItem* item = Locate(menu, id_or_position, flags);
  return item ? item->text : std::string();
}

int GetMenuItemCount(HMENU menu) { return menu ? static_cast<int>(menu->items().size()) : -1; }

HMENU GetSubMenu(HMENU menu, int position) {
  MenuItem* item = menu ? menu->At(position) : nullptr;
  return item ? item->popup.get() : nullptr;
}

UINT GetMenuItemID(HMENU menu, int position) {
  MenuItem* item = menu ? menu->At(position) : nullptr;
  if (!item || item->popup) return 0xFFFFFFFFu;
  return item->id;
}

// Drops a single '&' but keeps one that ends the caption. "&Save && quit\tCtrl+S" gives "Save &
// quit".
std::string MenuLabel(std::string_view caption) {
  const std::size_t tab = caption.find('\t');
  const std::string_view head = caption.substr(0, tab);
  std::string out;
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '&' && i + 1 < head.size()) {
      if (head[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += head[i];
  }
  return out;
}

std::string MenuShortcut(std::string_view caption) {
  const std::size_t tab = caption.find('\t');
  return tab == std::string_view::npos ? std::string() : std::string(caption.substr(tab + 1));
}

// The position counts every item before the sub-menu, so a popup after a command and a separator
// reports 2. A root popup has no parent and reports 0.
void MenuSession::OpenPopup(HMENU popup) {
  if (!popup || !owner_ || popup == bar_) return;
  const Menu* parent = root_ ? root_->ParentOf(popup) : nullptr;
  int position = 0;
  if (parent) {
    for (const MenuItem& item : parent->items()) {
      if (item.popup.get() == popup) break;
      ++position;
    }
  }
  SendMessage(owner_, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), position);
}

void MenuSession::PaintOwner() {
  if (owner_) SendMessage(owner_, WM_PAINT, 0, 0);
}

UINT MenuSession::Choose(UINT id) const {
  const MenuItem* item = root_ ? root_->Find(id) : nullptr;
  if (!item || (item->state & (MF_GRAYED | MF_DISABLED))) return 0;
  return id;
}

void SetMenuPicker(MenuPicker picker) {
  PickerHook& h = ThePicker();
  std::lock_guard<std::mutex> guard(h.lock);
  h.picker = std::move(picker);
}

namespace {

UINT Track(HMENU menu, UINT flags, int x, int y, HWND owner, bool bar) {
  if (!menu) return 0;
  MenuPicker picker;
  {
    PickerHook& h = ThePicker();
    std::lock_guard<std::mutex> guard(h.lock);
    // Copied so that it runs with the lock released; a picker that calls SetMenuPicker would
    // otherwise block on this mutex.
    picker = h.picker;
  }
  if (owner) SendMessage(owner, WM_ENTERMENULOOP, 0, 0);
  MenuSession session(menu, owner, bar);
  session.Place(x, y, (flags & TPM_CENTERALIGN) != 0);
  session.OpenPopup(menu);
  UINT chosen = 0;
  if (picker) {
    chosen = picker(session);
  } else if (AutoAnswerWord(DialogModel{}, GetEnv("VARUNE_AUTO_ANSWER")).empty() && UiHostHasDisplay()) {
    // Entries for particular dialogs alone leave menus to the player.
    chosen = RunMenuWindow(session);
  }
  // Checked after the picking, so an id that is unknown, grayed or disabled by now counts as a
  // dismissal.
  chosen = chosen ? session.Choose(chosen) : 0;
  // The keys of the menu (the Escape or Return that ended it) are not the
  // game's.
  ForgetKeysUntilReleased();
  if (owner) SendMessage(owner, WM_EXITMENULOOP, 0, 0);
  // Posted rather than sent, so the command is handled after WM_EXITMENULOOP, when the owner next
  // takes messages from its queue.
  if (chosen && owner && !(flags & TPM_RETURNCMD)) PostMessage(owner, WM_COMMAND, chosen, 0);
  return chosen;
}

}  // namespace

UINT TrackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner) { return Track(menu, flags, x, y, owner, false); }

UINT TrackMenuBar(HWND window, HMENU bar) { return Track(bar, 0, 0, 0, window, true); }

}  // namespace sys


#pragma once
// Window menus as models, shaped like Win32's: a menu is a list of items
// (command items with an id, sub-menus, separators), each with a caption and
// its states (grayed, disabled, checked). Captions are UTF-8 in the model;
// the *A calls take CP932 as the system's narrow calls do. A '&' in a
// caption marks the access key ("&&" is a '&'), a '\t' starts the shortcut
// text shown on the right.
//
// A menu is shown by TrackPopupMenu (a popup at a point, or the menu bar
// opened from the keyboard). Who picks, first match wins: a test's picker
// (SetMenuPicker); VARUNE_AUTO_ANSWER (a word for every dialog: the menu is
// dismissed; entries for particular dialogs alone leave it to the player);
// the player, in a window of its own drawn with Dear ImGui over the owner
// (shaped to the menu's own rectangles where the display can, the owner
// painting what they uncover; a click beside them leaves the menu); with
// no display nothing is picked. The owner hears WM_ENTERMENULOOP, WM_INITMENUPOPUP for
// each popup before it shows, WM_EXITMENULOOP and the WM_COMMAND of the
// chosen item, as on Windows.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sys/wintypes.h"

namespace sys {

class Menu;
using HMENU = Menu*;

// Flags of AppendMenu, ModifyMenu, EnableMenuItem, CheckMenuItem and
// GetMenuState.
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_BYPOSITION = 0x0400;

constexpr UINT WM_INITMENUPOPUP = 0x0117;
constexpr UINT WM_ENTERMENULOOP = 0x0211;
constexpr UINT WM_EXITMENULOOP = 0x0212;

// TrackPopupMenuEx flags.
constexpr UINT TPM_CENTERALIGN = 0x0004;
constexpr UINT TPM_RETURNCMD = 0x0100;
constexpr UINT TPM_NOANIMATION = 0x4000;

struct MenuItem {
  UINT id = 0;          // command id (0 for separators and sub-menus)
  std::string text;     // UTF-8
  UINT state = 0;       // MF_GRAYED | MF_DISABLED | MF_CHECKED
  bool separator = false;
  std::unique_ptr<Menu> popup;  // a sub-menu
};

class Menu {
 public:
  std::vector<MenuItem>& items() { return items_; }
  const std::vector<MenuItem>& items() const { return items_; }
  // The item of a command id, searched through the sub-menus too.
  MenuItem* Find(UINT id);
  const MenuItem* Find(UINT id) const;
  // The item at a position (null out of range).
  MenuItem* At(int position);
  // The menu that directly holds the sub-menu (null: not below this one).
  const Menu* ParentOf(const Menu* sub) const;

 private:
  std::vector<MenuItem> items_;
};

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Frees the menu and its sub-menus (a menu held as a sub-menu belongs to
// its parent and is freed with it).
bool DestroyMenu(HMENU menu);

// Appends an item: MF_SEPARATOR, MF_POPUP with `id_or_popup` a sub-menu
// made by CreatePopupMenu (the parent takes it), or a command item.
bool AppendMenuW8(HMENU menu, UINT flags, std::uintptr_t id_or_popup, std::string_view utf8);
bool AppendMenuA(HMENU menu, UINT flags, std::uintptr_t id_or_popup, const char* cp932);

// The previous state (MF_GRAYED | MF_DISABLED bits), or -1 when the item
// does not exist. MF_BYCOMMAND searches sub-menus.
int EnableMenuItem(HMENU menu, UINT id_or_position, UINT flags);
// The previous check state (MF_CHECKED or 0), or -1.
int CheckMenuItem(HMENU menu, UINT id_or_position, UINT flags);
// Replaces an item's caption (keeps its id and states).
bool SetMenuItemText(HMENU menu, UINT id_or_position, UINT flags, std::string_view utf8);
bool SetMenuItemTextA(HMENU menu, UINT id_or_position, UINT flags, const char* cp932);
// The state flags (with MF_POPUP / MF_SEPARATOR), or 0xFFFFFFFF.
UINT GetMenuState(HMENU menu, UINT id_or_position, UINT flags);
// The caption in UTF-8 ("" for a missing item).
std::string GetMenuString(HMENU menu, UINT id_or_position, UINT flags);
int GetMenuItemCount(HMENU menu);
HMENU GetSubMenu(HMENU menu, int position);
// The command id at the position; 0xFFFFFFFF for a sub-menu or none.
UINT GetMenuItemID(HMENU menu, int position);

// The caption as shown: access-key marks removed ("&&" stays one '&'), the
// text after '\t' dropped (see MenuShortcut).
std::string MenuLabel(std::string_view caption);
std::string MenuShortcut(std::string_view caption);

// Shows the popup at desktop point (x, y) for the owner (see above): the
// owner gets WM_ENTERMENULOOP, WM_INITMENUPOPUP (wParam the popup) for each
// popup before it shows, then WM_EXITMENULOOP. The chosen command id is
// returned; without TPM_RETURNCMD it is also posted as WM_COMMAND. 0 when
// nothing was chosen.
UINT TrackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner);

// Test seam: picks from the menu as the player would. It may open popups
// (OpenPopup sends WM_INITMENUPOPUP) before it answers; 0 dismisses.
class MenuSession {
 public:
  MenuSession(HMENU root, HWND owner, bool bar = false) : root_(root), owner_(owner), bar_(bar ? root : nullptr) {}
  // The root is a menu bar (its items are the popups).
  bool is_bar() const { return bar_ != nullptr; }
  HMENU root() const { return root_; }
  // A popup's desktop point, and whether it is centred on it (TPM_CENTERALIGN).
  void Place(int x, int y, bool centred) {
    x_ = x;
    y_ = y;
    centred_ = centred;
  }
  int x() const { return x_; }
  int y() const { return y_; }
  bool centred() const { return centred_; }
  // The owner paints what the menu uncovered (WM_PAINT, sent).
  void PaintOwner();
  // Tells the owner that the popup opens (WM_INITMENUPOPUP with its
  // position in its parent); the renderer calls it too.
  void OpenPopup(HMENU popup);
  // The enabled command item with this id, or 0 when it cannot be chosen.
  UINT Choose(UINT id) const;

 private:
  HMENU root_;
  HWND owner_;
  HMENU bar_;
  int x_ = 0, y_ = 0;
  bool centred_ = false;
};
using MenuPicker = std::function<UINT(MenuSession&)>;
void SetMenuPicker(MenuPicker picker);

// Opens the window's menu bar as the keyboard would (Alt or F10 on
// Windows); the chosen command is posted as WM_COMMAND. 0 when nothing was
// chosen or the window has no menu.
UINT TrackMenuBar(HWND window, HMENU bar);

}  // namespace sys

#pragma once
// What the framework needs of the system menus (the menu over every scene,
// the save and load screens; they live above, in sysmenu/): whether a system
// menu is open, and a notification list that the menus walk when one opens
// or closes. The scene cores register here; the system menus register their
// open-state query and call notify().
//
// Main thread only.

namespace varune::system_menu {

// Called with opened = true when a system menu opens, false when one closes;
// `changed` is set on a closing after a load, a restart or a shutdown
// changed the game state (always false on opening). The last value is 0.
using notify_t = void (*)(bool opened, bool changed, void* user, int value);

// Appends an entry (the same pair may be registered more than once). A null
// callback is refused: false, and nothing is added. An entry added during a
// notification is first called by the next one.
bool register_notification(notify_t callback, void* user);
// Removes the first entry with both equal; true when one was removed.
bool unregister_notification(notify_t callback, void* user);
// Walks the list: on opening every entry in registration order with
// (true, false, user, 0), on closing in reverse order with (false, changed,
// user, 0). A callback may
// register or unregister entries meanwhile; the walk then restarts and still
// calls each entry once per notification.
void notify(bool opened, bool changed = false);
// Number of registered entries.
int notification_count();

// True while the system menu stack holds at least one menu: the answer of the
// query the system menus register (false while none is registered).
bool is_open();
// Null unregisters.
void set_open_query(bool (*query)());

}  // namespace varune::system_menu

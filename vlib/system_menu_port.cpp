#include "vlib/system_menu_port.h"

#include <cstdint>
#include <vector>


namespace varune::system_menu {

namespace {

struct entry_t {
  notify_t callback;
  void* user;
  std::uint64_t stamp;  // the notification that last called the entry
};

struct list_t {
  std::vector<entry_t> entries;
  std::uint64_t version = 0;  // bumped by every change of the list
  std::uint64_t serial = 0;   // bumped by every notification
  bool (*open_query)() = nullptr;
};

list_t& list() {
  static list_t l;
  return l;
}

}  // namespace

bool register_notification(notify_t callback, void* user) {
  if (!callback) return false;
  list_t& l = list();
  // Stamped as called by the current notification: an entry added during
  // one is first called by the next.
  l.entries.push_back({callback, user, l.serial});
  ++l.version;
  return true;
}

bool unregister_notification(notify_t callback, void* user) {
  list_t& l = list();
  for (auto it = l.entries.begin(); it != l.entries.end(); ++it) {
    if (it->callback == callback && it->user == user) {
      l.entries.erase(it);
      ++l.version;
      return true;
    }
  }
  return false;
}

void notify(bool opened, bool changed) {
  list_t& l = list();
  const std::uint64_t serial = ++l.serial;
  for (bool restart = true; restart;) {
    restart = false;
    const std::size_t n = l.entries.size();
    for (std::size_t k = 0; k < n; ++k) {
      entry_t& e = l.entries[opened ? k : n - 1 - k];
      if (e.stamp == serial) continue;
      e.stamp = serial;
      const notify_t callback = e.callback;
      void* const user = e.user;
      const std::uint64_t version = l.version;
      callback(opened, opened ? false : changed, user, 0);
      if (l.version != version) {
        restart = true;
        break;
      }
    }
  }
}

int notification_count() { return static_cast<int>(list().entries.size()); }

bool is_open() {
  list_t& l = list();
  return l.open_query ? l.open_query() : false;
}

void set_open_query(bool (*query)()) { list().open_query = query; }

}  // namespace varune::system_menu

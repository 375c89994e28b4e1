#pragma once
// The menu layer over every scene. While at least one toplevel menu exists,
// the process "SystemMenu" (toplevel_t) stands on the process stack: it
// draws a darkened, blurred copy of the last frame, takes input away from
// the legacy menus, balloons, sprite players and older widgets, and passes
// every window message and the per-frame message 1104 to the open menus
// through an ordered list of handlers. The last menu to go gives it all back.
//
// Main thread only.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "sys/wintypes.h"
#include "widget/menu2/menu2.h"

class CMenu;
class CBalloon;
class ISprite;
class D3DPlane;

namespace varune::sysmenu {

// The host's per-frame message (lparam: the address of the frame time, a
// double). Dispatched directly, never posted.
constexpr sys::UINT kFrameMessage = 1104;
// A platform message box has been answered.
constexpr sys::UINT kNativeAnswered = 1110;

using handler_t = std::function<bool(sys::HWND, sys::UINT, sys::WPARAM, sys::LPARAM)>;

class toplevel_t;

// A registered handler; destroying it removes the handler while the host
// lives.
class handler_token_t {
 public:
  handler_token_t(std::weak_ptr<toplevel_t> host, int key) : host_(std::move(host)), key_(key) {}
  ~handler_token_t();
  handler_token_t(const handler_token_t&) = delete;
  handler_token_t& operator=(const handler_token_t&) = delete;
  int key() const { return key_; }

 private:
  std::weak_ptr<toplevel_t> host_;
  int key_;
};

class toplevel_t : public std::enable_shared_from_this<toplevel_t> {
 public:
  // The live host, made (and pushed on the process stack) when none lives.
  static std::shared_ptr<toplevel_t> instance();
  // The live host or null.
  static std::shared_ptr<toplevel_t> current();
  ~toplevel_t();
  toplevel_t(const toplevel_t&) = delete;
  toplevel_t& operator=(const toplevel_t&) = delete;

  // An empty function registers nothing (key 0).
  std::unique_ptr<handler_token_t> add_handler(const handler_t& handler);
  int insert_handler(const handler_t& handler);
  void remove_handler(int key) { handlers_.erase(key); }
  std::size_t handler_count() const { return handlers_.size(); }
  // Newest handler first; the first that answers false ends the walk.
  bool dispatch(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam);

  // The process operations.
  int Update(double dt);
  int Draw();
  int OnMessage(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam);

  // The backdrop (null when the copy failed) and the input barrier.
  D3DPlane* snapshot() const { return snapshot_; }
  menu2::CMenu2* barrier() const { return barrier_.get(); }

 private:
  struct legacy_menu_state_t {
    bool suspended = false;
    int old_disabled = 0;  // -1 the bit was set, +1 clear
    int old_display_only = 0;
    std::map<const void*, std::pair<std::uint32_t, std::uint32_t>> colours;  // item: old, dimmed
  };
  class process_t;

  toplevel_t();
  void take_snapshot();
  void suspend_legacy_menu(CMenu* menu, legacy_menu_state_t& state);
  void restore();

  process_t* process_ = nullptr;
  int key_counter_ = 0;
  std::map<int, handler_t> handlers_;
  D3DPlane* snapshot_ = nullptr;
  CMenu* saved_focus_ = nullptr;
  std::map<CMenu*, legacy_menu_state_t> suspended_;
  std::shared_ptr<menu2::CMenu2> barrier_;
  std::map<CBalloon*, bool> balloons_;                  // was visible
  std::map<ISprite*, std::pair<bool, bool>> sprites_;  // bits 0x1 and 0x8
};

// The base of every menu over the scenes. Made with std::make_shared; its
// creator pushes it on menu_stack().
class toplevel_menu_t : public std::enable_shared_from_this<toplevel_menu_t> {
 public:
  // Lives as long as any toplevel menu: its birth and death are the opening
  // and closing that the listeners hear.
  class caller_t {
   public:
    static std::shared_ptr<caller_t> instance();
    static std::shared_ptr<caller_t> current();
    caller_t() = default;
    ~caller_t();
    bool changed = false;
  };

  explicit toplevel_menu_t(bool system_group);
  virtual ~toplevel_menu_t();
  toplevel_menu_t(const toplevel_menu_t&) = delete;
  toplevel_menu_t& operator=(const toplevel_menu_t&) = delete;

  // Leaves menu_stack (which may destroy the menu); result true marks the
  // game state as changed for the listeners.
  virtual void close(bool result);
  // The widget chose an item (chosen, at position) or was cancelled.
  virtual void on_select(menu2::CMenu2& menu, bool chosen, const menu2::Cell* position) = 0;

  bool system_group() const { return system_group_; }
  menu2::CMenu2& menu() { return *menu_; }
  const std::shared_ptr<menu2::CMenu2>& menu_widget() const { return menu_; }

 protected:
  std::shared_ptr<caller_t> caller_;
  bool system_group_;
  std::shared_ptr<toplevel_t> host_;
  std::shared_ptr<menu2::CMenu2> menu_;
  bool close_result_ = false;

 private:
  std::shared_ptr<toplevel_menu_t*> self_;  // what the widget's callback reaches
};

// A toplevel menu that hears the host's messages.
class toplevel_menu_ex : public toplevel_menu_t {
 public:
  explicit toplevel_menu_ex(bool system_group);
  ~toplevel_menu_ex() override;
  virtual bool on_message(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) = 0;

 private:
  std::unique_ptr<handler_token_t> token_;
};

// The open menus, newest first; the stack owns them.
std::deque<std::shared_ptr<toplevel_menu_t>>& menu_stack();
// Pushes at the front (an empty pointer is ignored).
void push_menu(const std::shared_ptr<toplevel_menu_t>& menu);
// Sets the caller record's changed flag while one lives.
void set_sysmenu_changed();

// Queries on menu_stack.
template <class T>
bool menu_kind_is_open() {
  for (const auto& m : menu_stack()) {
    if (dynamic_cast<T*>(m.get())) return true;
  }
  return false;
}
// A message box (end_box: the quit confirmation) is open.
bool end_box_is_open();
bool box_is_open();
bool group_menu_is_open();
// Closes every menu of the system-menu group; true when one was closed.
bool close_system_menus(bool result);
// Closes every menu with close(true).
void close_all_menus();

// Interface sounds: `name` from the sound folder at the sound-effect
// volume.
void play_system_sound(const char* name);
// Calls system_voice[label] of the scripts; true when it answers true (or
// nothing). Otherwise the fallback sound plays (when given) and false.
bool play_system_voice(const char* label, const char* fallback_sound);
// Takes the queued keyboard (256..265) or mouse (513..526) messages of the
// main window; a WM_QUIT met among them is posted again.
void flush_key_messages();
void flush_mouse_messages();

// A fixed text of the menus in CP932 (converted once).
const std::string& menu_text(const char* utf8);

// The toplevel menu font height for the screen scale.
int menu_font_height(double scale);

}  // namespace varune::sysmenu

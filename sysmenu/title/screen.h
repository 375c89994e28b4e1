#pragma once
// The title screen: the process "Title" over the scripts' screens, its items
// (items.h) with their animations, the pointer's hover, press and click, the
// keyboard and pad turned into pointer actions (cursor.h), and the choice
// handed back to the scripts ("Result", then the item's label entered on the
// next update). The script side keeps the title's indices and exit request
// (script/title_state.h); this side keeps the items and the process.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "script/bind/ports.h"
#include "sysmenu/title/cursor.h"
#include "sysmenu/title/items.h"

namespace varune::sysmenu::title {

// The indices of the script side's selection.
enum selection_t { kHover = 0, kPressed = 1, kClicked = 2, kChosen = 3, kLastChosen = 4 };

class title_process_t final : public CProcess {
 public:
  title_process_t();
  ~title_process_t() override;
  int Update(double elapsed) override;
  int Draw() override;
  int HandleMessage(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) override;

 private:
  std::uint32_t serial_;
};

// The screen's state (main thread only).
struct screen_t {
  title_process_t* process = nullptr;
  std::uint32_t serial = 0;  // the script side's title this state belongs to
  std::vector<item_t> items;
  title_cursor_t cursor;
  double hover_time = 0;
  bool left_held = false, right_held = false;
  bool drawn = false;
  // Input is locked until a later input poll than the one it was locked
  // in finds every button up, with no button change still queued for the
  // polls to come: clicks made while the title was being made (and queued
  // until that frame ended) are not the title's.
  bool input_lock = false;
  std::uint32_t lock_poll = 0;
  void* balloon = nullptr;  // the hover balloon (CBalloon)
  void* memory_menu = nullptr;  // the memory menu (CMenu), or null
  // The stick's repeat, per axis.
  double countdown[2] = {0, 0};
  bool first_step[2] = {true, true};
};
screen_t& screen();

// Where the screen's window messages go: the main window, unless a test
// sets a hook.
using screen_post_t = std::function<void(sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam)>;
screen_post_t& screen_post_hook();

// The items of the current title (after InitTitle: none).
std::vector<item_t>& title_items();

// AddItem: the item file and the animation file (empty: none) of the title
// data folder; false when nothing could be added or a picture failed.
bool add_item(std::string_view item_file, std::string_view anim_file);
// The whole title into the back buffer.
void draw_title_now();
// One frame of pad, key and mouse input posted as window messages; the
// frame time, ten times dt while fast-forward is held.
double title_input(double dt);
void close_balloon();
// Destroys the memory menu when it is still live.
void reset_memory_menu();
// Locks the title's input (see screen_t::input_lock).
void lock_input();
// Drops the screen's items, process and state (tests).
void reset_screen();

// The title port: title operations here, the rest to the port it wraps.
class screen_port_t final : public bind::TitlePort {
 public:
  explicit screen_port_t(bind::TitlePort* rest) : rest_(rest) {}
  void set_me_flag(std::string_view name, std::int32_t value) override { rest_->set_me_flag(name, value); }
  bool open_save_menu(std::int32_t source, bool flag) override { return rest_->open_save_menu(source, flag); }
  bool open_load_menu(std::int32_t source) override { return rest_->open_load_menu(source); }
  void create_title_process() override;
  void release_title_process() override;
  bool has_title_process() override;
  void activate_title_process() override;
  bool add_title_item(std::string_view name, std::string_view file) override;
  void drop_title_items(std::int32_t count) override;
  void end_title_items() override;
  std::int32_t title_item_count() override;
  bool load_title_balloons() override;
  void draw_title() override;
  // The memory menu: a legacy menu of the entries, centred.
  void open_gallery_popup(const std::vector<popup_entry_t>& entries) override;
  void drop_gallery_popup() override;
  void create_staff_screen(bool dark, bool skippable) override { rest_->create_staff_screen(dark, skippable); }
  bool begin_staff_roll(std::string_view file) override { return rest_->begin_staff_roll(file); }

 private:
  bind::TitlePort* rest_;
};

}  // namespace varune::sysmenu::title

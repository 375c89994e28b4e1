#pragma once
// The save and load screens: a framed grid of 2 x 5 slot cells a page,
// page tabs above it ("1".."10"; the load screen also "Auto" and "中断"),
// a side menu (セーブ, ロード, もどる) and a command menu (コピー, 移動,
// 削除). A chosen cell saves or loads through the flows.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/save_file.h"
#include "sysmenu/host.h"
#include "vlib/sjis.h"

class D3DFont;
class D3DTexture;

namespace varune::sysmenu {

// Pixel values of a screen, all computed once for the back buffer.
struct saveload_layout_t {
  double scale = 1;       // S
  double p = 1.25;        // P = 1.25 S
  int left = 0, top = 0;  // of the letterboxed 1280 x 720 area
  int page_count = 10;
  int tab_label_width = 0, header_height = 0;
  int cell_width = 0, cell_height = 0, grid_width = 0, grid_height = 0;
  int tab_strip_width = 0, tab_width = 0;
  int frame_width = 0, frame_height = 0, frame_left = 0, frame_top = 0;
  float tab_x = 0, tab_y = 0;
  int grid_x = 0, grid_y = 0;
  float title_x = 0, title_y = 0;
  int side_x = 0, command_x = 0, command_y = 0;
  // The file operation's prompt: its centre x and top.
  float prompt_x = 0, prompt_y = 0;
  int thumb_width = 0, thumb_height = 0;
  float margin = 0;
  // Page grid, frame and tabs, side and command menus, prompt.
  int font_grid = 0, font_frame = 0, font_side = 0, font_prompt = 0;
  // Number, title, memo line, date, kind label.
  std::array<int, 5> font_cell{};
};
saveload_layout_t saveload_layout(int back_width, int back_height, int left, int top, int page_count);

// Kinds of a cell.
enum slot_kind_t : std::int16_t { kind_normal = 1, kind_quick = 4, kind_new = 5 };

struct newest_t {
  int slot = -1, auto_slot = -1, page = 0;
};
// The newest normal or interrupt save (slot 0 never counts) with its page
// and the newest automatic save; equal times keep the earlier slot.
newest_t find_newest(const std::vector<data::save_slot_t>& table);

// The page a screen opens on: `initial` when below 12, else the newest
// save's, at most the last page.
int opening_page(int initial, int newest_page, int page_count);

// Cuts a CP932 line, whole characters from its end, until `width` says it
// fits within `limit` (no ellipsis).
template <class Width>
std::string fit_line(std::string line, int limit, Width width);
// "yyyy/MM/dd H:mm:ss" of a FILETIME in local time.
std::string slot_date_text(std::uint64_t filetime);
// A slot's number as its cell and prompts show it: slot + 1 with at least
// three digits ("001", "013", "1000"), never cut.
std::string slot_number_text(int slot);

// What one cell shows.
struct save_slot_cell_t {
  bool exists = false, enabled = false;
  slot_kind_t kind = kind_normal;
  int slot = 0;
  struct text_t {
    std::string text;
    float x = 0, y = 0;
  };
  std::array<text_t, 5> texts;
  std::shared_ptr<D3DTexture> thumbnail;
  bool point_filter = false;
  std::shared_ptr<D3DTexture> kind_picture;
  float drawn[4] = {0, 0, 0, 0};
};

class save_load_menu_t : public toplevel_menu_ex {
 public:
  // mode 1 save, 0 load; initial page -1: the newest save's.
  save_load_menu_t(bool system_group, bool second, int mode, bool switch_forced, int initial_page,
                   int last_normal_page);
  ~save_load_menu_t() override;

  // Builds the screen; `cell` (may be null) is the page grid's cursor.
  void open(const menu2::Cell* cell);
  void on_select(menu2::CMenu2& menu, bool chosen, const menu2::Cell* position) override;
  bool on_message(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) override;
  virtual void on_slot_chosen(int slot) = 0;
  virtual bool slot_selectable(int slot, const data::save_slot_t& info) const = 0;

  bool is_save() const { return mode_ == 1; }
  bool switch_enabled() const { return switch_enabled_; }
  const saveload_layout_t& layout() const { return layout_; }
  int current_page() const { return current_page_; }
  int last_normal_page() const { return last_normal_page_; }
  int newest_slot() const { return newest_.slot; }
  int newest_auto_slot() const { return newest_.auto_slot; }
  const std::map<int, save_slot_cell_t>& cells() const { return cells_; }
  menu2::CMenu2* page_grid(int page) const;
  menu2::CMenu2* side_menu() const { return side_.get(); }
  menu2::CMenu2* command_menu() const { return command_.get(); }
  menu2::CMenu2* frame_menu() const { return frame_.get(); }
  // The save target and the slot being loaded while their flows run.
  int pending_slot() const { return pending_; }
  int pending_load_slot() const { return pending_load_; }

  // File operations on the slots: copy, move (an exchange) and delete,
  // chosen from the command menu, the Delete key or by dragging a cell
  // onto another or onto the bin.
  enum file_op_t { fop_none, fop_copy_from, fop_move_from, fop_delete, fop_copy_to, fop_move_to };
  file_op_t file_op() const { return file_op_; }
  // CP932; empty without an operation.
  const std::string& prompt() const { return prompt_; }
  int source_slot() const { return source_; }
  int dragged_slot() const { return dragged_; }
  const int* bin_rect() const { return bin_; }
  // false when nothing changed.
  bool set_file_op(file_op_t op, bool rescan, int source);
  // A slot chosen in the current operation; restore < 0: none given.
  void choose_slot(int slot, int restore);
  void on_command_decide(bool decided, const menu2::Cell* cell);
  // Once a frame: the Delete key, then the drag and drop.
  void update_tabs();
  void on_tab_moved(int tab);

  // Shows page n (nothing when it is current or out of range).
  void show_page(int n);
  // To the save (1) or load (0) screen; true when the other one opened.
  bool switch_mode(int mode);
  // The input filters and decisions (tests reach them as the toolkit does).
  menu2::Input_ID filter_page(menu2::CMenu2& grid, menu2::Input_ID code, bool repeat, bool by_mouse);
  menu2::Input_ID filter_tabs(menu2::Input_ID code, bool repeat, bool by_mouse);
  menu2::Input_ID filter_side(menu2::Input_ID code, bool repeat, bool by_mouse);
  menu2::Input_ID filter_command(menu2::Input_ID code, bool repeat, bool by_mouse);
  void on_page_decide(bool decided, const menu2::Cell* cell);
  void on_side_decide(bool decided, const menu2::Cell* cell);
  void on_cancel();

  // Drawing.
  // ghost: the dragged copy under the pointer.
  void draw_slot_cell(float x, float y, float w, float h, int state, const save_slot_cell_t& cell,
                      std::uint32_t colour, bool ghost = false) const;
  static void draw_picture(int state, float w, float h, float x, float y, D3DTexture* texture, float alpha,
                           float brightness, bool point);
  static void fill_rect(float x, float y, float w, float h, std::uint32_t colour, bool additive);

 protected:
  void close_screen() { toplevel_menu_t::close(false); }
  int pending_ = -1, pending_load_ = -1;

 private:
  class frame_skin_t;
  class cursor_skin_t;
  void make_slot_cell(menu2::CMenu2& grid, int slot, slot_kind_t kind);
  std::shared_ptr<menu2::CMenu2> make_list(const std::vector<std::pair<std::string, int>>& items, int x, int y);
  void step_page_keys();
  void turn_page(int page, const menu2::Cell& cell, bool warp);
  menu2::Input_ID filter_page_keys(menu2::Input_ID code, bool repeat, bool by_mouse);
  void focus(menu2::CMenu2* menu, bool warp);
  void draw_tab_item(const menu2::CMenu2Item::SDrawParam& p) const;
  void draw_command_item(const menu2::CMenu2Item::SDrawParam& p) const;
  void draw_frame_overlay() const;
  void draw_drag_ghost(const menu2::CMenu2& menu) const;
  void delete_answered(int result, int slot, int restore);
  void copy_answered(int result, int target, int source, int restore);
  void move_answered(int target, int source, int restore);
  // After a copy (from fop_copy_from) or an exchange (fop_move_from).
  void transferred(bool ok, file_op_t from, int source, int restore);
  void ask(const std::string& text, std::function<void(save_load_menu_t&, int)> answered);
  // Drops every page grid and shows the current page again; rescan: the
  // cells and the newest saves are made anew from the slot table.
  void rebuild_pages(bool rescan);
  void step_delete_key();
  void step_drag();
  void drop(int x, int y);
  void set_inputs_during_drag(bool dragging);

  int mode_;
  bool second_, switch_forced_, switch_enabled_;
  int initial_page_, last_normal_page_;
  int current_page_ = -1;
  saveload_layout_t layout_;
  newest_t newest_;
  std::array<bool, 12> key_down_{};
  std::shared_ptr<menu2::CMenu2> frame_, side_, command_;
  std::vector<std::shared_ptr<menu2::CMenu2>> pages_;
  std::map<int, save_slot_cell_t> cells_;
  std::array<std::shared_ptr<D3DFont>, 5> cell_fonts_;
  std::shared_ptr<D3DTexture> new_picture_, quick_picture_, title_picture_, bin_picture_, empty_thumbnail_;
  int bin_[4] = {0, 0, 0, 0};
  file_op_t file_op_ = fop_none;
  std::string prompt_;
  int source_ = -1;
  std::shared_ptr<D3DFont> prompt_font_;
  // Grids dropped by a rebuild, released on the next frame (a callback of
  // one of them may be running).
  std::vector<std::shared_ptr<menu2::CMenu2>> retired_;
  // Drag and drop.
  bool drag_decided_ = false, press_recorded_ = false, bin_hover_ = false;
  int press_x_ = 0, press_y_ = 0;
  menu2::Cell pressed_cell_{-1, -1};
  file_op_t drag_op_ = fop_none, restore_op_ = fop_none;
  int dragged_ = -1;
  float grab_[2] = {0, 0};
};

class save_menu_t final : public save_load_menu_t {
 public:
  save_menu_t(bool system_group, bool second, bool switch_forced, int initial_page, int last_normal_page)
      : save_load_menu_t(system_group, second, 1, switch_forced, initial_page, last_normal_page) {}
  void on_slot_chosen(int slot) override;
  bool slot_selectable(int slot, const data::save_slot_t& info) const override;
};

class load_menu_t final : public save_load_menu_t {
 public:
  load_menu_t(bool system_group, bool second, bool switch_forced, int initial_page, int last_normal_page)
      : save_load_menu_t(system_group, second, 0, switch_forced, initial_page, last_normal_page) {}
  void on_slot_chosen(int slot) override;
  bool slot_selectable(int slot, const data::save_slot_t& info) const override;
};

// The system menu (F6): save, load, screen mode, settings, title, quit,
// back.
class system_menu_t final : public toplevel_menu_ex {
 public:
  system_menu_t();
  void on_select(menu2::CMenu2& menu, bool chosen, const menu2::Cell* position) override;
  bool on_message(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) override;
};

// Queries and openers of the menu layer.
bool system_menu_is_open();
bool save_load_menu_is_open();
// A save or load screen opened on its own (not from a group).
bool save_load_menu_is_active();
bool open_system_menu();
bool system_menu_allowed();
bool toggle_system_menu();
bool open_save_menu(bool standalone, bool option);
bool open_load_menu(bool standalone);

// Saving (system flag 1) and loading (flag 0) are allowed.
bool saving_enabled();
bool loading_enabled();

template <class Width>
std::string fit_line(std::string line, int limit, Width width) {
  while (!line.empty() && width(line) > limit) {
    // The start of the last character, walking from the front (a trail
    // byte may look like a lead byte).
    std::size_t last = 0;
    for (std::size_t i = 0; i < line.size(); i += sjis::char_size(line, i)) last = i;
    line.erase(last);
  }
  return line;
}

}  // namespace varune::sysmenu

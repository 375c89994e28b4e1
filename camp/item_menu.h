#pragma once
// The list menu of the camp: one node over a row source. It builds its
// list from what the source answers (a header, the tidy line, the rows of
// the page, the caption line, a close line or button, or one grey line
// when there are no rows), decides and cancels, turns pages on left and
// right, tidies on request or on opening, and keeps the panels in step
// with the cursor. What deciding a row does is the row's own business.
//
// The item sub-menus keep a copy of the row they were opened on; the
// command sub-menu's lines carry command ids (negative when disabled).
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>

#include "camp/item_rows.h"
#include "camp/item_sources.h"
#include "camp/menu_node.h"
#include "vlib/inputter.h"

namespace varune::camp {

// The tidy setting's automatic mode.
inline constexpr std::int32_t kAutoTidy = 3;
// The cursor styles of item lists.
inline constexpr std::int32_t kListStyle = 18;

class itemlike_menu_t : public menu_node_t, public organizable_t {
 public:
  // Number keys reach the list before its widget.
  static constexpr std::int32_t kNumberKeyOrder = static_cast<std::int32_t>(0x80000007u);

  using decide_t = std::function<std::int32_t(itemlike_menu_t&, menu2::CMenu2Item*, const itemlike_data_t&,
                                              inputter::state_t&, bool)>;

  itemlike_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path,
                  std::unique_ptr<itemlike_plugin_t> plugin, decide_t on_row_decided);
  ~itemlike_menu_t() override;

  bool is_enabled() override { return plugin->is_enabled(); }
  float child_x(float x, float width, float offset) const override { return plugin->child_x(x, width, offset); }
  void build() override;
  int filter_input(int input, bool repeat, bool by_pointer) override;
  void on_decide(menu2::CMenu2Item* entry, const any::CAny* value, inputter::state_t& state,
                 bool by_pointer) override;
  void on_cancel(inputter::state_t& state, bool by_pointer) override;
  void on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) override;
  void on_menu_made(menu_node_t&, menu_t& made) override { plugin->on_menu_made(*this, made); }
  void on_switch_player(std::int32_t unit) override;
  std::pair<std::int32_t, std::int32_t> page_state() const override;
  void restore_position(menu_t& to, const store_t& saved) override;

  bool no_tidy() override { return no_tidy_; }
  data::item_store_t* tidy_items() override;
  void tidy() override;
  // The number keys: register the row under the cursor to a shortcut, or
  // decide the line of the key's index, as the row source says.
  void number_key_input(inputter::state_t& state);

  // The list's cursor style (18, or 19 with a raised source).
  std::int32_t style = kListStyle;
  std::unique_ptr<itemlike_plugin_t> plugin;
  std::shared_ptr<const void> balloon_token;
  decide_t on_row_decided;
  std::pair<std::int32_t, std::int32_t> placement;
  bool page_turned = false;
  // Whether the last build showed the tidy line.
  bool tidy_line_shown = false;
  // Receives the number keys (the scene's input list holds it weakly).
  std::shared_ptr<inputter::node_t> number_keys;

 private:
  void sort_now();
  void set_style(std::int32_t value);
  bool no_tidy_ = true;
};

// The shortcut input (0-9) of the key configuration pressed in this frame,
// or -1.
std::int32_t pressed_number_key();

// The standard list: deciding a row calls its `decide`.
std::shared_ptr<itemlike_menu_t> make_item_menu(system_t& scene, const path_t& parent_path,
                                                std::unique_ptr<itemlike_plugin_t> plugin);

// After a child of `parent` was made: when it opened, `parent` keeps the
// position it had (`placed`), the press is taken and "se001" plays, else
// "se003". Answers whether it opened.
bool settle_opened_child(menu_node_t& parent, const menu_node_t::store_t& placed, const menu_node_t* made,
                         inputter::state_t& state);
// Opens an item list over the source as a child of `parent`: "se001" and
// the press taken when it opened, else "se003".
bool open_item_list(menu_node_t& parent, std::unique_ptr<itemlike_plugin_t> plugin, inputter::state_t& state);
// The same with the list made by `make` (make_item_menu's arguments).
using item_menu_maker_t = std::function<std::shared_ptr<itemlike_menu_t>(system_t&, const path_t&,
                                                                         std::unique_ptr<itemlike_plugin_t>)>;
bool open_item_list(menu_node_t& parent, std::unique_ptr<itemlike_plugin_t> plugin, inputter::state_t& state,
                    const item_menu_maker_t& make);

// A small menu beside an item list's line, keeping a copy of its row.
class itemlike_submenu_t : public menu_node_t {
 public:
  itemlike_submenu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path,
                     const itemlike_data_t& row);
  void on_cursor(menu2::CMenu2Item*, attachments_t&) override {}
  void on_menu_made(menu_node_t&, menu_t&) override {}

  std::unique_ptr<itemlike_data_t> row;
};

// A sub-menu of command lines (id enabled, -id disabled).
class itemlike_submenu_ex : public itemlike_submenu_t {
 public:
  using itemlike_submenu_t::itemlike_submenu_t;
  virtual std::int32_t decide_command(std::int32_t id, inputter::state_t& state, bool by_pointer) = 0;
  virtual void describe_command(std::int32_t, attachments_t&) {}
  // Autosaves after a done action, applies the close mode, or shows the
  // command's refusal notice.
  void on_decide(menu2::CMenu2Item* entry, const any::CAny* value, inputter::state_t& state,
                 bool by_pointer) override;
  void on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) override;
};

// The integer of a line value (kinds 2 and 3), else 0.
std::int32_t command_id_of(const any::CAny* value);

// Asks the dungeon for an immediate save after a done action; tests
// replace it to see the requests.
using autosave_seam_t = std::function<void()>;
autosave_seam_t set_autosave_seam(autosave_seam_t seam);
void request_autosave();

}  // namespace varune::camp

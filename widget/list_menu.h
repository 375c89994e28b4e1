#pragma once
// The list menu of the camp, the battle HUD and the save and load screens: a
// scene node (draw and input) that owns one grid menu and lays it out from
// a font size, the view transform, an anchor and an alignment, in one
// column or two (label and value). Input reaches it through the grid's
// filters, is queued, may be rewritten by the owner's hook and is applied in
// the node's own input step; decide and cancel reach the owner's hooks with
// the row's item and value. Optional close and page-arrow buttons sit
// around the grid (list_menu_button.cpp).
//
// Owned by a shared pointer of its owner; the owner's draw and input
// containers hold weak references. Main thread only.
#include <climits>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/info_tables.h"
#include "data/variant.h"
#include "render/texture.h"
#include "vlib/draw_context.h"
#include "vlib/draw_node.h"
#include "vlib/inputter.h"
#include "vlib/virtual_base.h"
#include "widget/base.h"
#include "widget/menu2/menu2.h"

namespace varune::widget::menu {

// The program-wide default shadow colour of list-menu items (0 at start);
// the camp and the battle HUD set it to opaque black before making menus.
std::uint32_t default_shadow_color();
void set_default_shadow_color(std::uint32_t colour);

// Whether a registration token is alive (some opened menu lives): while it
// is, list menus leave their drawing to the widget container.
bool registration_alive();

class aux_traits_t;

class menu_t : public draw::node_t,
               public inputter::node_t,
               public std::enable_shared_from_this<menu_t>,
               public writable_position_t<menu_t>,
               public writable_align_t<menu_t> {
 public:
  class aux_button_t;
  class left_traits_t;
  class right_traits_t;
  class close_traits_t;

  struct input_event_t {
    menu2::Input_ID code;
    bool repeat;
    bool by_pointer;
  };
  struct result_notice_t {
    bool decided;
    std::int32_t column;
    std::int32_t row;
    bool by_pointer;
  };
  struct script_step_t {
    menu2::Input_ID code;
    bool repeat;
    bool by_pointer;
    std::int32_t row;  // INT_MIN = none
  };
  struct pair_t {
    std::shared_ptr<D3DFont> font;
    float offset_x = 0;
    float offset_y = 0;
  };

  using input_hook_t =
      std::function<bool(const inputter::state_t&, menu2::CMenu2&, menu2::Input_ID&, bool& repeat, bool& by_pointer)>;
  using layout_hook_t = std::function<void(menu2::CMenu2&)>;
  // The owner's hooks receive the step's state: a hook that takes the press
  // may clear its input_enabled itself.
  using result_hook_t =
      std::function<bool(inputter::state_t&, menu2::CMenu2Item*, const any::CAny*, bool by_pointer)>;
  using page_hook_t = std::function<bool(const inputter::state_t&, menu2::CMenu2Item*, const any::CAny*,
                                         bool repeat, bool by_pointer)>;

  // Alignment: 0 centre, 1 right or bottom (2 bottom too), else left or top.
  menu_t(std::int32_t priority, std::int32_t font_size, bool two_columns, const D3DXVECTOR2& position, float width,
         std::int32_t rows, std::pair<std::int32_t, std::int32_t> align = {0, 0});
  ~menu_t() override;

  // --- Scene node ---
  void prepare(draw_context_t& context) override;
  void draw(draw_context_t& context) override;
  void input(inputter::state_t& state) override;

  // --- Operations ---
  // Takes the registration token the first time and puts the grid on a new
  // top layer; every time raises its layer group and brings it to front.
  void open();
  void add_item(menu2::CMenu2Item&& first, menu2::CMenu2Item&& second, const any::CAny& value);
  // Mode 0 centred between prefixes, 1 right-aligned, others as given.
  void add_text_row(int mode, const std::string& text, const any::CAny& value, std::uint32_t colour,
                    std::uint32_t flags);
  void add_pair_item(const std::string& label, const std::string& value_text, const any::CAny& value,
                     std::uint32_t colour, std::uint32_t label_flags, std::uint32_t value_flags);
  void add_number_item(const std::string& label, int number, const any::CAny& value);
  void set_titles(menu2::CMenu2Item&& first, menu2::CMenu2Item&& second);
  void set_title(const std::string& text, std::uint32_t colour);
  void set_user_icon(const std::string& name);
  void set_shadow_black();
  const any::CAny* value_at(int row) const;
  const any::CAny* value_of(const menu2::CMenu2Item* item) const;
  int item_count() const;
  // Visits every row with an item and a value (value, column-0 item,
  // column-1 item or null) until the visitor returns false.
  void for_each_row(const std::function<bool(const any::CAny&, menu2::CMenu2Item&, menu2::CMenu2Item*)>& visit);
  int visible_cursor_row();
  float scroll_offset();
  void reapply_cursor_hook();
  void queue_scripted_decide();
  void queue_scripted_cancel();

  // The button slots.
  enum button_slot_t { close_slot, left_slot, right_slot };
  struct placement_t;
  // Builds a button in the slot (replacing the one there) from three image
  // ids of "btImage" (0: the image before); with `capture`, a press that
  // the traits' storage remembers goes on. Returns the traits' storage
  // (null for close traits). Throws std::bad_weak_ptr when the menu is not
  // owned by a shared pointer.
  std::shared_ptr<virtual_t> make_aux_button(button_slot_t slot, std::int32_t id_normal, std::int32_t id_hover,
                                             std::int32_t id_pressed, std::unique_ptr<placement_t> placement,
                                             const any::CAny& value, inputter::state_t* capture,
                                             std::unique_ptr<aux_traits_t> traits);
  aux_button_t* button(button_slot_t slot) const;
  void remove_button(button_slot_t slot);

  // --- Fields ---
  D3DXVECTOR2 origin;
  float width;
  float logical_width = 0;
  std::int32_t rows;
  std::int32_t font_size;
  std::int32_t line_spacing = 120;
  std::int32_t line_height;
  std::int32_t layout_rev;
  std::int32_t pending_row = INT_MIN;
  float pending_scroll = std::numeric_limits<float>::quiet_NaN();
  std::int32_t pending_reveal = 0;
  bool first_prepare = true;
  bool bold = false;
  std::int32_t font_px = 0;
  float cached_scale[3] = {1, 1, 1};
  float cached_translation[3] = {0, 0, 0};
  std::deque<input_event_t> input_queue;
  std::deque<result_notice_t> result_queue;
  std::deque<script_step_t> script_queue;
  std::shared_ptr<int> token;
  std::string prefix = "  ";
  std::string user_icon;
  std::int32_t icon_divisions = 0;
  std::vector<any::CAny> values;
  std::shared_ptr<menu2::CMenu2> grid;
  std::uint32_t shadow_color;
  std::unique_ptr<pair_t> pair;

  input_hook_t on_input;
  layout_hook_t on_layout;
  result_hook_t on_decide;
  result_hook_t on_cancel;
  page_hook_t on_left;
  page_hook_t on_right;

  // Reveal ratio of pending_reveal 2 (the margin of the view kept clear).
  static constexpr float kRevealMargin = 0.25f;
  // Item flag: the text holds back-quotes and is drawn in pieces.
  static constexpr std::uint32_t kSplitFlag = 0x40000000u;
  static constexpr std::uint32_t kBoldFlag = 0x2000000u;

  bool two_columns() const { return pair != nullptr; }
  // The row a pending row names (the grid clamps it to its rows).
  static int resolve_pending_row(int pending, int items) { return pending >= 0 ? pending : items - pending; }

 private:
  void layout(const draw_context_t& context, float scale_x, float scale_y);
  void build_fonts();
  // Delivers the queued results; true when a hook took one.
  bool deliver_results(inputter::state_t& state);
  void reset_buttons();
  void draw_buttons(const menu2::CMenu2& grid_menu, bool stencil);
  void item_draw(const menu2::CMenu2& grid_menu, const menu2::CMenu2Item::SDrawParam& p) const;
  void give_index(menu2::CMenu2Item& item, std::uint32_t index);

  std::unique_ptr<aux_button_t> buttons_[3];
  std::shared_ptr<D3DFont_UserIcon> icon_;
};

// --- Buttons ---

// Extra hit area of a button: offsets from a corner of the grid body.
struct menu_t::placement_t {
  float left = 0, top = 0, right = 0, bottom = 0;
  std::uint8_t from_right = 0;
  std::uint8_t from_bottom = 0;
  std::uint8_t units = 0;  // nonzero: font_size x scale x 0.5 across, row height down; zero: screen scale
  float computed[4] = {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0};
};

// What a button does when pressed, held and released.
class aux_traits_t {
 public:
  struct fire_t {
    bool fire = false;
    bool repeat = false;
  };
  virtual ~aux_traits_t() = default;
  virtual D3DXVECTOR2 anchor(menu2::CMenu2& grid, const rect_t& body) = 0;
  virtual bool press() = 0;
  virtual fire_t hold(bool inside) = 0;
  virtual bool release(bool inside, bool flag) = 0;
  virtual void reset() {}
  virtual void set_value(int) {}
  virtual int get_value() const { return -1; }
  virtual std::shared_ptr<virtual_t> storage() { return {}; }
};

class menu_t::aux_button_t {
 public:
  using traits_t = aux_traits_t;
  class single_traits_t;
  class repeatable_traits_t;

  struct image_t {
    std::int32_t id = 0;
    const imageinf_t* row = nullptr;
    std::shared_ptr<graphic::file_texture_t> texture;
    bool missing() const { return !row || !texture; }
  };
  using fire_hook_t = std::function<bool(const inputter::state_t&, menu2::CMenu2Item*, const any::CAny*, bool, bool)>;

  aux_button_t(std::unique_ptr<traits_t> traits, const image_t (&images)[4], const any::CAny& value,
               std::unique_ptr<placement_t> placement);
  ~aux_button_t();

  // The pointer: press, hold, release; true when the input was used.
  bool input(const std::weak_ptr<inputter::node_t>& owner, inputter::state_t& state, const fire_hook_t& fire_hook,
             bool enabled);
  void draw(const menu_t& menu, menu2::CMenu2& grid, bool shown);
  // Queued or scripted input: idle.
  void set_state(int s);

  std::unique_ptr<traits_t> traits;
  any::CAny value;
  image_t images[4];
  const image_t* image = nullptr;
  std::int32_t state = 0;
  std::int32_t shown_state = -1;
  std::shared_ptr<int> cursor_hold;
  float hit[4] = {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0};
  float quad[4] = {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0};
  std::unique_ptr<placement_t> placement;
  float anchor[2] = {std::numeric_limits<float>::max(), 0};
  textured_vertex_t vertices[4];
  float uv[4][2] = {};

 private:
  bool fire(const traits_t::fire_t& f, inputter::state_t& state, const fire_hook_t& fire_hook, bool enabled);
};

// Fires once, on release inside.
class menu_t::aux_button_t::single_traits_t : public aux_traits_t {
 public:
  bool press() override { return false; }
  fire_t hold(bool) override { return {}; }
  bool release(bool inside, bool) override { return inside; }
};

// Fires on a click, or after the repeat delay and then every interval while
// held; the state lives in a storage the owner keeps across rebuilds.
class menu_t::aux_button_t::repeatable_traits_t : public aux_traits_t {
 public:
  class storage_t : public virtual_t {
   public:
    std::int32_t value = -1;
    double due = std::numeric_limits<double>::infinity();
    bool repeated = false;
  };
  // The previous storage when it is one, else a new one.
  explicit repeatable_traits_t(const std::shared_ptr<virtual_t>& previous = {});
  ~repeatable_traits_t() override;
  bool press() override;
  fire_t hold(bool inside) override;
  bool release(bool inside, bool flag) override;
  void reset() override;
  void set_value(int v) override { storage_->value = v; }
  int get_value() const override { return storage_->value; }
  std::shared_ptr<virtual_t> storage() override { return storage_; }

 protected:
  std::shared_ptr<storage_t> storage_;
};

class menu_t::left_traits_t : public aux_button_t::repeatable_traits_t {
 public:
  using repeatable_traits_t::repeatable_traits_t;
  D3DXVECTOR2 anchor(menu2::CMenu2& grid, const rect_t& body) override;
};

class menu_t::right_traits_t : public aux_button_t::repeatable_traits_t {
 public:
  using repeatable_traits_t::repeatable_traits_t;
  D3DXVECTOR2 anchor(menu2::CMenu2& grid, const rect_t& body) override;
};

class menu_t::close_traits_t : public aux_button_t::single_traits_t {
 public:
  D3DXVECTOR2 anchor(menu2::CMenu2& grid, const rect_t& body) override;
};

// The clock and the key-repeat times the buttons run on.
double button_clock();
double button_repeat_delay();
double button_repeat_interval();

}  // namespace varune::widget::menu

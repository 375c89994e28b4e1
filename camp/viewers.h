#pragma once
// The camp's information panels: every panel is a viewer that keeps one
// drawing root in the scene's draw list and owns every widget under it.
// The description balloon along the bottom, the caption strip at the top
// right, the money panels that write into it and the leader's status
// panel. Menus talk to them through tokens: a panel shows the newest token
// still held and goes back when it is dropped.
//
// Main thread only.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "camp/facility.h"
#include "camp/menu_node.h"
#include "data/game_io.h"
#include "vlib/advancer.h"
#include "vlib/basic_string.h"
#include "vlib/draw_children.h"
#include "vlib/noncopyable.h"
#include "vlib/pre_shared.h"
#include "vlib/suicider.h"

class D3DFont_UserIcon;

namespace varune::widget {
class font_text_t;
class balloon_box_t;
class gradation_box_t;
}  // namespace varune::widget

namespace varune::camp {

class system_t;
using holders_t = std::vector<std::shared_ptr<void>>;

// Draw orders of the panels.
inline constexpr std::int32_t kBalloonDrawOrder = 0x7FFF8010;
inline constexpr std::int32_t kStatusDrawOrder = 0x7FFF8013;
inline constexpr std::int32_t kCaptionDrawOrder = 0x7FFF800A;

class base_viewer_t : public pre_shared::enable_pre_shared_from_this<base_viewer_t> {
 public:
  base_viewer_t(const std::shared_ptr<base_viewer_t>& self, system_t& owner, std::int32_t draw_order);
  virtual ~base_viewer_t();
  base_viewer_t(const base_viewer_t&) = delete;
  base_viewer_t& operator=(const base_viewer_t&) = delete;

  // A white font text of size 20 at the position (relative to the root),
  // outlined in black, held by `into`.
  std::shared_ptr<widget::font_text_t> make_text(holders_t& into, float x, float y);
  std::shared_ptr<widget::font_text_t> make_text_string(holders_t& into, float x, float y, const std::string& text);
  // The game text (0, id) as the format of one integer.
  std::shared_ptr<widget::font_text_t> make_text_format_id(holders_t& into, float x, float y, std::int32_t id,
                                                           std::int32_t value);

  std::shared_ptr<draw::has_children_t> root;
  holders_t holders;
  system_t* owner;
};

// A viewer with a framed rectangle (left, top, right, bottom); an empty
// rectangle gives a frameless viewer at the origin.
class base_status_viewer_t : public base_viewer_t {
 public:
  base_status_viewer_t(const std::shared_ptr<base_viewer_t>& self, system_t& owner, float left, float top,
                       float right, float bottom);
  float width;
};

// The root of a viewer at (x, y).
void place_root(draw::has_children_t& root, float x, float y);

// ---------------------------------------------------------------------------
// The description balloon.

// A piece of a multi-line balloon text and the quarter lines it advances
// (1 after a lone LF, else 4).
struct balloon_piece_t {
  std::string text;
  std::int32_t advance;
  bool operator==(const balloon_piece_t&) const = default;
};
std::vector<balloon_piece_t> split_balloon_text(const std::string& text);

class balloon_viewer_t : public base_viewer_t, public advancer::node_t {
 public:
  // Layout: the balloon's box on the logical screen.
  static constexpr float kLeft = 192, kTop = 560, kWidth = 896, kHeight = 144;

  class part_t {
   public:
    virtual ~part_t() = default;
    virtual void build(draw::has_children_t& root, holders_t& widgets, balloon_viewer_t& viewer) = 0;
  };
  struct request_t {
    std::vector<std::shared_ptr<part_t>> parts;
    std::weak_ptr<std::int32_t> token;
    std::int32_t revision = 0;
  };
  // The caller keeps `token`; the request lives as long as it.
  struct handle_t {
    std::shared_ptr<std::int32_t> token;
    request_t* request = nullptr;
  };
  struct sheer_t;
  struct bokeh_t;

  balloon_viewer_t(const std::shared_ptr<base_viewer_t>& self, system_t& owner);
  ~balloon_viewer_t() override;

  // The show token, shared by all who hold it.
  std::shared_ptr<const void> show();
  // A translucency request of a kind (0 item menus, 1 the scene) and the
  // box's blurred backdrop, both held as long as the pair.
  std::shared_ptr<std::pair<std::shared_ptr<sheer_t>, std::shared_ptr<bokeh_t>>> sheer(std::uint8_t kind);
  handle_t open_request();
  // Parts of a request; the line after the text (quarter lines).
  std::int32_t add_text(const handle_t& handle, std::int32_t line, std::int32_t align, const std::string& text,
                        bool multi_line, bool icon_markup, double x);
  void add_underline(const handle_t& handle, std::int32_t line, float width, double x1, double x2);
  // A title (line 1) and a multi-line body (line 5); the request's token.
  std::shared_ptr<const void> show_text(const std::string& title, const std::string& body, bool title_icons,
                                        bool body_icons);
  // The game text (0, id) and item 1 of its list.
  std::shared_ptr<const void> show_text_id(std::int32_t id);
  void update_sheer();
  void advance(const inputter::state_t& step) override;

  std::weak_ptr<const void> show_token;
  std::weak_ptr<bokeh_t> bokeh;
  std::vector<std::weak_ptr<sheer_t>> sheers;
  double target_alpha = 1.0;
  bool just_shown = true;
  std::shared_ptr<D3DFont_UserIcon> user_icon;
  std::int32_t revision_counter = 0;
  std::map<std::int32_t, request_t> requests;
  std::int32_t displayed_revision = 0;
  holders_t widgets;
  std::int32_t rebuild_countdown = 0;
  std::shared_ptr<widget::balloon_box_t> box;
  bool in_battle = false;
  std::vector<std::weak_ptr<std::int32_t>> tokens;
  std::vector<std::shared_ptr<D3DFont_UserIcon>> user_icons;
  // Widget builds so far (for checks of idle frames).
  std::uint64_t builds = 0;
};

// A text of a balloon request: its quarter line, column, alignment and text.
struct balloon_text_t {
  std::int32_t line;
  double x;
  std::int32_t align;
  std::string text;
  bool operator==(const balloon_text_t&) const = default;
};
// The texts of the request whose token is `token`, in the order added.
std::vector<balloon_text_t> request_texts(const balloon_viewer_t& balloon, const std::shared_ptr<const void>& token);

// ---------------------------------------------------------------------------
// The caption strip.

struct caption_segment_t {
  basic_string_t<char> text;
  std::int32_t width = 1;
  std::int32_t align = 1;  // -1 left, 0 centre, 1 right
};
using caption_t = std::map<std::int32_t, std::vector<caption_segment_t>>;

class captions_t : public advancer::node_t, public suicider::node_t {
 public:
  static constexpr float kLineSpacing = 20;
  explicit captions_t(system_t& scene);
  ~captions_t() override;

  // One line of one right-aligned segment.
  bool push_text(const basic_string_t<char>& text, std::shared_ptr<void> handle, bool clear);
  bool push_caption(const caption_t& caption, std::shared_ptr<void> handle, bool clear);
  void advance(const inputter::state_t& step) override;

  struct entry_t {
    caption_t caption;
    std::weak_ptr<void> handle;
  };
  std::weak_ptr<system_t> scene;
  std::shared_ptr<draw::has_children_t> group;
  std::shared_ptr<widget::gradation_box_t> backdrop;
  holders_t texts;
  std::vector<entry_t> stack;
  std::int32_t backdrop_lines = 0;
  float first_y = 0;
  std::uint64_t builds = 0;

 private:
  void rebuild();
};

// The strip of the current camp scene, made on first use; null without a
// scene.
std::shared_ptr<captions_t> captions();

// ---------------------------------------------------------------------------
// The money panels: they write into the caption strip.

class money_viewer_t : public base_status_viewer_t {
 public:
  // Kind 0 money, 1 reminiscence items, 2 kotodama.
  money_viewer_t(const std::shared_ptr<base_viewer_t>& self, system_t& owner, std::int32_t kind);
  std::int32_t amount() const;
  virtual void set_amount(std::int32_t) {}
  // The token of a previewed change; only the live panels show it.
  virtual std::shared_ptr<const void> preview(std::int32_t) { return std::make_shared<std::int32_t>(0); }
  virtual void show() {}

  std::int32_t kind;
};

// "label amount" once, through io slot 21.
class static_money_viewer_t : public money_viewer_t {
 public:
  static_money_viewer_t(const std::shared_ptr<base_viewer_t>& self, system_t& owner);
};

// Money and the reminiscence count on one line.
class static_reminiscence_viewer_t : public money_viewer_t {
 public:
  static_reminiscence_viewer_t(const std::shared_ptr<base_viewer_t>& self, system_t& owner);
};

// The three-line account: amount, the previewed change, the amount after.
class dynamic_money_viewer_t : public money_viewer_t, public advancer::node_t {
 public:
  struct money_t {
    std::int32_t serial;
    std::int32_t value;
  };
  dynamic_money_viewer_t(const std::shared_ptr<base_viewer_t>& self, system_t& owner, std::int32_t kind,
                         bool show_now);
  void set_amount(std::int32_t value) override;
  std::shared_ptr<const void> preview(std::int32_t value) override;
  void show() override;
  virtual void update();
  void advance(const inputter::state_t& step) override;

  caption_t caption;
  std::vector<std::shared_ptr<void>> handles;
  std::deque<std::weak_ptr<money_t>> queue;
  std::int32_t serial_shown = 0;
};

// The barn's account: a second column for a race or the reminiscences.
class dynamic_youkon_viewer_t : public dynamic_money_viewer_t {
 public:
  using target_t = std::shared_ptr<std::int32_t>;
  struct modify_t {
    std::int32_t value;
    target_t target;
  };
  static constexpr std::int32_t kReminiscences = -2;

  dynamic_youkon_viewer_t(const std::shared_ptr<base_viewer_t>& self, system_t& owner);
  target_t set_target(target_t target, bool show_now);
  std::shared_ptr<modify_t> modify(std::shared_ptr<modify_t> token);
  std::shared_ptr<modify_t> modify_reminiscence(std::int32_t value);
  void update() override;
  void advance(const inputter::state_t& step) override;

  std::deque<std::weak_ptr<std::int32_t>> targets;
  std::deque<std::weak_ptr<modify_t>> changes;
  std::weak_ptr<std::int32_t> target_shown;
  bool target_on = false;
  std::weak_ptr<modify_t> change_shown;
  bool change_on = false;
};

// ---------------------------------------------------------------------------
// The leader's status panel.

class status_viewer_t : public base_status_viewer_t, public on_switch_player_t, public advancer::node_t {
 public:
  static constexpr float kLeft = 926, kTop = 205, kWidth = 290;
  struct remarkable_t;
  struct equipment_t {
    std::int32_t serial;
    io_t::stats_record_t block;
  };

  status_viewer_t(const std::shared_ptr<base_viewer_t>& self, system_t& owner);
  ~status_viewer_t() override;

  void refresh();
  void on_switch_player(std::int32_t unit) override;
  void advance(const inputter::state_t& step) override;
  // Underlines value row 0-3 while the token lives.
  std::shared_ptr<remarkable_t> make_remarkable(std::int32_t row);
  // Previews the leader with the item (`replace` as io slot 13 takes it);
  // the sign colours the changes.
  std::shared_ptr<equipment_t> show_equipment(const data::item_t* item, bool replace, std::int32_t sign);

  std::shared_ptr<D3DFont_UserIcon> user_icon;
  holders_t header;
  holders_t section;
  std::deque<std::weak_ptr<equipment_t>> equipment;
  std::vector<std::weak_ptr<remarkable_t>> remarkables;
  std::int32_t serial_shown = 0;
  float pen_x = 0, pen_y = 0;
  std::int32_t unit = 0;
  std::int32_t underlined = 4;
  bool show_numbers = true;
  bool first_refresh = true;

 private:
  void rebuild_section(std::int32_t unit);
};

// The panel's bottom edge: 252 high, 288 with the escort line.
float status_panel_bottom();

}  // namespace varune::camp

#pragma once
// The battle log: the live log (lines rise from the bottom of the screen
// and fade), the history of every logged line with its stamp, and the
// review list over the history. The cockpit keeps the text pool, the
// history and the live log (cockpit_t::show_log, log_history,
// open_log_history); the facade writes the history out (dump_log).
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "vlib/advancer.h"
#include "vlib/basic_string.h"
#include "vlib/draw_children.h"
#include "vlib/pre_shared.h"
#include "vlib/suicider.h"

namespace varune::core {
class core_t;
}
namespace varune::widget {
class font_text_t;
class gradation_box_t;
namespace menu {
class menu_t;
}
}  // namespace varune::widget

namespace varune::Interface {

inline constexpr std::int32_t kLiveLogDrawOrder = 0x7FFF8008;
inline constexpr std::int32_t kLogHistoryDrawOrder = 0x7FFF800F;
inline constexpr std::int32_t kLogHistoryInputOrder = static_cast<std::int32_t>(0x80000005u);

struct log_entry_t {
  std::uint64_t stamp = 0;
  basic_string_t<char> text;
};

// Every distinct logged text, stored once.
class log_text_pool_t : public std::unordered_set<basic_string_t<char>, string_hash_t> {};
// The history in arrival order (sorted by stamp when asked for).
class log_history_t : public std::vector<log_entry_t> {};

// Drops leading and trailing white space of the game's code page (ASCII
// white space and the double-byte ideographic space 0x81 0x40).
basic_string_t<char> trim_text(const basic_string_t<char>& text);

// Plays a decide or cancel sound of the HUD (volume 1.0, centred). While a
// trace is set, the names are appended to it as well (tests).
void play_hud_sound(const char* name);
std::vector<std::string>*& hud_sound_trace();

class dynamic_log_t : public suicider::node_t,
                      public advancer::node_t,
                      public draw::has_children_t,
                      public pre_shared::enable_pre_shared_from_this<dynamic_log_t> {
 public:
  struct line_t {
    std::weak_ptr<void> keeper;
    double time = 2.0;
    double row;
    std::shared_ptr<widget::font_text_t> text;
    // Stores the row and places the text at (0, (row - 5) x 24) when it changed.
    void set_row(double value);
  };

  dynamic_log_t(const std::shared_ptr<dynamic_log_t>& self, core::core_t& core);
  ~dynamic_log_t() override;

  void push_line(const basic_string_t<char>& text, const std::weak_ptr<void>& keeper);
  void advance(const inputter::state_t& step) override;

  std::deque<std::unique_ptr<line_t>> lines;
  std::shared_ptr<widget::gradation_box_t> backdrop;
  core::core_t* core;

 private:
  void leave();
};

std::shared_ptr<dynamic_log_t> make_dynamic_log(core::core_t& core);

// Marks the nodes that own a menu (the review list and the message boxes).
class has_menu_t : public suicider::node_t {};

class stable_log_t : public has_menu_t,
                     public suicider::has_on_suicide,
                     public pre_shared::enable_pre_shared_from_this<stable_log_t> {
 public:
  stable_log_t(const std::shared_ptr<stable_log_t>& self, core::core_t& core, std::int32_t cursor,
               std::function<void()> on_close, const std::vector<log_entry_t>& history);
  ~stable_log_t() override;
  void on_suicide(bool by_owner) override;

  std::shared_ptr<widget::menu::menu_t> menu;
  std::function<void()> on_close;
};

std::shared_ptr<stable_log_t> make_stable_log(core::core_t& core, std::int32_t cursor, std::function<void()> on_close,
                                              const std::vector<log_entry_t>& history);

// The review list's title: the text formatted with the entry count when it
// holds exactly one integer conversion (and any "%%"), else as it stands.
std::string format_log_title(std::string_view title, std::size_t count);

// "<stamp>: <plain text>\r\n" per entry.
void write_log(std::ostream& out, const std::vector<log_entry_t>& history);

}  // namespace varune::Interface

/*
 * Keeps the battle's text log and shows it in two ways. show_log trims a text, stores it in the
 * pool and the history, copies it to the program log and pushes it to the live log, which is
 * created on demand. The live log holds up to five lines, lets them climb and fade in advance, and
 * removes itself once none is left. log_history sorts the history by stamp only after something
 * was added, and open_log_history builds a scrolling menu from it. Both displays register with the
 * scene while they are being constructed, which is why they are made through make_pre_shared.
 */
#include "interface/hud/battle_log.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <limits>
#include <ostream>
#include <string_view>

#include "battle/records/btText.h"
#include "interface/core/cockpit.h"
#include "interface/core/helpers.h"
#include "interface/core/implement.h"
#include "render/font.h"
#include "vlib/log_stream.h"
#include "vlib/scene_core.h"
#include "vlib/sound_table.h"
#include "widget/font_text.h"
#include "widget/list_menu.h"
#include "widget/shapes.h"

namespace varune::Interface {

using text_t = basic_string_t<char>;

// --- helpers ---

text_t trim_text(const text_t& text) {
  const std::string_view v = text.view();
  // Character starts and their white-space flags, in the game's code page.
  std::size_t first = v.size(), last = 0;
  // Walks forward by whole characters, since a trail byte 0x81 followed by '@' would look like the
  // wide space to a bytewise search. For " A " the kept range is first = 1 to last = 2. A lead
  // byte at the very end counts as a single, non-blank character.
  for (std::size_t i = 0; i < v.size();) {
    const auto c = static_cast<unsigned char>(v[i]);
    const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    const std::size_t n = lead && i + 1 < v.size() ? 2 : 1;
    const bool space = n == 2 ? (c == 0x81 && static_cast<unsigned char>(v[i + 1]) == 0x40)
                              : (c == ' ' || (c >= '\t' && c <= '\r'));
    if (!space) {
      if (first == v.size()) first = i;
      last = i + n;
    }
    i += n;
  }
  if (first == v.size()) return text_t();
  if (first == 0 && last == v.size()) return text;
  return text_t(v.substr(first, last - first));
}

std::vector<std::string>*& hud_sound_trace() {
  static std::vector<std::string>* trace = nullptr;
  return trace;
}

void play_hud_sound(const char* name) {
  if (std::vector<std::string>* trace = hud_sound_trace()) trace->push_back(name);
  sound::play(name, 1.0f, 0.0f);
}

std::string format_log_title(std::string_view title, std::size_t count) {
  // Exactly one integer conversion (flags, width, precision and an int
  // length allowed); "%%" stands for itself.
  int conversions = 0;
  // Only one int is passed to snprintf, so a title such as "%s", "%*d" or one with two conversions
  // would read arguments that aren't there. "Log (%d)" with 12 entries becomes "Log (12)".
  bool integer = true;
  for (std::size_t i = 0; i < title.size(); ++i) {
    if (title[i] != '%') continue;
    if (i + 1 < title.size() && title[i + 1] == '%') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < title.size() && std::string_view("-+ #0").find(title[j]) != std::string_view::npos) ++j;
    while (j < title.size() && std::isdigit(static_cast<unsigned char>(title[j]))) ++j;
    if (j < title.size() && title[j] == '.') {
      ++j;
      while (j < title.size() && std::isdigit(static_cast<unsigned char>(title[j]))) ++j;
    }
    ++conversions;
    // A '%' with nothing after it lands here too and makes the title come back unformatted.
    if (j >= title.size() || std::string_view("diuxXo").find(title[j]) == std::string_view::npos) integer = false;
    i = j;
  }
  if (conversions != 1 || !integer) return std::string(title);
  const std::string format(title);
  char buffer[1024];
  const int n = std::snprintf(buffer, sizeof buffer, format.c_str(), static_cast<int>(count));
  if (n < 0) return std::string(title);
  // snprintf returns the length it wanted, which may exceed the buffer, so the result is clipped
  // to the 1023 characters really written.
  return std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

void write_log(std::ostream& out, const std::vector<log_entry_t>& history) {
  std::vector<char> plain;
  for (const log_entry_t& entry : history) {
    const std::string_view v = entry.text.view();
    // The extra zero byte ends the text for the stream output below, which reads up to the first
    // zero.
    plain.assign(v.size() + 1, '\0');
    CopyTextNewlines(plain.data(), v.data(), v.data() + v.size(), 0x2000000);
    out << entry.stamp << ": " << plain.data() << "\r\n";
  }
}

// --- the live log ---

void dynamic_log_t::line_t::set_row(double value) {
  // Row 5 is the bottom row at y = 0 and row 1 lies at y = -96, measured from the log's origin at
  // y = 720.
  if (value == row) return;
  row = value;
  text->set_position(0.0f, static_cast<float>((row - 5.0) * 24.0));
}

dynamic_log_t::dynamic_log_t(const std::shared_ptr<dynamic_log_t>& self, core::core_t& scene)
    : draw::has_children_t(kLiveLogDrawOrder, 0.0f),
      enable_pre_shared_from_this(self),
      backdrop(std::make_shared<widget::gradation_box_t>(widget::rect_t{0.0f, -144.0f, 1280.0f, 0.0f}, 0,
                                                           0x80000000u, 0x00000000u, 1.0, 24.0f)),
      core(&scene) {
  scene.advance_list.add(std::shared_ptr<advancer::node_t>(self, static_cast<advancer::node_t*>(this)));
  scene.draw_list.add(std::shared_ptr<draw::node_t>(self, static_cast<draw::node_t*>(this)));
  suicider::container_t::adopt(scene.owned, std::shared_ptr<suicider::node_t>(self, static_cast<suicider::node_t*>(this)));
  transform = make_translation(0.0f, 720.0f);
  alpha = 0.0;
  add_child(backdrop);
}

dynamic_log_t::~dynamic_log_t() = default;

std::shared_ptr<dynamic_log_t> make_dynamic_log(core::core_t& core) {
  return pre_shared::make_pre_shared<dynamic_log_t>(core);
}

void dynamic_log_t::push_line(const text_t& text, const std::weak_ptr<void>& keeper) {
  // Goes from newest to oldest and frees row 5: the newest may be at row 4 at most, the next at 3.
  // Rows 4 and 5 become 3 and 4, while a line that is already higher stays put. Lines whose time
  // hasn't run out get a fresh 2 s; those already leaving aren't revived.
  double bound = 5.0;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    bound -= 1.0;
    line_t& line = **it;
    line.set_row(std::min(line.row, bound));
    if (line.time > 0.0) line.time = 2.0;
  }
  // Leaves the newest four, so the new line is the fifth at most. Older ones go even if their
  // keeper is alive.
  if (lines.size() >= 5) lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(lines.size() - 4));
  auto line = std::make_unique<line_t>();
  line->keeper = keeper;
  line->time = 2.0;
  // row has no default value; this one differs from 5.0, so set_row can't return early and does
  // place the text.
  line->row = std::numeric_limits<double>::lowest();
  line->text = std::make_shared<widget::font_text_t>(20u, D3DXVECTOR2{0.0f, 0.0f}, 0xFFFFFFFFu, 1.0);
  line->text->set_text(text.str());
  line->text->set_align(-1, 2);
  add_child(line->text);
  line->set_row(5.0);
  lines.push_back(std::move(line));
}

void dynamic_log_t::leave() { suicide(); }

void dynamic_log_t::advance(const inputter::state_t& step) {
  if (!step.running) return;
  if (lines.empty()) {
    leave();
    return;
  }
  const double dt = step.frame_time;
  if (dt > 0.0)
    for (auto& line : lines) line->time -= dt;
  int count = 0;
  double floor = 0.0;
  bool seen_active = false;
  double target = 0.0;
  float top = 0.0f;
  // Runs from the oldest line down. A line with time left or a living keeper stays where it is;
  // the others climb one row per second until they reach floor, just below the lines before them.
  // With no staying line above, floor is the number of survivors so far, so only the first can get
  // below row 1 and fade, and the next waits at row 1 until it is gone.
  for (auto it = lines.begin(); it != lines.end();) {
    line_t& line = **it;
    const float text_y = line.text->position().y;
    if (line.time > 0.0 || !line.keeper.expired()) {
      ++count;
      floor = line.row + 1.0;
      target = 1.0;
      seen_active = true;
      top = std::min(top, text_y);
      ++it;
      continue;
    }
    if (!seen_active) floor = count;
    line.set_row(std::max(floor, line.row - dt));
    float offset = 0.0f;
    if (line.row < 1.0) {
      const double a = std::min(1.0, line.text->alpha() - dt);
      if (a <= 0.0) {
        it = lines.erase(it);
        continue;
      }
      line.text->set_alpha(a);
      // The whole log stays opaque until its last fading line is below half alpha: a = 0.3 gives a
      // target of 0.6.
      target = std::max(target, std::min(1.0, 2.0 * a));
      // The fading line climbs 24 units while its alpha falls from 1 to 0; this offset cancels
      // that climb, so the backdrop's edge doesn't rise with it.
      offset = static_cast<float>((1.0 - a) * 24.0);
    } else {
      target = 1.0;
    }
    ++count;
    top = std::min(top, offset + line.text->position().y);
    if (seen_active) floor += 1.0;
    ++it;
  }
  if (lines.empty()) {
    leave();
    return;
  }
  // Fades in within 0.2 s and out within 0.5 s, stopping exactly at the target.
  if (alpha < target)
    alpha = std::min(target, alpha + 5.0 * dt);
  else if (alpha > target)
    alpha = std::max(target, alpha - 2.0 * dt);
  const float edge = std::min(-144.0f, top - 48.0f);
  backdrop->set_rect({0.0f, edge, 1280.0f, 0.0f});
}

// --- the review list ---

stable_log_t::stable_log_t(const std::shared_ptr<stable_log_t>& self, core::core_t& core, std::int32_t cursor,
                           std::function<void()> close, const std::vector<log_entry_t>& history)
    : enable_pre_shared_from_this(self), on_close(std::move(close)) {
  widget::menu::set_default_shadow_color(0xFF000000u);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  menu = std::make_shared<widget::menu::menu_t>(kLogHistoryInputOrder, 17, false, D3DXVECTOR2{nan, nan}, 850.0f, 20);
  draw::node_t& node = *menu;
  if (node.priority != kLogHistoryDrawOrder || node.depth != 1.0f) {
    node.priority = kLogHistoryDrawOrder;
    node.depth = 1.0f;
    ++draw::detail::container_t::change_counter();
  }
  const std::string title = format_log_title(bt_text_find(0, 18)->view(), history.size());
  {
    menu2::CMenu2Item row(menu->prefix + title, 0x1001A);
    row.SetColor(0xFFFFFFFFu);
    menu->add_item(std::move(row), menu2::CMenu2Item(), any::CAny());
  }
  for (const log_entry_t& entry : history) {
    menu2::CMenu2Item row(menu->prefix + entry.text.str(), 0);
    row.SetColor(0xFFFFFFFFu);
    menu->add_item(std::move(row), menu2::CMenu2Item(), any::CAny());
  }
  menu->line_spacing = 140;
  menu->line_height = 17 * 140 / 100;
  // Row 0 is the title, so row 1 is the first entry; it exists because open_log_history refuses an
  // empty history. Only the sign of cursor matters.
  if (cursor > 0) {
    menu->pending_row = 1;
    menu->grid->SetCursor({0, 1}, false);
  }
  menu->first_prepare = false;
  menu->grid->decideNoCell = true;
  menu->on_input = [](const inputter::state_t&, menu2::CMenu2& grid, menu2::Input_ID& code, bool& repeat,
                      bool& by_pointer) {
    // Up and down scroll the rows directly, and the code is cleared so that it isn't handled again
    // as a cursor move.
    if (code == menu2::Input_Up || code == menu2::Input_Down) {
      const int n = code == menu2::Input_Up ? -1 : 1;
      code = static_cast<menu2::Input_ID>(-1);
      grid.MoveRows(n, true);
      return true;
    }
    repeat = true;
    by_pointer = true;
    return false;
  };
  // The list owns the menu and the menu owns this callback, so a shared pointer here would form a
  // cycle and keep both alive.
  std::weak_ptr<stable_log_t> weak = self;
  menu->on_cancel = [weak](const inputter::state_t&, menu2::CMenu2Item*, const any::CAny*, bool) {
    play_hud_sound("se002");
    if (auto me = weak.lock()) me->suicide();
    return true;
  };
  core.draw_list.add(std::static_pointer_cast<draw::node_t>(menu));
  core.input_list.add(std::static_pointer_cast<inputter::node_t>(menu));
  suicider::container_t::adopt(core.owned, std::shared_ptr<suicider::node_t>(self, static_cast<suicider::node_t*>(this)));
}

stable_log_t::~stable_log_t() = default;

void stable_log_t::on_suicide(bool by_owner) {
  if (by_owner || !on_close) return;
  // Moved to a local and cleared before the call, so the callback runs at most once and stays
  // valid even if it drops the last reference to this list.
  const std::function<void()> call = std::move(on_close);
  on_close = nullptr;
  call();
}

std::shared_ptr<stable_log_t> make_stable_log(core::core_t& core, std::int32_t cursor, std::function<void()> on_close,
                                              const std::vector<log_entry_t>& history) {
  return pre_shared::make_pre_shared<stable_log_t>(core, cursor, std::move(on_close), history);
}

// --- the cockpit's log operations ---

void cockpit_t::show_log(std::uint64_t stamp, const text_t& text, const std::weak_ptr<void>& keeper) {
  const text_t trimmed = trim_text(text);
  // A blank text with a living keeper still goes on: it gets a live line, but no history entry.
  if (trimmed.empty() && keeper.expired()) return;
  if (!text_pool) text_pool = std::make_shared<log_text_pool_t>();
  if (!history) history = std::make_shared<log_history_t>();
  // For a repeated text, insert returns the element already stored; references to set elements
  // survive later insertions.
  const text_t& pooled = *text_pool->insert(trimmed).first;
  if (!pooled.empty()) {
    history->push_back({stamp, pooled});
    history_changed = true;
    // The line goes to the program's log too, in the frame it is shown.
    std::ostream& out = LOG::logstream();
    out << "battle log: ";
    write_log(out, {{stamp, pooled}});
    out.flush();
  }
  std::shared_ptr<dynamic_log_t> log = live_log.lock();
  if (!log) {
    log = make_dynamic_log(*core);
    live_log = log;
  }
  log->push_line(pooled, keeper);
}

const std::vector<log_entry_t>& cockpit_t::log_history() {
  if (!history) history = std::make_shared<log_history_t>();
  if (history_changed) {
    history_changed = false;
    // The stable sort keeps entries with equal stamps in the order they arrived.
    std::stable_sort(history->begin(), history->end(),
                     [](const log_entry_t& a, const log_entry_t& b) { return a.stamp < b.stamp; });
  }
  return *history;
}

std::weak_ptr<stable_log_t> cockpit_t::open_log_history(int cursor, std::function<void()> on_close) {
  const std::vector<log_entry_t>& entries = log_history();
  // With nothing to show, on_close is dropped without being called; the caller can tell by the
  // empty pointer.
  if (entries.empty()) return {};
  return make_stable_log(*core, cursor, std::move(on_close), entries);
}

}  // namespace varune::Interface

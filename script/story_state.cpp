/*
 * Holds the state the story scene shares: script variables, system flags, waits, replay answers,
 * message windows and their fonts. The accessors return function-local statics, so each object is
 * made on first use and lives until the program ends. Flags are read and written through
 * system_flag and set_system_flag, because some numbers stand for settings, skipping or the strict
 * wait instead of a cell. The window functions work on the same story object, and flag 19 decides
 * whether they treat the windows as a pair or one at a time.
 */
#include "script/story_state.h"

#include "data/saveload.h"
#include "platform/clock.h"
#include "platform/process.h"

#include <algorithm>
#include <cstring>

#include "platform/shell_settings.h"
#include "render/font_tables.h"

#include "platform/log.h"
#include "vlib/sjis.h"

namespace varune::story {

var_cell var_store::get(std::string_view name) const {
  const auto it = cells_.find(name);
  // A name that was never set reads as a default cell and is not added to the store.
  return it == cells_.end() ? var_cell{} : it->second;
}

void var_store::set(std::string_view name, var_cell cell) {
  const auto it = cells_.find(name);
  if (it != cells_.end()) {
    it->second = cell;
  } else {
    cells_.emplace(std::string(name), cell);
  }
}

void var_store::erase(std::string_view name) {
  const auto it = cells_.find(name);
  if (it != cells_.end()) cells_.erase(it);
}

// Keeps the names in the order they were added; a name already present is refused with false.
bool memory_var_names::add(std::string_view name) {
  if (contains(name)) return false;
  names_.emplace_back(name);
  return true;
}

bool memory_var_names::contains(std::string_view name) const {
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

void memory_var_names::add_defaults() {
  for (const char* name : {"SystemFlag", "CompleteFlag", "MazeClear", "MazeID"}) add(name);
}

variables_t& variables() {
  static variables_t v;
  return v;
}

// The length is bounded, so a face that fills the whole array without a terminator is still read
// correctly.
std::string_view font_desc_t::face() const { return {face_name, strnlen(face_name, sizeof face_name)}; }

void font_desc_t::set_face(std::string_view name) {
  // The cut respects Shift_JIS, so a two-byte character is not split. One byte is kept back for
  // the terminator, which the memset provides.
  const std::string_view cut = sjis::truncate_to(name, sizeof face_name - 1);
  std::memset(face_name, 0, sizeof face_name);
  std::memcpy(face_name, cut.data(), cut.size());
}

void wait_state_t::tick(double now, std::uint32_t elapsed_ms) {
  // Stops at 0 instead of wrapping: 30 ms left and 50 ms elapsed give 0.
  wait_ms = elapsed_ms >= wait_ms ? 0 : wait_ms - elapsed_ms;
  if (strict_deadline != 0 && now >= strict_deadline) {
    strict_deadline = 0;
    // State 0 means the wait ran its full time, while click and interrupt leave -1, which flag 22
    // reports. A deadline of 0 means none is set.
    strict_wait_state = 0;
  }
}

void wait_state_t::click() {
  if (strict_wait_state != 0 && strict_deadline != 0) {
    strict_deadline = 0;
    strict_wait_state = -1;
  }
}

// Unlike click, this also marks a strict wait that has no deadline.
void wait_state_t::interrupt() {
  strict_deadline = 0;
  if (strict_wait_state != 0) strict_wait_state = -1;
}

std::optional<answer_t> replay_state_t::next_answer() {
  // The position moves on even past the last answer, so reading after the end keeps returning
  // nullopt.
  const std::size_t at = read_pos++;
  if (at < answers.size()) return answers[at];
  return std::nullopt;
}

story_t& story() {
  static story_t s;
  // Loading (flag 0) and returning to the title (flag 2) start allowed,
  // saving (flag 1) not.
  static const bool initial_flags = [] {
    s.system_flags[0] = s.system_flags[2] = 1;
    return true;
  }();
  (void)initial_flags;
  return s;
}

int& script_busy_depth() {
  static int depth = 0;
  return depth;
}

std::vector<std::uint8_t> script_vars_block() {
  std::vector<data::script_variable_t> list;
  for (const auto& [name, cell] : variables().script.cells()) list.emplace_back(name, cell.bits);
  return data::build_script_chunk(list);
}

bool load_script_vars(const std::uint8_t* block, std::size_t size) {
  var_store& store = variables().script;
  // The store is emptied before parsing, so a block that cannot be read leaves no variables rather
  // than the old ones.
  store.clear();
  std::vector<data::script_variable_t> list;
  if (!data::parse_script_chunk(block, size, list)) return false;
  for (const auto& [name, bits] : list) store.set(name, var_cell{bits});
  return true;
}

system_flag_hooks_t& system_flag_hooks() {
  static system_flag_hooks_t hooks;
  return hooks;
}

namespace {

// Flags 9, 10 and 15 are the settings of those names, not cells of their own.
int* setting_flag(std::int32_t n) {
  switch (n) {
    case 9: return &AdvEffectEnable;
    case 10: return &MovieSkip;
    case 15: return &MsgSkipLowCancel;
    default: return nullptr;
  }
}

}  // namespace

// Flags 22 and 23 are derived from the wait and the skip mode, and the setting flags from their
// settings. Other numbers read their cell, and numbers outside 0 to 25 are false.
bool system_flag(std::int32_t n) {
  if (n == 22) return story().wait.strict_wait_state == -1;
  if (n == 23) return story().skip_mode;
  if (const int* setting = setting_flag(n)) return *setting == 1;
  return n >= 0 && n < 26 && story().system_flags[n] == 1;
}

void reset_system_flag(std::int32_t n) {
  if (n == 22) {
    if (story().wait.strict_wait_state == -1) story().wait.strict_wait_state = 0;
    return;
  }
  // Flags backed by a setting keep their value here, so a reset does not change the player's
  // settings.
  if (setting_flag(n)) return;
  if (n >= 0 && n < 26) story().system_flags[n] = 0;
}

bool set_system_flag(std::int32_t n, bool on) {
  // These numbers cannot be set from here. False is also the answer for a flag that was off, so
  // the result does not tell a refusal apart.
  if (n < 0 || n > 25 || n == 7 || n == 15 || n == 22) return false;
  story_t& s = story();
  if (n == 14 || n == 23) {
    // Skipping is switched by a toggle, so the hook is called just when the state differs; calling
    // it on an equal state would reverse it.
    if (system_flag(n) != on && system_flag_hooks().toggle_skip) system_flag_hooks().toggle_skip();
    return false;
  }
  if (int* setting = setting_flag(n)) {
    const bool was = *setting == 1;
    *setting = on ? 1 : 0;
    return was;
  }
  const bool was = s.system_flags[n] == 1;
  if (n == 5 && on) {
    system_flag_hooks_t& hooks = system_flag_hooks();
    if (hooks.backlog_open && hooks.backlog_open() && hooks.close_backlog) hooks.close_backlog();
  }
  s.system_flags[n] = on ? 1 : 0;
  if (n == 17) s.current_window = on ? 1 : 0;
  if (n == 16) GetFrameState().repeat = on ? 1 : 0;
  if (n == 21 && on) s.realtime_start = s.realtime_last = GetSeconds();
  if (n == 8 && on) {
    s.set_auto_mode(false);
    s.skip_mode = false;
    s.system_flags[14] = 0;
  }
  // Just a real change resets the windows; setting the flag to the value it has keeps their text
  // and layout.
  if (n == 19 && was != on) {
    for (message_window_t& w : s.windows) {
      w.show_state = 0;
      reset_window(w);
    }
  }
  return was;
}

void message_window_t::clear_layout() {
  window_x = window_y = marker_x = marker_y = name_x = name_y = text_x = text_y = 0;
  back_x = back_y = -1;
}

text_metrics_t text_metrics(std::int32_t width, std::int32_t height) {
  text_metrics_t m;
  // The smaller ratio wins, so the text fits both ways. At 1280 x 720 the scale is 1 and base,
  // line and pitch are 25, 27 and 39, each cut to a whole number before the next is derived.
  m.scale = std::min(width / 1280.0, height / 720.0);
  m.base = static_cast<std::int32_t>(25 * m.scale);
  m.line = static_cast<std::int32_t>(m.base * 1.1);
  m.pitch = static_cast<std::int32_t>(m.line * 1.45);
  return m;
}

void default_layout(message_window_t& w, int index, const text_metrics_t& m, const screen_rect_t& rect,
                    std::int32_t width, const std::optional<frame_point_t> (&points)[4]) {
  const std::int32_t L = m.line, P = m.pitch;
  const double S = m.scale;
  w.window_x = rect.left;
  // Window 0 stands on the bottom edge. With a line of 27 and a pitch of 39, another window gets
  // top + 156 + 19 + 81 - 13, which is top + 243. The positions below count from this y.
  w.window_y = index == 0 ? rect.bottom : rect.top + 4 * P + P / 2 + 3 * L - L / 2;
  const std::int32_t x = (width - 28 * L) / 2;
  w.marker_x = x + 29 * L;
  w.marker_y = static_cast<std::int32_t>(w.window_y - P / 2 + 2 * S);
  w.name_x = x;
  w.name_y = w.window_y - 4 * P - P / 2 + L / 2;
  w.text_x = x;
  w.text_y = w.window_y - 3 * P - P / 2;
  auto scaled = [S](std::int16_t v) { return static_cast<std::int32_t>(v * S); };
  // A point given by the frame replaces the default, scaled and measured from window_y. Without
  // points[3], back_x and back_y keep what they held, which is -1 after clear_layout.
  if (points[0]) {
    w.marker_x = scaled(points[0]->x) + rect.left;
    w.marker_y = scaled(points[0]->y) + w.window_y;
  }
  if (points[1]) {
    w.name_x = scaled(points[1]->x);
    w.name_y = scaled(points[1]->y) - L / 2 + w.window_y;
  }
  if (points[2]) {
    w.text_x = scaled(points[2]->x);
    w.text_y = scaled(points[2]->y) + w.window_y;
  }
  if (points[3]) {
    w.back_x = scaled(points[3]->x) + rect.left;
    w.back_y = scaled(points[3]->y) + w.window_y;
  }
}

font_desc_t builtin_message_font() {
  static_assert(sizeof(D3DFontDesc) == sizeof(font_desc_t), "the same record");
  const D3DFontDesc d = DefaultMessageFontDesc();
  font_desc_t f;
  // The bytes are copied straight across, which needs both records to have the same layout; the
  // assertion above checks their size. The last face byte is zeroed in case the name fills the
  // field.
  std::memcpy(static_cast<void*>(&f), &d, sizeof f);
  f.face_name[sizeof f.face_name - 1] = '\0';
  return f;
}

font_desc_t message_font_setting() {
  story_t& s = story();
  return s.message_font ? *s.message_font : builtin_message_font();
}

void set_message_font(const font_desc_t& font) {
  story_t& s = story();
  s.message_font = font;
  s.message_font->face_name[sizeof font.face_name - 1] = '\0';
  // The face goes over; size, weight and style stay the script's.
  for (message_window_t& w : s.windows) {
    if (!w.font_follows_setting) continue;
    std::memcpy(w.font.face_name, s.message_font->face_name, sizeof w.font.face_name);
    w.font.char_set = font.char_set;
    w.font.pitch_and_family = font.pitch_and_family;
    w.font.quality = font.quality;
    w.font.offset_ratio = font.offset_ratio;
    w.font.render_mode = font.render_mode;
  }
}

// Puts text, layout and font back to their defaults but leaves show_state alone, so a caller that
// wants the window hidden sets that itself.
void reset_window(message_window_t& w) {
  w.frame_name.clear();
  w.back_name.clear();
  w.name.clear();
  w.lines.clear();
  w.name_texture.reset();
  w.clear_layout();
  w.font = message_font_setting();
  w.font.height = static_cast<std::int32_t>(story().base_text_size * 1.1);
  w.text_colour = 0xFFFFFFFF;
  w.font_follows_setting = 1;
  w.line_count = -1;
}

void hide_windows(bool immediate) {
  story_t& s = story();
  if (s.system_flags[19] == 1) {
    const bool current_shown = s.window().shown();
    for (message_window_t& w : s.windows) {
      if (current_shown) {
        // State 1 marks a window that was showing, so show_window can bring it back as 2. If the
        // current window is already hidden, the marks of an earlier hide are kept, and a second
        // hide does not lose them.
        w.show_state = w.show_state == 2 ? 1 : 0;
      } else if (w.show_state == 2) {
        w.show_state = 1;
      }
    }
  } else {
    for (message_window_t& w : s.windows) w.show_state = 0;
  }
  s.window_fade_time = (immediate || AdvEffectEnable == 0) ? 0.0 : 0.2;
}

void show_window(bool now) {
  story_t& s = story();
  const bool two = s.system_flags[19] == 1;
  for (message_window_t& w : s.windows) {
    // With flag 19 on, the marked windows return together with the current one; otherwise the
    // marks are dropped and just the current window shows.
    if (w.show_state == 1) w.show_state = two ? 2 : 0;
  }
  s.window().show_state = 2;
  s.window_fade_time = (now || AdvEffectEnable == 0) ? 0.0 : 0.2;
}

std::uint32_t page_wait_millis(std::uint32_t r, double seconds) {
  if (!(seconds > 0)) return r;
  const double ms = r + seconds * 1000.0;
  // 500 ms and 1.5 s give 2000. A sum beyond 32 bits becomes the largest value, since casting it
  // would be undefined.
  return ms >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(ms);
}

}  // namespace varune::story

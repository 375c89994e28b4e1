#pragma once
// Plain state records of the story scene that the script functions read and
// write: the script variable store, the global variable store and the list
// of memory variable names. The story scene adopts these records; it does not
// keep copies of its own.
#include <bit>
#include <functional>
#include <cstdint>
#include <map>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class D3DTexture;

#include "script/story_runs.h"

namespace varune::story {

static_assert(std::endian::native == std::endian::little, "variable cells are kept in little-endian byte order");

// An 8-byte variable cell, read as one int32 (bytes 0-3), as two int32
// (bytes 0-3 and 4-7) or as one double (all eight). The readings are
// reinterpretations of the same bytes, not conversions.
struct var_cell {
  std::uint64_t bits = 0;

  static constexpr var_cell of_int(std::int32_t v) { return {static_cast<std::uint32_t>(v)}; }
  static constexpr var_cell of_pair(std::int32_t first, std::int32_t second) {
    return {static_cast<std::uint32_t>(first) | (std::uint64_t{static_cast<std::uint32_t>(second)} << 32)};
  }
  static constexpr var_cell of_double(double d) { return {std::bit_cast<std::uint64_t>(d)}; }

  constexpr std::int32_t as_int() const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)); }
  constexpr std::int32_t second() const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32)); }
  constexpr double as_double() const { return std::bit_cast<double>(bits); }

  bool operator==(const var_cell&) const = default;
};

// Named cells; names compare byte by byte (case-sensitive). An absent name
// reads as 0 in every form.
class var_store {
 public:
  using map_type = std::map<std::string, var_cell, std::less<>>;

  var_cell get(std::string_view name) const;
  std::int32_t get_int(std::string_view name) const { return get(name).as_int(); }
  std::pair<std::int32_t, std::int32_t> get_pair(std::string_view name) const {
    const var_cell c = get(name);
    return {c.as_int(), c.second()};
  }
  double get_double(std::string_view name) const { return get(name).as_double(); }

  // Creates the variable when needed.
  void set(std::string_view name, var_cell cell);
  void set_int(std::string_view name, std::int32_t v) { set(name, var_cell::of_int(v)); }
  void set_pair(std::string_view name, std::int32_t first, std::int32_t second) {
    set(name, var_cell::of_pair(first, second));
  }
  void set_double(std::string_view name, double d) { set(name, var_cell::of_double(d)); }

  bool has(std::string_view name) const { return cells_.find(name) != cells_.end(); }
  void erase(std::string_view name);
  void clear() { cells_.clear(); }

  // In name order (for saves and the variable dump).
  const map_type& cells() const { return cells_; }

 private:
  map_type cells_;
};

// Names of the memory variables, whose values the system data keeps across
// games; no duplicates, in the order added. Made with the four names that
// every script initialisation puts there.
class memory_var_names {
 public:
  memory_var_names() { add_defaults(); }
  // Appends unless present; true when it was appended.
  bool add(std::string_view name);
  bool contains(std::string_view name) const;
  // "SystemFlag", "CompleteFlag", "MazeClear", "MazeID".
  void add_defaults();
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<std::string> names_;
};

// The script variables as the "SCR " block of saves: written in name
// order, and read back in place of the store (emptied first; false, with
// the store left empty, for another magic or a damaged block).
std::vector<std::uint8_t> script_vars_block();
bool load_script_vars(const std::uint8_t* block, std::size_t size);

struct variables_t {
  var_store script;  // saved with the game
  var_store global;  // the second store of the same form
  memory_var_names memory;
};

// The program-wide records (main thread only).
variables_t& variables();

// ---------------------------------------------------------------------------
// The story scene's state that the story-script functions change.

// A font description as the message window keeps it: the LOGFONTA, the
// vertical offset ratio of the face and the render mode (the same layout as
// the renderer's D3DFontDesc).
struct font_desc_t {
  std::int32_t height = 0, width = 0, escapement = 0, orientation = 0, weight = 400;
  std::uint8_t italic = 0, underline = 0, strike_out = 0, char_set = 0;
  std::uint8_t out_precision = 0, clip_precision = 0, quality = 0, pitch_and_family = 0;
  char face_name[32] = {};
  float offset_ratio = 0;
  std::int32_t render_mode = 0;

  std::string_view face() const;
  // Cut at 31 bytes without splitting a double-byte character.
  void set_face(std::string_view name);
};

// One of the two message windows.
struct message_window_t {
  // The frame skin (empty: "message", "*": none) and the picture under the
  // text (empty: "MsgBack.png", "*": none).
  std::string frame_name, back_name;
  // The fill of the texture holding the drawn name; none without a texture.
  std::optional<std::uint32_t> name_texture;
  // The layout on the back buffer; text_y 0: not computed yet. back_x and
  // back_y below 0: the default place.
  std::int32_t window_x = 0, window_y = 0;
  std::int32_t marker_x = 0, marker_y = 0;
  std::int32_t name_x = 0, name_y = 0;
  std::int32_t text_x = 0, text_y = 0;
  std::int32_t back_x = -1, back_y = -1;
  font_desc_t font;
  std::uint32_t text_colour = 0xFFFFFFFF;
  std::uint8_t font_follows_setting = 1;
  // 0 hidden, 1 hidden until shown again (two-window mode), 2 shown.
  std::int32_t show_state = 0;
  std::vector<std::string> lines;
  std::int32_t line_count = -1;  // lines of the page; -1: a new, empty page
  std::string name;

  bool shown() const { return show_state == 2; }
  void clear_layout();
};

// The pause of the script between its commands.
struct wait_state_t {
  std::uint32_t wait_ms = 0;
  double strict_deadline = 0;  // on the GetSeconds clock; 0 none
  std::int32_t strict_wait_state = 0;  // 0 runs out, 1 a click may end it, -1 ended by a click
  double skipped_seconds = 0;

  // Whether the script stays paused at `now`.
  bool paused(double now) const { return wait_ms != 0 || (strict_deadline != 0 && now < strict_deadline); }
  // A frame: counts the plain wait down and ends a strict wait whose time
  // has come.
  void tick(double now, std::uint32_t elapsed_ms);
  // A click of the player.
  void click();
  // A new page or voice ends a strict wait.
  void interrupt();
};

// A recorded choice answer.
struct answer_t {
  std::int32_t result = 0;
  std::int32_t code = 0;
  bool operator==(const answer_t&) const = default;
};

// The silent run of a script up to a save point.
struct replay_state_t {
  bool replaying = false;
  bool stop_replay_at_choice = false;
  bool replay_interrupted = false;
  std::vector<answer_t> answers;  // recorded since the save point
  std::size_t read_pos = 0;

  // The next recorded answer while replaying (the position advances also
  // when none is left).
  std::optional<answer_t> next_answer();
};

// An item of the choice menu.
struct choice_item_t {
  std::string text;  // as shown
  std::int32_t value = 0;
  std::uint32_t flags = 0;  // 8: the cursor steps over it, 4, 16
  std::uint32_t colour = 0xFFFFFFFF;
  std::optional<std::string> extra;
};

// The choice menu under construction.
struct choice_menu_t {
  std::vector<choice_item_t> items;
  std::string function_name;  // called on the menu's event 14; empty none
  std::map<int, std::size_t> keys;  // key code -> item
  bool cancel = false;
  std::int32_t id = 0;
  std::int32_t cursor = 0;  // where the cursor starts once shown
};

// A sprite or picture layer that acts as a link of a link choice.
struct link_t {
  std::string name;  // the layer's
  std::int32_t value = 0;  // what the link stands for ("Code" when picked)
  // Animation names by state: 0 idle, 1 hovered, 2 picked, 3 turning
  // hovered, 4 turning idle (the states given, in order).
  std::vector<std::string> state_animations;
};

// A queued Rig2D interaction command.
struct rig2d_command_t {
  static constexpr std::int32_t eyes = 1, touch = 2, free = 3;
  std::string model;
  std::int32_t kind = 0;
  double timer = 0;
  double interval = 0;
  std::string area, motion, voices;  // at most 31 bytes each
};

// The thumbnail of a save.
struct snapshot_state_t {
  bool pending = false;
  // A page asked for a snapshot of its own picture: taken at the end of
  // the next frame in which the story scene draws as the top screen.
  bool page_pending = false;
  // The story scene drew as the top screen in this frame.
  bool story_drawn = false;
  // The last request found DisableSavePoint clear: the current page is a
  // save point (so it starts set).
  bool requested = true;
  // Holds snapshots back: requests take none while it is set, and the next
  // readiness check fails and clears it (set at start).
  std::int32_t hold = 1;
  std::string pending_text;  // the save caption: the lines laid out since the last snapshot
  std::string text;
  // A snapshot was taken since the last laid-out line: the next line starts
  // the caption again.
  bool new_save_point = false;
  // The last preparation found the screen still.
  bool ready = false;
  // The published snapshot (one reference, owned by the story scene) and
  // the ThumbnailMosaic state it was taken with.
  D3DTexture* texture = nullptr;
  bool mosaic = false;
};

struct story_t {
  message_window_t windows[2];
  std::int32_t current_window = 0;
  message_window_t& window() { return windows[current_window == 1 ? 1 : 0]; }

  // Read modes: the SKIP mode runs; the indicator's shown bit.
  bool skip_mode = false;
  bool indicator_shown = false;
  // Skipping is in effect in this frame (system flag 14).
  bool skip_active = false;
  // System flag 3.
  bool auto_mode() const { return system_flags[3] == 1; }
  void set_auto_mode(bool on) { system_flags[3] = on ? 1 : 0; }

  // The scene process's waits and input state.
  std::int32_t page_wait = 0;            // waiting for the player (or auto, skip)
  std::int32_t page_wait_from_page = 0;  // set with page_wait by _page
  std::int32_t auto_wait_armed = 0;      // the interval of the running auto wait
  double page_hold_time = 0;             // seconds a completed reveal holds
  double curtain_time = 0;
  std::int32_t curtain_closed = 0;  // 1 while the curtain is closed or closing
  std::int32_t link_busy = 0;
  double input_guard_time = 0;  // input swallowed while above 0
  double wheel_guard_time = 0;  // the wheel does not advance while above 0
  std::int32_t wheel_accumulator = 0;
  bool input_latch = false;  // input ignored until everything is released
  bool stick_armed = false;
  bool cancel_latch = false;
  bool deferred_advance = false;
  std::uint32_t elapsed_ms = 0;
  bool restart_requested = false;
  std::int32_t indicator_flags = 0;  // bit 0 build tried, bit 1 visible
  // The key emulated from the pad while links take input.
  std::int16_t pad_key = 0;
  double pad_repeat_time = 0;
  bool pad_key_fresh = true;
  double window_fade_time = 0;       // the message windows' fade

  wait_state_t wait;
  replay_state_t replay;
  std::int32_t page_counter = 0;     // since the save point
  std::int32_t replay_target = 0;  // the replay ends when page_counter reaches it
  bool save_point_unlabelled = true;
  std::string save_point_label;  // of the last save point, at most 63 bytes
  char save_label[64] = {};     // the save-header label (shared with saves)

  std::optional<choice_menu_t> menu;
  std::int32_t remembered_cursor = -1;
  // The link choice: its links, whether it runs and can be cancelled, the
  // link that cancelling picks (none: empty), the hovered link (-1 none)
  // and the wheel movement not yet turned into arrow keys.
  std::vector<link_t> links;
  std::int32_t link_mode = 0;
  bool link_cancellable = false;
  std::string cancel_link_name;
  std::int32_t selected_link = -1;
  std::int32_t link_wheel = 0;

  std::string last_layer_name;
  std::uint32_t background_colour = 0xFF000000;
  std::int32_t sprite_counter = 0;
  // The items _effect gathers until it hands them to a layer.
  run_items_t pending_run_items;
  bool loading = false;

  std::vector<rig2d_command_t> rig2d_commands;
  double rig2d_speed = 1.0;

  snapshot_state_t snapshot;
  // System flags 0 to 25; 22 reads the strict wait instead.
  std::int32_t system_flags[26] = {};

  // The shell's base text size: (int)(min(client w / 1280, h / 720) x 25).
  std::int32_t base_text_size = 25;
  // The message-font setting; none: the built-in base font.
  std::optional<font_desc_t> message_font;

  // Text layout the script sets: the draw time, the draw point
  // (kUnsetPoint: not set) and the column count.
  static constexpr std::int32_t kUnsetPoint = 2147483647;
  double text_draw_time = -1.0;
  std::int32_t text_draw_x = kUnsetPoint;
  std::int32_t text_draw_y = kUnsetPoint;
  std::int32_t text_columns = 28;
  // The choice menu's position (fractions of the screen) and ARGB colour.
  float menu_x = 0.5f;
  float menu_y = 0.5f;
  std::uint32_t menu_colour = 0xFFFFFFFF;
  // The three options of the cursor on the Enter key.
  bool enter_cursor[3] = {true, false, false};
  // Play was entered from the start script.
  bool from_start_script = false;
  // While set, _Message shows nothing.
  bool messages_suppressed = false;
  // The current page has not been read before (skipping it needs
  // "MsgSkipUnseen"); each page sets it from its read mark.
  std::int32_t unread_page = 1;
  // System flag 21's clock: set to GetSeconds when the flag is set.
  double realtime_start = 0;
  double realtime_last = 0;
  // Read marks: the page marks changed since they were written; the
  // current page's number (-1 after a reset).
  std::int32_t page_marks_dirty = 0;
  std::int32_t current_page = -1;
};

// The program-wide story state (main thread only).
story_t& story();

// The story scene's busy depth: while it is non-zero (a camp is running the
// story's update beneath itself) the story scene leaves its own per-frame
// input alone.
int& script_busy_depth();

// Layout quantities of story text for a back buffer: S, the display scale
// min(w / 1280, h / 720); B = int(25 S); L = int(B x 1.1), the default font
// height; P = int(L x 1.45), the line pitch (double precision, truncated in
// exactly these places).
struct text_metrics_t {
  double scale = 1.0;
  std::int32_t base = 25, line = 27, pitch = 39;
};
text_metrics_t text_metrics(std::int32_t width, std::int32_t height);

// The logical screen's rectangle on the back buffer.
struct screen_rect_t {
  std::int32_t left = 0, top = 0, right = 1280, bottom = 720;
};
// A frame point in sprite pixels.
struct frame_point_t {
  std::int16_t x = 0, y = 0;
};
// The default layout of window `index` (0 lower, 1 upper) on a back buffer
// `width` wide; each of the frame's first four user points that exists
// replaces its pair (marker, name, text, background).
void default_layout(message_window_t& w, int index, const text_metrics_t& m, const screen_rect_t& rect,
                    std::int32_t width, const std::optional<frame_point_t> (&points)[4]);

// The built-in message font, and the message-font setting (the built-in
// one while none is set).
font_desc_t builtin_message_font();
font_desc_t message_font_setting();
// The player chose a message font: it becomes the setting, and each window
// that follows the setting takes its face (the next page is laid out with
// it).
void set_message_font(const font_desc_t& font);
// A window back to its start: names, lines, layout, font (the setting with
// height L), colour; line_count -1. The show state stays.
void reset_window(message_window_t& w);
// Hides the message windows; the fade takes 0.2 s unless immediate or the
// scene effects are off.
void hide_windows(bool immediate);
// Shows the current window (and, in two-window mode, the one hidden with it);
// `now`: without a fade.
void show_window(bool now);
// _page's wait in milliseconds: r + seconds x 1000, in [0, 2^32 - 1]; NaN
// and non-positive seconds give r.
std::uint32_t page_wait_millis(std::uint32_t r, double seconds);

// What setting a system flag reaches above the script host: the backlog
// view (flag 5 closes an open view) and the player's skip switch (flags 14
// and 23). Installed by the story scene.
struct system_flag_hooks_t {
  std::function<bool()> backlog_open;
  std::function<void()> close_backlog;
  std::function<void()> toggle_skip;
};
system_flag_hooks_t& system_flag_hooks();

// System flag n is on: its value is 1 (22: a strict wait ended by a click;
// 23: the skip switch).
bool system_flag(std::int32_t n);
// 22 clears the strict wait's mark.
void reset_system_flag(std::int32_t n);
// Stores the flag and answers whether it was on before; 14 (skipping in
// effect) and 23 (the skip switch) work the skip switch as the player does
// when they differ from `on`, and answer false; 7, 15, 22 and ids outside
// 0..25 cannot be set and answer false.
bool set_system_flag(std::int32_t n, bool on);

}  // namespace varune::story

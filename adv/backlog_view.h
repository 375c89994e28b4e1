#pragma once
// The backlog view over the story scene: the player opens it with the wheel,
// the cursor keys or the pad, reads the backlog four messages at a time,
// moves a hilight band over them and replays their voices with a click.
// While it is open the message windows, the click-wait indicator and the
// legacy menus step aside and the read modes stop; closing brings them back.
#include <climits>
#include <cstdint>
#include <vector>

#include "script/story_backlog.h"

struct D3DFont;
class CMenu;

namespace varune::adv {

struct backlog_rect_t {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool contains(std::int32_t x, std::int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The up and down buttons at the right edge.
struct backlog_arrow_button_t {
  bool visible = false;
  bool is_up = false;
  backlog_rect_t hit;
};

// The scroll bar's thumb on its track.
struct backlog_scroll_bar_t {
  bool visible = false;
  backlog_rect_t thumb, thumb_base, track;
  std::int32_t position = 0;
  std::int32_t range = -1;  // -1: not built
  std::int32_t track_top = 0, track_height = 0;
  std::int32_t drag_start = INT_MAX;  // INT_MAX: not dragging
  std::int32_t drag_origin = 0, drag_offset = 0;
  std::int32_t thumb_y = 0;

  bool dragging() const { return drag_start != INT_MAX; }
  void place_thumb();
};

struct backlog_view_t {
  std::int32_t top = 0;  // position of the entry in row 0
  const story::backlog_entry_t* rows[4] = {};
  backlog_arrow_button_t up, down;
  backlog_scroll_bar_t bar;
  bool open = true;
  std::int32_t cursor = -1;
  bool hilight_dirty = true;
  bool rendered = false;
  std::int32_t last_mouse_x = INT_MAX, last_mouse_y = INT_MAX;
  std::vector<CMenu*> suspended_menus;
  double fade = 0;
  bool was_shown[2] = {};
  bool indicator_was_visible = false;
};

// The view (null when none exists; a closed view exists while it fades).
backlog_view_t* backlog_view();
bool is_view_open();
// Open, and no system menu.
bool is_view_open_for_input();
bool row_present(int row);
bool row_has_playable_voice(int row);

void open_view(bool from_start);
void close_view();
// kind 0 cursor, 1 one entry, 2 page, 3 to the end.
bool scroll_up(int kind);
bool scroll_down(int kind);
bool scroll_to(std::int32_t position);
// Fills the rows from `top` (fewer than four entries sit at the bottom);
// the last filled row.
int fill_rows();
void refresh_scroll_widgets();
// The frame's input with the cursor point; true when it consumed the
// frame's input. While the view is open, dt becomes the smallest positive
// double so the scene behind stands still.
bool backlog_handle_input(int x, int y, double& dt, bool consumed);
// Plays the voices of the cursor row again.
void replay_cursor_voices();
// Draws the view (each frame while it exists); destroys it at the end of
// its closing fade.
void draw_view();
// The drawing of an existing view (adv/backlog_draw.cpp).
void draw_backlog_view(const backlog_view_t& view);
// Releases the font the drawing keeps.
void release_backlog_draw();
// The view goes at once (the end of the story).
void destroy_view();

// The fonts of old entries the view draws with, most recently used kept.
struct backlog_font_entry_t {
  D3DFont* font = nullptr;
  double last_use = 0;
};
std::vector<backlog_font_entry_t>& backlog_font_cache();
// Releases every cached font.
void backlog_font_cache_clear();
// While five or more fonts are cached, the least recently used goes.
void backlog_font_cache_trim();

// The layout of the rows on the screen: the top of the screen rectangle,
// the height of one row.
struct backlog_layout_t {
  backlog_rect_t screen;
  std::int32_t band = 0;
};
backlog_layout_t backlog_layout();

}  // namespace varune::adv

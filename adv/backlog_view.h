#pragma once
// The backlog view over the story scene: the player opens it with the wheel,
// the cursor keys or the pad, reads the backlog four messages at a time,
// moves a hilight band over them and replays their voices with a click.
// While it is open the message windows, the click-wait indicator and the
// legacy menus step aside and the read modes stop; closing brings them back.
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "script/story_backlog.h"
#include "script/story_layout.h"

class D3DFont;
class CMenu;
class D3DTexture;
class ISprite;

namespace varune::adv {

struct backlog_rect_t {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool contains(std::int32_t x, std::int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The picture "frame4" the scroll widgets are cut from: its lower half
// holds the arrows (down left, up right), its upper half the thumb (the
// caps left, the middle right).
std::shared_ptr<D3DTexture> backlog_widget_picture();
// The picture's size in pixels (not the texture's).
void backlog_picture_size(const D3DTexture& picture, std::int32_t* w, std::int32_t* h);

// The up and down buttons at the right edge.
struct backlog_arrow_button_t {
  bool visible = false;
  std::shared_ptr<D3DTexture> plane;
  bool is_up = false;
  backlog_rect_t hit;

  // The first time it shows, the picture is loaded; without it the button
  // stays hidden.
  void set_visible(bool flag);
  bool hits(std::int32_t x, std::int32_t y) const { return visible && plane && hit.contains(x, y); }
};

// The scroll bar's thumb on its track.
struct backlog_scroll_bar_t {
  bool visible = false;
  std::shared_ptr<D3DTexture> top_cap, middle, bottom_cap;  // one picture
  backlog_rect_t thumb, thumb_base, track;
  std::int32_t position = 0;
  std::int32_t range = -1;  // -1: not built
  std::int32_t track_top = 0, track_height = 0;
  std::int32_t drag_start = INT_MAX;  // INT_MAX: not dragging
  std::int32_t drag_origin = 0, drag_offset = 0;
  std::int32_t thumb_y = 0;

  bool dragging() const { return drag_start != INT_MAX; }
  void place_thumb();
  // Builds the thumb again when the range changed, then moves it to the
  // position; `right` and `top`, `bottom` are the screen rectangle's.
  void set(std::int32_t position, std::int32_t range, std::int32_t right, std::int32_t top, std::int32_t bottom);
  void release();
};

// The voice mark of a row: the sprite "voice" playing "VOICE".
struct backlog_sprite_deleter_t {
  void operator()(ISprite* sprite) const;
};
using backlog_sprite_t = std::unique_ptr<ISprite, backlog_sprite_deleter_t>;

struct backlog_view_t {
  std::int32_t top = 0;  // position of the entry in row 0
  const story::backlog_entry_t* rows[4] = {};
  backlog_sprite_t voice_marks[4];
  backlog_arrow_button_t up, down;
  backlog_scroll_bar_t bar;
  bool open = true;
  std::int32_t cursor = -1;
  bool hilight_dirty = true;
  backlog_rect_t hilight_band;  // where the band was placed last
  // "BACK MSG MESSAGE": the screen rectangle with the darkened scene and the
  // rows, rendered once after each refill; null when it cannot be made
  // (the rows are then drawn every frame).
  D3DTexture* text_plane = nullptr;
  std::uint64_t text_plane_generation = 0;  // of the texture list
  backlog_rect_t text_plane_screen;         // the screen rectangle it was made for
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
void draw_backlog_view(backlog_view_t& view);
// The view's text plane: made on a device in the back buffer's format,
// released with the view.
void make_text_plane(backlog_view_t& view);
void release_text_plane(backlog_view_t& view);
// Whether the sprite file "voice" exists (looked up once per run).
bool voice_sprite_exists();
void reset_voice_sprite_lookup();
// Releases the font the drawing keeps.
void release_backlog_draw();
// The view goes at once (the end of the story).
void destroy_view();

// The fonts of old entries the view draws with, most recently used kept.
struct backlog_font_entry_t {
  std::shared_ptr<const story::layout_font_t> font;
  double last_use = 0;
  story::font_desc_t desc;
};
// Two descriptions name the same font when scale, quality, height, weight,
// italic, underline, strike-out and face agree; a height of 0 in `d`
// stands for `window_height`.
bool backlog_font_match(const story::font_desc_t& a, const story::font_desc_t& d, std::int32_t window_height);
// The first cached font matching `d` (its use time renewed), else the
// window font when it matches, else none.
std::shared_ptr<const story::layout_font_t> backlog_font_find(const story::font_desc_t& d);
// The entry's font: found, or made and cached; the window font for an
// entry without a face or when none can be made.
std::shared_ptr<const story::layout_font_t> backlog_entry_font(const story::backlog_entry_t& entry);
// The current window's font, as the view draws with it.
std::shared_ptr<const story::layout_font_t> backlog_window_font();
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

#pragma once
// The message windows' skins: the frame sprite of each window (file
// "message" unless the script names another, "*" none) whose user points
// place the marker, name, text and background, the eight button sprites
// copied from window 0's frame with their bar that slides in and out, the
// buttons' mouse and key input, and the click-wait indicator's sprite
// (sprite\EnterCursor).
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "script/story_state.h"

class ISprite;
class D3DTexture;

namespace varune::adv {

// The back buffer and the logical screen on it, with S, L and P.
struct screen_t {
  std::int32_t width = 1280, height = 720;
  story::text_metrics_t m;
  std::int32_t left = 0, top = 0, right = 1280, bottom = 720;
};
screen_t current_screen();

// A screen rectangle; left 0x7FFFFFFF while not measured.
struct bar_rect_t {
  std::int32_t left = 0x7FFFFFFF, top = 0, right = 0, bottom = 0;
  bool known() const { return left != 0x7FFFFFFF; }
  bool holds(std::int32_t x, std::int32_t y) const { return known() && x >= left && x < right && y >= top && y < bottom; }
  std::int32_t centre_x() const { return left + (right - left) / 2; }
  std::int32_t centre_y() const { return top + (bottom - top) / 2; }
};

struct message_frame_t {
  std::array<ISprite*, 2> frame{};  // per window; null: none
  std::array<ISprite*, 8> buttons{};
  std::array<bar_rect_t, 8> rects{};
  bar_rect_t bar, hot_zone;
  // 0 not decided, 1 up, 2 down, -1 right, -2 left.
  std::int32_t side = 0;
  double progress = 0;  // 0 hidden … 1 shown
  // From window 0's layout: the bar split line and the choice anchor line.
  std::int32_t split_line = 0, choice_anchor = 0;
  // Whether "message" and the enter cursor exist (decided once per run).
  std::int8_t message_exists = -1, cursor_exists = -1;
  // 0 none, 1 the pointer is hidden (keys), 2 it glides to a target.
  std::int32_t cursor_mode = 1;
};
message_frame_t& message_frame();

// A window's face picture: the picture "face\<name>" of the picture folder,
// mirrored when it stands on the right (system flag 18 when it was set).
struct face_t {
  D3DTexture* texture = nullptr;
  std::int32_t side = 0;  // 0 left, else right
  std::int32_t width = 0, height = 0;  // the picture's pixels
};
std::array<face_t, 2>& faces();
// Drops the current window's face; a name not beginning with "*" loads the
// new one.
void set_face(std::optional<std::string_view> name);
bool face_on_right();
void release_faces();
// Where a face stands at fade f (0 shown … 1 gone): its bottom edge on the
// window's line, its outer edge at the screen's edge pushed out by
// width × f × S.
struct face_place_t {
  float left = 0, top = 0, right = 0, bottom = 0;
  std::uint8_t alpha = 0;
};
face_place_t face_place(const face_t& face, std::int32_t window_y, double f, const screen_t& sc);
void draw_face(int window, double f);

// Loads the frame and layout of the current window when missing; true when
// it has a frame.
bool build_frame();
// Destroys both frames and the buttons (_frame, a reset); the layout is
// cleared by the caller.
void release_frames();
// Everything, the indicator sprite too (story end).
void release_message_frame();

// The buttons' animations from their states and enabled bytes.
void refresh_button_sprites();
// Measures the buttons and the bar, decides the slide side.
void measure_bar();
// Places the button sprites from the progress.
void place_bar();
// The auto-hide slide with the pointer (client pixels; INT_MIN none); the
// skins' animations advance by dt.
void bar_step(std::int32_t x, std::int32_t y, double dt);
// The window waits for the player: shown, text laid out, no fade, no
// backlog view.
bool window_waits();
// OVER/ENABLE from the pointer; the index under it or 8.
int hover_buttons(bool moved, bool force, std::int32_t x, std::int32_t y);
// The spot beside the button under (x, y), when one is there.
bool button_under_point(std::int32_t x, std::int32_t y, std::int32_t* out_x, std::int32_t* out_y);

// The frame's input as the buttons read it.
struct bar_input_t {
  bool taken = false;  // the frame's input is taken already
  std::int32_t x = 0, y = 0;  // the pointer (client pixels)
  bool left = false, right = false, confirm = false, cancel = false;  // keys, before the repeat
  bool mouse_down = false;  // button 0 went down in this poll
  bool mouse_held = false;
  double dt = 0;
};
bar_input_t read_bar_input();
// Keys, pad and mouse on the buttons; true when the input is taken.
bool button_input(bar_input_t in);
bool button_input();
// Moves the pointer beside the button under it.
bool move_cursor_to_button();

// The click-wait indicator's sprite: built when missing, deleted.
void indicator_build();
void indicator_delete();

// Draws window w's frame at an alpha, and the buttons (the last first).
void draw_frame(int window, std::uint8_t alpha);
void draw_buttons(std::uint8_t alpha);
// The indicator sprite at a position; false without one.
bool draw_indicator_sprite(float x, float y);

}  // namespace varune::adv

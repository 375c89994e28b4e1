/*
 * Builds and draws the skins of the two story windows, with the button bar, face pictures and
 * click-wait indicator, and turns key, pad and mouse input into button presses. build_frame loads
 * a skin, copies it for the buttons and has the bar measured at rest; place_bar then slides the
 * sprites while the measured rectangles stay put for hit tests. bar_step advances the sprites and
 * the slide and stores the frame time, so it has to run before button_input, which uses that time
 * for key repeat. The state shared by these steps lives in message_frame(), and the button states
 * in button_bar().
 */
#include "adv/message_frame.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <vector>

#include "adv/key_repeat.h"
#include "adv/message_buttons.h"
#include "adv/read_modes.h"
#include "adv/story_scene.h"
#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/input.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "puppet/sprite/sprite.h"
#include "render/d3d_app.h"
#include "render/texture.h"
#include "script/story_layout.h"
#include "vlib/input_info.h"

namespace varune::adv {

namespace detail_message_frame {

constexpr const char* kDefaultFrame = "message";
constexpr const char* kEnterCursor = "EnterCursor";

// Whether a sprite file of the sprite folder exists.
bool sprite_exists(const char* name) {
  const FilePathEntry* table = CurrentDataPathTable ? CurrentDataPathTable : DataPathTable;
  const char* path = GetFilePath(table, 6, name);
  return path && ResolveExistingPath(path) == 1;
}

// Takes the slot by reference and clears it, because build_frame and the draw functions read a
// null slot as "no sprite". A second call on the same slot does nothing.
void destroy(ISprite*& sprite) {
  delete sprite;
  sprite = nullptr;
}

// The skins are advanced and drawn by the message windows, not by the
// program-wide sprite pass.
void own(ISprite* sprite, double scale) {
  sprite->ownerAdvanced = 1;
  // Bit 0 is cleared here for each owned sprite; indicator_build sets it again for the indicator,
  // whose drawing tests it.
  sprite->flags &= ~1;
  sprite->scaleX = sprite->scaleY = sprite->scaleZ = static_cast<float>(scale);
  sprite->filter = scale == 1.0 ? 1 : 2;  // point, else linear
}

// An unchanged name returns early, so asking again for the same state does not restart a running
// animation. If the named animation cannot be set, the first one of the sprite data stands in,
// provided there is one.
void play(ISprite* sprite, const std::string& name, int flags) {
  if (sprite->animationName == name) return;
  if (!sprite->SetAnimationByName(name.c_str(), flags, 0) && sprite->data && !sprite->data->animations.empty()) {
    sprite->SetAnimation(&sprite->data->animations[0], flags, 0);
  }
}

// A disabled button gets the suffix DISABLE whatever its stored state is; the state name counts
// only while the button is enabled.
std::string button_animation(int index) {
  const button_bar_t& bar = button_bar();
  const auto i = static_cast<std::size_t>(index);
  return std::string(button_name(index)) + "_" + (bar.enabled[i] ? state_name(bar.state[i]) : "DISABLE");
}

// The first four user points of the frame's current animation frame: each
// value holds x in its low and y in its high 16 bits.
void frame_points(const ISprite* sprite, std::optional<story::frame_point_t> (&out)[4]) {
  const SpriteData* d = sprite->data;
  if (!d || !d->hasFramePoints || sprite->currentFrame < 0 ||
      static_cast<std::size_t>(sprite->currentFrame) >= d->framePoints.size()) {
    return;
  }
  const std::vector<std::int32_t>& list = d->framePoints[static_cast<std::size_t>(sprite->currentFrame)];
  for (std::size_t i = 0; i < 4 && i < list.size(); ++i) {
    const auto v = static_cast<std::uint32_t>(list[i]);
    // The casts to 16 bits keep the sign: 0xFFF60014 gives x = 20 and y = -10. Points that the
    // list does not hold stay empty in the output.
    out[i] = story::frame_point_t{static_cast<std::int16_t>(v & 0xFFFF), static_cast<std::int16_t>(v >> 16)};
  }
}

// The screen rectangle a sprite covers at its place.
bar_rect_t sprite_rect(ISprite* sprite) {
  thread_local std::vector<SpriteQuad> quads;
  sprite->BuildQuads(&quads);
  // A sprite that yields no quads gets an advance of zero seconds and a second try, which leaves
  // its animation time where it was.
  if (quads.empty()) {
    sprite->Advance(0.0, true);
    sprite->BuildQuads(&quads);
  }
  bar_rect_t r;
  // The limits start inside out, so the first vertex replaces all four. Without quads, or with no
  // area, the default rectangle is returned, and callers test for that with known().
  float l = 1e30f, t = 1e30f, rt = -1e30f, b = -1e30f;
  for (const SpriteQuad& q : quads) {
    for (const SpriteQuad::Vertex& v : q.v) {
      l = std::min(l, v.x), t = std::min(t, v.y), rt = std::max(rt, v.x), b = std::max(b, v.y);
    }
  }
  if (quads.empty() || rt <= l || b <= t) return r;
  // The quads stand half a pixel up and left of the pixels they cover.
  r.left = static_cast<std::int32_t>(std::lround(l));
  r.top = static_cast<std::int32_t>(std::lround(t));
  r.right = static_cast<std::int32_t>(std::lround(rt));
  r.bottom = static_cast<std::int32_t>(std::lround(b));
  return r;
}

// An unknown union is replaced, not merged, since its placeholder coordinates would otherwise
// enter the minimum and maximum.
void grow(bar_rect_t& all, const bar_rect_t& r) {
  if (!all.known()) {
    all = r;
    return;
  }
  all.left = std::min(all.left, r.left), all.top = std::min(all.top, r.top);
  all.right = std::max(all.right, r.right), all.bottom = std::max(all.bottom, r.bottom);
}

bool system_menu_open() { return scene_ports().system_menu && scene_ports().system_menu->is_open(); }

void set_alpha(ISprite* sprite, std::uint8_t alpha) {
  sprite->colour = (sprite->colour & 0xFFFFFFu) | static_cast<D3DCOLOR>(alpha) << 24;
}

// The pointer to a target: at once after a wrap or without the setting
// (the shell warps it), else as a glide that the frame step carries out.
void move_pointer(std::int32_t x, std::int32_t y, bool at_once) {
  // cursor_mode ends as 1 after an immediate move and as 2 when a glide has been handed to the
  // frame state. Mode 1 is set even when no warp function is connected.
  message_frame_t& mf = message_frame();
  if (at_once || !CursorAutoMove) {
    if (auto& warp = input_info::environment().warp_pointer) warp(x, y);
    mf.cursor_mode = 1;
    return;
  }
  FrameState& f = GetFrameState();
  f.cursor_target_x = x;
  f.cursor_target_y = y;
  f.cursor_x = f.cursor_y = -1.0;
  mf.cursor_mode = 2;
}

// The two-dimensional sprite state: texture and diffuse modulated in colour
// and alpha (the alpha of a skin fades it); the stage is put back after.
class sprite_state_t {
 public:
  // The device is remembered at construction, so saving and restoring go to the same one; without
  // a device both ends do nothing. Keep the object on the stack around the draw calls, as its
  // destructor puts the old states back.
  sprite_state_t() : device_(g_d3dApp ? g_d3dApp->device : nullptr) {
    if (!device_) return;
    for (std::size_t i = 0; i < kStates.size(); ++i) device_->GetTextureStageState(0, kStates[i], &saved_[i]);
    const DWORD values[] = {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE};
    for (std::size_t i = 0; i < kStates.size(); ++i) device_->SetTextureStageState(0, kStates[i], values[i]);
  }
  ~sprite_state_t() {
    if (!device_) return;
    for (std::size_t i = 0; i < kStates.size(); ++i) device_->SetTextureStageState(0, kStates[i], saved_[i]);
  }
  sprite_state_t(const sprite_state_t&) = delete;
  sprite_state_t& operator=(const sprite_state_t&) = delete;

 private:
  // The order must match the values array in the constructor, because states, new values and saved
  // values are paired by index.
  static constexpr std::array<D3DTEXTURESTAGESTATETYPE, 6> kStates = {
      D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2};
  IDirect3DDevice9* device_;
  std::array<DWORD, 6> saved_{};
};

// Written by bar_step and read by read_bar_input, so that key repeat runs on the same time step as
// the animations.
double& last_dt() {
  static double dt = 0;
  return dt;
}

}  // namespace detail_message_frame
namespace mfd = detail_message_frame;

// Computed afresh on each call, so a changed back buffer size is picked up. The 1280 x 720 area is
// scaled and centred: with a scale of 1.5 on 1920 x 1200 it is 1920 x 1080, with top 60 and bottom
// 1140. Without a usable back buffer size the defaults of screen_t apply.
screen_t current_screen() {
  screen_t s;
  if (g_d3dApp && g_d3dApp->present.BackBufferWidth > 0 && g_d3dApp->present.BackBufferHeight > 0) {
    s.width = static_cast<std::int32_t>(g_d3dApp->present.BackBufferWidth);
    s.height = static_cast<std::int32_t>(g_d3dApp->present.BackBufferHeight);
  }
  s.m = story::text_metrics(s.width, s.height);
  const auto lw = static_cast<std::int32_t>(1280 * s.m.scale), lh = static_cast<std::int32_t>(720 * s.m.scale);
  s.left = (s.width - lw) / 2;
  s.top = (s.height - lh) / 2;
  s.right = s.left + lw;
  s.bottom = s.top + lh;
  return s;
}

message_frame_t& message_frame() {
  static message_frame_t mf;
  return mf;
}

// The rectangles, hot zone and side were measured from these sprites, so they are forgotten along
// with them. The slide progress and the cursor mode stay.
void release_frames() {
  message_frame_t& mf = message_frame();
  for (ISprite*& f : mf.frame) mfd::destroy(f);
  for (ISprite*& b : mf.buttons) mfd::destroy(b);
  mf.rects = {};
  mf.bar = mf.hot_zone = {};
  mf.side = 0;
}

// The sprites and textures must be released before the state is overwritten, or their pointers
// would be lost. The slide progress is carried over, so a rebuilt bar comes back where it was; the
// cached file checks return to their initial values.
void release_message_frame() {
  release_frames();
  release_faces();
  indicator_delete();
  message_frame_t& mf = message_frame();
  const double progress = mf.progress;
  mf = {};
  mf.progress = progress;
}

// Gives the current window its skin and returns whether it has one. False also covers a window
// meant to have no skin, whose layout has been filled in all the same. A text_y of 0 stands for
// "no layout yet".
bool build_frame() {
  story::story_t& s = story::story();
  const int wi = s.current_window == 1 ? 1 : 0;
  message_frame_t& mf = message_frame();
  story::message_window_t& w = s.windows[static_cast<std::size_t>(wi)];
  // A cleared layout (_frame, a reset) drops the skins built with it.
  if (w.text_y == 0 && mf.frame[static_cast<std::size_t>(wi)]) {
    // The buttons are copies of window 0's skin, so dropping that skin drops the buttons and the
    // other window's skin too. Window 1 can go alone.
    if (wi == 0) {
      release_frames();
    } else {
      mfd::destroy(mf.frame[1]);
    }
  }
  if (mf.frame[static_cast<std::size_t>(wi)]) return true;
  // Window 0 is built first when window 1 is asked for. build_frame takes its window from the
  // story state, so the current window is switched for the nested call and put back; the nesting
  // stops there because this branch needs window 1.
  if (wi == 1 && !mf.frame[0]) {
    s.current_window = 0;
    build_frame();
    s.current_window = 1;
  }
  const screen_t sc = current_screen();
  const story::screen_rect_t rect{sc.left, sc.top, sc.right, sc.bottom};
  bool computed = false;
  // A layout that already has a text position is kept. Otherwise a first layout is made without
  // frame points, since the skin that holds them is not loaded yet.
  if (w.text_y == 0) {
    const std::optional<story::frame_point_t> none[4];
    story::default_layout(w, wi, sc.m, rect, sc.width, none);
    computed = true;
  }
  if (wi == 0) {
    mf.rects = {};
    mf.bar = mf.hot_zone = {};
    mf.side = 0;
    // Both values are set before the skin is looked for, so they exist for a window without one,
    // and measure_bar needs split_line to choose the side. The anchor mirrors the screen bottom
    // about the upper of name and text: with name_y 500, text_y 540 and bottom 720 it is 2 * 500 -
    // 720 = 280.
    mf.split_line = w.text_y + sc.m.pitch;
    mf.choice_anchor = 2 * std::min(w.name_y, w.text_y) - sc.bottom;
  }
  std::string name = w.frame_name;
  if (name.empty()) {
    // The file check is made once and remembered: negative means not asked yet, 0 missing, 1
    // present.
    if (mf.message_exists < 0) mf.message_exists = mfd::sprite_exists(mfd::kDefaultFrame) ? 1 : 0;
    if (!mf.message_exists) return false;
    name = mfd::kDefaultFrame;
  } else if (name == "*") {
    return false;
  }
  ISprite* frame = ISprite::Create(name.c_str(), 1);
  if (!frame) return false;
  frame->SetAnimationByName("FRAME", 8, 0);
  mfd::own(frame, sc.m.scale);
  frame->x = static_cast<float>(w.window_x);
  frame->y = static_cast<float>(w.window_y);
  mf.frame[static_cast<std::size_t>(wi)] = frame;

  if (wi == 0) {
    // The enabled flags and states have to be current before button_animation turns them into
    // animation names below.
    button_bar().refresh();
    for (int i = 0; i < kButtonCount; ++i) {
      ISprite*& b = mf.buttons[static_cast<std::size_t>(i)];
      mfd::destroy(b);
      b = frame->Copy();
      mfd::own(b, sc.m.scale);
      mfd::play(b, mfd::button_animation(i), 8);
    }
    // Measuring leaves the buttons at their rest position, so place_bar has to follow to apply the
    // present slide.
    measure_bar();
    place_bar();
  }
  if (computed) {
    std::optional<story::frame_point_t> points[4];
    mfd::frame_points(frame, points);
    // The layout is made again only if the skin supplies at least one point. The values derived
    // from the text position are then renewed as well.
    if (points[0] || points[1] || points[2] || points[3]) {
      story::default_layout(w, wi, sc.m, rect, sc.width, points);
      if (wi == 0) {
        mf.split_line = w.text_y + sc.m.pitch;
        mf.choice_anchor = 2 * std::min(w.name_y, w.text_y) - sc.bottom;
      }
    }
  }
  return true;
}

void refresh_button_sprites() {
  message_frame_t& mf = message_frame();
  for (int i = 0; i < kButtonCount; ++i) {
    if (ISprite* b = mf.buttons[static_cast<std::size_t>(i)]) mfd::play(b, mfd::button_animation(i), 8);
  }
}

// All buttons share one origin, the lower left corner of the display area, and their animations
// carry the offsets between them. The rectangles describe the bar fully slid in, whatever the
// progress is.
void measure_bar() {
  message_frame_t& mf = message_frame();
  const screen_t sc = current_screen();
  mf.bar = mf.hot_zone = {};
  for (int i = 0; i < kButtonCount; ++i) {
    ISprite* b = mf.buttons[static_cast<std::size_t>(i)];
    bar_rect_t& r = mf.rects[static_cast<std::size_t>(i)];
    r = {};
    if (!b) continue;
    b->x = static_cast<float>(sc.left);
    b->y = static_cast<float>(sc.bottom);
    r = mfd::sprite_rect(b);
    if (r.known()) mfd::grow(mf.bar, r);
  }
  const std::int32_t w = mf.bar.right - mf.bar.left, h = mf.bar.bottom - mf.bar.top;
  if (!mf.bar.known() || (w <= 0 && h <= 0)) return;
  // A bar taller than wide is vertical and gets a negative side: -1 for the right half of the
  // screen, -2 for the left. Otherwise it is 2 below split_line and 1 above: a bar from 680 to 710
  // has its middle at 695, which with a split_line of 570 gives 2.
  if (w < h) {
    mf.side = mf.bar.left + w / 2 >= sc.width / 2 ? -1 : -2;
  } else {
    mf.side = mf.bar.top + h / 2 >= mf.split_line ? 2 : 1;
  }
}

// Shifts the buttons towards their own screen edge by the hidden share of the bar's size. For side
// 2, a height of 40 and a progress of 0.25, they stand 0.75 * 40 = 30 pixels below their rest
// position.
void place_bar() {
  message_frame_t& mf = message_frame();
  const screen_t sc = current_screen();
  const double k = mf.progress < 1.0 ? 1.0 - mf.progress : 0.0;
  const double h = mf.bar.known() ? mf.bar.bottom - mf.bar.top : 0, w = mf.bar.known() ? mf.bar.right - mf.bar.left : 0;
  double dx = 0, dy = 0;
  switch (mf.side) {
    case 1: dy = -k * h; break;
    case 2: dy = k * h; break;
    case -1: dx = k * w; break;
    case -2: dx = -k * w; break;
    default: break;
  }
  for (ISprite* b : mf.buttons) {
    if (!b) continue;
    b->x = static_cast<float>(sc.left + dx);
    b->y = static_cast<float>(sc.bottom + dy);
  }
}

// The common gate for the slide, hovering, key input and moving the pointer off a button. A
// missing input port counts as a closed backlog.
bool window_waits() {
  story::story_t& s = story::story();
  const story::message_window_t& w = s.window();
  const bool backlog = scene_ports().input && scene_ports().input->backlog_view_open();
  return w.show_state == 2 && w.line_count > 0 && s.window_fade_time == 0 && !backlog;
}

void bar_step(std::int32_t x, std::int32_t y, double dt) {
  message_frame_t& mf = message_frame();
  mfd::last_dt() = dt;
  for (ISprite* f : mf.frame) {
    if (f) f->Advance(dt);
  }
  for (ISprite* b : mf.buttons) {
    if (b) b->Advance(dt);
  }
  if (ISprite* i = indicator_sprite()) i->Advance(dt);
  // Without auto-hide the bar is pinned fully in, and the sprites are placed again only if that
  // changes something.
  if (!MsgBtnAutoHide) {
    if (mf.progress != 1.0) {
      mf.progress = 1.0;
      place_bar();
    }
    return;
  }
  // While the window does not wait, the slide is frozen where it is; the bar does not move out.
  if (!window_waits() || !mf.bar.known()) return;
  const screen_t sc = current_screen();
  // The zone is made on first need and kept until the bar is measured or built again. It spans the
  // full screen along the bar and reaches the edge if the gap is small: at scale 1, a bottom bar
  // from 680 to 710 on a height of 720 gives 664 to 736, as the gap of 10 is under 32.
  if (!mf.hot_zone.known()) {
    const auto m = static_cast<std::int32_t>(16 * sc.m.scale), t = static_cast<std::int32_t>(32 * sc.m.scale);
    const bar_rect_t& u = mf.bar;
    bar_rect_t z;
    switch (mf.side) {
      case 1: z = {-m, (u.top < t ? 0 : u.top) - m, sc.width + m, u.bottom + m}; break;
      case 2: z = {-m, u.top - m, sc.width + m, (sc.height - u.bottom < t ? sc.height : u.bottom) + m}; break;
      case -2: z = {(u.left < t ? 0 : u.left) - m, -m, u.right + m, sc.height + m}; break;
      case -1: z = {u.left - m, -m, (sc.width - u.right < t ? sc.width : u.right) + m, sc.height + m}; break;
      default: return;
    }
    mf.hot_zone = z;
  }
  const double before = mf.progress;
  // INT_MIN marks a missing pointer position and counts as outside. A full slide takes 0.2
  // seconds, so a step of 0.05 moves the progress by 0.25.
  if (x != INT_MIN && mf.hot_zone.holds(x, y)) {
    mf.progress = std::min(1.0, mf.progress + dt / 0.2);
  } else {
    mf.progress = std::max(0.0, mf.progress - dt / 0.2);
  }
  if (mf.progress != before) place_bar();
}

// Returns the button under the point, or kButtonCount for none, and updates the button states on
// the way. With force, disabled buttons are found too. A bar less than nine tenths in cannot be
// hit, and its states are then left alone.
int hover_buttons(bool moved, bool force, std::int32_t x, std::int32_t y) {
  message_frame_t& mf = message_frame();
  button_bar_t& bar = button_bar();
  if (!window_waits() || mf.progress < 0.9) return kButtonCount;
  int hovered = kButtonCount;
  for (int i = 0; i < kButtonCount; ++i) {
    const auto u = static_cast<std::size_t>(i);
    // While cursor_mode is 0, a resting pointer hits nothing unless the caller says that it moved.
    const bool on = (moved || mf.cursor_mode != 0) && (force || bar.enabled[u]) && mf.rects[u].holds(x, y);
    if (on) hovered = i;
    if (bar.state[u] != kDown) bar.set_state(i, on ? kOver : kEnable);
  }
  const story::story_t& s = story::story();
  // This has to follow the loop, which would set these two buttons back to their plain or hover
  // state.
  if (s.skip_active) bar.set_state(kSkip, kDownByMode);
  if (s.auto_mode()) bar.set_state(kAuto, kDownByMode);
  return hovered;
}

// Finds a point just off the button, on the side facing the screen: for side 2, a button top of
// 680 and scale 1, y becomes 656 and x stays. The outputs are written only when true is returned.
bool button_under_point(std::int32_t x, std::int32_t y, std::int32_t* out_x, std::int32_t* out_y) {
  const message_frame_t& mf = message_frame();
  const screen_t sc = current_screen();
  const auto push = static_cast<std::int32_t>(24 * sc.m.scale);
  for (const bar_rect_t& r : mf.rects) {
    if (!r.holds(x, y)) continue;
    std::int32_t px = x, py = y;
    switch (mf.side) {
      case 1: py = r.bottom + push; break;
      case 2: py = r.top - push; break;
      case -2: px = r.right + push; break;
      case -1: px = r.left - push; break;
      default: py = r.bottom >= sc.height - 32 * sc.m.scale ? r.top - push : r.bottom + push; break;
    }
    *out_x = px;
    *out_y = py;
    return true;
  }
  return false;
}

bar_input_t read_bar_input() {
  bar_input_t in;
  in.dt = mfd::last_dt();
  if (auto& cursor = scene_ports().cursor) {
    int x = INT_MIN, y = INT_MIN;
    cursor(&x, &y);
    in.x = x, in.y = y;
  }
  const DIApplication* di = DIApplication::Current();
  if (!di) return in;
  // The range check matters for the custom keys, whose codes could otherwise index outside the key
  // table.
  const auto held = [&](int k) { return k > 0 && k < 256 && (di->keys[k] & 0x80) != 0; };
  const auto pressed = [&](int k) { return held(k) && (di->previous_keys[k] & 0x80) == 0; };
  const auto pad = [&](int b) {
    return (di->pad_state.js.rgbButtons[b] & 0x80) != 0 && (di->previous_pad_state.js.rgbButtons[b] & 0x80) == 0;
  };
  // The stick counts from nine tenths of its range, so 900 for an axis_max of 1000. The lower
  // limit of 1 keeps a centred stick from counting when the range is 0.
  const std::int32_t t = std::max(1, di->axis_max * 9 / 10);
  // Arrow keys and keypad 4 / 6; Return, keypad Enter; Escape, Backspace.
  in.left = held(0xCB) || held(0x4B) || di->pad_state.js.lX <= -t;
  in.right = held(0xCD) || held(0x4D) || di->pad_state.js.lX >= t;
  in.confirm = pressed(0x1C) || pressed(0x9C) || pressed(GetCustomKey(4)) || pad(0) || pad(3);
  in.cancel = pressed(0x01) || pressed(0x0E) || pressed(GetCustomKey(5)) || pad(1) || pad(2);
  in.mouse_held = (di->mouse.rgbButtons[0] & 0x80) != 0;
  in.mouse_down = in.mouse_held && (di->previous_mouse.rgbButtons[0] & 0x80) == 0;
  return in;
}

// Runs the keys first and the mouse second, and returns whether the input has been used up. Input
// that arrives as taken skips the key part and drops a press in progress.
bool button_input(bar_input_t in) {
  story::story_t& s = story::story();
  message_frame_t& mf = message_frame();
  button_bar_t& bar = button_bar();
  enum : std::uint16_t { kNone, kLeft, kRight, kConfirm, kCancel };
  std::uint16_t key = kNone;
  if (!in.taken && !mfd::system_menu_open() && s.page_wait && !s.auto_mode() && !s.skip_active && window_waits() &&
      s.links.empty()) {
    // Later assignments win, so cancel beats confirm and both beat the directions. The repeat is
    // updated with kNone as well, which lets it notice that a key was let go.
    if (in.left) key = kLeft;
    if (in.right) key = kRight;
    if (mf.progress >= 0.9) {
      if (in.confirm) key = kConfirm;
      if (in.cancel) key = kCancel;
    }
    key = key_repeat().update(in.dt, key);
  }
  if (key != kNone) {
    // Hovering is forced here so that the keys can also start from a disabled button.
    const int h = hover_buttons(true, true, in.x, in.y);
    std::int32_t tx = in.x, ty = in.y;
    bool wrap = false;
    const auto beside = [&] {
      if (!button_under_point(in.x, in.y, &tx, &ty)) ty = current_screen().bottom - static_cast<std::int32_t>(24 * current_screen().m.scale);
    };
    // Off the buttons, left and right jump to the nearest known button centre. Confirm and cancel
    // leave the pointer alone here and are not marked as taken.
    if (h == kButtonCount) {
      if (key == kLeft || key == kRight) {
        int chosen = -1;
        double best = 0;
        for (int i = 0; i < kButtonCount; ++i) {
          const bar_rect_t& r = mf.rects[static_cast<std::size_t>(i)];
          if (!r.known()) continue;
          const double d = std::hypot(r.centre_x() - in.x, r.centre_y() - in.y);
          if (chosen < 0 || d < best) chosen = i, best = d;
        }
        if (chosen < 0) chosen = key == kLeft ? 0 : kButtonCount - 1;
        const bar_rect_t& r = mf.rects[static_cast<std::size_t>(chosen)];
        if (r.known()) tx = r.centre_x(), ty = r.centre_y();
      }
    } else if (key == kCancel) {
      beside();
      play_story_sound("se002");
    } else if (key == kConfirm) {
      if (mf.cursor_mode != 0) {
        if (button_rule(h)) {
          if (bar.press(h, true)) in.taken = true;
          beside();
        } else {
          play_story_sound("se003");
          in.taken = true;
        }
      }
    } else {
      // On a vertical bar the y centres are compared, so left goes up and right goes down.
      const bool vertical = mf.side < 0;
      const auto at = [&](const bar_rect_t& r) { return vertical ? r.centre_y() : r.centre_x(); };
      const std::int32_t c = at(mf.rects[static_cast<std::size_t>(h)]);
      int chosen = -1;
      // The first pass takes the nearest button in the wanted direction; the second runs if there
      // is none and wraps to the far end. With centres 100, 200 and 300, left from 300 gives 200,
      // and left from 100 finds nothing at first and then gives 300. A wrap moves the pointer at
      // once instead of gliding across the bar.
      for (int pass = 0; pass < 2 && chosen < 0; ++pass) {
        for (int i = 0; i < kButtonCount; ++i) {
          const bar_rect_t& r = mf.rects[static_cast<std::size_t>(i)];
          if (!r.known() || i == h) continue;
          const std::int32_t v = at(r);
          const bool fits = pass == 1 || (key == kLeft ? v < c : v > c);
          if (!fits) continue;
          const bool better = chosen < 0 || (key == kLeft ? v > at(mf.rects[static_cast<std::size_t>(chosen)])
                                                          : v < at(mf.rects[static_cast<std::size_t>(chosen)]));
          if (better) chosen = i;
        }
        if (chosen >= 0 && pass == 1) wrap = true;
      }
      if (chosen >= 0) {
        const bar_rect_t& r = mf.rects[static_cast<std::size_t>(chosen)];
        tx = r.centre_x(), ty = r.centre_y();
      }
    }
    if (tx != in.x || ty != in.y) {
      mfd::move_pointer(tx, ty, wrap);
      in.taken = true;
    }
  }

  // The mouse.
  const int h = hover_buttons(false, false, in.x, in.y);
  // Works on the index in bar.pressed, so it must be called before that is reset to kButtonCount.
  const auto release_pressed = [&](int state) {
    if (bar.pressed < kButtonCount) bar.set_state(bar.pressed, state);
  };
  if (in.taken) {
    if (bar.pressed < kButtonCount) {
      release_pressed(kEnable);
      bar.pressed = kButtonCount;
    }
  } else if (h == kButtonCount && bar.pressed == kButtonCount) {
    if (in.mouse_down && hover_buttons(false, true, in.x, in.y) != kButtonCount) {
      play_story_sound("se003");
      in.taken = true;
    }
  } else if (h == kButtonCount) {
    // The pointer has left the pressed button. The press is remembered while the mouse is held, so
    // coming back shows it down again; letting go out here forgets it without an action.
    release_pressed(kEnable);
    if (mf.cursor_mode != 0) mf.cursor_mode = 1;
    if (in.mouse_held) {
      in.taken = true;
    } else {
      bar.pressed = kButtonCount;
    }
  } else if (in.mouse_down) {
    release_pressed(kEnable);
    bar.set_state(h, kDown);
    bar.pressed = h;
    if (mf.cursor_mode != 0) mf.cursor_mode = 2;
    in.taken = true;
  } else if (bar.pressed < kButtonCount) {
    if (in.mouse_held) {
      bar.set_state(bar.pressed, kDown);
      if (mf.cursor_mode != 0) mf.cursor_mode = 2;
    } else {
      // The index is saved and the bar reset before the action runs. It runs only if the mouse is
      // let go over the button that took the press: down on 2 and up on 3 does nothing.
      const int pressed = bar.pressed;
      release_pressed(kEnable);
      if (mf.cursor_mode != 0) mf.cursor_mode = 1;
      bar.pressed = kButtonCount;
      if (h == pressed) bar.press(h, true);
    }
    in.taken = true;
  }
  return in.taken;
}

bool button_input() { return button_input(read_bar_input()); }

// Moves the pointer off the button it stands on, to the point beside it from button_under_point,
// and returns whether it did.
bool move_cursor_to_button() {
  const story::story_t& s = story::story();
  if (mfd::system_menu_open() || !window_waits() || !s.links.empty()) return false;
  bar_input_t in = read_bar_input();
  std::int32_t x = 0, y = 0;
  if (!button_under_point(in.x, in.y, &x, &y)) return false;
  mfd::move_pointer(x, y, false);
  return true;
}

void indicator_build() {
  story::story_t& s = story::story();
  message_frame_t& mf = message_frame();
  mfd::destroy(indicator_sprite());
  // The flags are set before the early returns, so the indicator counts as active even when no
  // sprite is made for it.
  s.indicator_flags = 3;
  if (!s.enter_cursor[0] || s.enter_cursor[2]) return;
  if (mf.cursor_exists < 0) mf.cursor_exists = mfd::sprite_exists(mfd::kEnterCursor) ? 1 : 0;
  if (!mf.cursor_exists) return;
  ISprite* sprite = ISprite::Create(mfd::kEnterCursor, 1);
  if (!sprite) return;
  const screen_t sc = current_screen();
  mfd::own(sprite, sc.m.scale);
  sprite->flags |= 1;
  mfd::set_alpha(sprite, 0xFF);
  sprite->x = static_cast<float>(s.window().marker_x);
  sprite->y = static_cast<float>(s.window().marker_y);
  indicator_sprite() = sprite;
}

void indicator_delete() {
  story::story().indicator_flags = 0;
  mfd::destroy(indicator_sprite());
}

void draw_frame(int window, std::uint8_t alpha) {
  ISprite* f = message_frame().frame[window == 1 ? 1 : 0];
  if (!f || alpha == 0) return;
  mfd::set_alpha(f, alpha);
  // Restores the texture stage when the function ends, after the draw.
  const mfd::sprite_state_t state;
  f->Draw(true);
}

void draw_buttons(std::uint8_t alpha) {
  if (alpha == 0) return;
  message_frame_t& mf = message_frame();
  const mfd::sprite_state_t state;
  // Drawn from last to first, so where two buttons overlap the one with the lower index lies on
  // top.
  for (int i = kButtonCount - 1; i >= 0; --i) {
    ISprite* b = mf.buttons[static_cast<std::size_t>(i)];
    if (!b) continue;
    mfd::set_alpha(b, alpha);
    b->Draw(true);
  }
}

std::array<face_t, 2>& faces() {
  static std::array<face_t, 2> f;
  return f;
}

// Replaces the face of the current window. The old texture is released first, so an absent or
// empty name, one starting with "*", or a failed load leaves the window without a face.
void set_face(std::optional<std::string_view> name) {
  story::story_t& s = story::story();
  face_t& face = faces()[s.current_window == 1 ? 1 : 0];
  if (face.texture) face.texture->Release();
  face = {};
  if (!name || name->empty() || (*name)[0] == '*') return;
  const FilePathEntry* table = CurrentDataPathTable ? CurrentDataPathTable : DataPathTable;
  const std::string file = "face\\" + std::string(*name);
  const char* path = GetFilePath(table, 18, file.c_str());
  D3DTexture* texture = nullptr;
  if (!path || FAILED(GetTexture(path, &texture, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED)) || !texture) return;
  face.texture = texture;
  face.side = s.system_flags[18] == 1 ? 1 : 0;
  // The picture may be smaller than the texture that holds it, so its own size is preferred;
  // draw_face uses the ratio of the two.
  face.width = static_cast<std::int32_t>(texture->imageWidth ? texture->imageWidth : texture->width);
  face.height = static_cast<std::int32_t>(texture->imageHeight ? texture->imageHeight : texture->height);
}

bool face_on_right() {
  const face_t& face = faces()[story::story().current_window == 1 ? 1 : 0];
  return face.texture && face.side != 0;
}

void release_faces() {
  for (face_t& face : faces()) {
    if (face.texture) face.texture->Release();
    face = {};
  }
}

// The face stands on the window's top edge and moves out sideways as f grows. For a width of 200
// at scale 1 on the right, with sc.right 1280 and f 0.5, it spans 1180 to 1380 with alpha 255 -
// 127 = 128. Only the alpha clamps f; the position does not.
face_place_t face_place(const face_t& face, std::int32_t window_y, double f, const screen_t& sc) {
  face_place_t p;
  const double S = sc.m.scale;
  const double w = face.width * S, h = face.height * S;
  const double out = face.width * f * S;
  if (face.side != 0) {
    p.right = static_cast<float>(sc.right + out);
    p.left = static_cast<float>(p.right - w);
  } else {
    p.left = static_cast<float>(sc.left - out);
    p.right = static_cast<float>(p.left + w);
  }
  p.bottom = static_cast<float>(window_y);
  p.top = static_cast<float>(window_y - h);
  p.alpha = static_cast<std::uint8_t>(255 - static_cast<int>(std::clamp(f, 0.0, 1.0) * 255));
  return p;
}

void draw_face(int window, double f) {
  const face_t& face = faces()[window == 1 ? 1 : 0];
  if (!face.texture || !face.texture->texture || !g_d3dApp || !g_d3dApp->device) return;
  const story::message_window_t& w = story::story().windows[window == 1 ? 1 : 0];
  const face_place_t p = face_place(face, w.window_y, f, current_screen());
  IDirect3DDevice9* device = g_d3dApp->device;
  const float u0 = face.side != 0 ? 1.0f : 0.0f, u1 = 1.0f - u0;  // mirrored on the right
  // Limits the texture coordinates to the part holding the picture: 384 pixels in a texture 512
  // wide give 0.75.
  const float us = face.texture->width ? static_cast<float>(face.width) / face.texture->width : 1.0f;
  const float vs = face.texture->height ? static_cast<float>(face.height) / face.texture->height : 1.0f;
  const D3DCOLOR colour = static_cast<D3DCOLOR>(p.alpha) << 24 | 0xFFFFFFu;
  // The field order must match the vertex format set below: position, colour, texture coordinates.
  // The half pixel taken off the corners lines texels up with pixels under Direct3D 9.
  struct V {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
  } v[4] = {{p.left - 0.5f, p.top - 0.5f, 0, 1, colour, u0 * us, 0},
            {p.right - 0.5f, p.top - 0.5f, 0, 1, colour, u1 * us, 0},
            {p.right - 0.5f, p.bottom - 0.5f, 0, 1, colour, u1 * us, vs},
            {p.left - 0.5f, p.bottom - 0.5f, 0, 1, colour, u0 * us, vs}};
  // Clamping keeps filtering at the picture's border from mixing in the opposite edge. The old
  // address modes are put back after the draw.
  DWORD address_u = 0, address_v = 0;
  device->GetSamplerState(0, D3DSAMP_ADDRESSU, &address_u);
  device->GetSamplerState(0, D3DSAMP_ADDRESSV, &address_v);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  const mfd::sprite_state_t state;
  device->SetTexture(0, face.texture->texture);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(V));
  device->SetTexture(0, nullptr);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, address_u);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, address_v);
}

// Returns whether an indicator sprite exists, not whether it was drawn: with bit 0 of its flags
// clear it stays invisible and the result is still true.
bool draw_indicator_sprite(float x, float y) {
  ISprite* sprite = indicator_sprite();
  if (!sprite) return false;
  mfd::set_alpha(sprite, 0xFF);
  sprite->x = x;
  sprite->y = y;
  const mfd::sprite_state_t state;
  if (sprite->flags & 1) sprite->Draw(true);
  return true;
}

}  // namespace varune::adv

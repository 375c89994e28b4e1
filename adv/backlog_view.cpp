/*
 * Runs the backlog: a window of four rows and a cursor moving over the stored entries, with a
 * scroll bar, voice replay and a font cache. backlog_handle_input takes time off the fade, reduces
 * the frame's input to one key and passes it through the key repeat to scroll_up, scroll_down or
 * close_view. Those change the top entry and the cursor, then refill the rows and widgets, and
 * sync_store mirrors the result into the story's store. Closing only starts the fade out;
 * draw_view destroys the view once the fade has run down, so input handling and drawing must both
 * keep running until then.
 */
#include "adv/backlog_view.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

#include "adv/key_repeat.h"
#include "adv/link_choice.h"
#include "adv/message_frame.h"
#include "adv/story_scene.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "puppet/sprite/sprite.h"
#include "script/story_fonts.h"
#include "script/story_reveal.h"
#include "render/font.h"
#include "render/texture.h"
#include "script/story_sound.h"
#include "script/story_state.h"
#include "script/story_voice.h"
#include "sys/input.h"
#include "sys/message_queue.h"
#include "vlib/input_info.h"
#include "widget/legacy/menu.h"
#include "widget/menu2/appearance.h"

namespace varune::adv {

namespace detail_backlog_view {

// Indexes into the story's system_flags; a value of 1 there blocks opening, and kDisableInput also
// drops the view's keys.
constexpr std::int32_t kDisableLog = 5;
constexpr std::int32_t kDisableInput = 8;

// The keys of the view, as the key repeat keeps them.
enum view_key : std::uint16_t {
  kNone = 0,
  // The Cursor keys move the hilight and scroll only at the edge. The Entry keys scroll by one
  // entry and move the hilight only when no scrolling is left.
  kUpCursor,
  kUpEntry,
  kDownCursor,
  kDownEntry,
  kPageUp,
  kPageDown,
  kHome,
  kEnd,
  kClose,
};

// The single owner of the view. It is filled while the view is open and also while it fades out;
// the open flag tells the two apart.
std::unique_ptr<backlog_view_t>& view_slot() {
  static std::unique_ptr<backlog_view_t> view;
  return view;
}

story::backlog_t& store() { return story::get_backlog(); }
std::int32_t entry_count() { return static_cast<std::int32_t>(store().size()); }
// The largest useful top. It is negative for short logs, two entries giving -2, so callers that
// use it as a position limit it to 0 first.
std::int32_t scroll_range() { return entry_count() - 4; }

bool view_system_menu_open() { return scene_ports().system_menu && scene_ports().system_menu->is_open(); }

// Copies the view's state into the store; null clears it. The rows are borrowed pointers to
// entries the store holds, so the mirror has to be renewed whenever the rows change or the view
// goes.
void sync_store(const backlog_view_t* v) {
  story::backlog_t& b = store();
  b.view_open = v && v->open;
  // While a view exists (open or fading out) the click-wait mark stays put.
  story::reveal().freeze_text_end = v != nullptr;
  b.view_top = v ? v->top : 0;
  for (int i = 0; i < 4; ++i) b.view_rows[i] = v ? v->rows[i] : nullptr;
}

// Call after changing top. The cursor keeps its row number and so comes to stand on another entry.
void refill(backlog_view_t& v) {
  refresh_scroll_widgets();
  fill_rows();
  (void)v;
}

// One cursor step up: 0 nothing (the front), 1 the view scrolled, 2 the
// cursor moved.
int cursor_step_up(backlog_view_t& v) {
  // On the top row the entries move instead of the cursor, so the hilight stays where it is.
  if (v.cursor <= 0) {
    if (v.top <= 0) return 0;
    --v.top;
    refill(v);
    return 1;
  }
  // Short logs leave the upper rows empty. With two entries only rows 2 and 3 are filled, so a
  // step from 2 to 1 is put back to 2.
  --v.cursor;
  while (v.cursor < 3 && !v.rows[v.cursor]) ++v.cursor;
  v.hilight_dirty = true;
  refresh_scroll_widgets();
  return 2;
}

// One cursor step down: 0 the view closed or nothing, 1 the view
// scrolled, 2 the cursor moved.
int cursor_step_down(backlog_view_t& v, bool first) {
  const int next = v.cursor + 1;
  if (next > 3 || !v.rows[next]) {
    if (v.top >= std::max(0, scroll_range())) {
      // Only the first step of an action may close the view. A page down that has already moved
      // the cursor stops at the last entry instead.
      if (first) close_view();
      return 0;
    }
    ++v.top;
    refill(v);
    return 1;
  }
  v.cursor = next;
  v.hilight_dirty = true;
  refresh_scroll_widgets();
  return 2;
}

// The story must be waiting at a page with its window shown and the script on top, with no system
// or save menu open and neither disabling flag set.
bool may_open() {
  const story::story_t& s = story::story();
  return s.page_wait && story::story().window().shown() && IsTopProcess("Script") && !view_system_menu_open() &&
         !(scene_ports().system_menu && scene_ports().system_menu->save_load_menu_is_open()) &&
         s.system_flags[kDisableInput] != 1 && s.system_flags[kDisableLog] != 1;
}

bool indicator_visible() { return (story::story().indicator_flags & 2) != 0; }

void set_indicator(bool on) {
  story::story_t& s = story::story();
  if (on) {
    s.indicator_flags |= 2;
  } else {
    s.indicator_flags &= ~2;
  }
}

// The frame input, read as the scene update reads it.
struct view_input_t {
  // May be null; the helpers below then report nothing held.
  DIApplication* in = DIApplication::Current();

  // The range test matters because custom key codes are passed in unchecked, and the key table is
  // read only for 1 to 255.
  bool key_held(int code) const { return in && code > 0 && code < 256 && (in->keys[code] & 0x80) != 0; }
  // Pressed means down in this frame and up in the one before, so holding a key counts once.
  bool key_pressed(int code) const { return key_held(code) && (in->previous_keys[code] & 0x80) == 0; }
  bool pad_held(int b) const { return in && (in->pad_state.js.rgbButtons[b] & 0x80) != 0; }
  bool pad_pressed(int b) const { return pad_held(b) && (in->previous_pad_state.js.rgbButtons[b] & 0x80) == 0; }
  bool mouse_held(int b) const { return in && (in->mouse.rgbButtons[b] & 0x80) != 0; }
  bool mouse_pressed(int b) const { return mouse_held(b) && (in->previous_mouse.rgbButtons[b] & 0x80) == 0; }
};

}  // namespace detail_backlog_view

using namespace detail_backlog_view;

// --- Font cache ---

std::vector<backlog_font_entry_t>& backlog_font_cache() {
  static std::vector<backlog_font_entry_t> cache;
  return cache;
}

void backlog_font_cache_clear() { backlog_font_cache().clear(); }

// Drops the least recently used fonts until four are left. It runs at the start of a scroll, not
// when a font is added, so the cache can grow past four in between.
void backlog_font_cache_trim() {
  auto& cache = backlog_font_cache();
  while (cache.size() >= 5) {
    auto oldest = std::min_element(cache.begin(), cache.end(), [](const backlog_font_entry_t& a,
                                                                  const backlog_font_entry_t& b) {
      return a.last_use < b.last_use;
    });
    cache.erase(oldest);
  }
}

bool backlog_font_match(const story::font_desc_t& a, const story::font_desc_t& d, std::int32_t window_height) {
  // A height of 0 in d stands for the window's height: with a window height of 28 it matches a
  // cached 28. The height in a is compared as it is, so the two arguments cannot be swapped.
  const std::int32_t h = d.height == 0 ? window_height : d.height;
  return a.offset_ratio == d.offset_ratio && a.quality == d.quality && a.height == h && a.weight == d.weight &&
         a.italic == d.italic && a.underline == d.underline && a.strike_out == d.strike_out && a.face() == d.face();
}

namespace detail_backlog_view {

story::font_desc_t window_font_desc() {
  const story::font_desc_t& desc = story::story().window().font;
  return desc.face().empty() ? story::message_font_setting() : desc;
}

}  // namespace detail_backlog_view

std::shared_ptr<const story::layout_font_t> backlog_font_find(const story::font_desc_t& d) {
  const story::font_desc_t window = window_font_desc();
  for (backlog_font_entry_t& e : backlog_font_cache()) {
    if (e.font && backlog_font_match(e.desc, d, window.height)) {
      // A hit renews the time of use, which keeps the font from being trimmed first.
      e.last_use = GetSeconds();
      return e.font;
    }
  }
  // The window's own font is not stored in the cache, so it is compared separately. Null means the
  // caller has to make the font.
  if (backlog_font_match(window, d, window.height)) return backlog_window_font();
  return nullptr;
}

std::shared_ptr<const story::layout_font_t> backlog_entry_font(const story::backlog_entry_t& entry) {
  if (entry.font.face().empty()) return backlog_window_font();
  if (auto found = backlog_font_find(entry.font)) return found;
  story::font_desc_t desc = entry.font;
  // The height is filled in before the entry is cached, because backlog_font_match compares cached
  // heights with the resolved one. With 0 left in, the entry would not be found again.
  if (desc.height == 0) desc.height = window_font_desc().height;
  const std::int32_t L = backlog_window_font() ? backlog_window_font()->height() : 0;
  std::shared_ptr<const story::layout_font_t> made = story::make_layout_font(desc, L);
  // A font that cannot be made is not cached; the window font takes its place and a later call
  // tries again.
  if (!made) return backlog_window_font();
  backlog_font_cache().push_back({made, GetSeconds(), desc});
  return made;
}

// --- Queries ---

backlog_view_t* backlog_view() { return view_slot().get(); }
// False during the fade out, although backlog_view() still returns the view then.
bool is_view_open() { return backlog_view() && backlog_view()->open; }
bool is_view_open_for_input() { return is_view_open() && !view_system_menu_open(); }
bool row_present(int row) { return is_view_open() && row >= 0 && row < 4 && backlog_view()->rows[row]; }

bool row_has_playable_voice(int row) {
  if (!is_view_open() || view_system_menu_open() || story::effective_voice_level() <= 0 || !row_present(row)) return false;
  for (const std::string& v : backlog_view()->rows[row]->voices) {
    // One audible voice among the entry's names is enough.
    if (!v.empty() && story::speaker_voice_volume(v, false) > 0) return true;
  }
  return false;
}

backlog_layout_t backlog_layout() {
  backlog_layout_t l;
  l.screen = {DrawingRectangle.left, DrawingRectangle.top, DrawingRectangle.right, DrawingRectangle.bottom};
  if (l.screen.right <= l.screen.left || l.screen.bottom <= l.screen.top) l.screen = {0, 0, 1280, 720};
  // Whole pixels only: a screen 722 high gives bands of 180 and leaves 2 pixels under the last
  // row.
  l.band = (l.screen.bottom - l.screen.top) / 4;
  return l;
}

// --- Rows and scrolling ---

int fill_rows() {
  backlog_view_t* v = backlog_view();
  // The return value is the bottom row, which open_view and scroll_down take as the new cursor.
  if (!v) return 3;
  const auto& entries = store().entries();
  const std::int32_t n = entry_count();
  for (const story::backlog_entry_t*& r : v->rows) r = nullptr;
  const std::int32_t count = std::clamp(n - v->top, 0, 4);
  // Entries are packed against the bottom: with two entries and top 0, count is 2 and they land in
  // rows 2 and 3.
  for (std::int32_t i = 0; i < count; ++i) v->rows[4 - count + i] = entries[static_cast<std::size_t>(v->top + i)].get();
  for (const story::backlog_entry_t* r : v->rows) {
    // Called for its effect on the cache, so the fonts are made now and not during the draw.
    if (r) backlog_entry_font(*r);
  }
  // The text plane still shows the old rows; this makes the next draw render it again.
  v->rendered = false;
  sync_store(v);
  return 3;
}

// --- Scroll widgets ---

std::shared_ptr<D3DTexture> backlog_widget_picture() { return ::menu2::GetFrameTexture(4); }

void backlog_picture_size(const D3DTexture& picture, std::int32_t* w, std::int32_t* h) {
  *w = static_cast<std::int32_t>(picture.imageWidth ? picture.imageWidth : picture.width);
  *h = static_cast<std::int32_t>(picture.imageHeight ? picture.imageHeight : picture.height);
}

void backlog_arrow_button_t::set_visible(bool flag) {
  // The picture is fetched when the arrow is first shown. Without one the arrow stays hidden
  // whatever the flag says.
  if (flag && !plane) plane = backlog_widget_picture();
  visible = flag && plane;
  if (!plane) return;
  std::int32_t W = 0, H = 0;
  backlog_picture_size(*plane, &W, &H);
  const std::int32_t w2 = W / 2, h2 = H / 2;
  const backlog_layout_t l = backlog_layout();
  hit = is_up ? backlog_rect_t{l.screen.right - w2, l.screen.top, l.screen.right, l.screen.top + h2}
              : backlog_rect_t{l.screen.right - w2, l.screen.bottom - h2, l.screen.right, l.screen.bottom};
}

void backlog_scroll_bar_t::release() {
  top_cap.reset(), middle.reset(), bottom_cap.reset();
  visible = false;
  position = 0;
  // The range passed on by set is at least 1, so -1 matches none and the next set builds the bar
  // anew.
  range = -1;
  drag_start = INT_MAX;
}

// The pictures and the track are worked out only when the range changes; otherwise just the thumb
// moves. Building them goes through release, which also ends a drag.
void backlog_scroll_bar_t::set(std::int32_t p, std::int32_t r, std::int32_t right, std::int32_t top,
                               std::int32_t bottom) {
  r = std::max(1, r);
  p = std::clamp(p, 0, r);
  if (r != range) {
    release();
    middle = backlog_widget_picture();
    if (middle) {
      std::int32_t W = 0, H = 0;
      backlog_picture_size(*middle, &W, &H);
      const std::int32_t w2 = W / 2, h2 = H / 2, q = h2 / 2;
      const std::int32_t x = right - w2;
      // The height leaves out three halves of the picture: both arrows and the thumb. With top 0,
      // bottom 720 and h2 32 the thumb runs from 32 to 656, and its middle then ends at 688, where
      // the down arrow begins.
      track_top = top + h2;
      track_height = bottom - top - 3 * h2;
      // A cap one pixel high or less has no quad.
      if (q > 1) top_cap = bottom_cap = middle;
      // Measured from a thumb at 0 and including the caps: h2 32 and q 16 give -16 to 48.
      // place_thumb adds the real position.
      thumb_base = {x, -q, x + w2, h2 + q};
      track = {x, top + q, x + w2, bottom - q};
      range = r;
    }
    visible = middle || top_cap || bottom_cap;
  }
  if (!visible) return;
  position = p;
  place_thumb();
}

void refresh_scroll_widgets() {
  backlog_view_t* v = backlog_view();
  if (!v) return;
  const std::int32_t range = scroll_range();
  const bool show = range > 0;
  v->up.is_up = true;
  // The arrows hide at the ends: up at the first entry, down at the last page.
  v->up.set_visible(show && v->top > 0);
  v->down.set_visible(show && v->top < range);
  if (!show) {
    v->bar.release();
    return;
  }
  const backlog_layout_t l = backlog_layout();
  v->bar.set(v->top, range, l.screen.right, l.screen.top, l.screen.bottom);
}

void backlog_scroll_bar_t::place_thumb() {
  if (!visible || range <= 0) return;
  // With track_top 32, height 624 and range 10, position 5 puts the thumb at 32 + 312 = 344.
  // During a drag the thumb follows the pointer instead, kept inside the track.
  std::int32_t y = track_top + (track_height > 0 ? position * track_height / range : 0);
  if (dragging()) y = std::clamp(drag_start + drag_offset, track_top, track_top + std::max(0, track_height));
  thumb_y = y;
  thumb = {thumb_base.left, thumb_base.top + y, thumb_base.right, thumb_base.bottom + y};
}

// False means the top did not change; the page scrolls rely on that to move the cursor instead.
bool scroll_to(std::int32_t position) {
  backlog_view_t* v = backlog_view();
  if (!v) return false;
  const std::int32_t p = std::clamp(position, 0, std::max(0, scroll_range()));
  if (p == v->top) return false;
  v->top = p;
  refill(*v);
  return true;
}

bool scroll_up(int kind) {
  if (store().size() == 0) return false;
  if (!is_view_open()) {
    // Returns false even when the view opens. backlog_handle_input learns of the opening by
    // comparing is_view_open before and after.
    if (may_open()) open_view(kind == 3);
    return false;
  }
  backlog_font_cache_trim();
  backlog_view_t& v = *backlog_view();
  int steps = 0;
  switch (kind) {
    case 3:
      v.top = 0;
      v.hilight_dirty = true;
      refill(v);
      v.cursor = 0;
      while (v.cursor < 3 && !v.rows[v.cursor]) ++v.cursor;
      play_story_sound("se004");
      return true;
    case 2:
      // Three entries, so one stays in sight: from top 10, showing 10 to 13, to top 7, showing 7
      // to 10. At the front the cursor takes up to three steps instead.
      if (scroll_to(v.top - 3)) return true;
      steps = 3;
      break;
    case 1:
      if (v.top > 0) {
        --v.top;
        refill(v);
        return true;
      }
      steps = 1;
      break;
    default:
      steps = 1;
      break;
  }
  bool moved = false;
  for (int i = 0; i < steps; ++i) {
    const int r = cursor_step_up(v);
    // A step that scrolls ends the action without the cursor sound.
    if (r == 1 && !moved) return true;
    if (r == 0) break;
    moved = true;
  }
  if (!moved) return false;
  play_story_sound("se004");
  return true;
}

bool scroll_down(int kind) {
  if (!is_view_open()) return false;
  backlog_font_cache_trim();
  backlog_view_t& v = *backlog_view();
  int steps = 1;
  if (kind == 3) {
    // Jumps to the last page with the cursor on the bottom row. When the view already stands there
    // it goes on as a page down, whose first step finds nothing below and closes the view.
    const std::int32_t last = std::max(0, scroll_range());
    const std::int32_t top = v.top, cursor = v.cursor;
    v.top = last;
    refresh_scroll_widgets();
    v.cursor = fill_rows();
    if (v.top != top || v.cursor != cursor) {
      v.hilight_dirty = true;
      refresh_scroll_widgets();
      play_story_sound("se004");
      return true;
    }
    kind = 2;
  }
  if (kind == 2) {
    if (scroll_to(v.top + 3)) return true;
    steps = 3;
  } else if (kind == 1) {
    if (v.top < scroll_range()) {
      ++v.top;
      refill(v);
      return true;
    }
  }
  bool moved = false;
  for (int i = 0; i < steps; ++i) {
    const int r = cursor_step_down(v, i == 0);
    if (r == 0) {
      if (i == 0) return false;
      break;
    }
    if (r == 1 && !moved) return true;
    moved = true;
  }
  play_story_sound("se004");
  return true;
}

// --- Opening and closing ---

void open_view(bool from_start) {
  std::unique_ptr<backlog_view_t>& slot = view_slot();
  if (slot && slot->open) return;
  // A view still fading out is dropped at once, its plane first, since release_text_plane needs
  // the view.
  if (slot) release_text_plane(*slot);
  slot.reset();
  story::story_t& s = story::story();
  // The read modes stop.
  if (s.auto_mode() || s.skip_mode || s.skip_active) {
    s.auto_wait_armed = 0;
    s.set_auto_mode(false);
    s.deferred_advance = false;
    if (MsgSkipLowCancel == 0) {
      s.skip_mode = false;
      s.skip_active = false;
      s.system_flags[14] = 0;
    }
    if (scene_ports().input) scene_ports().input->refresh_buttons();
  }
  // A hovered link is let go; closing hovers again under the pointer.
  if (s.link_mode != 0 && s.selected_link >= 0) {
    unhover_link();
    s.selected_link = -1;
  }
  slot = std::make_unique<backlog_view_t>();
  backlog_view_t& v = *slot;
  make_text_plane(v);
  // 0.2 is the full fade, as the draw divides by it; 0 shows the view at once.
  v.fade = AdvEffectEnable != 0 ? 0.2 : 0;
  if (from_start) {
    v.top = 0;
    fill_rows();
    v.cursor = 0;
    while (v.cursor < 3 && !v.rows[v.cursor]) ++v.cursor;
  } else {
    v.top = std::max(0, entry_count() - 4);
    v.cursor = fill_rows();
  }
  s.input_guard_time = 0.2;
  // Legacy menus step aside.
  while (CMenu* focused = CMenu::Focused()) {
    // The menus are taken one by one as focus passes on, and kept in that order for close_view.
    // One that is already closed ends the loop.
    if (focused->style & CMenu::kClosed) break;
    focused->style |= CMenu::kClosed;
    focused->Unfocus();
    v.suspended_menus.push_back(focused);
  }
  if (entry_count() > 4) refresh_scroll_widgets();
  // The message windows and the indicator hide.
  const std::int32_t current = s.current_window;
  // Hiding works on the current window, so each is made current in turn and the old one is put
  // back after. What was shown is remembered for close_view.
  for (int w : {0, 1}) {
    s.current_window = w;
    v.was_shown[w] = s.windows[w].show_state == 2;
    if (v.was_shown[w]) story::hide_windows(false);
  }
  s.current_window = current;
  v.indicator_was_visible = indicator_visible();
  set_indicator(false);
  if (VoiceSkip != 0 && !story::sound_state().voices.empty()) story::stop_voices();
  sync_store(&v);
}

void close_view() {
  backlog_view_t* v = backlog_view();
  if (!v || !v->open) return;
  // The view itself stays in its slot for the fade out, and a second call returns early.
  v->open = false;
  story::story_t& s = story::story();
  const std::int32_t current = s.current_window;
  for (int w : {0, 1}) {
    if (!v->was_shown[w]) continue;
    s.current_window = w;
    story::show_window(false);
  }
  s.current_window = current;
  set_indicator(v->indicator_was_visible);
  s.input_guard_time = 0.2;
  CMenu* last = nullptr;
  for (CMenu* m : v->suspended_menus) {
    // A menu may have been destroyed while the view was open, so each pointer is checked before
    // use. Focus goes to the live one that was suspended last.
    if (!CMenu::IsLive(m)) continue;
    m->style &= ~CMenu::kClosed;
    last = m;
  }
  if (last) last->SetFocus();
  v->suspended_menus.clear();
  v->fade = AdvEffectEnable != 0 ? 0.2 : 0;
  backlog_font_cache_clear();
  if (s.link_mode != 0 && s.selected_link < 0 && message_frame().cursor_mode != 0) {
    int x = 0, y = 0;
    if (auto& cursor = scene_ports().cursor) cursor(&x, &y);
    // A mouse move at the pointer's place is sent so that a link lying there is hovered again.
    link_message_sink()(sys::WM_MOUSEMOVE, 0, sys::MAKELPARAM(x, y), true);
  }
  DIApplication::PollMouseButtons();
  sync_store(v);
}

void destroy_view() {
  // The plane goes before its view; the store is cleared after, so no row pointers stay behind. It
  // also works with no view at all.
  if (view_slot()) release_text_plane(*view_slot());
  view_slot().reset();
  release_backlog_draw();
  sync_store(nullptr);
  backlog_font_cache_clear();
}

void draw_view() {
  backlog_view_t* v = backlog_view();
  if (!v) return;
  // This is where a closed view really ends, on the first draw after its fade has run down.
  if (!v->open && v->fade <= 0) {
    destroy_view();
    return;
  }
  draw_backlog_view(*v);
}

// --- Input ---

void replay_cursor_voices() {
  backlog_view_t* v = backlog_view();
  if (!v || story::effective_voice_level() <= 0 || v->cursor < 0 || v->cursor > 3 || !v->rows[v->cursor]) return;
  story::sound_state_t& ss = story::sound_state();
  bool any = false;
  for (const std::string& name : v->rows[v->cursor]->voices) {
    if (name.empty()) continue;
    ss.replay_name_prefix = true;
    const std::size_t before = ss.voices.size();
    const bool played = story::play_voice(name);
    ss.replay_name_prefix = false;
    // A voice counts as started only if the list of voices changed size. The stop flag is set once
    // the whole entry is through, not between its own voices.
    any = any || (played && ss.voices.size() != before);
  }
  if (any) ss.stop_voices_first = true;
}

void backlog_sprite_deleter_t::operator()(ISprite* sprite) const { delete sprite; }

// Takes the pointer, the frame time and whether the input is already used; returns whether it is
// used now. dt is the caller's variable and is changed at the end.
bool backlog_handle_input(int x, int y, double& dt, bool consumed) {
  backlog_view_t* v = backlog_view();
  if (v) {
    v->fade = std::max(0.0, v->fade - dt);
    for (backlog_sprite_t& mark : v->voice_marks) {
      if (mark) mark->Advance(dt);
    }
  }
  story::story_t& s = story::story();
  const view_input_t in;
  key_repeat_t& repeat = key_repeat();
  bool take = !consumed && !view_system_menu_open();
  if (take && !is_view_open()) {
    // A closed view takes keys only at a page wait with the window shown, entries stored and no
    // link busy.
    take = s.page_wait && s.window().shown() && store().size() > 0 && s.link_busy == 0;
  }
  if (take) {
    const bool was_open = is_view_open();
    std::uint16_t key = kNone;
    bool mouse_key = false;
    // Dragging the thumb.
    if (was_open && v->bar.visible) {
      backlog_scroll_bar_t& bar = v->bar;
      if (!bar.dragging()) {
        if (in.mouse_held(0) && bar.thumb.contains(x, y)) {
          // The thumb's place and the pointer's y at the grab are kept, and the drag is the
          // difference from them, so the thumb does not jump to the pointer.
          bar.drag_start = bar.thumb_y;
          bar.drag_origin = y;
          bar.drag_offset = 0;
          bar.place_thumb();
          repeat.reset();
          take = false;
        }
      } else if (in.mouse_held(0)) {
        // More than about 426 pixels to the side, the offset becomes 0 and the thumb springs back
        // to where it was grabbed.
        bar.drag_offset = (x > bar.thumb.left - 426 && x < bar.thumb.right + 426) ? y - bar.drag_origin : 0;
        bar.place_thumb();
        if (bar.track_height > 0) {
          // The thumb's way down the track becomes the nearest entry: 100 of 624 pixels with range
          // 10 gives 1.6 and, after adding 0.5 and cutting, 2. The product is formed in 64 bits so
          // that a long log cannot overflow it.
          const std::int64_t num = std::int64_t{bar.drag_offset + bar.drag_start - bar.track_top} * bar.range;
          const auto p = static_cast<std::int32_t>(std::trunc(static_cast<double>(num) / bar.track_height + 0.5));
          if (p >= 0 && p != bar.position) scroll_to(p);
        }
        repeat.reset();
        take = false;
      } else {
        bar.drag_start = INT_MAX;
        bar.place_thumb();
      }
    }
    if (take) {
      // The mouse on the widgets.
      if (was_open && in.mouse_held(0)) {
        if (v->up.hits(x, y)) {
          key = kUpEntry;
        } else if (v->down.hits(x, y)) {
          key = kDownEntry;
        } else if (v->bar.visible && v->bar.track.contains(x, y)) {
          key = y < v->bar.thumb.top ? kPageUp : (y >= v->bar.thumb.bottom ? kPageDown : kNone);
        }
        mouse_key = key != kNone;
      }
      // The wheel.
      const std::int32_t half = in.in ? in.in->wheel_half_step : 0;
      const std::int32_t rest = in.in ? in.in->wheel_rearm : 0;
      // A turn down counts only while the view is open; a turn up also opens it, through
      // scroll_up. The accumulator is then set to the rearm value with the other sign.
      if (s.wheel_accumulator < -half && was_open) {
        key = kDownEntry;
        s.wheel_accumulator = rest;
        repeat.wheel_step();
      } else if (s.wheel_accumulator > half) {
        key = kUpEntry;
        s.wheel_accumulator = -rest;
        repeat.wheel_step();
      }
      // Keys.
      if (in.key_held(sys::DIK_UP) || in.key_held(sys::DIK_NUMPAD8)) key = kUpCursor;
      if (in.key_held(sys::DIK_DOWN) || in.key_held(sys::DIK_NUMPAD2)) key = kDownCursor;
      if (in.key_held(sys::DIK_PRIOR)) key = kPageUp;
      if (in.key_held(sys::DIK_NEXT)) key = kPageDown;
      if (in.key_held(sys::DIK_HOME)) key = kHome;
      if (in.key_held(sys::DIK_END)) key = kEnd;
      if (was_open && (in.key_pressed(sys::DIK_ESCAPE) || in.key_pressed(sys::DIK_BACK) ||
                       in.key_pressed(GetCustomKey(5)))) {
        key = kClose;
      }
      // The pad.
      if (in.in) {
        // Nine tenths of the full axis, 900 of 1000. At least 1, since a threshold of 0 would take
        // a centred stick as pushed.
        const std::int32_t t = std::max(1, in.in->axis_max * 9 / 10);
        if (in.in->pad_state.js.lY <= -t) key = kUpCursor;
        if (in.in->pad_state.js.lY >= t) key = kDownCursor;
        if (in.pad_held(4) || in.pad_held(6)) key = kPageUp;
        if (in.pad_held(5) || in.pad_held(7)) key = kPageDown;
        if (was_open && in.pad_pressed(1)) key = kClose;
      }
      if (s.system_flags[kDisableInput] == 1) key = kNone;
      // The repeat decides whether the held key acts in this frame. The action can replace the
      // view in its slot, so v must not be used again before it is fetched anew below.
      const std::uint16_t act = repeat.update(dt, key);
      bool result = true;
      switch (act) {
        case kClose: close_view(); break;
        case kHome: result = scroll_up(3); break;
        case kUpCursor: result = scroll_up(0); break;
        case kUpEntry: result = scroll_up(1); break;
        case kPageUp: result = scroll_up(2); break;
        case kEnd: result = scroll_down(3); break;
        case kDownCursor: result = scroll_down(0); break;
        case kDownEntry: result = scroll_down(1); break;
        case kPageDown: result = scroll_down(2); break;
        default: break;
      }
      const bool now_open = is_view_open();
      if (was_open && !now_open) {
        play_story_sound("se002");
        s.wheel_guard_time = 0.5;
        consumed = true;
      } else if (!was_open && now_open) {
        play_story_sound("se001");
      } else if (act != kNone && mouse_key && !result) {
        play_story_sound("se001");
      }
    }
  } else {
    repeat.reset();
  }
  // Hover and clicks on the rows.
  v = backlog_view();
  if (v && v->open && !view_system_menu_open() && !consumed) {
    const backlog_layout_t l = backlog_layout();
    int row = -1;
    if (x >= l.screen.left && x < l.screen.right - 166 && y >= l.screen.top && y < l.screen.bottom && l.band > 0) {
      row = (y - l.screen.top) / l.band;
      // Pixels left under the last band would give row 4, and empty rows cannot be chosen.
      if (row > 3 || !v->rows[row]) row = -1;
    }
    const bool moved = x != v->last_mouse_x || y != v->last_mouse_y;
    // The pointer has to move or click, so a resting mouse does not pull back a cursor moved by
    // keys. INT_MAX marks a view that has not seen the pointer yet; its first frame only records
    // the place.
    if ((moved || in.mouse_pressed(0)) && v->last_mouse_x != INT_MAX && row >= 0 && row != v->cursor) {
      v->cursor = row;
      v->hilight_dirty = true;
      refresh_scroll_widgets();
      play_story_sound("se004");
    }
    v->last_mouse_x = x;
    v->last_mouse_y = y;
    // Comes after the cursor update, so a click replays the row under the pointer and not the one
    // chosen before.
    if ((in.mouse_pressed(0) && row >= 0) || in.key_pressed(GetCustomKey(4)) || in.key_pressed(sys::DIK_RETURN) ||
        in.key_pressed(sys::DIK_NUMPADENTER) || in.pad_pressed(0) || in.pad_pressed(3)) {
      replay_cursor_voices();
      consumed = true;
    } else if (row >= 0 && row_has_playable_voice(row)) {
      // The pointing shape over a row whose voice a click replays.
      if (auto& set = input_info::environment().set_cursor_type) set(2);
    }
  }
  // Holds the caller's time almost still while the view is open, yet above zero. It stands last
  // because the fade, the marks and the key repeat need the real frame time.
  if (is_view_open() && !view_system_menu_open() && dt > 0) dt = DBL_MIN;
  return consumed;
}

}  // namespace varune::adv

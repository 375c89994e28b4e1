/*
 * Runs the title screen by turning polled devices into window messages, letting the messages
 * change a shared selection, and entering the script label of the chosen item. Update polls input,
 * advances items and effects, then acts on a choice; HandleMessage just records that choice and
 * sets the script's Result. State lives in one screen_t, while the selection belongs to the script
 * side's title, and a serial ties the two together. Entering a label may end or replace the title,
 * so the process, the title data and the items must be checked or fetched again afterwards. When
 * another process comes to the top, the title captures its picture and sleeps until it is
 * activated.
 */
#include "sysmenu/title/screen.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cctype>
#include <cmath>
#include <cstring>

#include "adv/story_layers.h"
#include "data/save_file.h"
#include "platform/file_path.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "script/LuaScript.h"
#include "script/runner.h"
#include "script/story_hook.h"
#include "script/story_state.h"
#include "script/title_state.h"
#include "render/d3d_app.h"
#include "sys/input.h"
#include "sys/main_window.h"
#include "sys/menu.h"
#include "sys/message_queue.h"
#include "sysmenu/host.h"
#include "sysmenu/shell_port.h"
#include "vlib/effect_port.h"
#include "vlib/input_info.h"
#include "widget/legacy/balloon.h"
#include "widget/legacy/menu.h"

namespace varune::sysmenu::title {

namespace {

// Must stay in lower case: typed_full_open_code lowers the typed letters but not these.
constexpr char kFullOpenCode[] = "qarvimtz";

// Null while there is no title. Don't keep the pointer across a script call, which may reset or
// replace the data.
varune::title::title_data_t* data() {
  auto& d = varune::title::state().data;
  return d ? &*d : nullptr;
}
std::int32_t& sel(varune::title::title_data_t& d, selection_t s) { return d.selection[s]; }

// The screen's items belong to the script side's current title: a new
// title starts with none.
void bind_to_title() {
  screen_t& s = screen();
  const varune::title::title_data_t* d = data();
  // No title counts as serial 0, so items made under another serial are dropped when their title
  // ends, not just when a new one starts.
  const std::uint32_t serial = d ? d->serial : 0;
  if (s.serial == serial) return;
  s.serial = serial;
  s.items.clear();
  s.cursor.clear();
  s.hover_time = 0;
  s.left_held = s.right_held = false;
  close_balloon();
}

struct view_t {
  double scale = 1;
  int left = 0, top = 0, width = 1280, height = 720;
};
// The drawing rectangle is left, top, right, bottom, and the scale comes from its width alone: 240
// to 1680 is 1440 wide and gives 1.125. An empty width gives 1, so nothing is scaled to zero.
view_t view() {
  const int* r = input_info::environment().drawing_rect;
  view_t v;
  v.left = r[0], v.top = r[1], v.width = r[2] - r[0], v.height = r[3] - r[1];
  v.scale = v.width > 0 ? v.width / 1280.0 : 1.0;
  return v;
}

// The point is set to -1, -1 first, so a caller that ignores the result still reads a defined
// point when no pointer function is set.
bool pointer(int* x, int* y) {
  *x = *y = -1;
  const auto& p = input_info::environment().pointer;
  return p && p(x, y);
}

// With a hook set, the message goes to it instead of the main window's queue.
void post(sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) {
  if (screen_post_hook()) {
    screen_post_hook()(message, wparam, lparam);
    return;
  }
  sys::PostMessage(sys::MainWindow(), message, wparam, lparam);
}

void warp_pointer(int x, int y) {
  const auto& warp = input_info::environment().warp_pointer;
  if (warp) warp(x, y);
}

// Each failure returns a picture with a null texture, which is how build_items learns that it did
// not load.
picture_t load_picture(const std::string& name) {
  picture_t picture;
  const char* path = GetFilePath(CurrentDataPathTable, 18, name.c_str());
  if (!path || !*path) return picture;
  D3DTexture* texture = nullptr;
  if (FAILED(GetTexture(path, &texture, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED)) || !texture) return picture;
  // The shared pointer takes over the reference from GetTexture; the releaser runs when the last
  // copy of the picture goes.
  picture.texture = std::shared_ptr<D3DTexture>(texture, smart_ptr::releaser_t{});
  // The image may be smaller than the texture holding it, so its own size is preferred; 0 falls
  // back to the texture's.
  picture.width = static_cast<int>(texture->imageWidth ? texture->imageWidth : texture->width);
  picture.height = static_cast<int>(texture->imageHeight ? texture->imageHeight : texture->height);
  return picture;
}

void set_result(std::int32_t value) { story::variables().script.set_int("Result", value); }

// A real change of hover restarts the time the balloon delay is measured against and closes the
// old balloon. Setting the same item again changes nothing, so the time keeps running.
void set_hover(varune::title::title_data_t& d, int hover) {
  if (sel(d, kHover) == hover) return;
  sel(d, kHover) = hover;
  screen().hover_time = 0;
  close_balloon();
}

// Compares just the end of the typed text, so earlier typing doesn't matter: with 11 letters typed
// and a code of 8, letters 3 to 10 are checked.
bool typed_full_open_code() {
  const std::size_t n = std::strlen(TypedText);
  const std::size_t k = sizeof kFullOpenCode - 1;
  // Without this test n - k would wrap around, as both are unsigned.
  if (n < k) return false;
  for (std::size_t i = 0; i < k; ++i)
    if (std::tolower(static_cast<unsigned char>(TypedText[n - k + i])) != kFullOpenCode[i]) return false;
  return true;
}

// DirectInput marks a held key or button with the high bit of its byte.
bool down(std::uint8_t state) { return (state & 0x80) != 0; }

// Entering a label: the scripts are made when there are none, the wheel's
// baseline is taken as every entry into a label takes it.
bool enter_label(const std::string& script, const std::string& label) {
  script_init();
  const DIApplication* in = DIApplication::Current();
  story::story().wheel_accumulator = in ? in->wheel_rearm : 0;
  const char* found = GetFilePath(CurrentDataPathTable, 7, script.c_str());
  std::string path = found ? found : "";
  if (path.empty()) {
    // When the script file isn't found, the label is looked for in the file of the last frame on
    // the script stack. With no frame either, nothing is entered.
    if (const ScriptStack* runner = script_stack(); runner && !runner->frames.empty()) path = runner->frames.back().path;
  }
  if (path.empty()) return false;
  return CallScript(path.c_str(), label.c_str(), ": CallScript:");
}

// Call it right after Draw(), as Update does, so that what is captured is the title's current
// picture.
void capture_title() {
  adv::capture_layer(std::string_view("BG"), std::nullopt, 1.0, 0);
}

}  // namespace

screen_post_t& screen_post_hook() {
  static screen_post_t hook;
  return hook;
}

screen_t& screen() {
  static screen_t s;
  return s;
}

// Binds first, so a caller doesn't get items left from an earlier title. The vector itself stays
// in place, but indexes and item references don't survive a rebind.
std::vector<item_t>& title_items() {
  bind_to_title();
  return screen().items;
}

void close_balloon() {
  screen_t& s = screen();
  if (!s.balloon) return;
  CBalloon::Destroy(static_cast<CBalloon*>(s.balloon));
  s.balloon = nullptr;
}

void reset_memory_menu() {
  screen_t& s = screen();
  CMenu* menu = static_cast<CMenu*>(s.memory_menu);
  // The pointer is cleared before the delete so that nothing finds a menu on its way out, and
  // IsLive skips one that is already gone.
  s.memory_menu = nullptr;
  if (menu && CMenu::IsLive(menu)) delete menu;
}

namespace {

// Code 1 is a chosen entry and code 2 closes the menu without a choice. The choice is stored for
// Update, which enters the label later, outside the menu's own call. A return of 1 means the menu
// has been deleted here; 0 means it was left as it is.
int memory_menu_notify(CMenu*, int code, std::intptr_t entry, void*) {
  screen_t& s = screen();
  if (code == 1) {
    if (entry < 0) return 0;
    CMenu* menu = static_cast<CMenu*>(s.memory_menu);
    // A skipped entry gives its sound and leaves the menu up, with nothing stored.
    if (menu && entry < menu->ItemCount() && (menu->GetItem(static_cast<int>(entry)).flags & CMenu::kItemSkipped)) {
      play_system_sound("se003");
      return 0;
    }
    reset_memory_menu();
    varune::title::state().memory_chosen = static_cast<std::int32_t>(entry);
    play_system_sound("se001");
    s.left_held = true;  // the button-up of this click is not the title's
    return 1;
  }
  if (code == 2) {
    reset_memory_menu();
    play_system_sound("se002");
    // Keeps WM_RBUTTONDOWN from taking another right press until the button has been released.
    s.right_held = true;
    return 1;
  }
  return 0;
}

}  // namespace

// Remembers the current poll, so title_input can't lift the lock on the same device state that was
// there when it was set.
void lock_input() {
  screen_t& s = screen();
  const DIApplication* in = DIApplication::Current();
  s.input_lock = true;
  s.lock_poll = in ? in->poll_count : 0;
}

void reset_screen() {
  screen_t& s = screen();
  if (s.process) {
    title_process_t* p = s.process;
    // Cleared before Release(), as that may run the destructor, which works on this same screen
    // state.
    s.process = nullptr;
    p->Release();
  }
  close_balloon();
  reset_memory_menu();
  s.items.clear();
  s.cursor.clear();
  s.serial = 0;
  s.hover_time = 0;
  s.left_held = s.right_held = s.drawn = s.input_lock = false;
  s.lock_poll = 0;
  s.countdown[0] = s.countdown[1] = 0;
  // The next push of the stick then counts as a first step and waits the longer repeat_delay.
  s.first_step[0] = s.first_step[1] = true;
  reset_shadow_colour();
}

// Both files are read before an item is made, so a bad file adds nothing. A missing animation file
// just means no animations, but one that exists and loads empty is a failure.
bool add_item(std::string_view item_file, std::string_view anim_file) {
  if (!data()) return false;
  const std::vector<std::uint8_t> item_bytes = varune::title::load_title_data_file(item_file);
  std::vector<std::uint8_t> anim_bytes;
  if (!anim_file.empty() && varune::title::title_data_file_exists(anim_file)) {
    anim_bytes = varune::title::load_title_data_file(anim_file);
    if (anim_bytes.empty()) return false;
  }
  if (item_bytes.empty()) return false;
  const varune::title::title_state_t& ts = varune::title::state();
  build_context_t context;
  // Without a mode there is no page to look up, and -1 tells build_items so.
  context.page = ts.mode >= 0 ? varune::title::list_entry(ts.page, ts.mode) : -1;
  context.names = &ts.item_names;
  context.flags = &ts.flag_bytes;
  const view_t v = view();
  context.scale = v.scale, context.offset_x = v.left, context.offset_y = v.top;
  context.load_picture = load_picture;
  return build_items(read_item_records(item_bytes.data(), item_bytes.size()),
                     read_anim_records(anim_bytes.data(), anim_bytes.size()), context, title_items());
}

void draw_title_now() {
  screen_t& s = screen();
  varune::title::title_data_t* d = data();
  const view_t v = view();
  draw_context_t context;
  context.scale = v.scale, context.offset_x = v.left, context.offset_y = v.top;
  context.width = v.width, context.height = v.height;
  context.hover = d ? sel(*d, kHover) : -1;
  context.clicked = d ? sel(*d, kClicked) : -1;
  context.hover_time = s.hover_time;
  context.balloons = &varune::title::state().balloons;
  context.balloon_delay_ms = BalloonTime;
  context.balloon_open = s.balloon != nullptr;
  context.open_balloon = [&s](int x, int y, const std::string& text) {
    s.balloon = CBalloon::Create(x, y, text.c_str());
  };
  // The scene and lights must be applied before the effects draw and the flags cleared after, the
  // same bracket Update puts around the effects' update.
  context.draw_effects = [] {
    effect_port::apply_scene();
    effect_port::apply_lights();
    effect_port::draw(5);
    effect_port::clear_scene_flags();
  };
  draw_title(title_items(), context);
}

// Posts messages for what changed since the previous poll; they take effect when they reach
// HandleMessage, not here. Returns the time step, ten times as long during fast forward.
double title_input(double dt) {
  screen_t& s = screen();
  const DIApplication* in = DIApplication::Current();
  if (!in) return dt;
  const auto pad = [in](int b) { return down(in->pad_state.js.rgbButtons[b]); };
  const auto pad_pressed = [in](int b) {
    return down(in->pad_state.js.rgbButtons[b]) && !down(in->previous_pad_state.js.rgbButtons[b]);
  };
  const auto key_pressed = [in](int k) { return down(in->keys[k]) && !down(in->previous_keys[k]); };
  const auto mouse_pressed = [in](int b) { return down(in->mouse.rgbButtons[b]) && !down(in->previous_mouse.rgbButtons[b]); };
  const auto mouse_released = [in](int b) {
    return !down(in->mouse.rgbButtons[b]) && down(in->previous_mouse.rgbButtons[b]);
  };
  if (s.input_lock) {
    bool any = down(in->keys[sys::DIK_NUMPADENTER]) || down(in->keys[sys::DIK_BACK]) || down(in->keys[sys::DIK_SPACE]);
    for (int b = 0; b < 8; ++b) any = any || pad(b);
    for (int b : {0, 1, 3, 4}) any = any || down(in->mouse.rgbButtons[b]);
    // The lock lifts once these buttons are all up, a newer poll has come and no mouse events
    // wait. Locked at poll 50, it can't lift before poll 51, even with nothing held.
    if (!any && in->poll_count != s.lock_poll && in->mouse_queue.empty()) s.input_lock = false;
    s.left_held = s.right_held = false;
  }
  double result = dt;
  if (sys::GetAsyncKeyState(sys::VK_CONTROL) & 0x8000) {
    result = 10 * dt;
  } else {
    // The range check keeps an unset key from indexing the key table. The key counts in the poll
    // where it goes down, the pad button for as long as it is held.
    const std::int32_t key = GetCustomKey(6);
    if ((key > 0 && key < 256 && key_pressed(key)) || pad(2)) result = 10 * dt;
  }
  // The stick (and the wheel) repeat.
  const bool has_pad = in->pad != nullptr || in->xinput != nullptr;
  // Nine tenths of half the axis range: -1000 to 1000 gives 900. At least 1, or a range of 0 would
  // make a centred stick count as pushed.
  const int threshold = std::max(1, (in->axis_max - in->axis_min) / 2 * 9 / 10);
  int step[2] = {0, 0};
  const std::int32_t axis[2] = {in->pad_state.merged_x, in->pad_state.merged_y};
  for (int a = 0; a < 2; ++a) {
    // A held stick steps at once, again after repeat_delay, then at repeat_interval. While the
    // countdown runs, neither stick nor wheel is read for this axis.
    if (s.countdown[a] == 0) {
      if (has_pad && (axis[a] <= -threshold || axis[a] >= threshold)) {
        step[a] = axis[a] < 0 ? -1 : 1;
        s.countdown[a] = s.first_step[a] ? in->repeat_delay : in->repeat_interval;
        s.first_step[a] = false;
      } else {
        s.first_step[a] = true;
      }
      // The wheel replaces the stick's vertical step and clears the countdown, so turning it can
      // step on every poll.
      if (a == 1 && input_info::environment().wheel_enable && in->mouse.lZ != 0) {
        step[1] = in->mouse.lZ > 0 ? -1 : 1;
        s.countdown[1] = 0;
        s.first_step[1] = true;
      }
    }
    // Stopping at exactly 0 is what lets the == 0 test above work with a fractional dt.
    if (s.countdown[a] > 0) s.countdown[a] = std::max(0.0, s.countdown[a] - dt);
  }
  // Both: only the axis pushed further steps.
  if (step[0] && step[1]) (std::abs(axis[1]) <= std::abs(axis[0]) ? step[1] : step[0]) = 0;
  if (step[0]) post(sys::WM_KEYDOWN, step[0] < 0 ? sys::VK_LEFT : sys::VK_RIGHT, 0);
  if (step[1]) post(sys::WM_KEYDOWN, step[1] < 0 ? sys::VK_UP : sys::VK_DOWN, 0);
  // Buttons post on the change of state, so holding one doesn't repeat. Messages are posted under
  // the lock too; HandleMessage drops the presses.
  if (mouse_pressed(0)) post(sys::WM_LBUTTONDOWN, 0, 0);
  if (mouse_released(0)) post(sys::WM_LBUTTONUP, 0, 0);
  if (mouse_pressed(1)) post(sys::WM_RBUTTONDOWN, 0, 0);
  if (mouse_released(1)) post(sys::WM_RBUTTONUP, 0, 0);
  if (pad_pressed(0) || pad_pressed(3) || key_pressed(sys::DIK_NUMPADENTER)) post(sys::WM_KEYDOWN, sys::VK_RETURN, 0);
  if (pad_pressed(1) || pad_pressed(2) || key_pressed(sys::DIK_BACK) || key_pressed(sys::DIK_SPACE))
    post(sys::WM_KEYDOWN, sys::VK_ESCAPE, 0);
  if (mouse_pressed(3) || pad_pressed(4) || pad_pressed(6)) post(sys::WM_KEYDOWN, sys::VK_PRIOR, 0);
  if (mouse_pressed(4) || pad_pressed(5) || pad_pressed(7)) post(sys::WM_KEYDOWN, sys::VK_NEXT, 0);
  return result;
}

// --- The process ---

title_process_t::title_process_t() : CProcess("Title"), serial_(data() ? data()->serial : 0) {}

// The title this process showed ends with it; a title made since (InitTitle
// from the label it entered) stays.
title_process_t::~title_process_t() {
  screen_t& s = screen();
  if (s.process == this) s.process = nullptr;
  const varune::title::title_data_t* d = data();
  if (!d || d->serial != serial_) return;
  close_balloon();
  reset_memory_menu();
  s.items.clear();
  s.cursor.clear();
  varune::title::state().data.reset();
}

int title_process_t::Update(double elapsed) {
  screen_t& s = screen();
  // Draw() sets this again, so the end of the update can tell whether the title was drawn in
  // between.
  s.drawn = false;
  if (typed_full_open_code()) {
    // Cleared so that the code takes effect once, not on every update.
    TypedText[0] = 0;
    for (std::uint8_t& b : varune::title::state().flag_bytes) b = 0xFF;
  }
  // The adjusted step drives hover time, animations and effects alike, so they speed up together:
  // 16 becomes 160.
  const double dt = title_input(elapsed);
  s.hover_time += dt;
  advance_items(title_items(), static_cast<float>(dt));
  effect_port::apply_scene();
  effect_port::apply_lights();
  effect_port::update(dt);
  effect_port::clear_scene_flags();
  varune::title::title_data_t* d = data();
  if (d && d->exit) {
    Draw();
    capture_title();
    // Release() may delete this process, so the pointer is cleared first and nothing of the object
    // is used after it.
    if (s.process == this) s.process = nullptr;
    Release();
    return 1;
  }
  if (d && IsTopProcess("Title")) {
    bool taken = false, item = false;
    const std::int32_t chosen = sel(*d, kChosen);
    const std::vector<item_t>& items = title_items();
    // The index is checked because the list may have changed since the click. An item without a
    // label enters nothing.
    if (chosen >= 0 && static_cast<std::size_t>(chosen) < items.size() &&
        !items[static_cast<std::size_t>(chosen)].label.empty()) {
      const item_t& it = items[static_cast<std::size_t>(chosen)];
      // Copies, because the entered label may drop or rebuild the items and leave the reference
      // dangling. The selection is updated before the call for the same reason.
      const std::string script = it.script, label = it.label;
      sel(*d, kLastChosen) = chosen;
      sel(*d, kChosen) = -1;
      taken = item = true;
      enter_label(script, label);
    }
    bool memory = false;
    // If an item was taken in this update, the memory choice is kept for the next one.
    if (const std::int32_t entry = varune::title::state().memory_chosen; entry != -1 && !taken) {
      varune::title::state().memory_chosen = -1;
      set_result(entry);
      close_balloon();
      reset_memory_menu();
      memory = enter_label("title", "_mecall");
    }
    // The scripts may have ended this title in the label they entered.
    if ((taken || memory) && s.process == this && data()) {
      Draw();
      if (item) capture_title();
    }
  }
  // Not drawn so far: if some other process is on top, take a last picture and go to sleep.
  // activate_title_process wakes it.
  if (!s.drawn && s.process == this) {
    CProcess* top = GetTopProcess();
    if (top && (top->name() == "Title" || top->name() == "SystemMenu")) return 1;
    Draw();
    capture_title();
    active = visible = false;
  }
  return 1;
}

int title_process_t::Draw() {
  screen_t& s = screen();
  s.drawn = true;
  draw_title_now();
  // Drawn after the items, so it lies over them; a balloon opened by draw_title_now just above
  // shows in the same frame.
  if (s.balloon) static_cast<CBalloon*>(s.balloon)->Draw();
  return 1;
}

// The main menu's first sub-menu of its first sub-menu, centred at the
// pointer (its command goes to the main window), in dialog-box mode.
static void title_popup() {
  shell_port_t& shell = shell_port();
  sys::Menu* root = shell.main_menu();
  if (root && root->Find(varune::data::kLoadCommandBase)) varune::data::scan_save_headers(root);
  if (g_d3dApp && g_d3dApp->device) g_d3dApp->device->ShowCursor(FALSE);
  sys::Menu* first = root ? sys::GetSubMenu(root, 0) : nullptr;
  sys::Menu* popup = first ? sys::GetSubMenu(first, 0) : nullptr;
  int x = 0, y = 0;
  sys::GetCursorPos(&x, &y);
  // Dialog-box mode must surround the popup and be switched off even when there is no popup, so
  // both calls stand outside the test.
  shell.enable_dialog_box(true);
  if (popup) sys::TrackPopupMenu(popup, sys::TPM_CENTERALIGN, x, y, sys::MainWindow());
  shell.enable_dialog_box(false);
}

int title_process_t::HandleMessage(sys::HWND, sys::UINT message, sys::WPARAM wparam, sys::LPARAM) {
  if (GetFrameState().blocked) return 1;
  screen_t& s = screen();
  // While the memory menu is up, it takes the input.
  if (s.memory_menu && CMenu::IsLive(static_cast<CMenu*>(s.memory_menu))) return 1;
  varune::title::title_data_t* d = data();
  if (!d) return 1;
  // The position is asked for here because the mouse messages from title_input carry zeros in
  // their parameters.
  int x = -1, y = -1;
  pointer(&x, &y);
  std::vector<item_t>& items = title_items();
  const auto valid = [&](int i) { return i >= 0 && static_cast<std::size_t>(i) < items.size(); };
  switch (message) {
    case sys::WM_KEYDOWN: {
      if (s.input_lock) return 1;
      sys::UINT key = static_cast<sys::UINT>(wparam);
      if (key == 0x5D) key = sys::VK_ESCAPE;  // VK_APPS
      // Set before each key, so a cursor that was cleared or rebuilt has them as well.
      s.cursor.warp_pointer = warp_pointer;
      s.cursor.post = post;
      s.cursor.on_key(x, y, key);
      return 1;
    }
    case sys::WM_MOUSEMOVE: {
      const int before = sel(*d, kHover);
      const bool was = valid(before) && items[static_cast<std::size_t>(before)].left_result != -1;
      const int pressed = sel(*d, kPressed);
      // While an item is pressed, no other can be hovered: press item 3 and drag onto 5 and the
      // hover is -1; back on 3 it is 3 again.
      const int hover = pressed == -1 ? hit_test(items, x, y)
                                      : (valid(pressed) && items[static_cast<std::size_t>(pressed)].screen.holds(x, y)
                                             ? pressed
                                             : -1);
      set_hover(*d, hover);
      const bool now = valid(hover) && items[static_cast<std::size_t>(hover)].left_result != -1;
      if (const auto& cursor_type = input_info::environment().set_cursor_type) cursor_type(1 + (now ? 1 : 0));
      // Sounds on entering an item with a left result, or on going straight from one to another,
      // not while moving within it.
      if (now && (!was || before != hover)) play_system_sound("se004");
      return 0;
    }
    case sys::WM_LBUTTONDOWN: {
      if (s.input_lock) return 1;
      // Further presses are ignored until the release clears the flag.
      if (s.left_held) return 0;
      s.left_held = true;
      const int i = hit_test(items, x, y);
      if (i != -1) sel(*d, kHover) = i;
      sel(*d, kPressed) = i;
      return 0;
    }
    case sys::WM_LBUTTONUP: {
      // Cleared even under the lock, or the next press would be ignored.
      s.left_held = false;
      if (s.input_lock) return 1;
      // A click needs press and release on the same index. The press takes the last item at the
      // point, the release the last with a left result: if item 7 has none and covers item 4, the
      // press stores 7, the release finds 4, and there is no click.
      const int i = hit_test_left(items, x, y);
      if (i == -1) {
        sel(*d, kPressed) = -1;
        set_hover(*d, hit_test(items, x, y));
      } else if (sel(*d, kPressed) != i) {
        sel(*d, kHover) = i;
        sel(*d, kPressed) = -1;
      } else {
        // Update picks up kChosen and enters the label. Result is set here, beforehand, so the
        // script can already read it.
        sel(*d, kClicked) = sel(*d, kHover) = sel(*d, kChosen) = i;
        sel(*d, kPressed) = -1;
        set_result(items[static_cast<std::size_t>(i)].left_result);
        play_system_sound("se001");
      }
      return 0;
    }
    case sys::WM_RBUTTONDOWN: {
      if (s.input_lock) return 1;
      if (s.right_held) return 0;
      s.right_held = true;
      // A right click acts on the press and leaves kClicked alone. It leads to the same label as a
      // left click; the script tells them apart by Result.
      const int i = hit_test_right(items, x, y);
      if (i != -1) {
        sel(*d, kChosen) = i;
        set_result(items[static_cast<std::size_t>(i)].right_result);
        play_system_sound("se002");
      }
      return 0;
    }
    case sys::WM_RBUTTONUP: s.right_held = false; return 0;
    case sys::WM_USER: title_popup(); return 0;
    default: return 1;
  }
}

// --- The port ---

// A new title over another screen takes no button that was pressed before
// it showed.
void screen_port_t::create_title_process() {
  screen_t& s = screen();
  if (s.process) return;
  s.process = new title_process_t();
  lock_input();
}

void screen_port_t::release_title_process() {
  screen_t& s = screen();
  if (!s.process) return;
  title_process_t* p = s.process;
  s.process = nullptr;
  p->Release();
}

bool screen_port_t::has_title_process() { return screen().process != nullptr; }

void screen_port_t::activate_title_process() {
  screen_t& s = screen();
  lock_input();
  if (!s.process) return;
  s.process->active = s.process->visible = true;
}

void screen_port_t::open_gallery_popup(const std::vector<popup_entry_t>& entries) {
  close_balloon();
  reset_memory_menu();
  // Nothing opens for no entries or more than 8, though the old balloon and menu are closed by
  // then.
  if (entries.empty() || entries.size() > 8) return;
  // The message font's size sets the line height; the menu has its own
  // frame pictures and the message font.
  story::font_desc_t font = story::message_font_setting();
  // A setting without a height (the default) writes at the story's line
  // size for the screen, as the message windows do; a height of 0 makes
  // no font, and the menu drew nothing.
  if (font.height == 0) {
    std::int32_t width = 1280, height = 720;
    if (g_d3dApp && g_d3dApp->present.BackBufferWidth > 0 && g_d3dApp->present.BackBufferHeight > 0) {
      width = static_cast<std::int32_t>(g_d3dApp->present.BackBufferWidth);
      height = static_cast<std::int32_t>(g_d3dApp->present.BackBufferHeight);
    }
    font.height = story::text_metrics(width, height).line;
  }
  D3DFontDesc desc{};
  // The copy relies on both structs having the same fields in the same order; this check catches a
  // difference in size alone.
  static_assert(sizeof desc == sizeof font);
  std::memcpy(static_cast<void*>(&desc), &font, sizeof desc);
  // Font heights may be negative, hence the absolute value; the result is cut to whole pixels: -24
  // gives 28.
  const int line = static_cast<int>(1.2 * std::abs(font.height));
  CMenu* menu = (new CMenu)->Init(INT_MIN, line, &memory_menu_notify, nullptr, 0x80000000u);
  if (!menu) return;
  // From here on HandleMessage leaves the input to the menu, and memory_menu_notify can find it.
  screen().memory_menu = menu;
  menu->LoadOwnFrameTextures("frame.png");
  menu->SetFont(desc);
  // The order matters: the index of the chosen entry becomes Result for the label.
  for (const popup_entry_t& e : entries) {
    CMenu::ItemTemplate t;
    t.flags = e.flags;
    t.text = e.text.c_str();
    t.colour = e.colour;
    menu->AddItem(t);
  }
  menu->SetFocus();
}

// Also the hover balloon: a memory played over the sleeping title would keep
// the balloon of the picture it came from.
void screen_port_t::drop_gallery_popup() {
  close_balloon();
  reset_memory_menu();
}

bool screen_port_t::add_title_item(std::string_view name, std::string_view file) { return add_item(name, file); }

// Drops from the front, with the count held to the list: -1 drops none, 10 of 6 drops all. The
// rest move down, so after dropping 2, item 5 is item 3.
void screen_port_t::drop_title_items(std::int32_t count) {
  std::vector<item_t>& items = title_items();
  const std::size_t n = std::min<std::size_t>(items.size(), static_cast<std::size_t>(std::max(count, 0)));
  items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(n));
}

// Call it once the items are added or dropped, as the cursor is built from the list as it stands.
void screen_port_t::end_title_items() {
  screen().cursor.rebuild(title_items());
  close_balloon();
}

std::int32_t screen_port_t::title_item_count() { return static_cast<std::int32_t>(title_items().size()); }

// The texts live in the title state (LoadTitleBalloonData); a balloon up
// now may show an old text.
bool screen_port_t::load_title_balloons() {
  close_balloon();
  return true;
}

void screen_port_t::draw_title() { draw_title_now(); }

}  // namespace varune::sysmenu::title

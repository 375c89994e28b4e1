// System functions: the screen and the program, the story scene's system
// flags, the save, load and settings screens, slots and quitting, messages;
// the text layout, the choice menu, the cancel label and the clock; the
// user icon (a picture loaded by a script, divided into cells for the icon
// markup of text) and its layout record.
#include "script/bind/system_calls.h"

#include <algorithm>

#include "data/save_file.h"
#include "data/saveload.h"
#include "platform/clock.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/program_info.h"
#include "platform/shell_settings.h"
#include "script/LuaScript.h"
#include "script/bind/ports.h"
#include "script/bind/registry.h"
#include "script/bind/usertypes.h"
#include "script/story_backlog.h"
#include "script/bind/story_calls.h"
#include "script/story_hook.h"
#include "script/story_layout.h"
#include "script/story_state.h"
#include "sys/main_window.h"
#include "sys/message_queue.h"
#include "vlib/sjis.h"

namespace varune::bind {

// Scripts reach the program here through small functions that read or change the story state, ask
// the shell, title, menu and user icon ports, or post messages to the main window. Quitting and
// the slot commands are posted rather than run on the spot, so the script call returns before the
// window handles them. The two helpers outside the inner namespace only compute numbers: one packs
// the program version, the other packs a slot and a mode into one command value. The table at the
// end ties the script names to the functions.
std::int32_t version_number(const FixedFileInfo* info) {
  if (!info) return 256;
  // The major part is capped at 255 and the lower byte is capped separately, so a large minor part
  // cannot carry into the major one. Version 1.2.3 gives 1 * 256 + 2 * 10 + 3 = 279, and 1.30.0
  // gives 256 + 255 = 511.
  const std::uint32_t major = std::min<std::uint32_t>(info->product_version_ms >> 16, 255);
  const std::uint32_t minor = info->product_version_ms & 0xFFFF;
  const std::uint32_t third = info->product_version_ls >> 16;
  return static_cast<std::int32_t>(major * 256 + std::min<std::uint32_t>(minor * 10 + third, 255));
}

// The low word holds the command id and the high word a code made from the sign of the mode: slot
// 2 with mode -1 gives 0x7F010000 | (base + 2). A slot outside the table turns the id into 0 but
// still keeps the code, so callers that must not post such a value check the slot themselves.
std::uint32_t slot_command(std::uint32_t base, std::int32_t slot, std::int32_t mode) {
  const std::uint32_t id = slot >= 0 && slot < data::kSlotCount ? base + static_cast<std::uint32_t>(slot) : 0;
  const std::uint32_t code = mode < 0 ? 0x7F01 : (mode == 0 ? 0 : 0x7F00);
  return id | code << 16;
}

namespace ops {
namespace {

constexpr std::uint32_t kSettingsCommand = 41012;

story::story_t& st() { return story::story(); }
// The port accessors look the port up at each call and dereference it without a check, so the
// ports must be in place before a script uses a function that needs them.
StoryScenePort& scene() { return *script_ports().story; }
ShellPort& shell() { return *script_ports().shell; }
TitlePort& title_port() { return *script_ports().title; }
UserIconPort& user_icon() { return *script_ports().user_icon; }

// Only queues the message and returns at once. A failed post is logged, and the calling script is
// not told.
void post_main(sys::UINT message, sys::WPARAM wparam) {
  if (!sys::PostMessage(sys::MainWindow(), message, wparam, 0)) {
    LogPrintf("script: no main window for message %u", static_cast<unsigned>(message));
  }
}

// The newest slot of the table (read from the save folder once).
std::int32_t newest_slot() {
  data::load_slot_headers(false);
  return data::find_newest_slot(0, data::kSlotCount);
}

// ---- the screen and the program
std::int32_t client_width() { return shell().client_width(); }
std::int32_t client_height() { return shell().client_height(); }
std::int32_t client_width_base() { return 1280; }
std::int32_t client_height_base() { return 720; }
// Measured from the drawing rectangle, not from the client area as in client_width; with left 100
// and right 1380 the result is 1280.
std::int32_t visual_width() { return DrawingRectangle.right - DrawingRectangle.left; }
std::int32_t visual_height() { return DrawingRectangle.bottom - DrawingRectangle.top; }
// When no version information is found, a null pointer reaches version_number and the script gets
// 256, the same as for version 1.0.0.
std::int32_t get_version() { return version_number(GetExeVersionInfo()); }
bool is_effect_skip() { return st().skip_mode || AdvEffectEnable == 0; }
bool is_hscene_skip() { return HSceneSkip != 0; }
bool is_full_screen() { return shell().is_full_screen(); }

// ---- system flags
void reset_system_flag(std::int32_t id) {
  // The cast folds both range checks into one: -1 becomes 4294967295 and is turned away like 26,
  // so the id is a valid index below.
  if (static_cast<std::uint32_t>(id) > 25) return;
  switch (id) {
    case 0:
    // Flags 0 and 2 rest at 1, unlike those in the default branch, which rest at 0.
    case 2:
      st().system_flags[id] = 1;
      break;
    // These three keep their present value: a reset request for them is accepted and changes
    // nothing.
    case 7:
    case 9:
    case 10:
      break;
    case 22:
      // Flag 22 is reset by the story code instead of by a plain write to the array.
      story::reset_system_flag(22);
      break;
    default:
      st().system_flags[id] = 0;
      // Resetting 14 or 23 also ends skip mode, so is_effect_skip then depends on the effect
      // setting alone.
      if (id == 14 || id == 23) st().skip_mode = false;
  }
}
bool set_system_flag(std::int32_t id, bool on) { return story::set_system_flag(id, on); }
bool get_system_flag(std::int32_t id) { return story::system_flag(id); }

// An empty name is the running script's own.
void set_memory(std::string_view name) {
  if (name.empty()) {
    // The last frame on the stack is the script running now. Without a runner or a frame there is
    // no name to mark, and back() on an empty list would be undefined.
    const ScriptStack* runner = script_stack();
    if (!runner || runner->frames.empty()) return;
    title_port().set_me_flag(runner->frames.back().name, 1);
    return;
  }
  title_port().set_me_flag(name, 1);
}

void init_var(bool reset) { scene().run_initialized_script(reset); }
void quit_game(bool ask) { post_main(ask ? WM_GAME_CLOSE : sys::WM_CLOSE, 0); }
void from_start_script() { st().from_start_script = true; }
bool save_menu(bool flag) { return title_port().open_save_menu(1, flag); }
bool load_menu() { return title_port().open_load_menu(1); }
// Shared by the import and export names that return a value. They stay bound so that a script
// calling them gets false instead of a Lua error for a missing function.
bool answer_false() { return false; }
void set_import_source(std::string_view, std::string_view, std::int32_t, std::int32_t) {}
void do_nothing() {}

void save_game_file(std::int32_t slot, std::int32_t mode) {
  post_main(sys::WM_COMMAND, slot_command(data::kSaveCommandBase, slot, mode));
}
void load_game_file(std::int32_t slot, std::int32_t mode) {
  // -1 asks for the newest slot. The result is not range-checked here, so a slot outside the table
  // is still posted, with id 0.
  if (slot == -1) slot = newest_slot();
  post_main(sys::WM_COMMAND, slot_command(data::kLoadCommandBase, slot, mode));
}
// A load ends the story scene and closes the scripts' state, which cannot
// happen inside this call: it runs once the call has returned, as the
// window's load command without a question. With the flag false a refused
// load shows nothing and the script goes on.
void load_game_data(std::int32_t slot, bool warn) {
  if (slot == -1) slot = newest_slot();
  // The check comes after -1 has been replaced, so it also covers the result of the search. Here a
  // slot outside the table posts nothing, unlike in load_game_file.
  if (slot < 0 || slot >= data::kSlotCount) return;
  const std::uint32_t command = slot_command(data::kLoadCommandBase, slot, -1);
  // The quiet form keeps the low word, and with it the slot, and swaps only the code in the high
  // word. For slot 5 the id stays base + 5 while 0x7F01 gives way to kQuietLoadCode.
  post_main(sys::WM_COMMAND, warn ? command : (command & 0xFFFFu) | data::kQuietLoadCode << 16);
}
void open_config() { shell().open_settings_dialog(kSettingsCommand); }
void change_screen() { shell().change_screen_mode(); }
// Each argument may be a string, nil or absent (no text).
void record_log(std::optional<std::string_view> text, std::optional<std::string_view> name,
                std::optional<std::string_view> voice, std::optional<std::string_view> face) {
  // The views need not end in a zero byte, so they are copied into strings that live until the
  // backlog call returns.
  const std::string t(text.value_or("")), n(name.value_or("")), v(voice.value_or("")), f(face.value_or(""));
  // Only the text keeps the difference between nil and empty: nil arrives as a null pointer, while
  // a missing name, voice or face arrives as an empty string.
  story::get_backlog().record_message(text ? t.c_str() : nullptr, n.c_str(), v.c_str(), f.c_str());
}

void message(std::string_view text, bool wait, double position) {
  // Nothing is shown while messages are suppressed or a replay runs; the test comes first, so no
  // new snapshot is requested either.
  if (st().messages_suppressed || st().replay.replaying) return;
  request_snapshot_again();
  const float fraction = static_cast<float>(position);
  const std::int32_t height = DrawingRectangle.bottom - DrawingRectangle.top;
  // The position is a fraction of the drawing height: with top 40, height 720 and position 0.5 the
  // box is placed at 40 + 360 = 400. It is not clamped, so values below 0 or above 1 land outside
  // the rectangle.
  const std::int32_t y = DrawingRectangle.top + static_cast<std::int32_t>(fraction * static_cast<float>(height));
  script_ports().menu->show_message_box(story::expand_global_words(text), y, wait);
}

void set_enter_cursor(bool a, bool b, bool c) {
  st().enter_cursor[0] = a;
  st().enter_cursor[1] = b;
  st().enter_cursor[2] = c;
}

// ---- text layout
std::int32_t text_font_size_base() { return static_cast<std::int32_t>(st().base_text_size * 1.1); }
// Both steps cut off the fraction. A base text size of 24 gives a font size of 26 (from 26.4) and
// a height of 37 (from 37.7); one single multiplication would give 38.
std::int32_t text_height_base() { return static_cast<std::int32_t>(text_font_size_base() * 1.45); }
std::int32_t text_font_size() {
  // A window font without a positive height falls back to the base size, so the script does not
  // receive 0 or a negative size.
  const std::int32_t s = st().window().font.height;
  return s > 0 ? s : text_font_size_base();
}
std::int32_t text_height() {
  const std::int32_t s0 = text_font_size_base();
  // The gap between lines stays that of the base size instead of growing with the font. With base
  // size 26 the base height is 37, so a font of 30 gives 30 - 26 + 37 = 41.
  return text_font_size() - s0 + static_cast<std::int32_t>(s0 * 1.45);
}
void set_text_draw_time(double t) { st().text_draw_time = t; }
void set_text_draw_point(std::int32_t x, std::int32_t y) {
  // Values below -10000 mean that no point is set, while -10000 itself is still a coordinate. Each
  // axis is decided alone, so one may be set and the other not.
  st().text_draw_x = x < -10000 ? story::story_t::kUnsetPoint : x;
  st().text_draw_y = y < -10000 ? story::story_t::kUnsetPoint : y;
}
// A count below 1 restores the default of 28.
void set_text_column(std::int32_t n) { st().text_columns = n < 1 ? 28 : n; }
// While the backlog uses fixed columns the answer is 28, but the stored count is kept and returns
// afterwards.
std::int32_t get_text_column() { return scene().backlog_fixed_columns() ? 28 : st().text_columns; }
std::int32_t get_msg_length(std::string_view text) { return scene().message_length(text); }

// ---- the choice menu, the legacy menus' frame
void set_menu_pos(float x, float y) {
  st().menu_x = x;
  st().menu_y = y;
}
void set_menu_color(std::int32_t a, std::int32_t r, std::int32_t g, std::int32_t b) {
  // Packed as alpha, red, green, blue: 255, 16, 32, 64 gives 0xFF102040. The masks stop a large or
  // negative part from spilling into its neighbours, so 256 wraps to 0 instead of being capped;
  // the shift by 24 does the same for alpha.
  st().menu_colour = static_cast<std::uint32_t>(a) << 24 | (static_cast<std::uint32_t>(r) & 255) << 16 |
                     (static_cast<std::uint32_t>(g) & 255) << 8 | (static_cast<std::uint32_t>(b) & 255);
}
void set_menu_default_frame(std::string_view name) {
  const std::string n(name);
  const char* path = GetFilePath(CurrentDataPathTable, 18, n.c_str());
  // A name that gives no path leaves the present default frame in place.
  if (!path || !*path) return;
  script_ports().menu->set_default_menu_frame(path);
}

// ---- the cancel label of the story screen
void set_cancel_label(std::optional<std::string_view> label) {
  story_screen_t* screen = find_story_screen();
  if (!screen) return;
  // Removing the label also drops a cancel input already noted, so is_cancel_input answers false
  // afterwards.
  if (!label || label->empty()) {
    screen->cancel_input = 0;
    screen->cancel_label.clear();
    return;
  }
  // Setting a label leaves cancel_input as it was; only the removal above resets it in this
  // function.
  screen->cancel_label = std::string(*label);
}
std::optional<std::string> get_cancel_label() {
  const story_screen_t* screen = find_story_screen();
  // A missing screen and an empty label both reach the script as nil, so it cannot tell the two
  // apart.
  if (!screen || screen->cancel_label.empty()) return std::nullopt;
  return screen->cancel_label;
}
bool is_cancel_input() {
  const story_screen_t* screen = find_story_screen();
  // Reading does not use up the input: repeated calls keep answering true until the flag is reset
  // elsewhere or by removing the label.
  return screen && screen->cancel_input != 0;
}

// The text and a line break go to the log, at any length; nil writes
// nothing.
void disp_debug_msg(std::optional<std::string_view> text) {
  if (!text) return;
  std::string line(*text);
  line += "\r\n";
  LogWriteA(line.c_str());
}
// The same clock that _strict_wait measures its deadline against, so a script can add seconds to
// this value and pass the sum there.
double get_timer() { return GetSeconds(); }

// ---- the user icon
// No path (nil or empty) releases the icon. A name is looked up under "bmp"
// (file id 18); one that would leave that folder is refused.
OwnedBool load_user_icon(std::optional<std::string_view> path, std::int32_t div_x, std::int32_t div_y,
                         std::int32_t size) {
  if (!path || path->empty()) {
    user_icon().release_user_icon();
    return {0};
  }
  const std::string name(*path);
  // Checked before the path is looked up. A refused name or a failed lookup returns 0 without
  // releasing the icon loaded earlier.
  if (!sjis::is_contained_name(name)) {
    LogPrintf("%s \"%s\"", "Warning: File path refused.", name.c_str());
    return {0};
  }
  const char* file = GetFilePath(CurrentDataPathTable, 18, name.c_str());
  if (!file) return {0};
  // The divisions and the size go on as the script gave them; no range is checked here.
  return {user_icon().load_user_icon(file, div_x, div_y, size)};
}

void release_user_icon() { user_icon().release_user_icon(); }
std::string get_user_icon_path() { return user_icon().user_icon_path(); }
OwnedIconInfo get_user_icon_info() { return {user_icon().user_icon_info()}; }

}  // namespace
}  // namespace ops

namespace {

// A text argument that may also be absent.
using OptArg = Def<OptStr, std::nullopt>;

// The argument kinds follow the order of the function's parameters, so a changed signature needs
// the same change in its row. The USERICONINF row names an installer instead of a script function.
constexpr Binding kSystem[] = {
    BIND("_ClientWidth", ops::client_width),
    BIND("_ClientHeight", ops::client_height),
    BIND("_ClientWidthBase", ops::client_width_base),
    BIND("_ClientHeightBase", ops::client_height_base),
    BIND("_VisualWidth", ops::visual_width),
    BIND("_VisualHeight", ops::visual_height),
    BIND("_GetVersion", ops::get_version),
    BIND("_IsEffectSkip", ops::is_effect_skip),
    BIND("_IsHSceneSkip", ops::is_hscene_skip),
    BIND("_IsFullScreen", ops::is_full_screen),
    BIND("_ResetSystemFlag", ops::reset_system_flag, I32),
    BIND("_SetSystemFlag", ops::set_system_flag, I32, Bool),
    BIND("_GetSystemFlag", ops::get_system_flag, I32),
    BIND("_SetMemory", ops::set_memory, Str),
    BIND("_InitVar", ops::init_var, Bool),
    BIND("_QuitGame", ops::quit_game, Bool),
    BIND("_FromStartScript", ops::from_start_script),
    BIND("_SaveMenu", ops::save_menu, Bool),
    BIND("_LoadMenu", ops::load_menu),
    BIND("_ImportMenu", ops::answer_false),
    BIND("_ExportMenu", ops::answer_false),
    BIND("_SetImportSource", ops::set_import_source, Str, Str, I32, I32),
    BIND("_ApplyImportData", ops::answer_false),
    BIND("_ResetImportData", ops::do_nothing),
    BIND("_IsAvailableImport", ops::answer_false),
    BIND("_IsAvailableExport", ops::answer_false),
    BIND("_SaveGameFile", ops::save_game_file, I32, I32),
    BIND("_LoadGameFile", ops::load_game_file, I32, I32),
    BIND("_LoadGameData", ops::load_game_data, I32, Bool),
    BIND("_OpenConfig", ops::open_config),
    BIND("_ChangeScreen", ops::change_screen),
    BIND("_RecordLog", ops::record_log, OptArg, OptArg, OptArg, OptArg),
    BIND("_Message", ops::message, Str, Bool, F64),
    BIND("_SetEnterCursor", ops::set_enter_cursor, Bool, Bool, Bool),
    BIND("_GetTextFontSizeBase", ops::text_font_size_base),
    BIND("_GetTextHeightBase", ops::text_height_base),
    BIND("_GetTextFontSize", ops::text_font_size),
    BIND("_GetTextHeight", ops::text_height),
    BIND("_SetTextDrawTime", ops::set_text_draw_time, F64),
    BIND("_SetTextDrawPoint", ops::set_text_draw_point, I32, I32),
    BIND("_SetTextColumn", ops::set_text_column, I32),
    BIND("_GetTextColumn", ops::get_text_column),
    BIND("_GetMsgLength", ops::get_msg_length, Str),
    BIND("_SetMenuPos", ops::set_menu_pos, F32, F32),
    BIND("_SetMenuColor", ops::set_menu_color, I32, I32, I32, I32),
    BIND("_SetMenuDefaultFrame", ops::set_menu_default_frame, Str),
    BIND("_SetCancelLabel", ops::set_cancel_label, OptStr),
    BIND("_GetCancelLabel", ops::get_cancel_label),
    BIND("_IsCancelInput", ops::is_cancel_input),
    BIND("_DispDebugMsg", ops::disp_debug_msg, OptStr),
    BIND("GetTimer", ops::get_timer),
    BIND_INSTALL("USERICONINF", &install_usericoninf),
    BIND("_LoadUserIcon", ops::load_user_icon, OptStr, I32, I32, I32),
    BIND("_ReleaseUserIcon", ops::release_user_icon),
    BIND("_GetUserIconPath", ops::get_user_icon_path),
    BIND("_GetUserIconInfo", ops::get_user_icon_info),
};

}  // namespace

// A const object at namespace scope is private to its source file by default; extern makes it
// reachable for the code that registers the families.
extern const Family fam_system{"system", kSystem};

}  // namespace varune::bind

/*
 * Implements the shell's services, mostly as thin forwards to the modules that do the work, and
 * connects those modules through ports and callbacks. Callers reach a service through the pointer
 * table that services() returns. The install functions hand static port objects to the story, the
 * menu layer and the framework; these look the table up again at each call, so a replaced entry
 * takes effect at once. The few methods with logic of their own deal with lists that change while
 * they are walked, values loaded on first use, and callbacks registered once.
 */
#include "app/services.h"

#include "app/about_box.h"
#include "app/cursor.h"
#include "app/launcher.h"
#include "app/message_page.h"
#include "app/online_dialogs.h"
#include "app/overlay.h"
#include "app/placement.h"
#include "app/settings_dialog.h"
#include "app/variable_list_window.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "adv/backlog_view.h"
#include "adv/info_dump.h"
#include "adv/message_buttons.h"
#include "adv/read_modes.h"
#include "adv/story_scene.h"
#include "adv/story_snapshot.h"
#include "data/save_file.h"
#include "data/slot_ops.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/music.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/sound.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "rig2d/app/app_view.h"
#include "puppet/sprite/sprite.h"
#include "render/font.h"
#include "render/glyph_raster.h"
#include "render/plane.h"
#include "render/resource_lock.h"
#include "script/runner.h"
#include "script/story_hook.h"
#include "script/story_backlog.h"
#include "script/story_sound.h"
#include "script/story_state.h"
#include "script/story_voice.h"
#include "sys/main_window.h"
#include "sys/menu.h"
#include "widget/legacy/balloon.h"
#include "widget/legacy/menu.h"
#include "sys/message_queue.h"
#include "sys/timer.h"
#include "vlib/input_info.h"
#include "vlib/script_host_port.h"
#include "vlib/sound_table.h"
#include "vlib/system_menu_port.h"
#include "sysmenu/disguise.h"
#include "sysmenu/flows.h"
#include "sysmenu/host.h"
#include "sysmenu/message_box.h"
#include "sysmenu/saveload.h"
#include "sysmenu/shell_port.h"
#include "app/dialog_mode.h"
#include "widget/menu2/widgets.h"

namespace varune::app {

namespace {

// The lock guards the set, which holds the full text of each line already logged.
struct OnceLog {
  std::mutex lock;
  std::set<std::string> seen;
};

OnceLog& Seen() {
  static OnceLog log;
  return log;
}

}  // namespace

void LogOnce(const char* prefix, const char* what) {
  OnceLog& log = Seen();
  {
    // The inner block lets go of the lock before the line is printed, so the log is never called
    // with it held. Only the caller whose insert succeeds goes on to print, even when two threads
    // bring the same text together.
    std::lock_guard<std::mutex> guard(log.lock);
    if (!log.seen.insert(std::string(prefix) + what).second) return;
  }
  LogPrintf("%s%s", prefix, what);
}

void ResetLogOnce() {
  OnceLog& log = Seen();
  std::lock_guard<std::mutex> guard(log.lock);
  // After this each line may appear once more.
  log.seen.clear();
}

// --- Script host: the runner of script/ ---

void ScriptHostService::start() { script_init(); }

bool ScriptHostService::has_frame() {
  ScriptStack* runner = script_stack();
  // Both a missing runner and an empty stack count as no frame, so the question may be asked
  // without a runner.
  return runner && !runner->frames.empty();
}

std::string ScriptHostService::top_frame_script() {
  ScriptStack* runner = script_stack();
  return runner && !runner->frames.empty() ? runner->frames.back().path : std::string();
}

bool ScriptHostService::exec(const char* path, const char* label) { return ExecScript(path, label); }

void ScriptHostService::shutdown() {
  // The frames leave one by one, so that the screens they brought go too.
  if (ScriptStack* runner = script_stack()) {
    while (!runner->frames.empty()) {
      // The frame is gone before its event is sent, so whoever handles the event sees the stack
      // without it. The loop tests the stack again after each event instead of counting frames
      // beforehand.
      runner->frames.pop_back();
      runner->send_event(frame_left, 0);
    }
  }
  script_shutdown();
}

// --- Widgets ---

void WidgetService::load_frame_textures() { CMenu::LoadFrameTextures("frame.png"); }
void WidgetService::set_menu_font(int height) {
  // Works on a copy, so the new height reaches the menus' default font and leaves the active
  // message font as it was.
  D3DFontDesc desc = ActiveMessageFont();
  desc.logfont.lfHeight = height;
  CMenu::SetDefaultFont(desc);
}
void WidgetService::update_menus(double dt) { CMenu::Update(dt); }
void WidgetService::update_widgets(double dt) { menu2::CWidgets::Instance()->Update(dt); }
void WidgetService::clear_balloon_marks() { CBalloon::ClearDrawnMarks(); }
void WidgetService::draw_menus() { CMenu::DrawAll(); }
void WidgetService::draw_widgets() {
  menu2::CWidgets* widgets = menu2::CWidgets::Instance();
  widgets->Draw();
  // The widgets' frame moves on here, after drawing, and not in update_widgets: it counts drawn
  // frames, whatever dt was.
  widgets->AdvanceFrame();
}
void WidgetService::draw_balloons() { CBalloon::DrawAll(); }
int WidgetService::menu_window_message(sys::HWND, sys::UINT message, sys::WPARAM, sys::LPARAM) {
  CMenu::OnWindowMessage(message);
  return 0;
}
bool WidgetService::menus_all_closed() { return CMenu::AllClosed(); }

// --- Sprites ---

void SpriteService::advance(double dt) { ISprite::UpdateAll(dt); }
void SpriteService::draw() { ISprite::DrawShown(); }

// --- Rig2D ---

void RigService::start() { rig2d::StartRig2D(g_d3dApp ? g_d3dApp->device : nullptr); }
void RigService::release() { rig2d::ShutdownRig2D(); }

// --- Story ---

void StoryService::run_initialized_script(bool first_start) { adv::init_script_vars(first_start, false); }
void StoryService::shutdown() { adv::story_shutdown(); }
// The windows' band reads WndColor as it is drawn: the next frame shows it.
void StoryService::apply_window_color() {}
void StoryService::refresh_message_font() {
  story::font_desc_t font;
  const D3DFontDesc& active = ActiveMessageFont();
  // The fields are copied as raw bytes between two separately declared types. The assertion
  // compares only their sizes, so a field moved or retyped in one must be changed in the other
  // too.
  static_assert(sizeof font == sizeof active, "the same record");
  std::memcpy(static_cast<void*>(&font), &active, sizeof font);
  story::set_message_font(font);
}
// A speaker is known elsewhere by its row number: voice_map uses it as the key and
// StorySpeakerRows as the argument. Reordering the rows would attach voices to other speakers.
std::vector<StoryService::SpeakerRow> StoryService::game_speakers() {
  std::vector<SpeakerRow> r(3);
  r[0] = {"MENS", 0, 100, true, 1191, 0, "Me", "*"};
  r[1] = {"YSMO", 1, 100, true, 1034, 0, "Ys", ""};
  r[2] = {"LADIES", 1, 100, true, 1192, 0, "La", "*"};
  return r;
}
// The rows are filled on the first call and then shared: callers get the live table, so what
// StorySpeakerRows::store writes is seen by everyone who reads it later.
std::vector<StoryService::SpeakerRow>* StoryService::speaker_table() {
  static std::vector<SpeakerRow> rows = game_speakers();
  return &rows;
}
std::map<int, std::string>* StoryService::voice_map() {
  if (!voices_loaded_) {
    // Set before the reading, so the registry is read once even when values are missing or
    // unreadable.
    voices_loaded_ = true;
    if (const std::vector<SpeakerRow>* rows = speaker_table()) {
      for (std::size_t i = 0; i < rows->size(); ++i) {
        // The registry name comes from the row's name and the map key from its position: row 0,
        // "MENS", is read from "S_MENS" and stored under 0.
        const std::string name = "S_" + (*rows)[i].name;
        char text[1024];
        std::uint32_t size = 0;
        if (!ReadRegistryValue(HKEY_CURRENT_USER, "voice", name.c_str(), text, sizeof text, &size)) continue;
        // The registry's size may or may not count a terminator, so the length is the shorter of
        // the two: "abc" with its zero byte has size 4 and gives 3 characters. An empty text
        // leaves the speaker without an entry.
        const std::string voice(text, ::strnlen(text, size));
        if (!voice.empty()) voices_[static_cast<int>(i)] = voice;
      }
    }
  }
  return &voices_;
}
void StoryService::set_wheel_value(int value) { story::story().wheel_accumulator = value; }
void StoryService::take_requested_snapshot() { adv::commit_frame_snapshot(); }
void StoryService::sounds_blocked(bool blocked) { story::block_sounds(blocked); }
bool StoryService::system_flag(int n) { return story::system_flag(n); }
bool StoryService::skip_requested() { return story::story().skip_mode; }
bool StoryService::skip_in_effect() { return story::story().skip_active; }
bool StoryService::auto_mode() { return story::story().auto_mode(); }
void StoryService::toggle_skip_mode() { adv::toggle_skip(); }
void StoryService::toggle_auto_mode() { adv::toggle_auto(); }
void StoryService::stop_auto_mode() { story::story().set_auto_mode(false); }
void StoryService::open_backlog() {
  // An empty backlog is not opened, and one already on screen is not opened a second time.
  if (backlog_has_entries() && !backlog_shown()) adv::open_view(false);
}
bool StoryService::backlog_has_entries() { return story::get_backlog().size() > 0; }
bool StoryService::backlog_shown() { return adv::is_view_open(); }
void StoryService::write_state_report() { adv::write_information_dump(); }
void StoryService::restart_game_scripts() { adv::restart_game_scripts(); }

// The story scene reaches the system menus through the system menu service.
class StorySystemMenuPort final : public adv::system_menu_port_t {
 public:
  bool is_open() override {
    // The story sees one open state for three things: the system menu page, a box, and the save or
    // load menu.
    SystemMenuService& m = *services().system_menu;
    return m.page_open() || m.box_open() || m.save_load_menu_open();
  }
  void close_all_toplevel_menus() override { menus().close_all_menus(); }
  bool save_menu_is_open() override { return menus().save_menu_open(); }
  bool load_menu_is_open() override { return menus().load_menu_open(); }
  void close_save_menu() override { menus().close_save_menu(); }
  void close_load_menu() override { menus().close_load_menu(); }
  bool save_load_menu_is_open() override { return menus().save_load_menu_open(); }
  bool system_menu_allowed() override { return menus().system_menu_allowed(); }
  void toggle_system_menu() override { menus().toggle_system_menu(); }
  void close_system_menus() override { menus().close_system_menus(false); }
  void open_save_menu() override { menus().open_save_menu(); }
  void open_load_menu() override { menus().open_load_menu(); }
  // The quick commands, as the window's 41000 and 41001 make them.
  void run_command(unsigned command, int) override {
    // Load and save differ in the ask argument, 1 against -1, while notice is -1 for both. A
    // command other than these two does nothing.
    if (command == kQuickLoad) menus().run_slot_command(command, 1, -1);
    if (command == kQuickSave) menus().run_slot_command(command, -1, -1);
  }

 private:
  // Fetches the service at each call and keeps no pointer, so this port follows a changed table.
  // The entry must not be null.
  static SystemMenuService& menus() { return *services().system_menu; }
};

// The story's voices read and write the speaker rows of the story service.
class StorySpeakerRows final : public story::speaker_rows_port_t {
 public:
  // Without a story service there are no rows, so a caller that stays below this count never
  // reaches the row lookups, which need the table.
  std::size_t count() override { return rows() ? rows()->size() : 0; }
  story::speaker_slot_t row(std::size_t i) override {
    // Copies the row into the story's own record, where some fields have other names: gender
    // becomes female, absent becomes pending and hidden becomes secret. An index past the end
    // throws from at().
    const StoryService::SpeakerRow& r = rows()->at(i);
    story::speaker_slot_t s;
    s.value_name = r.name;
    s.prefix = r.prefix;
    s.female = r.gender;
    s.value = r.value;
    s.pending = r.absent;
    s.control = r.control;
    s.secret = r.hidden;
    return s;
  }
  void store(std::size_t i, std::uint32_t value, bool pending) override {
    // Changes the shared row in place, and only these two fields; pending goes back into absent,
    // the reverse of row().
    StoryService::SpeakerRow& r = rows()->at(i);
    r.value = value;
    r.absent = pending;
  }
  void remember(std::size_t i, std::string_view voice) override {
    if (!services().story) return;
    // Asking for the map makes the registry values load first if they have not yet, so a later
    // load cannot overwrite the voice stored here. This writes to the map in memory only.
    if (std::map<int, std::string>* map = services().story->voice_map()) (*map)[static_cast<int>(i)] = voice;
  }

 private:
  static std::vector<StoryService::SpeakerRow>* rows() {
    return services().story ? services().story->speaker_table() : nullptr;
  }
};

// The menu layer shows the platform's box and switches the dialog-box mode
// through the shell.
class MenuLayerShell final : public sysmenu::shell_port_t {
 public:
  int message_box_in_mode(sys::HWND owner, const char* text, const char* caption, unsigned type) override {
    return MessageBoxInMode(owner, text, caption, type);
  }
  std::int32_t enable_dialog_box(bool on) override { return EnableDialogBox(on); }
};

void InstallMenuLayer() {
  static MenuLayerShell shell;
  sysmenu::install_shell_port(&shell);
  // A menu counts as open while the menu stack holds anything, whatever its kind; this is wider
  // than the check in StorySystemMenuPort::is_open.
  varune::system_menu::set_open_query([] { return !sysmenu::menu_stack().empty(); });
}

// Makes the connections between the story, the sound, the menus and the framework. The ports are
// static because the modules keep using the addresses after this returns.
void InstallStoryScene() {
  static StorySystemMenuPort port;
  static StorySpeakerRows speakers;
  story::install_speaker_rows(&speakers);
  sound::set_speaker_voice_volume(
      [](const char* name, std::uint8_t) { return story::speaker_voice_volume(name ? name : "", false); });
  adv::scene_ports().system_menu = &port;
  // QLOAD needs a quick save (slot 0) to load.
  adv::button_env().quick_save_exists = [] {
    // The headers are asked for before the table is read. The empty test comes first in the
    // condition because slot 0 exists only when the table has entries.
    data::load_slot_headers(false);
    return !data::slot_table().empty() && data::slot_table()[0].present != 0;
  };
  adv::install_story_scene();
  InstallVariableListWindow();
  // The framework's view of the read modes: the fast-forward choice is the
  // requested skip mode, the fast-forward mode the skip mode in effect.
  script_host::port_t& host = script_host::port();
  // These callbacks test the story entry each time they run, so with a null entry the question
  // answers false and the commands do nothing.
  host.fast_forward_choice = [] { return services().story && services().story->skip_requested(); };
  host.toggle_fast_forward = [] {
    if (services().story) services().story->toggle_skip_mode();
  };
  host.stop_auto_mode = [] {
    if (services().story) services().story->stop_auto_mode();
  };
  input_info::environment().story_skip = [] {
    // Skipping counts for the input only while "Script" is the top process, so a mode left on does
    // not act on whatever is running above the script.
    return services().story && services().story->skip_in_effect() && IsTopProcess("Script");
  };
}

// --- System menu ---

namespace {
// Closes every open screen of a kind with a changed game state.
template <class T>
void CloseScreens() {
  // Searches from the start after each close, because closing a screen may change the stack and
  // make the old iterator invalid.
  for (;;) {
    auto& stack = sysmenu::menu_stack();
    auto it = std::find_if(stack.begin(), stack.end(), [](const auto& m) { return dynamic_cast<T*>(m.get()); });
    if (it == stack.end()) return;
    // Keeps the screen alive through its own close, which may take it off the stack and drop the
    // stack's reference.
    std::shared_ptr<sysmenu::toplevel_menu_t> hold = *it;
    hold->close(true);
    // Looks the screen up again and removes it if its close left it there. Without this the next
    // search would find the same screen and the loop would not end.
    if (auto again = std::find(stack.begin(), stack.end(), hold); again != stack.end()) stack.erase(again);
  }
}
}  // namespace

void SystemMenuService::pre_quit() { sysmenu::pre_quit(); }
bool SystemMenuService::disguise_active() { return sysmenu::disguise_active(); }
bool SystemMenuService::disguise_allows_present() { return sysmenu::disguise_allows_present(); }
bool SystemMenuService::page_open() { return sysmenu::system_menu_is_open(); }
bool SystemMenuService::box_open() { return sysmenu::box_is_open(); }
bool SystemMenuService::quit_confirmation_open() { return sysmenu::end_box_is_open(); }
bool SystemMenuService::save_load_menu_open() { return sysmenu::save_load_menu_is_open(); }
bool SystemMenuService::system_menu_allowed() { return sysmenu::system_menu_allowed(); }
bool SystemMenuService::toggle_system_menu() { return sysmenu::toggle_system_menu(); }
void SystemMenuService::close_system_menus(bool result) { sysmenu::close_system_menus(result); }
void SystemMenuService::close_all_menus() { sysmenu::close_all_menus(); }
bool SystemMenuService::save_menu_open() { return sysmenu::menu_kind_is_open<sysmenu::save_menu_t>(); }
bool SystemMenuService::load_menu_open() { return sysmenu::menu_kind_is_open<sysmenu::load_menu_t>(); }
void SystemMenuService::close_save_menu() { CloseScreens<sysmenu::save_menu_t>(); }
void SystemMenuService::close_load_menu() { CloseScreens<sysmenu::load_menu_t>(); }
// The camp's (and the story buttons') screens belong to the system-menu
// group.
void SystemMenuService::open_save_menu() { sysmenu::open_save_menu(false, false); }
void SystemMenuService::open_load_menu() { sysmenu::open_load_menu(false); }
void SystemMenuService::pre_restart() { sysmenu::pre_restart(); }
void SystemMenuService::run_slot_command(unsigned command, int ask, int notice) {
  sysmenu::save_load_by_command(command, ask, notice);
}
int SystemMenuService::disguise_message(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) {
  return sysmenu::disguise_message(window, message, wparam, lparam);
}
int SystemMenuService::disguise_close() { return sysmenu::disguise_close(); }
int SystemMenuService::disguise_show_command(int proposed) { return sysmenu::disguise_show_command(proposed); }
void SystemMenuService::disguise_refit() { sysmenu::disguise_refit(); }
void SystemMenuService::end_disguise() { sysmenu::end_disguise(); }
void SystemMenuService::toggle_disguise() { sysmenu::toggle_disguise(); }

// --- Sound ---

void SoundService::initialize(sys::HWND main_window) {
  DirectSound::Initialize(main_window);
  // Window timers without a procedure (the music's fade) reach their
  // window's procedure as WM_TIMER.
  sys::SetTimerMessageHandler([](sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) {
    sys::SendMessage(window, message, wparam, lparam);
  });
}

void SoundService::create_music_window(sys::HWND main_window) {
  // Calling this again replaces the window: the music is stopped while the old window still
  // exists, then the window is destroyed, and its stored state is cleared before a new one is
  // made.
  if (const sys::HWND old = MusicWindow()) {
    BgmStop();
    sys::DestroyWindow(old);
    DestroyMusicWindow();
  }
  const sys::HWND music = CreateMusicWindow(main_window);
  if (!music) return;
  // The procedure is attached before the volume message below is sent, so that MusicWindowProc
  // receives it. Without a window the method has already returned and the level stays untouched.
  sys::AttachWindowProcedure(music, &MusicWindowProc);
  // The stream starts at the music channel's level.
  MusicLevel = MusicChannelLevel;
  sys::SendMessage(music, kMusicVolume, static_cast<sys::WPARAM>(MusicChannelLevel), 0);
}

void SoundService::music_blocked(bool blocked) {
  // Sends 1 to pause and 0 to go on; without a music window there is nothing to tell.
  if (const sys::HWND music = MusicWindow()) sys::SendMessage(music, kMusicPause, blocked ? 1 : 0, 0);
}

void SoundService::release() {
  // Takes things down in the reverse order of their making: the music window first, then
  // DirectSound, and the timer handler last.
  if (const sys::HWND music = MusicWindow()) {
    sys::DestroyWindow(music);
    DestroyMusicWindow();
  }
  DirectSound::Shutdown();
  sys::SetTimerMessageHandler(nullptr);
}

void SoundService::pump_timers() { sys::DispatchTimers(); }

// --- Rendering ---

bool RenderService::start_gdiplus() { return GdiplusInit(); }
void RenderService::shutdown_gdiplus() { GdiplusTerm(); }

void RenderService::update_planes(double dt) {
  // Held over both passes, so other threads that take this lock cannot change the planes between
  // the marking and the updates. Being recursive, it lets an update take it again on this thread.
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  for (D3DPlane* plane : PlaneList()) {
    // The first pass only marks. A plane added later in this call runs only if it carries the mark
    // itself, so new planes do not by themselves prolong the loop.
    if (plane->updateCallback) plane->flags |= D3DPlane::kUpdatePending;
  }
  // An update may add or remove planes: start again from the head each time.
  for (;;) {
    D3DPlane* next = nullptr;
    for (D3DPlane* plane : PlaneList()) {
      if (plane->flags & D3DPlane::kUpdatePending) {
        next = plane;
        break;
      }
    }
    if (!next) break;
    // Cleared before the update, which gives each marked plane one turn and means the plane is not
    // touched afterwards, when it may have removed itself. With A, B and C marked, if A removes B,
    // the next search goes on to C.
    next->flags &= ~D3DPlane::kUpdatePending;
    next->Update(dt);
  }
}

void RenderService::draw_overlay_planes() {
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  // Walks the list directly, without the restart that update_planes uses, so it relies on Draw
  // leaving the list as it is.
  for (D3DPlane* plane : PlaneList()) {
    if (plane->flags & D3DPlane::kAutoDraw) plane->Draw(true);
  }
}

void RenderService::release_fonts() { ReleaseAllFonts(); }
namespace {

// After a reset the legacy menus' frame textures are loaded again.
void RestoreFrameTextures(int phase, int ok, void*) {
  // Other phases and a failed reset are ignored, so the textures are loaded only when the reset
  // reports success in phase 1.
  if (phase == 1 && ok) services().widgets->load_frame_textures();
}
// Shared by the register and remove methods, so that repeated calls of either do nothing and the
// callback is on the list at most once.
bool& FrameTextureRestoreRegistered() {
  static bool registered = false;
  return registered;
}

}  // namespace

void RenderService::register_frame_texture_restore() {
  if (FrameTextureRestoreRegistered()) return;
  AddDeviceResetCallback(&RestoreFrameTextures, nullptr);
  FrameTextureRestoreRegistered() = true;
}
void RenderService::remove_frame_texture_restore() {
  if (!FrameTextureRestoreRegistered()) return;
  // Passes the same function and null argument as the registration did, so the two calls name the
  // same entry.
  RemoveDeviceResetCallback(&RestoreFrameTextures, nullptr);
  FrameTextureRestoreRegistered() = false;
}

// --- The shell's own parts ---

void ShellPartsService::set_cursor_type(int type) { SetCursorType(type); }
void ShellPartsService::update_cursor(double dt) { UpdateCursor(dt); }
void ShellPartsService::draw_software_cursor() { DrawSoftwareCursor(); }
void ShellPartsService::release_cursor() {
  ReleaseCursor();
  // The overlay's font has no release method of its own in this service; it goes together with the
  // cursor.
  ReleaseFpsOverlayFont();
}
void ShellPartsService::draw_fps_overlay() { DrawFpsOverlay(); }
void ShellPartsService::apply_window_mode(int mode) { ApplyWindowMode(mode); }
void ShellPartsService::restore_window_position() { RestoreWindowPosition(); }
void ShellPartsService::sync_window_to_adapter() { SyncWindowToAdapter(); }
void ShellPartsService::switch_screen_mode(int mode) { SwitchScreenMode(mode); }
void ShellPartsService::save_window_rect() { SaveWindowRect(); }
// The size is the story scenes' own (set by start-up beside this call).
void ShellPartsService::load_message_font(int) { LoadMessageFont(); }
int ShellPartsService::run_update_check() { return CheckForUpdate(nullptr); }
int ShellPartsService::run_launcher() {
  return RunLauncher();
}
void ShellPartsService::recover_interrupt_save() { data::recover_interrupt_save(); }
// Goes through LogOnce, so a step that is skipped again and again leaves one line until
// ResetLogOnce.
void ShellPartsService::windows_only_step(const char* what) { LogOnce("skipped (Windows only): ", what); }
void ShellPartsService::open_settings_dialog(unsigned command) { OpenSettingsDialog(command); }
bool ShellPartsService::save_screenshot(const char*, std::wstring* path) { return SaveScreenshot(path); }
void ShellPartsService::show_upload_dialog(sys::HWND owner, const std::string& path) {
  ShowUploadDialog(owner, path);
}
void ShellPartsService::send_support_mail(sys::HWND owner) { SendSupportMail(owner); }
void ShellPartsService::show_about_box(sys::HWND owner) { ShowAboutBox(owner); }
bool ShellPartsService::quick_slot_has_save() {
  data::load_slot_headers(false);
  return data::slot_table()[0].present != 0;
}
void ShellPartsService::scan_save_headers(void* popup) {
  // Only the File popup holds the two slot menus.
  auto* menu = static_cast<sys::Menu*>(popup);
  // The load command's presence tells the File popup from the others; a null popup is passed over
  // too. The pointer must really be a sys::Menu, since the cast cannot check it.
  if (menu && menu->Find(data::kLoadCommandBase)) data::scan_save_headers(menu);
}
void ShellPartsService::play_sound(const char* name) {
  const char* file = GetFilePath(CurrentDataPathTable, 9, name);
  if (!file) return;
  // Shifts the level to DirectSound's scale, where 0 is full volume and -10000 is silence: a level
  // of 10000 gives 0, and 0 gives -10000. A name without a file has already returned without a
  // sound.
  DirectSound::PlayWave(file, EffectChannelLevel - 10000, 0x80, 1.0f);
}

// --- The table ---

namespace {

// The objects are static, so each call returns pointers to the same nine. The initializer goes by
// position and must follow the order of the fields in Services.
Services Defaults() {
  static ScriptHostService script;
  static WidgetService widgets;
  static SpriteService sprites;
  static RigService rig;
  static StoryService story;
  static SystemMenuService system_menu;
  static SoundService sound;
  static RenderService render;
  static ShellPartsService shell;
  return Services{&script, &widgets, &sprites, &rig, &story, &system_menu, &sound, &render, &shell};
}

}  // namespace

Services& services() {
  // Returned by reference, so a caller can put another object in an entry; that object must
  // outlive its use, as the table holds only pointers.
  static Services current = Defaults();
  return current;
}

// Puts the pointers back but does not renew the objects: the voices already loaded by the story
// service, for example, stay loaded.
void ResetServices() { services() = Defaults(); }

}  // namespace varune::app

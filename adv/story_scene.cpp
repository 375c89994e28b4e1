/*
 * Connects the story scene to the program around it and takes the scene down again. Calls outward
 * go through one shared table of replaceable functions and port objects, while calls from the
 * script side arrive through hooks filled at start-up. The teardown closes menus, stops the
 * scripts, empties the process stack and resets the shared story state, then initialises the
 * script variables so that a new run can begin. A restart is that teardown followed by entering a
 * script at a label.
 */
#include "adv/story_scene.h"
#include "adv/story_layers.h"
#include "adv/story_port.h"
#include "adv/story_rig2d.h"
#include "adv/story_snapshot.h"
#include "script/bind/ports.h"

#include <string>
#include <vector>

#include "adv/choice_menu.h"
#include "adv/link_choice.h"
#include "adv/message_buttons.h"
#include "adv/message_display.h"
#include "adv/message_frame.h"
#include "adv/read_modes.h"
#include "adv/replay.h"
#include "script/save_story_port.h"
#include "adv/script_process.h"
#include "data/game_record.h"
#include "data/saveload.h"
#include "platform/file_path.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/music.h"
#include "platform/process.h"
#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "platform/volume_requests.h"
#include "render/image_cache.h"
#include "script/LuaScript.h"
#include "script/runner.h"
#include "adv/backlog_view.h"
#include "script/story_backlog.h"
#include "script/story_layout.h"
#include "script/story_reveal.h"
#include "script/story_sound.h"
#include "script/story_hook.h"
#include "script/story_state.h"
#include "sys/input.h"
#include "sys/main_window.h"
#include "vlib/effect_port.h"
#include "vlib/input_info.h"
#include "widget/legacy/menu.h"

namespace varune::adv {

namespace {

// The static object lives until the program ends, so the port table can hold a plain pointer
// without owning it. The teardown dereferences that pointer unchecked, so a replacement must not
// be null.
system_menu_port_t& no_system_menu() {
  static system_menu_port_t port;
  return port;
}

story_input_port_t& no_story_input() {
  static story_input_port_t port;
  return port;
}

scene_ports_t default_ports() {
  scene_ports_t p;
  p.system_menu = &no_system_menu();
  p.input = &no_story_input();
  p.play_sound = [](const char* path, std::int32_t volume, std::uint32_t flags, float gain) {
    DirectSound::PlayWave(path, volume, flags, gain);
  };
  // GetActiveWindow gives null while another program is in front; neither this test nor the next
  // one then answers true.
  p.dialog_active = [] {
    const sys::HWND active = sys::GetActiveWindow();
    return active != nullptr && active != sys::MainWindow();
  };
  p.main_window_active = [] {
    const sys::HWND main = sys::MainWindow();
    return main != nullptr && sys::GetActiveWindow() == main;
  };
  // The coordinates may be written even when the answer is false, so a caller tests the result
  // first. The right and bottom edges lie outside: in a client area 1280 wide, x = 1279 counts and
  // x = 1280 does not.
  p.cursor = [](int* x, int* y) {
    const auto& pointer = input_info::environment().pointer;
    if (!pointer || !pointer(x, y)) return false;
    sys::RECT client{};
    if (!sys::GetClientRect(sys::MainWindow(), &client)) return false;
    return *x >= client.left && *x < client.right && *y >= client.top && *y < client.bottom;
  };
  p.menus_all_closed = [] { return CMenu::AllClosed(); };
  p.stop_music = [] { BgmStop(); };
  return p;
}

story_screen_t* make_script_process() { return new CScriptProcess; }

}  // namespace

scene_ports_t& scene_ports() {
  static scene_ports_t ports = default_ports();
  return ports;
}

// Assigns into the existing table, so references to it that callers hold stay valid.
void reset_scene_ports() { scene_ports() = default_ports(); }

void play_story_sound(const char* name) {
  const char* path = GetFilePath(CurrentDataPathTable, 9, name);
  // A name that does not resolve to a path is passed on as it stands.
  const std::string file = path ? path : name;
  const std::int32_t v = ApplyMasterVolume(EffectChannelLevel);
  // The sink takes hundredths of a decibel: a value of 10000 becomes 0, full volume, and 0 becomes
  // -10000, silence.
  if (auto& play = scene_ports().play_sound) play(file.c_str(), v - 10000, 0x80, 1.0f);
}

// The adv:: prefix matters: inside the class the bare name finds the member, which would call
// itself without end.
void story_input_port_t::bar_step(int x, int y, double dt) { adv::bar_step(x, y, dt); }
bool story_input_port_t::button_input() { return adv::button_input(); }
void story_input_port_t::move_cursor_to_button() { adv::move_cursor_to_button(); }
void story_input_port_t::refresh_buttons() {
  button_bar().refresh();
  refresh_button_sprites();
}

void install_story_scene() {
  set_story_screen_factory(&make_script_process);
  story::layout_frame_hook() = [] { build_frame(); };
  story::face_hooks().set = [](std::optional<std::string_view> name) { set_face(name); };
  story::face_hooks().right = [] { return face_on_right(); };
  story::replay_hook() = [] { return replay_to_save_point(); };
  story::end_story_hook() = [] { story_shutdown(); };
  story::system_flag_hooks().backlog_open = [] { return is_view_open(); };
  story::system_flag_hooks().close_backlog = [] { close_view(); };
  story::system_flag_hooks().toggle_skip = [] { toggle_skip(); };
  // Starts from the ports already installed and replaces three of them, so the others are carried
  // over.
  bind::ScriptPorts ports = bind::script_ports();
  ports.layers = &story_layer_port();
  ports.links = &story_link_port();
  ports.rig2d = &story_rig2d_port();
  bind::install_script_ports(with_story_ports(ports));
}

// The release argument matters to the layers and models alone; windows, flags, indicator and faces
// are reset either way.
void leave_story_screen(bool release) {
  story::story_t& s = story::story();
  leave_layers(release);
  r2d_leave(release);
  s.system_flags[17] = s.system_flags[18] = s.system_flags[19] = 0;
  s.current_window = 0;
  for (story::message_window_t& w : s.windows) story::reset_window(w);
  s.indicator_flags = 0;
  indicator_delete();
  release_faces();
}

void init_script_vars(bool new_game, bool keep_record) {
  script_init();
  story::variables().script.clear();
  // The memory variables come back from the global game data file, so that
  // the next automatic save, which copies itself over that file, keeps them.
  data::load_memory_variables();
  ScriptStack* runner = script_stack();
  // A full collection clears out what the previous run left behind; the one after the call does
  // the same for what "initialized" used in passing.
  if (runner && runner->state) lua_gc(runner->state, LUA_GCCOLLECT, 0);
  // The record is reset before "initialized" runs, so that what the script writes into it
  // survives.
  if (new_game && !keep_record) data::reset_game_record();
  if (runner) {
    const std::vector<script_value> args{script_value::boolean(new_game)};
    runner->CallFunction({"initialized", nullptr, 0, &args});
    if (runner->state) lua_gc(runner->state, LUA_GCCOLLECT, 0);
  }
}

void story_shutdown() {
  story::story_t& s = story::story();
  system_menu_port_t& menus = *scene_ports().system_menu;
  s.restart_requested = false;
  if (menus.save_menu_is_open()) menus.close_save_menu();
  if (menus.load_menu_is_open()) menus.close_load_menu();
  menus.close_all_toplevel_menus();
  script_shutdown();
  leave_story_screen(true);
  s.deferred_advance = false;
  s.page_hold_time = 0;
  s.text_draw_time = -1.0;
  s.text_draw_x = s.text_draw_y = story::story_t::kUnsetPoint;
  s.text_columns = 28;
  s.enter_cursor[0] = true;
  s.enter_cursor[1] = s.enter_cursor[2] = false;
  story::reveal().clear();
  for (int w : {0, 1}) story::page_text(w) = story::page_text_t{};
  destroy_view();
  story::get_backlog().reset();
  story::stop_story_voices();
  story::stop_sound("");
  reset_indicator_mode();
  release_message_display();

  // Every process leaves, from the top; one that a hold keeps alive leaves
  // the stack with its last release.
  ProcessStack& stack = GetProcessStack();
  while (!stack.empty()) {
    CProcess* top = stack.back();
    top->Idle();
    top->Release();
    // After Release the pointer is compared first and read through just when the stack still holds
    // it, since the process may be gone. Without the forced pop a held process would stay on top
    // and the loop would not end.
    if (!stack.empty() && stack.back() == top) {
      LogPrintf("story_shutdown: the process \"%s\" is still referenced; it leaves the stack", top->name().c_str());
      stack.pop_back();
    }
  }

  effect_port::clear();
  data::reset_game_record();
  // Walks a copy, because deleting a menu changes the list; IsLive skips a menu that an earlier
  // deletion took with it.
  for (CMenu* menu : std::vector<CMenu*>(CMenu::List())) {
    if (CMenu::IsLive(menu)) delete menu;
  }
  choice_state() = {};
  s.background_colour = 0xFF000000u;

  for (int n : {0, 1, 2}) s.system_flags[n] = 1;
  // Between 0 and 25 the numbers 9, 10, 15 and 22 are in neither list, so these two loops leave
  // those flags alone.
  for (int n : {3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 16, 17, 18, 19, 20, 21, 23, 24, 25}) s.system_flags[n] = 0;
  s.skip_mode = false;
  s.skip_active = false;
  s.page_wait = 0;
  s.page_wait_from_page = 0;
  s.links.clear();
  s.link_mode = 0;
  s.link_cancellable = false;
  s.cancel_link_name.clear();
  s.selected_link = -1;
  s.cancel_latch = false;
  s.wait.interrupt();
  s.auto_wait_armed = 0;
  s.wait.wait_ms = 0;
  s.link_busy = 0;
  message_frame().progress = MsgBtnAutoHide != 0 ? 0.0 : 1.0;
  const DIApplication* in = DIApplication::Current();
  s.wheel_accumulator = in ? in->wheel_rearm : 0;
  s.curtain_time = 0;

  if (auto& stop = scene_ports().stop_music) stop();

  // The record was reset above, hence the second true. "initialized" runs inside this call, so the
  // resets below also undo what it did to the curtain, replay and page counters.
  init_script_vars(true, true);

  s.curtain_time = 0;
  s.curtain_closed = 0;
  s.replay = story::replay_state_t{};
  s.page_counter = 0;
  s.save_point_unlabelled = true;
  s.replay_target = 0;
  s.unread_page = 0;
  s.page_marks_dirty = 0;
  s.current_page = -1;
  ClearImageCache();
  release_save_point_snapshot();
}

bool script_has_label(const std::string& path, const char* label) { return script_file_has_label(path, label); }

bool restart_game_scripts() {
  story_shutdown();
  script_init();
  const DIApplication* in = DIApplication::Current();
  story::story().wheel_accumulator = in ? in->wheel_rearm : 0;
  std::string path;
  // The teardown has run by now, so a false below leaves the story ended with no label entered.
  // The path is copied out of the frame, which ExecScript replaces.
  if (const ScriptStack* runner = script_stack(); runner && !runner->frames.empty()) {
    path = runner->frames.back().path;
  } else if (const char* top = GetFilePath(CurrentDataPathTable, 7, "top")) {
    path = top;
  }
  if (path.empty() || !script_has_label(path, "restart")) return false;
  return ExecScript(path.c_str(), "restart");
}

bool story_input_port_t::backlog_input(int x, int y, double& dt) { return backlog_handle_input(x, y, dt, false); }
bool story_input_port_t::choice_open() { return adv::choice_open(); }
bool story_input_port_t::backlog_view_open() { return is_view_open(); }
void story_input_port_t::close_backlog_view() { close_view(); }

}  // namespace varune::adv

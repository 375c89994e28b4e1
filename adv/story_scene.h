#pragma once
// The story scene's program-wide side: what it reaches of the system menus,
// the message-window buttons and the backlog (ports, installed by the shell
// and by the issues that build them), the sound it plays, leaving the story
// screen, initialising the script variables and the teardown of the whole
// scene. The plain state it drives is script/story_state.h.
#include <cstdint>
#include <functional>
#include <string>

namespace varune::adv {

// What the story scene uses of the system menus and their host.
class system_menu_port_t {
 public:
  static constexpr unsigned kQuickSave = 40400;
  static constexpr unsigned kQuickLoad = 40200;

  virtual ~system_menu_port_t() = default;
  // A menu of the system menu host is open (the system menu, a save or load
  // screen, a message box).
  virtual bool is_open() { return false; }
  virtual void close_all_toplevel_menus() {}
  virtual bool save_menu_is_open() { return false; }
  virtual bool load_menu_is_open() { return false; }
  virtual void close_save_menu() {}
  virtual void close_load_menu() {}
  virtual bool save_load_menu_is_open() { return save_menu_is_open() || load_menu_is_open(); }
  virtual bool system_menu_allowed() { return false; }
  virtual void toggle_system_menu() {}
  virtual void close_system_menus() {}
  virtual void open_save_menu() {}
  virtual void open_load_menu() {}
  // A command of the save and load flows (kQuickSave, kQuickLoad; slot -1).
  virtual void run_command(unsigned command, int slot) {
    (void)command;
    (void)slot;
  }
};

// The message-window button bar and the backlog, as the scene update calls
// them. The bar's calls default to the message windows' own bar
// (adv/message_frame.h), the backlog's to the backlog view.
class story_input_port_t {
 public:
  virtual ~story_input_port_t() = default;
  // The bar's step with the cursor point, every frame.
  virtual void bar_step(int x, int y, double dt);
  // The backlog's input (the cursor point; while the view is open the
  // frame time becomes the smallest positive double), then the buttons'
  // input; true swallows the frame's input. The backlog's defaults are the
  // backlog view (adv/backlog_view.h).
  virtual bool backlog_input(int x, int y, double& dt);
  virtual bool button_input();
  // Moves the pointer beside the button under it (an advance).
  virtual void move_cursor_to_button();
  virtual bool backlog_view_open();
  virtual void close_backlog_view();
  // A choice menu is open.
  virtual bool choice_open();
  // The buttons' enabled states and animations again (a mode changed).
  virtual void refresh_buttons();
};

// A sound effect as the story scene plays it: the file's path, the volume
// in hundredths of a decibel, the creation flags and the gain.
using story_sound_sink = std::function<void(const char* path, std::int32_t volume, std::uint32_t flags, float gain)>;

// The story scene's neighbours. The defaults answer "nothing open",
// play through DirectSound::PlayWave and read the pointer from the shell.
struct scene_ports_t {
  system_menu_port_t* system_menu = nullptr;
  story_input_port_t* input = nullptr;
  story_sound_sink play_sound;
  // A dialog of the program, not the main window, is the active window.
  std::function<bool()> dialog_active;
  // The main window is the active window.
  std::function<bool()> main_window_active;
  // The pointer in client pixels; true when it lies in the client area.
  std::function<bool(int* x, int* y)> cursor;
  // The legacy menus are all closed.
  std::function<bool()> menus_all_closed;
  // BgmStop.
  std::function<void()> stop_music;
};
scene_ports_t& scene_ports();
// The defaults back (tests).
void reset_scene_ports();

// Plays a sound effect of the sound folder at the effect volume:
// ApplyMasterVolume of the effect channel's level, minus 10000, flags 0x80,
// gain 1.0 ("se002" is the cancel sound).
void play_story_sound(const char* name);

// Makes the story screens of the runner's call frames CScriptProcess (the
// shell calls it at start-up).
void install_story_scene();

// Resets the story screen: the message windows, flags 17 to 19, the
// indicator; with release the layers and models go too.
void leave_story_screen(bool release);

// Initialises the script variables: the script host (made when missing),
// the store emptied, the game record reset for a new game unless kept, and
// the script function "initialized" called with new_game.
void init_script_vars(bool new_game, bool keep_record);

// Ends the story scene: menus closed, the script host gone, the story screen
// left, every process released, effects and game record reset, flags,
// waits and counters to their start, the music stopped, and the scripts
// initialised again.
void story_shutdown();

// Restarts the scripts at the label "restart": the story scene ends
// (story_shutdown, which makes a new runner and runs "initialized"), then
// the top frame's script, or without a frame the start script ("top"),
// is entered at "restart" in place of the top frame. False, with nothing
// run, when that script has no such label.
bool restart_game_scripts();

// Whether the script (loaded when needed) has the label; asked of the
// script itself, since the runner may hold no frame yet.
bool script_has_label(const std::string& path, const char* label);

}  // namespace varune::adv

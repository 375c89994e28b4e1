#pragma once
// What the shell uses of the subsystems around it, one narrow interface
// (port) per neighbour. The shell calls only these; each base operation
// reaches its subsystem. Tests install recording fakes.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sys/wintypes.h"

namespace varune::app {

// Logs "<prefix><what>" the first time it is called for that text.
void LogOnce(const char* prefix, const char* what);

// The script host: the runner and its frames.
class ScriptHostService {
 public:
  virtual ~ScriptHostService() = default;
  // Makes the runner (state, libraries, "_global", "reload", "init" the
  // first time); nothing while it exists.
  virtual void start();
  // The runner exists and its stack holds a frame.
  virtual bool has_frame();
  // The script named by the top frame ("" without one).
  virtual std::string top_frame_script();
  // Enters the script at the label (the top frame is replaced).
  virtual bool exec(const char* path, const char* label);
  virtual void shutdown();
};

// Widgets and the legacy menus.
class WidgetService {
 public:
  virtual ~WidgetService() = default;
  virtual void load_frame_textures();
  // The legacy menus' font: the message font with this height.
  virtual void set_menu_font(int height);
  virtual void update_menus(double dt);
  virtual void update_widgets(double dt);
  virtual void clear_balloon_marks();
  virtual void draw_menus();
  // Draws the widgets and moves the widget frame number on.
  virtual void draw_widgets();
  virtual void draw_balloons();
  // The legacy menus see a window message first; non-zero consumes it.
  virtual int menu_window_message(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam);
  // Every legacy menu is closed.
  virtual bool menus_all_closed();
};

// The sprite players.
class SpriteService {
 public:
  virtual ~SpriteService() = default;
  virtual void advance(double dt);
  virtual void draw();
};

// Rig2D models.
class RigService {
 public:
  virtual ~RigService() = default;
  // Starts the framework with the device and makes the model manager.
  virtual void start();
  virtual void release();
};

// The story scene.
class StoryService {
 public:
  virtual ~StoryService() = default;
  // Calls the script function "initialized" after start-up (starting the
  // script host first).
  virtual void run_initialized_script(bool first_start);
  virtual void shutdown();
  // The speaker rows: name (the "voice" value, CP932) and gender (non-zero:
  // female); the start-up reads each row's voice value from "voice". The
  // voice page shows a row by its check box `control`; `hidden` rows read
  // "？？？" until their value exists; `pattern` "*" collects the voices no
  // named speaker claims.
  struct SpeakerRow {
    std::string name;
    std::uint8_t gender = 0;
    std::uint32_t value = 0;
    bool absent = true;
    int control = 0;
    std::uint8_t hidden = 0;
    std::string prefix;
    std::string pattern;
  };
  // The game's three rows (men, the heroine, women); the service's table.
  static std::vector<SpeakerRow> game_speakers();
  virtual std::vector<SpeakerRow>* speaker_table();
  // Row index → the last voice file played for that speaker; on first use
  // filled from the "S_" + name values of "voice" (empty ones skipped).
  virtual std::map<int, std::string>* voice_map();
  virtual void set_wheel_value(int value);
  // A save snapshot requested by the scripts is taken now.
  virtual void take_requested_snapshot();
  // The story's looping sounds and voices follow the blocked flag.
  virtual void sounds_blocked(bool blocked);
  // System flag n (set by the scripts' _SetSystemFlag).
  virtual bool system_flag(int n);
  // Skip mode: requested by the player, and in effect (requested and not
  // suppressed); auto mode.
  virtual bool skip_requested();
  virtual bool skip_in_effect();
  virtual bool auto_mode();
  virtual void toggle_skip_mode();
  virtual void toggle_auto_mode();
  // Auto mode off, as the framework does before a queued script call.
  virtual void stop_auto_mode();
  virtual void open_backlog();
  virtual bool backlog_has_entries();
  virtual bool backlog_shown();
  // Writes the story's state report to the log.
  virtual void write_state_report();
  virtual void restart_game_scripts();
  // The message window takes the colour of WndColor at once.
  virtual void apply_window_color();
  // The message text is drawn with the active message font from the next
  // message on.
  virtual void refresh_message_font();

 private:
  std::map<int, std::string> voices_;
  bool voices_loaded_ = false;
};

// The system menu, the window disguise and the quit flow.
class SystemMenuService {
 public:
  virtual ~SystemMenuService() = default;
  // Asks whether to quit; on agreement 1036 and 1034 are posted to the main
  // window.
  virtual void pre_quit();
  virtual bool disguise_active();
  // With an active disguise: may the frame be shown?
  virtual bool disguise_allows_present();
  virtual bool page_open();
  // A message box of the system menu is on its stack.
  virtual bool box_open();
  virtual bool quit_confirmation_open();
  virtual bool save_load_menu_open();
  virtual bool system_menu_allowed();
  // Opens or closes the system menu; true when it opened.
  virtual bool toggle_system_menu();
  // Closes the menus of the system-menu group (result: the game state
  // changed) or every menu over the scene.
  virtual void close_system_menus(bool result);
  virtual void close_all_menus();
  // The save and load screens.
  virtual bool save_menu_open();
  virtual bool load_menu_open();
  virtual void close_save_menu();
  virtual void close_load_menu();
  virtual void open_save_menu();
  virtual void open_load_menu();
  // Asks whether to go back to the title.
  virtual void pre_restart();
  // A save or load command (40200 + slot, 40400 + slot, …); ask < 0 never
  // asks, notice >= 0 (a load: > 0) shows the done notice.
  virtual void run_slot_command(unsigned command, int ask, int notice);
  // The active disguise: sees a window message first (0: the procedure
  // answers 0 at once); decides a WM_CLOSE (1 ignore, 2 the ordinary close,
  // else close now); picks the show command when the game goes inactive in
  // full screen; hears that the window was re-fitted.
  virtual int disguise_message(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam);
  virtual int disguise_close();
  virtual int disguise_show_command(int proposed);
  virtual void disguise_refit();
  // Switches the window disguise on or off.
  virtual void toggle_disguise();
  // Ends the active disguise without a question (the window closes).
  virtual void end_disguise();
};

// Sound output (DirectSound, the music window and the timers), built.
class SoundService {
 public:
  virtual ~SoundService() = default;
  virtual void initialize(sys::HWND main_window);
  // (Re)creates the hidden music window owned by the main window.
  virtual void create_music_window(sys::HWND main_window);
  // The blocked flag pauses (non-zero) or resumes the music.
  virtual void music_blocked(bool blocked);
  virtual void release();
  // Fires the timers that are due (the message loop calls it).
  virtual void pump_timers();
};

// Rendering services beyond the device: planes, fonts, GDI+.
class RenderService {
 public:
  virtual ~RenderService() = default;
  virtual bool start_gdiplus();
  virtual void shutdown_gdiplus();
  virtual void update_planes(double dt);
  virtual void draw_overlay_planes();
  virtual void release_fonts();
  // The frame-texture restore callback of the device-reset list.
  virtual void register_frame_texture_restore();
  virtual void remove_frame_texture_restore();
};

// Parts of the shell itself: the cursor, the FPS overlay, window modes, the
// launcher, the update check, the message font, the interrupted save and
// the checks that only exist on Windows.
class ShellPartsService {
 public:
  virtual ~ShellPartsService() = default;
  virtual void set_cursor_type(int type);
  virtual void update_cursor(double dt);
  virtual void draw_software_cursor();
  virtual void release_cursor();
  virtual void draw_fps_overlay();
  virtual void apply_window_mode(int mode);
  virtual void restore_window_position();
  virtual void sync_window_to_adapter();
  // Switches the screen mode (0 window, 1 full screen), resetting the device.
  virtual void switch_screen_mode(int mode);
  virtual void save_window_rect();
  virtual void load_message_font(int size);
  // Non-zero when an installer was started (start-up then ends).
  virtual int run_update_check();
  // 2: the player chose to end.
  virtual int run_launcher();
  virtual void recover_interrupt_save();
  // Windows-only steps: COM, the 9-on-12 probe, the shader compiler check,
  // control hosting, DWM. Each logs once.
  virtual void windows_only_step(const char* what);
  // The settings dialog on the page of the command (41011 … 41015).
  virtual void open_settings_dialog(unsigned command);
  // Saves a screenshot (an empty name: the next free one); true with the
  // saved file's path.
  virtual bool save_screenshot(const char* name, std::wstring* path);
  // The upload dialog for a saved picture (CP932 path), modal.
  virtual void show_upload_dialog(sys::HWND owner, const std::string& path);
  virtual void send_support_mail(sys::HWND owner);
  virtual void show_about_box(sys::HWND owner);
  // Slot 0 holds a save (the slot table is refreshed without force first).
  virtual bool quick_slot_has_save();
  // Refreshes the captions of the slot items in the popup.
  virtual void scan_save_headers(void* popup);
  // Plays a sound effect from the sound folder once.
  virtual void play_sound(const char* name);
};

struct Services {
  ScriptHostService* script;
  WidgetService* widgets;
  SpriteService* sprites;
  RigService* rig;
  StoryService* story;
  SystemMenuService* system_menu;
  SoundService* sound;
  RenderService* render;
  ShellPartsService* shell;
};

// Makes the runner's story screens the story scene's, which reaches the
// system menus through the system menu service.
void InstallStoryScene();
// The menu layer's shell port and its open-state query.
void InstallMenuLayer();

// The services in use; tests replace members and call ResetServices after.
Services& services();
void ResetServices();
// Test seam: forgets which texts LogOnce logged.
void ResetLogOnce();

}  // namespace varune::app

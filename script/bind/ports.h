#pragma once
// The operations of neighbouring subsystems that script functions call,
// declared here so that the bindings do not depend on them. One program-wide
// ScriptPorts table points at the implementations: start-up installs the
// game's. Until a port is installed (and in tests that install none) it is
// a placeholder that logs "script stub: <method>" once and gives the
// neutral result. Tests install recording fakes
// (tests/script/recording_ports.h).
//
// Pure state (variable stores, flags, lists) is not behind a port: it is a
// plain record (script/story_state.h) that the bindings change for real.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/story_state.h"

namespace varune::bind {

// The layout of the user icon as scripts see it (the tolua++ type
// "USERICONINF").
struct USERICONINF {
  std::int32_t div_x = 0;
  std::int32_t div_y = 0;
  std::int32_t size = 0;
};

// Rendering layer: the program-wide user icon (a picture divided into cells,
// drawn by the icon markup of text).
class UserIconPort {
 public:
  virtual ~UserIconPort() = default;
  // Loads the picture at `path` as the user icon with its layout; non-zero
  // when a picture was loaded.
  virtual std::int32_t load_user_icon(const std::string& path, std::int32_t div_x, std::int32_t div_y,
                                      std::int32_t size) = 0;
  virtual void release_user_icon() = 0;
  // "" without an icon.
  virtual std::string user_icon_path() = 0;
  virtual USERICONINF user_icon_info() = 0;
};

// Game data: the system data file that keeps the memory variables.
class GameDataPort {
 public:
  virtual ~GameDataPort() = default;
  // Copies the named memory variable (every one for nullopt) from the script
  // variables into the system data and writes it.
  virtual void redefine_memory_var(std::optional<std::string_view> name) = 0;
};

// Story scene: the message windows, the read modes, standing pictures,
// transitions and the screen fade, the save thumbnail and story saves.
class StoryScenePort {
 public:
  virtual ~StoryScenePort() = default;

  // Message windows.
  // Drops the current window's face; a name that is not none and does not
  // begin with "*" loads "face\<name>" as the new one.
  virtual void set_face(std::optional<std::string_view> name) = 0;
  // Drops the frame pictures of both windows (rebuilt when next drawn).
  virtual void rebuild_frames() = 0;
  // Before a pause: the windows are hidden (at once with refresh).
  virtual void settle_message_windows(bool refresh) = 0;
  // The click-wait indicator's shown bit and visibility.
  virtual void show_read_mode_indicator(bool shown) = 0;
  // The display's side of a page end (the binding has laid the page out,
  // recorded it as read when asked and set its wait): the buttons and the
  // indicator follow the read mode in force.
  virtual void page(std::int32_t page, std::optional<std::string_view> record_label, double seconds) = 0;

  // "stand\<name>" at a position with a fade time and a mode.
  virtual void show_stand(std::string_view name, std::int32_t position, double fade, std::int32_t mode) = 0;
  // Captures the screen into a layer "FADE" of priority 199 that fades out
  // over the seconds and goes.
  virtual void fade_screen(double seconds) = 0;
  // Removes the layers of a kind (1 standing pictures).
  virtual void remove_kind(std::int32_t kind) = 0;
  // The rule picture "trans\<rule>" with the edge softness `vague` (below
  // 0: the rule multiplies the layer); no rule removes the transition.
  virtual void set_transition(std::string_view name, std::optional<std::string_view> rule, float vague) = 0;
  // Whether the visual area leaves margins in the client area.
  virtual bool has_margin() = 0;
  virtual void set_curtain(bool on, double seconds) = 0;

  // The save thumbnail and story saves.
  virtual void prepare_snapshot() = 0;
  virtual void take_snapshot() = 0;
  virtual void save_game(std::string_view label, std::optional<std::string_view> title, bool keep) = 0;
  // Raises the frame step's skip counter to at least n.
  virtual void raise_skip_counter(std::int32_t n) = 0;
  // The SKIP read mode ends: the skip flags go, the buttons and the
  // indicator follow.
  virtual void stop_skip_mode() = 0;

  // The system functions.
  // Empties the script variables, collects garbage, resets the game data
  // with `reset`, calls the script's "initialized" and collects again.
  virtual void run_initialized_script(bool reset) = 0;
  // Bytes of the text without its markup.
  virtual std::int32_t message_length(std::string_view text) = 0;
  // The backlog view exists (its text keeps 28 columns).
  virtual bool backlog_fixed_columns() = 0;
};

// Story scene: the layer table (pictures, colour fills, captures, sprites
// and Rig2D stands by name, each with a timeline). Names compare without
// ASCII case.
class StoryLayerPort {
 public:
  virtual ~StoryLayerPort() = default;
  // The full name of the first layer whose name begins with `prefix`.
  virtual std::optional<std::string> find_layer(std::string_view prefix) = 0;
  // A picture layer, else a sprite, else a model of that exact name: 2 with
  // a timeline, 1 without, 0 when none has the name.
  virtual std::int32_t timeline_state(std::string_view name) = 0;
  virtual bool has_layer(std::string_view name) = 0;
  virtual bool has_sprite(std::string_view name) = 0;
  // Width and height in logical pixels.
  virtual void make_colour_layer(std::string_view name, std::uint32_t argb, std::int32_t priority, double width,
                                 double height) = 0;
  // `picture` is a path of the picture folders, or "#<layer>" for a copy of
  // that layer; `from_visual` tries the staging copy first.
  virtual void make_picture_layer(std::string_view name, std::string_view picture, std::int32_t priority,
                                  float tile_x, float tile_y, bool from_visual) = 0;
  virtual void patch_layer(std::string_view name, std::string_view path, std::int32_t x, std::int32_t y) = 0;
  // At a screen position; false when the sprite could not be made.
  virtual bool make_sprite(std::string_view name, std::string_view file, double x, double y) = 0;
  virtual void start_sprite_motion(std::string_view name, std::string_view motion, std::uint32_t flags) = 0;
  // Draws the layers into the back buffer at once (before a capture).
  virtual void draw_layers() = 0;
  // No name: "BG" after every layer went; no source: the back buffer.
  virtual void capture_layer(std::optional<std::string_view> name, std::optional<std::string_view> source,
                             double scale, std::int32_t priority) = 0;
  // Refreshes the layer from the screen every `interval` seconds.
  virtual void set_live_capture(std::string_view name, double interval) = 0;
  virtual void rename_layer(std::string_view prefix, std::string_view new_name) = 0;
  virtual void set_layer_priority(std::string_view prefix, std::int32_t priority) = 0;
  virtual void set_snapshot_exempt(std::string_view prefix, bool exempt) = 0;
  // An exact name removed; "*X": all but X; none: all.
  virtual void clear_layers(std::optional<std::string_view> name) = 0;
  // The first layer whose name begins with `target` takes the pending run
  // items of the story state (mode 0 replace, 1 before, 2 after) and runs
  // them once; the pending items are emptied in every case.
  virtual void commit_run_items(std::string_view target, std::int32_t mode) = 0;
  // One step of every layer's timeline.
  virtual void step_layers(double seconds) = 0;
};

// Widget toolkit: the story's choice menu.
class MenuPort {
 public:
  virtual ~MenuPort() = default;
  // Shows the menu (its id, cancel and starting cursor are in the record).
  virtual void show_choice_menu(const story::choice_menu_t& menu) = 0;
  // The frame picture of the legacy menus (a resolved path).
  virtual void set_default_menu_frame(const std::string& path) = 0;
  // The scenario message box: one line of the text per item, its top edge
  // at y; `wait` keeps the focus on it. Recorded in the backlog when shown.
  virtual void show_message_box(std::string_view text, std::int32_t y, bool wait) = 0;
};

// Story scene: the sprites of the links and the pointer over them.
class LinkPort {
 public:
  virtual ~LinkPort() = default;
  // The sprite of the layer with exactly the link's name starts the link's
  // idle animation (state 0, looping); false when no such sprite exists.
  virtual bool start_link_sprite(const story::link_t& link) = 0;
  // Before the link list empties: the links' sprites lose their state hooks.
  virtual void release_link_sprites() = 0;
  // A link choice begins: the pointer is shown and, for a name, put on
  // that link.
  virtual void show_link_pointer(std::string_view link) = 0;
};

// Effect engine and the process stack, for a jump ahead in time.
class EffectPort {
 public:
  virtual ~EffectPort() = default;
  virtual void apply_scene_and_lights() = 0;
  // Advances the effects whose group bits meet the mask.
  virtual void update_effects(double seconds, std::uint32_t group_mask) = 0;
  // The first active process from the top but "Script" and "SystemMenu".
  virtual void update_top_process(double seconds) = 0;
  // The device's transforms from the effect scene.
  virtual void restore_transforms() = 0;
};

// The mouse and keys as the Rig2D requests see them.
struct rig2d_input_t {
  double x = 0, y = 0;   // client pixels
  bool pressed = false;  // the left button went down this frame
  bool down = false;     // the left button is held
  bool active = false;   // the mouse moved along both axes, or a direction fired
};

// Rig2D character models on the story stage, by layer name (case ignored;
// an empty name is the last layer name).
class Rig2DPort {
 public:
  virtual ~Rig2DPort() = default;
  // The model's layer name as it was made; none without a model.
  virtual std::optional<std::string> find_model(std::string_view name) = 0;
  // Mode 1 plays the group once and returns to the current group; 2 makes
  // it current, played in order; 3 current with a random motion; others
  // current with random continuation.
  virtual void start_named_motion(std::string_view model, std::string_view group, std::int32_t mode) = 0;
  virtual void set_expression(std::string_view model, std::string_view expression) = 0;
  // The "Memo" of the group's first motion (an empty group: the queued or
  // current one); none without a model.
  virtual std::optional<std::string> motion_memo(std::string_view model, std::string_view group) = 0;
  virtual void set_speed(std::string_view model, double speed) = 0;
  // Every model's speed at once.
  virtual void set_time_scale(double scale) = 0;
  virtual void set_lip_sync(std::string_view model, bool on) = 0;
  // A model of the model folder ("X\X") or "#<layer>" on a layer.
  virtual void make_layer(std::string_view source, std::string_view name, std::int32_t priority) = 0;
  // Shows, moves, replaces or (empty name) fades out a stand on a slot.
  virtual void place_stand(std::string_view name, std::int32_t slot, float fade, std::int32_t easing) = 0;
  virtual void remove_stands() = 0;
  // One frame of the standing requests (story state's rig2d_commands).
  virtual void process_requests(double seconds, const rig2d_input_t& input) = 0;
};

// System menus, title and staff roll. The title's lists and flags are plain
// state (script/title_state.h); this port reaches the screens.
class TitlePort {
 public:
  virtual ~TitlePort() = default;
  // Marks a gallery part seen (by default the title state's own
  // set_me_flag; the screens are told through the rest of this port).
  virtual void set_me_flag(std::string_view name, std::int32_t value) = 0;
  // The save and load screens (source 1: the scripts); false when none opened.
  virtual bool open_save_menu(std::int32_t source, bool flag) = 0;
  virtual bool open_load_menu(std::int32_t source) = 0;
  // The title screen process "Title": made, released, asked for.
  virtual void create_title_process() = 0;
  virtual void release_title_process() = 0;
  virtual bool has_title_process() = 0;
  // Makes the process active and visible, with the pointer active.
  virtual void activate_title_process() = 0;
  // The title screen's item list: an item from a name and a picture file,
  // the first `count` items dropped, the end of a batch, the balloons.
  virtual bool add_title_item(std::string_view name, std::string_view file) = 0;
  virtual void drop_title_items(std::int32_t count) = 0;
  virtual void end_title_items() = 0;
  // The screen's item count; -1 when the screen keeps none (the script side
  // then counts its own calls).
  virtual std::int32_t title_item_count() { return -1; }
  virtual bool load_title_balloons() = 0;
  // The title draws itself once (before a capture).
  virtual void draw_title() = 0;
  // The gallery popup: entries (text, flags, colour); dropped.
  struct popup_entry_t {
    std::string text;
    std::uint32_t flags = 0;  // 8: not selectable
    std::uint32_t colour = 0xFFFFFFFF;
  };
  virtual void open_gallery_popup(const std::vector<popup_entry_t>& entries) = 0;
  virtual void drop_gallery_popup() = 0;
  // The staff roll screen "Staffroll" over black (dark) or white, with its
  // skip permission; then a roll loaded from a file (false when it cannot be).
  virtual void create_staff_screen(bool dark, bool skippable) = 0;
  virtual bool begin_staff_roll(std::string_view file) = 0;
};

// Application shell: the window, its commands and the online account.
class ShellPort {
 public:
  virtual ~ShellPort() = default;
  // The game screen's size (1280 x 720 at first).
  virtual std::int32_t client_width() = 0;
  virtual std::int32_t client_height() = 0;
  virtual bool is_full_screen() = 0;
  // The settings dialog for a command (modal).
  virtual void open_settings_dialog(std::uint32_t command) = 0;
  // Switches between window and full screen.
  virtual void change_screen_mode() = 0;
  // Sets the mouse cursor where it already is.
  virtual void refresh_mouse_cursor() = 0;
  // Going online is allowed and the login succeeded.
  virtual bool is_logged_in() = 0;
  // The game server's answer to a request of a path with a query (the
  // account goes with it); empty when there is none.
  virtual std::string request_game_server(std::string_view path, std::string_view query) = 0;
  // The update check over https; a downloaded update is saved, never run.
  virtual bool check_update() = 0;
};

// The effect test scene: one screen on the process stack.
class EffTestPort {
 public:
  virtual ~EffTestPort() = default;
  // Makes the scene; false when it is not usable.
  virtual bool create() = 0;
  virtual void release() = 0;
  virtual bool load_field(std::string_view field, std::string_view second) = 0;
  virtual bool add_object(std::string_view name, const float (&values)[9]) = 0;
  // Starts the test; the screen goes active, visible and on top.
  virtual void begin() = 0;
  virtual void set_enable(bool on) = 0;
  // Updates once with no time, draws, and captures the back buffer into a
  // story layer of the screen's name.
  virtual void capture() = 0;
};

// The particle scene behind the title (an effect of the effect engine).
class SceneEffectPort {
 public:
  virtual ~SceneEffectPort() = default;
  virtual void create() = 0;
  virtual void destroy() = 0;
  // Releases the particle texture; loads the one at `path` (none: none).
  virtual void load_texture(std::optional<std::string_view> path) = 0;
  // Update steps of 0.1 s before the scene is first shown.
  virtual void warm_up(std::int32_t steps) = 0;
};

// The battle: its lifecycle, its latest result and the floor functions.
// The battle installs its implementation at start-up.
class BattlePort {
 public:
  virtual ~BattlePort() = default;
  // Lifecycle.
  virtual bool initialize(bool no_entry) = 0;
  virtual void initialized() = 0;
  virtual bool run() = 0;
  virtual void release() = 0;
  virtual bool is_visible() = 0;
  virtual void set_visible(bool visible) = 0;
  virtual bool is_active() = 0;
  virtual void set_active(bool active, bool hold) = 0;
  virtual std::int32_t latest_result() = 0;
  virtual std::int32_t latest_value() = 0;
  virtual std::uint32_t latest_flags() = 0;
  virtual void set_latest_result(std::int32_t result) = 0;
  virtual void set_latest_value(std::int32_t value) = 0;
  virtual void set_latest_flags(std::uint32_t flags) = 0;
  virtual bool is_sacrifice() = 0;
  virtual bool reserve_win_event() = 0;
  virtual bool is_finish_asap() = 0;
  virtual bool finish_asap() = 0;
  virtual bool disable_save() = 0;
  // Floors and reminiscences.
  virtual bool get_reminiscence(std::int32_t n) = 0;
  virtual bool carry_reminiscence(std::int32_t n, bool store) = 0;
  virtual bool drop_reminiscence(std::int32_t n, bool store) = 0;
  virtual bool clear_reminiscence(bool store) = 0;
  virtual std::int32_t init_floor(std::int32_t serial, bool with_mode, std::int32_t level, bool flag) = 0;
  virtual std::int32_t stage_id(std::int32_t serial) = 0;
  virtual bool next_floor(bool skip_boss, bool monster, bool event) = 0;
  virtual std::string floor_name(std::int32_t serial) = 0;
  virtual std::string floor_name_ex(std::int32_t serial) = 0;
  virtual std::string drop_inf_name() = 0;
  virtual std::int32_t find_entry_floor_serial(std::int32_t id) = 0;
  virtual std::int32_t find_boss_floor_serial(std::int32_t id) = 0;
  virtual std::int32_t terrain(std::int32_t serial) = 0;
  virtual std::int32_t floor_no(std::int32_t serial) = 0;
  virtual std::int32_t floor_level(std::int32_t serial) = 0;
  virtual bool is_accel_hungry() = 0;
  virtual bool is_snow_floor() = 0;
  virtual bool is_rain_floor() = 0;
  virtual bool load_stratum(bool keep) = 0;
  virtual bool load_raw_stratum(std::int32_t id, std::string_view name, bool keep) = 0;
  virtual std::int32_t room_size_x() = 0;
  virtual std::int32_t room_size_z() = 0;
  virtual std::int32_t opposite_dir(std::int32_t x, std::int32_t z, std::int32_t unit_id) = 0;
  // Units on the floor (script coordinates: cells minus 2).
  virtual bool set_player(std::int32_t x, std::int32_t z, std::int32_t dir) = 0;
  virtual std::int32_t player_x() = 0;
  virtual std::int32_t player_z() = 0;
  virtual std::int32_t player_dir() = 0;
  virtual std::int32_t add_any_unit(std::int32_t row_id, std::int32_t x, std::int32_t z, std::int32_t dir,
                                    std::int32_t level, std::int32_t flags) = 0;
  virtual std::int32_t enemy_count() = 0;
  virtual bool is_stay_enemy() = 0;
  // Populating a floor (false without a battle).
  virtual bool add_initial_enemy(std::int32_t kind, std::int32_t count) = 0;
  // 0 ordinary kotodama, 1 ordinary youkon, 2 ordinary youriki, 3 the
  // three boss-grab switches.
  virtual bool cancel_reward(std::int32_t which) = 0;
  virtual bool reserve_zako() = 0;
  virtual bool reserve_mutant() = 0;
  virtual bool add_initial_stop() = 0;
  virtual bool add_initial_trap(bool restricted, std::int32_t reminiscence_id) = 0;
  virtual bool add_initial_item() = 0;
  // Floor cells (script coordinates + 2, unset kept): the kotodama level,
  // the negated youkon amount, -1 or 0.
  virtual std::int32_t add_reward_item(std::int32_t x, std::int32_t z, std::int32_t direction, float bonus_gate,
                                       std::int32_t group, bool exclude_flagged) = 0;
  // A saved battle waiting in the loaded game, and its restore (false
  // until the battle installs its port: no saved battle).
  virtual bool has_restore() { return false; }
  virtual bool restore_data() { return false; }
  // Presentation: pop-ups over the player (nothing without a battle and a
  // player) and the stop-the-world question.
  virtual void popup_kotodama(std::int32_t a, std::int32_t b, bool with_log) { (void)a, (void)b, (void)with_log; }
  virtual void popup_youkon(std::int32_t amount, bool with_log) { (void)amount, (void)with_log; }
  virtual bool is_stop_the_world() { return false; }
  // The summon skills the valets unlocked, announced (with a battle).
  virtual void added_summons() {}
  // The floor music number into the dungeon record (with a battle).
  virtual void store_music_no(std::int32_t n) { (void)n; }
  // The picture of a unit row made ready ahead (with a battle and the row).
  virtual void preload_unit(std::int32_t unit_id) { (void)unit_id; }
  // The camera looks (false without a battle); angles in radians.
  virtual bool look_boss(std::int32_t bosses, float x, float height, float z, float angle1, float angle2,
                         float distance, float fov, float focus, float duration) {
    (void)bosses, (void)x, (void)height, (void)z, (void)angle1, (void)angle2, (void)distance, (void)fov, (void)focus,
        (void)duration;
    return false;
  }
  virtual bool look_player(float duration) {
    (void)duration;
    return false;
  }
  // Empties the delivery box (the rescue deliveries are not kept).
  virtual void collect_rescue() {}
  // The scripts' selected item onto the floor (script coordinates + 2,
  // unset kept: a random room cell).
  virtual bool add_select_item(std::int32_t x, std::int32_t z) = 0;
  // The enemy of that unit id into the carried-enemy slot.
  virtual bool carry_enemy(std::int32_t unit_id) = 0;
};

// What the game-data functions ask of a running battle: whether one exists,
// and the battle's side of player switching, the boss test and the floor
// and MP notifications. Installed by the battle; the stub: no battle.
class BattleStatePort {
 public:
  virtual ~BattleStatePort() = default;
  virtual bool exists() = 0;
  // Makes the party member active (variable 0 and, in a battle, the unit on
  // the floor); false when it cannot.
  virtual bool switch_active_player(std::int32_t id) = 0;
  // The member after the active one made active: its id, 0 without a switch.
  virtual std::int32_t next_active_player() = 0;
  // A unit of the battle flagged as boss with at least 1 life.
  virtual bool boss_alive() = 0;
  // The active player's MP to the presentation.
  virtual void on_change_mp() = 0;
  // The floor-start reveals of the battle's difficulty.
  virtual void on_initialized_floor() = 0;
};

// The battle HUD's key texts and operation guides (_BTL_GetInputKeyText,
// _BTL_SetOperationGuide, BTL_IsOperationGuide); the presentation installs
// its implementation at start-up.
class HudPort {
 public:
  virtual ~HudPort() = default;
  // Nothing (nil) when the code names nothing.
  virtual std::optional<std::string> input_key_text(std::int32_t code, std::int32_t device, bool flag3,
                                                    bool flag4) = 0;
  virtual void set_operation_guide(bool show, float ratio, double fade_time) = 0;
  virtual bool is_operation_guide() = 0;
};

struct ScriptPorts {
  UserIconPort* user_icon = nullptr;
  GameDataPort* game_data = nullptr;
  StoryScenePort* story = nullptr;
  MenuPort* menu = nullptr;
  EffectPort* effect = nullptr;
  Rig2DPort* rig2d = nullptr;
  TitlePort* title = nullptr;
  ShellPort* shell = nullptr;
  EffTestPort* efftest = nullptr;
  SceneEffectPort* scene = nullptr;
  BattlePort* battle = nullptr;
  BattleStatePort* battle_state = nullptr;
  HudPort* hud = nullptr;
  StoryLayerPort* layers = nullptr;
  LinkPort* links = nullptr;
};

// The ports in use; no member is null.
const ScriptPorts& script_ports();
// Installs a table (a null member: that port's stub) and returns the previous
// one. ScriptPorts{} puts every stub back.
ScriptPorts install_script_ports(const ScriptPorts& ports);

// Logs "script stub: <method>" the first time `method` is called since the
// start or the last reset.
void note_stub_call(const char* method);
void reset_stub_log();

}  // namespace varune::bind

/*
 * Holds the one table of ports through which script functions reach the rest of the program, and
 * fills it so that no entry is null. Each port interface has a placeholder class here whose
 * methods answer with a fixed neutral value, except for a few that work on plain state. The table
 * starts out made wholly of placeholders; installing another table swaps the pointers, puts a
 * placeholder wherever a pointer is null and hands back the old table. Placeholder methods that
 * report themselves do so by name through one shared set of names, which limits each name to a
 * single log line until the set is cleared.
 */
#include "script/bind/ports.h"

#include <set>
#include <string>

#include "platform/log.h"
#include "platform/shell_settings.h"
#include "script/story_state.h"
#include "script/story_layout.h"
#include "script/title_state.h"

namespace varune::bind {

namespace {

// The names already logged. As a function-local static the set is built on first use, so a stub
// called during another file's static initialisation still finds it ready.
std::set<std::string, std::less<>>& logged_stubs() {
  static std::set<std::string, std::less<>> s;
  return s;
}

// Until start-up installs the user icon: no picture; the layout of an icon
// that was never loaded.
class StubUserIconPort final : public UserIconPort {
 public:
  // The arguments are dropped and 0 means no picture was loaded, so user_icon_path stays "" even
  // after a load was requested.
  std::int32_t load_user_icon(const std::string&, std::int32_t, std::int32_t, std::int32_t) override {
    note_stub_call("load_user_icon");
    return 0;
  }
  void release_user_icon() override { note_stub_call("release_user_icon"); }
  std::string user_icon_path() override {
    note_stub_call("user_icon_path");
    return {};
  }
  USERICONINF user_icon_info() override {
    note_stub_call("user_icon_info");
    // Spelled out because a default USERICONINF holds 0 in all three fields, which would be a
    // layout without cells.
    return {16, 16, 16};
  }
};

// Until start-up installs the system data file.
class StubGameDataPort final : public GameDataPort {
 public:
  // Only logs: the script variables keep their values, but nothing is copied or written to disk.
  void redefine_memory_var(std::optional<std::string_view>) override { note_stub_call("redefine_memory_var"); }
};

// Until the story scene installs its port: nothing is shown.
class StubStoryScenePort final : public StoryScenePort {
 public:
  void set_face(std::optional<std::string_view> name) override {
    // The hook is looked up on every call, so one set later takes effect at once without
    // installing a port. It is tested first because an empty hook must not be called; only then
    // does the call count as a stub call.
    if (story::face_hooks().set) {
      story::face_hooks().set(name);
    } else {
      note_stub_call("set_face");
    }
  }
  void rebuild_frames() override { note_stub_call("rebuild_frames"); }
  void settle_message_windows(bool) override { note_stub_call("settle_message_windows"); }
  void show_read_mode_indicator(bool) override { note_stub_call("show_read_mode_indicator"); }
  void page(std::int32_t, std::optional<std::string_view>, double) override { note_stub_call("page"); }
  void show_stand(std::string_view, std::int32_t, double, std::int32_t) override { note_stub_call("show_stand"); }
  void fade_screen(double) override { note_stub_call("fade_screen"); }
  void remove_kind(std::int32_t) override { note_stub_call("remove_kind"); }
  void set_transition(std::string_view, std::optional<std::string_view>, float) override {
    note_stub_call("set_transition");
  }
  // The display rectangle leaves bars on the back buffer.
  bool has_margin() override { return DrawingRectangle.left > 0 || DrawingRectangle.top > 0; }
  // Works for real on the story record, so scripts that set the curtain leave the same state
  // behind with or without a scene. The flag is stored as 1 or 0 and the time is stored unchecked.
  void set_curtain(bool on, double seconds) override {
    story::story().curtain_closed = on ? 1 : 0;
    story::story().curtain_time = seconds;
  }
  void prepare_snapshot() override { note_stub_call("prepare_snapshot"); }
  void take_snapshot() override { note_stub_call("take_snapshot"); }
  void save_game(std::string_view, std::optional<std::string_view>, bool) override { note_stub_call("save_game"); }
  void raise_skip_counter(std::int32_t) override { note_stub_call("raise_skip_counter"); }
  void stop_skip_mode() override { note_stub_call("stop_skip_mode"); }
  void run_initialized_script(bool) override { note_stub_call("run_initialized_script"); }
  // Pure text work, so it needs no scene. The story:: qualifier matters: without it the name would
  // find this method and recurse without end. The cast narrows the result to the port's 32 bits.
  std::int32_t message_length(std::string_view text) override {
    return static_cast<std::int32_t>(story::message_length(text));
  }
  bool backlog_fixed_columns() override {
    note_stub_call("backlog_fixed_columns");
    // There is no backlog view, so its 28-column limit does not apply.
    return false;
  }
};

// Nothing is displayed and no record is changed, so these methods never produce a selection for
// the menu they are given.
class StubMenuPort final : public MenuPort {
 public:
  void show_choice_menu(const story::choice_menu_t&) override { note_stub_call("show_choice_menu"); }
  void set_default_menu_frame(const std::string&) override { note_stub_call("set_default_menu_frame"); }
  void show_message_box(std::string_view, std::int32_t, bool) override { note_stub_call("show_message_box"); }
};

// Until the story scene installs its links: no sprite becomes a link.
class StubLinkPort final : public LinkPort {
 public:
  bool start_link_sprite(const story::link_t&) override {
    note_stub_call("start_link_sprite");
    // False is the port's answer for a link whose name matches no sprite.
    return false;
  }
  void release_link_sprites() override { note_stub_call("release_link_sprites"); }
  void show_link_pointer(std::string_view) override { note_stub_call("show_link_pointer"); }
};

// The elapsed seconds are discarded, so a jump ahead in time moves no effect and no process.
class StubEffectPort final : public EffectPort {
 public:
  void apply_scene_and_lights() override { note_stub_call("apply_scene_and_lights"); }
  void update_effects(double, std::uint32_t) override { note_stub_call("update_effects"); }
  void update_top_process(double) override { note_stub_call("update_top_process"); }
  void restore_transforms() override { note_stub_call("restore_transforms"); }
};

// No model exists.
class StubRig2DPort final : public Rig2DPort {
 public:
  std::optional<std::string> find_model(std::string_view) override {
    note_stub_call("find_model");
    // Without a model there is no name to give back; a caller can tell this from a model whose
    // name is empty.
    return std::nullopt;
  }
  void start_named_motion(std::string_view, std::string_view, std::int32_t) override {
    note_stub_call("start_named_motion");
  }
  void set_expression(std::string_view, std::string_view) override { note_stub_call("set_expression"); }
  std::optional<std::string> motion_memo(std::string_view, std::string_view) override {
    note_stub_call("motion_memo");
    // None rather than "", since "" could be the memo of a motion that exists.
    return std::nullopt;
  }
  void set_speed(std::string_view, double) override { note_stub_call("set_speed"); }
  void set_time_scale(double) override { note_stub_call("set_time_scale"); }
  void set_lip_sync(std::string_view, bool) override { note_stub_call("set_lip_sync"); }
  void make_layer(std::string_view, std::string_view, std::int32_t) override { note_stub_call("make_layer"); }
  void place_stand(std::string_view, std::int32_t, float, std::int32_t) override { note_stub_call("place_stand"); }
  void remove_stands() override { note_stub_call("remove_stands"); }
  // The per-frame step, left silent. The standing requests are neither carried out nor removed
  // here, so they stay in the story state.
  void process_requests(double, const rig2d_input_t&) override {}
};

// Until start-up installs the screens' port: the gallery flags are the title
// state's own and no screen opens.
class StubTitlePort final : public TitlePort {
 public:
  // The title state does the real work, so gallery flags are kept even without screens. The
  // title:: qualifier keeps the call from resolving to this method itself.
  void set_me_flag(std::string_view name, std::int32_t value) override { title::set_me_flag(name, value); }
  bool open_save_menu(std::int32_t, bool) override {
    note_stub_call("open_save_menu");
    return false;
  }
  bool open_load_menu(std::int32_t) override {
    note_stub_call("open_load_menu");
    return false;
  }
  void create_title_process() override {
    note_stub_call("create_title_process");
    // The one piece of state a stub keeps for itself: a script that creates the process and then
    // asks has_title_process gets true, and false again after the release. It is a flag, not a
    // count, so two creates are undone by one release.
    title_process_ = true;
  }
  void release_title_process() override {
    note_stub_call("release_title_process");
    title_process_ = false;
  }
  bool has_title_process() override { return title_process_; }
  void activate_title_process() override { note_stub_call("activate_title_process"); }
  bool add_title_item(std::string_view, std::string_view) override {
    note_stub_call("add_title_item");
    // Reports the item as taken although nothing is stored. title_item_count is not overridden and
    // stays at -1, which tells the script side to count its own calls.
    return true;
  }
  void drop_title_items(std::int32_t) override { note_stub_call("drop_title_items"); }
  void end_title_items() override { note_stub_call("end_title_items"); }
  bool load_title_balloons() override {
    note_stub_call("load_title_balloons");
    return false;
  }
  void draw_title() override { note_stub_call("draw_title"); }
  void open_gallery_popup(const std::vector<popup_entry_t>&) override { note_stub_call("open_gallery_popup"); }
  // Silent because open_gallery_popup never opens anything that would have to be dropped.
  void drop_gallery_popup() override {}
  void create_staff_screen(bool, bool) override { note_stub_call("create_staff_screen"); }
  bool begin_staff_roll(std::string_view) override {
    note_stub_call("begin_staff_roll");
    // False is the port's answer for a roll that cannot be loaded, so the caller learns that no
    // roll is running.
    return false;
  }

 private:
  // Lives in the single static instance made by stubs(), so it keeps its value while another port
  // is installed and after this one returns. reset_stub_log does not touch it.
  bool title_process_ = false;
};

// Until start-up installs the shell's port: the initial screen, windowed,
// offline.
class StubShellPort final : public ShellPort {
 public:
  // The size and mode answers are plain constants and stay silent. change_screen_mode does not
  // alter them: is_full_screen is still false afterwards.
  std::int32_t client_width() override { return 1280; }
  std::int32_t client_height() override { return 720; }
  bool is_full_screen() override { return false; }
  void open_settings_dialog(std::uint32_t) override { note_stub_call("open_settings_dialog"); }
  void change_screen_mode() override { note_stub_call("change_screen_mode"); }
  void refresh_mouse_cursor() override {}
  bool is_logged_in() override {
    note_stub_call("is_logged_in");
    return false;
  }
  std::string request_game_server(std::string_view, std::string_view) override {
    note_stub_call("request_game_server");
    // Empty is the port's way of saying that the server gave no answer.
    return {};
  }
  bool check_update() override {
    note_stub_call("check_update");
    return false;
  }
};

// Until start-up installs the effect test scene: it is never usable.
class StubEffTestPort final : public EffTestPort {
 public:
  bool create() override {
    // The prefix keeps log names apart: SceneEffectPort has a create too, and with the bare name
    // "create" the first of the two to be called would suppress the other's line. The failed
    // create is the only thing reported; the remaining methods of this class stay silent.
    note_stub_call("efftest_create");
    return false;
  }
  void release() override {}
  bool load_field(std::string_view, std::string_view) override { return false; }
  bool add_object(std::string_view, const float (&)[9]) override { return false; }
  void begin() override {}
  void set_enable(bool) override {}
  void capture() override {}
};

// Creating the scene and loading a texture are logged under prefixed names, while destroy and
// warm_up have nothing to act on and stay silent.
class StubSceneEffectPort final : public SceneEffectPort {
 public:
  void create() override { note_stub_call("scene_effect_create"); }
  void destroy() override {}
  void load_texture(std::optional<std::string_view>) override { note_stub_call("scene_effect_load_texture"); }
  void warm_up(std::int32_t) override {}
};


// Until the battle installs its port: no battle exists.
class StubBattlePort final : public BattlePort {
 public:
  // Initialising succeeds although no battle is made, while run answers false. Scripts therefore
  // pass the set-up step and then find nothing running.
  bool initialize(bool) override { return stub("battle_initialize", true); }
  void initialized() override { note_stub_call("battle_initialized"); }
  bool run() override { return stub("battle_run", false); }
  void release() override { note_stub_call("battle_release"); }
  bool is_visible() override { return false; }
  // Not remembered: after set_visible(true), is_visible still answers false. set_active and
  // is_active behave the same way.
  void set_visible(bool) override {}
  bool is_active() override { return false; }
  void set_active(bool, bool) override {}
  // A constant -1, whatever was set: after set_latest_result(3) this still returns -1, and the
  // value and flags stay 0.
  std::int32_t latest_result() override { return stub("battle_latest_result", -1); }
  std::int32_t latest_value() override { return 0; }
  std::uint32_t latest_flags() override { return 0; }
  void set_latest_result(std::int32_t) override { note_stub_call("battle_set_latest_result"); }
  void set_latest_value(std::int32_t) override {}
  void set_latest_flags(std::uint32_t) override {}
  bool is_sacrifice() override { return false; }
  bool reserve_win_event() override { return false; }
  bool is_finish_asap() override { return false; }
  bool finish_asap() override { return false; }
  bool disable_save() override { return false; }
  bool get_reminiscence(std::int32_t) override { return stub("battle_reminiscence", false); }
  bool carry_reminiscence(std::int32_t, bool) override { return false; }
  bool drop_reminiscence(std::int32_t, bool) override { return false; }
  bool clear_reminiscence(bool) override { return false; }
  std::int32_t init_floor(std::int32_t, bool, std::int32_t, bool) override { return stub("battle_init_floor", 0); }
  std::int32_t stage_id(std::int32_t) override { return 0; }
  bool next_floor(bool, bool, bool) override { return stub("battle_next_floor", false); }
  std::string floor_name(std::int32_t) override { return {}; }
  std::string floor_name_ex(std::int32_t) override { return {}; }
  std::string drop_inf_name() override { return {}; }
  std::int32_t find_entry_floor_serial(std::int32_t) override { return 0; }
  std::int32_t find_boss_floor_serial(std::int32_t) override { return 0; }
  std::int32_t terrain(std::int32_t) override { return 0; }
  // Hands the serial back unchanged, so serial 7 gives floor number 7; the neighbouring floor
  // queries answer with 0 or an empty string.
  std::int32_t floor_no(std::int32_t serial) override { return serial; }
  std::int32_t floor_level(std::int32_t) override { return 0; }
  bool is_accel_hungry() override { return false; }
  bool is_snow_floor() override { return false; }
  bool is_rain_floor() override { return false; }
  bool load_stratum(bool) override { return stub("battle_load_stratum", false); }
  bool load_raw_stratum(std::int32_t, std::string_view, bool) override { return false; }
  std::int32_t room_size_x() override { return 0; }
  std::int32_t room_size_z() override { return 0; }
  std::int32_t opposite_dir(std::int32_t, std::int32_t, std::int32_t) override { return 4; }

 private:
  // Logs the name and returns the answer in one expression, which keeps the overrides to one line.
  // T is deduced from the answer, so the literal passed must convert to the override's return
  // type. BattlePort methods that have a default body and are not overridden here do not pass
  // through this and log nothing.
  template <class T>
  static T stub(const char* method, T answer) {
    note_stub_call(method);
    return answer;
  }
  // The overrides from here on are private, yet remain callable: access is checked against
  // BattlePort, where they are public, and the table only hands out BattlePort pointers.
  bool set_player(std::int32_t, std::int32_t, std::int32_t) override { return stub("battle_set_player", false); }
  // The lowest 32-bit value, -2147483648. Script coordinates are cells minus 2, so 0 is cell 2 and
  // -1 is cell 1; neither could mean that there is no player.
  std::int32_t player_x() override { return stub("battle_player_x", static_cast<std::int32_t>(0x80000000u)); }
  std::int32_t player_z() override { return stub("battle_player_z", static_cast<std::int32_t>(0x80000000u)); }
  // For a direction -1 is enough, unlike for the coordinates above.
  std::int32_t player_dir() override { return stub("battle_player_dir", -1); }
  std::int32_t add_any_unit(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {
    return stub("battle_add_any_unit", 0);
  }
  std::int32_t enemy_count() override { return stub("battle_enemy_count", 0); }
  bool is_stay_enemy() override { return stub("battle_is_stay_enemy", false); }
  bool add_initial_enemy(std::int32_t, std::int32_t) override { return stub("battle_add_initial_enemy", false); }
  bool cancel_reward(std::int32_t) override { return stub("battle_cancel_reward", false); }
  bool reserve_zako() override { return stub("battle_reserve_zako", false); }
  bool reserve_mutant() override { return stub("battle_reserve_mutant", false); }
  bool add_initial_stop() override { return stub("battle_add_initial_stop", false); }
  bool add_initial_trap(bool, std::int32_t) override { return stub("battle_add_initial_trap", false); }
  bool add_initial_item() override { return stub("battle_add_initial_item", false); }
  bool add_select_item(std::int32_t, std::int32_t) override { return stub("battle_add_select_item", false); }
  bool carry_enemy(std::int32_t) override { return stub("battle_carry_enemy", false); }
  std::int32_t add_reward_item(std::int32_t, std::int32_t, std::int32_t, float, std::int32_t, bool) override {
    return stub("battle_add_reward_item", 0);
  }
};

// Until the battle installs its port: no battle exists.
class StubBattleStatePort final : public BattleStatePort {
 public:
  // Silent, as a plain question about the current state. False agrees with the other answers here:
  // no switch, no boss, nothing to notify.
  bool exists() override { return false; }
  bool switch_active_player(std::int32_t) override {
    note_stub_call("battle_switch_active_player");
    return false;
  }
  std::int32_t next_active_player() override {
    note_stub_call("battle_next_active_player");
    // 0 is the port's value for no switch; the active member is left as it was.
    return 0;
  }
  bool boss_alive() override { return false; }
  void on_change_mp() override {}
  void on_initialized_floor() override {}
};

// Until the presentation installs its port: no key texts, no guides.
class StubHudPort final : public HudPort {
 public:
  std::optional<std::string> input_key_text(std::int32_t, std::int32_t, bool, bool) override {
    note_stub_call("hud_input_key_text");
    // None reaches the script as nil, the same answer as for a code that names no key.
    return std::nullopt;
  }
  void set_operation_guide(bool, float, double) override { note_stub_call("hud_set_operation_guide"); }
  // Stays false even after set_operation_guide was asked to show a guide.
  bool is_operation_guide() override { return false; }
};

// Until the story scene installs its layers: no layer exists.
class StubStoryLayerPort final : public StoryLayerPort {
 public:
  std::optional<std::string> find_layer(std::string_view) override {
    note_stub_call("find_layer");
    return std::nullopt;
  }
  std::int32_t timeline_state(std::string_view) override {
    note_stub_call("timeline_state");
    // 0 means that no layer, sprite or model has the name; 1 would claim one without a timeline.
    return 0;
  }
  // Layers asked for are not recorded: after make_picture_layer for "A", has_layer("A") is still
  // false.
  bool has_layer(std::string_view) override { return false; }
  bool has_sprite(std::string_view) override { return false; }
  void make_colour_layer(std::string_view, std::uint32_t, std::int32_t, double, double) override {
    note_stub_call("make_colour_layer");
  }
  void make_picture_layer(std::string_view, std::string_view, std::int32_t, float, float, bool) override {
    note_stub_call("make_picture_layer");
  }
  void patch_layer(std::string_view, std::string_view, std::int32_t, std::int32_t) override {
    note_stub_call("patch_layer");
  }
  bool make_sprite(std::string_view, std::string_view, double, double) override {
    note_stub_call("make_sprite");
    return false;
  }
  void start_sprite_motion(std::string_view, std::string_view, std::uint32_t) override {
    note_stub_call("start_sprite_motion");
  }
  void draw_layers() override { note_stub_call("draw_layers"); }
  void capture_layer(std::optional<std::string_view>, std::optional<std::string_view>, double,
                     std::int32_t) override {
    note_stub_call("capture_layer");
  }
  void set_live_capture(std::string_view, double) override { note_stub_call("set_live_capture"); }
  void rename_layer(std::string_view, std::string_view) override { note_stub_call("rename_layer"); }
  void set_layer_priority(std::string_view, std::int32_t) override { note_stub_call("set_layer_priority"); }
  void set_snapshot_exempt(std::string_view, bool) override { note_stub_call("set_snapshot_exempt"); }
  void clear_layers(std::optional<std::string_view>) override { note_stub_call("clear_layers"); }
  void commit_run_items(std::string_view, std::int32_t) override {
    note_stub_call("commit_run_items");
    // The port promises to empty the pending items in every case, even without a matching layer.
    // If they stayed, two items left from this commit would be carried along into the next one.
    story::story().pending_run_items.clear();
  }
  void step_layers(double) override { note_stub_call("step_layers"); }
};

// One static instance per port, built at the first call and alive until the program ends, so the
// raw pointers stay valid in any table that copies them. The list follows the member order of
// ScriptPorts; the pointer types differ, so a swapped pair does not compile. A member added at the
// end of ScriptPorts but not here would silently be null.
ScriptPorts stubs() {
  static StubUserIconPort user_icon;
  static StubGameDataPort game_data;
  static StubStoryScenePort story;
  static StubMenuPort menu;
  static StubEffectPort effect;
  static StubRig2DPort rig2d;
  static StubTitlePort title;
  static StubShellPort shell;
  static StubEffTestPort efftest;
  static StubSceneEffectPort scene;
  static StubBattlePort battle;
  static StubBattleStatePort battle_state;
  static StubHudPort hud;
  static StubStoryLayerPort layers;
  static StubLinkPort links;
  return {&user_icon, &game_data, &story, &menu, &effect, &rig2d, &title, &shell, &efftest, &scene, &battle,
          &battle_state, &hud, &layers, &links};
}

// Works on its own copy, so the caller's table is unchanged. Gaps are filled with stubs, not with
// the ports in use: a table naming only battle turns the other 14 into stubs. Each new port needs
// its line here, or script_ports could return a null member.
ScriptPorts with_stubs(ScriptPorts p) {
  const ScriptPorts s = stubs();
  if (!p.user_icon) p.user_icon = s.user_icon;
  if (!p.game_data) p.game_data = s.game_data;
  if (!p.story) p.story = s.story;
  if (!p.menu) p.menu = s.menu;
  if (!p.effect) p.effect = s.effect;
  if (!p.rig2d) p.rig2d = s.rig2d;
  if (!p.title) p.title = s.title;
  if (!p.shell) p.shell = s.shell;
  if (!p.efftest) p.efftest = s.efftest;
  if (!p.scene) p.scene = s.scene;
  if (!p.battle) p.battle = s.battle;
  if (!p.battle_state) p.battle_state = s.battle_state;
  if (!p.hud) p.hud = s.hud;
  if (!p.layers) p.layers = s.layers;
  if (!p.links) p.links = s.links;
  return p;
}

// The live table. It begins with every stub in place, so scripts can call ports before anything
// was installed.
ScriptPorts& active() {
  static ScriptPorts p = stubs();
  return p;
}

}  // namespace

// A reference to the live table: a caller that keeps it sees later installs, while a copied port
// pointer keeps pointing at the old implementation.
const ScriptPorts& script_ports() { return active(); }

// To replace one port and keep the others, copy script_ports(), change that member and install the
// copy. The table does not own the ports, so each must outlive its time in the table. Passing the
// returned table back in restores the former state exactly.
ScriptPorts install_script_ports(const ScriptPorts& ports) {
  // Copied before the assignment below overwrites the table; a reference would show the new ports.
  const ScriptPorts previous = active();
  active() = with_stubs(ports);
  return previous;
}

void note_stub_call(const char* method) {
  // emplace reports true only for a name that was not yet in the set, so three calls with "page"
  // give one log line. The text is the key and is copied, so the caller's pointer need not live
  // on, but it must not be null.
  if (logged_stubs().emplace(method).second) LogPrintf("script stub: %s", method);
}

// Forgets the names only, so each stub logs again at its next call; the installed ports stay as
// they are.
void reset_stub_log() { logged_stubs().clear(); }

}  // namespace varune::bind

// The battle families: the battle's lifecycle with its latest result, and
// the floors with the reminiscences. Their bodies are the battle's, reached
// through the battle port.
#include <optional>
#include <string>

#include "script/bind/ports.h"
#include "script/bind/registry.h"

namespace varune::bind {

namespace ops_battle {
namespace {

// Turns script calls into calls on the battle port and, for key texts and guides, on the hud port.
// The thunk in args.h tests and converts the script's arguments, calls one of these plain
// functions, and pushes what it returns; most of them forward to a port, a few answer with a fixed
// value. The four tables pair each global name with its operation and argument kinds, and the
// Family objects at the end make the tables reachable from other units. Nothing here keeps state:
// port() fetches the battle anew on each use, so script_ports().battle must point to one before a
// forwarding operation runs.
BattlePort& port() { return *script_ports().battle; }

// Key texts and operation guides.
std::optional<std::string> get_input_key_text(std::int32_t code, std::int32_t device, bool flag3, bool flag4) {
  // Goes to the hud, not through port(), so it needs script_ports().hud to be set but no battle.
  // An empty optional reaches the script as nil, which stays distinct from an empty text.
  return script_ports().hud->input_key_text(code, device, flag3, flag4);
}
// The table reads ratio as F32 and fade_time as F64, so ratio is narrowed to float while fade_time
// keeps the full precision of the Lua number.
void set_operation_guide(bool show, float ratio, double fade_time) {
  script_ports().hud->set_operation_guide(show, ratio, fade_time);
}
bool is_operation_guide() { return script_ports().hud->is_operation_guide(); }

// Lifecycle.
bool initialize(bool no_entry) { return port().initialize(no_entry); }
// A void operation pushes no result, so a script that assigns the call to a variable gets nil, not
// false.
void initialized() { port().initialized(); }
bool has_restore() { return port().has_restore(); }
bool restore_data() { return port().restore_data(); }
bool run() { return port().run(); }
void release() { port().release(); }
bool is_visible() { return port().is_visible(); }
void set_visible(bool visible) { port().set_visible(visible); }
bool is_active() { return port().is_active(); }
// Both arguments have to be passed: Bool reads nil as false, but a missing argument fails its
// test. An optional one would need Def in the table row.
void set_active(bool active, bool hold) { port().set_active(active, hold); }
std::int32_t latest_result() { return port().latest_result(); }
std::int32_t latest_value() { return port().latest_value(); }
// Pushed as a Lua number from an unsigned value, so bit 31 does not make it negative: 0x80000000
// reaches the script as 2147483648.
std::uint32_t latest_flags() { return port().latest_flags(); }
// The answer is a constant true, as it is for the next two setters; it says nothing about what the
// port did with the value. The number is truncated toward zero first, so 2.9 is passed on as 2.
bool set_latest_result(std::int32_t result) {
  port().set_latest_result(result);
  return true;
}
bool set_latest_value(std::int32_t value) {
  port().set_latest_value(value);
  return true;
}
// U32 keeps the low 32 bits, so flags read with latest_flags come back unchanged: 0xC0000000 goes
// out as 3221225472 and returns as 0xC0000000. With I32 that number would be out of range and
// collapse to INT32_MIN, losing bit 30.
bool set_latest_flags(std::uint32_t flags) {
  port().set_latest_flags(flags);
  return true;
}
bool is_sacrifice() { return port().is_sacrifice(); }
bool reserve_win_event() { return port().reserve_win_event(); }
bool is_finish_asap() { return port().is_finish_asap(); }
bool finish_asap() { return port().finish_asap(); }
bool disable_save() { return port().disable_save(); }

// Floors and reminiscences.
bool get_reminiscence(std::int32_t n) { return port().get_reminiscence(n); }
bool carry_reminiscence(std::int32_t n, bool store) { return port().carry_reminiscence(n, store); }
bool drop_reminiscence(std::int32_t n, bool store) { return port().drop_reminiscence(n, store); }
bool clear_reminiscence(bool store) { return port().clear_reminiscence(store); }
// with_mode is a number in the script's call, and Bool would refuse a number, so it is read as I32
// and compared with zero here. The comparison comes after truncation: 0.5 becomes 0 and means
// false, -1 means true.
std::int32_t init_floor(std::int32_t serial, std::int32_t with_mode, std::int32_t level, bool flag) {
  return port().init_floor(serial, with_mode != 0, level, flag);
}
std::int32_t stage_id(std::int32_t serial) { return port().stage_id(serial); }
// The fourth argument is tested and read, not used.
bool next_floor(bool skip_boss, bool monster, bool event, bool) { return port().next_floor(skip_boss, monster, event); }
// The text is returned by value and lua_pushlstring copies it into Lua before the string is
// destroyed, so the script's copy does not depend on the battle's data.
std::string floor_name(std::int32_t serial) { return port().floor_name(serial); }
std::string floor_name_ex(std::int32_t serial) { return port().floor_name_ex(serial); }
std::string drop_inf_name() { return port().drop_inf_name(); }
std::int32_t find_entry_floor_serial(std::int32_t id) { return port().find_entry_floor_serial(id); }
std::int32_t find_boss_floor_serial(std::int32_t id) { return port().find_boss_floor_serial(id); }
std::int32_t terrain(std::int32_t serial) { return port().terrain(serial); }
std::int32_t floor_no(std::int32_t serial) { return port().floor_no(serial); }
std::int32_t floor_level(std::int32_t serial) { return port().floor_level(serial); }
bool is_accel_hungry() { return port().is_accel_hungry(); }
bool is_snow_floor() { return port().is_snow_floor(); }
bool is_rain_floor() { return port().is_rain_floor(); }
bool load_stratum(bool keep) { return port().load_stratum(keep); }
// name is a view of the string on the Lua stack and holds only while this call runs; text that is
// needed later has to be copied. A nil argument arrives as an empty view.
bool load_raw_stratum(std::int32_t id, std::string_view name, bool keep) {
  return port().load_raw_stratum(id, name, keep);
}
std::int32_t room_size_x() { return port().room_size_x(); }
std::int32_t room_size_z() { return port().room_size_z(); }
std::int32_t opposite_dir(std::int32_t x, std::int32_t z, std::int32_t unit_id) {
  return port().opposite_dir(x, z, unit_id);
}

// Units.
bool set_player(std::int32_t x, std::int32_t z, std::int32_t dir) { return port().set_player(x, z, dir); }
std::int32_t player_x() { return port().player_x(); }
std::int32_t player_z() { return port().player_z(); }
std::int32_t player_dir() { return port().player_dir(); }
// The seventh and eighth arguments are checked and read, not used.
std::int32_t add_any_unit(std::int32_t row_id, std::int32_t x, std::int32_t z, std::int32_t dir, std::int32_t level,
                          std::int32_t flags, std::int32_t, std::int32_t) {
  // The two unnamed parameters have to stay as long as scripts pass eight arguments. With six
  // kinds in the table row, the seventh argument would count as surplus and the call would raise
  // an error.
  return port().add_any_unit(row_id, x, z, dir, level, flags);
}
std::int32_t enemy_count() { return port().enemy_count(); }
bool is_stay_enemy() { return port().is_stay_enemy(); }
// Populating a floor.
bool add_initial_enemy(std::int32_t kind, std::int32_t count) { return port().add_initial_enemy(kind, count); }
// The argument is read, not used.
bool add_initial_rescue_enemy(std::int32_t) { return port().add_initial_enemy(0, 1); }
// The four cancellers differ only in the index given to cancel_reward, 0 to 3. The indexes have to
// agree with the port's numbering, since nothing else tells it which reward is meant.
bool zako_kotodama_canceller() { return port().cancel_reward(0); }
bool zako_youkon_canceller() { return port().cancel_reward(1); }
bool zako_youriki_canceller() { return port().cancel_reward(2); }
bool boss_grab_canceller() { return port().cancel_reward(3); }
bool reserve_zako() { return port().reserve_zako(); }
bool reserve_mutant() { return port().reserve_mutant(); }
bool add_initial_stop() { return port().add_initial_stop(); }
bool add_initial_trap(bool restricted, std::int32_t reminiscence_id) {
  return port().add_initial_trap(restricted, reminiscence_id);
}
bool add_initial_item() { return port().add_initial_item(); }
// x and z go on exactly as the script gave them, without the shift by 2 that add_reward_item
// applies.
bool add_select_item(std::int32_t x, std::int32_t z) { return port().add_select_item(x, z); }
bool carry_enemy(std::int32_t unit_id) { return port().carry_enemy(unit_id); }
std::int32_t add_reward_item(std::int32_t x, std::int32_t z, std::int32_t direction, float bonus_gate,
                             std::int32_t group, bool exclude_flagged) {
  // INT32_MIN marks a coordinate that was not given. I32 also yields this value for NaN and for
  // numbers out of range, so those count as unset too.
  constexpr std::int32_t unset = static_cast<std::int32_t>(0x80000000u);
  // Each coordinate is tested by itself and shifted by 2 only when set, so that the marker reaches
  // the port unchanged. For x = 3 and an unset z the port receives 5 and INT32_MIN.
  return port().add_reward_item(x == unset ? x : x + 2, z == unset ? z : z + 2, direction, bonus_gate, group,
                                exclude_flagged);
}
// The arguments are read; nothing else happens.
bool add_rescued_item(std::int32_t, std::int32_t, std::int32_t) { return false; }

// Presentation and the fixed answers (their arguments are checked and read,
// nothing else happens).
void popup_kotodama(std::int32_t a, std::int32_t b, bool with_log) { port().popup_kotodama(a, b, with_log); }
void popup_youkon(std::int32_t amount, bool with_log) { port().popup_youkon(amount, with_log); }
bool is_stop_the_world() { return port().is_stop_the_world(); }
void added_summons() { port().added_summons(); }
void store_music_no(std::int32_t n) { port().store_music_no(n); }
void preload_unit(std::int32_t unit_id) { port().preload_unit(unit_id); }
// Degrees to radians; NaN stays NaN.
float radians(float degrees) { return degrees * 0.017453292f; }
// Scripts give the two angles and the field of view in degrees, the port receives radians: 90
// becomes about 1.5708. The other values pass unchanged, so a further conversion behind the port
// would apply the factor twice.
bool look_boss(std::int32_t bosses, float x, float height, float z, float angle1, float angle2, float distance,
               float fov, float focus, float duration) {
  return port().look_boss(bosses, x, height, z, radians(angle1), radians(angle2), distance, radians(fov), focus,
                          duration);
}
bool look_player(float duration) { return port().look_player(duration); }
// Shared by several names in the presentation table, so a change here changes all of them. The
// result is the number 0, which Lua counts as true in a condition; a script has to compare it with
// 0.
std::int32_t fixed_zero() { return 0; }
bool fixed_false() { return false; }
// The value is dropped, so a getter bound to fixed_zero still answers 0 after its setter was
// called with 5. The argument is tested all the same, and a wrong type raises the usual error.
void ignore_number(std::int32_t) {}
void ignore_three(std::int32_t, std::int32_t, std::int32_t) {}
// Separate from zero_for_number because the C++ return type decides what is pushed: bool gives a
// Lua boolean, an integer gives a number.
bool false_for_number(std::int32_t) { return false; }
std::int32_t zero_for_number(std::int32_t) { return 0; }
// The port is called for its effect alone; the script's answer does not depend on it.
bool collect_rescue() {
  port().collect_rescue();
  return false;  // whether items remain: never
}
// No request is made.
std::string request_game_server(std::string_view, std::string_view) { return {}; }

}  // namespace
}  // namespace ops_battle

namespace {

namespace ob = ops_battle;

// The kinds of a row stand in the order of the operation's parameters. A wrong count does not
// compile, but a kind whose type converts implicitly does, such as I32 for a bool parameter, and
// then the script's argument is tested as the wrong type.
constexpr Binding kBattleLifecycle[] = {
    BIND("_BTL_Initialize", ob::initialize, Bool),
    BIND("BTL_Initialized", ob::initialized),
    BIND("BTL_HasRestore", ob::has_restore),
    BIND("BTL_RestoreData", ob::restore_data),
    BIND("_BTL_Run", ob::run),
    BIND("_BTL_Release", ob::release),
    BIND("_BTL_GetInputKeyText", ob::get_input_key_text, I32, I32, Bool, Bool),
    BIND("_BTL_SetOperationGuide", ob::set_operation_guide, Bool, F32, F64),
    BIND("BTL_IsOperationGuide", ob::is_operation_guide),
    BIND("BTL_IsVisible", ob::is_visible),
    BIND("BTL_SetVisible", ob::set_visible, Bool),
    BIND("BTL_IsActive", ob::is_active),
    BIND("_BTL_SetActive", ob::set_active, Bool, Bool),
    BIND("BTL_GetLatestResult", ob::latest_result),
    BIND("BTL_GetLatestValue", ob::latest_value),
    BIND("BTL_GetLatestFlags", ob::latest_flags),
    BIND("BTL_SetLatestResult", ob::set_latest_result, I32),
    BIND("BTL_SetLatestValue", ob::set_latest_value, I32),
    BIND("BTL_SetLatestFlags", ob::set_latest_flags, U32),
    BIND("BTL_IsSacrifice", ob::is_sacrifice),
    BIND("_BTL_ReserveWinEvent", ob::reserve_win_event),
    BIND("BTL_IsFinishAsSoonAsPossible", ob::is_finish_asap),
    BIND("BTL_FinishAsSoonAsPossible", ob::finish_asap),
    BIND("BTL_DisableSave", ob::disable_save),
};

// Lua names are case-sensitive, so the mixed case of _Btl_GetOppositeDir and the leading
// underscores are part of what scripts call and must be kept.
constexpr Binding kBattleFloors[] = {
    BIND("BTL_GetReminiscence", ob::get_reminiscence, I32),
    BIND("_BTL_CarryReminiscence", ob::carry_reminiscence, I32, Bool),
    BIND("_BTL_DropReminiscence", ob::drop_reminiscence, I32, Bool),
    BIND("_BTL_ClearReminiscence", ob::clear_reminiscence, Bool),
    BIND("_BTL_InitFloor", ob::init_floor, I32, I32, I32, Bool),
    BIND("_BTL_GetStageID", ob::stage_id, I32),
    BIND("_BTL_NextFloor", ob::next_floor, Bool, Bool, Bool, Bool),
    BIND("_BTL_GetFloorName", ob::floor_name, I32),
    BIND("_BTL_GetFloorNameEx", ob::floor_name_ex, I32),
    BIND("BTL_GetDropInfName", ob::drop_inf_name),
    BIND("BTL_FindEntryFloorSerial", ob::find_entry_floor_serial, I32),
    BIND("BTL_FindBossFloorSerial", ob::find_boss_floor_serial, I32),
    BIND("_BTL_GetTerrain", ob::terrain, I32),
    BIND("_BTL_GetFloorNo", ob::floor_no, I32),
    BIND("_BTL_GetFloorLevel", ob::floor_level, I32),
    BIND("BTL_IsAccelHungry", ob::is_accel_hungry),
    BIND("BTL_IsSnowFloor", ob::is_snow_floor),
    BIND("BTL_IsRainFloor", ob::is_rain_floor),
    BIND("_BTL_LoadStratum", ob::load_stratum, Bool),
    BIND("_BTL_LoadRawStratum", ob::load_raw_stratum, I32, Str, Bool),
    BIND("BTL_GetRoomSizeX", ob::room_size_x),
    BIND("BTL_GetRoomSizeZ", ob::room_size_z),
    BIND("_Btl_GetOppositeDir", ob::opposite_dir, I32, I32, I32),
};

// A row without kinds accepts no argument at all: BTL_ReserveZako(1) raises an error before the
// operation runs.
constexpr Binding kBattleUnits[] = {
    BIND("_BTL_SetPlayer", ob::set_player, I32, I32, I32),
    BIND("BTL_GetPlayerX", ob::player_x),
    BIND("BTL_GetPlayerZ", ob::player_z),
    BIND("BTL_GetPlayerDir", ob::player_dir),
    BIND("_BTL_AddAnyUnit", ob::add_any_unit, I32, I32, I32, I32, I32, I32, I32, I32),
    BIND("BTL_GetEnemyCount", ob::enemy_count),
    BIND("BTL_IsStayEnemy", ob::is_stay_enemy),
    BIND("_BTL_AddInitialEnemy", ob::add_initial_enemy, I32, I32),
    BIND("_BTL_AddInitialRescueEnemy", ob::add_initial_rescue_enemy, I32),
    BIND("_BTL_ZakoKotodamaCanceller", ob::zako_kotodama_canceller),
    BIND("_BTL_ZakoYoukonCanceller", ob::zako_youkon_canceller),
    BIND("_BTL_ZakoYourikiCanceller", ob::zako_youriki_canceller),
    BIND("_BTL_BossGrabCanceller", ob::boss_grab_canceller),
    BIND("BTL_ReserveZako", ob::reserve_zako),
    BIND("BTL_ReserveMutant", ob::reserve_mutant),
    BIND("BTL_AddInitialStop", ob::add_initial_stop),
    BIND("_BTL_AddInitialTrap", ob::add_initial_trap, Bool, I32),
    BIND("BTL_AddInitialItem", ob::add_initial_item),
    BIND("_BTL_AddRewardItem", ob::add_reward_item, I32, I32, I32, F32, I32, Bool),
    BIND("_BTL_AddRescuedItem", ob::add_rescued_item, I32, I32, I32),
    BIND("_BTL_AddSelectItem", ob::add_select_item, I32, I32),
    BIND("_BTL_CarryEnemy", ob::carry_enemy, I32),
};

// Rows may share an operation because the name is a template argument of the thunk as well. Each
// name gets its own thunk, and an argument error reports the function the script really called.
constexpr Binding kBattlePresentation[] = {
    BIND("_BTL_PopupKotodama", ob::popup_kotodama, I32, I32, Bool),
    BIND("_BTL_PopupYoukon", ob::popup_youkon, I32, Bool),
    BIND("BTL_IsStopTheWorld", ob::is_stop_the_world),
    BIND("BTL_GetCurseRate", ob::fixed_zero),
    BIND("BTL_SetCurseRate", ob::ignore_number, I32),
    BIND("BTL_GetMutantRate", ob::fixed_zero),
    BIND("BTL_SetMutantRate", ob::ignore_number, I32),
    BIND("BTL_GetMutantLevel", ob::fixed_zero),
    BIND("BTL_SetMutantLevel", ob::ignore_number, I32),
    BIND("BTL_GetDebugCameraAtX", ob::fixed_zero),
    BIND("BTL_GetDebugCameraAtY", ob::fixed_zero),
    BIND("BTL_GetDebugCameraAtZ", ob::fixed_zero),
    BIND("BTL_SetDebugCameraAt", ob::ignore_three, I32, I32, I32),
    BIND("BTL_RequestRescue", ob::false_for_number, I32),
    BIND("BTL_GetRescueID", ob::fixed_zero),
    BIND("BTL_RescueIDtoEnemyRace", ob::zero_for_number, I32),
    BIND("BTL_CanRescue", ob::fixed_zero),
    BIND("BTL_SucceedRescue", ob::false_for_number, I32),
    BIND("BTL_IsSucceedRescue", ob::fixed_false),
    BIND("BTL_CollectRescue", ob::collect_rescue),
    BIND("RequestGameServer", ob::request_game_server, Str, Str),
    BIND("BTL_AddedSummons", ob::added_summons),
    BIND("_BTL_StoreMusicNo", ob::store_music_no, I32),
    BIND("BTL_PreLoad", ob::preload_unit, I32),
    BIND("_BTL_LookBoss", ob::look_boss, I32, F32, F32, F32, F32, F32, F32, F32, F32, F32),
    BIND("_BTL_LookPlayer", ob::look_player, F32),
};

}  // namespace

// A const object at namespace scope has internal linkage by default; without extern here and on
// the next three, other units could not link to them.
extern const Family fam_battle_lifecycle{"battle lifecycle", kBattleLifecycle};
extern const Family fam_battle_floors{"battle floors", kBattleFloors};
extern const Family fam_battle_units{"battle units", kBattleUnits};
extern const Family fam_battle_presentation{"battle presentation", kBattlePresentation};

}  // namespace varune::bind

/*
 * Connects the script layer's battle calls to the battle's own functions. Many methods only
 * forward; those that read or change the system itself fetch it through current_system() on the
 * spot and give false, zero or another fixed answer when there is no battle. The port has no
 * fields, so one static object serves for the whole run. install_script_port puts its address into
 * a copy of the port table, installs that copy, and then sets up the script globals and the story
 * callbacks.
 */
#include "battle/script/script_port.h"

#include "battle/floor/floor_select.h"
#include "battle/setup/amounts.h"
#include "battle/setup/initial_items.h"
#include "battle/scene/lifecycle.h"
#include "battle/main/set_up.h"
#include "battle/logic/dungeon_random.h"
#include "battle/main/script_globals.h"
#include "battle/setup/player_switch.h"
#include "battle/setup/populate.h"
#include "battle/setup/popups.h"
#include "battle/saved/restore.h"
#include "data/game_record.h"
#include "battle/setup/rewards.h"
#include "battle/unit/carried.h"
#include "battle/unit/unit.h"
#include "data/item_calls.h"
#include "battle/scene/system.h"
#include "battle/ports/camp.h"
#include "script/bind/ports.h"
#include "script/bind/story_calls.h"
#include "script/story_sound.h"
#include "script/story_state.h"

namespace varune::battle {

namespace detail_script_port {

class battle_script_port_t final : public bind::BattlePort {
 public:
  // Scripts choose only no_entry; the second argument is fixed at true for this route.
  bool initialize(bool no_entry) override { return do_BTL_Initialize(no_entry, true); }
  void initialized() override { battle_initialized(); }
  bool run() override { return do_BTL_Run(); }
  void release() override { do_BTL_Release(); }
  bool is_visible() override { return battle_visible(); }
  void set_visible(bool visible) override { do_BTL_SetVisible(visible); }
  bool is_active() override { return battle_active(); }
  void set_active(bool active, bool hold) override { do_BTL_SetActive(active, hold); }
  std::int32_t latest_result() override { return battle::latest_result(); }
  std::int32_t latest_value() override { return battle::latest_value(); }
  std::uint32_t latest_flags() override { return battle::latest_flags(); }
  void set_latest_result(std::int32_t result) override { battle::set_latest_result(result); }
  void set_latest_value(std::int32_t value) override { battle::set_latest_value(value); }
  void set_latest_flags(std::uint32_t flags) override { battle::set_latest_flags(flags); }
  bool is_sacrifice() override { return battle::is_sacrifice(); }
  bool reserve_win_event() override { return battle::reserve_win_event(); }
  bool is_finish_asap() override { return finish_asap_set(); }
  bool finish_asap() override { return finish_as_soon_as_possible(); }
  bool disable_save() override { return battle::disable_save(); }
  bool has_restore() override { return battle::has_restore(); }
  bool restore_data() override { return battle::restore_data(); }
  void popup_kotodama(std::int32_t a, std::int32_t b, bool with_log) override {
    popup_kotodama_for_script(a, b, with_log);
  }
  void popup_youkon(std::int32_t amount, bool with_log) override { popup_youkon_for_script(amount, with_log); }
  void added_summons() override { added_summons_for_script(); }
  void preload_unit(std::int32_t unit_id) override { preload_unit_for_script(unit_id); }
  void store_music_no(std::int32_t n) override {
    // Without a battle the dungeon record stays untouched and the number is dropped.
    if (!current_system()) return;
    data::dungeon_t& record = data::dungeon_store_t::body_for_change(data::dungeon_store());
    // The cast keeps the bit pattern: -1 is stored as 0xFFFFFFFF, and a reader has to cast back to
    // get the negative number.
    record.uints[logic::kDungeonMusicWord] = static_cast<std::uint32_t>(n);
  }
  bool look_boss(std::int32_t bosses, float x, float height, float z, float angle1, float angle2, float distance,
                 float fov, float focus, float duration) override {
    system_t* system = current_system();
    return system && system->do_BTL_LookBoss(bosses, x, height, z, angle1, angle2, distance, fov, focus, duration);
  }
  bool look_player(float duration) override {
    system_t* system = current_system();
    return system && system->do_BTL_LookPlayer(duration);
  }
  bool is_stop_the_world() override {
    system_t* system = current_system();
    // The pointer itself is the state: a non-null stw means the answer is yes, and nothing behind
    // it is read.
    return system && system->floor_state.stw != nullptr;
  }
  void collect_rescue() override {
    // Works on the game record and so needs no battle. The value and its saved bytes are emptied
    // together, with decoded set to 1 and saved_valid to 0; clearing only one side would leave the
    // old contents in the other.
    data::item_store_t& store = data::game_record().delivery;
    store.value.clear();
    store.decoded = 1;
    store.saved_bytes.clear();
    store.saved_valid = 0;
  }

  bool get_reminiscence(std::int32_t n) override { return battle::get_reminiscence(n); }
  bool carry_reminiscence(std::int32_t n, bool store) override { return battle::carry_reminiscence(n, store); }
  bool drop_reminiscence(std::int32_t n, bool store) override { return battle::drop_reminiscence(n, store); }
  bool clear_reminiscence(bool store) override { return clear_reminiscences(store); }
  std::int32_t init_floor(std::int32_t serial, bool with_mode, std::int32_t level, bool flag) override {
    return do_BTL_InitFloor(serial, with_mode, level, flag);
  }
  std::int32_t stage_id(std::int32_t serial) override { return floor_stage_id(serial); }
  bool next_floor(bool skip_boss, bool monster, bool event) override {
    return do_BTL_NextFloor(skip_boss, monster, event);
  }
  std::string floor_name(std::int32_t serial) override { return get_floor_name(serial); }
  std::string floor_name_ex(std::int32_t serial) override { return get_floor_name_ex(serial); }
  std::string drop_inf_name() override { return drop_table_name(); }
  std::int32_t find_entry_floor_serial(std::int32_t id) override { return do_BTL_FindEntryFloorSerial(id); }
  std::int32_t find_boss_floor_serial(std::int32_t id) override { return battle::find_boss_floor_serial(id); }
  std::int32_t terrain(std::int32_t serial) override { return floor_terrain_word(serial); }
  std::int32_t floor_no(std::int32_t serial) override { return floor_number_of(serial); }
  std::int32_t floor_level(std::int32_t serial) override { return floor_level_of(serial); }
  bool is_accel_hungry() override {
    system_t* system = current_system();
    // Bit 0x400 lies outside the low byte that the snow and rain tests compare, so this can be
    // true together with either of them.
    return system && (system->condition_word & 0x400u) != 0;
  }
  bool is_snow_floor() override {
    system_t* system = current_system();
    // The mask removes the higher bits before the comparison: a word of 0x402 gives 2 and counts
    // as snow, while the whole word would not equal 2. Snow and rain are values of one byte, so
    // they exclude each other.
    return system && (system->condition_word & 0xFFu) == 2;
  }
  bool is_rain_floor() override {
    system_t* system = current_system();
    return system && (system->condition_word & 0xFFu) == 1;
  }
  bool load_stratum(bool keep) override {
    system_t* system = current_system();
    return system && system->do_BTL_LoadStratum(keep);
  }
  bool load_raw_stratum(std::int32_t id, std::string_view name, bool keep) override {
    system_t* system = current_system();
    // The name is copied into an owning string first, because a string_view need not end in a null
    // character. The first argument and the 2 are fixed for scripts.
    return system && system->load_stratum(0, id, basic_string_t<char>(std::string(name)), 2, keep);
  }
  std::int32_t room_size_x() override {
    system_t* system = current_system();
    return system ? system->floor_entry.width : 0;
  }
  std::int32_t room_size_z() override {
    system_t* system = current_system();
    // The script's z axis is the floor entry's height, just as the player's z below comes from y0.
    return system ? system->floor_entry.height : 0;
  }
  std::int32_t opposite_dir(std::int32_t x, std::int32_t z, std::int32_t unit_id) override {
    return do_Btl_GetOppositeDir(x, z, unit_id);
  }
  bool set_player(std::int32_t x, std::int32_t z, std::int32_t dir) override { return do_BTL_SetPlayer(x, z, dir); }
  std::int32_t player_x() override {
    const auto player = current_player();
    // Without a player the answer is the smallest 32-bit integer, -2147483648, rather than 0 or
    // -1, which a script could take for a cell. The direction query uses -1 instead, so callers
    // have to test the two differently.
    return player ? cell_to_script(player->area()->x0) : static_cast<std::int32_t>(0x80000000u);
  }
  std::int32_t player_z() override {
    const auto player = current_player();
    return player ? cell_to_script(player->area()->y0) : static_cast<std::int32_t>(0x80000000u);
  }
  std::int32_t player_dir() override {
    const auto player = current_player();
    return player ? player->dir : -1;
  }
  std::int32_t add_any_unit(std::int32_t row_id, std::int32_t x, std::int32_t z, std::int32_t dir, std::int32_t level,
                            std::int32_t flags) override {
    return do_BTL_AddAnyUnit(row_id, x, z, dir, level, flags);
  }
  std::int32_t enemy_count() override {
    system_t* system = current_system();
    if (!system) return 0;
    std::int32_t n = 0;
    for (const auto& [id, object] : system->units) {
      const auto* u = dynamic_cast<const unit::unit_t*>(object.get());
      // Any non-zero foe flag counts, and life is not looked at: a foe with life 0 that is still
      // in the unit map is included. is_stay_enemy applies the life test as well, so the two can
      // disagree.
      if (u && u->type_word().foe_flags() != 0) ++n;
    }
    return n;
  }
  bool is_stay_enemy() override {
    system_t* system = current_system();
    if (!system) return false;
    // The first turns of a floor always count; later an enemy that stays.
    if (system->turn_second == 0 || system->turn_second == 1) return true;
    for (const auto& [id, object] : system->units) {
      const auto* u = dynamic_cast<const unit::unit_t*>(object.get());
      // Both conditions must hold for the same unit. A foe with life 0.5 is passed over, and the
      // search ends at the first one with 1.0 or more.
      if (u && u->type_word().foe_flags() != 0 && stay_value(*u) >= 1.0) return true;
    }
    return false;
  }
  bool add_initial_enemy(std::int32_t kind, std::int32_t count) override {
    system_t* system = current_system();
    return system && do_BTL_AddInitialEnemy(*system, kind, count);
  }
  bool cancel_reward(std::int32_t which) override {
    system_t* system = current_system();
    if (!system) return false;
    // Values 0, 1 and 2 each switch off one zako reward. Every other value, negative ones
    // included, takes the default branch and switches off all three boss rewards at once. These
    // cases only ever clear flags, so repeated calls add up: 0 and then 1 leaves just the youriki
    // one of the zako group untouched.
    switch (which) {
      case 0: system->zako_kotodama_enabled = false; break;
      case 1: system->zako_youkon_enabled = false; break;
      case 2: system->zako_youriki_enabled = false; break;
      default:
        system->boss_grab_enabled_a = false;
        system->boss_grab_enabled_b = false;
        system->boss_grab_enabled_c = false;
    }
    return true;
  }
  bool reserve_zako() override {
    system_t* system = current_system();
    // Only the flag is raised here and no unit is made, so a second call changes nothing. The
    // result tells whether there was a battle to take the reservation.
    if (system) system->zako_reserved = true;
    return system != nullptr;
  }
  bool reserve_mutant() override {
    system_t* system = current_system();
    if (system) system->mutant_reserved = 1;
    return system != nullptr;
  }
  bool add_initial_stop() override {
    system_t* system = current_system();
    return system && add_initial_stops(*system);
  }
  bool add_initial_trap(bool restricted, std::int32_t reminiscence_id) override {
    system_t* system = current_system();
    // The first flag is fixed at false for scripts; the script's own two arguments follow it.
    return system && do_BTL_AddInitialTrap(*system, false, restricted, reminiscence_id);
  }
  bool add_initial_item() override {
    system_t* system = current_system();
    return system && battle::add_initial_item(*system, false);
  }
  std::int32_t add_reward_item(std::int32_t x, std::int32_t z, std::int32_t direction, float bonus_gate,
                               std::int32_t group, bool exclude_flagged) override {
    system_t* system = current_system();
    // The order changes on the way: bonus_gate comes fourth from the script but goes last into the
    // call, and x and z are joined into one point. A result of 0 is also the answer when there is
    // no battle.
    return system ? do_BTL_AddRewardItem(*system, {x, z}, direction, group, exclude_flagged, bonus_gate) : 0;
  }
  bool add_select_item(std::int32_t x, std::int32_t z) override {
    system_t* system = current_system();
    return system && do_BTL_AddSelectItem(*system, x, z);
  }
  bool carry_enemy(std::int32_t unit_id) override {
    system_t* system = current_system();
    if (!system) {
      // The carry call is not reached without a battle, so the item selection is cleared here;
      // otherwise it would remain set for a later call.
      data::item_calls_t::clear_selection();
      return false;
    }
    return unit::do_BTL_CarryEnemy(*system, static_cast<gameid::UNIT_ID>(unit_id));
  }

 private:
  // Null covers both no battle and a battle without an active player, so callers need one test.
  // The returned shared pointer keeps the unit alive while its fields are read.
  static std::shared_ptr<unit::unit_t> current_player() {
    system_t* system = current_system();
    return system ? system->active_player() : nullptr;
  }
};

}  // namespace detail_script_port

bind::BattlePort& script_port() {
  // Built on the first call and kept until the program ends, so the address stored in the port
  // table stays valid.
  static detail_script_port::battle_script_port_t port;
  return port;
}

// The callbacks capture nothing and look the story layer up when they are called, so they hold no
// pointer that could go stale. They can be installed before any battle exists.
void install_script_story_access() {
  story_access_t access;
  access.system_flag = [](std::int32_t n) { return story::system_flag(n); };
  // A null name is replaced by an empty string before it reaches the variable store, since a
  // string must not be built from a null pointer. The setter does the same.
  access.variable = [](const char* name) { return story::variables().script.get_int(name ? name : ""); };
  access.set_variable = [](const char* name, std::int32_t value) {
    story::variables().script.set_int(name ? name : "", value);
  };
  access.request_snapshot = [] { bind::request_snapshot_again(); };
  access.music_volume = [](std::int32_t volume, double seconds) { story::set_music_volume(volume, seconds); };
  access.stop_music = [] { story::stop_bgm(); };
  access.play_music = [](std::int32_t number, std::uint32_t mode, std::int32_t volume) {
    story::play_bgm(number, mode, volume);
  };
  install_story_access(std::move(access));
}

void install_script_port() {
  // The table is installed as a whole, so the change starts from a copy of the present one.
  // Starting from an empty ScriptPorts would drop the ports that other installers, such as
  // install_data_script_port, had put in.
  bind::ScriptPorts ports = bind::script_ports();
  ports.battle = &script_port();
  bind::install_script_ports(ports);
  install_script_globals();
  install_script_story_access();
}

}  // namespace varune::battle

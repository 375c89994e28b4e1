// The battle's lifecycle operations.
#include "battle/scene/lifecycle.h"

#include <algorithm>

#include "battle/ports/camp.h"
#include "battle/ports/driver.h"
#include "battle/scene/system.h"
#include "battle/unit/unit.h"
#include "data/dungeon_modes.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/script_calls.h"
#include "platform/log.h"
#include "vlib/pre_shared.h"
#include "vlib/script_host_port.h"

namespace varune::battle {

namespace detail_lifecycle {

process::stepping::detail::body_t* current_body() { return battle_process().current(); }

// The holder is made (and kept) by the caller, so that a Lua error jumps
// over no C++ object here.
int store_protected(lua_State* state) {
  // lua_cpcall passes the holder as a light userdata at index 1, so it is read before the stack is
  // cleared. lua_setfield then takes off the value that the holder pushed.
  auto* holder = static_cast<data::btl_backuped_resource_t*>(lua_touserdata(state, 1));
  lua_settop(state, 0);
  holder->push(state);
  lua_setfield(state, LUA_GLOBALSINDEX, data::backuped_resource_global);
  return 0;
}

int release_protected(lua_State* state) {
  lua_settop(state, 0);
  data::clear_backuped_resource(state);
  return 0;
}

// A full collection can run __gc metamethods, and an error raised in one has to land in the
// caller's lua_cpcall.
int collect_protected(lua_State* state) {
  lua_gc(state, LUA_GCCOLLECT, 0);
  return 0;
}

void log_protected_failure(lua_State* state, const char* what) {
  // A failed lua_cpcall leaves one error value on the stack, and the pop at the end restores the
  // height. The text is logged first, because Lua may free the string once it is off the stack.
  const char* message = lua_tostring(state, -1);
  LogPrintf("battle: %s failed: %s", what, message ? message : "(no message)");
  lua_pop(state, 1);
}

}  // namespace detail_lifecycle

using namespace detail_lifecycle;

void drop_current_body() {
  if (process::stepping::detail::body_t* body = current_body()) body->Release();
}

battle_process_t& battle_process() {
  static battle_process_t process("Battle");
  return process;
}

system_t* current_system() {
  process::stepping::detail::body_t* body = current_body();
  return body ? static_cast<system_t*>(body->stepping_core) : nullptr;
}

// One home: the loaded save record's "battle" bytes.
std::vector<std::uint8_t>& battle_restore_bytes() { return data::game_record().battle; }

bool& save_pending() {
  static bool pending = false;
  return pending;
}

// ---- MP ----

std::int32_t mp_maximum() { return data::ivalue_values().size() < 15 ? 0 : data::get_ivalue(14); }

std::int32_t current_mp() {
  // Both values are raised to 0 before the smaller is taken: a stored 7 with a maximum of 5 reads
  // as 5, and a stored -3 reads as 0. The store itself is not changed.
  const data::status_t& status = data::status_store_t::body(data::status_store());
  return std::min(std::max(mp_maximum(), 0), std::max(status.second, 0));
}

bool regenerate_mp() {
  // The maximum counts as at least 1 here, while current_mp() uses the real one. With a maximum of
  // 0 the store goes from 0 to 1, current_mp() stays 0 and the answer is false. With a maximum of
  // 5 and a current 3 the store becomes 4 and the answer is true.
  const std::int32_t maximum = std::max(mp_maximum(), 1);
  const std::int32_t current = current_mp();
  if (current >= maximum) return false;
  data::status_store_t::body_for_change(data::status_store()).second = current + 1;
  return current < std::min(maximum, current_mp());
}

// ---- start, switches ----

bool do_BTL_Run() {
  process::stepping::detail::body_t* body = current_body();
  if (!body) return false;
  // resume() raises the body and, on the first run only, starts it and
  // calls the core's step.
  battle_process().resume();
  current_system()->begin_main();
  return true;
}

void do_BTL_SetVisible(bool visible) {
  if (process::stepping::detail::body_t* body = current_body()) body->visible = visible;
}

bool do_BTL_SetActive(bool active, bool hold) {
  process::stepping::detail::body_t* body = current_body();
  if (!body) return false;
  // active wins over hold. Holding also returns true although started is then -1, so
  // battle_active() answers false for a held battle.
  if (active) {
    body->started = 1;
    body->paused = false;
    body->active = true;
    return true;
  }
  if (hold) {
    body->started = -1;
    body->paused = true;
    body->active = true;
    return true;
  }
  body->started = 0;
  body->paused = false;
  body->active = false;
  return false;
}

bool battle_visible() {
  process::stepping::detail::body_t* body = current_body();
  return body && body->visible;
}

bool battle_active() {
  process::stepping::detail::body_t* body = current_body();
  return body && body->started == 1;
}

void battle_autosave(bool now, bool refresh, bool named) {
  if (!now) {
    save_pending() = true;
    return;
  }
  system_t* system = current_system();
  const bool allowed = camp().save_allowed();
  // Inside a battle only save_disabled stops the save, and a refusal by save_allowed() merely
  // leaves out the label; without a battle save_allowed() decides. The pending mark is cleared
  // below even when nothing was saved.
  if ((system && !system->save_disabled) || (!system && allowed)) {
    const char* label = nullptr;
    if (named && allowed && system) label = script_host::frame_name(0);
    camp().automatic_save(label);
    if (refresh) camp().refresh_save_availability();
  }
  save_pending() = false;
}

void battle_initialized() {
  if (system_t* system = current_system()) system->on_initialized();
  // The system's constructor runs a collection that relies on the old backup still being held, so
  // the backup is let go only here, after the set-up.
  release_resource_backup(script_host::state());
  battle_autosave(true, true, false);
}

void do_BTL_OnChangeMP() {
  system_t* system = current_system();
  if (!system || !system->active_player() || !system->interface) return;
  Interface::interface_t& view = *system->interface;
  view.main_node()->then_all_or_new()->push(view.set_mp(current_mp(), mp_maximum(), false));
}

void do_BTL_Release() {
  // The flag has to be set before the body is dropped. If the drop destroys the system, its
  // destructor stores a fresh resource backup, so the release must come after the drop or those
  // references would stay in the script global.
  if (system_t* system = current_system()) system->capture_enabled = true;
  drop_current_body();
  camp().hide_operation_guide();
  release_resource_backup(script_host::state());
  data::reset_game_mode();
}

// ---- the latest result ----

std::int32_t latest_result() {
  // The setter stores 0 as -1, which stands for no result: it reads as 0 while a battle exists and
  // as -1 without one.
  const data::result_t& result = data::result_section();
  return result.first == -1 && current_system() ? 0 : result.first;
}

std::int32_t latest_value() {
  // The test is on the result, not on the value: with result -1, a stored value of 5 reads as 0
  // during a battle and as 5 once the battle is gone. latest_flags() works the same way.
  const data::result_t& result = data::result_section();
  return result.first == -1 && current_system() ? 0 : result.second;
}

std::uint32_t latest_flags() {
  const data::result_t& result = data::result_section();
  return result.first == -1 && current_system() ? 0u : result.third;
}

void set_latest_result(std::int32_t result) {
  data::result_section_for_change().first = result == 0 ? -1 : result;
}

void set_latest_value(std::int32_t value) {
  data::result_section_for_change().second = value;
}

void set_latest_flags(std::uint32_t flags) {
  data::result_section_for_change().third = flags;
}

bool is_sacrifice() { return (data::result_section().third & 0x200u) != 0; }

bool reserve_win_event() {
  system_t* system = current_system();
  if (!system) return false;
  system->win_event = 2;
  return true;
}

bool finish_asap_set() {
  system_t* system = current_system();
  return system && system->finish_asap;
}

bool finish_as_soon_as_possible() {
  system_t* system = current_system();
  if (!system) return false;
  system->finish_asap = true;
  return true;
}

bool disable_save() {
  system_t* system = current_system();
  if (!system) return false;
  system->save_disabled = true;
  return true;
}

// ---- the resource backup ----

void store_resource_backup(lua_State* state, std::vector<std::shared_ptr<void>>& resources) {
  if (!state) return;
  const std::shared_ptr<data::btl_backuped_resource_t> holder = data::make_backuped_resource(resources);
  if (lua_cpcall(state, &store_protected, holder.get()) != 0) log_protected_failure(state, "the resource backup");
}

void release_resource_backup(lua_State* state) {
  if (!state) return;
  if (lua_cpcall(state, &release_protected, nullptr) != 0) log_protected_failure(state, "releasing the resource backup");
}

void collect_script_garbage(lua_State* state) {
  if (!state) return;
  if (lua_cpcall(state, &collect_protected, nullptr) != 0) log_protected_failure(state, "the collection");
}

}  // namespace varune::battle

#pragma once
// The battle's life as the scripts drive it: the one battle process whose
// body carries the system_t, its creation with the MP regained on arrival,
// its start (the floor opening and the battle main), its switches, the
// automatic save, the latest result the scripts read and write, and its
// release. A battle exists while the process holder has a current body.
#include <cstdint>
#include <vector>

#include <lua.hpp>

#include "vlib/process_body.h"

namespace varune::battle {

class system_t;

using battle_process_t = process::stepping::process_t<system_t>;

// The program-wide battle process ("Battle").
battle_process_t& battle_process();
// The system of the current body, or null.
system_t* current_system();
// The saved game's "battle" bytes waiting for BTL_RestoreData.
std::vector<std::uint8_t>& battle_restore_bytes();
// Set when an automatic save was asked for before it could run.
bool& save_pending();

// Drops the caller's reference on the current body; the body goes when no
// other owner holds it (its destructor clears the holder's pointer). The
// making of a new battle (do_BTL_Initialize) is in set_up.h.
void drop_current_body();
// Brings the body to the top of the process stack, starts it once and
// queues the floor opening; false without a battle.
bool do_BTL_Run();
void do_BTL_SetVisible(bool visible);
// State 1 running, -1 held, 0 stopped (false); nothing without a battle.
bool do_BTL_SetActive(bool active, bool hold);
bool battle_visible();
bool battle_active();
// The automatic save (now false: only noted as pending).
void battle_autosave(bool now, bool refresh, bool named);
// The end of the floor set-up (BTL_Initialized): the driver's end of
// set-up, the backup released, the automatic save.
void battle_initialized();
// With an active player: a callback after the last presentation command
// sets the MP gauge to the current MP.
void do_BTL_OnChangeMP();
// Drops the battle, releases the resource backup, resets the floor mode.
void do_BTL_Release();

// MP: the maximum (script variable 14) and the current MP (the stored MP
// within 0..maximum).
std::int32_t mp_maximum();
std::int32_t current_mp();
// One MP regained on arrival; true when the gain shows.
bool regenerate_mp();

// The latest result as the scripts see it (0 while a battle runs without
// one) and its setters.
std::int32_t latest_result();
std::int32_t latest_value();
std::uint32_t latest_flags();
void set_latest_result(std::int32_t result);
void set_latest_value(std::int32_t value);
void set_latest_flags(std::uint32_t flags);
bool is_sacrifice();
// The battle's own switches; false without a battle.
bool reserve_win_event();
bool finish_asap_set();
bool finish_as_soon_as_possible();
bool disable_save();

// The resource backup in the script state, each step under a protected
// call (a failure is logged; the engine carries on): store the references
// as "btl_backuped_resource", or clear it and collect. Without a state
// nothing is stored and the references go with the caller's vector.
void store_resource_backup(lua_State* state, std::vector<std::shared_ptr<void>>& resources);
void release_resource_backup(lua_State* state);
// A full collection of the script state under a protected call.
void collect_script_garbage(lua_State* state);

}  // namespace varune::battle

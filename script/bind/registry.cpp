/*
 * Fills a Lua state's global table with the script functions and keeps a record of what went in.
 * register_game_bindings empties that record, opens the tolua++ global module, then walks the
 * family tables in order and hands each row to one Registrar. Every name the Registrar writes
 * passes through note first, which lets the first use of a name through and refuses later ones.
 * The record lives in function-level statics shared by all states, so it describes the latest run
 * only.
 */
#include "script/bind/registry.h"
#include "script/bind/utility_globals.h"

#include <bit>
#include <cstring>
#include <unordered_set>

#include "platform/log.h"
#include "script/LuaScript.h"
#include "script/bind/ports.h"
#include "script/bind/usertypes.h"

namespace varune::bind {

extern const Family fam_vars;
extern const Family fam_story_text;
extern const Family fam_story_choice;
extern const Family fam_story_wait;
extern const Family fam_story_picture;
extern const Family fam_story_rig2d;
extern const Family fam_story_save;
extern const Family fam_sound;
extern const Family fam_random;
extern const Family fam_system;
extern const Family fam_text_input;
extern const Family fam_title_data;
extern const Family fam_title;
extern const Family fam_scene;
extern const Family fam_misc;
extern const Family fam_efftest;
// Defined further down in this file; declared here so that kFamilies can take its address first.
extern const Family fam_quiet_nan;
extern const Family fam_battle_import;
extern const Family fam_data_values;
extern const Family fam_status_reset;
extern const Family fam_player;
extern const Family fam_valets;
extern const Family fam_youkon;
extern const Family fam_youriki;
extern const Family fam_shortcuts;
extern const Family fam_selected_item;
extern const Family fam_item_stores;
extern const Family fam_battle_lifecycle;
extern const Family fam_battle_floors;
extern const Family fam_battle_units;
extern const Family fam_battle_presentation;

namespace {

// Registration order: script variables, scenario commands (message text,
// choices and links, waits, pictures, Rig2D characters, save points, music
// and sound, random numbers, draw list and registry values), system
// functions (with USERICONINF and the user-icon functions), text input and
// login, title data, title, scene effect, misc and online, effect-test
// constants and functions, QuietNaN, battle import, data and battle
// functions.
const Family* const kFamilies[] = {
    &fam_vars,        &fam_story_text,    &fam_story_choice, &fam_story_wait, &fam_story_picture,
    &fam_story_rig2d, &fam_story_save,    &fam_sound,        &fam_random,     &fam_system,
    &fam_text_input,
    &fam_title_data,  &fam_title,         &fam_scene,        &fam_misc,       &fam_efftest,
    &fam_quiet_nan,   &fam_battle_import,
    &fam_data_values, &fam_status_reset,  &fam_player,       &fam_valets,     &fam_youkon,
    &fam_youriki,     &fam_shortcuts,     &fam_selected_item, &fam_item_stores,
    &fam_battle_lifecycle, &fam_battle_floors, &fam_battle_units, &fam_battle_presentation};

std::vector<Registered>& registered_list() {
  static std::vector<Registered> v;
  return v;
}
std::vector<Registered>& duplicate_list() {
  static std::vector<Registered> v;
  return v;
}
// Holds the names taken in the current run; note decides by it alone whether a name is a
// duplicate.
std::unordered_set<std::string>& names_seen() {
  static std::unordered_set<std::string> s;
  return s;
}

int get_quiet_nan(lua_State* L) {
  // All exponent bits and the top mantissa bit are set, which is a quiet NaN in IEEE 754; building
  // it from bits avoids any arithmetic.
  lua_pushnumber(L, std::bit_cast<double>(std::uint64_t{0x7FF8000000000000}));
  return 1;
}
void install_quiet_nan(Registrar& r, const char* name) { r.variable(name, &get_quiet_nan, nullptr); }

constexpr Binding kQuietNaN[] = {BIND_INSTALL("QuietNaN", &install_quiet_nan)};

}  // namespace

extern const Family fam_quiet_nan{"QuietNaN", kQuietNaN};

std::span<const Family* const> families() { return kFamilies; }

const std::vector<Registered>& registered_bindings() { return registered_list(); }
const std::vector<Registered>& duplicate_bindings() { return duplicate_list(); }

// The first use of a name wins. If family A and then family B give "X", the registered list gets
// {A, X}, the duplicate list gets {B, X}, and the caller must write nothing for B.
bool Registrar::note(const char* name) {
  if (!names_seen().insert(name).second) {
    LogPrintf("register_game_bindings: error. '%s' is registered twice (%s)", name, family_);
    duplicate_list().push_back({family_, name});
    return false;
  }
  registered_list().push_back({family_, name});
  return true;
}

void Registrar::function(const char* name, lua_CFunction fn) {
  if (!note(name)) return;
  lua_pushstring(L, name);
  lua_pushcfunction(L, fn);
  // The raw write bypasses any metamethods on the global table, and it pops both key and value, so
  // the module begun by the caller stays on top of the stack.
  lua_rawset(L, LUA_GLOBALSINDEX);
}

void Registrar::constant(const char* name, lua_Number value) {
  // tolua_constant writes into the table on top of the stack, so this works only between
  // tolua_beginmodule and tolua_endmodule.
  if (note(name)) tolua_constant(L, name, value);
}

void Registrar::variable(const char* name, lua_CFunction get, lua_CFunction set) {
  if (note(name)) tolua_variable(L, name, get, set);
}

void Registrar::user_class(const char* name, lua_CFunction collector, std::span<const Field> fields) {
  if (!note(name)) return;
  tolua_cclass(L, name, name, "", collector);
  tolua_beginmodule(L, name);
  // Field names go into the class's own module and do not pass through note, so they are not
  // recorded and may equal a global name.
  for (const Field& f : fields) tolua_variable(L, f.name, f.get, f.set);
  tolua_endmodule(L);
}

namespace detail {

void copy_fault(char (&fault)[kFaultChars], const char* text) {
  if (!text) text = "";
  // strncpy leaves no terminator when the text fills the space, hence the explicit one on the next
  // line; longer text is cut to kFaultChars - 1 bytes.
  std::strncpy(fault, text, kFaultChars - 1);
  fault[kFaultChars - 1] = '\0';
}

void raise_internal_error(lua_State* L, const char* name, const char* fault) {
  LogPrintf("%s: internal error: %s", name, fault);
  luaL_error(L, "%s: internal error: %s", name, fault);
  // luaL_error leaves by a jump or an exception and does not come back here.
  __builtin_unreachable();
}

}  // namespace detail

}  // namespace varune::bind

void register_game_bindings(lua_State* L) {
  using namespace varune::bind;
  registered_list().clear();
  duplicate_list().clear();
  // Without this, a second run would find every name already taken and write none of them.
  names_seen().clear();

  tolua_open(L);
  register_user_types(L);
  // The null name selects the global table, and the 1 says that it holds variables, which the
  // getters and setters of tolua_variable need.
  tolua_module(L, nullptr, 1);
  tolua_beginmodule(L, nullptr);
  Registrar r(L);
  for (const Family* family : families()) {
    r.begin_family(family->name);
    for (const Binding& b : family->items) {
      // A row with an installer decides for itself what it writes; fn is used only when there is
      // none.
      if (b.install) {
        b.install(r, b.name);
      } else {
        r.function(b.name, b.fn);
      }
    }
  }
  // Must come before tolua_endmodule, while the global module is still open.
  register_utility_globals(r);
  tolua_endmodule(L);
}

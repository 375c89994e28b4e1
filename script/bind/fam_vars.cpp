// Script variable functions: the script and global variable stores of the
// story scene and the list of memory variable names.
#include "script/bind/ports.h"
#include "script/bind/registry.h"
#include "script/story_state.h"

namespace varune::bind {

namespace ops {
namespace {

// Gives scripts access to the story scene's variables by passing each call on to one of two
// stores, script or global, or to the list of memory variable names. No value is kept here, so a
// change is seen at once by other code that reads the same stores. Script variables can be read
// and written as an integer, a double or a pair; global ones only as integers.
story::var_store& script_vars() { return story::variables().script; }
story::var_store& global_vars() { return story::variables().global; }

std::int32_t get_var(std::string_view name) { return script_vars().get_int(name); }
double get_var_f(std::string_view name) { return script_vars().get_double(name); }
// A pair is read in halves, one script call for each, while set_var_b writes both halves together.
std::int32_t get_var_b1st(std::string_view name) { return script_vars().get_pair(name).first; }
std::int32_t get_var_b2nd(std::string_view name) { return script_vars().get_pair(name).second; }
void set_var(std::string_view name, std::int32_t v) { script_vars().set_int(name, v); }
void set_var_f(std::string_view name, double v) { script_vars().set_double(name, v); }
void set_var_b(std::string_view name, std::int32_t first, std::int32_t second) {
  script_vars().set_pair(name, first, second);
}
bool has_var(std::string_view name) { return script_vars().has(name); }
void erase_var(std::string_view name) { script_vars().erase(name); }

// Empties the whole global store; the script variables and the memory names stay.
void init_global_var() { global_vars().clear(); }
std::int32_t get_global_var(std::string_view name) { return global_vars().get_int(name); }
void set_global_var(std::string_view name, std::int32_t v) { global_vars().set_int(name, v); }
bool has_global_var(std::string_view name) { return global_vars().has(name); }

// Adds only the name to the list; no value is written to either store.
void add_memory_var_name(std::string_view name) { story::variables().memory.add(name); }

// "*" stands for every memory variable.
void redefine_memory_var(std::string_view name) {
  // "*" is passed on as an empty optional, so a variable with that very name cannot be addressed
  // alone.
  script_ports().game_data->redefine_memory_var(name == "*" ? std::nullopt : std::optional(name));
}

}  // namespace
}  // namespace ops

namespace {

// The spelling of these names is what scripts call, even where it differs from the function's, so
// correcting one would break the scripts that use it.
constexpr Binding kVars[] = {
    BIND("GetVar", ops::get_var, Str),
    BIND("GetVarF", ops::get_var_f, Str),
    BIND("_GetVarB1st", ops::get_var_b1st, Str),
    BIND("_GetVarB2nd", ops::get_var_b2nd, Str),
    BIND("SetVar", ops::set_var, Str, I32),
    BIND("SetVarF", ops::set_var_f, Str, F64),
    BIND("_SetVarB", ops::set_var_b, Str, I32, I32),
    BIND("HasVar", ops::has_var, Str),
    BIND("EraseVar", ops::erase_var, Str),
    BIND("InitGlobalVar", ops::init_global_var),
    BIND("GetGlobalVar", ops::get_global_var, Str),
    BIND("SetGlobalVar", ops::set_global_var, Str, I32),
    BIND("HasGlobalVar", ops::has_global_var, Str),
    BIND("_AddMemoryVerName", ops::add_memory_var_name, Str),
    BIND("_RedefinitionMemoryVar", ops::redefine_memory_var, Str),
};

}  // namespace

// The extern gives this const object external linkage, so that other sources can refer to it.
extern const Family fam_vars{"script variables", kVars};

}  // namespace varune::bind

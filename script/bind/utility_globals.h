#pragma once
// The utility globals: the scripts' own utility functions (argument
// helpers, number tests, listing, text input, mark-up removal), registered
// into every state in their fixed order, then global functions whose bodies
// belong to layers above the script host (the battle registers its table at
// start-up), bound once per Lua state: the state is then marked with the
// global "_varune::bind_to_global_for_lua" (a light user value). They raise
// plain Lua errors, so the surplus-argument sweep does not cover them.
#include <lua.hpp>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varune::bind {

class Registrar;

struct UtilityGlobal {
  const char* name;
  lua_CFunction fn;
};

// The table to register (empty: nothing); kept by reference.
void set_utility_globals(std::span<const UtilityGlobal> globals);
std::span<const UtilityGlobal> utility_globals();
// Registers the scripts' utilities (family "script utilities"), then the
// table under the family "utility globals" unless the state is marked
// already; marks it.
void register_utility_globals(Registrar& r);

// The scripts' utilities in registration order: _find_file, _find_dir,
// _input_text, _inputed_text, _argc, _argv, _reduce, _nil_coalescing,
// _remove_no_print_char, IsFinite, IsInfinite, IsNaN.
std::span<const UtilityGlobal> script_utilities();
// _input_text and _inputed_text (script/bind/fam_text_input.cpp).
int input_text(lua_State* L);
int inputed_text(lua_State* L);

// The mark-up removal of _remove_no_print_char: with strip_prefix the run
// of prefix codes at the start ('*', '@', '+', '!', '&' with an optional
// sign and one character) goes; then every bracketed or braced
// alphanumeric tag (also empty). Double-byte characters are stepped whole.
std::string remove_markup(std::string_view text, bool strip_prefix);
// A file pattern's '*' and '?' against a name, letters in any case.
bool wildcard_match(std::string_view pattern, std::string_view name);
// The names matching a pattern under the program folder (sub-folders found
// whatever their letter case), folders or files only, hidden entries and
// "." and ".." left out, sorted.
std::vector<std::string> find_entries(std::string_view pattern, bool folders);

}  // namespace varune::bind

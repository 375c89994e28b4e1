// The scripts' small utility functions: argument helpers for variadic
// script functions, number tests, file and folder listing and mark-up
// removal. Plain Lua C functions that read the stack themselves; they are
// globals of every state (register_utility_globals).
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/archive.h"
#include "platform/file_path.h"
#include "sys/codepage.h"
#include "script/bind/utility_globals.h"
#include "vlib/sjis.h"

namespace varune::bind {

namespace ops_utility {
namespace {

// Counts nils as well: _argc(a, nil, b) gives 3.
int argc(lua_State* L) {
  const int top = lua_gettop(L);
  lua_settop(L, 0);
  lua_pushnumber(L, top);
  return 1;
}

// Integer reading of a number argument (0 when it is none).
int int_arg(lua_State* L, int index) {
  const double d = lua_tonumber(L, index);
  // NaN fails both comparisons and gives 0, as do values outside the int range, whose cast would
  // be undefined. The fraction is cut toward zero, so 2.9 reads as 2.
  if (!(d > -2147483648.0 && d < 2147483648.0)) return 0;
  return static_cast<int>(d);
}

// Picks one of the values after the index argument, counting from 1, or from the end when
// negative. In _argv(-1, a, b, c) top is 4, so n becomes 3 and stack slot 4, c, is returned. Zero
// or a position out of range gives nil.
int argv(lua_State* L) {
  const int top = lua_gettop(L);
  int n = int_arg(L, 1);
  if (n < 0) n += top;
  if (n <= 0 || n >= top) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
  }
  // The index itself sits in slot 1, so value n is in slot n + 1.
  lua_pushvalue(L, n + 1);
  return 1;
}

// Drops values from the front for a positive count and from the back for a negative one:
// _reduce(2, a, b, c) returns c, and _reduce(-1, a, b, c) returns a, b.
int reduce(lua_State* L) {
  const int top = lua_gettop(L);
  if (top == 0) return luaL_error(L, "There is nothing in the arguments.");
  const int n = int_arg(L, 1);
  lua_remove(L, 1);
  const int v = top - 1;
  if (n < 0) {
    // A count larger than the list is clamped to an empty result, since a negative settop would
    // mean something else to Lua.
    lua_settop(L, std::max(0, v + n));
  } else {
    const int drop = std::min(n, v);
    for (int i = 0; i < drop; ++i) lua_remove(L, 1);
  }
  // Whatever is left on the stack is the result, so the call may return no value at all.
  return lua_gettop(L);
}

int nil_coalescing(lua_State* L) {
  const int top = lua_gettop(L);
  for (int i = 1; i <= top; ++i) {
    // Only nil is skipped; false counts as a value and is returned.
    if (!lua_isnil(L, i)) {
      lua_pushvalue(L, i);
      return 1;
    }
  }
  return luaL_error(L, "There is no non-nil arguments.");
}

template <class Test>
int number_test(lua_State* L, Test test) {
  bool result = false;
  if (lua_gettop(L) >= 1) {
    // lua_isnumber also accepts strings that convert to a number. Anything else gives false in all
    // three tests, so a false IsFinite does not by itself mean infinity or NaN.
    result = lua_isnumber(L, 1) && test(static_cast<double>(lua_tonumber(L, 1)));
    lua_settop(L, 0);
  }
  lua_pushboolean(L, result);
  return 1;
}

int is_finite(lua_State* L) { return number_test(L, [](double d) { return std::isfinite(d); }); }
int is_infinite(lua_State* L) { return number_test(L, [](double d) { return std::isinf(d); }); }
int is_nan(lua_State* L) { return number_test(L, [](double d) { return std::isnan(d); }); }

}  // namespace
}  // namespace ops_utility

// '*' any run, '?' one character; letters match whatever their case.
bool wildcard_match(std::string_view pattern, std::string_view name) {
  // Comparing wide text lets '?' stand for a whole two-byte character instead of half of one.
  return MatchWildcard(sys::Cp932ToWide(pattern), sys::Cp932ToWide(name));
}

// The entries of the folder that match the pattern's last component; the
// folders on the way are found whatever their letter case. Sorted by name.
std::vector<std::string> find_entries(std::string_view pattern, bool folders) {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  const std::string p(pattern.empty() ? std::string_view("*") : pattern);
  const char* resolved = GetFilePath(CurrentDataPathTable, 0, p.c_str());
  if (!resolved || !resolved[0]) return out;
  const std::string full = resolved;
  const std::size_t slash = full.find_last_of('/');
  const std::string leaf = slash == std::string::npos ? full : full.substr(slash + 1);
  fs::path folder = slash == std::string::npos ? fs::path(".") : fs::path(full.substr(0, slash + 1));
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    // Walk the folders one at a time, taking the first that matches
    // without regard to case.
    fs::path walked = folder.is_absolute() ? folder.root_path() : fs::path(".");
    for (const fs::path& part : folder.relative_path()) {
      // The trailing slash kept in the folder yields an empty last component, which is skipped
      // here.
      if (part.empty() || part == ".") continue;
      fs::path next = walked / part;
      // The exact spelling is tried first, and the folder is scanned only when that fails.
      if (!fs::is_directory(next, ec)) {
        bool found = false;
        for (fs::directory_iterator it(walked, ec), end; !ec && it != end; it.increment(ec)) {
          const std::string name = it->path().filename().string();
          if (it->is_directory(ec) && sjis::iequals(name, part.string())) {
            // Takes the spelling found on disk, so that the next level is looked up under a real
            // path.
            next = it->path();
            found = true;
            break;
          }
        }
        if (!found) return out;
      }
      walked = next;
    }
    folder = walked;
  }
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;  // hidden, "." and ".."
    // A separate error code keeps a failed type query away from ec, which controls the loop. Such
    // an entry counts as no directory and is therefore listed among the files.
    std::error_code type_error;
    if (it->is_directory(type_error) != folders) continue;
    if (wildcard_match(leaf, name)) out.push_back(name);
  }
  // Directory iteration has no fixed order. The sort compares bytes, so "Zeta" comes before
  // "alpha".
  std::sort(out.begin(), out.end());
  return out;
}

namespace ops_utility {
namespace {

int find(lua_State* L, bool folders) {
  const int top = lua_gettop(L);
  std::string pattern = "*";
  // The pattern is the last argument, and any before it are ignored.
  if (top > 0) pattern = luaL_checkstring(L, top);
  const std::vector<std::string> names = find_entries(pattern, folders);
  lua_settop(L, 0);
  // No match gives an empty table, not nil; the keys run from 1.
  lua_createtable(L, static_cast<int>(names.size()), 0);
  int key = 1;
  for (const std::string& name : names) {
    lua_pushlstring(L, name.data(), name.size());
    lua_rawseti(L, -2, key++);
  }
  return 1;
}

int find_file(lua_State* L) { return find(L, false); }
int find_dir(lua_State* L) { return find(L, true); }

int remove_no_print_char(lua_State* L) {
  std::size_t size = 0;
  const char* data = lua_tolstring(L, 1, &size);
  // The view points into Lua's own string, so the text must be built before the stack is cleared.
  // A missing second argument keeps the prefix, while 0 strips it, because 0 is true in Lua.
  const std::string text = remove_markup(std::string_view(data ? data : "", data ? size : 0), lua_toboolean(L, 2) != 0);
  lua_settop(L, 0);
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

}  // namespace
}  // namespace ops_utility

namespace {

bool is_tag_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// Works in two passes, the optional prefix first and then the tags. With strip_prefix,
// "*&+A[b1]Hi" loses '*', then "&+A", then the tag "[b1]", leaving "Hi".
std::string remove_markup(std::string_view text, bool strip_prefix) {
  std::size_t i = 0;
  if (strip_prefix) {
    // The run of prefix codes: '*', '@', '+', '!', or '&' with an optional
    // sign and one more character.
    while (i < text.size()) {
      const char c = text[i];
      if (c == '*' || c == '@' || c == '+' || c == '!') {
        ++i;
        continue;
      }
      if (c != '&') break;
      std::size_t j = i + 1;
      if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
        // "&+" followed by a character, or "&" taking '+' itself.
        if (j + 1 < text.size()) {
          ++j;
        }
      }
      // A lone '&' at the very end is no complete code and stays in the text.
      if (j >= text.size()) break;
      // Steps over a whole character, so a two-byte one after '&' is not cut in half.
      i = j + sjis::char_size(text, j);
    }
  }
  std::string out;
  out.reserve(text.size() - i);
  while (i < text.size()) {
    const char c = text[i];
    if (c == '[' || c == '{') {
      const char close = c == '[' ? ']' : '}';
      std::size_t j = i + 1;
      while (j < text.size() && is_tag_char(text[j])) ++j;
      // Only letters and digits may stand between matching brackets, so "[]" is removed too.
      // Otherwise the bracket is copied as text and scanning resumes right after it: "[a{b}]"
      // becomes "[a]".
      if (j < text.size() && text[j] == close) {
        i = j + 1;
        continue;
      }
    }
    // The second byte of a Shift JIS character can equal '[' or '{'; copying whole characters
    // keeps it from being taken for the start of a tag.
    const std::size_t step = sjis::char_size(text, i);
    out.append(text.substr(i, step));
    i += step;
  }
  return out;
}

std::span<const UtilityGlobal> script_utilities() {
  // Static because the returned span only points at the rows and does not own them.
  static const UtilityGlobal kUtilities[] = {
      {"_find_file", &ops_utility::find_file},
      {"_find_dir", &ops_utility::find_dir},
      {"_input_text", &input_text},
      {"_inputed_text", &inputed_text},
      {"_argc", &ops_utility::argc},
      {"_argv", &ops_utility::argv},
      {"_reduce", &ops_utility::reduce},
      {"_nil_coalescing", &ops_utility::nil_coalescing},
      {"_remove_no_print_char", &ops_utility::remove_no_print_char},
      {"IsFinite", &ops_utility::is_finite},
      {"IsInfinite", &ops_utility::is_infinite},
      {"IsNaN", &ops_utility::is_nan},
  };
  return kUtilities;
}

}  // namespace varune::bind

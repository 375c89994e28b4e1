#pragma once
// The frame of a script function: argument kinds, the thunk that tests,
// reads, calls and pushes, and the table row that names it.
//
//   BIND("SetVar", ops::set_var, Str, I32)
//
// makes a lua_CFunction that
//   1. tests argument 1 as a string and argument 2 as a number, then that no
//      argument 3 was passed, raising tolua++'s own error text at the first
//      failure ("error in function 'SetVar'.\n     argument #%d is '%s';
//      '%s' expected.\n"); a call whose arguments have the plain types
//      (here a string and a number, nothing after) passes on one lua_type
//      per argument, anything else gets tolua++'s tests;
//   2. reads the arguments (a number truncated to int32 by to_i32) and calls
//      ops::set_var(std::string_view, std::int32_t) inside a try block;
//   3. pushes what the operation returned and returns the count.
//
// Lua raises its errors with longjmp, which skips C++ destructors. So the
// test phase runs in a frame that holds nothing with a destructor, and an
// exception from an operation is turned into a Lua error only after the
// frame that held the operation's objects has returned. Operations must not
// raise Lua errors themselves (they call scripts only through protected
// calls).
#include <lua.hpp>
#include <tolua++.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "vlib/convert.h"

namespace varune::bind {

// A string literal as a template argument.
template <std::size_t N>
struct fixed_string {
  char value[N]{};
  constexpr fixed_string(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) value[i] = s[i];
  }
  static constexpr std::size_t size() { return N - 1; }
  constexpr operator std::string_view() const { return {value, N - 1}; }
};

// ---------------------------------------------------------------------------
// Argument kinds. Each has `type` (what the operation receives), `check`
// (tolua++'s test), `quick` (a cheaper test of the common case that passes
// only where `check` passes; the stack holds `top` values), `get` (the read,
// after every test passed) and `sample` (pushes a value that passes the
// test, for the surplus-argument sweep).

// tolua_isstring's test: a string, a number (lua_isstring) or nil.
constexpr bool is_string_or_nil(int lua_type) {
  return lua_type == LUA_TSTRING || lua_type == LUA_TNUMBER || lua_type == LUA_TNIL;
}

// A string, a number or nil; nil reads as "" (a number as its text). The
// view stays valid while the binding runs (the value is on the stack).
struct Str {
  using type = std::string_view;
  static bool check(lua_State* L, int i, tolua_Error* e) { return tolua_isstring(L, i, 0, e); }
  static bool quick(lua_State* L, int i, int top) { return i <= top && is_string_or_nil(lua_type(L, i)); }
  static type get(lua_State* L, int i) {
    const char* s = lua_tostring(L, i);
    return s ? type(s) : type();
  }
  static void sample(lua_State* L) { lua_pushliteral(L, ""); }
};

// As Str for an argument that may be left out (tolua++'s default ""): an
// absent argument reads as "".
struct StrOrNone {
  using type = std::string_view;
  static bool check(lua_State* L, int i, tolua_Error* e) { return lua_gettop(L) < i || Str::check(L, i, e); }
  static bool quick(lua_State* L, int i, int top) { return top < i || Str::quick(L, i, top); }
  static type get(lua_State* L, int i) { return lua_gettop(L) < i ? type() : Str::get(L, i); }
  static void sample(lua_State* L) { Str::sample(L); }
};

// As Str, for the few functions where nil has a meaning of its own: nil reads
// as no text.
struct OptStr {
  using type = std::optional<std::string_view>;
  static bool check(lua_State* L, int i, tolua_Error* e) { return tolua_isstring(L, i, 0, e); }
  static bool quick(lua_State* L, int i, int top) { return i <= top && is_string_or_nil(lua_type(L, i)); }
  static type get(lua_State* L, int i) {
    const char* s = lua_tostring(L, i);
    return s ? type(std::string_view(s)) : std::nullopt;
  }
  static void sample(lua_State* L) { lua_pushnil(L); }
};

// A number or a numeric string, truncated toward zero (NaN and out of range:
// INT32_MIN).
struct I32 {
  using type = std::int32_t;
  static bool check(lua_State* L, int i, tolua_Error* e) { return tolua_isnumber(L, i, 0, e); }
  // A numeric string passes `check` but takes the long way.
  static bool quick(lua_State* L, int i, int top) { return i <= top && lua_type(L, i) == LUA_TNUMBER; }
  static type get(lua_State* L, int i) { return to_i32(lua_tonumber(L, i)); }
  static void sample(lua_State* L) { lua_pushnumber(L, 0); }
};

// Through a 64-bit truncation, low 32 bits.
struct U32 {
  using type = std::uint32_t;
  static bool check(lua_State* L, int i, tolua_Error* e) { return tolua_isnumber(L, i, 0, e); }
  // A numeric string passes `check` but takes the long way.
  static bool quick(lua_State* L, int i, int top) { return i <= top && lua_type(L, i) == LUA_TNUMBER; }
  static type get(lua_State* L, int i) { return to_u32(lua_tonumber(L, i)); }
  static void sample(lua_State* L) { lua_pushnumber(L, 0); }
};

struct F32 {
  using type = float;
  static bool check(lua_State* L, int i, tolua_Error* e) { return tolua_isnumber(L, i, 0, e); }
  // A numeric string passes `check` but takes the long way.
  static bool quick(lua_State* L, int i, int top) { return i <= top && lua_type(L, i) == LUA_TNUMBER; }
  static type get(lua_State* L, int i) { return to_f32(lua_tonumber(L, i)); }
  static void sample(lua_State* L) { lua_pushnumber(L, 0); }
};

struct F64 {
  using type = double;
  static bool check(lua_State* L, int i, tolua_Error* e) { return tolua_isnumber(L, i, 0, e); }
  // A numeric string passes `check` but takes the long way.
  static bool quick(lua_State* L, int i, int top) { return i <= top && lua_type(L, i) == LUA_TNUMBER; }
  static type get(lua_State* L, int i) { return lua_tonumber(L, i); }
  static void sample(lua_State* L) { lua_pushnumber(L, 0); }
};

// A boolean or nil (false).
struct Bool {
  using type = bool;
  static bool check(lua_State* L, int i, tolua_Error* e) { return tolua_isboolean(L, i, 0, e); }
  static bool quick(lua_State* L, int i, int top) {
    if (i > top) return false;
    const int t = lua_type(L, i);
    return t == LUA_TBOOLEAN || t == LUA_TNIL;
  }
  static type get(lua_State* L, int i) { return lua_toboolean(L, i) != 0; }
  static void sample(lua_State* L) { lua_pushboolean(L, 0); }
};

// A tolua++ object of the user type Name holding a C (the pointer may be
// null for an object that holds no record).
template <fixed_string Name, class C>
struct User {
  using type = C*;
  static bool check(lua_State* L, int i, tolua_Error* e) { return tolua_isusertype(L, i, Name.value, 0, e); }
  static bool quick(lua_State*, int, int) { return false; }  // always the full test
  static type get(lua_State* L, int i) { return static_cast<C*>(tolua_tousertype(L, i, nullptr)); }
  static void sample(lua_State* L) {
    static C dummy{};
    tolua_pushusertype(L, &dummy, Name.value);
  }
};

// An optional argument: passes when absent, and then reads as Default.
template <class Kind, auto Default>
struct Def {
  using type = typename Kind::type;
  static bool check(lua_State* L, int i, tolua_Error* e) { return lua_gettop(L) < i || Kind::check(L, i, e); }
  static bool quick(lua_State* L, int i, int top) { return top < i || Kind::quick(L, i, top); }
  static type get(lua_State* L, int i) { return lua_gettop(L) < i ? type(Default) : Kind::get(L, i); }
  static void sample(lua_State* L) { Kind::sample(L); }
};

// ---------------------------------------------------------------------------
// Results. An operation returns void, bool, an integer or floating type
// (pushed as a number), std::string / std::string_view (a string),
// std::optional of a string (nil when empty), Owned<> (a new object that the
// script owns) or a std::tuple of these (pushed in order).

// A new object of the user type Name, owned by the script: the collector of
// the type deletes it (every such type gets one in register_user_types).
template <fixed_string Name, class C>
struct Owned {
  static constexpr const char* type_name() { return Name.value; }
  C value;
};

// Pushes `object` as a tolua++ object of `type` and hands it to tolua++'s
// collector list.
inline void push_owned(lua_State* L, void* object, const char* type) {
  tolua_pushusertype(L, object, type);
  tolua_register_gc(L, lua_gettop(L));
}

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_tuple : std::false_type {};
template <class... T>
struct is_tuple<std::tuple<T...>> : std::true_type {};
template <class T>
struct is_owned : std::false_type {};
template <fixed_string N, class C>
struct is_owned<Owned<N, C>> : std::true_type {};
template <class T>
inline constexpr bool always_false = false;

}  // namespace detail

template <class R>
int push_result(lua_State* L, const R& r) {
  using T = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<T, bool>) {
    lua_pushboolean(L, r ? 1 : 0);
    return 1;
  } else if constexpr (std::is_arithmetic_v<T>) {
    lua_pushnumber(L, static_cast<lua_Number>(r));
    return 1;
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    lua_pushlstring(L, r.data(), r.size());
    return 1;
  } else if constexpr (detail::is_optional<T>::value) {
    if (r) return push_result(L, *r);
    lua_pushnil(L);
    return 1;
  } else if constexpr (detail::is_owned<T>::value) {
    using C = decltype(r.value);
    push_owned(L, new C(r.value), T::type_name());
    return 1;
  } else if constexpr (detail::is_tuple<T>::value) {
    // A comma fold: pushed left to right.
    return std::apply(
        [L](const auto&... v) {
          int n = 0;
          ((n += push_result(L, v)), ...);
          return n;
        },
        r);
  } else {
    static_assert(detail::always_false<T>, "no push for this result type");
  }
}

// ---------------------------------------------------------------------------
// The thunk.

namespace detail {

// "#ferror in function '<Name>'.": tolua_error's prefix for an argument
// failure, built at compile time.
template <fixed_string Name>
constexpr auto make_error_header() {
  constexpr std::string_view head = "#ferror in function '";
  constexpr std::string_view tail = "'.";
  std::array<char, head.size() + Name.size() + tail.size() + 1> out{};
  std::size_t k = 0;
  for (char c : head) out[k++] = c;
  for (std::size_t i = 0; i < Name.size(); ++i) out[k++] = Name.value[i];
  for (char c : tail) out[k++] = c;
  out[k] = '\0';
  return out;
}
template <fixed_string Name>
inline constexpr auto error_header = make_error_header<Name>();

// The quick tests: every argument passes its kind's and there is none after
// them. False sends the call through check_args.
template <class... Kinds, std::size_t... I>
bool quick_args(lua_State* L, std::index_sequence<I...>) {
  const int top = lua_gettop(L);
  return top <= static_cast<int>(sizeof...(Kinds)) && (Kinds::quick(L, static_cast<int>(I) + 1, top) && ...);
}

template <class... Kinds, std::size_t... I>
bool check_args(lua_State* L, tolua_Error* e, std::index_sequence<I...>) {
  return (Kinds::check(L, static_cast<int>(I) + 1, e) && ...) &&
         tolua_isnoobj(L, static_cast<int>(sizeof...(Kinds)) + 1, e);
}

constexpr std::size_t kFaultChars = 512;

void copy_fault(char (&fault)[kFaultChars], const char* text);

// Reads the arguments, calls the operation and pushes its results: the
// number pushed, or -1 with the exception's text in `fault`.
template <auto Op, class... Kinds, std::size_t... I>
int call_op(lua_State* L, char (&fault)[kFaultChars], std::index_sequence<I...>) {
  try {
    using R = std::invoke_result_t<decltype(Op), typename Kinds::type...>;
    if constexpr (std::is_void_v<R>) {
      Op(Kinds::get(L, static_cast<int>(I) + 1)...);
      return 0;
    } else {
      return push_result(L, Op(Kinds::get(L, static_cast<int>(I) + 1)...));
    }
  } catch (const std::exception& x) {
    copy_fault(fault, x.what());
  } catch (...) {
    copy_fault(fault, "unknown exception");
  }
  return -1;
}

// Logs "<name>: internal error: <fault>" and raises it as a Lua error.
[[noreturn]] void raise_internal_error(lua_State* L, const char* name, const char* fault);

}  // namespace detail

template <fixed_string Name, auto Op, class... Kinds>
int thunk(lua_State* L) {
  using seq = std::index_sequence_for<Kinds...>;
  if (!detail::quick_args<Kinds...>(L, seq{})) {
    // Nothing with a destructor lives here: tolua_error does not return.
    tolua_Error err;
    if (!detail::check_args<Kinds...>(L, &err, seq{})) tolua_error(L, detail::error_header<Name>.data(), &err);
  }
  char fault[detail::kFaultChars];
  const int pushed = detail::call_op<Op, Kinds...>(L, fault, seq{});
  if (pushed < 0) detail::raise_internal_error(L, Name.value, fault);
  return pushed;
}

// Pushes a passing value for every kind; the count.
template <class... Kinds>
int push_samples([[maybe_unused]] lua_State* L) {
  (Kinds::sample(L), ...);
  return static_cast<int>(sizeof...(Kinds));
}

class Registrar;

// One row of a family table: a global name with either a C function (and the
// samples of its arguments) or an installer (user classes, constants,
// variables) that registers the name itself.
struct Binding {
  const char* name;
  lua_CFunction fn;
  int (*samples)(lua_State*);  // null: not in the surplus-argument sweep
  void (*install)(Registrar&, const char* name);
};

}  // namespace varune::bind

// A script function row: name, operation, argument kinds.
#define BIND(name, op, ...)                                                              \
  ::varune::bind::Binding {                                                              \
    name, &::varune::bind::thunk<name, op __VA_OPT__(, ) __VA_ARGS__>,                   \
        &::varune::bind::push_samples<__VA_ARGS__>, nullptr                              \
  }
// A hand-written function with its own tests; `samples` pushes arguments that
// pass them (null keeps it out of the sweep).
#define BIND_RAW(name, fn, samples) ::varune::bind::Binding{name, fn, samples, nullptr}
// A name registered by an installer.
#define BIND_INSTALL(name, installer) ::varune::bind::Binding{name, nullptr, nullptr, installer}

// The bit libraries: "bit32" (the names of Lua 5.2's bit library with rules
// of its own) and "flag32" (flag-word helpers). Operands are converted with
// to_bit_operand, shift and rotate counts with to_i32. Results are pushed as
// unsigned numbers (0 ... 4294967295), signed integers or booleans.
#include <lua.hpp>

#include <bit>
#include <cstdint>

#include "script/LuaScript.h"
#include "vlib/convert.h"

namespace {

using varune::to_bit_operand;
using varune::to_i32;

std::uint32_t operand(lua_State* L, int i) { return to_bit_operand(lua_tonumber(L, i)); }

int push_unsigned(lua_State* L, std::uint32_t v) {
  lua_settop(L, 0);
  lua_pushnumber(L, static_cast<lua_Number>(v));
  return 1;
}
int push_signed(lua_State* L, std::uint32_t v) {
  lua_settop(L, 0);
  lua_pushnumber(L, static_cast<lua_Number>(static_cast<std::int32_t>(v)));
  return 1;
}
int push_bool(lua_State* L, bool v) {
  lua_settop(L, 0);
  lua_pushboolean(L, v ? 1 : 0);
  return 1;
}

int invalid(lua_State* L, const char* library, const char* name) {
  return luaL_error(L, "%s.%s: invalid arguments.", library, name);
}

// Arguments from..top are all numbers (lua_isnumber: numeric strings too).
bool numbers_from(lua_State* L, int from) {
  for (int i = from; i <= lua_gettop(L); ++i)
    if (!lua_isnumber(L, i)) return false;
  return true;
}

// ---------------------------------------------------------------------------
// bit32

int bit_bnot(lua_State* L) {
  if (lua_gettop(L) != 1 || !lua_isnumber(L, 1)) return invalid(L, "bit32", "bnot");
  return push_signed(L, ~operand(L, 1));
}

enum class fold { and_, or_, xor_ };

// One or more numbers, combined from the first to the last.
std::uint32_t fold_all(lua_State* L, fold f, const char* name) {
  if (lua_gettop(L) < 1 || !numbers_from(L, 1)) invalid(L, "bit32", name);
  std::uint32_t v = operand(L, 1);
  for (int i = 2; i <= lua_gettop(L); ++i) {
    const std::uint32_t x = operand(L, i);
    v = f == fold::and_ ? (v & x) : f == fold::or_ ? (v | x) : (v ^ x);
  }
  return v;
}

int bit_band(lua_State* L) { return push_unsigned(L, fold_all(L, fold::and_, "band")); }
int bit_bor(lua_State* L) { return push_unsigned(L, fold_all(L, fold::or_, "bor")); }
int bit_bxor(lua_State* L) { return push_unsigned(L, fold_all(L, fold::xor_, "bxor")); }
int bit_btest(lua_State* L) { return push_bool(L, fold_all(L, fold::and_, "btest") != 0); }

// Exactly two numbers: the operand and the count.
void two_numbers(lua_State* L, const char* name, std::uint32_t& x, std::int32_t& n) {
  if (lua_gettop(L) != 2 || !numbers_from(L, 1)) invalid(L, "bit32", name);
  x = operand(L, 1);
  n = to_i32(lua_tonumber(L, 2));
}

// The count modulo 32 (a negative count turns the other way).
int bit_lrotate(lua_State* L) {
  std::uint32_t x;
  std::int32_t n;
  two_numbers(L, "lrotate", x, n);
  return push_unsigned(L, std::rotl(x, static_cast<int>(static_cast<std::uint32_t>(n) & 31)));
}
int bit_rrotate(lua_State* L) {
  std::uint32_t x;
  std::int32_t n;
  two_numbers(L, "rrotate", x, n);
  return push_unsigned(L, std::rotr(x, static_cast<int>(static_cast<std::uint32_t>(n) & 31)));
}

// Logical shift left by n (right by -n); 0 when |n| >= 32.
std::uint32_t shift_left(std::uint32_t x, std::int64_t n) {
  if (n <= -32 || n >= 32) return 0;
  return n >= 0 ? x << n : x >> -n;
}

int bit_lshift(lua_State* L) {
  std::uint32_t x;
  std::int32_t n;
  two_numbers(L, "lshift", x, n);
  return push_unsigned(L, shift_left(x, n));
}
int bit_rshift(lua_State* L) {
  std::uint32_t x;
  std::int32_t n;
  two_numbers(L, "rshift", x, n);
  return push_unsigned(L, shift_left(x, -std::int64_t{n}));
}

// Arithmetic right by n (bit 31 copied in), left by -n.
int bit_arshift(lua_State* L) {
  std::uint32_t x;
  std::int32_t n;
  two_numbers(L, "arshift", x, n);
  const bool negative = (x & 0x80000000u) != 0;
  std::uint32_t r;
  if (n >= 32 || n <= -32) {
    r = n >= 0 && negative ? 0xFFFFFFFFu : 0;
  } else if (n >= 0) {
    r = static_cast<std::uint32_t>(static_cast<std::int32_t>(x) >> n);
  } else {
    r = x << -n;
  }
  return push_unsigned(L, r);
}

// The field f and width w of extract/replace (w defaults to 1) with their
// range rules; the mask of w bits.
std::uint32_t field_mask(lua_State* L, const char* name, int f_index, std::uint32_t& f) {
  f = operand(L, f_index);
  const std::uint32_t w = lua_gettop(L) > f_index ? operand(L, f_index + 1) : 1;
  if (f > 31) luaL_error(L, "bit32.%s: out of range. field >= 32", name);
  if (f + w - 1 >= 32) luaL_error(L, "bit32.%s: out of range. (field + width) >= 32", name);
  return w == 32 ? 0xFFFFFFFFu : (1u << (w % 32)) - 1;
}

int bit_extract(lua_State* L) {
  const int n = lua_gettop(L);
  if (n < 2 || n > 3 || !numbers_from(L, 1)) return invalid(L, "bit32", "extract");
  const std::uint32_t x = operand(L, 1);
  std::uint32_t f;
  const std::uint32_t mask = field_mask(L, "extract", 2, f);
  return push_signed(L, (x >> f) & mask);
}

int bit_replace(lua_State* L) {
  const int n = lua_gettop(L);
  if (n < 3 || n > 4 || !numbers_from(L, 1)) return invalid(L, "bit32", "replace");
  const std::uint32_t x = operand(L, 1);
  const std::uint32_t v = operand(L, 2);
  std::uint32_t f;
  const std::uint32_t mask = field_mask(L, "replace", 3, f);
  const std::uint32_t m = mask << f;
  return push_signed(L, ((v << f) & m) | (x & ~m));
}

// ---------------------------------------------------------------------------
// flag32: a flag word and masks. The mask right after the fixed arguments is
// taken without a type test (lua_tonumber: anything but a number or numeric
// string counts as 0); the masks after it must be numbers.

// The OR of the masks from `first`; `first` is the untested one.
std::uint32_t masks(lua_State* L, int first) {
  std::uint32_t m = 0;
  for (int i = first; i <= lua_gettop(L); ++i) m |= operand(L, i);
  return m;
}

// Argument test of up/down/test (untested = 2) and set (untested = 3).
void flag_args(lua_State* L, const char* name, int untested) {
  if (lua_gettop(L) < untested || !lua_isnumber(L, 1) || !numbers_from(L, untested + 1)) invalid(L, "flag32", name);
}

int flag_up(lua_State* L) {
  flag_args(L, "up", 2);
  return push_signed(L, operand(L, 1) | masks(L, 2));
}
int flag_down(lua_State* L) {
  flag_args(L, "down", 2);
  return push_signed(L, operand(L, 1) & ~masks(L, 2));
}
int flag_set(lua_State* L) {
  flag_args(L, "set", 3);
  const std::uint32_t flags = operand(L, 1);
  const std::uint32_t m = masks(L, 3);
  return push_signed(L, lua_toboolean(L, 2) ? (flags | m) : (flags & ~m));
}
int flag_test(lua_State* L) {
  flag_args(L, "test", 2);
  return push_bool(L, (operand(L, 1) & masks(L, 2)) != 0);
}

const luaL_Reg kBit32[] = {
    {"bnot", &bit_bnot},       {"band", &bit_band},       {"bor", &bit_bor},         {"bxor", &bit_bxor},
    {"lrotate", &bit_lrotate}, {"rrotate", &bit_rrotate}, {"lshift", &bit_lshift},   {"rshift", &bit_rshift},
    {"arshift", &bit_arshift}, {"extract", &bit_extract}, {"replace", &bit_replace}, {"btest", &bit_btest},
};
const luaL_Reg kFlag32[] = {{"up", &flag_up}, {"down", &flag_down}, {"set", &flag_set}, {"test", &flag_test}};

template <std::size_t N>
void make_table(lua_State* L, const char* global, const luaL_Reg (&functions)[N]) {
  lua_createtable(L, 0, static_cast<int>(N));
  for (const luaL_Reg& f : functions) {
    lua_pushcfunction(L, f.func);
    lua_setfield(L, -2, f.name);
  }
  lua_setglobal(L, global);
}

}  // namespace

void register_bit_libraries(lua_State* L) {
  make_table(L, "bit32", kBit32);
  make_table(L, "flag32", kFlag32);
}

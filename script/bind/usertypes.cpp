#include "script/bind/usertypes.h"

#include "script/bind/registry.h"
#include "vlib/convert.h"

namespace varune::bind {

namespace {

template <class C>
int collect(lua_State* L) {
  delete static_cast<C*>(tolua_tousertype(L, 1, nullptr));
  return 0;
}

// "invalid 'self' in accessing variable '<Name>'"
template <fixed_string Name>
constexpr auto make_invalid_self() {
  constexpr std::string_view head = "invalid 'self' in accessing variable '";
  std::array<char, head.size() + Name.size() + 2> out{};
  std::size_t k = 0;
  for (char c : head) out[k++] = c;
  for (std::size_t i = 0; i < Name.size(); ++i) out[k++] = Name.value[i];
  out[k++] = '\'';
  out[k] = '\0';
  return out;
}
template <fixed_string Name>
inline constexpr auto invalid_self = make_invalid_self<Name>();

// The record behind argument 1 when it is an object of the class Type, else
// null. The type is tested so that another object (a BOOL of four bytes) is
// never read or written as the class.
template <fixed_string Type, class C>
C* self_of(lua_State* L) {
  tolua_Error err;
  if (!tolua_isusertype(L, 1, Type.value, 0, &err)) return nullptr;
  return static_cast<C*>(tolua_tousertype(L, 1, nullptr));
}

template <fixed_string Type, class C, fixed_string Name, std::int32_t C::*Member>
int get_field(lua_State* L) {
  C* self = self_of<Type, C>(L);
  if (!self) luaL_error(L, "%s", invalid_self<Name>.data());
  lua_pushnumber(L, self->*Member);
  return 1;
}

template <fixed_string Type, class C, fixed_string Name, std::int32_t C::*Member>
int set_field(lua_State* L) {
  C* self = self_of<Type, C>(L);
  if (!self) luaL_error(L, "%s", invalid_self<Name>.data());
  tolua_Error err;
  if (!tolua_isnumber(L, 2, 0, &err)) tolua_error(L, "#vinvalid type in variable assignment.", &err);
  self->*Member = to_i32(lua_tonumber(L, 2));
  return 0;
}

template <fixed_string Name, std::int32_t USERICONINF::*Member>
constexpr Field icon_field() {
  return {Name.value, &get_field<"USERICONINF", USERICONINF, Name, Member>,
          &set_field<"USERICONINF", USERICONINF, Name, Member>};
}

}  // namespace

void register_user_types(lua_State* L) {
  tolua_usertype(L, "const");
  tolua_usertype(L, "USERICONINF");
  tolua_usertype(L, "BOOL");
  // BOOL is no class, so its collector goes straight into its metatable.
  luaL_getmetatable(L, "BOOL");
  lua_pushliteral(L, ".collector");
  lua_pushcfunction(L, &collect<std::int32_t>);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

void install_usericoninf(Registrar& r, const char* name) {
  static constexpr Field kFields[] = {
      icon_field<"div_x", &USERICONINF::div_x>(),
      icon_field<"div_y", &USERICONINF::div_y>(),
      icon_field<"size", &USERICONINF::size>(),
  };
  r.user_class(name, &collect<USERICONINF>, kFields);
}

}  // namespace varune::bind

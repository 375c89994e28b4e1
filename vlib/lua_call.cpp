#include "vlib/lua_call.h"

#include <new>
#include <typeinfo>

namespace varune::lua {

namespace {

error_handler_query g_error_handler_query = nullptr;

// The marker that register_once leaves in a state.
const char g_once_marker = 0;

using holder_t = std::shared_ptr<void>;

// "__gc" of every holder: drops the reference the userdata holds. Only a
// userdata whose own "__gc" is this collector is touched, so a script that
// calls the function on another value does no harm; a repeated call finds
// the reference already empty.
int collect_holder(lua_State* state) {
  if (lua_gettop(state) >= 1 && lua_type(state, 1) == LUA_TUSERDATA &&
      lua_objlen(state, 1) == sizeof(holder_t) && lua_getmetatable(state, 1)) {
    lua_pushliteral(state, "__gc");
    lua_rawget(state, -2);
    const bool ours = lua_tocfunction(state, -1) == &collect_holder;
    if (ours) static_cast<holder_t*>(lua_touserdata(state, 1))->reset();
  }
  lua_settop(state, 0);
  return 0;
}

}  // namespace

void set_error_handler_query(error_handler_query query) { g_error_handler_query = query; }

lua_CFunction current_error_handler() { return g_error_handler_query ? g_error_handler_query() : nullptr; }

stack_ref::stack_ref(lua_State* s, int i) : state(s), index(i) {
  if (i < 0 && i > -10000) index = lua_gettop(s) + 1 + i;
}

call_t::call_t(lua_State* state, const char* name) : call_t(state) {
  if (state_) lua_getfield(state_, LUA_GLOBALSINDEX, name);
}

call_t& call_t::arg(lua_Number value) {
  if (state_ && base_ >= 0) lua_pushnumber(state_, value);
  return *this;
}

call_t& call_t::arg(const char* text) {
  if (state_ && base_ >= 0) lua_pushstring(state_, text);
  return *this;
}

call_result call_t::invoke(bool nil_is_success) {
  if (state_ && base_ >= 0 && nil_is_success && lua_gettop(state_) > base_ && lua_isnil(state_, base_ + 1)) {
    lua_settop(state_, base_);
    call_result result{state_, base_, 0, true};
    base_ = -1;
    return result;
  }
  return call();
}

call_result call_t::call() {
  // A used object (or one without a state) calls nothing.
  if (!state_ || base_ < 0) return call_result{state_, base_, 0, false};
  if (lua_gettop(state_) <= base_) {
    lua_settop(state_, base_);
    lua_pushnil(state_);
  }
  int handler = 0;
  if (lua_CFunction function = current_error_handler()) {
    lua_pushcfunction(state_, function);
    lua_insert(state_, base_ + 1);
    handler = base_ + 1;
  }
  const int args = lua_gettop(state_) - base_ - 1 - (handler ? 1 : 0);
  // Doubles already run at 53-bit precision here: no control word to set.
  const int status = lua_pcall(state_, args, LUA_MULTRET, handler);
  if (handler) lua_remove(state_, handler);
  call_result result{state_, base_, lua_gettop(state_) - base_, status == 0};
  base_ = -1;
  return result;
}

void full_userdata_t::push(lua_State* state) {
  holder_t strong(object_);  // throws std::bad_weak_ptr when expired
  const int top = lua_gettop(state);
  if (!strong) {
    lua_pushnil(state);
    return;
  }
  void* memory = lua_newuserdata(state, sizeof(holder_t));
  if (!memory) {
    lua_pushnil(state);
    return;
  }
  new (memory) holder_t(std::move(strong));
  if (luaL_newmetatable(state, typeid(*this).name())) {
    lua_pushvalue(state, -1);
    lua_setfield(state, -2, "__index");
    lua_pushcfunction(state, &collect_holder);
    lua_setfield(state, -2, "__gc");
    lua_getfield(state, -1, "__index");
    fill_metatable(state, stack_ref(state, -1), stack_ref(state, -2), top + 3);
    lua_settop(state, top + 2);
  }
  lua_setmetatable(state, -2);
}

void register_once(lua_State* state, const char* key, const std::function<void(lua_State*)>& initialiser) {
  if (!state) return;
  stack_guard guard(state);
  const int top = lua_gettop(state);
  lua_getfield(state, LUA_GLOBALSINDEX, key);
  if (lua_type(state, -1) == LUA_TLIGHTUSERDATA && lua_topointer(state, -1) == &g_once_marker) return;
  lua_settop(state, top);
  lua_pushlightuserdata(state, const_cast<char*>(&g_once_marker));
  lua_setfield(state, LUA_GLOBALSINDEX, key);
  lua_settop(state, top);
  initialiser(state);
}

}  // namespace varune::lua

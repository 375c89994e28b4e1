/*
 * Ties the lifetime of shared resources to a Lua global and wraps the results of a script call in
 * a move-only view of the stack. Storing moves the caller's references into one holder object,
 * which the global then refers to; clearing sets the global to nil and collects. A view remembers
 * the stack top from before the results, so it has to be released while that state is still open.
 */
#include "data/script_calls.h"

#include <utility>

namespace varune::data {

btl_backuped_resource_t::btl_backuped_resource_t(std::vector<std::shared_ptr<void>> resources)
    : lua::full_userdata_t(std::weak_ptr<void>()), resources_(std::move(resources)) {}

btl_backuped_resource_t::~btl_backuped_resource_t() {
  // Reset one by one because the standard does not fix the order in which a vector destroys its
  // elements.
  for (std::shared_ptr<void>& r : resources_) r.reset();
}

std::shared_ptr<btl_backuped_resource_t> make_backuped_resource(std::vector<std::shared_ptr<void>>& resources) {
  auto holder = std::make_shared<btl_backuped_resource_t>(std::move(resources));
  resources.clear();
  // The weak pointer to itself can only be made once a shared_ptr owns the object, so the
  // constructor passes an empty one first.
  holder->set_object(std::weak_ptr<void>(holder));
  return holder;
}

void store_backuped_resource(lua_State* state, std::vector<std::shared_ptr<void>>& resources) {
  if (!state) return;
  lua::stack_guard guard(state);
  std::shared_ptr<btl_backuped_resource_t> holder = make_backuped_resource(resources);
  holder->push(state);
  lua_setfield(state, LUA_GLOBALSINDEX, backuped_resource_global);
}

void clear_backuped_resource(lua_State* state) {
  if (!state) return;
  lua_pushnil(state);
  lua_setfield(state, LUA_GLOBALSINDEX, backuped_resource_global);
  lua_gc(state, LUA_GCCOLLECT, 0);
}

call_view_t::call_view_t(call_view_t&& other) noexcept
    : state_(other.state_), base_(other.base_), results_(other.results_), ok_(other.ok_) {
  // With no state left, the source's destructor does not touch the stack.
  other.state_ = nullptr;
  other.base_ = -1;
}

call_view_t& call_view_t::operator=(call_view_t&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::exchange(other.state_, nullptr);
    base_ = std::exchange(other.base_, -1);
    results_ = other.results_;
    ok_ = other.ok_;
  }
  return *this;
}

void call_view_t::release() {
  if (state_ && base_ >= 0) lua_settop(state_, base_);
  state_ = nullptr;
  base_ = -1;
}

call_view_t get_storage_settings(lua_State* state) {
  if (!state) return call_view_t(nullptr, 0, 0, false);
  lua::call_t call(state, "DAT_GetStorageSettings");
  return call_view_t(call.call());
}

}  // namespace varune::data

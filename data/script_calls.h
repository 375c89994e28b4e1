#pragma once
// Between the game data and the script state: the holder that keeps the
// battle's resources alive while the scripts hold the global
// "btl_backuped_resource", and the call of a script global function whose
// result view restores the stack when it goes.
#include <lua.hpp>

#include <memory>
#include <vector>

#include "vlib/lua_call.h"

namespace varune::data {

// The global the scripts hold the battle's resources by.
inline constexpr const char* backuped_resource_global = "btl_backuped_resource";

class btl_backuped_resource_t : public lua::full_userdata_t {
 public:
  explicit btl_backuped_resource_t(std::vector<std::shared_ptr<void>> resources);
  // Releases the references in vector order.
  ~btl_backuped_resource_t() override;

  std::size_t size() const { return resources_.size(); }

 protected:
  // The scripts only hold the object: no methods.
  void fill_metatable(lua_State*, lua::stack_ref, lua::stack_ref, int) override {}

 private:
  friend std::shared_ptr<btl_backuped_resource_t> make_backuped_resource(std::vector<std::shared_ptr<void>>& resources);
  std::vector<std::shared_ptr<void>> resources_;
};

// Takes the references (the caller's vector is left empty).
std::shared_ptr<btl_backuped_resource_t> make_backuped_resource(std::vector<std::shared_ptr<void>>& resources);

// With a state: a new holder of the references becomes the global,
// replacing the previous one (which goes at the next collection). Without
// one, nothing happens and the references stay with the caller.
void store_backuped_resource(lua_State* state, std::vector<std::shared_ptr<void>>& resources);
// Clears the global and runs a full collection, so the holder goes now.
void clear_backuped_resource(lua_State* state);

// The results of a script call above `base`; the view drops them (sets
// the top back to base) when it goes, unless base is -1 or there is no state.
class call_view_t {
 public:
  call_view_t() = default;
  explicit call_view_t(const lua::call_result& result)
      : state_(result.state), base_(result.base), results_(result.results), ok_(result.ok) {}
  call_view_t(lua_State* state, int base, int results, bool ok)
      : state_(state), base_(base), results_(results), ok_(ok) {}
  call_view_t(call_view_t&& other) noexcept;
  call_view_t& operator=(call_view_t&& other) noexcept;
  call_view_t(const call_view_t&) = delete;
  call_view_t& operator=(const call_view_t&) = delete;
  ~call_view_t() { release(); }

  void release();

  lua_State* state() const { return state_; }
  int base() const { return base_; }
  int results() const { return results_; }
  bool ok() const { return ok_; }

 private:
  lua_State* state_ = nullptr;
  int base_ = 0;
  int results_ = 0;
  bool ok_ = false;
};

// Calls the script global "DAT_GetStorageSettings" without arguments;
// without a state the empty view {none, 0, 0, false}.
call_view_t get_storage_settings(lua_State* state);

}  // namespace varune::data

#pragma once
// Helpers for calling into the script state from game code: a protected
// call with the script host's message handler, a program object handed to
// scripts as a full userdata, a stack guard and reference, and a
// once-per-state initialisation.
#include <lua.hpp>

#include <functional>
#include <memory>

namespace varune::lua {

// The script host's message handler of protected calls (null while there
// is none). The script host installs the query when its runner is made.
using error_handler_query = lua_CFunction (*)();
void set_error_handler_query(error_handler_query query);
lua_CFunction current_error_handler();

// A stack index made absolute: -9999 < i < 0 becomes top + 1 + i; positive
// indexes and pseudo-indexes stay as they are.
struct stack_ref {
  stack_ref(lua_State* state, int index);
  lua_State* state;
  int index;
};

// Sets the stack top back to where it was when the guard was made.
class stack_guard {
 public:
  explicit stack_guard(lua_State* state) : state_(state), top_(state ? lua_gettop(state) : 0) {}
  ~stack_guard() {
    if (state_) lua_settop(state_, top_);
  }
  stack_guard(const stack_guard&) = delete;
  stack_guard& operator=(const stack_guard&) = delete;

 private:
  lua_State* state_;
  int top_;
};

struct call_result {
  lua_State* state;
  int base;     // the top before the call; the results sit above it
  int results;  // values the call left above base
  bool ok;
};

// A protected call of the function pushed above `base` (the top when the
// object was made) with the values above it as arguments. The results stay
// on the stack: the caller restores the top.
class call_t {
 public:
  explicit call_t(lua_State* state) : state_(state), base_(state ? lua_gettop(state) : -1) {}
  // Pushes the global `name` as the function to call.
  call_t(lua_State* state, const char* name);
  // A call object that never ran drops what was pushed for it.
  virtual ~call_t() {
    if (state_ && base_ >= 0) lua_settop(state_, base_);
  }
  call_t(const call_t&) = delete;
  call_t& operator=(const call_t&) = delete;

  // With nil_is_success, a nil function succeeds with no results.
  virtual call_result invoke(bool nil_is_success);
  virtual call_result call();

  // Argument pushes (numbers as Lua numbers).
  call_t& arg(lua_Number value);
  call_t& arg(const char* text);

  lua_State* state() const { return state_; }
  int base() const { return base_; }

 private:
  lua_State* state_;
  int base_;  // -1 once used
};

// A program object handed to a script as a full userdata that keeps it alive.
// Each holder class gets one metatable, named after its run-time type; its
// "__index" is the metatable itself, filled once by fill_metatable.
class full_userdata_t {
 public:
  explicit full_userdata_t(std::weak_ptr<void> object) : object_(std::move(object)) {}
  virtual ~full_userdata_t() = default;

  // Pushes the userdata (nil for a null object). An expired object throws
  // std::bad_weak_ptr.
  void push(lua_State* state);

 protected:
  // For an object that is its own script object (set once it is owned).
  void set_object(std::weak_ptr<void> object) { object_ = std::move(object); }

  // Adds the object's script functions to the "__index" table.
  virtual void fill_metatable(lua_State* state, stack_ref index_table, stack_ref metatable,
                              int index_table_index) = 0;

 private:
  std::weak_ptr<void> object_;
};

// Runs `initialiser` once per state: the global `key` holds a marker
// afterwards. A script that overwrites that global makes it run again.
void register_once(lua_State* state, const char* key, const std::function<void(lua_State*)>& initialiser);

}  // namespace varune::lua

/*
 * Runs scripts in a real Lua state to check how C++ references are held by a Lua global until
 * garbage collection, and how calls into scripts leave and drop their stack values. The fixture
 * opens a new state for each test and logs each released resource, which lets a test tell a
 * replaced holder from a collected one. Stack ownership is checked by comparing lua_gettop around
 * the scope of a view or call object.
 */
#include "data/script_calls.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "data/config_rules.h"
#include "data/item_calls.h"
#include "vlib/script_host_port.h"

namespace varune::data {
namespace VARUNE_TEST_NS {

class ScriptCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
  }
  // Closing the state runs the finalizers of holders still in Lua, and their deleters write to
  // released, so this must happen while the fixture's members still exist.
  void TearDown() override {
    if (L) lua_close(L);
  }
  // A resource whose release is written into the log.
  std::shared_ptr<void> resource(const std::string& name) {
    return std::shared_ptr<void>(new int(0), [this, name](void* p) {
      released.push_back(name);
      delete static_cast<int*>(p);
    });
  }
  // The chunks passed in return nothing, since returned values would stay on the stack and upset
  // the lua_gettop checks. A failing ASSERT leaves only this helper, not the test.
  void run(const char* code) { ASSERT_EQ(luaL_dostring(L, code), 0) << lua_tostring(L, -1); }
  void collect() { lua_gc(L, LUA_GCCOLLECT, 0); }

  lua_State* L = nullptr;
  std::vector<std::string> released;
};

TEST_F(ScriptCalls, TheBackupKeepsResourcesUntilTheCollectorRuns) {
  std::vector<std::shared_ptr<void>> none;
  store_backuped_resource(L, none);
  lua_getglobal(L, backuped_resource_global);
  EXPECT_EQ(lua_type(L, -1), LUA_TUSERDATA) << "an empty holder still sets the global";
  lua_pop(L, 1);

  std::vector<std::shared_ptr<void>> first{resource("a"), resource("b"), resource("c")};
  store_backuped_resource(L, first);
  EXPECT_TRUE(first.empty()) << "the holder took the references";
  EXPECT_EQ(lua_gettop(L), 0);
  collect();
  EXPECT_TRUE(released.empty()) << "held by the global";

  std::vector<std::shared_ptr<void>> second{resource("d")};
  store_backuped_resource(L, second);
  EXPECT_TRUE(released.empty()) << "replaced, but not yet collected";
  collect();
  EXPECT_EQ(released, (std::vector<std::string>{"a", "b", "c"})) << "released in vector order";

  // A script that keeps its own reference keeps the holder alive.
  run("kept = btl_backuped_resource");
  // Clearing sets the global to nil but does not touch the script's own variable, so d goes only
  // once kept is nil too and a collection has run.
  clear_backuped_resource(L);
  EXPECT_EQ(released.size(), 3u);
  lua_getglobal(L, backuped_resource_global);
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_pop(L, 1);
  run("kept = nil");
  collect();
  EXPECT_EQ(released, (std::vector<std::string>{"a", "b", "c", "d"}));

  // Without a state nothing is made and the caller keeps its references.
  std::vector<std::shared_ptr<void>> kept{resource("e")};
  store_backuped_resource(nullptr, kept);
  EXPECT_EQ(kept.size(), 1u);
}

TEST_F(ScriptCalls, TheHolderHasNoMethods) {
  std::vector<std::shared_ptr<void>> list{resource("a")};
  auto holder = make_backuped_resource(list);
  EXPECT_EQ(holder->size(), 1u);
  holder->push(L);
  lua_setglobal(L, "h");
  holder.reset();
  EXPECT_TRUE(released.empty());
  run("ok = pcall(function() return h:anything() end)");
  lua_getglobal(L, "ok");
  EXPECT_FALSE(lua_toboolean(L, -1));
  lua_pop(L, 1);
  run("h = nil");
  collect();
  // list is still in scope, so this release also shows that make_backuped_resource took the
  // reference out of it instead of sharing it.
  EXPECT_EQ(released, (std::vector<std::string>{"a"}));
}

TEST_F(ScriptCalls, StorageSettingsView) {
  {
    call_view_t none = get_storage_settings(nullptr);
    EXPECT_EQ(none.state(), nullptr);
    EXPECT_EQ(none.base(), 0);
    EXPECT_EQ(none.results(), 0);
    EXPECT_FALSE(none.ok());
  }
  // The 99 plays a value the caller already has on the stack. It makes the base 1, puts the three
  // results at indexes 2 to 4, and must survive the view.
  lua_pushinteger(L, 99);
  run("function DAT_GetStorageSettings() return 10, 40, 5 end");
  {
    call_view_t view = get_storage_settings(L);
    EXPECT_TRUE(view.ok());
    EXPECT_EQ(view.base(), 1);
    EXPECT_EQ(view.results(), 3);
    EXPECT_EQ(lua_tointeger(L, 2), 10);
    EXPECT_EQ(lua_tointeger(L, 4), 5);
  }
  EXPECT_EQ(lua_gettop(L), 1) << "the view drops its results";

  run("function DAT_GetStorageSettings() error('no settings') end");
  {
    call_view_t view = get_storage_settings(L);
    EXPECT_FALSE(view.ok());
    EXPECT_GE(view.results(), 1) << "the error value lies above the base";
  }
  EXPECT_EQ(lua_gettop(L), 1);

  // A view with base -1 (or without a state) leaves the stack alone.
  lua_pushinteger(L, 1);
  { call_view_t view(L, -1, 0, true); }
  { call_view_t view(nullptr, 0, 2, true); }
  EXPECT_EQ(lua_gettop(L), 2);
  lua_settop(L, 0);
}

TEST_F(ScriptCalls, CallObjectsAndTheirStack) {
  run("function three() return 1, 2, 3 end");
  lua::call_result result{};
  {
    lua::call_t call(L, "three");
    result = call.call();
  }
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(lua_gettop(L), 3) << "a call that ran leaves its results";
  {
    // Three earlier results plus the function and its argument make 5; without call() the
    // destructor goes back to 3.
    lua::call_t unused(L, "three");
    unused.arg(5.0);
    EXPECT_EQ(lua_gettop(L), 5);
  }
  EXPECT_EQ(lua_gettop(L), 3) << "a call that never ran drops what it pushed";
  { call_view_t view(result); }
  EXPECT_EQ(lua_gettop(L), 0);

  // Moving a view hands the release over.
  lua_pushinteger(L, 7);
  call_view_t moved;
  {
    // This new state has no DAT_GetStorageSettings, so the call fails and leaves one error value
    // above the 7. That value is what moved must still own once view is gone.
    call_view_t view = get_storage_settings(L);
    moved = std::move(view);
  }
  EXPECT_EQ(lua_gettop(L), 2) << "the moved-from view released nothing";
  moved.release();
  EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(ScriptCalls, StorageSettingsAreAskedOnceAfterEachReset) {
  // The port and the rule caches outlive this test. The lambda below captures the fixture, so the
  // previous function is put back at the end, and the caches are reset on both sides to keep
  // answers from crossing between tests.
  auto previous = script_host::port().state;
  script_host::port().state = [this] { return L; };
  reset_rule_caches();
  run("calls = 0 function DAT_GetStorageSettings() calls = calls + 1 return 10, 40, 5 end");
  const auto& settings = item_calls_t::storage_settings();
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(*settings, (std::array<std::int32_t, 3>{10, 40, 5}));
  item_calls_t::storage_settings();
  lua_getglobal(L, "calls");
  EXPECT_EQ(lua_tointeger(L, -1), 1) << "cached";
  lua_pop(L, 1);

  // A failing call keeps what was there.
  item_calls_t::rearm_storage_settings();
  // Two results instead of three count as a failure. Rearming only asks for a new call and keeps
  // the old value, while reset_rule_caches also empties it.
  run("function DAT_GetStorageSettings() return 1, 2 end");
  EXPECT_EQ(*item_calls_t::storage_settings(), (std::array<std::int32_t, 3>{10, 40, 5}));
  item_calls_t::rearm_storage_settings();
  run("function DAT_GetStorageSettings() error('broken') end");
  EXPECT_EQ(*item_calls_t::storage_settings(), (std::array<std::int32_t, 3>{10, 40, 5}));
  EXPECT_EQ(lua_gettop(L), 0);

  // Without a state the flag stays armed until one exists.
  reset_rule_caches();
  script_host::port().state = [] { return static_cast<lua_State*>(nullptr); };
  EXPECT_FALSE(item_calls_t::storage_settings().has_value());
  script_host::port().state = [this] { return L; };
  // No rearm is needed here: the attempt without a state did not use up the flag, so the next one
  // asks the script.
  run("function DAT_GetStorageSettings() return 3, 6, 9 end");
  EXPECT_EQ(*item_calls_t::storage_settings(), (std::array<std::int32_t, 3>{3, 6, 9}));
  script_host::port().state = previous;
  reset_rule_caches();
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::data

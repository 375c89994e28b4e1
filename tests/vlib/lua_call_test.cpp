/*
 * Exercises calls from C++ into Lua, userdata that shares ownership of C++ objects, and the
 * helpers for stack indices and one-time setup. Each test works on a fresh Lua state and checks
 * results together with the stack height, because a value left behind would shift the positions of
 * later ones. The error handler query lives outside the Lua state, so the fixture resets it after
 * every test.
 */
#include "vlib/lua_call.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace varune::lua {
namespace VARUNE_TEST_NS {

class LuaCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
  }
  void TearDown() override {
    set_error_handler_query(nullptr);
    lua_close(L);
  }
  // The fatal assertion leaves only this helper, not the test that called it. On failure the
  // message is on top of the stack.
  void run(const char* chunk) { ASSERT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1); }
  lua_State* L = nullptr;
};

// Replaces the error value with a tagged text, so a test can tell from the message that the
// handler ran.
int tag_handler(lua_State* state) {
  lua_pushfstring(state, "handled: %s", lua_tostring(state, 1));
  return 1;
}
lua_CFunction tag_handler_query() { return &tag_handler; }

TEST_F(LuaCallTest, InvokeOnNilSucceedsWithNoResults) {
  // A value below the call makes base 1 instead of 0 and shows whether the call leaves the rest of
  // the stack alone.
  lua_pushinteger(L, 7);
  call_t c(L, "no_such_global");
  call_result r = c.invoke(true);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.base, 1);
  EXPECT_EQ(r.results, 0);
  EXPECT_EQ(lua_gettop(L), 1);
  // A base of -1 marks the call object as used up.
  EXPECT_EQ(c.base(), -1);
  // Used: a second call does nothing.
  EXPECT_FALSE(c.call().ok);
  EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(LuaCallTest, CallWithNothingPushedCallsNilAndFails) {
  call_t c(L);
  call_result r = c.call();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.base, 0);
  EXPECT_EQ(r.results, 1);  // the error value
  EXPECT_EQ(lua_type(L, 1), LUA_TSTRING);
}

TEST_F(LuaCallTest, ArgumentsAndResultsStayAboveBase) {
  run("function f(a, b, s) return a + b, s .. '!' end");
  lua_pushstring(L, "below");
  // Both rounds expect the same positions: 2 + 3.5 = 5.5 at index 2 and "x!" at index 3. A handler
  // left on the stack would move them.
  for (bool with_handler : {false, true}) {
    set_error_handler_query(with_handler ? &tag_handler_query : nullptr);
    call_t c(L, "f");
    c.arg(2).arg(3.5).arg("x");
    call_result r = c.invoke(true);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.base, 1);
    EXPECT_EQ(r.results, 2);
    EXPECT_EQ(lua_tonumber(L, 2), 5.5);
    EXPECT_STREQ(lua_tostring(L, 3), "x!");
    // Drops the two results so that the next round starts from base 1 again.
    lua_settop(L, r.base);
  }
  EXPECT_STREQ(lua_tostring(L, 1), "below");
}

TEST_F(LuaCallTest, FailureGoesThroughTheHostHandlerWhichIsRemovedAfterwards) {
  // Level 0 keeps Lua from putting a source position before the message, so the text can be
  // compared exactly.
  run("function boom() error('bad', 0) end");
  set_error_handler_query(&tag_handler_query);
  EXPECT_EQ(current_error_handler(), &tag_handler);
  call_t c(L, "boom");
  call_result r = c.call();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.results, 1);
  EXPECT_EQ(lua_gettop(L), 1);
  EXPECT_STREQ(lua_tostring(L, 1), "handled: bad");
}

struct widget {
  int value = 0;
};

class widget_holder : public full_userdata_t {
 public:
  using full_userdata_t::full_userdata_t;
  // Shared by all holders of this class, as the metatable is; the test that counts sets it to 0
  // first.
  static int fills;

 protected:
  void fill_metatable(lua_State* state, stack_ref index_table, stack_ref metatable, int index_table_index) override {
    ++fills;
    EXPECT_EQ(index_table.index, index_table_index);
    EXPECT_EQ(metatable.index, index_table_index - 1);
    // Both references name one table, seen at two neighbouring stack positions, so the field set
    // below is found by a lookup such as a:kind().
    EXPECT_TRUE(lua_rawequal(state, index_table.index, metatable.index));  // "__index" is the metatable
    lua_pushcfunction(state, [](lua_State* s) {
      lua_pushliteral(s, "widget");
      return 1;
    });
    lua_setfield(state, index_table.index, "kind");
  }
};
int widget_holder::fills = 0;

TEST_F(LuaCallTest, UserdataKeepsTheObjectAliveUntilCollected) {
  widget_holder::fills = 0;
  auto w1 = std::make_shared<widget>();
  auto w2 = std::make_shared<widget>();
  std::weak_ptr<widget> watch = w1;
  // The temporary holder is gone after this statement; the userdata keeps its own share of the
  // widget.
  widget_holder(w1).push(L);
  lua_setglobal(L, "a");
  widget_holder(w2).push(L);
  lua_setglobal(L, "b");
  EXPECT_EQ(widget_holder::fills, 1);  // one metatable per holder class
  EXPECT_EQ(lua_gettop(L), 0);
  run("assert(a:kind() == 'widget' and getmetatable(a) == getmetatable(b))");
  w1.reset();
  EXPECT_FALSE(watch.expired());  // the script holds it
  run("a = nil collectgarbage()");
  EXPECT_TRUE(watch.expired());
}

TEST_F(LuaCallTest, UserdataDroppedFromTheStackIsReleasedByAFullCollection) {
  // An automatic collection could otherwise release the widget before the check that it is still
  // alive.
  lua_gc(L, LUA_GCSTOP, 0);  // only the explicit collection below may run
  auto w = std::make_shared<widget>();
  std::weak_ptr<widget> watch = w;
  widget_holder(w).push(L);
  lua_pop(L, 1);
  w.reset();
  EXPECT_FALSE(watch.expired());
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_TRUE(watch.expired());
}

TEST_F(LuaCallTest, UserdataOfNullAndExpiredObjects) {
  auto null_object = std::shared_ptr<widget>(static_cast<widget*>(nullptr));  // owned, but null
  widget_holder(null_object).push(L);
  EXPECT_TRUE(lua_isnil(L, -1));
  EXPECT_EQ(lua_gettop(L), 1);
  std::weak_ptr<widget> gone;
  {
    auto w = std::make_shared<widget>();
    gone = w;
  }
  // An expired reference throws, whereas the owned null pointer above becomes nil.
  EXPECT_THROW(widget_holder(gone).push(L), std::bad_weak_ptr);
}

TEST_F(LuaCallTest, CollectorCalledByAScriptOnOtherValuesDoesNoHarm) {
  auto w = std::make_shared<widget>();
  std::weak_ptr<widget> watch = w;
  widget_holder(w).push(L);
  lua_setglobal(L, "a");
  w.reset();
  // The collector function gets a number, a foreign userdata, no argument and a file handle, then
  // the real userdata twice. The collection at the end runs it on that userdata once more.
  run("local gc = getmetatable(a).__gc\n"
      "gc(5) gc(newproxy(true)) gc() gc(io.stdout)\n"
      "gc(a) gc(a)");
  EXPECT_TRUE(watch.expired());  // dropped by the explicit call, once
  run("a = nil collectgarbage()");
}

TEST_F(LuaCallTest, StackReferenceAndGuard) {
  lua_pushnil(L);
  lua_pushnil(L);
  // With two values on the stack, -1 becomes 2 and -2 becomes 1. Positive indices, even above the
  // top, and pseudo-indices stay as they are.
  EXPECT_EQ(stack_ref(L, -1).index, 2);
  EXPECT_EQ(stack_ref(L, -2).index, 1);
  EXPECT_EQ(stack_ref(L, 5).index, 5);
  EXPECT_EQ(stack_ref(L, LUA_REGISTRYINDEX).index, LUA_REGISTRYINDEX);
  EXPECT_EQ(stack_ref(L, LUA_GLOBALSINDEX).index, LUA_GLOBALSINDEX);
  {
    stack_guard guard(L);
    lua_pushnil(L);
    lua_pushnil(L);
  }
  EXPECT_EQ(lua_gettop(L), 2);
  {
    stack_guard guard(L);
    // The guard also restores a stack that became shorter: the height returns to 2.
    lua_settop(L, 0);
  }
  EXPECT_EQ(lua_gettop(L), 2);
}

TEST_F(LuaCallTest, RegisterOnceRunsAgainOnlyAfterTheMarkerIsReplaced) {
  int runs = 0;
  auto init = [&runs](lua_State*) { ++runs; };
  lua_pushinteger(L, 1);
  register_once(L, "inited", init);
  register_once(L, "inited", init);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(lua_gettop(L), 1);
  register_once(L, "other", init);
  EXPECT_EQ(runs, 2);
  // The marker is kept in the global of the given name, so a script that overwrites it makes the
  // next call run init again.
  run("inited = 1");
  register_once(L, "inited", init);
  EXPECT_EQ(runs, 3);
  run("inited = newproxy(false)");  // a userdata that is not the marker
  register_once(L, "inited", init);
  EXPECT_EQ(runs, 4);
  register_once(nullptr, "inited", init);
  EXPECT_EQ(runs, 4);
  // The empty function throws, and the stack still holds just the one value pushed at the start.
  EXPECT_THROW(register_once(L, "empty", std::function<void(lua_State*)>()), std::bad_function_call);
  EXPECT_EQ(lua_gettop(L), 1);
}

}  // namespace
}  // namespace varune::lua

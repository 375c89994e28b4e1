// The quick argument tests of the binding frame: never passing a value that
// tolua++'s test refuses (else a call would go on with an argument it must
// reject), and passing the plain types that scripts pass almost always.
#include <functional>
#include <string>
#include <vector>

#include "script/bind/args.h"
#include "tests/script/lua_fixture.h"

namespace VARUNE_TEST_NS {

using namespace varune::bind;

struct Value {
  const char* name;
  std::function<void(lua_State*)> push;  // null: the argument is absent
};

const std::vector<Value>& values() {
  static const std::vector<Value> v = {
      {"absent", nullptr},
      {"nil", [](lua_State* L) { lua_pushnil(L); }},
      {"true", [](lua_State* L) { lua_pushboolean(L, 1); }},
      {"false", [](lua_State* L) { lua_pushboolean(L, 0); }},
      {"1.5", [](lua_State* L) { lua_pushnumber(L, 1.5); }},
      {"'12'", [](lua_State* L) { lua_pushliteral(L, "12"); }},
      {"'abc'", [](lua_State* L) { lua_pushliteral(L, "abc"); }},
      {"{}", [](lua_State* L) { lua_newtable(L); }},
      {"function", [](lua_State* L) { lua_pushcfunction(L, [](lua_State*) { return 0; }); }},
      {"userdata", [](lua_State* L) { lua_newuserdata(L, 8); }},
      {"light userdata", [](lua_State* L) { lua_pushlightuserdata(L, nullptr); }},
  };
  return v;
}

using QuickTest = scripttest::LuaFixture;

// For one kind: quick passes only where check passes, for the value as the
// first argument, with and without a second value after it; the names of
// the values quick passes as the only argument.
template <class Kind>
std::vector<std::string> quick_passes(lua_State* L) {
  std::vector<std::string> passed;
  for (const Value& v : values()) {
    for (const bool another : {false, true}) {
      lua_settop(L, 0);
      if (v.push) v.push(L);
      if (another) lua_pushnumber(L, 0);
      const int top = lua_gettop(L);
      tolua_Error e;
      const bool quick = Kind::quick(L, 1, top);
      const bool check = Kind::check(L, 1, &e);
      EXPECT_TRUE(!quick || check) << v.name << (another ? " (and another)" : "");
      if (quick && !another) passed.push_back(v.name);
    }
  }
  lua_settop(L, 0);
  return passed;
}

TEST_F(QuickTest, PassesOnlyWhatToluasTestPassesAndThePlainTypes) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(quick_passes<Str>(L), (Names{"nil", "1.5", "'12'", "'abc'"}));
  EXPECT_EQ(quick_passes<OptStr>(L), (Names{"nil", "1.5", "'12'", "'abc'"}));
  EXPECT_EQ(quick_passes<I32>(L), (Names{"1.5"}));
  EXPECT_EQ(quick_passes<U32>(L), (Names{"1.5"}));
  EXPECT_EQ(quick_passes<F32>(L), (Names{"1.5"}));
  EXPECT_EQ(quick_passes<F64>(L), (Names{"1.5"}));
  EXPECT_EQ(quick_passes<Bool>(L), (Names{"nil", "true", "false"}));
  EXPECT_EQ((quick_passes<Def<I32, 3>>(L)), (Names{"absent", "1.5"}));
  EXPECT_EQ((quick_passes<Def<Str, fixed_string("x")>>(L)), (Names{"absent", "nil", "1.5", "'12'", "'abc'"}));
  EXPECT_TRUE((quick_passes<User<"USERICONINF", int>>(L).empty()));
}

TEST_F(QuickTest, ASurplusArgumentOrAMissingOneTakesTheFullTests) {
  const auto quick = [this](std::initializer_list<double> args) {
    lua_settop(L, 0);
    lua_pushliteral(L, "x");
    for (double a : args) lua_pushnumber(L, a);
    const bool r = detail::quick_args<Str, I32, Def<I32, 0>>(L, std::index_sequence_for<Str, I32, Def<I32, 0>>{});
    lua_settop(L, 0);
    return r;
  };
  EXPECT_FALSE(quick({}));  // the I32 is missing
  EXPECT_TRUE(quick({1}));
  EXPECT_TRUE(quick({1, 2}));
  EXPECT_FALSE(quick({1, 2, 3}));  // one too many
}

}  // namespace VARUNE_TEST_NS

// The frame that every script function shares: argument tests with tolua++'s
// texts, reads and conversions, pushes, internal errors, the user types, the
// constants, the surplus-argument sweep over every family and the manifest.
#include <bit>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include "script/bind/args.h"
#include "script/bind/registry.h"
#include "script/bind/usertypes.h"
#include "tests/script/lua_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"

namespace VARUNE_TEST_NS {

using namespace varune::bind;
using scripttest::arg_error;
using scripttest::Call;

// Operations of test-only bindings, one per kind or result form.
bool op_bool(bool b) { return b; }
double op_def(std::int32_t a, std::int32_t b) { return a + b; }
std::optional<std::string> op_opt(std::optional<std::string_view> s) {
  return s ? std::optional<std::string>(std::string(*s) + "|") : std::nullopt;
}
std::string op_str(std::string_view s) { return "[" + std::string(s) + "]"; }
std::uint32_t op_u32(std::uint32_t v) { return v; }
float op_f32(float v) { return v; }
std::tuple<std::int32_t, bool, std::string> op_tuple() { return {3, true, "t"}; }
void op_throw() { throw std::runtime_error("boom"); }

constexpr Binding kTestBindings[] = {
    BIND("TBool", op_bool, Bool),
    BIND("TDef", op_def, I32, Def<I32, 7>),
    BIND("TOpt", op_opt, OptStr),
    BIND("TStr", op_str, Str),
    BIND("TDefStr", op_str, Def<Str, fixed_string("dflt")>),
    BIND("TU32", op_u32, U32),
    BIND("TF32", op_f32, F32),
    BIND("TTuple", op_tuple),
    BIND("TThrow", op_throw),
};

class BindFrame : public scripttest::LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    for (const Binding& b : kTestBindings) lua_register(L, b.name, b.fn);
  }
};

TEST_F(BindFrame, ArgumentFailuresRaiseToluasTextAtTheFirstFailingArgument) {
  struct Case {
    const char* call;
    int n;
    const char* given;
    const char* expected;
  };
  const Case cases[] = {
      {"GetVar('a', 'b')", 2, "string", "[no object]"},
      {"SetVar('x')", 2, "[no object]", "number"},
      {"GetVar()", 1, "[no object]", "string"},
      {"GetVar({})", 1, "table", "string"},
      {"GetVar(true)", 1, "boolean", "string"},
      {"SetVar('x', {})", 2, "table", "number"},
      {"SetVar('x', 'abc')", 2, "string", "number"},
      {"SetVar({}, 'abc')", 1, "table", "string"},
      {"_SetVarB('p', 1, true)", 3, "boolean", "number"},
      {"InitGlobalVar(1)", 1, "number", "[no object]"},
      {"GetVar(_GetUserIconInfo())", 1, "USERICONINF", "string"},
      {"_LoadUserIcon(nil, 1, 1)", 4, "[no object]", "number"},
      {"_LoadUserIcon(false, 1, 1, 1)", 1, "boolean", "string"},
      {"TBool(1)", 1, "number", "boolean"},
      {"TBool()", 1, "[no object]", "boolean"},
      {"TDef()", 1, "[no object]", "number"},
      {"TDef(1, 2, 3)", 3, "number", "[no object]"},
  };
  for (const Case& c : cases) expect_arg_error(c.call, c.n, c.given, c.expected);
  // Nothing was called on the way (but the record made for an argument).
  EXPECT_EQ(ports.user_icon.calls, (std::vector<Call>{{"user_icon_info", {}}}));
  EXPECT_FALSE(varune::story::variables().script.has("x"));
}

TEST_F(BindFrame, NumbersAndStringsPassEachOthersTestsAndConvertOnRead) {
  EXPECT_EQ(run("SetVar('5', 7)"), "");
  EXPECT_EQ(number("GetVar(5)"), 7);
  EXPECT_EQ(run("SetVar('x', '5')"), "");
  EXPECT_EQ(number("GetVar('x')"), 5);
  EXPECT_EQ(eval("TStr(5)"), "[5]");
  EXPECT_EQ(eval("TStr(nil)"), "[]");  // nil reads as an empty text
  EXPECT_EQ(eval("TStr('a\\0b')"), "[a]");
}

TEST_F(BindFrame, KindsReadTheirValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"TBool(nil)", "false"},
      {"TBool(true)", "true"},
      {"TBool(false)", "false"},
      {"TDef(1)", "8"},  // the default of an absent optional argument
      {"TDef(1, 2)", "3"},
      {"TDefStr()", "[dflt]"},
      {"TDefStr(nil)", "[]"},  // nil is a value, not an absent argument
      {"TOpt(nil)", "nil"},  // nil stays "no text" where it has a meaning
      {"TOpt('')", "|"},
      {"TOpt(5)", "5|"},
      {"TU32(-1)", "4294967295"},
      {"TU32(4294967295)", "4294967295"},
      {"TU32(0/0)", "0"},
      {"TF32(1e300) == math.huge", "true"},
      {"TF32(-1e300) == -math.huge", "true"},
      {"TF32(0.1) == 0.1", "false"},  // rounded to float
      {"select('#', TTuple())", "3"},
      {"select(2, TTuple())", "true"},
      {"select(3, TTuple())", "t"},
  };
  for (const auto& [expression, expected] : cases) EXPECT_EQ(eval(expression), expected) << expression;
}

TEST_F(BindFrame, AnExceptionOfAnOperationBecomesAScriptErrorAndALogLine) {
  EXPECT_EQ(run("TThrow()"), "TThrow: internal error: boom");
  EXPECT_TRUE(log.contains("TThrow: internal error: boom"));
  // The state goes on working.
  EXPECT_EQ(number("TDef(1, 1)"), 2);
}

TEST_F(BindFrame, UserIconInfoFieldsReadAndWrite) {
  ports.user_icon.info = {3, 4, 5};
  EXPECT_EQ(run("info = _GetUserIconInfo()"), "");
  EXPECT_EQ(eval("tolua.type(info)"), "USERICONINF");
  EXPECT_EQ(eval("info.div_x .. ',' .. info.div_y .. ',' .. info.size"), "3,4,5");
  EXPECT_EQ(run("info.div_x = 7.9; info.div_y = -2.5; info.size = '12'"), "");
  EXPECT_EQ(eval("info.div_x .. ',' .. info.div_y .. ',' .. info.size"), "7,-2,12");
  // Each call makes a record of its own.
  EXPECT_EQ(eval("_GetUserIconInfo().div_x"), "3");
}

TEST_F(BindFrame, UserIconInfoRejectsOtherSelvesAndNonNumbers) {
  const std::string bad_value = "invalid type in variable assignment.\n     value is 'string'; 'number' expected.\n";
  EXPECT_EQ(run("local i = _GetUserIconInfo(); i.div_x = 'a'"), bad_value);
  EXPECT_EQ(run("local i = _GetUserIconInfo(); i.size = {}"),
            "invalid type in variable assignment.\n     value is 'table'; 'number' expected.\n");

  // The accessors tested on a BOOL (four bytes) and on a plain table: every
  // field, both directions.
  EXPECT_EQ(run("b = _LoadUserIcon('', 1, 1, 1)"), "");
  EXPECT_EQ(eval("tolua.type(b)"), "BOOL");
  // A read-only view of a record is no USERICONINF either.
  static USERICONINF record{1, 2, 3};
  tolua_pushusertype(L, &record, "const USERICONINF");
  lua_setglobal(L, "c");
  for (const char* field : {"div_x", "div_y", "size"}) {
    const std::string invalid = std::string("invalid 'self' in accessing variable '") + field + "'";
    for (const char* self : {"b", "c", "{}", "nil"}) {
      EXPECT_EQ(run(std::string("USERICONINF['.get'].") + field + "(" + self + ")"), invalid) << self;
      EXPECT_EQ(run(std::string("USERICONINF['.set'].") + field + "(" + self + ", 1)"), invalid) << self;
    }
  }
}

TEST_F(BindFrame, ScriptOwnedRecordsAreCollected) {
  // Under the sanitizer build a record left behind fails the test as a leak.
  EXPECT_EQ(run("for i = 1, 200 do local r = _GetUserIconInfo(); local b = _LoadUserIcon('', 1, 1, 1) end "
                "collectgarbage()"),
            "");
  EXPECT_EQ(run("keep = _GetUserIconInfo(); keep_bool = _LoadUserIcon('', 1, 1, 1)"), "");
  // ... and the ones alive when the state closes go with it.
}

TEST_F(BindFrame, ConstantsAndQuietNaN) {
  const std::pair<const char*, double> constants[] = {
      {"EFFTEST_H", 1},  {"EFFRSL_NONE", 0}, {"EFFRSL_MENU", 1},   {"EFFRSL_EVENT", 2},
      {"EFFRSL_DEBUG", 99}, {"TAG_Map", -1}, {"TAG_Player", -10}, {"TAG_Camera", -20},
  };
  for (const auto& [name, value] : constants) EXPECT_EQ(number(name), value) << name;
  EXPECT_EQ(eval("QuietNaN ~= QuietNaN"), "true");
  EXPECT_EQ(eval("type(QuietNaN)"), "number");
  lua_getglobal(L, "QuietNaN");
  EXPECT_EQ(std::bit_cast<std::uint64_t>(static_cast<double>(lua_tonumber(L, -1))), 0x7FF8000000000000u);
  lua_pop(L, 1);
}

// Every registered function called with one argument too many: the error
// names the function, the surplus index and the expected "[no object]". This
// catches wrong names, wrong arities and missing surplus tests at once.
using Registration = scripttest::LuaFixture;

TEST_F(Registration, EveryBindingRejectsOneSurplusArgument) {
  int swept = 0;
  for (const Family* family : families()) {
    for (const Binding& b : family->items) {
      if (!b.fn || !b.samples) continue;
      lua_pushcfunction(L, b.fn);
      const int n = b.samples(L);
      lua_pushnumber(L, 1);
      ASSERT_NE(lua_pcall(L, n + 1, 0, 0), 0) << b.name;
      EXPECT_EQ(scripttest::strip_position(lua_tostring(L, -1)), arg_error(b.name, n + 1, "number", "[no object]"))
          << family->name;
      lua_pop(L, 1);
      ++swept;
    }
  }
  EXPECT_GT(swept, 0);
  // The arguments alone pass: nothing was refused before the surplus one.
  EXPECT_TRUE(ports.user_icon.calls.empty());
}

// The manifest: "[family]" lines, then one name per line; '#' starts a
// comment.
std::vector<std::pair<std::string, std::vector<std::string>>> read_manifest() {
  std::ifstream in(testsupport::source_path("fixtures/bindings.manifest"));
  std::vector<std::pair<std::string, std::vector<std::string>>> sections;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      sections.push_back({line.substr(1, line.size() - 2), {}});
    } else if (!sections.empty()) {
      sections.back().second.push_back(line);
    }
  }
  return sections;
}

std::set<std::string> table_keys(lua_State* L, int index) {
  std::set<std::string> keys;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    lua_pop(L, 1);
    if (lua_type(L, -1) == LUA_TSTRING) keys.insert(lua_tostring(L, -1));
  }
  return keys;
}

TEST_F(Registration, RegisteredNamesMatchTheManifestFamilyByFamily) {
  const auto manifest = read_manifest();
  ASSERT_FALSE(manifest.empty());
  std::map<std::string, std::vector<std::string>> sections(manifest.begin(), manifest.end());

  // The registrar's list, in order, grouped by family.
  std::vector<std::pair<std::string, std::vector<std::string>>> registered;
  for (const Registered& r : registered_bindings()) {
    if (registered.empty() || registered.back().first != r.family) registered.push_back({r.family, {}});
    registered.back().second.push_back(r.name);
  }
  std::vector<std::pair<std::string, std::vector<std::string>>> expected;
  for (const auto& section : manifest)
    // The utility globals come from the battle (checked by its tests).
    if (section.first != "bit32" && section.first != "flag32" && section.first != "utility globals")
      expected.push_back(section);
  EXPECT_EQ(registered, expected);
  EXPECT_TRUE(duplicate_bindings().empty());

  // The bit library tables hold exactly their functions.
  for (const char* library : {"bit32", "flag32"}) {
    lua_getglobal(L, library);
    ASSERT_TRUE(lua_istable(L, -1)) << library;
    const std::set<std::string> keys = table_keys(L, lua_gettop(L));
    lua_pop(L, 1);
    const auto& names = sections[library];
    EXPECT_EQ(keys, std::set<std::string>(names.begin(), names.end())) << library;
  }

  // The globals: what this state has beyond a state with the standard
  // libraries, "print" and "coroutine_resume" is the manifest's names, the
  // bit tables and tolua++'s own "tolua" and ".get" (the getters of the
  // global module's variables).
  lua_State* bare = luaL_newstate();
  luaL_openlibs(bare);
  std::set<std::string> base = table_keys(bare, LUA_GLOBALSINDEX);
  lua_close(bare);
  base.insert({"print", "coroutine_resume"});
  std::set<std::string> added;
  for (const std::string& k : table_keys(L, LUA_GLOBALSINDEX))
    if (!base.count(k)) added.insert(k);
  lua_getglobal(L, ".get");
  ASSERT_TRUE(lua_istable(L, -1));
  for (const std::string& k : table_keys(L, lua_gettop(L))) added.insert(k);
  lua_pop(L, 1);

  std::set<std::string> want{"bit32", "flag32", "tolua", ".get", "_varune::bind_to_global_for_lua"};
  for (const auto& section : expected) want.insert(section.second.begin(), section.second.end());
  EXPECT_EQ(added, want);
}

TEST_F(Registration, StubsLogOnceAndGiveNeutralResults) {
  install_script_ports({});
  EXPECT_EQ(eval("_GetUserIconPath()"), "");
  EXPECT_EQ(eval("_GetUserIconPath()"), "");
  EXPECT_EQ(eval("_GetUserIconInfo().size"), "16");
  EXPECT_EQ(run("_RedefinitionMemoryVar('MazeID'); _RedefinitionMemoryVar('*')"), "");
  const std::string text = log.utf8();
  auto count = [&](const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("script stub: user_icon_path\r\n"), 1);
  EXPECT_EQ(count("script stub: user_icon_info\r\n"), 1);
  EXPECT_EQ(count("script stub: redefine_memory_var\r\n"), 1);
  EXPECT_EQ(count("script stub: "), 3);
}

// The user icon functions.
class UserIconFunctions : public scripttest::LuaFixture {
 protected:
  // The int32 held by the BOOL that a chunk returns.
  std::int32_t bool_result(const std::string& chunk) {
    std::int32_t v = -12345;
    if (luaL_dostring(L, ("return " + chunk).c_str()) == 0 && lua_isuserdata(L, -1))
      v = *static_cast<std::int32_t*>(tolua_tousertype(L, -1, nullptr));
    lua_settop(L, 0);
    return v;
  }
  testsupport::TempDir dir;
};

TEST_F(UserIconFunctions, LoadResolvesUnderBmpAndNoNameReleases) {
  testsupport::ScopedEnv program("VARUNE_PROGRAM_DIR", dir.path().string());
  dir.write("bmp/icons.png", "x");
  ports.user_icon.load_result = 1;
  EXPECT_EQ(bool_result("_LoadUserIcon('icons', 16, 8, 32)"), 1);
  EXPECT_EQ(bool_result("_LoadUserIcon('', 1, 2, 3)"), 0);
  EXPECT_EQ(bool_result("_LoadUserIcon(nil, 1, 2, 3)"), 0);
  const std::string png = (dir.path() / "bmp/icons.png").string();
  const std::vector<Call> want{{"load_user_icon", {png, "16", "8", "32"}},
                               {"release_user_icon", {}},
                               {"release_user_icon", {}}};
  EXPECT_EQ(ports.user_icon.calls, want);
}

TEST_F(UserIconFunctions, NamesThatLeaveTheFolderAreRefused) {
  for (const char* name : {"..\\\\secret", "a/../../b", "/etc/passwd", "\\\\share", "c:\\\\x"}) {
    EXPECT_EQ(bool_result(std::string("_LoadUserIcon('") + name + "', 1, 1, 1)"), 0) << name;
  }
  EXPECT_TRUE(ports.user_icon.calls.empty());
  EXPECT_TRUE(log.contains("Warning: File path refused."));
}

TEST_F(UserIconFunctions, PathAndInfoComeFromTheIcon) {
  ports.user_icon.path = "bmp/icons.png";
  EXPECT_EQ(eval("_GetUserIconPath()"), "bmp/icons.png");
  EXPECT_EQ(run("_ReleaseUserIcon()"), "");
  EXPECT_EQ(ports.user_icon.calls.back(), (Call{"release_user_icon", {}}));
}

}  // namespace

namespace VARUNE_TEST_NS {

int dummy_function(lua_State*) { return 0; }

TEST_F(Registration, ANameGivenTwiceIsLoggedAndNotWrittenAgain) {
  lua_getglobal(L, "GetVar");
  const void* before = lua_topointer(L, -1);
  lua_pop(L, 1);
  const std::size_t registered = registered_bindings().size();
  Registrar r(L);
  r.begin_family("late family");
  r.function("GetVar", &dummy_function);
  ASSERT_EQ(duplicate_bindings().size(), 1u);
  EXPECT_EQ(duplicate_bindings()[0].name, "GetVar");
  EXPECT_EQ(registered_bindings().size(), registered);
  lua_getglobal(L, "GetVar");
  EXPECT_EQ(lua_topointer(L, -1), before);
  lua_pop(L, 1);
  EXPECT_TRUE(log.contains("'GetVar' is registered twice (late family)"));
}

}  // namespace

#pragma once
// The fixture of the script-function tests: a fresh script state with every
// library and binding, recording ports, empty variable stores and a
// capturing log.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "script/LuaScript.h"
#include "script/bind/ports.h"
#include "script/story_backlog.h"
#include "script/story_layout.h"
#include "script/story_reveal.h"
#include "script/story_state.h"
#include "tests/script/recording_ports.h"
#include "tests/support/log_capture.h"

namespace scripttest {

// The text after Lua's "chunk:line: " position prefix, when there is one.
inline std::string strip_position(std::string text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return text;
  std::size_t i = colon + 1;
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return text;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  if (text.compare(i, 2, ": ") != 0) return text;
  return text.substr(i + 2);
}

// tolua++'s argument error of a binding.
inline std::string arg_error(const std::string& name, int n, const std::string& given, const std::string& expected) {
  return "error in function '" + name + "'.\n     argument #" + std::to_string(n) + " is '" + given + "'; '" +
         expected + "' expected.\n";
}

// Over another fixture (Base) when a test needs its set-up too; the base's
// SetUp runs first.
template <class Base = ::testing::Test>
class BasicLuaFixture : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    varune::story::variables() = {};
    varune::story::story() = {};
    varune::story::reveal().clear();
    for (int w : {0, 1}) varune::story::page_text(w) = {};
    varune::story::get_backlog().reset();
    varune::bind::reset_stub_log();
    previous_ports_ = varune::bind::install_script_ports(ports.table());
    create_script_stack();
    open_script_libraries();
    L = script_stack()->state;
    ASSERT_NE(L, nullptr);
  }
  void TearDown() override {
    destroy_script_stack();
    varune::bind::install_script_ports(previous_ports_);
    Base::TearDown();
  }

  // Runs a chunk named "chunk": "" when it succeeded, else the error text
  // without its position prefix.
  std::string run(const std::string& chunk) {
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=chunk") == 0 && lua_pcall(L, 0, 0, 0) == 0) return "";
    std::string e = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
    lua_pop(L, 1);
    return strip_position(e);
  }
  // tostring of an expression, or "error: <text>".
  std::string eval(const std::string& expression) {
    const std::string chunk = "return tostring(" + expression + ")";
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=chunk") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
      std::string e = lua_tostring(L, -1);
      lua_pop(L, 1);
      return "error: " + strip_position(e);
    }
    std::string v = lua_tostring(L, -1);
    lua_pop(L, 1);
    return v;
  }
  // The number an expression gives (NaN when it fails or is no number).
  double number(const std::string& expression) {
    const std::string chunk = "return " + expression;
    double v = std::numeric_limits<double>::quiet_NaN();
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=chunk") == 0 && lua_pcall(L, 0, 1, 0) == 0 &&
        lua_type(L, -1) == LUA_TNUMBER)
      v = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return v;
  }
  // Expects `call` (e.g. "GetVar('a', 'b')") to fail on argument n.
  void expect_arg_error(const std::string& call, int n, const std::string& given, const std::string& expected) {
    const std::string name = call.substr(0, call.find('('));
    EXPECT_EQ(run(call), arg_error(name, n, given, expected)) << call;
  }

  RecordingPorts ports;
  testsupport::LogCapture log;
  lua_State* L = nullptr;

 private:
  varune::bind::ScriptPorts previous_ports_;
};

class LuaFixture : public BasicLuaFixture<> {};

// The story scene's skip switch as system flags 14 and 23 reach it: a
// stand-in that turns the switch over (without the unread-page rule) and
// counts the turns; the hooks it replaced come back at the end.
class skip_switch_stand_in_t {
 public:
  skip_switch_stand_in_t() {
    varune::story::system_flag_hooks().toggle_skip = [this] {
      ++turns;
      varune::story::story_t& s = varune::story::story();
      s.skip_mode = !s.skip_mode;
      s.skip_active = s.skip_mode;
      s.system_flags[14] = s.skip_mode ? 1 : 0;
    };
  }
  ~skip_switch_stand_in_t() { varune::story::system_flag_hooks() = saved_; }
  skip_switch_stand_in_t(const skip_switch_stand_in_t&) = delete;
  skip_switch_stand_in_t& operator=(const skip_switch_stand_in_t&) = delete;

  int turns = 0;

 private:
  varune::story::system_flag_hooks_t saved_ = varune::story::system_flag_hooks();
};

}  // namespace scripttest

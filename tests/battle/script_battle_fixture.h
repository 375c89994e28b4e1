#pragma once
// A floor test with a Lua state whose battle script functions are
// registered and the recording presentation installed: the set-up of every
// test that drives a battle through its script functions.

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "battle/scene/lifecycle.h"
#include "battle/script/script_port.h"
#include "battle/main/set_up.h"
#include "script/LuaScript.h"
#include "script/bind/ports.h"
#include "tests/battle/floor_fixture.h"
#include "tests/support/battle_shell.h"
#include "tests/support/port_fakes.h"
#include "tests/support/rec_presentation.h"

namespace floortest {

class ScriptBattleTest : public FloorTest {
 protected:
  void SetUp() override {
    FloorTest::SetUp();
    varune::Interface::install_presentation_maker(testsupport::rec_presentation_t::maker(&rec));
    previous_ports_ = varune::bind::script_ports();
    create_script_stack();
    open_script_libraries();
    L = script_stack()->state;
    varune::battle::install_script_port();
  }
  void TearDown() override {
    varune::battle::do_BTL_Release();
    destroy_script_stack();
    varune::bind::install_script_ports(previous_ports_);
    varune::Interface::install_presentation_maker(nullptr);
    FloorTest::TearDown();
  }
  // Runs a chunk: "" or the error message as Lua gives it.
  std::string run_chunk(const std::string& chunk) {
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=chunk") == 0 && lua_pcall(L, 0, 0, 0) == 0) return "";
    std::string e = lua_tostring(L, -1);
    lua_pop(L, 1);
    return e;
  }

  testsupport::battle_shell_t shell;
  testsupport::ports_t ports;
  testsupport::rec_presentation_t* rec = nullptr;
  lua_State* L = nullptr;
  varune::bind::ScriptPorts previous_ports_;
};

}  // namespace floortest

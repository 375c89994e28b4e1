#pragma once
// The entry fixture with a battle of the battle process and a script state
// whose battle functions reach it.
#include <lua.hpp>

#include <string>
#include <vector>

#include "battle/scene/lifecycle.h"
#include "battle/script/script_port.h"
#include "battle/main/set_up.h"
#include "script/bind/ports.h"
#include "script/bind/utility_globals.h"
#include "script/LuaScript.h"
#include "tests/battle/entry_fixture.h"
#include "tests/support/log_capture.h"

namespace entrytest {

class EntryBattleTest : public EntryTest {
 protected:
  void SetUp() override {
    EntryTest::SetUp();
    previous_ = varune::bind::script_ports();
    vb::install_script_port();  // with the utility globals, before the state opens
    create_script_stack();
    open_script_libraries();
    L = script_stack()->state;
  }
  void TearDown() override {
    system.reset();
    vb::do_BTL_Release();
    destroy_script_stack();
    varune::bind::install_script_ports(previous_);
    varune::bind::set_utility_globals({});
    EntryTest::TearDown();
  }
  // A battle with its floor; its system is `system`.
  vb::system_t& battle(const std::vector<std::string>& floor) {
    vb::do_BTL_Initialize(true, false);
    vb::system_t& s = *vb::current_system();
    s.stratum = std::make_shared<varune::stratum::floor_holder_t>();
    EXPECT_TRUE(s.stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0, testsupport::ascii_floor(floor)));
    world.system = &s;
    system = std::shared_ptr<vb::system_t>(std::shared_ptr<void>{}, &s);  // not owned: the battle keeps it
    return s;
  }
  lua_State* state() { return L; }
  std::string run(const std::string& code) {
    lua_State* s = state();
    if (luaL_dostring(s, code.c_str()) != 0) {
      std::string e = lua_tostring(s, -1);
      lua_pop(s, 1);
      return "error: " + e;
    }
    std::string out;
    for (int i = 1; i <= lua_gettop(s); ++i) {
      if (i > 1) out += ",";
      lua_getglobal(s, "tostring");
      lua_pushvalue(s, i);
      lua_call(s, 1, 1);
      out += lua_tostring(s, -1);
      lua_pop(s, 1);
    }
    lua_settop(s, 0);
    return out;
  }
  std::vector<std::int32_t> lower_rows() const {
    std::vector<std::int32_t> rows;
    for (const auto& r : ports.factory->lower_requests) rows.push_back(r.row->id());
    return rows;
  }

  lua_State* L = nullptr;
  varune::bind::ScriptPorts previous_;
  testsupport::LogCapture log;
};

}  // namespace entrytest

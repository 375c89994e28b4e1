// A scripted battle with the presentation maker the program installs.
#include <gtest/gtest.h>

#include <lua.hpp>
#include <set>
#include <sstream>
#include <string>

#include "battle/lifecycle.h"
#include "battle/ports/not_built.h"
#include "battle/script_port.h"
#include "battle/system.h"
#include "interface/core/implement.h"
#include "script/LuaScript.h"
#include "script/bind/ports.h"
#include "tests/battle/floor_fixture.h"
#include "tests/support/battle_shell.h"
#include "tests/support/battle_world.h"
#include "tests/support/log_capture.h"
#include "tests/support/port_fakes.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace vi = varune::Interface;

class PresentedBattle : public floortest::FloorTest {
 protected:
  void SetUp() override {
    FloorTest::SetUp();
    vi::install_presentation_maker(vi::make_battle_presentation);
    previous_ports_ = varune::bind::script_ports();
    create_script_stack();
    open_script_libraries();
    L = script_stack()->state;
    vb::install_script_port();
  }
  void TearDown() override {
    vb::do_BTL_Release();
    destroy_script_stack();
    varune::bind::install_script_ports(previous_ports_);
    vi::install_presentation_maker(nullptr);
    FloorTest::TearDown();
  }
  std::string run(const std::string& chunk) {
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=chunk") == 0 && lua_pcall(L, 0, 0, 0) == 0) return "";
    std::string e = lua_tostring(L, -1);
    lua_pop(L, 1);
    return e;
  }

  testsupport::battle_shell_t shell;
  testsupport::ports_t ports;
  testsupport::battle_world_t world;
  lua_State* L = nullptr;
  varune::bind::ScriptPorts previous_ports_;
};

TEST_F(PresentedBattle, TheBattleHoldsARealCoreThatDrainsAndFires) {
  vb::forget_not_built_yet();
  testsupport::LogCapture log;
  ASSERT_EQ(run("_BTL_Initialize(false)"), "");
  vb::system_t* system = vb::current_system();
  ASSERT_NE(system, nullptr);
  auto* core = dynamic_cast<vi::implement_t*>(system->interface.get());
  ASSERT_NE(core, nullptr) << "the installed maker made the real core";
  EXPECT_EQ(core->scene, system);
  EXPECT_EQ(core->scene_core, static_cast<varune::core::core_t*>(system));
  EXPECT_EQ(core->script_queue, &system->requests);
  EXPECT_EQ(core->record.floor, system->stratum.get());

  // The logic waits for container A; the wait_drive fires once it drained.
  int fired = 0;
  core->blocking_node()->push(core->make_wait_time(0.0));
  core->wait_drive([&fired] { ++fired; });
  varune::inputter::state_t step;
  step.running = step.top_running = true;
  step.frame_time = step.advance_time = 1.0 / 60.0;
  system->advance_list.run(step);
  EXPECT_EQ(fired, 0) << "A drained only after the wait_drive looked";
  system->advance_list.run(step);
  EXPECT_EQ(fired, 1);

  ASSERT_EQ(run("assert(_BTL_InitFloor(1201, 1, 5, false)) assert(_BTL_LoadStratum(false)) BTL_Initialized() "
                "assert(_BTL_Run()) _BTL_Release()"),
            "");
  EXPECT_EQ(vb::current_system(), nullptr);
  // The log names only operations still to come.
  const std::set<std::string> built{"make_presentation", "main_node", "blocking_node", "wait_drive", "find_actor",
                                    "make_wait_time", "make_wait_watch", "odd_watch", "make_waits_watch",
                                    "make_wait_adv", "make_callback", "make_callback_copy",
                                    "make_release_all_callback", "sound", "call", "script_request",
                                    "block_fast_forward", "make_fast_forward_blocker", "watch_chain"};
  std::istringstream lines(log.utf8());
  std::string line;
  const std::string prefix = "not built yet: interface_t::";
  while (std::getline(lines, line)) {
    const std::size_t at = line.find(prefix);
    if (at == std::string::npos) continue;
    std::string operation = line.substr(at + prefix.size());
    while (!operation.empty() && (operation.back() == '\r' || operation.back() == ' ')) operation.pop_back();
    EXPECT_EQ(built.count(operation), 0u) << operation;
  }
}

}  // namespace VARUNE_TEST_NS

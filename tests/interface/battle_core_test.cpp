// A scripted battle with the presentation maker the program installs.
#include <gtest/gtest.h>

#include <lua.hpp>
#include <set>
#include <sstream>
#include <string>

#include "battle/scene/lifecycle.h"
#include "battle/ports/not_built.h"
#include "battle/script/script_port.h"
#include "battle/scene/system.h"
#include "interface/core/implement.h"
#include "render/field/field_model.h"
#include "render/field_port_registration.h"
#include "render/render_state.h"
#include "script/LuaScript.h"
#include "script/bind/ports.h"
#include "tests/battle/floor_fixture.h"
#include "tests/support/battle_shell.h"
#include "tests/support/battle_world.h"
#include "tests/support/log_capture.h"
#include "tests/support/port_fakes.h"
#include "vlib/field_port.h"
#include "vlib/holder_3d.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace vi = varune::Interface;

// Runs scripted battles with the real presentation core in place, to show that the installed
// maker, the script port and the battle system fit together. A test drives the battle in two ways:
// Lua chunks go through run, which returns the error text, and hand-made input steps go through
// the system's advance list, where the core's queued nodes and wait drives do their work. Script
// ports, the presentation maker and the field port are process-wide, so they are saved or cleared
// round each test.
class PresentedBattle : public floortest::FloorTest {
 protected:
  // The maker must be installed before a script starts a battle, since the battle asks it for its
  // core. The old ports are copied before install_script_port replaces them.
  void SetUp() override {
    FloorTest::SetUp();
    vi::install_presentation_maker(vi::make_battle_presentation);
    previous_ports_ = varune::bind::script_ports();
    create_script_stack();
    open_script_libraries();
    L = script_stack()->state;
    vb::install_script_port();
  }
  // The battle is released while the script state still exists, and also when a test has already
  // released it. The saved ports come back only after the script stack is gone.
  void TearDown() override {
    vb::do_BTL_Release();
    destroy_script_stack();
    varune::bind::install_script_ports(previous_ports_);
    vi::install_presentation_maker(nullptr);
    FloorTest::TearDown();
  }
  // An empty result means success. A chunk that fails to load and one that fails while running
  // both leave one error value on the Lua stack, so the same lines read and pop it and the stack
  // stays balanced for the next call.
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
  // The ports found at setup, copied by value so that installing new ones can't change them.
  varune::bind::ScriptPorts previous_ports_;
};

TEST_F(PresentedBattle, TheBattleHoldsARealCoreThatDrainsAndFires) {
  vb::forget_not_built_yet();
  // The capture must be alive before the battle starts, because the end of the test searches
  // everything logged from here on.
  testsupport::LogCapture log;
  ASSERT_EQ(run("_BTL_Initialize(false)"), "");
  vb::system_t* system = vb::current_system();
  ASSERT_NE(system, nullptr);
  auto* core = dynamic_cast<vi::implement_t*>(system->interface.get());
  ASSERT_NE(core, nullptr) << "the installed maker made the real core";
  EXPECT_EQ(core->scene, system);
  // The system is cast to its core_t base first, so the comparison uses the address of that base
  // and not that of the whole object.
  EXPECT_EQ(core->scene_core, static_cast<varune::core::core_t*>(system));
  EXPECT_EQ(core->script_queue, &system->requests);
  EXPECT_EQ(core->record.floor, system->stratum.get());

  // The logic waits for container A; the wait_drive fires once it drained.
  int fired = 0;
  core->blocking_node()->push(core->make_wait_time(0.0));
  core->wait_drive([&fired] { ++fired; });
  varune::inputter::state_t step;
  // Both flags are set so that the step counts as running for the queue and for the drive. A step
  // with either one missing might leave them waiting.
  step.running = step.top_running = true;
  step.frame_time = step.advance_time = 1.0 / 60.0;
  // The drive looks at container A before the zero-length wait has left it, so it can fire on the
  // second run at the earliest. A count of 1 after that run also shows that it didn't fire twice.
  system->advance_list.run(step);
  EXPECT_EQ(fired, 0) << "A drained only after the wait_drive looked";
  system->advance_list.run(step);
  EXPECT_EQ(fired, 1);

  // A whole floor's life in one chunk: set up, load, run, release. A failed assert inside it comes
  // back as error text and breaks the comparison with the empty string.
  ASSERT_EQ(run("assert(_BTL_InitFloor(1201, 1, 5, false)) assert(_BTL_LoadStratum(false)) BTL_Initialized() "
                "assert(_BTL_Run()) _BTL_Release()"),
            "");
  EXPECT_EQ(vb::current_system(), nullptr);
  // The log names only operations still to come.
  const std::set<std::string> built{"make_presentation", "main_node", "blocking_node", "wait_drive", "find_actor",
                                    "make_wait_time", "make_wait_watch", "odd_watch", "make_waits_watch",
                                    "make_wait_adv", "make_callback", "make_callback_copy",
                                    "make_release_all_callback", "sound", "call", "script_request",
                                    "block_fast_forward", "make_fast_forward_blocker", "watch_chain",
                                    "actor_is_shown", "add_actor", "add_marker_hold", "add_radar_hold",
                                    "append_backup_resources", "begin_hug", "blur", "camera_look_at_rect",
                                    "change_appearance", "change_shown_name", "crossfade_kind", "crossfade_motion",
                                    "dead", "defer_markers", "drop", "dynamic", "end_hug", "erase_puff", "face",
                                    "fade_back", "fade_to", "flash_mp_pip", "fly", "freeze_footer_gauges", "hiscale",
                                    "hold_attachment", "hud_token", "ignite", "invert_color_off", "is_fading",
                                    "join_after_unit_list_main", "keep", "launch", "list_markers", "make_radar",
                                    "move2", "mp_gain_callback", "music", "place_at_cell", "place_at_cell_height",
                                    "place_at_point", "play_motion", "play_motion_for", "pop_exclamation",
                                    "pop_item", "popup_kotodama", "popup_sprite", "popup_youkon", "post_log",
                                    "prepare_actor", "preroll_auras", "project_to_screen", "recipro", "rehug",
                                    "relocate_valets", "remove_actor", "reset_markers", "reset_pings",
                                    "reveal_markers", "run", "scale", "set_aura", "set_darkness", "set_dp",
                                    "set_face", "set_footer", "set_footer_hp", "set_footer_text", "set_height",
                                    "set_hp", "set_level", "set_linked_valet_hp", "set_linked_valet_level",
                                    "set_loss", "set_miasma", "set_mp", "set_reveal_flags", "set_status", "set_tp",
                                    "set_valet_hp", "set_valet_level", "setup_cockpit", "show", "show_alert",
                                    "show_anacoustic", "show_caption", "show_caption2", "show_log", "show_scope",
                                    "speak", "speak_list", "speak_voices", "step", "step_held", "step_hit",
                                    "step_out", "stepback", "stop_crossfade", "subside", "swap", "the_world",
                                    "time_alpha", "toss", "touch_radar", "unit_wait", "update_valet", "warp"};
  std::istringstream lines(log.utf8());
  std::string line;
  const std::string prefix = "not built yet: interface_t::";
  while (std::getline(lines, line)) {
    // The prefix may stand anywhere in a line, since a log line can carry other text before it.
    const std::size_t at = line.find(prefix);
    if (at == std::string::npos) continue;
    // What follows the prefix is the operation's name. Trailing carriage returns and blanks are
    // cut off, because the set lookup needs an exact match.
    std::string operation = line.substr(at + prefix.size());
    while (!operation.empty() && (operation.back() == '\r' || operation.back() == ' ')) operation.pop_back();
    EXPECT_EQ(built.count(operation), 0u) << operation;
  }
}

// A time stop turns the floor's colours as well as the units': the field's
// models draw inverted while the stop lives, and the next field, or the end
// of the battle, unhooks them.
TEST_F(PresentedBattle, ATimeStopInvertsTheFieldModels) {
  // Copied by value, because registering the real port overwrites the global one. The last line of
  // the test puts this copy back.
  const varune::graphic::field_port_t saved = varune::graphic::field_port();
  RegisterFieldPort();
  ASSERT_EQ(run("_BTL_Initialize(false)"), "");
  vb::system_t* system = vb::current_system();
  ASSERT_NE(system, nullptr);
  auto* core = dynamic_cast<vi::implement_t*>(system->interface.get());
  ASSERT_NE(core, nullptr);
  // The test keeps its own reference to the end, so it can still read the model's hook after the
  // field or the battle that used it is gone.
  CModel* floor_model = new CModel;
  ASSERT_TRUE(system->load_field([floor_model](varune::core::field_work_t& work) {
    // The field gets a shared handle of its own, separate from the reference that the test
    // releases.
    work.models.push_back(ShareModel(floor_model));
    return true;
  }));
  varune::inputter::state_t step;
  step.running = step.top_running = true;
  step.frame_time = step.advance_time = 1.0 / 60.0;
  // Draws the model in blend class 2: whether its texture was inverted.
  auto drawn_inverted = [floor_model] {
    if (!floor_model->draw_hook) return false;
    floor_model->draw_hook(floor_model, 1, 2, 0, 0, nullptr, floor_model->hook_user);
    const bool inverted = varune::graphic::shader_path_flag == 0;
    floor_model->draw_hook(floor_model, 0, 2, 0, 0, nullptr, floor_model->hook_user);
    return inverted;
  };
  EXPECT_FALSE(drawn_inverted());

  // The time stop lasts as long as this handle is held. The node passes it to the callback when
  // the queue runs, so it is still null right after the push.
  std::shared_ptr<const void> stop;
  core->blocking_node()->push(core->the_world([&stop](std::shared_ptr<const void> s) { stop = std::move(s); }));
  system->advance_list.run(step);
  ASSERT_TRUE(stop);
  // The hook is attached in the same step that hands over the handle.
  EXPECT_EQ(floor_model->draw_hook, &InvertTextureHook);
  EXPECT_TRUE(drawn_inverted());
  EXPECT_EQ(varune::graphic::shader_path_flag, 1) << "after the draw the states are back";
  // Dropping the handle is all it takes to end the stop, and no step runs before the next check.
  stop.reset();
  EXPECT_FALSE(drawn_inverted()) << "the stop has ended";

  // A second stop inverts again; a new field unhooks the old model.
  core->blocking_node()->push(core->the_world([&stop](std::shared_ptr<const void> s) { stop = std::move(s); }));
  system->advance_list.run(step);
  EXPECT_TRUE(drawn_inverted());
  // The new field has no models and the second stop is still held, so the hook must go because of
  // the field change and not because the stop ended.
  system->load_field([](varune::core::field_work_t&) { return true; });
  EXPECT_EQ(floor_model->draw_hook, nullptr);
  EXPECT_EQ(floor_model->hook_user, nullptr);

  // A model still hooked when the battle ends loses the hook with the core.
  ASSERT_TRUE(system->load_field([floor_model](varune::core::field_work_t& work) {
    work.models.push_back(ShareModel(floor_model));
    return true;
  }));
  // Ends the stop that outlived the field change, so the next push starts a fresh one on the newly
  // loaded field.
  stop.reset();
  core->blocking_node()->push(core->the_world([&stop](std::shared_ptr<const void> s) { stop = std::move(s); }));
  system->advance_list.run(step);
  ASSERT_EQ(floor_model->draw_hook, &InvertTextureHook);
  // The handle is still held here, so the battle ends in the middle of a stop.
  ASSERT_EQ(run("_BTL_Release()"), "");
  EXPECT_EQ(floor_model->draw_hook, nullptr);
  EXPECT_EQ(floor_model->hook_user, nullptr);
  // The handle is dropped after its core is gone, so its release must not need the battle.
  stop.reset();
  floor_model->Release();
  varune::graphic::field_port() = saved;
}

}  // namespace VARUNE_TEST_NS

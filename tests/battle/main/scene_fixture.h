/*
 * Builds a battle system and one scene directly, without running a script, so that a test can call
 * the scene and read the outcome from rec and ports. SetUp replaces state shared by the whole
 * program, namely the presentation maker, the clock source and the widget query, and clears
 * records and caches. TearDown ends the scene, then drops the system, and only then withdraws
 * those replacements.
 */
#pragma once
// A battle scene over the recording presentation and the port fakes, with
// the clock seam at 5 s and a ready frame: the common set-up of the scene's
// tests.
#include <gtest/gtest.h>

#include <memory>

#include "battle/decision_serial.h"
#include "battle/lifecycle.h"
#include "battle/main/main.h"
#include "battle/ports/facade.h"
#include "battle/ports/widget_stack.h"
#include "battle/system.h"
#include "data/game_record.h"
#include "interface/core/implement.h"
#include "platform/clock.h"
#include "platform/clock_seam.h"
#include "platform/input.h"
#include "platform/process.h"
#include "sys/clock.h"
#include "tests/support/battle_shell.h"
#include "tests/support/battle_world.h"
#include "tests/support/fake_input.h"
#include "tests/support/manual_clock.h"
#include "tests/support/port_fakes.h"
#include "tests/support/rec_presentation.h"
#include "vlib/input_dispatch.h"
#include "vlib/pre_shared.h"

namespace testsupport {

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    varune::battle::test_reset_program_caches();
    varune::data::reset_record_state();
    // The maker must be installed before the system is made: rec is null at first and is filled
    // through the address passed here.
    varune::Interface::install_presentation_maker(
        forward_to_real
            ? rec_presentation_t::forwarding_maker(varune::Interface::make_battle_presentation, &rec)
            : rec_presentation_t::maker(&rec));
    varune::battle::main_test_hooks() = {};
    clock.counter_value = 5000;
    sys::SetClockSource(&clock);
    RestartSecondsForTest();
    system = varune::pre_shared::make_pre_shared<varune::battle::system_t>(false, false);
    world.system = system.get();
    varune::battle::install_widget_top_query([] { return static_cast<const void*>(nullptr); });
    GetFramePressRecord().reset();
    varune::battle::save_pending() = false;
    scene = varune::battle::make_main(*system, system->scene_turn_mark.data());
    system->main = scene;
    // The scene was given this mark's address, and equal values make the turn count as unchanged.
    system->scene_turn_mark = {system->turn_first, system->turn_second};
    // Lies before second 0 of the restarted clock, so no hold is running.
    scene->hold_until = -1.0;
    frame = fake_input_t::ready_frame();
  }
  void TearDown() override {
    // The check lets TearDown run even if SetUp stopped before the scene was made.
    if (scene) scene->suicide();
    scene.reset();
    system.reset();
    varune::battle::install_widget_top_query(nullptr);
    sys::SetClockSource(nullptr);
    RestartSecondsForTest();
    varune::Interface::install_presentation_maker(nullptr);
    varune::data::reset_record_state();
    GetFramePressRecord().reset();
    varune::battle::save_pending() = false;
    varune::battle::test_reset_program_caches();
  }

  battle_shell_t shell;
  ports_t ports;
  battle_world_t world;
  // Set before SetUp: the recording passes every call on to the real
  // presentation core.
  bool forward_to_real = false;
  rec_presentation_t* rec = nullptr;
  manual_clock_t clock;
  std::shared_ptr<varune::battle::system_t> system;
  std::shared_ptr<varune::battle::main_t> scene;
  varune::frame_input_t frame;
};

}  // namespace testsupport

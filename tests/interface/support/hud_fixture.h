#pragma once
// The HUD's test bench: a battle stage with its cockpit, a program folder
// holding the HUD's pictures (simple original shapes), their "btImage" rows,
// the image fonts of "btChCode" and one "btActor" row, a configuration of
// chosen cells, and a device (recording or OpenGL) to draw the stage's draw
// list with.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "interface/core/cockpit.h"
#include "tests/interface/support/battle_stage.h"
#include "tests/widget/device_fixture.h"

namespace testsupport {

// A configuration cell: an integer or a real (absent cells stay null).
struct config_cell_t {
  std::int32_t id;
  std::optional<std::int64_t> integer;
  std::optional<double> real;
};

class HudTest : public widgettest::DeviceTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the configuration store with these cells (the rest null).
  static void LoadConfig(const std::vector<config_cell_t>& cells);
  // The program-wide skill set with this highest cost (empty: no set).
  static void SetHighestSkillCost(std::optional<std::int32_t> cost);

  varune::Interface::cockpit_t& cockpit();
  // Runs the cockpit's setup with the values of the golden pictures.
  void SetupPlayer(int face = 1, int level = 12, double hp = 37, double max_hp = 120, int mp = 3, int max_mp = 8,
                   int tp = 45, int max_tp = 100, int floor_no = 7);
  // One step of 1/60 s (or dt).
  void Step(double dt = 1.0 / 60.0, bool running = true);
  // Prepares and draws the scene's draw list through the screen context.
  void DrawStage();
  // A device of the back end, sized, with the screen values set for it.
  void MakeScreen(sys::gfx::Backend backend, unsigned width, unsigned height);
  // A 1280 x 720 view from eye towards at (y up), field of view 0.8.
  void LookAt(float eye_x, float eye_y, float eye_z, float at_x, float at_y, float at_z);

  std::unique_ptr<battle_stage_t> stage;

 private:
  double screen_scale_ = 1.0;
};

}  // namespace testsupport

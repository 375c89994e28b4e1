// The scene core's two hooks into the shell, as start-up installs them: a
// press of pad button 10 seen by the core's own poll posts the system menu
// command to the main window, and message 0x416 makes every cached sound
// buffer compute its play factor again.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/frame.h"
#include "platform/file_path.h"
#include "sys/message_queue.h"
#include "tests/app/shell_fixture.h"
#include "tests/platform/wave_fixtures.h"
#include "tests/vlib/scene_fixture.h"
#include "vlib/pre_shared.h"
#include "vlib/scene_core.h"
#include "vlib/sound_table.h"

namespace apptest {
namespace VARUNE_TEST_NS {

constexpr double kFrame = 1.0 / 60.0;

// Asks the core for one more step, once: the core polls before it.
class one_more_step_t : public varune::advancer::node_t {
 public:
  explicit one_more_step_t(varune::core::core_t& core) : core_(core) {}
  void advance(const varune::inputter::state_t&) override {
    if (asked_) return;
    asked_ = true;
    core_.step_again = true;
  }

 private:
  varune::core::core_t& core_;
  bool asked_ = false;
};

class SceneCoreHooks : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    InstallFilePathTables();
    varune::sound::clear_cache();
  }
  void TearDown() override {
    varune::sound::clear_cache();
    ShellTest::TearDown();
  }
  // The system menu commands waiting for the main window.
  int PostedSystemMenuCommands() {
    int n = 0;
    sys::MSG msg;
    while (sys::PeekMessage(&msg, nullptr, 0, 0, sys::PM_REMOVE)) {
      if (msg.message == sys::WM_COMMAND && msg.hwnd == window &&
          sys::LOWORD(msg.wParam) == varune::core::kSystemMenuCommand)
        ++n;
    }
    return n;
  }
};

TEST_F(SceneCoreHooks, StartUpsHooksPostTheCommandAndResetTheSoundFactors) {
  scenetest::shell_t shell;  // the core's input and window; its two hooks are replaced below
  InstallSceneCoreHooks();
  auto core = varune::pre_shared::make_pre_shared<scenetest::test_core_t>();
  scenetest::body_t body("Battle", core);
  shell.new_poll();
  body.Update(kFrame);  // the first update runs with no time
  PostedSystemMenuCommands();  // what waited before

  const auto again = std::make_shared<one_more_step_t>(*core);  // the list holds it weakly
  core->advance_list.add(again);
  shell.input.pad_state.js.rgbButtons[9] = 0x80;
  shell.input.previous_pad_state.js.rgbButtons[9] = 0;
  shell.new_poll();
  body.Update(kFrame);
  EXPECT_EQ(PostedSystemMenuCommands(), 1) << "the extra step's poll saw the press";

  // A cached effect whose play factor was worked out.
  const std::filesystem::path file = root.path() / "program" / "sound" / "se009.wav";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << wavefixture::Wav(1, 22050, 16, std::string(200, '\0'));
  const varune::sound::buffer_ptr buffer = varune::sound::get_buffer(varune::sound::kCategoryEffect, "se009", 0);
  ASSERT_TRUE(buffer);
  varune::sound::buffer_factor(*buffer, 0.5f);
  ASSERT_FALSE(std::isnan(buffer->play_factor));
  ASSERT_EQ(buffer->factor_key, 0.5f);
  body.HandleMessage(window, varune::core::kRestoreMessage, 0, 0);
  EXPECT_TRUE(std::isnan(buffer->play_factor)) << "worked out again at its next play";
  EXPECT_EQ(buffer->factor_key, 1.0f);
}

}  // namespace VARUNE_TEST_NS
}  // namespace apptest

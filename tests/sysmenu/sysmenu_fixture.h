#pragma once
// Fixture of the menu-layer tests: a device (recording or OpenGL), the
// shell port's recording fake, the story sound sink, keyboard bytes, and
// everything the layer touches put back afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adv/story_scene.h"
#include "platform/process.h"
#include "platform/shell_settings.h"
#include "sys/main_window.h"
#include "sys/message_queue.h"
#include "sysmenu/host.h"
#include "sysmenu/message_box.h"
#include "sysmenu/shell_port.h"
#include "tests/support/fake_input.h"
#include "tests/widget/device_fixture.h"
#include "vlib/system_menu_port.h"
#include "widget/legacy/menu.h"

namespace sysmenutest {

// Records each call with its arguments; answers `answer` and
// `dialog_result`.
class recording_shell_t : public varune::sysmenu::shell_port_t {
 public:
  int message_box_in_mode(sys::HWND owner, const char* text, const char* caption, unsigned type) override {
    calls.push_back("box " + std::string(owner == sys::MainWindow() ? "main" : "other") + " [" + text + "] [" +
                    caption + "] " + std::to_string(type) + " in stack " +
                    std::to_string(varune::sysmenu::menu_stack().size()));
    return answer;
  }
  std::int32_t enable_dialog_box(bool on) override {
    calls.push_back(on ? "dialog on" : "dialog off");
    return dialog_result;
  }
  sys::Menu* main_menu() override { return menu; }
  std::vector<std::string> calls;
  int answer = 6;
  std::int32_t dialog_result = 0;
  sys::Menu* menu = nullptr;  // the main window's menu
};

class MenuLayerTest : public widgettest::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    for (const char* name : {"se001", "se002", "se003"}) root.write(std::string("program/sound/") + name + ".ogg", "");
    varune::sysmenu::install_shell_port(&shell);
    varune::adv::scene_ports().play_sound = [this](const char* path, std::int32_t, std::uint32_t, float) {
      const std::string p = path;
      const std::size_t slash = p.find_last_of("\\/");
      sounds.push_back(p.substr(slash == std::string::npos ? 0 : slash + 1));
    };
    sys::ResetMessageQueue();
    Quitting = 0;
  }
  void TearDown() override {
    varune::sysmenu::close_all_menus();
    varune::sysmenu::menu_stack().clear();
    varune::sysmenu::install_shell_port(nullptr);
    varune::adv::reset_scene_ports();
    sys::ResetMessageQueue();
    Quitting = 0;
    ScreenScale = 1.0;
    DeviceTest::TearDown();
  }

  // One frame of the host: the keys as they are now, then 1104.
  int Frame(double dt = 1.0 / 60) {
    input.step();
    auto host = varune::sysmenu::toplevel_t::current();
    return host ? host->Update(dt) : -1;
  }
  // A box pushed as its creator does.
  std::shared_ptr<varune::sysmenu::messagebox_t> Box(const char* text, unsigned type, bool group = false) {
    auto box = std::make_shared<varune::sysmenu::messagebox_t>(group, text, "caption", type,
                                                               [this](int r) { answers.push_back(r); });
    varune::sysmenu::push_menu(box);
    return box;
  }
  static bool HostOnStack() {
    const ProcessStack& stack = GetProcessStack();
    return FindProcess("SystemMenu") != stack.begin();
  }

  recording_shell_t shell;
  testsupport::fake_input_t input;
  std::vector<std::string> sounds;
  std::vector<int> answers;
};

}  // namespace sysmenutest

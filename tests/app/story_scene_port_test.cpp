// The shell's side of the story scene: the runner's screens become the
// scene's, and the scene reaches the system menus through the shell's
// system menu service; the story service answers from the story state.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "adv/script_process.h"
#include "adv/story_scene.h"
#include "app/dialog_mode.h"
#include "app/services.h"
#include "platform/process.h"
#include "platform/shell_settings.h"
#include "script/story_hook.h"
#include "script/story_state.h"
#include "sys/dialog.h"
#include "sys/message_queue.h"
#include "sysmenu/message_box.h"
#include "sysmenu/shell_port.h"
#include "tests/support/log_capture.h"
#include "vlib/input_info.h"
#include "vlib/script_host_port.h"
#include "vlib/system_menu_port.h"

namespace VARUNE_TEST_NS {

using namespace varune::app;

class Menus : public SystemMenuService {
 public:
  bool page_open() override { return page; }
  bool box_open() override { return box; }
  bool save_load_menu_open() override { return save_load; }
  void run_slot_command(unsigned command, int mode, int flag) override {
    commands.push_back({command, mode, flag});
  }
  bool page = false, box = false, save_load = false;
  std::vector<std::tuple<unsigned, int, int>> commands;
};

TEST(StoryScenePort, TheShellInstallsTheStoryScreenAndItsSystemMenuPort) {
  Menus menus;
  services().system_menu = &menus;
  InstallStoryScene();
  ASSERT_EQ(story_event_hook(nullptr, 4, 1, 0), 1);
  EXPECT_NE(dynamic_cast<CScriptProcess*>(GetTopProcess()), nullptr);
  ASSERT_EQ(story_event_hook(nullptr, 5, 0, 0), 1);
  EXPECT_TRUE(GetProcessStack().empty());

  varune::adv::system_menu_port_t& port = *varune::adv::scene_ports().system_menu;
  EXPECT_FALSE(port.is_open());
  for (bool* open : {&menus.page, &menus.box, &menus.save_load}) {
    *open = true;
    EXPECT_TRUE(port.is_open());
    *open = false;
  }
  // The story's quick buttons make the window's quick commands: save at
  // once, load after a question, neither with a notice.
  port.run_command(varune::adv::system_menu_port_t::kQuickSave, -1);
  port.run_command(varune::adv::system_menu_port_t::kQuickLoad, -1);
  EXPECT_EQ(menus.commands, (std::vector<std::tuple<unsigned, int, int>>{{40400u, -1, -1}, {40200u, 1, -1}}));

  varune::adv::reset_scene_ports();
  set_story_screen_factory(nullptr);
  ResetServices();
}

TEST(StoryScenePort, TheStoryServiceAnswersFromTheStoryState) {
  varune::story::story() = varune::story::story_t{};
  StoryService& story = *services().story;
  story.set_wheel_value(59);
  EXPECT_EQ(varune::story::story().wheel_accumulator, 59);
  varune::story::set_system_flag(3, true);
  EXPECT_TRUE(story.auto_mode());
  EXPECT_TRUE(story.system_flag(3));
  varune::story::story().skip_mode = true;
  EXPECT_TRUE(story.skip_requested());
  EXPECT_FALSE(story.skip_in_effect()) << "until a frame of the scene puts it in effect";
  varune::story::story() = varune::story::story_t{};
}

// The framework's queued script calls and its skip request read and switch
// the story's own skip and auto modes (window commands 41017 and 41018).
TEST(StoryScenePort, TheFrameworkSeesAndSwitchesTheStorysReadModes) {
  ResetServices();
  varune::story::story() = varune::story::story_t{};
  varune::story::story_t& s = varune::story::story();
  InstallStoryScene();

  s.skip_mode = true;
  EXPECT_TRUE(varune::script_host::fast_forward_choice());
  s.skip_active = true;
  EXPECT_FALSE(varune::input_info::skip_requested(nullptr)) << "no story screen on top";
  ASSERT_EQ(story_event_hook(nullptr, 4, 1, 0), 1);
  EXPECT_TRUE(varune::input_info::skip_requested(nullptr));
  s.skip_active = false;
  EXPECT_FALSE(varune::input_info::skip_requested(nullptr)) << "requested but not in effect";
  s.skip_active = true;

  s.set_auto_mode(true);
  varune::script_host::stop_auto_mode();
  EXPECT_FALSE(s.auto_mode());
  EXPECT_TRUE(s.skip_mode) << "auto mode alone";

  // The toggle switches the choice and the mode off.
  varune::script_host::toggle_fast_forward();
  EXPECT_FALSE(s.skip_mode);
  EXPECT_FALSE(s.skip_active);
  EXPECT_FALSE(varune::input_info::skip_requested(nullptr));
  ASSERT_EQ(story_event_hook(nullptr, 5, 0, 0), 1);

  varune::script_host::port() = varune::script_host::default_port();
  varune::input_info::environment().story_skip = nullptr;
  varune::adv::reset_scene_ports();
  set_story_screen_factory(nullptr);
  ResetServices();
  varune::story::story() = varune::story::story_t{};
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

// While the program quits, a box of the menu layer is the platform's box
// inside dialog-box mode (a nested switch is logged as a warning), answered
// through the menu layer at the next 1110.
TEST(MenuLayerShell, WhileQuittingABoxIsThePlatformBoxInsideDialogMode) {
  ResetServices();
  ResetDialogNesting();
  sys::ResetMessageQueue();
  InstallMenuLayer();
  testsupport::LogCapture log;
  std::vector<std::string> shown;
  sys::SetDialogAnswerer([&](const sys::DialogModel& m) {
    shown.push_back(m.text + " nesting " + std::to_string(DialogNesting()));
    return 7;
  });
  Quitting = 1;
  SetDialogBoxMode(true);  // a dialog is up already
  int answer = 0;
  auto box = std::make_shared<varune::sysmenu::messagebox_t>(false, "Quit?", nullptr, 4, [&](int r) { answer = r; });
  varune::sysmenu::push_menu(box);
  box.reset();
  EXPECT_EQ(shown, std::vector<std::string>{"Quit? nesting 2"});
  EXPECT_TRUE(log.contains("EnableDialogBox(true): warning")) << log.utf8();
  EXPECT_EQ(DialogNesting(), 1);
  EXPECT_TRUE(varune::system_menu::is_open());
  sys::MSG msg{};
  ASSERT_TRUE(sys::PeekMessage(&msg, nullptr, 0, 0, sys::PM_REMOVE));
  auto host = varune::sysmenu::toplevel_t::current();
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->OnMessage(msg.hwnd, msg.message, msg.wParam, msg.lParam), 0);
  host.reset();
  EXPECT_EQ(answer, 7);
  EXPECT_FALSE(varune::system_menu::is_open());
  EXPECT_EQ(varune::sysmenu::toplevel_t::current(), nullptr);

  SetDialogBoxMode(false);
  Quitting = 0;
  sys::SetDialogAnswerer(nullptr);
  varune::sysmenu::install_shell_port(nullptr);
  varune::system_menu::set_open_query(nullptr);
  ResetServices();
}

}  // namespace VARUNE_TEST_NS

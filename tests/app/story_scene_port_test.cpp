// The shell's side of the story scene: the runner's screens become the
// scene's, and the scene reaches the system menus through the shell's
// system menu service; the story service answers from the story state.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "adv/script_process.h"
#include "adv/story_scene.h"
#include "app/services.h"
#include "platform/process.h"
#include "script/story_hook.h"
#include "script/story_state.h"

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
  port.run_command(varune::adv::system_menu_port_t::kQuickSave, -1);
  EXPECT_EQ(menus.commands, (std::vector<std::tuple<unsigned, int, int>>{{40400u, -1, 0}}));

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

}  // namespace VARUNE_TEST_NS

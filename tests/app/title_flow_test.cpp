// The title screen on a running story scene: a choice enters its label
// through the real script runner, ExitTitle and InitTitle from the entered
// script let the title go safely, and the demo's title as a player sees it
// (a golden picture from the OpenGL device, the keyboard's way down the
// menu).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/frame_capture.h"
#include "field/camera.h"
#include "field/efftest.h"
#include "platform/process.h"
#include "render/glyph_raster.h"
#include "script/bind/ports.h"
#include "script/story_state.h"
#include "script/title_state.h"
#include "sys/main_window.h"
#include "sys/message_queue.h"
#include "sysmenu/title/screen.h"
#include "sysmenu/host.h"
#include "sysmenu/saveload.h"
#include "sysmenu/title_port.h"
#include "widget/legacy/balloon.h"
#include "widget/legacy/menu.h"
#include "tests/render/render_files.h"
#include "tests/support/golden_image.h"
#include "tests/support/story_harness.h"
#include "sys/image.h"
#include "sys/input.h"
#include "vlib/input_info.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

namespace tt = varune::sysmenu::title;
namespace fs = std::filesystem;

class TitleFlow : public ::testing::Test {
 protected:
  explicit TitleFlow(testsupport::story_harness_t::device_t device = testsupport::story_harness_t::device_t::recording)
      : h(device) {}
  void SetUp() override {
    ports_ = varune::bind::script_ports();
    varune::bind::install_script_ports(varune::sysmenu::with_title_port(ports_));
    tt::reset_screen();
    varune::title::state() = varune::title::title_state_t{};
    env_ = varune::input_info::environment();
    auto& env = varune::input_info::environment();
    env.pointer = [this](int* x, int* y) {
      *x = h.pointer_x, *y = h.pointer_y;
      return true;
    };
    env.warp_pointer = [this](int x, int y) { h.pointer_x = x, h.pointer_y = y; };
    env.drawing_rect[0] = env.drawing_rect[1] = 0, env.drawing_rect[2] = 1280, env.drawing_rect[3] = 720;
    // Posted messages reach the title at once.
    tt::screen_post_hook() = [](sys::UINT m, sys::WPARAM w, sys::LPARAM l) {
      if (tt::screen().process) tt::screen().process->HandleMessage(nullptr, m, w, l);
    };
  }
  void TearDown() override {
    tt::reset_screen();
    tt::screen_post_hook() = nullptr;
    varune::title::state() = varune::title::title_state_t{};
    varune::input_info::environment() = env_;
    varune::bind::install_script_ports(ports_);
    olvast::FieldCameraInput() = olvast::DefaultFieldCameraInput();
  }
  // The demo's title files and pictures in the program folder.
  void DemoTitleFiles() {
    const fs::path demo = testsupport::source_path("") / "../demo/src/pak";
    fs::create_directories(h.folder.path() / "program/data");
    fs::create_directories(h.folder.path() / "program/bmp/title");
    for (const char* name : {"title_items", "title_anims", "title_names", "title_code", "title_pages"})
      fs::copy_file(demo / "data" / (std::string(name) + ".dat"),
                    h.folder.path() / "program/data" / (std::string(name) + ".dat"));
    for (const auto& e : fs::directory_iterator(demo / "bmp/title"))
      fs::copy_file(e.path(), h.folder.path() / "program/bmp/title" / e.path().filename());
  }
  void Click(int x, int y) {
    h.pointer_x = x, h.pointer_y = y;
    ASSERT_NE(tt::screen().process, nullptr);
    tt::screen().process->HandleMessage(nullptr, sys::WM_MOUSEMOVE, 0, 0);
    tt::screen().process->HandleMessage(nullptr, sys::WM_LBUTTONDOWN, 0, 0);
    tt::screen().process->HandleMessage(nullptr, sys::WM_LBUTTONUP, 0, 0);
  }
  std::string Top() const { return GetTopProcess() ? GetTopProcess()->name() : ""; }

  testsupport::story_harness_t h;
  varune::bind::ScriptPorts ports_;
  varune::input_info::environment_t env_;
};

// The title script: the demo's items, the choice label printing "Result",
// labels that end the title, and one whose jump makes a new title.
constexpr char kTitleScript[] = R"(
story_steps('top', {
  top = { function()
    -- Back from a choice's label the title stands already.
    if title_built then return end
    title_built = true
    LoadTitleScranbleData('title_code')
    LoadTitleNameData('title_names')
    LoadTitleFlagData(990)
    _SetMemory('ev_river')
    SetTitleMode(0)
    SetTitlePage(1)
    InitTitle()
    BeginAddTitleItem()
    print('title: added ' .. tostring(_AddTitleItem('title_items', -1, 'title_anims')))
    EndAddTitleItem()
    _ExecTitle()
  end },
  title_choice = { function() print('title: chose ' .. GetVar('Result')) end, function() return 'r', nil, nil end },
}, function(label)
  if label == 'title_choice' and GetVar('Result') == 102 then
    InitTitle()
    print('title: made anew in the jump')
  elseif label == 'title_choice' and GetVar('Result') == 101 then
    ExitTitle()
  end
end)
)";

TEST_F(TitleFlow, AChoiceEntersItsLabelAndTheTitleSleepsBelow) {
  DemoTitleFiles();
  h.add_script("top", kTitleScript);
  ASSERT_TRUE(h.start("top")) << h.log();
  h.steps(3);
  ASSERT_EQ(Top(), "Title") << h.log();
  EXPECT_EQ(h.lines("title: added"), (std::vector<std::string>{"title: added true"}));
  // 3 menu items, the seen river picture, locks on two others, sky and
  // logo, the buttons of the staff roll and the effect test.
  EXPECT_EQ(tt::title_items().size(), 2u + 3 + 1 + 2 + 1 + 1);
  EXPECT_EQ(tt::screen().cursor.entries().size(), 6u);
  // START (the first menu row) chosen: "Result" at once, the label on the
  // next update, above the title.
  Click(640, 380);
  EXPECT_EQ(varune::story::variables().script.get_int("Result"), 100);
  h.step();
  EXPECT_EQ(h.lines("title: chose"), (std::vector<std::string>{"title: chose 100"})) << h.log();
  EXPECT_EQ(Top(), "Script");
  ASSERT_NE(tt::screen().process, nullptr);
  EXPECT_EQ(varune::title::state().data->selection[tt::kChosen], -1);
  EXPECT_EQ(varune::title::state().data->selection[tt::kLastChosen], 2) << "after the sky and the logo";
  // The label returns: the title is the top screen again and answers.
  h.steps(3);
  EXPECT_EQ(Top(), "Title") << h.log();
}

TEST_F(TitleFlow, ExitTitleAndInitTitleFromTheEnteredScriptLetTheTitleGo) {
  DemoTitleFiles();
  h.add_script("top", kTitleScript);
  ASSERT_TRUE(h.start("top")) << h.log();
  h.steps(3);
  // QUIT's jump makes a new title inside the old one's update: the old
  // process leaves the stack, and the new title's data stays.
  Click(640, 380 + 2 * 72);
  h.step();
  EXPECT_EQ(h.lines("title: made anew"), (std::vector<std::string>{"title: made anew in the jump"})) << h.log();
  EXPECT_EQ(tt::screen().process, nullptr);
  for (CProcess* p : GetProcessStack()) EXPECT_NE(p->name(), "Title");
  EXPECT_TRUE(varune::title::state().data.has_value());
}

TEST_F(TitleFlow, ExitTitleFromTheEnteredScriptEndsTheTitleAtItsNextUpdate) {
  DemoTitleFiles();
  h.add_script("top", kTitleScript);
  ASSERT_TRUE(h.start("top")) << h.log();
  h.steps(3);
  // LOAD's jump asks the title to end; once the label has returned and the
  // title updates again, it draws, captures and goes.
  Click(640, 380 + 72);
  h.steps(5);
  EXPECT_EQ(h.lines("title: chose"), (std::vector<std::string>{"title: chose 101"})) << h.log();
  EXPECT_EQ(tt::screen().process, nullptr) << h.log();
  for (CProcess* p : GetProcessStack()) EXPECT_NE(p->name(), "Title");
  EXPECT_FALSE(varune::title::state().data.has_value());
}

TEST_F(TitleFlow, TheSystemMenuOpensOverTheTitle) {
  DemoTitleFiles();
  h.add_script("top", kTitleScript);
  ASSERT_TRUE(h.start("top")) << h.log();
  h.steps(3);
  ASSERT_TRUE(varune::sysmenu::toggle_system_menu());
  h.steps(3);
  std::string names;
  for (CProcess* p : GetProcessStack()) names += p->name() + (p->active ? "+ " : "- ");
  EXPECT_EQ(Top(), "SystemMenu") << names;
  EXPECT_TRUE(varune::sysmenu::system_menu_is_open()) << names;
  // The menu layer goes before the story's screens do.
  varune::sysmenu::close_all_menus();
  varune::sysmenu::menu_stack().clear();
}

class TitleFlowPixels : public TitleFlow {
 protected:
  TitleFlowPixels() : TitleFlow(testsupport::story_harness_t::device_t::opengl) {}
};

TEST_F(TitleFlowPixels, TheDemoTitleMatchesItsGoldenAndTheKeysWalkItsMenu) {
  DemoTitleFiles();
  h.add_script("top", kTitleScript);
  ASSERT_TRUE(h.start("top")) << h.log();
  h.pointer_x = 10, h.pointer_y = 10;
  h.steps(80);  // the animations end after a second
  ASSERT_EQ(Top(), "Title");
  const std::vector<std::uint32_t> px = testsupport::DrawTopProcessPixels();
  ASSERT_EQ(px.size(), 1280u * 720u);
  EXPECT_TRUE(testsupport::MatchesGolden("data/sysmenu/golden/demo-title", px, 1280, 720, {3, false}));
  // The pointer on START; Down, then Return: LOAD is chosen.
  h.pointer_x = 640, h.pointer_y = 380;
  tt::screen().process->HandleMessage(nullptr, sys::WM_MOUSEMOVE, 0, 0);
  tt::screen().process->HandleMessage(nullptr, sys::WM_KEYDOWN, sys::VK_DOWN, 0);
  EXPECT_EQ(h.pointer_y, 360 + 72 + 56 - 1);
  tt::screen().process->HandleMessage(nullptr, sys::WM_KEYDOWN, sys::VK_RETURN, 0);
  EXPECT_EQ(varune::story::variables().script.get_int("Result"), 101);
}

// The demo's effect test entered from the title's EFFECT TEST button: the
// real scene over the demo stage, the hero walked by the arrow keys.
constexpr char kEffTestTop[] = R"(
story_steps('top', {
  top = { function()
    LoadTitleScranbleData('title_code')
    LoadTitleNameData('title_names')
    SetTitleMode(0)
    SetTitlePage(1)
    InitTitle()
    BeginAddTitleItem()
    _AddTitleItem('title_items', -1, 'title_anims')
    EndAddTitleItem()
    _ExecTitle()
  end },
  efftest = function() return 'e', 'efftest', 'efftest' end,
  title = { function() print('title: back at ' .. GetVar('Result')) end },
})
)";

class EffTestPixels : public TitleFlowPixels {
 protected:
  // The title, then its EFFECT TEST button: the scene is on top.
  void OpenEffTest() {
    DemoTitleFiles();
    const fs::path demo = testsupport::source_path("") / "../demo/src/pak";
    for (const char* folder : {"mesh/field", "sprite/field"}) {
      fs::create_directories(h.folder.path() / "program" / folder);
      for (const auto& e : fs::directory_iterator(demo / folder))
        fs::copy_file(e.path(), h.folder.path() / "program" / folder / e.path().filename());
    }
    fs::copy_file(demo / "script/efftest.scb", h.folder.path() / "program/script/efftest.scb");
    h.add_script("top", kEffTestTop);
    varune::bind::install_script_ports(olvast::WithEffTestPort(varune::bind::script_ports()));
    olvast::FieldCameraInput().cursor = [this](int* x, int* y) {
      *x = h.pointer_x, *y = h.pointer_y;
      return true;
    };
    olvast::FieldCameraInput().client_rect = [](RECT* r) {
      *r = RECT{0, 0, 1280, 720};
      return true;
    };
    ASSERT_TRUE(h.start("top")) << h.log();
    h.steps(80);
    ASSERT_EQ(Top(), "Title") << h.log();
    Click(150, 48);
    EXPECT_EQ(varune::story::variables().script.get_int("Result"), 104);
    h.step();
    ASSERT_EQ(Top(), "EffTest") << h.log();
    EXPECT_EQ(h.lines("demo: effect test"), (std::vector<std::string>{"demo: effect test true"})) << h.log();
    ASSERT_NE(olvast::CurrentEffTest(), nullptr);
  }
  std::shared_ptr<olvast::CObject> Hero() { return olvast::CurrentEffTest()->scene()->player.lock(); }
};

TEST_F(EffTestPixels, TheEffectTestButtonOpensTheSceneWhoseHeroStopsAtTheWall) {
  ASSERT_NO_FATAL_FAILURE(OpenEffTest());
  // Two seconds of the up arrow (away from the camera, whose view is turned
  // from the stage's axes): the hero walks into the back wall, slides along
  // it into the corner and stands 0.1 (the probe's radius) from both walls.
  h.input.key(sys::DIK_UP, true);
  h.steps(120);
  const auto hero = Hero();
  ASSERT_NE(hero, nullptr);
  EXPECT_NEAR(hero->GetPosition()->x, 19.9f, 1e-4f);
  EXPECT_NEAR(hero->GetPosition()->z, 19.9f, 1e-4f);
  const std::vector<std::uint32_t> px = testsupport::DrawTopProcessPixels();
  EXPECT_TRUE(testsupport::MatchesGolden("data/field/golden/efftest_wall", px, 1280, 720));
  h.input.key(sys::DIK_UP, false);
  h.step();
  // A right click ends the test with "Result" 1; the title's label follows.
  h.input.mouse_button(1, true);
  h.step();
  h.input.mouse_button(1, false);
  h.steps(3);
  EXPECT_EQ(h.lines("demo: effect test ended").size(), 1u) << h.log();
  EXPECT_EQ(h.lines("title: back"), (std::vector<std::string>{"title: back at 1"})) << h.log();
  EXPECT_EQ(olvast::CurrentEffTest(), nullptr);
}

// The left arrow walks the hero toward the left wall, which then stands
// between him and the following camera (outside the stage): the wall fades,
// and the hero (where the camera looks, the middle of the picture) shows
// through it. The back wall, not in the way, stays opaque.
TEST_F(EffTestPixels, AWallBetweenTheCameraAndTheHeroFadesSoHeStaysInSight) {
  ASSERT_NO_FATAL_FAILURE(OpenEffTest());
  h.input.key(sys::DIK_LEFT, true);
  h.steps(40);
  h.input.key(sys::DIK_LEFT, false);
  h.steps(30);  // the fade's 0.3 s (down to 0.4) has long passed
  const auto hero = Hero();
  ASSERT_NE(hero, nullptr);
  // A few steps from the wall (right at it, his picture pokes through it).
  EXPECT_LT(hero->GetPosition()->x, -12.0f);
  EXPECT_GT(hero->GetPosition()->x, -18.0f);
  const std::vector<std::uint32_t> px = testsupport::DrawTopProcessPixels();
  ASSERT_EQ(px.size(), 1280u * 720u);
  // The hero's blue shirt through the faded wall's brown: an opaque wall
  // leaves no pixel there bluer than red.
  int blue = 0;
  for (int y = 375; y < 415; ++y) {
    for (int x = 625; x < 655; ++x) {
      const std::uint32_t c = px[static_cast<std::size_t>(y) * 1280 + x];
      const int r = (c >> 16) & 0xFF, b = c & 0xFF;
      blue += b > r + 5;
    }
  }
  EXPECT_GT(blue, 20) << "the hero behind the wall";
  EXPECT_TRUE(testsupport::MatchesGolden("data/field/golden/efftest_left_wall", px, 1280, 720));
}

// F6 over the demo's title: the system menu over the darkened title, as the
// frame draws it (the menus after the screens).
TEST_F(TitleFlowPixels, TheSystemMenuOverTheTitleMatchesItsGolden) {
  DemoTitleFiles();
  // The demo's frame skin, and the glyph rasteriser as start-up starts it:
  // without it no font is made, and the menu measured its texts as empty.
  const fs::path demo = testsupport::source_path("") / "../demo/src/pak/bmp";
  for (const char* name : {"frame0", "frame1", "frame2", "frame3", "frame4", "frame5"})
    fs::copy_file(demo / (std::string(name) + ".png"), h.folder.path() / "program/bmp" / (std::string(name) + ".png"));
  ASSERT_TRUE(GdiplusInit());
  h.add_script("top", kTitleScript);
  ASSERT_TRUE(h.start("top")) << h.log();
  h.pointer_x = 10, h.pointer_y = 10;
  h.steps(80);
  ASSERT_EQ(Top(), "Title");
  ASSERT_TRUE(varune::sysmenu::toggle_system_menu());
  h.steps(3);
  ASSERT_EQ(Top(), "SystemMenu");
  const fs::path shot = h.folder.path() / "menu.png";
  varune::app::CaptureNextFrame(shot.string());
  h.step();
  std::ifstream file(shot, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::uint32_t> px;
  sys::ImageInfo info{};
  ASSERT_TRUE(sys::DecodeImage(data.data(), data.size(), &px, &info)) << h.log();
  EXPECT_TRUE(testsupport::MatchesGolden("data/sysmenu/golden/title-system-menu", px, 1280, 720, {3, false}));
  // Each row's white text lies inside its row, away from its edges: none
  // runs past the row below or, for もどる, past the menu's bottom.
  menu2::CMenu2& menu = varune::sysmenu::menu_stack().front()->menu();
  const int left = static_cast<int>(menu.position[0]), top = static_cast<int>(menu.position[1]);
  const int width = static_cast<int>(menu.size[0]), rows = menu.GetColumnCellCount();
  const int row = static_cast<int>(menu.GetCellSize().second);
  ASSERT_EQ(rows, 7);
  ASSERT_GT(row, 0);
  std::vector<int> lit(static_cast<std::size_t>(rows));
  for (int y = top - row; y < top + (rows + 1) * row; ++y) {
    int white = 0;
    for (int x = left; x < left + width; ++x) {
      const std::uint32_t c = px[static_cast<std::size_t>(y) * 1280 + static_cast<std::size_t>(x)];
      if (((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) > 200 && (c & 0xFF) > 200) ++white;
    }
    if (white == 0) continue;
    EXPECT_GE(y, top + 2) << y;
    EXPECT_LT(y, top + rows * row - 2) << y;
    const int in_row = (y - top) % row;
    EXPECT_TRUE(in_row >= 2 && in_row < row - 2) << "text at " << in_row << " of its row, y " << y;
    if (y >= top) lit[static_cast<std::size_t>(std::min((y - top) / row, rows - 1))] += white;
  }
  // The enabled rows (the screen mode, 環境設定, ゲーム終了, もどる) show text.
  for (int r : {2, 3, 5, 6}) EXPECT_GT(lit[static_cast<std::size_t>(r)], 100) << "row " << r;
  varune::sysmenu::close_all_menus();
  varune::sysmenu::menu_stack().clear();
  testsupport::ReleaseStoryDrawing();
}

// The demo's gallery on its own start script: the river's picture opens the
// memory menu of its parts over the title, which answers below it (the
// unseen meadow refused); the river chosen plays script\ev_river's memory
// above the sleeping title, which answers again once the memory returns.
// The night's picture, of one part, plays its memory at once.
TEST_F(TitleFlow, TheDemoGalleryPlaysAChosenMemory) {
  DemoTitleFiles();
  const fs::path demo = testsupport::source_path("") / "../demo/src/pak";
  for (const auto& e : fs::directory_iterator(demo / "script")) {
    if (e.path().filename() != "_global.scb")
      fs::copy_file(e.path(), h.folder.path() / "program/script" / e.path().filename());
  }
  fs::copy_file(demo / "data/title_balloons.dat", h.folder.path() / "program/data/title_balloons.dat");
  ASSERT_TRUE(GdiplusInit());  // the balloons' font
  ASSERT_TRUE(h.start("top")) << h.log();
  h.steps(80);
  ASSERT_EQ(Top(), "Title") << h.log();
  CProcess* const title = tt::screen().process;
  // The river's picture (the first gallery cell).
  Click(500, 636);
  h.steps(3);
  EXPECT_EQ(h.lines("demo: gallery item"), (std::vector<std::string>{"demo: gallery item 0 (false)"})) << h.log();
  ASSERT_EQ(Top(), "Title");
  EXPECT_EQ(tt::screen().process, title) << "the same title";
  EXPECT_TRUE(title->active && title->visible);
  auto* menu = static_cast<CMenu*>(tt::screen().memory_menu);
  ASSERT_TRUE(menu && CMenu::IsLive(menu)) << h.log();
  ASSERT_EQ(menu->ItemCount(), 2);
  EXPECT_EQ(menu->GetItem(0).colour, 0xFF808080u) << "the meadow was not seen";
  EXPECT_EQ(menu->GetItem(1).colour, 0xFFFFFFFFu);
  EXPECT_EQ(menu->Notify(1, 0), 0);
  EXPECT_EQ(menu->Notify(1, 1), 1);
  h.steps(2);
  EXPECT_EQ(h.lines("demo: memory"), (std::vector<std::string>{"demo: memory part 1", "demo: memory ev_river"}))
      << h.log();
  EXPECT_FALSE(title->active) << "asleep below the memory";
  // Return shows the rest of the memory's line, and again ends its page:
  // the title answers again.
  for (int press = 0; press < 2; ++press) {
    h.input.key(sys::DIK_RETURN, true);
    h.step();
    h.input.key(sys::DIK_RETURN, false);
    h.step();
  }
  h.steps(3);
  EXPECT_EQ(h.lines("demo: memory ev_river over").size(), 1u) << h.log();
  ASSERT_EQ(Top(), "Title") << h.log();
  EXPECT_EQ(tt::screen().process, title);
  EXPECT_TRUE(title->active && title->visible);
  EXPECT_EQ(tt::screen().memory_menu, nullptr);
  // The night's picture (the third cell), seen: one part, no menu.
  varune::title::state().flag_bytes.at(2) = 1;
  h.lua("BeginAddTitleItem(); _AddTitleItem('title_items', -1, 'title_anims'); EndAddTitleItem()");
  h.steps(70);
  Click(780, 636);
  h.steps(4);
  EXPECT_EQ(tt::screen().memory_menu, nullptr);
  EXPECT_EQ(h.lines("demo: memory ev_night").size(), 1u) << h.log();
  testsupport::ReleaseStoryDrawing();
}

// The memory menu of a gallery picture over the demo's title, with the
// message font of the settings (no height of its own): its two lines in
// the middle of the screen, the seen one white, the unseen one grey.
TEST_F(TitleFlowPixels, TheMemoryMenuShowsItsLinesOverTheTitle) {
  DemoTitleFiles();
  const fs::path demo = testsupport::source_path("") / "../demo/src/pak/bmp";
  for (const char* name : {"frame0", "frame1", "frame2", "frame3", "frame4", "frame5", "balloon"})
    fs::copy_file(demo / (std::string(name) + ".png"), h.folder.path() / "program/bmp" / (std::string(name) + ".png"));
  ASSERT_TRUE(GdiplusInit());
  h.add_script("top", kTitleScript);
  ASSERT_TRUE(h.start("top")) << h.log();
  h.pointer_x = 10, h.pointer_y = 10;
  h.steps(80);
  ASSERT_EQ(h.lua("_MeMenu(0, 'The meadow', 'The river', '', '', '', '', '', '')"), "");
  ASSERT_NE(tt::screen().memory_menu, nullptr);
  h.step();
  const fs::path shot = h.folder.path() / "memory.png";
  varune::app::CaptureNextFrame(shot.string());
  h.step();
  std::ifstream file(shot, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::uint32_t> px;
  sys::ImageInfo info{};
  ASSERT_TRUE(sys::DecodeImage(data.data(), data.size(), &px, &info)) << h.log();
  ASSERT_EQ(px.size(), 1280u * 720u);
  EXPECT_TRUE(testsupport::MatchesGolden("data/sysmenu/golden/title-memory-menu", px, 1280, 720, {3, false}));
  const auto count = [&px](int x0, int y0, int x1, int y1, auto test) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const std::uint32_t c = px[static_cast<std::size_t>(y) * 1280 + static_cast<std::size_t>(x)];
        if (test(static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF)))
          ++n;
      }
    return n;
  };
  const auto white = [](int r, int g, int b) { return r > 230 && g > 230 && b > 230; };
  const auto grey = [](int r, int g, int b) { return r > 100 && r < 150 && std::abs(r - g) < 8 && std::abs(r - b) < 8; };
  EXPECT_GT(count(520, 300, 760, 420, white), 100) << "the river's line";
  EXPECT_GT(count(520, 300, 760, 420, grey), 100) << "the meadow's line";
  // A part's memory called goes without the menu and the picture's balloon.
  tt::screen().balloon = CBalloon::Create(500, 600, "The meadow and the river");
  ASSERT_NE(tt::screen().balloon, nullptr);
  ASSERT_EQ(h.lua("_MeCall(1, 'memory')"), "");
  EXPECT_EQ(tt::screen().memory_menu, nullptr);
  EXPECT_EQ(tt::screen().balloon, nullptr);
  tt::reset_memory_menu();
  testsupport::ReleaseStoryDrawing();
}

}  // namespace VARUNE_TEST_NS

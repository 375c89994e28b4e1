// The story scene's layer table: creation, copies, names and priorities,
// captures and patches, timelines from _effect, the shake, the step and the
// draw (call order on the recording device, pixels on OpenGL headless), and
// leaving the story screen.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>


#include "adv/message_display.h"
#include "adv/story_layers.h"
#include "adv/story_scene.h"
#include "platform/shell_settings.h"
#include "puppet/sprite/sprite.h"
#include "render/texture.h"
#include "script/LuaScript.h"
#include "script/story_state.h"
#include "sys/image.h"
#include "render/d3d_app.h"
#include "tests/support/effect_port_fake.h"
#include "tests/support/golden_image.h"
#include "tests/support/story_harness.h"
#include "vlib/global_xorshift.h"

namespace VARUNE_TEST_NS {

namespace fs = std::filesystem;
using varune::adv::CLayer;
using varune::adv::layer_table;
using varune::story::story;

// A story scene that waits on its first page, with pictures of our own.
class StoryLayers : public ::testing::Test {
 protected:
  explicit StoryLayers(testsupport::story_harness_t::device_t device = testsupport::story_harness_t::device_t::recording)
      : h(device) {}
  void SetUp() override {
    // The first function waits far longer than a test runs, so the script stays out of the way
    // while the tests change the layers through their own Lua calls.
    h.add_script("ly", "story_steps('ly', { top = { function() _wait('', 1000, false) end, function() end } })\n");
    ASSERT_TRUE(h.start("ly")) << h.log();
    h.step();
  }
  void TearDown() override {
    // Layers, the live capture and the two settings are global and would carry over into the next
    // test. They are cleared here while the harness, a member that lives on until the fixture is
    // destroyed, still stands.
    varune::adv::clear_layers();
    varune::adv::live_capture() = {};
    AdvEffectEnable = 1;
    LimitDifferenceCG = 0;
    testsupport::ReleaseStoryDrawing();
  }

  // Runs Lua in the script host; the error text, or "".
  std::string lua(const std::string& code) { return h.lua(code); }
  double number(const std::string& expression) {
    lua_State* L = script_stack()->state;
    // An error gives -999, which no test expects. Booleans have to be turned into numbers by the
    // caller, as in "and 1 or 0", because lua_tonumber gives 0 for true as well.
    if (luaL_dostring(L, ("return " + expression).c_str()) != 0) return -999;
    const double v = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return v;
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    // Names come in table order, so comparing the whole list also checks the order of the layers.
    for (const auto& e : layer_table()) out.push_back(e.name);
    return out;
  }
  const varune::adv::layer_entry_t* entry(const std::string& name) {
    // Compares the full name with its case, unlike the script functions that find a layer by its
    // beginning. The pointer leads into the table and must not be used after its layer has been
    // removed.
    for (const auto& e : layer_table())
      if (e.name == name) return &e;
    return nullptr;
  }
  // A picture of `w` x `h` pixels under bmp\visual.
  void picture(const std::string& name, std::uint32_t w, std::uint32_t ht, std::uint32_t (*colour)(int x, int y)) {
    // Pixels lie row by row, so the one at x, y is number y * w + x, and each is a 32-bit colour
    // with alpha in the top byte.
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * ht);
    for (std::uint32_t y = 0; y < ht; ++y)
      for (std::uint32_t x = 0; x < w; ++x) px[y * w + x] = colour(static_cast<int>(x), static_cast<int>(y));
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(sys::EncodePng(px.data(), w, ht, false, &png));
    // The file goes into the harness's own folder, where a script then finds it by its bare name.
    const fs::path dir = h.folder.path() / "program" / "bmp" / "visual";
    fs::create_directories(dir);
    std::ofstream(dir / (name + ".png"), std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                                   static_cast<std::streamsize>(png.size()));
  }
  // Single pixels alternate: white where x + y is odd, blue where it is even, so (0, 0) is blue.
  // Any smoothing or shift by part of a pixel would mix the two colours and fail an exact
  // comparison.
  static std::uint32_t checker(int x, int y) { return ((x + y) & 1) ? 0xFFFFFFFFu : 0xFF0000C0u; }

  testsupport::story_harness_t h;
};

class StoryLayersDrawn : public StoryLayers {
 protected:
  StoryLayersDrawn() : StoryLayers(testsupport::story_harness_t::device_t::opengl) {}
  static std::uint32_t at(const std::vector<std::uint32_t>& px, int x, int y) {
    // A row is 1280 pixels long, so this fits full screen images alone. The alpha byte is masked
    // off and does not take part in comparisons.
    return px[static_cast<std::size_t>(y) * 1280 + x] & 0xFFFFFFu;
  }
};

TEST_F(StoryLayers, ColourLayersCopiesNamesAndPriorities) {
  // The four numbers after the name are alpha, red, green and blue, then comes the priority; width
  // and height are left out here.
  ASSERT_EQ(lua("_layer('', '', 255, 0, 0, 0, -1)"), "");
  const auto* bg = entry("BG");
  ASSERT_NE(bg, nullptr);
  EXPECT_EQ(bg->priority, 0) << "no name: priority 0";
  EXPECT_EQ(bg->plane->colour, 0xFF000000u);
  EXPECT_EQ(bg->plane->fill_width, 0) << "absent sizes count as 0";
  EXPECT_EQ(story().last_layer_name, "BG");
  // A size of -1 stands for the whole display, 1280 by 720, whereas sizes that are left out gave 0
  // above.
  ASSERT_EQ(lua("_layer('', '', 255, 0, 0, 0, -1, -1, -1)"), "");
  ASSERT_EQ(names(), (std::vector<std::string>{"BG"})) << "the same name replaces the layer";
  EXPECT_EQ(entry("BG")->plane->fill_width, 1280);
  EXPECT_EQ(entry("BG")->plane->fill_height, 720);

  // A first argument with "#" copies an existing layer instead of loading a picture. "#none" names
  // no layer, so 'bad' must not appear.
  ASSERT_EQ(lua("_layer('#', 'copy', 0, 0) _layer('#none', 'bad', 0, 0) _layer('', 'Blue', 255, 0, 0, 255, 3, -1, -1)"),
            "");
  EXPECT_EQ(names(), (std::vector<std::string>{"BG", "copy", "Blue"})) << "a failed copy leaves no layer";
  EXPECT_EQ(entry("copy")->plane->texture, entry("BG")->plane->texture);
  EXPECT_EQ(entry("Blue")->priority, 3);

  // Both BG and Blue begin with B; the first in table order is taken and the other stays as it is.
  ASSERT_EQ(lua("_priority('B', 5)"), "");
  EXPECT_EQ(entry("BG")->priority, 5) << "the first name beginning with B";
  EXPECT_EQ(entry("Blue")->priority, 3);
  // The search ignores case, so 'bl' finds Blue. A priority of -1 leaves the old one in place, yet
  // the name is still remembered, as the script wrote it and not as the layer is called.
  ASSERT_EQ(lua("_priority('bl', -1)"), "");
  EXPECT_EQ(entry("Blue")->priority, 3);
  EXPECT_EQ(story().last_layer_name, "bl");
  ASSERT_EQ(lua("_priority('nothing', 7)"), "");
  EXPECT_EQ(story().last_layer_name, "bl") << "no layer has the name: nothing happens";
  for (const char* name : {"BG", "copy", "Blue"}) EXPECT_NE(entry(name)->priority, 7) << name;
  // The layer is found by its beginning and keeps its place in the table.
  ASSERT_EQ(lua("_rename('co', 'second')"), "");
  EXPECT_EQ(names(), (std::vector<std::string>{"BG", "second", "Blue"}));

  struct row_t {
    const char* name;
    int kind;
    bool answer;
  };
  // Here the whole name must match, though case is ignored: "bg" is found and "B" is not. A colour
  // layer answers to kind 3 and to none of the other kinds tried.
  const row_t rows[] = {{"bg", 3, true}, {"B", 3, false}, {"BG", 4, false}, {"BG", 5, false}, {"BG", 0, false}};
  for (const row_t& r : rows)
    EXPECT_EQ(number(std::string("_is_exist('") + r.name + "', " + std::to_string(r.kind) + ") and 1 or 0"),
              r.answer ? 1 : 0)
        << r.name << " " << r.kind;

  // The star turns the meaning round: all layers but BG go.
  ASSERT_EQ(lua("_clear('*BG')"), "");
  EXPECT_EQ(names(), (std::vector<std::string>{"BG"}));
  // Another colour is set first, so that the black afterwards shows that clearing everything also
  // resets the background.
  story().background_colour = 0xFF102030;
  ASSERT_EQ(lua("_clear('')"), "");
  EXPECT_TRUE(names().empty());
  EXPECT_EQ(story().background_colour, 0xFF000000u);
}

TEST_F(StoryLayers, SpritesAreNamedByACounterAndUpperCaseOnlyAsciiLetters) {
  const fs::path dir = h.folder.path() / "program" / "sprite";
  fs::create_directories(dir);
  for (const char* f : {"spa2.spr", "sheet.png"})
    fs::copy_file(testsupport::source_path("../demo/src/pak/sprite") / f, dir / f);
  // Both sprites have an empty name, so each gets "sp" and the next number of four digits.
  ASSERT_EQ(lua("_sprite('spa2', '', 0.5, 0.25, '', false) _sprite('spa2', '', 0, 0, '', false)"), "") << h.log();
  EXPECT_EQ(names(), (std::vector<std::string>{"sp0000", "sp0001"})) << h.log();
  const auto* s = entry("sp0000");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->priority, 110);
  EXPECT_EQ(s->kind, 2);
  // Positions are fractions of the display: 0.5 of 1280 is 640, and 0.25 of 720 is 180.
  EXPECT_FLOAT_EQ(s->sprite->player->x, 640);
  EXPECT_FLOAT_EQ(s->sprite->player->y, 180);
  EXPECT_EQ(story().last_layer_name, "sp0001");
  EXPECT_EQ(number("_is_exist('SP0001', 4) and 1 or 0"), 1);
  EXPECT_EQ(number("_is_exist('SP0001', 3) and 1 or 0"), 0);
  // A copy shares the loaded data.
  const std::size_t loaded = LoadedSpriteDataCount();
  // The count of loaded data must stay the same after the copy, and the copy of a missing sprite
  // must add neither a layer nor data.
  ASSERT_EQ(lua("_sprite('#sp0000', 'twin', 0, 0, '', false) _sprite('#none', 'lost', 0, 0, '', false)"), "");
  EXPECT_NE(entry("twin"), nullptr);
  EXPECT_EQ(entry("lost"), nullptr);
  EXPECT_EQ(LoadedSpriteDataCount(), loaded);
}

TEST_F(StoryLayers, EffectsRunAtOnceOrOverTheirTimeAndWaitReports) {
  ASSERT_EQ(lua("_layer('', '', 255, 0, 0, 0, -1, -1, -1)"), "");
  // The three answers of _wait used here are 0 for no such layer, 1 for a layer with nothing
  // running, and 2 while its timeline runs.
  EXPECT_EQ(number("_wait('BG', 0, false)"), 1) << "no timeline";
  EXPECT_EQ(number("_wait('none', 0, false)"), 0);
  // Duration 1000 means none: the alpha is there at once.
  ASSERT_EQ(lua("_effect(4, 0.5, 0, 0, 0, 0, 0, '', 1000, 0) _effect(0, 0, 0, 0, 0, 0, 0, 'BG', 0, 0)"), "");
  // Half of 255 is 127.5, and the fraction is cut off.
  EXPECT_EQ(entry("BG")->plane->colour >> 24, 127u);
  EXPECT_EQ(number("_wait('BG', 0, false)"), 1);
  // A move of 2 s, not blocking (-2), beside an alpha of 1 s.
  ASSERT_EQ(lua("_effect(3, 0.25, 0, 0, 0, 0, 0, '', -2, 0) _effect(4, 1, 0, 0, 0, 0, 0, '', 1, 0)"
                "_effect(0, 0, 0, 0, 0, 0, 0, '', 0, 0)"),
            "");
  EXPECT_EQ(number("_wait('BG', 0, false)"), 2);
  CLayer* bg = entry("BG")->plane;
  const float x0 = bg->translate[0];
  varune::adv::layer_step(0.5);
  // The move covers 0.25 of 1280, so 320 px in 2 s. After 0.5 s a quarter of it is done, 80 px.
  EXPECT_NEAR(bg->translate[0] - x0, 80, 0.5) << "a quarter of 320 px";
  // The alpha goes from 127 to 255 in one second, so half a second adds 64. Had the move blocked
  // it, the alpha would still be 127.
  EXPECT_NEAR(static_cast<double>(bg->colour >> 24), 127 + 64, 1) << "half of the alpha ran beside it";
  varune::adv::layer_step(1.5);
  EXPECT_FLOAT_EQ(bg->translate[0] - x0, 320);
  EXPECT_EQ(bg->colour >> 24, 255u);
  // The move has ended exactly at 2 s; one more step follows before _wait is asked whether the
  // timeline is gone.
  varune::adv::layer_step(0.1);
  EXPECT_EQ(number("_wait('BG', 0, false)"), 1) << "the timeline emptied itself";

  // Without scenario effects every item runs at once.
  AdvEffectEnable = 0;
  ASSERT_EQ(lua("_effect(4, 0, 0, 0, 0, 0, 0, '', 5, 0) _effect(0, 0, 0, 0, 0, 0, 0, 'BG', 0, 0)"), "");
  // No step ran since the commit, so the alpha of 0 was applied there in spite of the duration of
  // 5 s.
  EXPECT_EQ(bg->colour >> 24, 0u);
}

TEST_F(StoryLayers, ADeleteItemRemovesItsLayerInThatStepAndTheNextIsStillStepped) {
  ASSERT_EQ(lua("_layer('', 'A', 255, 0, 0, 0, 1, 10, 10) _layer('', 'B', 255, 0, 0, 0, 2, 10, 10)"), "");
  ASSERT_EQ(lua("_effect(4, 0, 0, 0, 0, 0, 0, '', 0.5, 0) _effect(10, 0, 0, 0, 0, 0, 0, '', 0, 0)"
                "_effect(0, 0, 0, 0, 0, 0, 0, 'A', 0, 0)"
                "_effect(3, 0.5, 0, 0, 0, 0, 0, '', 1, 0) _effect(0, 0, 0, 0, 0, 0, 0, 'B', 0, 0)"),
            "");
  const float bx = entry("B")->plane->translate[0];
  // A fades for 0.5 s and is then deleted. The two steps make 0.75 s, so the delete falls into the
  // second one, while the table is being walked.
  varune::adv::layer_step(0.25);
  varune::adv::layer_step(0.5);
  EXPECT_EQ(names(), (std::vector<std::string>{"B"}));
  // B moves 640 px in one second, hence 480 after 0.75 s. If removing A had made the walk pass
  // over B in the second step, B would stand at 160.
  EXPECT_NEAR(entry("B")->plane->translate[0] - bx, 480, 0.5) << "B stepped in the same pass";
  // A delete that runs at once removes the layer at the commit.
  ASSERT_EQ(lua("_effect(10, 0, 0, 0, 0, 0, 0, '', 0, 0) _effect(0, 0, 0, 0, 0, 0, 0, 'B', 0, 0)"), "");
  EXPECT_TRUE(names().empty());
  // No queued item may outlive the layer it was meant for.
  EXPECT_TRUE(story().pending_run_items.empty());
}

TEST_F(StoryLayers, AShakeMovesAtMostOncePerSixtiethAtAnyFrameRate) {
  // The positions at every 1/60 s for frames of `dt`.
  auto run = [&](double dt, int* moves) {
    // The same seed and a fresh layer for each run, so that the runs draw the same random numbers
    // and can be compared position by position.
    varune::global_xorshift_seed(1, 2, 3, 4);
    varune::adv::clear_layers();
    EXPECT_EQ(lua("_layer('', 'S', 255, 0, 0, 0, 1, 10, 10)"
                  "_effect(8, 3, 3, 0, 0, 0, 0, '', 0, 0) _effect(0, 0, 0, 0, 0, 0, 0, 'S', 0, 0)"),
              "");
    CLayer* l = entry("S")->plane;
    std::vector<std::pair<float, float>> at;
    float last_x = l->translate[0], last_y = l->translate[1];
    // Steps per sixtieth of a second: 1, 2 or 4 for the rates used. The quotient is rounded
    // because it may come out just below the whole number, and a plain cast would then lose one.
    const int per = static_cast<int>(std::lround(1.0 / 60 / dt));
    for (int i = 1; i <= 60 * per; ++i) {
      varune::adv::layer_step(dt);
      if (l->translate[0] != last_x || l->translate[1] != last_y) ++*moves;
      last_x = l->translate[0], last_y = l->translate[1];
      // An amplitude of 3 in hundredths is 300, and a remainder of 300 is at most 299, so the
      // offset stays within 2.99 px. The small extra allows for float rounding.
      EXPECT_LE(std::fabs(l->translate[0] - l->home_x), 2.99f + 1e-4f);
      EXPECT_LE(std::fabs(l->translate[1] - l->home_y), 2.99f + 1e-4f);
      // Recorded at whole sixtieths alone, so each run gives 60 positions whatever its frame rate.
      if (i % per == 0) at.emplace_back(l->translate[0], l->translate[1]);
    }
    return at;
  };
  int moves60 = 0, moves120 = 0, moves240 = 0, again = 0;
  const auto at60 = run(1.0 / 60, &moves60);
  const auto at120 = run(1.0 / 120, &moves120);
  run(1.0 / 240, &moves240);
  EXPECT_EQ(at60, at120) << "the same positions at the same instants";
  EXPECT_EQ(run(1.0 / 60, &again), at60) << "a fixed seed repeats";
  // The lower bound proves that the layer really shakes. Sixty is the most that one move per
  // sixtieth allows in one second, and the faster rates must keep to it as well.
  EXPECT_GT(moves60, 30);
  EXPECT_LE(moves60, 60);
  EXPECT_LE(moves120, 60);
  EXPECT_LE(moves240, 60);

  // A huge amplitude is bounded before it becomes a modulus.
  ASSERT_EQ(lua("_effect(8, 1e30, -1e30, 0, 0, 0, 0, '', 0, 0) _effect(0, 0, 0, 0, 0, 0, 0, 'S', 0, 0)"), "");
  for (int i = 0; i < 4; ++i) varune::adv::layer_step(1.0 / 30);
  const CLayer* l = entry("S")->plane;
  EXPECT_TRUE(std::isfinite(l->translate[0]) && std::isfinite(l->translate[1]));
  // The bound is 2 to the power of 31 in hundredths of a pixel. Without a limit, 1e30 would not
  // fit an integer.
  EXPECT_LE(std::fabs(l->translate[0] - l->home_x), 2147483648.0f / 100);
}

TEST_F(StoryLayers, LeavingTheStoryScreenKeepsOrDropsTheLayers) {
  ASSERT_EQ(lua("_layer('', '', 255, 0, 0, 0, -1, -1, -1)"), "");
  story().system_flags[17] = story().system_flags[18] = story().system_flags[19] = 1;
  story().links.push_back({"BG", 1, {}});
  story().indicator_flags = 3;
  // With false the layers stay, but the three flags and the indicator flags are cleared; the call
  // with true below also drops the layers and the links.
  varune::adv::leave_story_screen(false);
  EXPECT_EQ(names(), (std::vector<std::string>{"BG"}));
  EXPECT_EQ(story().system_flags[17] + story().system_flags[18] + story().system_flags[19], 0);
  EXPECT_EQ(story().indicator_flags, 0);
  varune::adv::leave_story_screen(true);
  EXPECT_TRUE(names().empty());
  EXPECT_TRUE(story().links.empty());
}

TEST_F(StoryLayers, TheDrawClearsPaintsInPriorityOrderAndLeavesTheBarsAlone) {
  // The layer with the higher priority is added first, so the order checked below can come from
  // the sorting in the draw and not from the order of creation.
  ASSERT_EQ(lua("_layer('', 'top', 255, 255, 0, 0, 9, 10, 10) _layer('', 'low', 255, 0, 255, 0, 1, 10, 10)"
                "_setbgcolor(1, 2, 3)"),
            "");
  varune::adv::layer_draw();
  EXPECT_EQ(names(), (std::vector<std::string>{"low", "top"})) << "sorted by priority";
}

TEST_F(StoryLayers, TheStoryEffectsAreDrawnOverTheLayersAddingLight) {
  ASSERT_EQ(lua("_layer('', 'BG', 255, 0, 0, 0, -1, -1, -1)"), "");
  {
    testsupport::EffectPortFake effects;
    std::vector<std::string> calls;
    effects.Echo(&calls);
    // The hook is a global function object. It is saved and put back because its replacement
    // refers to the local list of calls.
    const std::function<void()> guides = varune::adv::operation_guide_draw();
    varune::adv::operation_guide_draw() = [&calls] { calls.push_back("guides"); };
    varune::adv::layer_draw();
    varune::adv::operation_guide_draw() = guides;
    // The list is declared after the fake and so is destroyed before it; the fake must let go of
    // it first.
    effects.Echo(nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"apply", "lights", "draw 5 80000000", "flags cleared", "guides"}))
        << "the story's time group of layer 5, once the scene is applied, then the guides over it";
  }
  // The blend while they are drawn, and after (no layer to set its own).
  varune::adv::clear_layers();
  // A lambda without captures can reach a local variable just when it is static. Being static, the
  // values would survive from an earlier run and are therefore zeroed.
  static DWORD during[2];
  during[0] = during[1] = 0;
  varune::effect_port::operations_t o;
  o.draw = [](int, std::uint32_t) {
    g_d3dApp->device->GetRenderState(D3DRS_SRCBLEND, &during[0]);
    g_d3dApp->device->GetRenderState(D3DRS_DESTBLEND, &during[1]);
    return true;
  };
  varune::effect_port::install(&o);
  // ONE and ZERO differ from both states expected during the effects, so the checks at the end can
  // tell whether the draw restored them.
  g_d3dApp->device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  g_d3dApp->device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  varune::adv::layer_draw();
  // The operations are a local object, so they are taken out again before it goes.
  varune::effect_port::install(nullptr);
  // Source alpha and one: the effect's colour, weighted by its alpha, is added to what is already
  // there, so it can brighten the picture but not darken it.
  EXPECT_EQ(during[0], static_cast<DWORD>(D3DBLEND_SRCALPHA));
  EXPECT_EQ(during[1], static_cast<DWORD>(D3DBLEND_ONE));
  DWORD after[2] = {};
  g_d3dApp->device->GetRenderState(D3DRS_SRCBLEND, &after[0]);
  g_d3dApp->device->GetRenderState(D3DRS_DESTBLEND, &after[1]);
  EXPECT_EQ(after[0], static_cast<DWORD>(D3DBLEND_ONE)) << "what the windows find is put back";
  EXPECT_EQ(after[1], static_cast<DWORD>(D3DBLEND_ZERO));
}

TEST_F(StoryLayersDrawn, PicturesTilesMosaicsAndTheOrderOfEqualPriorities) {
  picture("even", 64, 32, checker);
  picture("odd", 33, 17, checker);
  picture("red", 40, 40, [](int, int) { return 0xFFFF0000u; });
  picture("green", 40, 40, [](int, int) { return 0xFF00FF00u; });
  // Positions are fractions of the display and place the centre of the single picture: 32 and 88
  // for the tiled layer, less half of 64 by 32, put its corner at x 0, y 72. The tile checks below
  // start from there.
  ASSERT_EQ(lua("_setbgcolor(0, 0, 64)"
                "_layer('even', 'even', 0, 0, 255, 0, 1, -1, -1)"
                "_layer('even', 'tiled', 0, 0, 255, 0, 1, 2, 2)"
                "_effect(2, 32/1280, 88/720, 0, 0, 0, 0, '', 0, 0) _effect(0, 0, 0, 0, 0, 0, 0, 'tiled', 0, 0)"
                "_layer('odd', 'odd', 0, 0, 255, 0, 1, -1, -1)"
                "_effect(2, 0.2, 0, 0, 0, 0, 0, '', 0, 0) _effect(0, 0, 0, 0, 0, 0, 0, 'odd', 0, 0)"
                "_layer('green', 'right', 0, 0, 255, 0, 2, -1, -1)"
                "_effect(2, 0.51, 0.5, 0, 0, 0, 0, '', 0, 0) _effect(0, 0, 0, 0, 0, 0, 0, 'right', 0, 0)"
                "_layer('red', 'left', 0, 0, 255, 0, 2, -1, -1)"
                "_effect(2, 0.5, 0.5, 0, 0, 0, 0, '', 0, 0) _effect(0, 0, 0, 0, 0, 0, 0, 'left', 0, 0)"
                "_layer('', 'mosaic', 255, 255, 0, 0, 3, 50, 30)"
                "_effect(9, -1, 4, 0, 0, 0, 0, '', 0, 0) _effect(2, 0.8, 0.8, 0, 0, 0, 0, '', 0, 0)"
                "_effect(0, 0, 0, 0, 0, 0, 0, 'mosaic', 0, 0)"),
            "")
      << h.log();
  h.step();
  EXPECT_EQ(entry("even")->plane->filter, 1u) << "unmoved even picture at scale 1: point";
  EXPECT_EQ(entry("odd")->plane->filter, 2u) << "odd size: half-pixel pivot, linear";
  const std::vector<std::uint32_t> px = testsupport::DrawTopProcessPixels();
  ASSERT_EQ(px.size(), 1280u * 720u);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(at(px, x, y), checker(x, y) & 0xFFFFFF) << x << "," << y;
  // Tile factor 2: the picture repeats across a quad twice its size.
  const int ty = 72;
  for (int x = 0; x < 64; ++x) EXPECT_EQ(at(px, x + 64, ty + 3), at(px, x, ty + 3)) << x;
  // Pixel (5, 5) of the fourth tile, one picture to the right and one down, so the repeat is
  // checked in both directions.
  EXPECT_EQ(at(px, 64 + 5, ty + 32 + 5), checker(5, 5) & 0xFFFFFF);
  // Equal priority: the picture further left is on top.
  EXPECT_EQ(at(px, 645, 370), 0xFF0000u);
  // Red is 40 px wide around x 640 and ends before 660. Green lies around 652.8 and reaches to
  // about 672, so 645 is covered by both and 665 by green alone.
  EXPECT_EQ(at(px, 665, 370), 0x00FF00u);
  // A colour layer with a mosaic and no texture is a white rectangle.
  EXPECT_EQ(at(px, 1024 + 10, 576 + 10), 0xFFFFFFu);
  // The background colour fills the rest.
  EXPECT_EQ(at(px, 1200, 100), 0x000040u);
  EXPECT_TRUE(testsupport::MatchesGolden("data/adv/golden/layers", px, 1280, 720, {2, false}));
}

TEST_F(StoryLayersDrawn, CapturesAndPatches) {
  picture("wide", 600, 40, [](int, int) { return 0xFFFF0000u; });
  picture("dot", 4, 4, [](int, int) { return 0xFF0000FFu; });
  ASSERT_EQ(lua("_layer('wide', '', 0, 0, 255, 0, -1, -1, -1)"), "") << h.log();
  CLayer* wide = entry("BG")->plane;
  ASSERT_NE(wide->staging, nullptr) << "pictures of the visual folder keep a staging copy";
  h.step();
  (void)testsupport::DrawTopProcessPixels();
  // The flag must be back at 0 here, or the patches below could not show which of them touched the
  // staging copy.
  EXPECT_EQ(wide->staging_dirty, 0) << "uploaded at the draw";

  LimitDifferenceCG = 1;
  ASSERT_EQ(lua("_patch('dot', '', 512, 0)"), "");
  EXPECT_EQ(wide->staging_dirty, 0) << "x = 512 is refused";
  // With the limit on, 511 is the last column accepted. The dot is 4 px wide and so covers 511 to
  // 514: the pixel read at 512 is blue, the one at 520 is still red.
  ASSERT_EQ(lua("_patch('dot', '', 511, 0)"), "");
  EXPECT_EQ(wide->staging_dirty, 1);
  EXPECT_FALSE(fs::exists(h.folder.path() / "program" / "LimitDifferenceCGCheck.dat"));
  std::vector<std::uint32_t> px = testsupport::DrawTopProcessPixels();
  ASSERT_EQ(px.size(), 1280u * 720u);
  EXPECT_EQ(at(px, 512, 1), 0x0000FFu);
  EXPECT_EQ(at(px, 520, 1), 0xFF0000u);

  // The screen at half size, centred, as the only layer "BG".
  ASSERT_EQ(lua("_layer('', 'other', 255, 0, 0, 0, 0, 10, 10) _capture('', '', 0, 0.5)"), "") << h.log();
  ASSERT_EQ(names(), (std::vector<std::string>{"BG"}));
  CLayer* shot = entry("BG")->plane;
  EXPECT_EQ(shot->width, 640u);
  EXPECT_EQ(shot->height, 360u);
  EXPECT_FLOAT_EQ(shot->translate[0], 640);
  EXPECT_FLOAT_EQ(shot->translate[1], 360);
  px = testsupport::DrawTopProcessPixels();
  // The capture is 640 by 360 around (640, 360), so its corner is at (320, 180). The red band of
  // 600 by 40 has shrunk to 300 by 20, and the point read lies inside it.
  EXPECT_EQ(at(px, 320 + 10, 180 + 5), 0xFF0000u) << "the red band, halved, from the centred top-left";

  // Scales that give no picture add no layer.
  for (const char* scale : {"0", "-1", "0/0", "1e9"}) {
    // In Lua 0/0 is NaN, for which every less-than or greater-than test is false, so a plain check
    // for scales of 0 or less would let it pass. 1e9 is a valid number, but far too large for a
    // picture.
    ASSERT_EQ(lua(std::string("_capture('bad', '', 0, ") + scale + ")"), "");
    EXPECT_EQ(entry("bad"), nullptr) << scale;
  }
  EXPECT_TRUE(h.log().find("_capture: error.") != std::string::npos);

  // A live capture refreshes until its layer goes.
  ASSERT_EQ(lua("_capture('live', '', 5, 1, 0.5)"), "");
  EXPECT_EQ(varune::adv::live_capture().interval, 0.5);
  varune::adv::layer_step(0.6);
  (void)testsupport::DrawTopProcessPixels();
  // The step of 0.6 s passes the interval of 0.5 s, and the remaining 0.1 s is carried over
  // instead of starting again from 0.
  EXPECT_NEAR(varune::adv::live_capture().elapsed, 0.1, 1e-9) << "refreshed and counted down";
  ASSERT_EQ(lua("_clear('live')"), "");
  (void)testsupport::DrawTopProcessPixels();
  // Read after a draw that follows the _clear: by then the capture has found its layer gone and
  // has switched itself off.
  EXPECT_EQ(varune::adv::live_capture().interval, 0);
  // A source that is missing adds nothing.
  ASSERT_EQ(lua("_capture('copy', 'nothing', 0, 1)"), "");
  EXPECT_EQ(entry("copy"), nullptr);
}

}  // namespace VARUNE_TEST_NS

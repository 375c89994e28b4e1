// The gallery's showcase: the scene list, the turn of the scenes, and each
// scene of the demo's list rendered on OpenGL at fixed steps against its
// golden picture.
#include "app/showcase.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "effect/catalog/manifest.h"
#include "platform/log.h"
#include "platform/process.h"
#include "puppet/sprite/sprite.h"
#include "render/d3d_app.h"
#include "render/field_port_registration.h"
#include "render/font.h"
#include "render/glyph_raster.h"
#include "render/graphic_port_registration.h"
#include "sys/gfx/direct3d.h"
#include "sys/gfx/window.h"
#include "tests/support/golden_image.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "platform/input.h"
#include "vlib/input_info.h"
#include "vlib/scene_core.h"
#include "widget/menu2/widgets.h"
#include "tests/support/present_params.h"
#include "tests/sys/scoped_env.h"
#include "data/info_tables.h"
#include "platform/file_path.h"
#include "widget/image_text.h"
#include "widget/legacy/balloon.h"
#include "widget/legacy/menu.h"
#include "widget/menu2/appearance.h"

namespace VARUNE_TEST_NS {

using namespace varune::app::showcase;

TEST(ShowcaseList, LinesAreNames) {
  const struct {
    const char* text;
    std::vector<std::string> names;
  } cases[] = {
      {"", {}},
      {"layers", {"layers"}},
      {"layers\r\nwidgets\r\n", {"layers", "widgets"}},
      {"\n  layers \t\n\n", {"layers"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSceneList(c.text), c.names) << c.text;
}

TEST(Showcase, UnknownScenesAreLoggedAndSkippedAndScenesTakeTurns) {
  LogSetPath(L"");
  testsupport::LogCapture log;
  {
    showcase_t show({"nothing", "layers", "layers"});
    EXPECT_TRUE(log.contains("showcase: unknown scene \"nothing\""));
    ASSERT_EQ(show.names(), (std::vector<std::string>{"layers", "layers"}));
    EXPECT_EQ(show.scene_name(), "layers");
    // A step stops at each capture time and at the scene's end.
    show.advance(5.0);
    EXPECT_EQ(show.scene_time(), 2.0);
    show.advance(5.0);
    EXPECT_EQ(show.scene_time(), 2.5);
    show.advance(20.0);
    EXPECT_EQ(show.scene_time(), 0.0);  // the next scene began
    EXPECT_EQ(menu2::CWidgets::Instance()->Size(), 2u);  // only its panels live
  }
  EXPECT_TRUE(menu2::CWidgets::Instance()->Empty());
  showcase_t none({});
  none.advance(1.0);
  EXPECT_EQ(none.scene_name(), "");
}

// A click on the front panel of "layers" sends the other panel to the front;
// a click on the lower one changes nothing.
TEST(Showcase, AClickOnTheFrontPanelSwapsThePanels) {
  menu2::CWidgets* widgets = menu2::CWidgets::Instance();
  widgets->ResetForTest();
  DIApplication input;
  varune::core::environment().input = [&input] { return &input; };
  int x = 0, y = 0;
  auto& env = varune::input_info::environment();
  env.pointer = [&](int* px, int* py) {
    *px = x;
    *py = y;
    return true;
  };
  env.set_cursor_type = [](int) {};
  {
    showcase_t show({"layers"});
    menu2::CWidget* front = widgets->Front();
    ASSERT_EQ(widgets->Size(), 2u);
    auto frame = [&](int at_x, int at_y, bool down) {
      x = at_x;
      y = at_y;
      input.mouse.rgbButtons[0] = down ? 0x80 : 0;
      for (const auto& e : widgets->Entries()) e.item->drawnFrame = widgets->lastDrawnFrame;
      widgets->Update(1.0 / 60);
    };
    frame(300, 200, false);  // only the back panel is here
    frame(300, 200, true);
    frame(300, 200, false);
    EXPECT_EQ(widgets->Front(), front);
    frame(900, 500, false);  // the front panel
    frame(900, 500, true);
    EXPECT_NE(widgets->Front(), front);
    frame(900, 500, false);
  }
  varune::core::environment() = varune::core::default_environment();
  varune::input_info::environment() = varune::input_info::default_environment();
  widgets->ResetForTest();
}

// Each scene of the demo's list, drawn as the gallery draws it, at 2.0 s.
class ShowcaseGolden : public ::testing::Test {
 protected:
  // The demo's pictures and tables, loose.
  testsupport::ScopedEnv program{"VARUNE_PROGRAM_DIR", testsupport::source_path("../demo/src/pak").string()};

  // The back buffer against a golden image.
  static ::testing::AssertionResult MatchesBackBuffer(IDirect3DDevice9* device, const std::string& golden) {
    IDirect3DSurface9* back = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
      return ::testing::AssertionFailure() << "no back buffer";
    }
    std::vector<std::uint32_t> pixels;
    UINT w = 0, h = 0;
    const bool read = sys::gfx::ReadSurfacePixels(device, back, &pixels, &w, &h);
    back->Release();
    if (!read) return ::testing::AssertionFailure() << "the back buffer could not be read";
    return testsupport::MatchesGolden(golden, pixels, w, h);
  }
  static void ForgetData() {
    varune::info::image_table().unload();
    varune::info::chcode_table().unload();
    varune::widget::reset_font_tables_for_test();
    menu2::ResetFrameSkinForTest();
  }
  void SetUp() override {
    InstallFilePathTables();
    ForgetData();
    LogSetPath(L"");
    sys::gfx::SelectBackend(sys::gfx::Backend::OpenGL);
    sys::gfx::ClearFailures();
    window = sys::gfx::CreateRenderWindow("showcase test", 1280, 720, false);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(D3DApplication::Create(false));
    D3DPRESENT_PARAMETERS p = testsupport::WindowedPresent(D3DFMT_D24S8, window);
    p.Flags = 3;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(g_d3dApp->QueryAdapter(0, D3DDEVTYPE_HAL), D3D_OK);
    ASSERT_EQ(g_d3dApp->SetDevice(&p, g_d3dApp->deviceType), D3D_OK);
    GdiplusInit();
    menu2::CWidgets::Instance()->ResetForTest();
    LegacyMenuInput() = CMenuInputState{};
    CMenu::LoadFrameTextures("frame.png");  // as the start-up does
    // The stand-in catalogue of a fresh process: the catalogue scenes
    // install the built one.
    efEffect::catalog::InstallCatalog(nullptr);
  }
  void TearDown() override {
    CMenu::ReleaseFrameTextures();
    LegacyMenuInput() = CMenuInputState{};
    ForgetData();
    ReleaseAllFonts();
    GdiplusTerm();
    if (g_d3dApp) g_d3dApp->Destroy();
    g_d3dApp = nullptr;
    if (window) sys::gfx::DestroyRenderWindow(window);
    menu2::CWidgets::Instance()->ResetForTest();
    efEffect::catalog::InstallCatalog(nullptr);
  }

  // The scene drawn as the gallery draws it, frame by frame at 1/64 s,
  // until its time reaches `until`; the back buffer.
  std::vector<std::uint32_t> Render(const std::string& name, double until, UINT* w, UINT* h) {
    IDirect3DDevice9Ex* device = g_d3dApp->device;
    showcase_t show({name});
    EXPECT_EQ(show.scene_name(), name);
    constexpr double kStep = 1.0 / 64.0;
    do {
      show.advance(kStep);
      // A screen the scene put on the process stack (the camp) runs as the
      // frame step runs the top screen.
      CProcess* screen = GetTopProcess();
      if (screen) {
        ProcessHold hold(screen);
        screen->Update(kStep);
      }
      device->BeginScene();
      device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
      ISprite::UpdateAll(kStep);
      CMenu::Update(kStep);
      CBalloon::ClearDrawnMarks();
      show.draw();
      if ((screen = GetTopProcess())) {
        ProcessHold hold(screen);
        screen->Draw();
      }
      ISprite::DrawShown();
      CMenu::DrawAll();
      menu2::CWidgets::Instance()->Draw();
      menu2::CWidgets::Instance()->AdvanceFrame();
      CBalloon::DrawAll();
      show.draw_caption();
      device->EndScene();
    } while (show.scene_time() < until);
    std::vector<std::uint32_t> pixels;
    IDirect3DSurface9* back = nullptr;
    EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    if (!back) return pixels;
    EXPECT_TRUE(sys::gfx::ReadSurfacePixels(device, back, &pixels, w, h));
    back->Release();
    return pixels;
  }

  // The scene shown alone, drawn by itself frame by frame at 1/64 s; its
  // back buffer at the two capture times (1280 × 720).
  static bool RenderCaptures(const std::string& name, std::vector<std::uint32_t> pictures[2]) {
    IDirect3DDevice9Ex* device = g_d3dApp->device;
    showcase_t show({name});
    if (show.scene_name() != name) return false;
    for (int i = 0; i < 2; ++i) {
      do {
        show.advance(1.0 / 64.0);
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
        show.draw();
        device->EndScene();
      } while (show.scene_time() < kCaptureTimes[i]);
      IDirect3DSurface9* back = nullptr;
      if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return false;
      UINT w = 0, h = 0;
      const bool read = sys::gfx::ReadSurfacePixels(device, back, &pictures[i], &w, &h);
      back->Release();
      if (!read || w != 1280u) return false;
    }
    return true;
  }

  HWND window = nullptr;
  // The scenes change between the two capture times and, from their fixed
  // seed, draw the same pictures again.
  static void ExpectMovesAndRepeats(const std::vector<std::string>& names) {
    testsupport::ScopedEnv demo("VARUNE_PROGRAM_DIR", testsupport::source_path("../demo/src/pak").string());
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      std::vector<std::uint32_t> pictures[2], again[2];
      ASSERT_TRUE(RenderCaptures(name, pictures));
      ASSERT_TRUE(RenderCaptures(name, again));
      int differing = 0;
      for (std::size_t i = 0; i < pictures[0].size(); ++i) differing += pictures[0][i] != pictures[1][i] ? 1 : 0;
      EXPECT_GT(differing, 2000);
      EXPECT_TRUE(pictures[0] == again[0]);
      EXPECT_TRUE(pictures[1] == again[1]);
    }
  }
};

TEST_F(ShowcaseGolden, EachSceneMatchesItsPicture) {
  std::ifstream in(testsupport::source_path("../demo/src/pak/data/showcase.txt"), std::ios::binary);
  ASSERT_TRUE(in) << "the demo's scene list";
  std::stringstream text;
  text << in.rdbuf();
  const std::vector<std::string> names = ParseSceneList(text.str());
  ASSERT_FALSE(names.empty());
  // The scenes read their sprites from the demo's loose sources; the frame
  // step's sprite pass is done here.
  const char* old = std::getenv("VARUNE_PROGRAM_DIR");
  const std::string saved = old ? old : "";
  setenv("VARUNE_PROGRAM_DIR", testsupport::source_path("../demo/src/pak").c_str(), 1);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    if (name == "puppets") continue;  // its own golden test, with the start-up's ports
    UINT w = 0, h = 0;
    const std::vector<std::uint32_t> pixels = Render(name, kCaptureTimes[0], &w, &h);
    EXPECT_TRUE(testsupport::MatchesGolden("data/app/golden/showcase-" + name, pixels, w, h));
  }
  if (old) setenv("VARUNE_PROGRAM_DIR", saved.c_str(), 1);
  else unsetenv("VARUNE_PROGRAM_DIR");
}

// The gallery's grid menu (4 x 10 cells, header column, column titles,
// scroll bar, arrows, cursor) over the demo's skin, as the widget pass
// draws it in its first frame, at 1280 x 720 and on a 1920 x 1080 back
// buffer.
TEST_F(ShowcaseGolden, GridMenuAtTwoBackBufferSizes) {
  for (const int height : {720, 1080}) {
    SCOPED_TRACE(height);
    if (height != 720) {
      // A device of the other size.
      menu2::CWidgets::Instance()->ResetForTest();
      CMenu::ReleaseFrameTextures();
      ReleaseAllFonts();
      g_d3dApp->Destroy();
      g_d3dApp = nullptr;
      sys::gfx::DestroyRenderWindow(window);
      window = sys::gfx::CreateRenderWindow("showcase test", height * 16 / 9, height, false);
      ASSERT_NE(window, nullptr);
      ASSERT_TRUE(D3DApplication::Create(false));
      D3DPRESENT_PARAMETERS p = testsupport::WindowedPresent(D3DFMT_D24S8, window);
      p.BackBufferWidth = static_cast<UINT>(height * 16 / 9);
      p.BackBufferHeight = static_cast<UINT>(height);
      p.Flags = 3;
      p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
      ASSERT_EQ(g_d3dApp->QueryAdapter(0, D3DDEVTYPE_HAL), D3D_OK);
      ASSERT_EQ(g_d3dApp->SetDevice(&p, g_d3dApp->deviceType), D3D_OK);
      ForgetData();
      CMenu::LoadFrameTextures("frame.png");
    }
    IDirect3DDevice9Ex* device = g_d3dApp->device;
    std::unique_ptr<scene_t> scene = MakeScene("grid");
    ASSERT_TRUE(scene);
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
    menu2::CWidgets::Instance()->Draw();
    menu2::CWidgets::Instance()->AdvanceFrame();
    device->EndScene();
    EXPECT_TRUE(MatchesBackBuffer(device, "data/widget/golden/grid-" + std::to_string(height)));
    scene.reset();
  }
}

// The gallery's list menu (two columns, title, 12 rows, close and page
// arrows, backdrop over stripes) as the frame step draws it in its first
// frame: the screen's draw (stripes; the opened list leaves its grid to the
// widget pass), then the widget pass.
TEST_F(ShowcaseGolden, ListMenuAsTheGalleryDrawsIt) {
  IDirect3DDevice9Ex* device = g_d3dApp->device;
  std::unique_ptr<scene_t> scene = MakeScene("list");
  ASSERT_TRUE(scene);
  device->BeginScene();
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
  scene->draw();
  menu2::CWidgets::Instance()->Draw();
  menu2::CWidgets::Instance()->AdvanceFrame();
  device->EndScene();
  EXPECT_TRUE(MatchesBackBuffer(device, "data/widget/golden/list"));
  scene.reset();
  EXPECT_TRUE(menu2::CWidgets::Instance()->Empty());
}

// The weather scene's flakes fall and its camera turns between the two
// capture times; its fixed seed gives the same picture every time.
TEST_F(ShowcaseGolden, TheWeatherMovesAndRepeatsItselfFromItsSeed) {
  UINT w = 0, h = 0;
  const std::vector<std::uint32_t> first = Render("weather", kCaptureTimes[0], &w, &h);
  const std::vector<std::uint32_t> second = Render("weather", kCaptureTimes[1], &w, &h);
  const std::vector<std::uint32_t> again = Render("weather", kCaptureTimes[0], &w, &h);
  ASSERT_EQ(first.size(), second.size());
  int differing = 0;
  for (std::size_t i = 0; i < first.size(); ++i) differing += first[i] != second[i] ? 1 : 0;
  EXPECT_GT(differing, 2000);
  EXPECT_TRUE(first == again);
  // Snow is there at all: a good share of lit pixels.
  int lit = 0;
  for (std::uint32_t p : first) lit += (p & 0xFF) > 40 ? 1 : 0;
  EXPECT_GT(lit, 5000);
}

// The effect catalogues' scenes change between the two capture times and,
// from their fixed seed, draw the same picture again.
TEST_F(ShowcaseGolden, TheEffectCatalogueScenesMoveAndRepeatThemselves) {
  ExpectMovesAndRepeats({"effect parts", "fades and lights", "hit bursts", "rising burst", "fire", "ice"});
}

// The blows' scenes the same way; a suite of their own.
class ShowcaseBlows : public ShowcaseGolden {};

TEST_F(ShowcaseBlows, TheBlowScenesMoveAndRepeatThemselves) {
  ExpectMovesAndRepeats({"skill hits", "fire bombs", "spark balls", "melee hits", "spin attacks"});
}

// The weapon skills' scenes the same way; a suite of their own.
class ShowcaseSwordSkills : public ShowcaseGolden {};

TEST_F(ShowcaseSwordSkills, TheSwordSkillScenesMoveAndRepeatThemselves) {
  ExpectMovesAndRepeats({"fire storm", "slashes", "crush"});
}

TEST_F(ShowcaseSwordSkills, TheThrustAndPillarScenesMoveAndRepeatThemselves) {
  ExpectMovesAndRepeats({"thrusts", "pillars"});
}

// The knife skills' and strikes' scenes the same way; a suite of their own.
class ShowcaseKnives : public ShowcaseGolden {};

TEST_F(ShowcaseKnives, TheKnifeAndStrikeScenesMoveAndRepeatThemselves) {
  ExpectMovesAndRepeats({"knives", "whirls", "strikes"});
}

// The kept marks' scenes the same way; a suite of their own.
class ShowcaseTraps : public ShowcaseGolden {};

TEST_F(ShowcaseTraps, TheKeptMarkScenesMoveAndRepeatThemselves) {
  ExpectMovesAndRepeats({"traps", "ground fire", "capture and light"});
}

// The large spells' scenes the same way; a suite of their own.
class ShowcaseLargeSpells : public ShowcaseGolden {};

TEST_F(ShowcaseLargeSpells, TheLargeSpellScenesMoveAndRepeatThemselves) {
  ExpectMovesAndRepeats({"world's end", "iceberg", "tempest", "byako"});
}

// The elemental attacks' scenes the same way; a suite of its own (the
// software rasteriser takes a while over their glows).
class ShowcaseElements : public ShowcaseGolden {};

TEST_F(ShowcaseElements, TheElementScenesMoveAndRepeatThemselves) {
  ExpectMovesAndRepeats({"thunder", "wind and fire", "frost and dark"});
}

// The hits' scenes the same way, in a suite of their own.
class ShowcaseHits : public ShowcaseGolden {};

TEST_F(ShowcaseHits, TheHitScenesMoveAndRepeatThemselves) {
  ExpectMovesAndRepeats({"arrows", "upper hits", "thrusts and blood"});
}

// The marks and heals and the cut-in the same way, in a suite of their own.
class ShowcaseMarks : public ShowcaseGolden {};

TEST_F(ShowcaseMarks, TheMarksAndCutInScenesMoveAndRepeatThemselves) {
  ExpectMovesAndRepeats({"marks and heals", "cut-in"});
}

// The lightning scene's models turn, its bolts flicker and its beam moves
// between the two capture times (its picture at the first one is pinned by
// EachSceneMatchesItsPicture). A suite of its own: the software rasteriser
// takes a while over its glows on a loaded machine.
class ShowcaseLightning : public ShowcaseGolden {};

TEST_F(ShowcaseLightning, TheLightningMovesBetweenTheTwoCaptures) {
  testsupport::ScopedEnv demo("VARUNE_PROGRAM_DIR", testsupport::source_path("../demo/src/pak").string());
  std::vector<std::uint32_t> pictures[2];
  ASSERT_TRUE(RenderCaptures("lightning", pictures));
  int differing = 0, lit = 0;
  for (std::size_t i = 0; i < pictures[0].size(); ++i) {
    differing += pictures[0][i] != pictures[1][i] ? 1 : 0;
    lit += (pictures[0][i] & 0xFFFFFF) != 0 ? 1 : 0;
  }
  EXPECT_GT(differing, 2000);
  EXPECT_GT(lit, 10000);
}

TEST_F(ShowcaseGolden, PuppetPartsMoveBetweenTheTwoCaptures) {
  testsupport::ScopedEnv demo("VARUNE_PROGRAM_DIR", testsupport::source_path("../demo/src/pak").string());
  std::vector<std::uint32_t> pictures[2];
  ASSERT_TRUE(RenderCaptures("puppet parts", pictures));
  // The sprite (left), the figure (middle) and the model (right) each
  // changed between 2.0 s and 2.5 s.
  const int columns[3][2] = {{250, 480}, {500, 760}, {800, 1060}};
  for (const auto& c : columns) {
    int changed = 0, drawn = 0;
    for (int y = 200; y < 560; ++y) {
      for (int x = c[0]; x < c[1]; ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * 1280 + x;
        changed += pictures[0][at] != pictures[1][at];
        drawn += (pictures[0][at] & 0xFFFFFFu) != 0;
      }
    }
    EXPECT_GT(drawn, 500) << c[0];
    EXPECT_GT(changed, 100) << c[0];
  }
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

// The puppets scene: three puppet displays of the demo's table walking with
// shadows, the model at half alpha through its token at 2.0 s.
TEST_F(ShowcaseGolden, PuppetsWalkWithShadowsAndTheModelFades) {
  // As the start-up does: the shadow mesh draws through the graphic port,
  // the camera snapshot reads the eye through the field port.
  RegisterGraphicPort();
  RegisterFieldPort();
  struct ports_t {
    ~ports_t() {
      varune::graphic::port() = varune::graphic::default_port();
      varune::graphic::field_port() = varune::graphic::default_field_port();
    }
  } restore;
  UINT w = 0, h = 0;
  const std::vector<std::uint32_t> first = Render("puppets", kCaptureTimes[0], &w, &h);
  ASSERT_EQ(w, 1280u);
  EXPECT_TRUE(testsupport::MatchesGolden("data/puppet/golden/puppets", first, w, h));
  const std::vector<std::uint32_t> second = Render("puppets", kCaptureTimes[1], &w, &h);
  ASSERT_EQ(first.size(), second.size());
  // Each puppet and its shadow changed between the two captures: the sprite
  // (left), the figure (middle), the model (right), then the shadows'
  // edges beside the bodies.
  struct Box {
    int x0, x1, y0, y1;
  } const boxes[] = {{350, 470, 355, 465}, {590, 720, 230, 430}, {860, 970, 255, 450},
                     {290, 360, 370, 430}, {560, 600, 385, 430}, {850, 960, 410, 445}};
  for (const Box& b : boxes) {
    int changed = 0;
    for (int y = b.y0; y < b.y1; ++y)
      for (int x = b.x0; x < b.x1; ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x);
        changed += first[at] != second[at];
      }
    EXPECT_GT(changed, 50) << b.x0 << "," << b.y0;
  }
}

// The heals', cures', drain orbs' and leaves' scenes the same way; a suite
// of their own.
class ShowcaseHeals : public ShowcaseGolden {};

TEST_F(ShowcaseHeals, TheHealScenesMoveAndRepeatThemselves) {
  ExpectMovesAndRepeats({"heals", "cures", "drain orbs", "leaves and fortune", "status effects"});
}

// The thrown and exploding effects' scenes the same way.
class ShowcaseThrows : public ShowcaseGolden {};

TEST_F(ShowcaseThrows, TheThrownScenesMoveAndRepeatThemselves) {
  ExpectMovesAndRepeats({"ice needles", "projectiles", "explosions", "fireballs and blades"});
}

// The item bombs', paper charms' and dark magic's scenes the same way.
class ShowcaseBombs : public ShowcaseGolden {};

TEST_F(ShowcaseBombs, TheBombAndCharmScenesMoveAndRepeatThemselves) {
  ExpectMovesAndRepeats({"bombs", "charms", "dark magic"});
}

// The thrown weapons' and field attacks' scenes the same way.
class ShowcaseFields : public ShowcaseGolden {};

TEST_F(ShowcaseFields, TheFieldScenesMoveAndRepeatThemselves) {
  ExpectMovesAndRepeats({"weapon rain", "charged strikes", "curse rain", "ground bursts", "ice and thunder"});
}

// The laser, storm, burst, circle and spiral scenes the same way.
class ShowcaseLaserStorms : public ShowcaseGolden {};

TEST_F(ShowcaseLaserStorms, TheLaserStormAndCircleScenesMoveAndRepeatThemselves) {
  ExpectMovesAndRepeats({"laser and curse", "fire vortex", "petal storms", "element bursts", "magic circles", "spirals"});
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

// The kept marks' scenes the same way.
class ShowcaseKept : public ShowcaseGolden {};

TEST_F(ShowcaseKept, TheKeptMarkScenesMoveAndRepeatThemselves) {
  ExpectMovesAndRepeats({"field marks", "energy balls"});
}

}  // namespace VARUNE_TEST_NS

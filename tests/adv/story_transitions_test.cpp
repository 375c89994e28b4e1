// Rule transitions (states on the recording device, pixels on OpenGL
// headless), the screen fade, picture stands on the slot table and the
// save-point snapshot with its waiting thumbnails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adv/story_layers.h"
#include "adv/story_scene.h"
#include "adv/story_snapshot.h"
#include "adv/story_transitions.h"
#include "data/saveload.h"
#include "data/thumbnail.h"
#include "platform/process.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/texture.h"
#include "script/LuaScript.h"
#include "script/story_state.h"
#include "sys/gfx/direct3d.h"
#include "sys/image.h"
#include "tests/support/golden_image.h"
#include "tests/support/story_harness.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

namespace fs = std::filesystem;
using varune::adv::CLayer;
using varune::adv::layer_table;
using varune::story::story;

// What the draws of one layer draw saw.
struct SeenDraw {
  // The render states are the raw device values at the moment of the draw call. The vertices are
  // the record's own bytes, so they can be checked after the draw is over.
  DWORD fvf = 0, stride = 0, alphaTest = 0, alphaRef = 0, srcBlend = 0, destBlend = 0;
  std::vector<std::uint8_t> vertices;
};

// The context is the vector that draw() registers together with this function, one element per
// draw call. The observer has to be taken off again before that vector goes out of scope.
void observe(const sys::gfx::DrawObservation& d, void* context) {
  static_cast<std::vector<SeenDraw>*>(context)->push_back(
      {d.fvf, d.stride, d.alphaTest, d.alphaRef, d.srcBlend, d.destBlend, d.vertices});
}

// Starts a small story before each test, so that tests can run script commands against live
// layers. The default device only records draws and calls; derived fixtures can ask for one that
// yields pixels.
class StoryTransitions : public ::testing::Test {
 protected:
  explicit StoryTransitions(
      testsupport::story_harness_t::device_t device = testsupport::story_harness_t::device_t::recording)
      : h(device) {}
  void SetUp() override {
    // The script has to be added before start() asks for it by name.
    h.add_script("tr", "story_steps('tr', { top = { function() _wait('', 1000, false) end, function() end } })\n");
    ASSERT_TRUE(h.start("tr")) << h.log();
    h.step();
  }
  void TearDown() override {
    // The observer, the call recording, the layers and the snapshot belong to the process, not to
    // the fixture, so whatever stays set here would leak into the next test.
    sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
    sys::gfx::SetCallRecording(false);
    varune::adv::clear_layers();
    varune::adv::release_save_point_snapshot();
    AdvEffectEnable = 1;
    testsupport::ReleaseStoryDrawing();
  }

  // Runs script code in the story. The tests compare the result with an empty string, which stands
  // for a run without an error; the details are then in h.log().
  std::string lua(const std::string& code) { return h.lua(code); }
  // Gives the table's own element, not a copy, so that a test can change the layer through it. It
  // is nullptr when no layer has the name, which is also how tests see that a layer has gone.
  varune::adv::layer_entry_t* entry(const std::string& name) {
    for (auto& e : layer_table())
      if (e.name == name) return &e;
    return nullptr;
  }
  // A picture under bmp\<folder>.
  void picture(const std::string& folder, const std::string& name, std::uint32_t w, std::uint32_t ht,
               std::uint32_t (*colour)(int x, int y)) {
    // Pixels are row by row, 0xAARRGGBB, so pixel (x, y) is at y * w + x.
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * ht);
    for (std::uint32_t y = 0; y < ht; ++y)
      for (std::uint32_t x = 0; x < w; ++x) px[y * w + x] = colour(static_cast<int>(x), static_cast<int>(y));
    std::vector<std::uint8_t> png;
    // ASSERT_TRUE leaves only this helper, and only works in a function returning void. The test
    // body goes on after a failure here.
    ASSERT_TRUE(sys::EncodePng(px.data(), w, ht, true, &png));
    const fs::path dir = h.folder.path() / "program" / "bmp" / folder;
    fs::create_directories(dir);
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before a script can ask for the picture.
    std::ofstream(dir / (name + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  // A rule picture running from 0 at the left to 255 at the right, in its
  // colour and in its alpha.
  void gradient_rule() {
    // With 256 columns the value equals the column: column 64 is 0x40404040. Stretched over 1280
    // pixels, each column covers 5 of them, so screen x 320 falls on a rule value of about 64.
    picture("trans", "grad", 256, 16, [](int x, int) {
      const auto v = static_cast<std::uint32_t>(x);
      return v << 24 | v << 16 | v << 8 | v;
    });
  }
  // The draws and calls of one layer draw.
  std::vector<SeenDraw> draw(std::vector<std::string>* calls = nullptr) {
    // The observer writes into this local vector, so it is taken off before the function returns.
    std::vector<SeenDraw> seen;
    sys::gfx::SetDrawObserverForTest(&observe, &seen);
    sys::gfx::SetCallRecording(true);
    // Throws away what was logged earlier, so that the log taken after layer_draw() holds the
    // calls of that one draw only.
    sys::gfx::TakeCallLog();
    varune::adv::layer_draw();
    std::vector<std::string> log = sys::gfx::TakeCallLog();
    sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
    // The caller's vector is replaced, not appended to, so one vector can serve several draws in a
    // test.
    if (calls) *calls = std::move(log);
    return seen;
  }
  // Compares the whole text of a call, arguments included; has_prefix() is for checks that must
  // catch a call whatever its last arguments are.
  static bool has(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  static bool has_prefix(const std::vector<std::string>& calls, const std::string& prefix) {
    // rfind with position 0 can only match at the very start, which makes it a "starts with" test
    // that does not search the rest of the string.
    return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  }
  // The vertices are plain bytes, so the float is copied out instead of read through a cast
  // pointer. Nothing checks the offset here: callers assert the size of the vertex data first.
  static float float_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    float f = 0;
    std::memcpy(&f, bytes.data() + offset, 4);
    return f;
  }

  // Built anew for each test along with the fixture, and still alive during TearDown, which needs
  // it to outlast the layers being cleared.
  testsupport::story_harness_t h;
};

// The same story on the OpenGL device, for tests that look at finished pixels instead of recorded
// calls.
class StoryTransitionsDrawn : public StoryTransitions {
 protected:
  StoryTransitionsDrawn() : StoryTransitions(testsupport::story_harness_t::device_t::opengl) {}
  void SetUp() override {
    StoryTransitions::SetUp();
    const fs::path dir = h.folder.path() / "program" / "shader";
    fs::create_directories(dir);
    // The story looks for its files in the temporary program folder, so the shader must be there
    // before a test calls _trans with a vague above 0.
    fs::copy_file(testsupport::source_path("") / ".." / "demo" / "src" / "pak" / "shader" / "transition.fx",
                  dir / "transition.fx", fs::copy_options::overwrite_existing);
  }
  static std::uint32_t at(const std::vector<std::uint32_t>& px, int x, int y) {
    // The pixels are one 1280 wide block, so (320, 360) is element 360 * 1280 + 320 = 461120. The
    // alpha byte is masked off, which lets tests compare plain 0xRRGGBB values.
    return px[static_cast<std::size_t>(y) * 1280 + x] & 0xFFFFFFu;
  }
};

TEST(RuleMath, AlphaReferenceAndAspectFit) {
  // (1 - a / 255) x 256, truncated; alpha 0 gives 256, which no alpha passes.
  struct {
    // Alpha 128 gives (1 - 0.50196) x 256 = 127.49, cut to 127; alpha 1 gives 254.996, cut to 254.
    // Rounding instead of truncating would break the last of these.
    std::uint32_t alpha, reference;
  } const refs[] = {{255, 0}, {128, 127}, {254, 1}, {1, 254}, {0, 256}};
  for (const auto& r : refs) EXPECT_EQ(varune::adv::rule_alpha_reference(r.alpha), r.reference) << r.alpha;
  struct {
    // The widening is measured against 16:9 and is added on both sides. For 4:3, dv is (3/4 -
    // 9/16) / 2 = 0.09375; for 2:1, du is (2 x 9/16 - 1) / 2 = 0.0625. Only one of the two is ever
    // non-zero in these rows.
    double aspect, du, dv;
  } const fits[] = {{16.0 / 9.0, 0, 0}, {4.0 / 3.0, 0, 0.09375}, {2.0, 0.0625, 0}, {1.0, 0, 0.21875}};
  for (const auto& f : fits) {
    const varune::adv::rule_widening_t d = varune::adv::rule_widening(f.aspect);
    // 16/9 and 4/3 have no exact binary value, hence a tolerance instead of equality.
    EXPECT_NEAR(d.du, f.du, 1e-9) << f.aspect;
    EXPECT_NEAR(d.dv, f.dv, 1e-9) << f.aspect;
  }
}

// With vague 0 the layer's alpha is the progress of the transition: it sets the alpha test's
// reference and is not used for blending.
TEST_F(StoryTransitions, FixedFunctionThresholdFollowsTheLayerAlpha) {
  gradient_rule();
  picture("visual", "red", 64, 64, [](int, int) { return 0xFFFF0000u; });
  ASSERT_EQ(lua("_layer('red', 'bg', 0, 0, 0, 0, 1, -1, -1) _trans('bg', 'grad', 0)"), "") << h.log();
  varune::adv::layer_entry_t* e = entry("bg");
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->rule_texture, nullptr) << h.log();
  EXPECT_EQ(e->rule_effect, nullptr) << "vague 0 takes no shader";
  struct {
    // Alpha 0 is the special row: its reference would be 256, so the layer is expected to make no
    // draw call at all.
    BYTE alpha;
    bool drawn;
    DWORD reference;
  } const rows[] = {{255, true, 0}, {128, true, 127}, {0, false, 0}};
  for (const auto& r : rows) {
    e->plane->SetAlpha(r.alpha);
    std::vector<std::string> calls;
    const std::vector<SeenDraw> seen = draw(&calls);
    // Has to be an ASSERT: the checks below index seen[0].
    ASSERT_EQ(seen.size(), r.drawn ? 1u : 0u) << int{r.alpha};
    // The vertices carry alpha 255 although the layer has r.alpha, so the draw must put the
    // layer's own value back. Otherwise the next draw would start from a finished transition.
    EXPECT_EQ(e->plane->colour >> 24, r.alpha) << "the layer's colour comes back";
    if (!r.drawn) continue;
    const SeenDraw& d = seen[0];
    EXPECT_EQ(d.alphaTest, 1u);
    EXPECT_EQ(d.alphaRef, r.reference);
    EXPECT_EQ(d.srcBlend, static_cast<DWORD>(D3DBLEND_ONE));
    EXPECT_EQ(d.destBlend, static_cast<DWORD>(D3DBLEND_ZERO));
    // Drawn with alpha 255; the second coordinate set holds the rule.
    EXPECT_EQ(d.fvf, 0x244u);
    // Four corners of 36 bytes each: 16 for the position, 4 for the diffuse colour at offset 16,
    // then two coordinate pairs of 8 bytes at offsets 20 and 28.
    ASSERT_EQ(d.vertices.size(), 4u * 36u);
    std::uint32_t diffuse = 0;
    std::memcpy(&diffuse, d.vertices.data() + 16, 4);
    EXPECT_EQ(diffuse >> 24, 0xFFu);
    // Corner 3 is the lower right one. Its rule coordinates are exactly (1, 1), as a 16:9 back
    // buffer needs no widening.
    EXPECT_FLOAT_EQ(float_at(d.vertices, 3 * 36 + 28), 1.0f);
    EXPECT_FLOAT_EQ(float_at(d.vertices, 3 * 36 + 32), 1.0f);
    EXPECT_TRUE(has(calls, "SetTextureStageState(1, 1, 0x3)")) << "stage 1 colour: the layer's";
    EXPECT_TRUE(has(calls, "SetTextureStageState(1, 4, 0x4)")) << "stage 1 alpha: times the rule";
    // Stage 1 must read the second coordinate pair; with the first it would follow the picture's
    // coordinates and not the widened ones of the rule.
    EXPECT_TRUE(has(calls, "SetTextureStageState(1, 11, 0x1)"));
    EXPECT_TRUE(has(calls, "SetRenderState(15, 0x0)")) << "alpha test off after";
    // A null pointer is printed differently by different C libraries, so both spellings are
    // accepted.
    EXPECT_TRUE(has(calls, "SetTexture(1, (nil))") || has(calls, "SetTexture(1, 0)")) << "stage 1 unbound";
  }
}

// A vague of -1 uses the rule as a multiplier instead of a threshold. The layer's alpha then keeps
// its usual meaning and goes into the vertices unchanged.
TEST_F(StoryTransitions, MultiplyModeEmptyRuleAndMissingNames) {
  gradient_rule();
  picture("visual", "red", 64, 64, [](int, int) { return 0xFFFF0000u; });
  ASSERT_EQ(lua("_layer('red', 'bg', 0, 0, 0, 0, 1, -1, -1) _trans('', 'grad', -1)"), "") << h.log();
  varune::adv::layer_entry_t* e = entry("bg");
  ASSERT_NE(e->rule_texture, nullptr) << "an empty name is the last layer named";
  e->plane->SetAlpha(100);
  std::vector<std::string> calls;
  std::vector<SeenDraw> seen = draw(&calls);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].alphaTest, 0u) << "no threshold";
  EXPECT_TRUE(has(calls, "SetTextureStageState(1, 1, 0x4)")) << "the rule multiplies the colour";
  std::uint32_t diffuse = 0;
  std::memcpy(&diffuse, seen[0].vertices.data() + 16, 4);
  EXPECT_EQ(diffuse >> 24, 100u) << "the layer's own alpha";

  // An empty rule takes the transition away: a plain draw again.
  ASSERT_EQ(lua("_trans('bg', '', 0.5)"), "");
  EXPECT_EQ(e->rule_texture, nullptr);
  seen = draw(&calls);
  ASSERT_EQ(seen.size(), 1u);
  // Checks for any state set on stage 1, whatever its number, so that nothing of the rule is left
  // over in a plain draw.
  EXPECT_FALSE(has_prefix(calls, "SetTextureStageState(1,"));
  // A missing rule picture or layer changes nothing.
  ASSERT_EQ(lua("_trans('bg', 'nothing', 0) _trans('none', 'grad', 0)"), "");
  EXPECT_EQ(e->rule_texture, nullptr);
}

TEST_F(StoryTransitions, OnAFourThreeBackBufferTheRuleWidensVertically) {
  gradient_rule();
  picture("visual", "red", 64, 64, [](int, int) { return 0xFFFF0000u; });
  D3DPRESENT_PARAMETERS& present = g_d3dApp->present;
  const UINT w = present.BackBufferWidth;
  // 960 against a height of 720 is 4:3, the case for which RuleMath expects a dv of 0.09375.
  present.BackBufferWidth = 960;
  ASSERT_EQ(lua("_layer('red', 'bg', 0, 0, 0, 0, 1, -1, -1) _trans('bg', 'grad', 0)"), "") << h.log();
  const std::vector<SeenDraw> seen = draw();
  // Put back right after the draw, before the checks on it, so that a failing check cannot leave
  // the changed width behind.
  present.BackBufferWidth = w;
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(seen[0].vertices.size(), 4u * 36u);
  // Corner 0 is the upper left, corner 3 the lower right. The layer's height spans the rule from
  // -0.09375 to 1.09375, which is 1.1875 rule heights, while its width still spans exactly one.
  EXPECT_FLOAT_EQ(float_at(seen[0].vertices, 0 * 36 + 28), 0.0f);
  EXPECT_FLOAT_EQ(float_at(seen[0].vertices, 0 * 36 + 32), -0.09375f);
  EXPECT_FLOAT_EQ(float_at(seen[0].vertices, 3 * 36 + 28), 1.0f);
  EXPECT_FLOAT_EQ(float_at(seen[0].vertices, 3 * 36 + 32), 1.09375f);
}

TEST_F(StoryTransitionsDrawn, ShaderAndThresholdRevealTheLayerByTheRule) {
  gradient_rule();
  picture("visual", "red", 1280, 720, [](int, int) { return 0xFFFF0000u; });
  ASSERT_EQ(lua("_setbgcolor(0, 0, 0) _layer('red', 'bg', 0, 0, 0, 0, 1, -1, -1) _trans('bg', 'grad', 0.2)"), "")
      << h.log();
  varune::adv::layer_entry_t* e = entry("bg");
  ASSERT_NE(e->rule_effect, nullptr) << h.log();
  ASSERT_NE(e->rule_technique, nullptr);
  // 128 / 255 is a progress of about 0.5. The background was set to black, so a hidden pixel reads
  // as 0.
  e->plane->SetAlpha(128);
  std::vector<std::uint32_t> px = testsupport::DrawTopProcessPixels();
  ASSERT_EQ(px.size(), 1280u * 720u);
  // Progress 0.5 with an edge of 0.2: shown below 0.4, hidden above 0.6.
  EXPECT_EQ(at(px, 320, 360), 0xFF0000u);
  EXPECT_EQ(at(px, 960, 360), 0x000000u);
  EXPECT_TRUE(testsupport::MatchesGolden("data/adv/golden/rule_shader", px, 1280, 720, {3, false}));

  // Vague 0: the alpha test on the rule's alpha, hard edged.
  ASSERT_EQ(lua("_trans('bg', 'grad', 0)"), "");
  // Calling _trans again with vague 0 must also drop the effect of the earlier call, or the draw
  // would stay on the shader.
  EXPECT_EQ(e->rule_effect, nullptr);
  px = testsupport::DrawTopProcessPixels();
  // The two ways reveal from opposite ends of the rule: the shader shows the low values first, the
  // alpha test the high ones. The same progress therefore shows the other half of the screen.
  EXPECT_EQ(at(px, 320, 360), 0x000000u) << "rule alpha 64 is below the reference 127";
  EXPECT_EQ(at(px, 960, 360), 0xFF0000u) << "rule alpha 191 passes";
  // Alpha 0: nothing passes (the device would read the reference 256 as 0).
  e->plane->SetAlpha(0);
  px = testsupport::DrawTopProcessPixels();
  // x 1270 falls on rule column 254, nearly the highest alpha there is. It would be the first
  // place to show the layer if the reference wrapped round to 0.
  EXPECT_EQ(at(px, 1270, 360), 0x000000u);
  EXPECT_EQ(at(px, 960, 360), 0x000000u);
}

TEST_F(StoryTransitionsDrawn, AMosaicWithARuleGetsItsSmallTargetClippedAtTheEdge) {
  gradient_rule();
  // Every column its own colour.
  picture("visual", "columns", 1280, 720, [](int x, int) {
    // Red counts 0 to 255 and green counts the runs of 256, so x 300 is red 44, green 1. No two of
    // the 1280 columns share a colour.
    return 0xFF000000u | static_cast<std::uint32_t>(x % 256) << 16 | static_cast<std::uint32_t>(x / 256) << 8;
  });
  ASSERT_EQ(lua("_layer('columns', 'bg', 0, 0, 0, 0, 1, -1, -1)"
                "_layer('', 'mosaic', 255, 255, 255, 255, 5, 100, 40) _trans('mosaic', 'grad', 0)"),
            "")
      << h.log();
  CLayer* m = entry("mosaic")->plane;
  // The mosaic layer has priority 5 and lies over the columns at priority 1, whose picture it
  // breaks up into blocks.
  m->mosaic = 8;
  // 100 pixels wide from x -20 leaves 80 on the screen. In blocks of 8 that is 80 / 8 = 10 by 40 /
  // 8 = 5 pixels for the small target.
  m->SetTranslate(-20, 100, 0.5f);
  const std::vector<std::uint32_t> px = testsupport::DrawTopProcessPixels();
  ASSERT_EQ(px.size(), 1280u * 720u);
  // Clipped at the left edge: 80 x 40 pixels in blocks of 8.
  ASSERT_NE(m->texture, nullptr) << h.log();
  EXPECT_EQ(m->texture->imageWidth, 10u);
  EXPECT_EQ(m->texture->imageHeight, 5u);
  // The draw itself moves the layer to the clipped rectangle: x goes from -20 to 0, and the depth
  // offset of 0.5 is cleared too.
  EXPECT_EQ(m->translate[0], 0.0f);
  EXPECT_EQ(m->translate[2], 0.0f);
  EXPECT_FLOAT_EQ(m->fill_width, 80.0f);
  EXPECT_FLOAT_EQ(m->scale[0], 8.0f);
  EXPECT_FLOAT_EQ(m->scale[1], 8.0f);
  // Each block one colour from under it; the blocks differ; right of the
  // rectangle the columns show as they are.
  for (int block = 0; block < 10; ++block) {
    // Row 120 is inside the rectangle, which runs from y 100 to 140. Block 3, for example, covers
    // x 24 to 31 and must have one colour with a red value from 24 to 31.
    const std::uint32_t c = at(px, block * 8, 120);
    for (int x = block * 8; x < block * 8 + 8; ++x) EXPECT_EQ(at(px, x, 120), c) << x;
    const int red = static_cast<int>(c >> 16);
    EXPECT_GE(red, block * 8) << block;
    EXPECT_LT(red, block * 8 + 8) << block;
  }
  // x 85 is just right of the clipped width of 80, so the untouched column must show through.
  EXPECT_EQ(at(px, 85, 120), 85u << 16);
  EXPECT_EQ(at(px, 4, 150), 4u << 16) << "below the rectangle";
}

TEST_F(StoryTransitionsDrawn, TheSnapshotOfARenderTargetBecomesAThumbnail) {
  ASSERT_EQ(lua("_setbgcolor(10, 20, 200) _layer('', 'bar', 255, 250, 250, 0, 1, 640, 100)"), "");
  (void)testsupport::DrawTopProcessPixels();
  // The snapshot copies what has been drawn, so a frame has to be drawn before this call.
  ASSERT_TRUE(varune::adv::take_save_point_snapshot()) << h.log();
  ASSERT_EQ(varune::data::save_thumbnail(3, story().snapshot.texture, false, "x"), 0) << h.log();
  std::ifstream file(fs::path(varune::data::thumbnail_path(3, L".bmp")), std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::uint32_t> px;
  sys::ImageInfo info{};
  // Reads the file back from disk, so the whole way from texture to written picture is checked,
  // not just the return value.
  ASSERT_TRUE(sys::DecodeImage(data.data(), data.size(), &px, &info));
  EXPECT_EQ(info.width, 256u);
  EXPECT_EQ(info.height, 144u);
  // The yellow bar on the top left, the blue background beside it.
  EXPECT_GT((px[5 * 256 + 5] >> 16) & 0xFF, 200u);
  EXPECT_LT((px[5 * 256 + 5]) & 0xFF, 60u);
  EXPECT_GT((px[100 * 256 + 200]) & 0xFF, 150u);
  varune::data::delete_thumbnail(3);
}

TEST_F(StoryTransitions, ScreenFadeCoversAndGoes) {
  // At 60 steps a second, 0.5 s is 30 steps: the layer must still be there after 20 and gone after
  // 40.
  ASSERT_TRUE(varune::adv::screen_fade(0.5));
  varune::adv::layer_entry_t* fade = entry("FADE");
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->priority, 199);
  h.steps(20);
  EXPECT_NE(entry("FADE"), nullptr) << "a third of a second in";
  h.steps(20);
  EXPECT_EQ(entry("FADE"), nullptr) << "gone after half a second";

  ASSERT_TRUE(varune::adv::screen_fade(0));
  // Even a fade of 0 makes its layer first and leaves the removal to the next layer step.
  EXPECT_NE(entry("FADE"), nullptr);
  varune::adv::layer_step(1.0 / 60);
  EXPECT_EQ(entry("FADE"), nullptr) << "fade 0 goes in its first step";
}

// --- Picture stands ---

class PictureStands : public StoryTransitions {
 protected:
  void SetUp() override {
    StoryTransitions::SetUp();
    picture("stand", "s_a_01", 40, 80, [](int, int) { return 0xFFFF0000u; });
    picture("stand", "s_a_02", 40, 80, [](int, int) { return 0xFF00FF00u; });
    // Only the l and r variants of this picture exist, so that asking for plain s_b_01 has to fall
    // back on one of them.
    picture("stand", "s_b_01l", 40, 80, [](int, int) { return 0xFF0000FFu; });
    picture("stand", "s_b_01r", 40, 80, [](int, int) { return 0xFFFFFF00u; });
  }
  std::vector<std::string> stands() {
    std::vector<std::string> out;
    // Kind 1 marks the stands; the check keeps the FADE layer and ordinary layers out of the list.
    for (const auto& e : layer_table())
      if (e.kind == 1) out.push_back(e.name);
    return out;
  }
  static float slot_x(int slot) {
    // A slot's x is a fraction of the drawing rectangle's width: with a rectangle from 0 to 1280,
    // a fraction of 0.5 would be at 640.
    const DrawingRect& r = DrawingRectangle;
    return static_cast<float>(r.left + varune::adv::stand_slot(slot).x * (r.right - r.left));
  }
};

TEST_F(PictureStands, MovingReplacingAndRemovingOnTheSlotTable) {
  const float s = static_cast<float>(ScreenScale);
  ASSERT_EQ(lua("_stand('s_a_01', 3, 0.3, 0)"), "") << h.log();
  varune::adv::layer_entry_t* a = entry("s_a_01");
  ASSERT_NE(a, nullptr) << h.log();
  CLayer* plane = a->plane;
  // Kept to compare with later: the same plane and texture pointers after a move show that nothing
  // was made or loaded again.
  D3DTexture* texture = plane->texture;
  EXPECT_EQ(a->priority, 110);
  EXPECT_FLOAT_EQ(plane->translate[0], slot_x(3));
  EXPECT_FLOAT_EQ(plane->scale[0], 0.8f * s);
  // 30 steps are 0.5 s, enough for the fade of 0.3 s, or 18 steps, to finish before the next
  // command.
  h.steps(30);

  // The same picture on another slot moves over the fade without a reload.
  ASSERT_EQ(lua("_stand('s_a_01', 5, 0.3, 0)"), "");
  a = entry("s_a_01");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->plane, plane);
  EXPECT_EQ(a->plane->texture, texture);
  EXPECT_EQ(a->priority, 109);
  // Slot and priority change at once, while the position only gets there in the course of the
  // fade.
  EXPECT_EQ(plane->stand_slot, 5);
  h.steps(30);
  EXPECT_FLOAT_EQ(plane->translate[0], slot_x(5));
  EXPECT_FLOAT_EQ(plane->scale[0], 0.8f * s);
  // The same picture on its own slot changes nothing.
  ASSERT_EQ(lua("_stand('s_a_01', 5, 0.3, 0)"), "");
  // No queued items means that no second move or fade was started.
  EXPECT_TRUE(plane->run_items.empty());

  // Another picture of the same character on slot 1 takes its place
  // behind a screen fade.
  ASSERT_EQ(lua("_stand('s_a_02', 1, 0.3, 0)"), "");
  // The old picture is gone within the same call, so the two never stand side by side; the screen
  // fade covers the jump.
  EXPECT_EQ(stands(), (std::vector<std::string>{"s_a_02"}));
  ASSERT_NE(entry("FADE"), nullptr);
  varune::adv::layer_entry_t* b = entry("s_a_02");
  // The script asked for slot 1 but the new picture stands on slot 5: it takes over position,
  // size, slot and priority from the picture it replaces.
  EXPECT_FLOAT_EQ(b->plane->translate[0], slot_x(5));
  EXPECT_FLOAT_EQ(b->plane->scale[0], 0.8f * s);
  EXPECT_EQ(b->plane->stand_slot, 5);
  EXPECT_EQ(b->priority, 109);
  h.steps(30);

  // An empty file on slot 5 fades that stand out, then deletes it.
  ASSERT_EQ(lua("_stand('', 5, 0.5, 0)"), "");
  // The entry must stay in the table while it fades, as the 30 steps of the fade still have to
  // draw it.
  EXPECT_EQ(stands().size(), 1u);
  h.steps(20);
  EXPECT_EQ(stands().size(), 1u) << "still fading";
  EXPECT_LT(entry("s_a_02")->plane->colour >> 24, 255u);
  h.steps(20);
  EXPECT_TRUE(stands().empty());
}

TEST_F(PictureStands, SlotOneEmptiesTheStandsAndVariantsFollowTheSide) {
  // Missing "s_b_01": the slot left of the middle takes "s_b_01l".
  ASSERT_EQ(lua("_stand('s_b_01', 4, 0, 0)"), "") << h.log();
  varune::adv::layer_entry_t* left = entry("s_b_01");
  ASSERT_NE(left, nullptr) << h.log();
  // The entry keeps the name the script used; only the texture's path tells which variant was
  // loaded.
  EXPECT_NE(std::string(left->plane->texture->path).find("s_b_01l"), std::string::npos);
  ASSERT_EQ(lua("_stand('s_a_01', 10, 0, 0)"), "");
  EXPECT_EQ(stands().size(), 2u);
  // Unlike an empty file on slot 5, which fades one stand out and then deletes it, slot 1 removes
  // all of them in the call itself.
  ASSERT_EQ(lua("_stand('', 1, 0.3, 0)"), "");
  EXPECT_TRUE(stands().empty());
  ASSERT_NE(entry("FADE"), nullptr) << "behind a screen fade";
  // A slot outside the table places nothing.
  ASSERT_EQ(lua("_stand('s_a_01', 11, 0, 0) _stand('s_a_01', -1, 0, 0)"), "");
  EXPECT_TRUE(stands().empty());
  EXPECT_NE(h.log().find("_stand: error. slot 11"), std::string::npos);
}

TEST_F(PictureStands, ANewStandFadesIn) {
  ASSERT_EQ(lua("_stand('s_a_01', 6, 0.5, 0)"), "");
  CLayer* p = entry("s_a_01")->plane;
  h.step();
  // One step out of 30 leaves the alpha far below a quarter of 255; 40 more steps are past the end
  // of the fade.
  EXPECT_LT(p->colour >> 24, 64u);
  h.steps(40);
  EXPECT_EQ(p->colour >> 24, 255u);
}

// --- Save-point snapshots ---

class SavePointSnapshots : public StoryTransitions {
 protected:
  void SetUp() override {
    StoryTransitions::SetUp();
    // The step made in the base SetUp may already have taken a snapshot, so the tests begin
    // without a texture.
    varune::adv::release_save_point_snapshot();
    // A fresh snapshot state has a hold, which would make the first check of a test fail.
    story().snapshot.hold = 0;
    // Flag 11 is DisableSavePoint; flag 25 switches to the small mosaic thumbnail.
    story().system_flags[11] = 0;
    story().system_flags[25] = 0;
  }
  void TearDown() override {
    story().system_flags[11] = 0;
    story().system_flags[25] = 0;
    StoryTransitions::TearDown();
  }
  // Does by hand what ends a frame: the check decides whether the screen is fit for a snapshot,
  // and the commit takes it only if one is pending.
  static void frame_tail() {
    varune::adv::check_save_point_ready();
    if (story().snapshot.pending) varune::adv::commit_save_point_snapshot();
  }
  // The frame step's commit once the story drew as the top screen.
  static void story_frame_tail() {
    // A page's snapshot is only committed once the story itself has drawn, so the flag must be set
    // before the call.
    story().snapshot.story_drawn = true;
    varune::adv::commit_frame_snapshot();
  }
  static D3DFORMAT texture_format() {
    D3DTexture* t = story().snapshot.texture;
    D3DSURFACE_DESC d{};
    if (!t || !t->Texture2D() || FAILED(t->Texture2D()->GetLevelDesc(0, &d))) return D3DFMT_UNKNOWN;
    return d.Format;
  }
  // Packs both sizes into one number, width * 1000 + height: 256 x 144 gives 256144. Without a
  // texture it gives 0, which matches no real size.
  static UINT texture_width() {
    D3DTexture* t = story().snapshot.texture;
    D3DSURFACE_DESC d{};
    if (!t || !t->Texture2D() || FAILED(t->Texture2D()->GetLevelDesc(0, &d))) return 0;
    return d.Width * 1000 + d.Height;
  }
};

TEST_F(SavePointSnapshots, DisableSavePointLetsOneMoreRequestThrough) {
  // Together with flag 11 this sets up the one exception: the request right after a save point
  // still goes through, and uses that exception up.
  story().snapshot.requested = true;  // the page before was a save point
  story().system_flags[11] = 1;
  ASSERT_EQ(lua("_request_snapshot_for_save()"), "");
  EXPECT_TRUE(story().snapshot.pending) << "the first page after the save point";
  frame_tail();
  EXPECT_FALSE(story().snapshot.pending);
  EXPECT_EQ(texture_width(), 256u * 1000 + 144) << "taken";
  ASSERT_EQ(lua("_request_snapshot_for_save()"), "");
  EXPECT_FALSE(story().snapshot.pending) << "the next page's request takes none";
  varune::adv::check_save_point_ready();
  EXPECT_FALSE(story().snapshot.pending) << "nor does a still frame";
}

TEST_F(SavePointSnapshots, EveryPageRequestsOneUnlessDisabledOrHeld) {
  EXPECT_TRUE(varune::story::snapshot_state_t{}.requested) << "the story starts on a save point";
  // Starts from a known state, so that page_pending can only come from the _page call below.
  story().snapshot.page_pending = false;
  story().snapshot.requested = true;
  ASSERT_EQ(lua("_text('first page') _page(1, 0, false)"), "");
  EXPECT_TRUE(story().snapshot.page_pending);
  // A page request waits in page_pending, not in pending, and the commit also stores the page's
  // text next to the picture.
  story_frame_tail();
  EXPECT_FALSE(story().snapshot.page_pending);
  EXPECT_NE(story().snapshot.text.find("first page"), std::string::npos) << story().snapshot.text;
  // DisableSavePoint: the page after a save point still takes one, the next does not.
  story().system_flags[11] = 1;
  ASSERT_EQ(lua("_text('second') _page(2, 0, false)"), "");
  EXPECT_TRUE(story().snapshot.page_pending);
  story_frame_tail();
  ASSERT_EQ(lua("_text('third') _page(3, 0, false)"), "");
  EXPECT_FALSE(story().snapshot.page_pending);
  varune::adv::check_save_point_ready();
  EXPECT_FALSE(story().snapshot.pending) << "no per-frame snapshots either";
  // A held snapshot swallows the page's request.
  story().system_flags[11] = 0;
  // The request is dropped here by the hold and not by DisableSavePoint, so requested stays set
  // and the following page is judged as one after a save point.
  ASSERT_EQ(lua("_wait('', 0, true) _text('fourth') _page(4, 0, false)"), "");
  EXPECT_FALSE(story().snapshot.page_pending);
  EXPECT_TRUE(story().snapshot.requested) << "the page still counts as a save point";
}

// A page ended while another screen is drawn over the story (the save
// screen that the camp's command opens, say) gets its snapshot at the first
// frame in which the story draws again: of the story's own picture, never
// of the screen over it.
TEST_F(SavePointSnapshots, APageSnapshotWaitsForTheStorysOwnPicture) {
  h.system_menu.open = true;  // no per-frame snapshots: the page's alone
  // While this process exists it is the top screen in place of the story, so the three steps below
  // give the story no chance to be drawn as such.
  CProcess* cover = new CProcess("Cover");
  ASSERT_EQ(lua("_text('Back to the camp.') _page(5, 0, false)"), "");
  h.steps(3);
  EXPECT_EQ(story().snapshot.texture, nullptr) << "nothing of the screen over the story";
  EXPECT_EQ(story().snapshot.text, "");
  // Ends the cover, after which a single step must be enough for the waiting snapshot.
  cover->Release();
  h.step();
  EXPECT_NE(story().snapshot.texture, nullptr) << "the story's next frame";
  EXPECT_NE(story().snapshot.text.find("Back to the camp."), std::string::npos) << story().snapshot.text;
  EXPECT_FALSE(story().snapshot.page_pending);
  h.system_menu.open = false;
}

TEST_F(SavePointSnapshots, FadesHoldThePerFrameSnapshotsUnlessExempt) {
  ASSERT_EQ(lua("_layer('', 'bg', 255, 9, 9, 9, 1, 10, 10)"
                "_effect(4, 0, 0, 0, 0, 0, 0, '', 0.5, 0) _effect(0, 0, 0, 0, 0, 0, 0, 'bg', 0, 0)"),
            "");
  varune::adv::check_save_point_ready();
  EXPECT_FALSE(story().snapshot.pending) << "a 0.5 s fade runs";
  ASSERT_EQ(lua("_block_thumbnail('bg', false)"), "");
  varune::adv::check_save_point_ready();
  EXPECT_TRUE(story().snapshot.pending) << "exempt";
  // No commit runs in this test, so the request is cleared by hand; otherwise the next check would
  // see the old one.
  story().snapshot.pending = false;
  // Blocking is switched back on first, so that the result below comes from the length of the item
  // and not from the exemption.
  ASSERT_EQ(lua("_block_thumbnail('bg', true)"
                "_effect(2, 0.5, 0.5, 0, 0, 0, 0, '', 5, 0) _effect(0, 0, 0, 0, 0, 0, 0, 'bg', 0, 0)"),
            "");
  varune::adv::check_save_point_ready();
  EXPECT_TRUE(story().snapshot.pending) << "a 5 s item does not hold it";
  // The hold makes one check fail, once.
  story().snapshot.pending = false;
  // The failing check uses the hold up, so the second one passes with nothing else changed.
  story().snapshot.hold = 1;
  varune::adv::check_save_point_ready();
  EXPECT_FALSE(story().snapshot.pending);
  varune::adv::check_save_point_ready();
  EXPECT_TRUE(story().snapshot.pending);
  EXPECT_NE(varune::story::snapshot_state_t{}.hold, 0) << "the first check after start-up fails";
}

TEST_F(SavePointSnapshots, TargetFormatMosaicSizeAndForcedSnapshots) {
  frame_tail();
  EXPECT_EQ(texture_format(), D3DFMT_X1R5G5B5) << "16 bits first";
  // Refused: the back buffer's format.
  varune::adv::release_save_point_snapshot();
  // Only the first CreateTexture call is refused, so the second try, in the back buffer's format,
  // can succeed.
  sys::gfx::FailCall("CreateTexture", D3DERR_NOTAVAILABLE, 1);
  frame_tail();
  sys::gfx::ClearFailures();
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(g_d3dApp->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  // GetBackBuffer hands out a reference of its own, which has to be given back.
  back->Release();
  EXPECT_EQ(texture_format(), desc.Format);
  EXPECT_EQ(texture_width(), 256u * 1000 + 144);

  story().system_flags[25] = 1;
  // The texture still has the size 256 x 144 here; the commit must notice the new size and replace
  // it with 32 x 18.
  frame_tail();
  EXPECT_EQ(texture_width(), 32u * 1000 + 18);
  EXPECT_TRUE(story().snapshot.mosaic);
  story().system_flags[25] = 0;
  // Forced while DisableSavePoint is set: taken, the flag as it was.
  story().system_flags[11] = 1;
  // With flag 11 set and no save point before it, an ordinary request would take nothing, so the
  // texture can only come from the forced call.
  story().snapshot.requested = false;
  varune::adv::release_save_point_snapshot();
  ASSERT_EQ(lua("_snapshot_for_save(true)"), "");
  EXPECT_EQ(texture_width(), 256u * 1000 + 144);
  EXPECT_EQ(story().system_flags[11], 1);
}

TEST_F(SavePointSnapshots, AnAutoSaveDuringAFadeWaitsForTheStillScreen) {
  ASSERT_EQ(lua("_layer('', 'bg', 255, 200, 100, 50, 1, -1, -1)"
                "_effect(4, 0.2, 0, 0, 0, 0, 0, '', 0.5, 0) _effect(0, 0, 0, 0, 0, 0, 0, 'bg', 0, 0)"),
            "");
  // A file left by an earlier run would make the checks on its existence meaningless.
  varune::data::delete_thumbnail(101);
  varune::data::pending_thumbnails().push_back(101);
  const fs::path file(varune::data::thumbnail_path(101, L".bmp"));
  // Set by hand, so the commit runs although a fade is under way. The snapshot may be taken, but
  // the thumbnail waiting in the queue must not be written from a moving screen.
  story().snapshot.pending = true;  // the save point's own request
  frame_tail();
  EXPECT_EQ(varune::data::pending_thumbnails().size(), 1u) << "the screen moves";
  EXPECT_FALSE(fs::exists(file));
  // 40 steps outlast the 0.5 s fade, so the next frame end finds a still screen, writes the file
  // and empties the queue.
  h.steps(40);
  frame_tail();
  EXPECT_TRUE(varune::data::pending_thumbnails().empty());
  EXPECT_TRUE(fs::exists(file)) << file;
  varune::data::delete_thumbnail(101);
}

}  // namespace VARUNE_TEST_NS

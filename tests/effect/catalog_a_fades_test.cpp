// The screen fade drawn by the OpenGL device headless over a grey screen:
// its alpha over time, the three blend modes, the device states it leaves;
// its calls on the recording device; and how long field fades keep the
// registry busy.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "effect/catalog/a/catalog_a.h"
#include "sys/gfx/direct3d.h"
#include "tests/render/render_files.h"
#include "tests/support/fx_stage.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::FxStage;
namespace fx = efEffect;

class FadeTest : public FxStage {
 protected:
  // The colour of the screen's middle after the fade drew over grey 128.
  std::uint32_t Over(fx::CScreenFade& fade) {
    // Each call starts from a fresh grey, so one case's fade cannot mix into the next. The pixel
    // is read after EndScene, and the mask drops the alpha byte so that results compare with plain
    // RGB values.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF808080u, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    fade.Draw();
    EXPECT_EQ(device->EndScene(), D3D_OK);
    return rendertest::ReadBackBuffer(device).at(640, 360) & 0xFFFFFFu;
  }
};

// The fade-in and fade-out marks are shares of the duration: 0.333 · 1.5 = 0.4995 s and 0.666 ·
// 1.5 = 0.999 s. Between them the alpha holds at 255. At 0.25 s it is 255 · 0.25 / 0.4995 = 127.6,
// cut to 127, and at 1.5 s it has come down to 0.
TEST_P(FadeTest, AFadeFillsInHoldsAndEndsAtItsDuration) {
  auto* fade = new fx::CScreenFade(0xFFFFFFFFu, 1.5, 0.333, 0.666);
  EXPECT_EQ(fade->layer, 8);
  struct case_t {
    double at;
    std::uint32_t alpha;
  } cases[] = {{0.25, 127}, {0.4995, 255}, {0.75, 255}, {0.999, 255}, {1.5, 0}};
  for (const case_t& c : cases) {
    fade->elapsed = c.at;
    EXPECT_EQ(fade->FillColour() >> 24, c.alpha) << c.at;
  }
  // With dt 0 the verdict depends on elapsed alone, which pins the end to "at 1.5 or later":
  // 1.4999 goes on and 1.5 does not. Calling Update directly only returns the answer; the fade
  // stays on the stage and can be wound back for the run below.
  fade->elapsed = 1.4999;
  fade->elapsedBefore = fade->elapsed - (0.0);
  EXPECT_TRUE(fade->Update(0.0));
  fade->elapsed = 1.5;
  fade->elapsedBefore = fade->elapsed - (0.0);
  EXPECT_FALSE(fade->Update(0.0));
  // Through the engine: gone on the first frame at or past 1.5 s.
  fade->elapsed = 0.0;
  const auto life = fade->LifeToken();
  // Frames of 1/64 s add up exactly in binary, so the end falls on a known frame: 95 frames make
  // 1.484375 s and the 96th makes 1.5 s.
  run({testsupport::Long(0.0), testsupport::Frames(95)});
  EXPECT_FALSE(life.expired());
  run({testsupport::Frames(1)});
  EXPECT_TRUE(life.expired());
}

TEST_P(FadeTest, BlendModesFillDarkenOrAddAndTheStatesComeBack) {
  DWORD before[5] = {};
  const D3DRENDERSTATETYPE states[4] = {D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_ZENABLE, D3DRS_ZWRITEENABLE};
  // The factors ONE and ZERO differ from the ones the fade sets in these two slots, so a fade that
  // left its own blend behind would show up in the comparison after the loop.
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  for (int i = 0; i < 4; ++i) device->GetRenderState(states[i], &before[i]);
  device->GetTextureStageState(0, D3DTSS_COLOROP, &before[4]);
  struct case_t {
    const char* name;
    std::uint32_t colour;
    int mode;
    double at;  // seconds into a 1 s fade with no fade-in or fade-out
    std::uint32_t expected;
  } cases[] = {
      {"white at 255 darkens grey to black", 0xFFFFFFFFu, 6, 0.5, 0x000000u},
      {"darkening at alpha 0 leaves grey", 0x00FFFFFFu, 6, 0.5, 0x808080u},
      {"adding", 0xFF404040u, 5, 0.5, 0xC0C0C0u},
      {"normal blending", 0xFF000000u, 2, 0.5, 0x000000u},
      {"nothing left at the end", 0xFF000000u, 2, 1.0, 0x808080u},
  };
  // Worked on grey 0x80: adding 0x40 gives 0xC0, and darkening multiplies by one minus the source,
  // so white gives 0. Mode 6 blends with ZERO and INVSRCCOLOR, which ignore alpha, so the row at
  // alpha 0 holds only if the alpha has been worked into the colour. The last row sits exactly at
  // the end of the fade, where normal blending must leave the grey alone.
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    fx::CScreenFade fade(c.colour, 1.0, 0.0, 1.0);
    fade.blendMode = c.mode;
    fade.elapsed = c.at;
    const std::uint32_t got = Over(fade);
    // The channels are compared one by one, with 2 steps of rounding allowed in each. A difference
    // of the packed values would weigh red 65536 times as much as blue.
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((c.expected >> shift) & 0xFF), 2);
  }
  for (int i = 0; i < 4; ++i) {
    DWORD v = 0;
    device->GetRenderState(states[i], &v);
    EXPECT_EQ(v, before[i]) << i;
  }
  DWORD op = 0;
  device->GetTextureStageState(0, D3DTSS_COLOROP, &op);
  EXPECT_EQ(op, before[4]);
}

// The life is delay plus duration, counted in frames of 1/64 s after a first frame of dt 0. For
// 0.5 + 0.25 s that is 48 frames, so the fade is alive after 47 and gone after one more. A delay
// alone keeps the registry busy too, as the first row shows.
TEST_P(FadeTest, FieldFadesKeepTheRegistryBusyForDelayAndDuration) {
  struct case_t {
    double duration, delay;
    int frames;  // 1/64 s frames alive after the first
  } cases[] = {{0.0, 0.5, 31}, {1.0, 0.0, 63}, {0.5, 0.25, 47}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.duration + 10 * c.delay);
    ClearEffects();
    fx::CFieldFade* fade = fx::CFieldFade::Create(c.duration, 0.5f, c.delay);
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->layer, 16);
    const auto life = fade->LifeToken();
    run({testsupport::Long(0.0), testsupport::Frames(c.frames)});
    EXPECT_FALSE(life.expired());
    run({testsupport::Frames(1)});
    EXPECT_TRUE(life.expired());
  }
  ClearEffects();
  // With neither duration nor delay there is nothing to wait for: Create returns null, so callers
  // have to check its result, and no effect may be left in the registry.
  EXPECT_EQ(fx::CFieldFade::Create(0.0, 0.5f, 0.0), nullptr);
  EXPECT_EQ(EffectRegistry::LiveCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(OpenGL, FadeTest, ::testing::Values(sys::gfx::Backend::OpenGL), rendertest::BackendName);

// The same fade on the recording device: the states it sets before its one
// fill, in order, and put back in reverse after it.
class FadeCallsTest : public FxStage {};

TEST_P(FadeCallsTest, EachModeSetsItsBlendAroundOneFillAndPutsTheStatesBack) {
  // These two helpers write a call the way the device's log does, with the state in decimal and
  // the value in hex, so whole lines can be compared. The closing str() relies on << on a
  // temporary stream returning the stream's own type and not a plain std::ostream.
  auto state = [](D3DRENDERSTATETYPE s, DWORD v) {
    return "SetRenderState(" + std::to_string(static_cast<unsigned>(s)) + ", 0x" +
           (std::ostringstream() << std::hex << v).str() + ")";
  };
  auto stage = [](DWORD v) {
    return "SetTextureStageState(0, " + std::to_string(static_cast<unsigned>(D3DTSS_COLOROP)) + ", 0x" +
           (std::ostringstream() << std::hex << v).str() + ")";
  };
  // The starting values all differ from those the fade sets, so each line in the restore list
  // shows the caller's value coming back and not the fade's own repeated.
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  const std::vector<std::string> set = {
      stage(D3DTOP_MODULATE),
      state(D3DRS_ALPHABLENDENABLE, TRUE),
      state(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA),
      state(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA),
      state(D3DRS_ZENABLE, FALSE),
      state(D3DRS_ZWRITEENABLE, FALSE)};
  const std::vector<std::string> restore = {
      state(D3DRS_ZWRITEENABLE, TRUE),
      state(D3DRS_ZENABLE, TRUE),
      state(D3DRS_DESTBLEND, D3DBLEND_ZERO),
      state(D3DRS_SRCBLEND, D3DBLEND_ONE),
      state(D3DRS_ALPHABLENDENABLE, FALSE),
      stage(D3DTOP_SELECTARG1)};
  // Mode 2 adds no calls because the common set already holds normal blending. Modes 5 and 6
  // change the blend factors on top of it and go back to that set's values after the draw, before
  // the common restore begins. Mode 6 undoes its two changes in reverse order.
  struct case_t {
    int mode;
    std::vector<std::string> blend, unblend;
  } cases[] = {
      {2, {}, {}},
      {5, {state(D3DRS_DESTBLEND, D3DBLEND_ONE)}, {state(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA)}},
      {6,
       {state(D3DRS_SRCBLEND, D3DBLEND_ZERO), state(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR)},
       {state(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA), state(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA)}}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.mode);
    fx::CScreenFade fade(0xFFFFFFFFu, 1.0, 0.0, 1.0);
    fade.blendMode = c.mode;
    fade.elapsed = 0.5;
    // Taking the log here throws away what was recorded before, so that the next take holds the
    // calls of this one Draw.
    sys::gfx::TakeCallLog();
    fade.Draw();
    std::vector<std::string> calls, draws;
    // Other device calls are skipped, and a draw is reduced to the word "draw": the test fixes
    // where the fill stands among the state changes but not its arguments. rfind with position 0
    // tests for a prefix.
    for (const std::string& line : sys::gfx::TakeCallLog()) {
      if (line.rfind("SetRenderState(", 0) == 0 || line.rfind("SetTextureStageState(", 0) == 0) {
        calls.push_back(line);
      } else if (line.rfind("Draw", 0) == 0) {
        calls.push_back("draw");
        draws.push_back(line);
      }
    }
    std::vector<std::string> expected = set;
    expected.insert(expected.end(), c.blend.begin(), c.blend.end());
    expected.push_back("draw");
    expected.insert(expected.end(), c.unblend.begin(), c.unblend.end());
    expected.insert(expected.end(), restore.begin(), restore.end());
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(draws.size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Null, FadeCallsTest, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest

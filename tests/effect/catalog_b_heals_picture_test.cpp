// The heals and cures of the second catalogue on the headless OpenGL device
// against their golden sheets, at fixed times from a fixed seed, with the
// demo's effect pictures.
#include <gtest/gtest.h>

#include "effect/catalog/b/heals.h"
#include "effect/dispatch/request.h"
#include "tests/support/fx_stage.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

namespace fx = efEffect;

// Builds small sets of heal, cure, drain, leaf and status effects on the OpenGL backend and
// compares each set with a named golden sheet. Every entry pairs a lambda that spawns the effect
// with the time in seconds at which it is pictured, so a test passes or fails on its whole sheet.
// The times are chosen by phase: moving one shows another stage of the effect and no longer fits
// the stored sheet.
const float kStand[3] = {0.0f, 0.5f, 0.0f};

class HealsPicture : public testsupport::FxStage {};

TEST_P(HealsPicture, Heals) {
  // At 0.3 s the heal is still spiralling, as its fountain comes at 7/15 s, and at 0.35 s the
  // point cure has yet to burst at 0.4 s.
  EXPECT_TRUE(render_sheet("heals",
                           {{[] { new fx::CHealing(kStand, 1.0f, 0xC86464C8u, 6, 5.4f, 3.0f, 6.0f); }, 0.3},
                            {[] { new fx::CPointCure(kStand, 0xC864FA14u, true, 1.2f, 3.0f); }, 0.35},
                            {[] { new fx::CAreaHealing(kStand, 1.0f, 3.6f, 5.0f, 5.0f); }, 0.5}}));
}

TEST_P(HealsPicture, Cures) {
  // The cure ends by itself at 7/17 s, so 0.2 s falls inside its run; 1.25 s is just past the
  // revival's flash at 1.2 s.
  EXPECT_TRUE(render_sheet("cures", {{[] { new fx::CCureBadStatus(kStand, 0xA032C832u, 1.0f, 4.0f); }, 0.2},
                                     {[] { new fx::CRevival(kStand, 3, 1.5f, true, 1.5f); }, 1.25}}));
}

TEST_P(HealsPicture, DrainOrbs) {
  EXPECT_TRUE(render_sheet("drain orbs", {{[] {
                                             // Both points die when the lambda returns, long
                                             // before the picture at 0.6 s, so the orbs cannot go
                                             // on reading them.
                                             const float to[3] = {4.0f, 1.5f, 0.0f};
                                             const float from[3] = {-4.0f, 0.5f, 0.0f};
                                             fx::SpawnDrainBlue(from, to, 3.0f);
                                           },
                                           0.6},
                                          {[] {
                                             const float to[3] = {-4.0f, 1.5f, 0.0f};
                                             const float from[3] = {4.0f, 0.5f, 0.0f};
                                             fx::SpawnDrainPurple2(from, to, 3.0f);
                                           },
                                           0.4},
                                          {[] { fx::SpawnRisingMotesViolet(kStand, 3.0f); }, 0.6}}));
}

TEST_P(HealsPicture, LeavesAndFortune) {
  EXPECT_TRUE(render_sheet(
      "leaves and fortune",
      {{[] {
          const float at[3] = {0.0f, 4.0f, 0.0f};
          // Ten leaves fall due every 0.01 s, so the limit of 120 is reached by about 0.12 s and
          // the picture shows the full shower in the air.
          new fx::CSakura("sakura", at, 0.6f, 0xD2FFFFFFu, 8.0f, 120, 0.5f, 2, true, 2.0, 0.0);
        },
        0.5},
       {[] {
          const float at[3] = {0.0f, 4.0f, 0.0f};
          new fx::CSakura("maple", at, 0.9f, 0xE1FFFFFFu, 8.0f, 120, 0.5f, 2, true, 2.0, 0.0);
        },
        0.5},
       {[] { fx::SpawnFortune(kStand, 3.0f); }, 0.5},
       {[] { fx::SpawnCrossSparkleBurst(kStand, 4.0f); }, 0.3}}));
}

TEST_P(HealsPicture, StatusEffects) {
  // The two poisons differ in time as well as colour: at 0.4 s it still smokes, at 0.8 s it has
  // gone over to bubbles.
  EXPECT_TRUE(render_sheet(
      "status effects",
      {{[] { new fx::CBatPoison(kStand, 0xA032C832u, 0x7832C832u, 5, 1.0f, 0.6f); }, 0.4},
       {[] { new fx::CBatPoison(kStand, 0xA0643296u, 0x78643296u, 5, 1.0f, 0.6f); }, 0.8},
       {[] { DispatchEffect(MakeEffectRequest(365, kStand, nullptr, 3.0f)); }, 0.1},
       {[] { new fx::CBatFailItem(kStand, 0xA0C86432u, 0x78C86432u, 1.0f, 0.8f); }, 0.4},
       {[] { fx::SpawnPoisonPool(kStand, 3.0f); }, 0.5},
       {[] { fx::SpawnWindSpiral(kStand, 3.0f, 6.6f, 0.0); }, 0.5},
       {[] { new fx::CDowner(kStand, 0xC8C83232u, 3.0f, 4.0f); }, 0.5},
       {[] { fx::SpawnRingSpiral(kStand, 3.0f); }, 0.5},
       {[] { fx::SpawnPoisonVortex(kStand, 1.5f, 6.0f, 6.28318548f, 0.3); }, 0.5},
       {[] { fx::SpawnSpiderWeb(kStand, 3.0f); }, 0.35},
       {[] { fx::SpawnSealRingsPulse(kStand, 4.0f); }, 0.6}}));
}

INSTANTIATE_TEST_SUITE_P(OpenGL, HealsPicture, ::testing::Values(sys::gfx::Backend::OpenGL),
                         rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest

// The large spells on the headless OpenGL device against their golden
// sheets, at fixed times from a fixed seed, with the demo's effect
// pictures.
#include <gtest/gtest.h>

#include "effect/catalog/b/spells.h"
#include "effect/catalog/b/sword_skills.h"
#include "effect/dispatch/request.h"
#include "tests/support/fx_stage.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

namespace fx = efEffect;

// Shared by the builders below, so the sheets differ by spell and not by place.
const float kStand[3] = {0.0f, 0.5f, 0.0f};

class LaserStormsPicture : public testsupport::FxStage {
 protected:
  // Goes through the dispatcher by id, for spells that are reached by their number instead of a
  // builder call.
  static void Request(int id, float scale) {
    EffectRequest r = MakeEffectRequest(id, kStand, nullptr, scale);
    DispatchEffect(r);
  }
};

TEST_P(LaserStormsPicture, LaserAndCurse) {
  // The curse is drawn twice because its clock runs at double speed: 0.6 s is about 1.2 on it,
  // when the bars begin to rise, and 2.3 s is about 4.6, just after the burst at 4.5.
  EXPECT_TRUE(render_sheet("laser and curse", {{[] { new fx::CLaser(kStand, 1.5707964f, 200.0f, 2.0f, 2.0); }, 1.0},
                                               {[] { fx::SpawnShikigami(kStand, 2.5f); }, 0.3},
                                               {[] { Request(221, 20.0f); }, 0.6},
                                               {[] { Request(221, 20.0f); }, 2.3}}));
}

TEST_P(LaserStormsPicture, FireVortex) {
  // The vortex's fire storm waits 0.6 s, so 0.9 s shows it 0.3 s old.
  EXPECT_TRUE(render_sheet("fire vortex", {{[] { fx::SpawnSmokeScreen(kStand); }, 0.8},
                                           {[] { fx::SpawnFireVortex(kStand, 2.0f); }, 0.9}}));
}

TEST_P(LaserStormsPicture, PetalStorms) {
  // By 1.0 s the last sakura shower, delayed 0.69 s, has begun, while the maple bursts at 1.05 s
  // and 1.2 s are still to come.
  EXPECT_TRUE(render_sheet("petal storms", {{[] { fx::SpawnSakuraColumn(kStand); }, 1.0},
                                            {[] { fx::SpawnSakuraStorm(kStand); }, 1.0},
                                            {[] { fx::SpawnMapleStorm(kStand); }, 1.0}}));
}

TEST_P(LaserStormsPicture, ElementBursts) {
  // Element 1 at level 3 starts its outermost fires at 0.54 s, so 0.6 s has the full row. The
  // flash rings are caught at 0.08 s, between the second flash at 0.043 s and the third at 0.087
  // s.
  EXPECT_TRUE(render_sheet("element bursts", {{[] { fx::SpawnElementBurst(kStand, 1, 1.0f, 3); }, 0.6},
                                              {[] { Request(584, 3.0f); }, 0.4},
                                              {[] { fx::SpawnFlashRings(kStand, 5.0f); }, 0.08},
                                              {[] { fx::SpawnElementBurst(kStand, 3, 1.0f, 1); }, 0.5},
                                              {[] { fx::SpawnElementBurst(kStand, 4, 2.0f, 2); }, 0.3},
                                              {[] { fx::SpawnElementBurst(kStand, 7, 2.0f, 2); }, 0.5},
                                              {[] { fx::SpawnElementBurst(kStand, 6, 1.0f, 1); }, 0.5}}));
}

TEST_P(LaserStormsPicture, MagicCircles) {
  // The star circle's ring is still being laid at 1.0 s, as its bursts wait up to 2 s. The magic
  // circle's late glow, due at 1.2 s, is not in its picture.
  EXPECT_TRUE(render_sheet("magic circles", {{[] { fx::SpawnMagicCircle(kStand, 5.0f); }, 0.5},
                                             {[] { fx::SpawnUpperStarCircle(kStand, 0.5f); }, 1.0},
                                             {[] { fx::SpawnWhirlwindCure(kStand, 1.0f); }, 1.0}}));
}

TEST_P(LaserStormsPicture, Spirals) {
  EXPECT_TRUE(render_sheet("spirals", {{[] { fx::SpawnFireSpiral(kStand, 0.4f, 1.0); }, 1.0},
                                       {[] { fx::SpawnFireSpiralRings(kStand, 0.4f); }, 1.0},
                                       {[] { fx::SpawnWindVortex(kStand, 0xC8C86432u, 4.0f, 5, 3.2f); }, 0.2},
                                       {[] { fx::SpawnWindVortexFlat(kStand, 4.0f, 3.2f); }, 0.2}}));
}

// Pictures need a device that draws, so this suite runs on OpenGL, while the numeric tests of the
// same spells run on the Null backend.
INSTANTIATE_TEST_SUITE_P(OpenGL, LaserStormsPicture, ::testing::Values(sys::gfx::Backend::OpenGL),
                         rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest

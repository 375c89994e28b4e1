// The second catalogue on the headless OpenGL device against its golden
// sheets: the hit bursts and the rising burst at fixed times from a fixed
// seed, with the demo's effect pictures.
#include <gtest/gtest.h>

#include "effect/catalog/b/catalog_b.h"
#include "tests/support/fx_stage.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

namespace fx = efEffect;

const float kStand[3] = {0.0f, 0.5f, 0.0f};

class CatalogBPicture : public testsupport::FxStage {};

TEST_P(CatalogBPicture, HitBursts) {
  EXPECT_TRUE(render_sheet("hit bursts", {{[] { new fx::CFatalHit(kStand, 0xC8C83232u, 3.0f, 0xC8FFC832u); }, 0.1},
                                          {[] { fx::SpawnImpactBurst(kStand, 3.0f); }, 0.2},
                                          {[] { fx::SpawnCrossImpact(kStand, 1.5f); }, 0.25},
                                          {[] { fx::SpawnAuraRing6(kStand, 4.0f, 3.0f); }, 0.5},
                                          {[] { fx::SpawnAuraRing6(kStand, 4.0f, 3.0f); }, 0.2}}));
}

TEST_P(CatalogBPicture, RisingBurst) {
  auto burst = [] {
    fx::CUpper::ResetColourCycle();
    new fx::CUpper(kStand, 0xC8000000u, 1.0f, false, 5, 2.0f);
  };
  auto gold = [] { fx::SpawnUpperGold(kStand, 2.0f); };
  auto low = [] { fx::SpawnUpperStackLow(kStand, 2.0f); };
  EXPECT_TRUE(render_sheet("rising burst",
                           {{burst, 0.15}, {burst, 0.3}, {gold, 0.15}, {gold, 0.3}, {low, 0.15}, {low, 0.45}}));
}

INSTANTIATE_TEST_SUITE_P(OpenGL, CatalogBPicture, ::testing::Values(sys::gfx::Backend::OpenGL),
                         rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest

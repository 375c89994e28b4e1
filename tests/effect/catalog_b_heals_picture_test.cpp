// The heals and cures of the second catalogue on the headless OpenGL device
// against their golden sheets, at fixed times from a fixed seed, with the
// demo's effect pictures.
#include <gtest/gtest.h>

#include "effect/catalog/b/heals.h"
#include "tests/support/fx_stage.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

namespace fx = efEffect;

const float kStand[3] = {0.0f, 0.5f, 0.0f};

class HealsPicture : public testsupport::FxStage {};

TEST_P(HealsPicture, Heals) {
  EXPECT_TRUE(render_sheet("heals",
                           {{[] { new fx::CHealing(kStand, 1.0f, 0xC86464C8u, 6, 5.4f, 3.0f, 6.0f); }, 0.3},
                            {[] { new fx::CPointCure(kStand, 0xC864FA14u, true, 1.2f, 3.0f); }, 0.35},
                            {[] { new fx::CAreaHealing(kStand, 1.0f, 3.6f, 5.0f, 5.0f); }, 0.5}}));
}

TEST_P(HealsPicture, Cures) {
  EXPECT_TRUE(render_sheet("cures", {{[] { new fx::CCureBadStatus(kStand, 0xA032C832u, 1.0f, 4.0f); }, 0.2},
                                     {[] { new fx::CRevival(kStand, 3, 1.5f, true, 1.5f); }, 1.25}}));
}

INSTANTIATE_TEST_SUITE_P(OpenGL, HealsPicture, ::testing::Values(sys::gfx::Backend::OpenGL),
                         rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest

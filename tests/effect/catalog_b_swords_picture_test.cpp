// The weapon and character skills of the second catalogue on the headless
// OpenGL device against their golden sheets, at fixed times from a fixed
// seed, with the demo's effect pictures.
#include <gtest/gtest.h>

#include "effect/catalog/b/sword_skills.h"
#include "tests/support/fx_stage.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

namespace fx = efEffect;

const float kStand[3] = {0.0f, 0.5f, 0.0f};

class SwordsPicture : public testsupport::FxStage {};

TEST_P(SwordsPicture, FireStorm) {
  EXPECT_TRUE(render_sheet("fire storm", {{[] { new fx::CFireStorm(kStand, false, 0.5f); }, 0.3},
                                          {[] { new fx::CFireStorm(kStand, false, 1.0f); }, 0.3},
                                          {[] { new fx::CFireStorm(kStand, true, 0.5f); }, 0.3}}));
}

TEST_P(SwordsPicture, Slashes) {
  EXPECT_TRUE(render_sheet("slashes",
                           {{[] { new fx::CSwordSkill04(kStand, 3.0f); }, 0.4},
                            {[] { fx::SpawnSlashImpacts(kStand, 0x8CC85032u, 3.0f, 0.6f, 0xC8C85032u); }, 0.1},
                            {[] { fx::SpawnSpiralSlash(kStand, 3.0f, 0.6f); }, 0.4},
                            {[] { new fx::CSwordSkill05(kStand, 3.0f); }, 0.5}}));
}

TEST_P(SwordsPicture, Crush) {
  EXPECT_TRUE(render_sheet("crush", {{[] { new fx::CCriticalHit(kStand, 0x78C83232u, 0xA0C83232u, 0.15f); }, 0.2},
                                     {[] { new fx::CCriticalHit(kStand, 0x7864B4DCu, 0xA06464C8u, 0.15f); }, 0.2}}));
}

INSTANTIATE_TEST_SUITE_P(OpenGL, SwordsPicture, ::testing::Values(sys::gfx::Backend::OpenGL),
                         rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest

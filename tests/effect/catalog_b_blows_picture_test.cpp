// The blows of the second catalogue on the headless OpenGL device against
// their golden sheets, at fixed times from a fixed seed, with the demo's
// effect pictures.
#include <gtest/gtest.h>

#include "effect/catalog/b/blows.h"
#include "tests/support/fx_stage.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

namespace fx = efEffect;

const float kStand[3] = {0.0f, 0.5f, 0.0f};
const float kUp[3] = {0.0f, 1.0f, 0.0f};

class BlowsPicture : public testsupport::FxStage {};

TEST_P(BlowsPicture, SkillHits) {
  EXPECT_TRUE(render_sheet("skill hits", {{[] { fx::NewSkillHit10(kStand, kUp, true, 0.6f); }, 0.2},
                                          {[] { fx::SpawnSkillHit10Line(kStand, 2.0f); }, 0.3},
                                          {[] { new fx::CSkillHit1(kStand, 1.5f); }, 0.1}}));
}

TEST_P(BlowsPicture, FireBombs) {
  const float to[3] = {6.0f, 0.5f, 0.0f};
  EXPECT_TRUE(render_sheet(
      "fire bombs",
      {{[] { new fx::CMolotov(kStand, 0.4f, 3.0f, 12, 0xA0C85032u, 0xC8F0321Fu, 0.04, 1.2, 2.0f, 1.8f); }, 0.3},
       {[] { new fx::CFire(kStand, 0.45f, 4.5f, 13, 0xA0C85032u, 0xC8F0321Fu, 1, 0.035, 1.4, 1.5f, 1.5f); }, 0.25},
       {[to] {
          const float from[3] = {-6.0f, 0.5f, 0.0f};
          new fx::CMoveFire(from, to, 0xA0C85032u, 0.6, 1.5f);
        },
        0.3}}));
}

TEST_P(BlowsPicture, SparkBalls) {
  EXPECT_TRUE(render_sheet(
      "spark balls",
      {{[] { fx::SpawnSparkBall(kStand, true, 3.0f, 30.0f, 1.0f, 2.0f, 0.0f, true, 0, 0.0); }, 0.2},
       {[] { fx::SpawnSparkBall(kStand, true, 3.0f, 30.0f, 1.0f, 2.0f, 0.0f, true, 3, 0.0); }, 0.2}}));
}

TEST_P(BlowsPicture, MeleeHits) {
  EXPECT_TRUE(render_sheet("melee hits",
                           {{[] { new fx::CRotateHit(kStand, 0xC8C83232u, 0.3, 4.0f); }, 0.2},
                            {[] {
                               const float along[3] = {0.0f, 0.0f, 1.0f};
                               new fx::CDirImpact(kStand, along, 6.0f);
                             },
                             0.15},
                            {[] {
                               const float along[3] = {1.0f, 0.0f, 0.0f};
                               new fx::CDirImpact(kStand, along, 6.0f);
                             },
                             0.15},
                            {[] { new fx::CDownHitEx(kStand, 2.5f); }, 0.2}}));
}

TEST_P(BlowsPicture, SpinAttacks) {
  EXPECT_TRUE(render_sheet(
      "spin attacks",
      {{[] { new fx::CRotateAttack(kStand, 0xC8C83232u, 0xC8C84132u, 0xC8C83232u, 1.3, 2.0f, 6.0f); }, 0.5},
       {[] { new fx::CSwordSkill(kStand, 6.0f, 4.0f, 1.2f, true); }, 0.3},
       {[] { new fx::CRotateBlow(kStand, true, 0.9, 1.5f, 4.0f); }, 0.3}}));
}

INSTANTIATE_TEST_SUITE_P(OpenGL, BlowsPicture, ::testing::Values(sys::gfx::Backend::OpenGL),
                         rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest

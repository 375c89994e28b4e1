// The thrown weapons, charged strikes, curse rain, ground bursts and ice
// and thunder on the headless OpenGL device against their golden sheets,
// at fixed times from a fixed seed, with the demo's effect pictures and
// crush block.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "effect/catalog/b/fields.h"
#include "tests/support/fx_stage.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

namespace fx = efEffect;

const float kStand[3] = {0.0f, 0.5f, 0.0f};

class FieldsPicture : public testsupport::FxStage {
 protected:
  void SetUp() override {
    FxStage::SetUp();
    std::ifstream in(testsupport::source_path("../demo/src/pak/mesh/obj/crush_break.x"), std::ios::binary);
    data.write("mesh/obj/crush_break.x", std::string(std::istreambuf_iterator<char>(in), {}));
  }
};

TEST_P(FieldsPicture, WeaponRain) {
  // A spear hanging at 1.0 s, stretched along its thrust line and facing
  // the camera; the rain a second in.
  EXPECT_TRUE(render_sheet("weapon rain", {{[] {
                                              const float P[3] = {-8.0f, -2.0f, 0.0f}, A[3] = {-2.0f, 3.0f, 0.0f},
                                                          B[3] = {6.0f, -1.0f, 0.0f};
                                              new fx::CFireSpear("spear_n", P, A, B, 4.0f, 2.0f, 1, 0.5, 1.0, 0.2, 0.3);
                                            },
                                            1.0},
                                           {[] {
                                              // Lowered so that the weapons hang in view.
                                              const float low[3] = {0.0f, -10.0f, 0.0f};
                                              fx::SpawnWeaponRain(low, 2.0f);
                                            },
                                            1.0}}));
}

TEST_P(FieldsPicture, ChargedStrikes) {
  EXPECT_TRUE(render_sheet("charged strikes", {{[] { fx::SpawnChargedStrike(kStand, true, 1.0f, true); }, 0.3},
                                               {[] { fx::SpawnColdGather(kStand, 1.0f, 0.0); }, 0.2},
                                               {[] { fx::SpawnPowerCharge(kStand, 1.0f, 1.0f); }, 0.3}}));
}

TEST_P(FieldsPicture, CurseRain) {
  EXPECT_TRUE(render_sheet("curse rain", {{[] { new fx::CCurseRain(kStand, 0.15f); }, 1.0},
                                          {[] { fx::SpawnWhirlwindColumn(kStand, 2.0f); }, 0.8}}));
}

TEST_P(FieldsPicture, GroundBursts) {
  EXPECT_TRUE(render_sheet("ground bursts", {{[] { fx::SpawnCrushField(kStand, 6.0f); }, 0.5},
                                             {[] { fx::SpawnGroundBurstDiamond(kStand, 3, 4.0f, 0.0); }, 0.15}}));
}

TEST_P(FieldsPicture, IceAndThunder) {
  EXPECT_TRUE(render_sheet("ice and thunder",
                           {{[] { fx::SpawnIceBurst(kStand, 0.25f, 0.4f, 0.0f, 1.0f, 3.0f, 0.0); }, 0.5},
                            {[] { fx::SpawnThunderGrid(kStand, 2, 1.6f, true); }, 0.3}}));
}

INSTANTIATE_TEST_SUITE_P(OpenGL, FieldsPicture, ::testing::Values(sys::gfx::Backend::OpenGL),
                         rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest

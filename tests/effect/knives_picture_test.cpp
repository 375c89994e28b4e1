// The knife skills, whirls and strikes on the headless OpenGL device against
// their golden sheets, at fixed times from a fixed seed, with the demo's
// effect pictures.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "effect/catalog/b/knives.h"
#include "effect/catalog/b/strikes.h"
#include "effect/catalog/b/whirls.h"
#include "effect/dispatch/request.h"
#include "tests/support/fx_stage.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

namespace fx = efEffect;

const float kStand[3] = {0.0f, 0.5f, 0.0f};
const float kUp[3] = {0.0f, 1.0f, 0.0f};

class KnivesPicture : public testsupport::FxStage {};

TEST_P(KnivesPicture, Knives) {
  EXPECT_TRUE(render_sheet("knives", {{[] { new fx::CKnifeSkill(kStand, 0xC8C83232u, 0.6f, 1.0f, 9.0f); }, 0.1},
                                      {[] { fx::SpawnKnifeCrossHits(kStand, 0, 1.5f, 0.0); }, 0.3}}));
}

TEST_P(KnivesPicture, Whirls) {
  EXPECT_TRUE(render_sheet("whirls", {{[] { fx::SpawnWhirlBlow(kStand, 2.0f); }, 0.4},
                                      {[] { fx::SpawnRingPillar(kStand, 2.0f); }, 0.5}}));
}

TEST_P(KnivesPicture, Strikes) {
  // The weight and its material text, as the game's map folder holds them.
  for (const char* file : {"obj033.x", "obj033.txt"}) {
    std::ifstream in(testsupport::source_path(std::string("data/effect/") + file), std::ios::binary);
    data.write(std::string("mesh/effect/") + file,
               std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  }
  const auto strike = [] {
    // Scale 7: the weight at its own size, 2 wide and 1.6 high.
    EffectRequest r = MakeEffectRequest(208, kStand, nullptr, 7.0f);
    DispatchEffect(r);
  };
  EXPECT_TRUE(render_sheet("strikes", {{[] { new fx::CShearHit(kStand, kUp, 0.6f); }, 0.1},
                                       {strike, 0.675},
                                       {strike, 1.2},
                                       {[] {
                                          for (int n = 0; n < 16; ++n) {
                                            const float at[3] = {-7.5f + n, 0.5f, 0.0f};
                                            fx::SpawnMusicNote(at, n, 0.6f);
                                          }
                                        },
                                        0.1}}));
}

INSTANTIATE_TEST_SUITE_P(OpenGL, KnivesPicture, ::testing::Values(sys::gfx::Backend::OpenGL),
                         rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest

// The item bombs, the paper charms, the dark magic and the frying pan on the
// headless OpenGL device against their golden sheets, at fixed times from a
// fixed seed, with the demo's effect pictures.
#include <gtest/gtest.h>

#include "effect/catalog/b/bombs.h"
#include "effect/dispatch/request.h"
#include "tests/support/fx_stage.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

namespace fx = efEffect;

const float kStand[3] = {0.0f, 0.5f, 0.0f};
const float kHigh[3] = {-6.0f, 4.0f, 0.0f};
const float kAside[3] = {4.0f, 0.5f, 0.0f};

class BombsPicture : public testsupport::FxStage {};

void Dispatch(int id) { DispatchEffect(MakeEffectRequest(id, kStand, nullptr, 1.0f)); }

TEST_P(BombsPicture, Bombs) {
  EXPECT_TRUE(render_sheet("bombs", {{[] { Dispatch(211); }, 1.2}, {[] { Dispatch(212); }, 2.5}}));
}

TEST_P(BombsPicture, Charms) {
  // The burst charm flies 0.3 s and is seen 0.05 s after it arrived.
  EXPECT_TRUE(render_sheet("charms", {{[] { new fx::CHakutoGourai(kHigh, kAside, 0.0f, 0.5, 1.0, 1.5f); }, 0.2},
                                      {[] { new fx::CHakutoHold(kHigh, kAside, 0.0f, 0.3, 1.0, 1.5f); }, 0.35}}));
}

TEST_P(BombsPicture, DarkMagic) {
  // The dark magic one 1/64 s frame after its charge of 0.5 s.
  EXPECT_TRUE(render_sheet("dark magic",
                           {{[] { new fx::CDarkMagic(kStand, true, 8, true, 0.5, 4.0f); }, 0.5 + 1.0 / 64.0},
                            {[] { new fx::CMorningShot(kStand, 3.0f); }, 0.55}}));
}

INSTANTIATE_TEST_SUITE_P(OpenGL, BombsPicture, ::testing::Values(sys::gfx::Backend::OpenGL),
                         rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest

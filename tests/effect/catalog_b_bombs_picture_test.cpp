// The item bombs, the paper charms, the dark magic and the frying pan on the
// headless OpenGL device against their golden sheets, at fixed times from a
// fixed seed, with the demo's effect pictures.
#include <gtest/gtest.h>

#include "effect/catalog/b/bombs.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect_scene.h"
#include "render/d3d_transform.h"
#include "tests/support/fx_stage.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

namespace fx = efEffect;

const float kStand[3] = {0.0f, 0.5f, 0.0f};
const float kHigh[3] = {-6.0f, 4.0f, 0.0f};
const float kAside[3] = {4.0f, 0.5f, 0.0f};

class BombsPicture : public testsupport::FxStage {};

// A bomb seen from far back and above: its ring of fires is 34 units
// across and its crystals stand 20 high.
void DispatchFromAfar(int id) {
  const float eye[3] = {0.0f, 40.0f, -85.0f}, at[3] = {0.0f, 5.0f, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
  SetLookAt(eye, at, up);
  UpdateViewMatrices();
  CEffectScene::Apply();
  DispatchEffect(MakeEffectRequest(id, kStand, nullptr, 1.0f));
}

TEST_P(BombsPicture, Bombs) {
  EXPECT_TRUE(render_sheet("bombs", {{[] { DispatchFromAfar(211); }, 1.2}, {[] { DispatchFromAfar(212); }, 2.5}}));
}

// The camera raised to see the charms that fly lying flat.
void FromAbove() {
  const float eye[3] = {0.0f, 18.0f, -20.0f}, at[3] = {0.0f, 1.5f, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
  SetLookAt(eye, at, up);
  UpdateViewMatrices();
  CEffectScene::Apply();
}

TEST_P(BombsPicture, Charms) {
  // The burst charm flies 0.3 s and is seen 0.05 s after it arrived, a
  // quarter into its hold.
  EXPECT_TRUE(render_sheet("charms", {{[] {
                                         FromAbove();
                                         new fx::CHakutoGourai(kHigh, kAside, 0.0f, 0.5, 1.0, 1.5f);
                                       },
                                       0.2},
                                      {[] { new fx::CHakutoHold(kHigh, kAside, 0.0f, 0.3, 0.2, 1.5f); }, 0.35}}));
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

// The marks kept by their owners on the headless OpenGL device against their
// golden sheets, at fixed times from a fixed seed, with the demo's effect
// pictures; each kept effect is held by an EffectHolder as its owner would
// hold it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "effect/dispatch/request.h"
#include "effect/engine/effect.h"
#include "tests/support/fx_stage.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

const float kStand[3] = {0.0f, 0.5f, 0.0f};

class TrapsPicture : public testsupport::FxStage {
 protected:
  // The id at the stand, kept by a holder until the sheet clears the registry.
  std::function<void()> Keep(int id, float scale) {
    return [this, id, scale] {
      auto holder = std::make_unique<EffectHolder>();
      holder->Adopt(RequestEffectOwned(id, kStand, nullptr, scale).release());
      kept.push_back(std::move(holder));
    };
  }
  std::vector<std::unique_ptr<EffectHolder>> kept;
};

TEST_P(TrapsPicture, Traps) {
  // The web trap over the grey floor, the yin-yang mark, the square trap.
  // Then the colourless trap mark, darkening at kind 6.
  EXPECT_TRUE(render_sheet("traps", {{Keep(278, 5.0f), 0.5},
                                     {Keep(715, 4.0f), 2.0},
                                     {Keep(597, 5.0f), 1.0},
                                     {Keep(472, 4.0f), 1.0},
                                     {Keep(479, 3.0f), 1.0}}));
}

TEST_P(TrapsPicture, GroundFire) {
  EXPECT_TRUE(render_sheet("ground fire", {{Keep(282, 2.0f), 0.5}, {Keep(283, 2.0f), 0.5}}));
}

TEST_P(TrapsPicture, CaptureAndLight) {
  // Then the capture (it hands nothing back) and three holding charms.
  EXPECT_TRUE(render_sheet("capture and light",
                           {{Keep(402, 4.0f), 1.0},
                            {[] { DispatchEffect(MakeEffectRequest(600, kStand, nullptr, 3.0f)); }, 0.6},
                            {[] {
                               EffectRequest r = MakeEffectRequest(656, kStand, nullptr, 3.0f);
                               r.sub_kind = 2;
                               r.param1 = 1.0f;
                               DispatchEffect(r);
                             },
                             0.8}}));
}

INSTANTIATE_TEST_SUITE_P(OpenGL, TrapsPicture, ::testing::Values(sys::gfx::Backend::OpenGL),
                         rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest

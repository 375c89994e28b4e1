// The kept marks and balls on the headless OpenGL device against their
// golden sheets, held as their owners hold them, at fixed times from a
// fixed seed with the demo's effect pictures.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "effect/catalog/b/field_marks.h"
#include "effect/dispatch/request.h"
#include "tests/support/fx_stage.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

namespace fx = efEffect;

const float kStand[3] = {0.0f, 0.5f, 0.0f};

class KeptPicture : public testsupport::FxStage {
 protected:
  void TearDown() override {
    ClearEffects();
    held_.clear();
    FxStage::TearDown();
  }
  // Holds what an id hands back, as the character display does.
  std::function<void()> Kept(int id, float scale, const float* at = kStand) {
    return [this, id, scale, at] { Keep(DispatchEffectOwned(MakeEffectRequest(id, at, nullptr, scale)).release()); };
  }
  void Keep(CEffect* e) {
    if (e) held_.push_back(std::make_unique<EffectHolder>(e));
  }

 private:
  std::vector<std::unique_ptr<EffectHolder>> held_;
};

TEST_P(KeptPicture, FieldMarks) {
  EXPECT_TRUE(render_sheet("field marks", {{[this] { Keep(new fx::CCircleTrap(kStand, 3.0f)); }, 1.0},
                                           {Kept(707, 2.5f), 1.0},
                                           {Kept(705, 3.0f), 1.0},
                                           {Kept(708, 2.5f), 1.0},
                                           {[this] { Keep(new fx::CSmokeTest(kStand, 0.8f)); }, 1.0}}));
}

TEST_P(KeptPicture, EnergyBalls) {
  static const float kLow[3] = {0.0f, -8.0f, 0.0f};
  static const float kBall[3] = {0.0f, 3.0f, 0.0f};
  EXPECT_TRUE(render_sheet("energy balls", {{[] { DispatchEffect(MakeEffectRequest(424, kLow, nullptr, 0.6f)); }, 2.8},
                                            {Kept(681, 3.0f), 1.0},
                                            {Kept(679, 4.0f, kBall), 1.0},
                                            {[] { DispatchEffect(MakeEffectRequest(661, kLow, nullptr, 0.6f)); }, 1.2}}));
}

INSTANTIATE_TEST_SUITE_P(OpenGL, KeptPicture, ::testing::Values(sys::gfx::Backend::OpenGL), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest

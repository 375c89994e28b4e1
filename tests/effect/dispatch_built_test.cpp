// Ids on the built catalogue: what the functions their pages name leave in
// the registry (arrows by level, the explosions with their smoke, the
// sakura arrow's petals, the ids without a picture of their own), and the
// seam turning a request's radians into the spark functions' degrees.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "effect/catalog/a/arrows.h"
#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/b/blows.h"
#include "effect/catalog/b/fields.h"
#include "effect/catalog/b/sword_skills.h"
#include "effect/catalog/manifest.h"
#include "effect/dispatch/in_place.h"
#include "effect/dispatch/request.h"
#include "tests/support/fx_stage.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::FxStage;
using testsupport::FxStep;
using testsupport::Long;
namespace fx = efEffect;
namespace cat = efEffect::catalog;

const float kFrom[3] = {0.0f, 0.0f, 0.0f};
const float kTo[3] = {12.0f, 0.0f, 0.0f};

class DispatchBuilt : public FxStage {
 protected:
  static EffectRequest At(int id, float scale = 1.0f) {
    EffectRequest r = MakeEffectRequest(id, kFrom, kTo, scale);
    r.param1 = 0.25f;  // the flight time of the arrows
    r.param2 = 2.0f;   // the arcs' height, and blue for 69-71
    return r;
  }
};

TEST_P(DispatchBuilt, ArrowsFlyTheLevelAndImpactOfTheirFunction) {
  const struct {
    int id;
    int level, impact;
    int blue;
  } rows[] = {{238, 2, 0, 0}, {328, 2, 0, 0}, {239, 3, 0, 0}, {245, 0, 2, 0}, {266, 0, 2, 0}, {265, 0, 1, 0},
              {69, 1, 0, 1},  {274, 1, 0, 1}, {76, 0, 3, 0},  {379, 0, 3, 0}, {273, 0, 3, 1}, {592, 0, 2, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    Restart();
    DispatchEffect(At(row.id));
    const auto arrows = Effects<fx::CArrow>();
    ASSERT_EQ(arrows.size(), 1u);
    EXPECT_EQ(arrows[0]->level, row.level);
    if (row.level == 0) {
      EXPECT_EQ(arrows[0]->impact, row.impact);
    }
    EXPECT_EQ(arrows[0]->blue, row.blue);
  }
}

TEST_P(DispatchBuilt, EveryExplosionIdMakesItsSmokeToo) {
  for (const int id : {481, 482, 484, 487, 490, 491}) {
    SCOPED_TRACE(id);
    Restart();
    DispatchEffect(At(id));
    EXPECT_EQ(Effects<fx::CExplode>().size(), 1u);
    EXPECT_EQ(Effects<fx::CSmoke>().size(), 1u);
  }
}

TEST_P(DispatchBuilt, TheSakuraArrowThrowsItsPetalsWhereItLands) {
  DispatchEffect(At(592));
  run({Long(0.0), FxStep{1.0 / 60.0, 14}});
  EXPECT_TRUE(Effects<fx::CSakura>().empty()) << "no petals before the arrow lands";
  run({FxStep{1.0 / 60.0, 2}});
  const auto showers = Effects<fx::CSakura>();
  ASSERT_FALSE(showers.empty());
  for (const fx::CSakura* s : showers) {
    EXPECT_FLOAT_EQ(s->position[0], kTo[0]);
    EXPECT_FLOAT_EQ(s->position[2], kTo[2]);
  }
}

TEST_P(DispatchBuilt, IdsWithoutAPictureOfTheirOwnBuildWhatTheirFunctionsDraw) {
  // 534: the large blue fire bomb.
  DispatchEffect(At(534, 2.0f));
  const auto bombs = Effects<fx::CMolotov>();
  ASSERT_EQ(bombs.size(), 1u);
  EXPECT_EQ(bombs[0]->ringColour, 0x786464C8u);
  // 396: the spider web's five webs (and the gathering beside them).
  Restart();
  DispatchEffect(At(396));
  EXPECT_EQ(PartsTextured("s_spiderweb").size(), 5u);
  EXPECT_EQ(Effects<fx::CConcentrate>().size(), 1u);
  // 409: the ground burst's pillar, and the crush block sunk by a twelfth
  // of the scale and a quarter.
  Restart();
  DispatchEffect(At(409, 12.0f));
  EXPECT_EQ(PartsTextured("ball_05").size(), 1u);
  const auto crushes = Effects<fx::CCrush>();
  ASSERT_EQ(crushes.size(), 1u);
  EXPECT_FLOAT_EQ(crushes[0]->position[1], -1.25f);
  // 436: the spear picture thrown onto the target.
  Restart();
  DispatchEffect(At(436));
  const auto spears = Effects<fx::CFireSpear>();
  ASSERT_EQ(spears.size(), 1u);
  ASSERT_NE(spears[0]->sprite, nullptr);
  EXPECT_TRUE(HasTexture(spears[0]->sprite->texture, "spear_p"));
  EXPECT_FLOAT_EQ(spears[0]->B[0], kTo[0]);
}

// A builder called as the dispatcher calls it (the facing in radians) makes
// the same parts, from the same seed, as the spark function called with
// the angle in degrees.
TEST_P(DispatchBuilt, TheSeamTurnsTheFacingsRadiansIntoTheSparkFunctionsDegrees) {
  const float at[3] = {1.0f, 2.0f, 0.0f};
  const struct {
    const char* what;
    cat::Call call;
    std::function<void()> direct;
  } rows[] = {
      {"308-310: the ice ball",
       {cat::Builder::SpawnIceBall,
        {cat::PointArg("position", at[0], at[1], at[2]), cat::RealArg("scale", 2.0), cat::RealArg("rotation0", 0.5),
         cat::RealArg("param1", -1.0)}},
       [&] { fx::SpawnIceBall(at, true, 2.0f, 0.5f * 57.29577951308232f, -1.0f, 1.4f, 1, true); }},
      {"199: the small spark burst",
       {cat::Builder::SpawnSparkBurstSmall,
        {cat::PointArg("position", at[0], at[1], at[2]), cat::RealArg("scale", 2.0), cat::RealArg("rotation0", 0.5),
         cat::RealArg("param1", 1.0)}},
       [&] { fx::SpawnSparkBurstSmall(at, 2.0f, 0.5f * 57.29577951308232f, 1.0f); }},
      {"144: the thrust's impact, a quarter turn per radian",
       {cat::Builder::SpawnSparkBurst,
        {cat::PointArg("position", at[0], at[1], at[2]), cat::IntegerArg("flag", 0), cat::RealArg("size", 2.0),
         cat::RealArg("angle", 0.5 * 1.5707963267948966), cat::RealArg("real0", 1.0), cat::RealArg("real1", 1.4),
         cat::RealArg("size2", 3.0), cat::IntegerArg("int0", 0), cat::IntegerArg("int1", 0)}},
       [&] { fx::SpawnSparkBurst(at, false, 2.0f, 45.0f, 1.0f, 1.4f, 3.0f, false, 0); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Restart();
    seed(5u, 6u, 7u, 8u);
    cat::Build(row.call);
    const std::string built = trace();
    Restart();
    seed(5u, 6u, 7u, 8u);
    row.direct();
    EXPECT_EQ(built, trace());
    EXPECT_FALSE(built.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Null, DispatchBuilt, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest

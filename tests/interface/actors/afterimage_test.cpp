// Afterimages behind a body (how many per step at 60 and 30 steps per
// second, their alpha and tint) and the swap fade round a point behind the
// cell.
#include "interface/actors/afterimage.h"

#include <cmath>
#include <memory>
#include <set>

#include "interface/actors/stepping.h"
#include "tests/interface/actors/actor_fixture.h"

namespace actortest {

class Afterimages : public ActorStage {
 protected:
  vi::implement_t& core() { return stage->core(); }
  // The afterimages that one step made.
  int step_and_count(double dt) {
    std::set<const void*> before;
    for (const auto& node : stage->scene->owned) before.insert(node.get());
    step(dt);
    int made_now = 0;
    for (const auto& node : stage->scene->owned)
      if (!before.count(node.get()) && dynamic_cast<vi::blur_t::fadeout_t*>(node.get())) ++made_now;
    return made_now;
  }
};

TEST_F(Afterimages, TwoStepsOutOfThreeAtSixtyEveryStepAtThirty) {
  auto a = make(1, 2, 2);
  auto watched = std::make_shared<int>(0);
  auto blur = vi::make_blur(&core(), a->unit, watched);
  core().main_node()->push(blur);
  int total = 0;
  for (int n = 0; n < 60; ++n) {
    const int now = step_and_count(1.0 / 60.0);
    EXPECT_LE(now, 1);
    total += now;
  }
  EXPECT_NEAR(total, 40, 1);  // two steps out of three
  std::vector<int> counts;
  for (int n = 0; n < 4; ++n) counts.push_back(step_and_count(1.0 / 30.0));
  EXPECT_EQ(counts, (std::vector<int>{1, 1, 1, 1}));
  watched.reset();
  step(1.0 / 30.0);
  EXPECT_TRUE(blur->finished);

  // Gone before the first step: no afterimage.
  auto late = vi::make_blur(&core(), a->unit, std::weak_ptr<const void>());
  core().main_node()->push(late);
  EXPECT_EQ(step_and_count(1.0 / 60.0), 0);
  EXPECT_TRUE(late->finished);
}

TEST_F(Afterimages, AnAfterimageAtHalfLife) {
  auto a = make(1, 2, 2);
  auto copy = a->puppet->clone();
  ASSERT_NE(copy, nullptr);
  vi::blur_t::fadeout_t image(copy);
  EXPECT_DOUBLE_EQ(*image.alpha, 0.75);
  image.apply(0.5);
  EXPECT_DOUBLE_EQ(*image.alpha, 0.375);
  EXPECT_FLOAT_EQ(image.tint->r * 255.0f, 88.0f);
  EXPECT_FLOAT_EQ(image.tint->g * 255.0f, 88.0f);
  EXPECT_FLOAT_EQ(image.tint->b, 1.0f);
  image.apply(1.0);
  EXPECT_FLOAT_EQ(image.tint->r * 255.0f, 48.0f);
}

TEST_F(Afterimages, SwapsSwingRoundThePointHalfWay) {
  struct row_t {
    bool coming;
    float dx;  // the grid x offset half-way
  };
  for (const row_t& r : {row_t{false, 0.2f}, row_t{true, -0.2f}}) {
    SCOPED_TRACE(r.coming);
    auto a = make(1, 3, 3);
    auto watched = std::make_shared<int>(0);
    auto swap = vi::make_swap(&core(), a->unit, r.coming, vi::float_point_t{3.0f, 3.0f}, 0.5, watched);
    core().main_node()->push(swap);
    step(0.25);
    EXPECT_FALSE(swap->alpha);  // waits while the watched object lives
    watched.reset();
    step(0.0);  // the first active step: the alpha factor starts
    step(0.25);
    ASSERT_TRUE(swap->alpha);
    EXPECT_NEAR(*swap->alpha, 0.5, 1e-9);
    const D3DXVECTOR3 half = vi::point_to_world(vi::float_point_t{3.0f + r.dx, 3.0f - 0.2f});
    const float* at = a->puppet->impl->position;
    EXPECT_NEAR(at[0], half.x, 1e-3f);
    EXPECT_NEAR(at[2], half.z, 1e-3f);
    step(0.25);
    EXPECT_TRUE(swap->finished);
    const D3DXVECTOR3 end = vi::point_to_world(vi::float_point_t{3.0f, 3.0f});
    EXPECT_FLOAT_EQ(a->puppet->impl->position[0], end.x);
  }
}

}  // namespace actortest

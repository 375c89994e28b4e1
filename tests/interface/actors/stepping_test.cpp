// The stepping motions: a lunge out and back (timing, hops, the half-height
// aim, diagonals, final directions), the backward step, the move with a hop
// or a trail of dust puffs (recorded by the catalogue with the spawn flag),
// the move with a pause, and the jump onto another body.
#include "interface/actors/stepping.h"

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>

#include "tests/interface/actors/actor_fixture.h"
#include "tests/support/recording_catalog.h"

namespace actortest {

class SteppingMotion : public ActorStage {
 protected:
  vi::implement_t& core() { return stage->core(); }
  static bool near(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tolerance = 1e-4f) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
  }
};

TEST_F(SteppingMotion, StepOutHoldAndBack) {
  auto a = make(1, 2, 2);
  vi::step_t::setup_t s;
  s.home = vi::cell_t{2, 2};
  s.direction = 2;  // towards +x
  s.out_hop = 4.0f;
  s.out_time = 0.1;
  s.hold = 0.3;
  s.distance = 1.0f;
  auto step_cmd = vi::make_step(&core(), a->unit, s);
  EXPECT_FLOAT_EQ(step_cmd->back_hop, 3.0f);  // 0.75 × the outward hop
  EXPECT_EQ(step_cmd->back_time, 0.1);
  const D3DXVECTOR3 target = vi::cell_to_world(vi::cell_t{3, 2});
  core().main_node()->push(step_cmd);
  int at_target = -1;
  float highest_back = 0.0f;
  for (int n = 1; n <= 60 && !step_cmd->finished; ++n) {
    step(1.0 / 120.0);
    if (at_target < 0 && near(a->base(), target)) at_target = n;
    if (step_cmd->back_elapsed > 0.0) highest_back = std::max(highest_back, a->base().y);
    if (step_cmd->finished) {
      EXPECT_NEAR(n / 120.0, 0.4, 2.0 / 120.0 + 1e-9);
    }
  }
  EXPECT_NEAR(at_target / 120.0, 0.1, 2.0 / 120.0 + 1e-9);
  EXPECT_TRUE(step_cmd->finished);
  EXPECT_TRUE(near(a->base(), vi::cell_to_world(vi::cell_t{2, 2})));
  EXPECT_NEAR(highest_back, 3.0f, 0.05f);  // the back hop peaks at 3
}

TEST_F(SteppingMotion, StepAimsAtHalfItsHeightAndGoesDiagonally) {
  auto a = make(1, 2, 2);
  a->set_base_position(a->base() + D3DXVECTOR3(0.0f, 20.0f, 0.0f));
  vi::step_t::setup_t s;
  s.home = vi::cell_t{2, 2};
  s.direction = 3;  // one diagonal cell
  s.out_time = 0.05;
  s.hold = 1.0;
  auto step_cmd = vi::make_step(&core(), a->unit, s);
  const D3DXVECTOR3 diagonal = vi::cell_to_world(vi::cell_t{3, 3});
  EXPECT_NEAR(step_cmd->target.x, diagonal.x, 1e-4f);
  EXPECT_NEAR(step_cmd->target.z, diagonal.z, 1e-4f);
  core().main_node()->push(step_cmd);
  stage->run_for(0.5, 60.0);
  EXPECT_NEAR(a->base().y, 10.0f, 1e-4f);
  stage->run_for(1.0, 60.0);
  EXPECT_TRUE(step_cmd->finished);
  EXPECT_EQ(a->base().y, 0.0f);
}

TEST_F(SteppingMotion, FinalDirectionsOutsideTheRangeKeepTheFacing) {
  struct row_t {
    std::int32_t direction;
    bool turns;
  };
  for (const row_t& r : {row_t{-1, false}, row_t{2, true}, row_t{8, false}, row_t{-7, false}}) {
    SCOPED_TRACE(r.direction);
    auto a = make(1, 2, 2);
    a->facing = 0.25f;
    vi::return_point_t back{{4.0f, 2.0f}, r.direction};
    vi::step_t::setup_t s;
    s.home = vi::cell_t{2, 2};
    s.direction = 2;
    s.return_point = &back;
    s.out_time = 0.05;
    s.hold = 0.05;
    auto step_cmd = vi::make_step(&core(), a->unit, s);
    auto move = vi::make_move2(&core(), a->unit, vi::cell_t{4, 3}, r.direction, 0.1, false, 0.0f);
    step_cmd->push(move);
    core().main_node()->push(step_cmd);
    stage->run_for(0.5, 60.0);
    ASSERT_TRUE(move->finished);
    EXPECT_TRUE(near(a->base(), vi::cell_to_world(vi::cell_t{4, 3})));
    EXPECT_FALSE(std::isnan(a->facing));
    if (r.turns) {
      EXPECT_FLOAT_EQ(a->facing, vi::direction_angle(r.direction));
    } else {
      EXPECT_EQ(a->facing, 0.25f);
    }
  }
}

// The core's step with a return point: a point that is not a number (a
// unit record without one) brings the body back to its home cell; a given
// point ends the step there.
TEST_F(SteppingMotion, TheCoresStepEndsAtItsReturnPointOrAtHome) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct row_t {
    vi::float_point_t back;
    vi::cell_t end;
  };
  for (const row_t& r : {row_t{{nan, nan}, {2, 2}}, row_t{{2.0f, nan}, {2, 2}}, row_t{{4.0f, 2.0f}, {4, 2}}}) {
    SCOPED_TRACE(r.end.x);
    auto a = make(1, 2, 2);
    core().main_node()->push(core().step(a->unit, vi::cell_t{2, 2}, 2, r.back, 0.5f, 0.05, 0.1, 0.05, nullptr, 0.5f, nan));
    core().main_node()->push(
        core().step_held(a->unit, vi::cell_t{2, 2}, 2, r.back, 0.5f, 0.05, 0.1, 0.05, nullptr, nullptr, nan));
    stage->run_for(0.5, 60.0);
    EXPECT_TRUE(near(a->base(), vi::cell_to_world(r.end))) << a->base().x << ", " << a->base().z;
  }
}

TEST_F(SteppingMotion, StepBackFacesAwayThenTakesItsFinalFacing) {
  auto a = make(1, 2, 2);
  auto back = vi::make_stepback(&core(), a->unit, vi::float_point_t{2.0f, 4.0f}, 1.0f, 2.0f, 0.3);
  core().main_node()->push(back);
  step(1.0 / 60.0);
  const D3DXVECTOR3 dest = vi::cell_to_world(vi::cell_t{2, 4});
  const D3DXVECTOR3 from = vi::cell_to_world(vi::cell_t{2, 2});
  EXPECT_FLOAT_EQ(a->facing, varune::stratum::heading_of_world(from - dest));
  stage->run_for(0.3, 60.0);
  EXPECT_TRUE(back->finished);
  EXPECT_EQ(a->facing, 1.0f);
  EXPECT_TRUE(near(a->base(), dest));
}

TEST_F(SteppingMotion, DustPuffsOfAMove) {
  testsupport::RecordingCatalog catalog;
  auto a = make(1, 2, 2);
  auto trail = vi::make_move2(&core(), a->unit, vi::cell_t{5, 2}, -1, 0.5, true, 0.0f);
  core().main_node()->push(trail);
  int steps = 0;
  double last = 7.0;
  while (!trail->finished && steps < 100) {
    const std::size_t before = catalog.calls.size();
    step(1.0 / 60.0);
    ++steps;
    ASSERT_LE(catalog.calls.size(), before + 1);  // at most one puff per step
    if (catalog.calls.size() > before) {
      const double size = std::stod(catalog.calls.back().Arg("scale"));
      EXPECT_LT(size, last);
      EXPECT_LE(size, 6.0);
      last = size;
    }
  }
  ASSERT_FALSE(catalog.calls.empty());
  EXPECT_EQ(catalog.calls.front().builder, "SpawnDustPuff");
  // The first puff comes on the first step, a share of dt into the move.
  EXPECT_NEAR(std::stod(catalog.calls.front().Arg("scale")), 6.0 - 5.0 * std::sqrt((1.0 / 60.0) / 0.5), 1e-3);
  for (const auto& call : catalog.calls) EXPECT_EQ(call.spawnFlag, 1);

  catalog.Clear();
  auto hop = vi::make_move2(&core(), a->unit, vi::cell_t{2, 2}, -1, 0.5, true, 3.0f);
  core().main_node()->push(hop);
  stage->run_for(0.6, 60.0);
  EXPECT_TRUE(hop->finished);
  ASSERT_EQ(catalog.calls.size(), 2u);  // take-off and landing
  for (const auto& call : catalog.calls) {
    EXPECT_EQ(std::stod(call.Arg("scale")), 6.0);
    EXPECT_EQ(call.spawnFlag, 1);
  }
  EXPECT_EQ(EffectSpawnFlag, 0);  // restored
}

TEST_F(SteppingMotion, ReciproWithoutAPauseGoesStraightOn) {
  auto a = make(1, 2, 2);
  auto go = vi::make_recipro(&core(), a->unit, vi::cell_t{6, 2}, vi::float_point_t{4.0f, 2.0f}, 0.2, 0.0, 0.2);
  core().main_node()->push(go);
  for (int n = 0; n < 5; ++n) step(0.02);  // 0.1 s: half-way to the turning point
  EXPECT_NEAR(a->base().x, vi::cell_to_world(vi::cell_t{3, 2}).x, 1e-3f);
  for (int n = 0; n < 10; ++n) step(0.02);  // 0.3 s: on from the turning point without a pause
  EXPECT_EQ(go->phase, 3);
  EXPECT_NEAR(a->base().x, vi::cell_to_world(vi::cell_t{5, 2}).x, 1e-3f);
  for (int n = 0; n < 11; ++n) step(0.02);
  EXPECT_TRUE(go->finished);
  EXPECT_TRUE(near(a->base(), vi::cell_to_world(vi::cell_t{6, 2})));
}

TEST_F(SteppingMotion, DynamicJumpLandsOnTheOtherBody) {
  auto a = make(1, 2, 2);
  auto b = make(10, 5, 2);
  auto jump = vi::make_dynamic(&core(), a->unit, b->unit, 0, 6.0f, 0.4);
  core().main_node()->push(jump);
  stage->run_for(0.2, 60.0);
  EXPECT_GT(a->base().y, 5.0f);  // near its top, 6 above the landing height
  stage->run_for(0.3, 60.0);
  EXPECT_TRUE(jump->finished);
  EXPECT_TRUE(near(a->base(), b->base()));
}

}  // namespace actortest

// The timed actor commands: horizontal moves (duration, booster, carry-over,
// the "RUN" motion), the vertical ones (launch, fall, drop, toss, scale by
// height), the death fade, the join queries over the unit's commands, and
// the degenerate inputs (zero durations, finished commands).
#include "interface/actors/motion.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "interface/actors/registry.h"
#include "tests/interface/actors/actor_fixture.h"

namespace actortest {

class ActorMotion : public ActorStage {
 protected:
  vi::implement_t& core() { return stage->core(); }
  // Steps at `fps` until the command has finished; the step count (-1 when
  // it has not finished after `limit` steps).
  int steps_to_finish(const std::shared_ptr<varune::driver::node_t>& command, double fps, int limit = 2000) {
    return stage->steps_until([&] { return command->finished; }, fps, limit);
  }
  static bool same(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
};

TEST_F(ActorMotion, RunDurationsAndItsMotion) {
  auto a = make(1, 2, 2);
  auto run = vi::make_run(&core(), a->unit, vi::cell_t{5, 2}, 0.2);
  core().main_node()->push(run);
  step(0.05);  // started and moved one step
  EXPECT_NEAR(run->duration, 0.6, 1e-9);
  EXPECT_EQ(a->marker.grid_x, 5);  // the grid cell is the destination at once
  EXPECT_TRUE(requested(*a, "RUN@109"));
  double t = 0.05;
  while (!run->finished && t < 1.0) {
    EXPECT_TRUE(requested(*a, "RUN@109"));
    step(0.05);
    t += 0.05;
  }
  EXPECT_GE(t, run->duration - 1e-9);  // finishes on the step that reaches 0.6 s
  EXPECT_LT(t - 0.05, run->duration);
  EXPECT_TRUE(same(a->base(), vi::cell_to_world(vi::cell_t{5, 2})));
  // "RUN" is kept 0.1 s after the arrival.
  EXPECT_TRUE(requested(*a, "RUN@109"));
  step(0.05);
  step(0.05);
  step(0.05);
  EXPECT_FALSE(requested(*a, "RUN@109"));

  auto b = make(10, 2, 2);
  auto diagonal = vi::make_run(&core(), b->unit, vi::cell_t{4, 4}, 0.2);
  core().main_node()->push(diagonal);
  step(0.0);
  EXPECT_NEAR(diagonal->duration, 0.2 * 2.0 * std::sqrt(2.0), 1e-6);
}

TEST_F(ActorMotion, ARowWithBitOneCrossFadesIntoItsRun) {
  constexpr std::int32_t kTop = std::numeric_limits<std::int32_t>::max();
  auto a = make(13, 2, 2);
  a->motion_handles.push_back(std::make_shared<int>(0));
  auto run = vi::make_run(&core(), a->unit, vi::cell_t{5, 2}, 0.2);
  core().main_node()->push(run);
  step(0.0);
  // Over min(length 0.5, duration 0.6) s, above every request; no handle.
  ASSERT_TRUE(a->puppet->impl->transition);
  EXPECT_EQ(a->puppet->impl->transition->seconds, 0.5);
  EXPECT_EQ(top(*a), "RUN");
  EXPECT_TRUE(requested(*a, "RUN@" + std::to_string(kTop)));
  EXPECT_FALSE(run->motion);
  EXPECT_TRUE(a->motion_handles.empty());

  // A second run while the transition runs plays "RUN" by request.
  auto b = make(13, 2, 4);
  auto other = vi::make_run(&core(), b->unit, vi::cell_t{4, 4}, 0.2);
  b->puppet->crossfade("RUN", true, 5.0);
  EXPECT_TRUE(b->puppet->impl->transition->second);
  core().main_node()->push(other);
  step(0.0);
  EXPECT_TRUE(other->motion);
  EXPECT_TRUE(requested(*b, "RUN@109"));

  // The transition ends after its seconds; its request goes with it.
  for (int i = 0; i < 11; ++i) step(0.05);
  EXPECT_EQ(a->puppet->impl->transition->running, 0);
  EXPECT_FALSE(requested(*a, "RUN@" + std::to_string(kTop)));
  // A motion the part lacks is refused and leaves the transition alone.
  const auto kept = a->puppet->impl->transition;
  EXPECT_FALSE(a->puppet->crossfade("NOSUCHMOTION", false, 1.0));
  EXPECT_EQ(a->puppet->impl->transition, kept);
  // A stop ends a running transition at once.
  ASSERT_TRUE(a->puppet->crossfade("DAMAGE", false, 3.0));
  a->puppet->impl->stop_transition(0);
  EXPECT_EQ(a->puppet->impl->transition->running, 0);
  EXPECT_FALSE(requested(*a, "DAMAGE@" + std::to_string(kTop)));
}

TEST_F(ActorMotion, BoosterOncePerMove) {
  struct row_t {
    double seconds;
    int step;          // the step at 60 steps/s that asks
    double requested;  // max(d - e, 0) + 0.2
  };
  for (const row_t& r : {row_t{0.5, 25, 0.28333}, row_t{0.15, 5, 0.26667}}) {
    SCOPED_TRACE(r.seconds);
    stage->scene->booster.reset();
    auto a = make(1, 2, 2);
    auto fly = vi::make_fly(&core(), a->unit, vi::cell_t{5, 2}, r.seconds);
    core().main_node()->push(fly);
    for (int n = 1; n < r.step; ++n) step(1.0 / 60.0);
    EXPECT_TRUE(stage->scene->booster.expired());
    step(1.0 / 60.0);
    auto booster = stage->scene->booster.lock();
    ASSERT_NE(booster, nullptr);
    // The booster joins the list in this pass and runs its first step in it.
    EXPECT_NEAR(booster->remaining + 1.0 / 60.0, r.requested, 1e-4);
    EXPECT_TRUE(std::isinf(fly->boost_at));
  }
}

TEST_F(ActorMotion, OvershootCarriesIntoTheNextMove) {
  auto a = make(1, 2, 2);
  auto first = vi::make_fly(&core(), a->unit, vi::cell_t{3, 2}, 0.1);
  auto second = vi::make_fly(&core(), a->unit, vi::cell_t{5, 2}, 0.5);
  core().main_node()->push(first);
  step(0.075);
  stage->scene->step_again = false;
  // The chain: the second move starts when the first finishes, in its step.
  first->push(second);
  step(0.075);  // 0.15 s: 0.05 s past the end of the first move
  ASSERT_TRUE(first->finished);
  ASSERT_TRUE(second->started);
  // 1/30 s ahead at its start, then this step's time, as a command started
  // inside the pass is stepped in it.
  EXPECT_NEAR(second->elapsed, 1.0 / 30.0 + 0.075, 1e-12);
  EXPECT_EQ(a->move_carry, 0.0);
  EXPECT_TRUE(stage->scene->step_again);

  // Alone, the overshoot stays in move_carry.
  auto b = make(10, 2, 2);
  auto lone = vi::make_fly(&core(), b->unit, vi::cell_t{3, 2}, 0.1);
  core().main_node()->push(lone);
  step(0.075);
  step(0.075);
  EXPECT_NEAR(b->move_carry, 0.05, 1e-9);
  // The autosave's moment command clears every actor's carry when driven.
  a->move_carry = 0.25;
  auto clear = core().make_clear_move_carry_callback();
  EXPECT_NEAR(b->move_carry, 0.05, 1e-9) << "nothing before the timeline drives it";
  core().main_node()->push(clear);
  step(0.0);
  EXPECT_EQ(a->move_carry, 0.0);
  EXPECT_EQ(b->move_carry, 0.0);
}

TEST_F(ActorMotion, ZeroDurationsArriveOnTheFirstStep) {
  for (const double dt : {1.0 / 60.0, 0.0}) {
    SCOPED_TRACE(dt);
    auto a = make(1, 2, 2);
    auto fly = vi::make_fly(&core(), a->unit, vi::cell_t{4, 2}, -1.0);  // as 0 s
    auto run = vi::make_run(&core(), a->unit, vi::cell_t{4, 3}, 0.0);
    fly->push(run);
    core().main_node()->push(fly);
    step(dt);
    EXPECT_TRUE(fly->finished);
    EXPECT_TRUE(run->finished);
    EXPECT_TRUE(same(a->base(), vi::cell_to_world(vi::cell_t{4, 3})));
    EXPECT_FALSE(std::isnan(a->position().x) || std::isnan(a->position().z));
    auto still = vi::make_fly(&core(), a->unit, vi::cell_t{4, 3}, 0.5);  // onto its own cell, with a time
    core().main_node()->push(still);
    step(dt);
    EXPECT_FALSE(std::isnan(a->position().x));
  }
}

TEST_F(ActorMotion, AFinishedCommandIsNotSteppedAgain) {
  auto a = make(1, 2, 2);
  auto fly = vi::make_fly(&core(), a->unit, vi::cell_t{3, 2}, 0.05);
  core().main_node()->push(fly);
  step(0.1);
  ASSERT_TRUE(fly->finished);  // still held here
  const D3DXVECTOR3 elsewhere = vi::cell_to_world(vi::cell_t{7, 5});
  a->set_base_position(elsewhere);
  step(0.1);
  EXPECT_TRUE(same(a->base(), elsewhere));
  EXPECT_EQ(a->camera_holds.size(), 1u);
  EXPECT_TRUE(a->camera_holds.back().expired());  // the camera hold went with the end
}

TEST_F(ActorMotion, ACommandWithoutActorFinishesAtOnce) {
  auto fly = vi::make_fly(&core(), 999, vi::cell_t{3, 2}, 1.0);
  core().main_node()->push(fly);
  EXPECT_TRUE(fly->finished);
  auto a = make(1, 2, 2);
  auto run = vi::make_run(&core(), a->unit, vi::cell_t{5, 2}, 0.2);
  core().main_node()->push(run);
  step(0.05);
  core().actors.erase(a->unit);
  actors.clear();
  a.reset();
  step(0.05);
  EXPECT_TRUE(run->finished);
}

TEST_F(ActorMotion, LaunchRisesToSixty) {
  auto a = make(1, 2, 2);
  auto launch = vi::make_launch(&core(), a->unit, 1.0);
  EXPECT_NEAR(launch->duration, 0.1549193, 1e-7);
  core().main_node()->push(launch);
  for (int n = 0; n < 9; ++n) step(1.0 / 60.0);
  EXPECT_FALSE(launch->finished);
  EXPECT_NEAR(a->base().y, 60.0 * 0.15 / 0.1549193, 1e-3);
  step(1.0 / 60.0);
  EXPECT_TRUE(launch->finished);
  EXPECT_EQ(a->base().y, 60.0f);

  auto b = make(10, 4, 4);
  auto slow = vi::make_launch(&core(), b->unit, 0.0);  // clamped to DBL_EPSILON
  EXPECT_EQ(slow->rate, DBL_EPSILON);
  core().main_node()->push(slow);
  stage->run_for(1.0, 60.0);
  EXPECT_LT(b->base().y, 1e-9f);
  auto fast = vi::make_launch(&core(), b->unit, FLT_MAX);
  core().main_node()->push(fast);
  step(1.0 / 60.0);
  EXPECT_TRUE(fast->finished);
}

TEST_F(ActorMotion, SubsideLandsOnItsThirtyEighthTick) {
  auto a = make(1, 2, 2);
  a->set_base_position(a->base() + D3DXVECTOR3(0.0f, 60.0f, 0.0f));
  auto fall = vi::make_subside(&core(), a->unit, 1.0);
  core().main_node()->push(fall);
  EXPECT_EQ(steps_to_finish(fall, 120.0), 38);  // one tick per step
  EXPECT_EQ(a->base().y, 0.0f);
}

TEST_F(ActorMotion, DropAddsItsLevelOnceAndReleasesIt) {
  auto a = make(1, 2, 2);
  a->set_base_position(a->base() + D3DXVECTOR3(0.0f, 5.0f, 0.0f));
  auto drop = vi::make_drop(&core(), a->unit, 1.0);
  core().main_node()->push(drop);
  varune::puppet::implement_t& display = *a->puppet->impl;
  int levels_seen = 0;
  std::weak_ptr<float> level;
  while (!drop->finished && levels_seen < 1000) {
    step(1.0 / 60.0);
    if (drop->level && level.lock() != drop->level) {
      ++levels_seen;
      level = drop->level;
      EXPECT_LE(a->base().y, 0.0f);
      // No ground under the body and no pull toward the camera: the floor
      // hides what sinks below it.
      EXPECT_EQ(display.lower_limit, 0.0f);
      EXPECT_TRUE(std::isnan(display.ground_height));
      ASSERT_TRUE(display.bias_overrides);
      EXPECT_EQ(display.bias_overrides->size(), 1u);
      EXPECT_EQ(display.depth_bias, 0.0f);
    }
  }
  EXPECT_EQ(levels_seen, 1);
  EXPECT_EQ(a->base().y, -52.5f);
  EXPECT_TRUE(level.expired());
  EXPECT_EQ(display.lower_limit, -FLT_MAX);
  EXPECT_FALSE(display.bias_overrides);
  EXPECT_FLOAT_EQ(display.depth_bias, a->info()->ground) << "the row's default bias again";
}

TEST_F(ActorMotion, TossAndHeightScale) {
  auto a = make(1, 2, 2);
  auto toss = vi::make_toss(&core(), a->unit, vi::cell_t{2, 2}, 20.0f, 1.0, 0.5);
  core().main_node()->push(toss);
  for (int n = 0; n < 4; ++n) step(0.0625);
  EXPECT_NEAR(a->base().y, 20.0f, 1e-3f);
  for (int n = 0; n < 4; ++n) step(0.0625);
  EXPECT_TRUE(toss->finished);
  EXPECT_NEAR(a->base().y, 0.0f, 1e-4f);
  const vi::quad_curve_t half = vi::fit_quad_curve(0.0, 0.0, 0.5, 20.0, 1.0, 0.0);
  EXPECT_EQ(half.shift, 1.0);
  EXPECT_NEAR(half(0.5), 20.0, 1e-9);

  auto watched = std::make_shared<int>(0);
  auto scale = vi::make_hiscale(&core(), a->unit, watched, 60.0f, 1.5f);
  core().main_node()->push(scale);
  a->set_base_position(a->base() + D3DXVECTOR3(0.0f, 15.0f, 0.0f));
  step(1.0 / 60.0);
  EXPECT_NEAR(a->scale_factor, 1.25f, 1e-4f);
  watched.reset();
  step(1.0 / 60.0);
  EXPECT_EQ(a->scale_factor, 1.0f);
  EXPECT_TRUE(scale->finished);
}

TEST_F(ActorMotion, DeadFadesThenRemovesTheActor) {
  auto a = make(1, 2, 2);
  const vi::UNIT_ID unit = a->unit;
  std::weak_ptr<vi::actor_t> body = a;
  actors.clear();
  a.reset();
  auto dead = vi::make_dead(&core(), unit, false);
  core().main_node()->push(dead);
  const std::size_t kept_before = stage->scene->kept_for_life.size();
  for (int n = 0; n < 3; ++n) step(0.125);
  EXPECT_NE(core().find_actor(unit), nullptr);
  EXPECT_NEAR(opacity(*body.lock()), 0.25f, 1e-6f);
  step(0.125);  // 0.5 s
  EXPECT_TRUE(dead->finished);
  EXPECT_EQ(core().find_actor(unit), nullptr);
  ASSERT_EQ(stage->scene->kept_for_life.size(), kept_before + 1);
  EXPECT_LE(*std::static_pointer_cast<const double>(stage->scene->kept_for_life.back()), 0.0);

  auto b = make(10, 4, 4);
  const vi::UNIT_ID second = b->unit;
  actors.clear();
  b.reset();
  auto at_once = vi::make_dead(&core(), second, true);
  core().main_node()->push(at_once);
  step(1.0 / 60.0);
  EXPECT_TRUE(at_once->finished);
  EXPECT_EQ(core().find_actor(second), nullptr);
}

TEST_F(ActorMotion, JoinQueriesWaitForEveryMatchingCommand) {
  auto a = make(1, 2, 2);
  auto b = make(10, 4, 4);
  // The timeline holds the commands (a join waits until they have gone).
  core().main_node()->push(vi::make_fly(&core(), a->unit, vi::cell_t{3, 2}, 0.2));
  core().blocking_node()->push(vi::make_fly(&core(), a->unit, vi::cell_t{3, 3}, 0.4));
  core().blocking_node()->push(vi::make_fly(&core(), b->unit, vi::cell_t{5, 4}, 0.6));
  std::vector<std::string> order;
  auto note = [&](const char* what) {
    return core().call([&order, what] { order.push_back(what); });
  };
  core().join_after_unit(a->unit, false)->push(note("unit on B"));
  core().join_after_unit(a->unit, true)->push(note("unit on A"));
  core().join_after_units(b->unit, 0, true)->push(note("either, zero left out"));
  core().join_after_units(a->unit, b->unit, true)->push(note("either"));
  core().join_after_unit_list({b->unit, a->unit})->push(note("list"));
  core().join_after_unit(12345, false)->push(note("nothing"));
  // A join runs on a step after the last matching command has finished (a
  // join behind another join of the same commands one step later).
  std::vector<std::vector<std::string>> seen;
  for (int n = 0; n < 8; ++n) {
    step(0.1);
    seen.push_back(order);
  }
  const std::vector<std::string> b_done{"nothing", "unit on B"};
  const std::vector<std::string> a_done{"nothing", "unit on B", "unit on A"};
  const std::vector<std::string> all{"nothing", "unit on B", "unit on A", "either, zero left out", "either", "list"};
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{
                      {"nothing"}, {"nothing"}, b_done, b_done, a_done, a_done,
                      {"nothing", "unit on B", "unit on A", "either, zero left out"}, all}));

  // An odd_t holds every query.
  auto token = std::make_shared<int>(0);
  core().main_node()->push(core().odd_watch(token));
  order.clear();
  core().join_after_unit(777, false)->push(note("held"));
  step(0.1);
  EXPECT_TRUE(order.empty());
  token.reset();
  step(0.1);
  step(0.1);
  EXPECT_EQ(order, (std::vector<std::string>{"held"}));
}

}  // namespace actortest

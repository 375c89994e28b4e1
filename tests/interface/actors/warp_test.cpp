// The warp: one executor per warp shared by its commands, the shrinking
// image and the growing body, the ground lift of the destination direction,
// and the way back when the last holder lets go.
#include "interface/actors/warp.h"

#include <memory>
#include <string>
#include <vector>

#include "battle/act/action.h"
#include "interface/act/action_sequence.h"
#include "interface/act/motion_table.h"
#include "interface/act/play_context.h"
#include "interface/actors/stepping.h"
#include "vlib/sound_table.h"
#include "tests/interface/actors/actor_fixture.h"
#include "tools/common/valpack.h"

namespace actortest {

class Warp : public ActorStage {
 protected:
  vi::implement_t& core() { return stage->core(); }
  int count_images() const {
    int n = 0;
    for (const auto& node : stage->scene->owned)
      if (dynamic_cast<vi::warp_t::executor_t::scale_down_t*>(node.get())) ++n;
    return n;
  }
  // A route: back to (2, 2) facing 6, on to (6, 4) facing `direction`.
  static std::shared_ptr<varune::battle::warp_route_t> route(std::int32_t direction) {
    auto r = std::make_shared<varune::battle::warp_route_t>();
    r->first = 0;
    r->return_x = 2;
    r->return_y = 2;
    r->return_direction = 6;
    r->dest_x = 6;
    r->dest_y = 4;
    r->dest_direction = direction;
    return r;
  }
};

TEST_F(Warp, TwoStepsOfOneWarpShareOneExecutor) {
  auto a = make(1, 2, 2);
  auto warp = vi::make_warp(0, a->unit, route(2));
  vi::step_t::setup_t s;
  s.home = vi::cell_t{6, 4};
  s.direction = 2;
  s.out_time = 0.05;
  s.hold = 0.1;
  s.warp = warp;
  auto first = vi::make_step(&core(), a->unit, s);
  auto second = vi::make_step(&core(), a->unit, s);
  core().main_node()->push(first);
  core().main_node()->push(second);
  step(1.0 / 60.0);
  ASSERT_TRUE(first->warp_executor);
  EXPECT_EQ(first->warp_executor, second->warp_executor);
  EXPECT_EQ(count_images(), 1);  // one shrinking image where the body stood
  // The ground pair lifts the default depth bias.
  const float* ground = &a->puppet->impl->default_bias;
  EXPECT_FLOAT_EQ(*ground, a->info()->ground + 2.0f);
  EXPECT_FLOAT_EQ(a->puppet->impl->depth_bias, a->info()->ground + 2.0f);

  // Another unit's actor gets no executor.
  auto b = make(10, 4, 4);
  EXPECT_EQ(warp->execute(*b), nullptr);

  // Both steps end: the body warps back (ground lifted by 0) and grows again.
  stage->run_for(0.5, 60.0);
  EXPECT_TRUE(warp->executor.expired());
  EXPECT_FLOAT_EQ(*ground, a->info()->ground);
  EXPECT_EQ(a->base().x, vi::cell_to_world(vi::cell_t{2, 2}).x);
  EXPECT_FLOAT_EQ(a->facing, vi::direction_angle(6));
}

TEST_F(Warp, DirectionFourLiftsByHalfAndAQuickReturnStartsFromTheGrowFactor) {
  auto a = make(1, 2, 2);
  auto warp = vi::make_warp(0, a->unit, route(4));
  auto executor = warp->execute(*a);
  ASSERT_TRUE(executor);
  EXPECT_FLOAT_EQ(a->puppet->impl->default_bias, a->info()->ground + 0.5f);
  EXPECT_EQ(a->base().x, vi::cell_to_world(vi::cell_t{6, 4}).x);
  step(0.1);  // half-way through growing
  auto grow = executor->scale_up.lock();
  ASSERT_TRUE(grow);
  EXPECT_NEAR(grow->current, 0.5f, 1e-5f);
  const int before = count_images();
  executor.reset();  // the second half within 0.2 s
  EXPECT_TRUE(grow->container == nullptr);  // the old grow node ended
  ASSERT_EQ(count_images(), before + 1);
  vi::warp_t::executor_t::scale_down_t* image = nullptr;
  for (const auto& node : stage->scene->owned)
    if (auto* d = dynamic_cast<vi::warp_t::executor_t::scale_down_t*>(node.get())) image = d;
  ASSERT_NE(image, nullptr);
  EXPECT_NEAR(image->from, 0.5f * a->size_scale, 1e-5f);
}

TEST_F(Warp, TheImageLeftBehindShrinksAsItIsDrawn) {
  auto a = make(1, 2, 2);
  auto warp = vi::make_warp(0, a->unit, route(2));
  auto executor = warp->execute(*a);
  ASSERT_TRUE(executor);
  vi::warp_t::executor_t::scale_down_t* shrink = nullptr;
  for (const auto& node : stage->scene->owned)
    if (auto* d = dynamic_cast<vi::warp_t::executor_t::scale_down_t*>(node.get())) shrink = d;
  ASSERT_NE(shrink, nullptr);
  const std::shared_ptr<varune::puppet::puppet_t> image = shrink->image;
  const float from = shrink->from;
  step(0.1);  // half of its 0.2 s
  frame(0.0);
  EXPECT_NEAR(image->impl->scale_h, from * 0.5f, 1e-5f);
  EXPECT_NEAR(image->impl->scale_v, from * 0.5f, 1e-5f);
  EXPECT_NEAR(image->impl->scale_x, image->impl->base_scale() * from * 0.5f, 1e-5f) << "the drawn scale shrinks";
}

// The order of a use the AI forced with a warp search carries the logic's
// route; played on the real core, the user's step warps it there ("sb036",
// one shrinking image) and back to the return cell when the step ends. A
// use without a route just steps.
TEST_F(Warp, AnActionOrderWithTheLogicsRouteWarpsItsUser) {
  std::vector<std::uint8_t> bytes;
  std::string message;
  ASSERT_TRUE(valpack::Encode(R"({ "256": { "0": ["SLASH", [0x1, 0.3, null, 0.1, null, 0.25, 1, 0.45]] } })",
                              valpack::Options{}, &bytes, &message))
      << message;
  root.write("program/data/btMotion.dat", std::string(bytes.begin(), bytes.end()));
  varune::battle::act::drop_motion_table();
  std::vector<std::string> sounds;
  varune::sound::set_play_observer({[&](const char* name, float) {
                                      sounds.emplace_back(name);
                                      return true;
                                    },
                                    {}});
  struct case_t {
    bool route;
    int images;
    std::size_t sounds;
  } cases[] = {{true, 1, 1}, {false, 0, 0}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.route);
    sounds.clear();
    auto a = make(1, 2, 2);
    varune::battle::act::action_t action;
    action.motion_id = 256;
    action.user.object_id = a->unit;
    action.user.from = action.user.to = {2, 2, 3, 3};
    action.origin_rect = action.user.from;
    action.user_direction = 2;
    if (c.route) action.warp_route = route(2);
    {
      varune::battle::act::play_context_t ctx(&core());
      varune::battle::act::play_sequence(ctx, action);
      ctx.close();
    }
    step(1.0 / 60.0);
    step(1.0 / 60.0);
    EXPECT_EQ(count_images(), c.images);
    EXPECT_EQ(sounds.size(), c.sounds);
    if (!c.route) {
      EXPECT_FALSE(action.warp);
      continue;
    }
    ASSERT_TRUE(action.warp);
    EXPECT_EQ(action.warp->unit, a->unit);
    EXPECT_EQ(action.warp->route, action.warp_route);
    ASSERT_FALSE(action.warp->executor.expired()) << "the step holds the executor";
    stage->run_for(3.0, 60.0);
    EXPECT_TRUE(action.warp->executor.expired());
    EXPECT_EQ(sounds, (std::vector<std::string>{"sb036", "sb036"})) << "there and back";
    EXPECT_EQ(a->base().x, vi::cell_to_world(vi::cell_t{2, 2}).x);
    EXPECT_EQ(a->base().z, vi::cell_to_world(vi::cell_t{2, 2}).z);
    EXPECT_FLOAT_EQ(a->facing, vi::direction_angle(6));
  }
  varune::sound::set_play_observer({});
  varune::battle::act::drop_motion_table();
}

}  // namespace actortest

// The camera and light commands on a 3-D holder of the rendering layer's
// field port: single parameters with their override flags, look-point
// moves, shakes, and the light fades in the holder's eight slots.
#include "interface/core/camera.h"

#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "interface/actors/motion.h"
#include "render/field_extend.h"
#include "render/field_port_registration.h"
#include "tests/interface/actors/actor_fixture.h"
#include "vlib/holder_3d.h"

namespace actortest {

namespace d3d = ::sys::d3d9;

// Each test gets its own holder, which the core reaches through a raw pointer; commands go in
// through core() and the outcome is read from camera() and now().
class CameraCommands : public ActorStage {
 protected:
  static constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  void SetUp() override {
    ActorStage::SetUp();
    RegisterFieldPort();
    holder = std::make_unique<varune::core::has_3d_t>();
    stage->core().holder3d = holder.get();
  }
  // Undoes SetUp in reverse: the core lets go of the pointer before the holder dies. The field
  // port is global, so the default goes back in for later tests.
  void TearDown() override {
    stage->core().holder3d = nullptr;
    holder.reset();
    varune::graphic::field_port() = varune::graphic::default_field_port();
    ActorStage::TearDown();
  }
  vi::implement_t& core() { return stage->core(); }
  varune::core::view_state_t& camera() { return *holder->camera; }
  varune::graphic::settings_view_t now() { return camera().values(); }
  // Many checks follow run() without a step, so a pushed command has to do its work during the
  // push.
  void run(const std::shared_ptr<vi::callback_t>& command) { core().main_node()->push(command); }
  static d3d::D3DLIGHT9 lamp(float r, float g, float b) {
    d3d::D3DLIGHT9 l{};
    l.Type = d3d::D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {r, g, b, 1.0f};
    l.Specular = {r, g, b, 1.0f};
    l.Ambient = {0.0f, 0.0f, 0.0f, 0.0f};
    return l;
  }

  std::unique_ptr<varune::core::has_3d_t> holder;
};

TEST_F(CameraCommands, ANaNParameterRestoresTheBaseOnceAfterAValue) {
  // Base 0.3, default rate 4 and raw target 0.7 all differ, so each later check shows which source
  // the value came from.
  varune::graphic::field_port().view(*camera().base).camera[3] = 0.3f;
  camera().default_speeds->axis = 4.0f;
  camera().make_raw_camera().axis = 0.7f;
  vi::set_camera_axis(core(), kNaN, 2.0f);  // at the start: nothing
  EXPECT_EQ(camera().camera_target->axis, 0.7f);
  EXPECT_FALSE(core().camera_overrides[0]);
  // A real value sets target and rate and raises override 0. That flag is what lets the next NaN
  // fall back to the base; without it a NaN is ignored.
  vi::set_camera_axis(core(), 1.0f, 2.0f);
  EXPECT_EQ(camera().camera_target->axis, 1.0f);
  EXPECT_EQ(now().camera_speed[3], 2.0f);
  EXPECT_TRUE(core().camera_overrides[0]);
  vi::set_camera_axis(core(), kNaN, kNaN);  // the base, at the default rate
  EXPECT_EQ(camera().camera_target->axis, 0.3f);
  EXPECT_EQ(now().camera_speed[3], 4.0f);
  EXPECT_FALSE(core().camera_overrides[0]);
  camera().make_raw_camera().axis = 0.9f;
  vi::set_camera_axis(core(), kNaN, 2.0f);  // a second NaN: nothing
  EXPECT_EQ(camera().camera_target->axis, 0.9f);

  // Field of view and aspect: the perspective target and its rates.
  run(vi::make_camera_lens(&core(), 0.8f, 1.5f, 3.0f));
  EXPECT_EQ(camera().perspective_target->fov, 0.8f);
  EXPECT_EQ(camera().perspective_target->aspect, 1.5f);
  EXPECT_EQ(camera().current->camera_factors[0], 3.0f);
  EXPECT_EQ(camera().current->camera_factors[1], 3.0f);
  EXPECT_TRUE(core().camera_overrides[3] && core().camera_overrides[4]);
  // The middle parameter is NaN with no override to undo, so slot 1 stays clear while axis and
  // distance are taken from the same command.
  run(vi::make_camera_orbit_parts(&core(), 0.5f, kNaN, 30.0f, 2.0f));
  EXPECT_EQ(camera().camera_target->axis, 0.5f);
  EXPECT_EQ(camera().camera_target->distance, 30.0f);
  EXPECT_FALSE(core().camera_overrides[1]);
}

TEST_F(CameraCommands, LookPointMovesAndShakes) {
  const float before[3] = {1.0f, 2.0f, 3.0f};
  holder->look_at(before, 1.0f);
  run(vi::make_camera_callback(&core(), {4.0f, kNaN, 6.0f}, 3.0f));  // one NaN: nothing
  EXPECT_EQ(camera().camera_target->target[0], 1.0f);
  // An x of 0x80000000, the smallest 32-bit integer, makes the whole cell invalid although y is a
  // usable 3, so the target stays at 1.
  run(vi::make_camera_cell_callback(&core(), vi::cell_t{static_cast<std::int32_t>(0x80000000u), 3}, 0.0f, 2.0f));
  EXPECT_EQ(camera().camera_target->target[0], 1.0f);

  run(vi::make_camera_cell_callback(&core(), vi::cell_t{3, 4}, kNaN, 2.0f));
  const D3DXVECTOR3 cell = vi::cell_to_world(vi::cell_t{3, 4});
  EXPECT_EQ(camera().camera_target->target[0], cell.x);
  EXPECT_EQ(camera().camera_target->target[1], 0.0f);  // a NaN height counts as 0
  EXPECT_EQ(camera().camera_target->target[2], cell.z);
  EXPECT_EQ(now().camera_speed[0], 2.0f);
  // The y rate gets the distinct value 9; with a NaN rate, camera_speed[1] must then read 9 and
  // not the 2 passed to the cell move.
  camera().default_speeds->target[1] = 9.0f;
  run(vi::make_camera_callback(&core(), {4.0f, 5.0f, 6.0f}, kNaN));  // the default rates
  EXPECT_EQ(camera().camera_target->target[1], 5.0f);
  EXPECT_EQ(now().camera_speed[1], 9.0f);

  run(vi::make_camera_shake(&core(), 0.5f, 1.25));
  ASSERT_EQ(camera().shakes.size(), 1u);
  const auto& shake = camera().shakes.back();
  EXPECT_EQ(shake.amplitude, 0.5f);
  EXPECT_EQ(shake.start, 0.5f);
  EXPECT_EQ(shake.elapsed, 0.0);
  EXPECT_EQ(shake.duration, 1.25);
}

TEST_F(CameraCommands, LightsFadeInHoldAndFadeOut) {
  // The light is tied to the life of key: it holds while key lives and begins its 0.5 second
  // fade-out once key is reset.
  auto key = std::make_shared<int>(0);
  vi::light(core(), key, lamp(1.0f, 0.5f, 0.25f), 0.0, 0.5);  // fade-in 0: full colour at once
  EXPECT_EQ(now().light_enabled[0], 1);
  EXPECT_EQ(now().lights[0].Diffuse.g, 0.5f);
  step(0.25);
  EXPECT_EQ(now().lights[0].Diffuse.g, 0.5f);
  key.reset();
  // 0.25 of the 0.5 seconds have passed, so red falls from 1.0 to 0.5.
  step(0.25);
  EXPECT_FLOAT_EQ(now().lights[0].Diffuse.r, 0.5f);
  step(0.25, false);  // paused: no fade
  EXPECT_FLOAT_EQ(now().lights[0].Diffuse.r, 0.5f);
  EXPECT_EQ(now().light_enabled[0], 1);
  step(0.25);
  EXPECT_EQ(now().light_enabled[0], 0);  // faded out: the slot is free

  auto fading = std::make_shared<int>(0);
  // A fade-in of 1 second starts from black. Half a second paused and half a second running must
  // give 0.5; counting the paused step would give full red.
  vi::light(core(), fading, lamp(1.0f, 1.0f, 1.0f), 1.0, 0.0);
  EXPECT_EQ(now().lights[0].Diffuse.r, 0.0f);
  step(0.5, false);
  EXPECT_EQ(now().lights[0].Diffuse.r, 0.0f);
  step(0.5);
  EXPECT_FLOAT_EQ(now().lights[0].Diffuse.r, 0.5f);
  EXPECT_EQ(now().lights[0].Ambient.r, 0.0f);  // black stays black
  EXPECT_FALSE(std::isnan(now().lights[0].Ambient.a));
}

TEST_F(CameraCommands, FullSlotsAndPointLights) {
  // now() returns its view by value, yet writes through it reach the holder's own slots. With all
  // eight taken, the new light adds no node to the scene.
  for (int i = 0; i < 8; ++i) now().light_enabled[i] = 1;
  const std::size_t owned = stage->scene->owned.size();
  auto key = std::make_shared<int>(0);
  vi::light(core(), key, lamp(1.0f, 1.0f, 1.0f), 0.0, 0.0);
  EXPECT_EQ(stage->scene->owned.size(), owned);  // dropped

  now().light_enabled[5] = 0;
  d3d::D3DLIGHT9 point = lamp(1.0f, 1.0f, 1.0f);
  point.Type = d3d::D3DLIGHT_POINT;
  point.Position = {kNaN, 2.0f, kNaN};
  // Slot 5 is the one free place, so the light must land there. The NaN x and z become 0 while y
  // keeps 2.
  core().main_node()->push(vi::make_light(&core(), key, point, 0.0, 0.0));
  EXPECT_EQ(now().light_enabled[5], 1);
  EXPECT_EQ(now().lights[5].Position.x, 0.0f);
  EXPECT_EQ(now().lights[5].Position.y, 2.0f);
  EXPECT_EQ(now().lights[5].Position.z, 0.0f);
  key.reset();
  step(1.0 / 60.0);  // fade-out 0: gone on the first running step
  EXPECT_EQ(now().light_enabled[5], 0);
}

// The looks of floor scripts: durations become speeds in frames, a NaN
// coordinate keeps the target's, the long transition moves the eye once.
TEST_F(CameraCommands, LooksMoveOverTheirDurations) {
  const float before[3] = {1.0f, 2.0f, 3.0f};
  holder->look_at(before, 1.0f);
  // 0.5 seconds at 60 frames per second gives a speed of 30. Unit 0 leaves the focus empty; the
  // later call with a real unit points it at that actor.
  run(std::static_pointer_cast<vi::callback_t>(core().camera_look_over({4.0f, kNaN, 6.0f}, 0, 0.5)));
  EXPECT_EQ(camera().camera_target->target[0], 4.0f);
  EXPECT_EQ(camera().camera_target->target[1], 2.0f);
  EXPECT_EQ(camera().camera_target->target[2], 6.0f);
  EXPECT_EQ(now().camera_speed[0], 30.0f);
  EXPECT_TRUE(core().focus.expired());
  const std::shared_ptr<vi::actor_t> actor = make(1, 4, 4);
  run(std::static_pointer_cast<vi::callback_t>(core().camera_look_over({4.0f, 5.0f, 6.0f}, actor->unit, 0.0)));
  EXPECT_EQ(core().focus.lock(), actor);

  // These base values serve twice: the long transition fills its NaN parts from them, and
  // camera_state() reports them as its defaults.
  varune::graphic::field_port().view(*camera().base).camera[3] = 0.1f;
  varune::graphic::field_port().view(*camera().base).camera[4] = 0.2f;
  varune::graphic::field_port().view(*camera().base).camera[5] = 30.0f;
  run(std::static_pointer_cast<vi::callback_t>(core().camera_angles_over(0.5f, kNaN, 20.0f, 1.0, false)));
  EXPECT_EQ(camera().camera_target->axis, 0.5f);
  EXPECT_EQ(camera().camera_target->distance, 20.0f);
  EXPECT_EQ(now().camera_speed[3], 60.0f);
  EXPECT_FALSE(core().camera_overrides[1]);

  // The long transition goes into camera_move. Axis and distance are NaN and come from the base,
  // 0.1 and 30, angle is the given 0.4, and 2 seconds become 120 frames. Override 1 is then the
  // one flag left set.
  run(std::static_pointer_cast<vi::callback_t>(core().camera_angles_over(kNaN, 0.4f, kNaN, 2.0, true)));
  ASSERT_TRUE(camera().camera_move);
  EXPECT_EQ(camera().camera_move->axis, 0.1f);
  EXPECT_EQ(camera().camera_move->angle, 0.4f);
  EXPECT_EQ(camera().camera_move->distance, 30.0f);
  EXPECT_EQ(camera().camera_move->speed[0], 120.0f);
  EXPECT_EQ(core().camera_overrides, (std::array<bool, 5>{false, true, false, false, false}));

  run(std::static_pointer_cast<vi::callback_t>(core().camera_projection_over(0.9f, kNaN, 0.0)));
  EXPECT_EQ(camera().perspective_target->fov, 0.9f);

  // A default distance rate of 30 frames at 60 per second comes back as 0.5 seconds.
  camera().default_speeds->distance = 30.0f;
  const vi::camera_state_t state = core().camera_state();
  EXPECT_EQ(state.defaults, (std::array<float, 3>{0.1f, 0.2f, 30.0f}));
  EXPECT_EQ(state.focus_range, 30.0f);
  EXPECT_DOUBLE_EQ(state.distance_speed, 0.5);
}

TEST_F(CameraCommands, AFocusEffectLastsWhileItsTokenLives) {
  auto token = std::make_shared<int>(0);
  std::array<float, 26> block{};
  block[19] = 25.0f;
  run(std::static_pointer_cast<vi::callback_t>(core().focus_effect(token, block, 0.5, 0.5)));
  ASSERT_EQ(core().focus_effects.size(), 1u);
  EXPECT_EQ(core().focus_effects[0].second[19], 25.0f);
  token.reset();
  // The token is now null, so the command adds nothing, and the entry made under the old token is
  // gone from the list too.
  run(std::static_pointer_cast<vi::callback_t>(core().focus_effect(token, block, 0.5, 0.5)));
  EXPECT_TRUE(core().focus_effects.empty());
}

}  // namespace actortest

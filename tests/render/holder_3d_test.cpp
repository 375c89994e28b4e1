// The 3-D holder of a scene core on the rendering layer's field port: the
// field work record that a floor's loader fills, the field load, the smoothed
// camera and perspective, camera moves, shakes, lights, the rendered-function
// chain and the camera lines of the debug overlay.
#include "vlib/holder_3d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error_text.h"
#include "render/field/field_map.h"
#include "render/field/field_model.h"
#include "render/field_extend.h"
#include "render/field_port_registration.h"
#include "render/graphic_port_registration.h"
#include "tests/render/render_test_app.h"
#include "tests/support/effect_port_fake.h"
#include "vlib/global_xorshift.h"
#include "vlib/graphic_port.h"

namespace rendertest {
namespace VARUNE_TEST_NS {

namespace graphic = varune::graphic;
using varune::core::field_work_t;
using varune::core::has_3d_t;

// Drives a has_3d_t by hand: a test loads a field or sets targets, calls Step for each frame and
// then reads the camera, the settings or a log of draw calls. SetUp registers both ports over the
// app made by AppTest. Tests replace single functions of the field port, some with lambdas that
// capture locals by reference, so TearDown must restore the default ports before the next test
// runs. Base holds the loaded settings and Current the ones that move towards the targets.
class HolderTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    RegisterGraphicPort();
    RegisterFieldPort();
  }
  void TearDown() override {
    graphic::field_port() = graphic::default_field_port();
    graphic::port() = graphic::default_port();
    AppTest::TearDown();
  }
  static SFieldSettings& Current(has_3d_t& h) { return *h.camera->current; }
  static SFieldSettings& Base(has_3d_t& h) { return *h.camera->base; }
  // One advance of the holder with this frame time.
  static void Step(has_3d_t& h, double dt) {
    varune::inputter::state_t step;
    step.frame_time = dt;
    h.impl->advance(step);
  }
};

// The record a floor's loader receives: the base settings to fill, the new
// field map and the model list; the loader's answer is load_field's.
TEST_P(HolderTest, TheLoaderFillsTheFieldWorkRecordAndItsAnswerIsTheResult) {
  has_3d_t holder;
  CModel* piece = new CModel;
  CFieldMap* seen_map = nullptr;
  const bool result = holder.load_field([&](field_work_t& work) {
    seen_map = work.field_map;
    InitFieldSettings(&work.settings);
    work.settings.camera.axis = 0.87266463f;
    work.settings.camera.zoom = 70.0f;
    work.settings.camera.angle = 0.43633232f;
    work.models.push_back(ShareModel(piece));
    work.models.push_back(nullptr);  // an empty entry is dropped
    return true;
  });
  // The new model starts with one reference and ShareModel takes another, so dropping the test's
  // own leaves just the holder's to be counted below.
  piece->Release();
  EXPECT_TRUE(result);
  ASSERT_NE(seen_map, nullptr);
  EXPECT_EQ(holder.impl->field_map.get(), seen_map);
  ASSERT_EQ(holder.impl->models.size(), 1u);
  EXPECT_EQ(holder.impl->models[0].get(), piece);
  EXPECT_EQ(piece->ref_count, 1);  // the holder's reference alone
  // The current settings and the camera target start from the base.
  EXPECT_FLOAT_EQ(Current(holder).camera.zoom, 70.0f);
  EXPECT_FLOAT_EQ(holder.camera->camera_target->distance, 70.0f);
  EXPECT_FLOAT_EQ(holder.camera->camera_target->axis, 0.87266463f);
  // The holder needs a target of its own: writing the loaded values through the default camera
  // would change that one for its other users.
  EXPECT_NE(holder.camera->camera_target, graphic::default_raw_camera());
  EXPECT_FLOAT_EQ(graphic::default_raw_camera()->distance, 141.421356f);  // never written
  EXPECT_EQ(varune::core::current_holder(), holder.impl);
  EXPECT_NE(FieldRenderState().phase_hook, nullptr);

  // A second load replaces the map and the models; no loader: false.
  EXPECT_FALSE(holder.load_field(nullptr));
  // A false result does not mean that the earlier field was kept. The map is there and the old
  // models are gone even though no loader ran.
  EXPECT_NE(holder.impl->field_map.get(), nullptr);
  EXPECT_TRUE(holder.impl->models.empty());
  EXPECT_FALSE(holder.load_field([](field_work_t&) { return false; }));
}

TEST_P(HolderTest, ANarrowScreenWidensTheFieldOfViewAndAWideOneKeepsIt) {
  struct Case {
    float aspect;
    float fov;
  };
  const float fov = 0.5f;
  // Below 16:9 the angle grows by (16/9) / aspect: at 4:3 that is 4/3, so 0.5 becomes 0.667. At
  // 2.4 the same factor would be 0.74 and narrow the view, so 0.5 stays.
  for (const Case c : {Case{4.0f / 3.0f, fov * 4.0f / 3.0f}, Case{16.0f / 9.0f, fov}, Case{2.4f, fov}}) {
    graphic::field_port().screen_aspect = [a = c.aspect] { return a; };
    has_3d_t holder;
    holder.load_field([fov](field_work_t& work) {
      work.settings.perspective[0] = fov;
      return true;
    });
    // Base, current and target must all carry the widened angle; if one kept the loader's value,
    // the smoothing would have a difference to close right after the load.
    EXPECT_NEAR(Base(holder).perspective[0], c.fov, 1e-6f) << c.aspect;
    EXPECT_NEAR(Current(holder).perspective[0], c.fov, 1e-6f) << c.aspect;
    EXPECT_NEAR(holder.camera->perspective_target->fov, c.fov, 1e-6f) << c.aspect;
  }
}

TEST_P(HolderTest, AModelWhoseAnimationFailsIsLoggedAndTheLoadGoesOn) {
  int started = 0;
  graphic::field_port().start_animation = [&](CModel&, std::string& name) -> HRESULT {
    // The first call reports a name and the second an empty one, which has to appear in the log as
    // "(no name)". Both fail, yet both models stay in the list.
    name = ++started == 1 ? "walker" : "";
    return E_FAIL;
  };
  has_3d_t holder;
  CModel* a = new CModel;
  CModel* b = new CModel;
  EXPECT_TRUE(holder.load_field([&](field_work_t& work) {
    work.models.push_back(ShareModel(a));
    work.models.push_back(ShareModel(b));
    return true;
  }));
  a->Release();
  b->Release();
  EXPECT_EQ(started, 2);
  EXPECT_EQ(holder.impl->models.size(), 2u);
  const std::string error = GetErrorText(static_cast<std::uint32_t>(E_FAIL));
  EXPECT_TRUE(Logged("D3DObject::SetAnimation: " + error + " \"walker:(NULL)\"")) << LinesText();
  EXPECT_TRUE(Logged("D3DObject::SetAnimation: " + error + " \"(no name):(NULL)\"")) << LinesText();
}

TEST_P(HolderTest, DroppingTheHolderReleasesItsModelsAndClearsTheCurrentHolder) {
  CModel* piece = new CModel;
  {
    has_3d_t holder;
    holder.load_field([&](field_work_t& work) {
      work.models.push_back(ShareModel(piece));
      return true;
    });
    EXPECT_EQ(piece->ref_count, 2);
  }
  EXPECT_EQ(piece->ref_count, 1);
  EXPECT_EQ(varune::core::current_holder(), nullptr);
  // The hook must go with the holder, or the next field draw would call into a destroyed object.
  EXPECT_EQ(FieldRenderState().phase_hook, nullptr);
  piece->Release();
}

// Loads a field whose camera looks at the origin from 80 away, 20 degrees up.
void LoadPlainField(has_3d_t& h) {
  // Starting from a cleared camera puts the position at the origin, so the tests can work out
  // expected positions from zero.
  h.load_field([](field_work_t& work) {
    work.settings.camera = SFieldCamera{};
    work.settings.camera.angle = 0.34906585f;
    work.settings.camera.zoom = 80.0f;
    return true;
  });
}

TEST_P(HolderTest, TheCameraJumpsAtSpeedOneAndClosesAnEleventhPerFrameAtTen) {
  has_3d_t holder;
  LoadPlainField(holder);
  // At speed 10 a frame closes 1/11 of what is left. With 11 to go the first step is 11/11 = 1,
  // and the second is (11 - 1)/11 = 0.909, which gives 1.909.
  const float target[3] = {11.0f, 0.0f, 0.0f};
  holder.look_at(target);  // the default speeds: 1.0
  Step(holder, 1.0 / 60.0);
  EXPECT_FLOAT_EQ(Current(holder).camera.position[0], 11.0f);

  const float home[3] = {0.0f, 0.0f, 0.0f};
  holder.look_at(home, 0.5f);  // below 1: at once as well
  Step(holder, 1.0 / 60.0);
  EXPECT_FLOAT_EQ(Current(holder).camera.position[0], 0.0f);

  holder.look_at(target, 10.0f);
  // The target is already set here, so this shows that a frame time of zero holds back a pending
  // move and not merely an idle camera.
  Step(holder, 0.0);  // a paused frame moves nothing
  EXPECT_FLOAT_EQ(Current(holder).camera.position[0], 0.0f);
  Step(holder, 1.0 / 60.0);
  EXPECT_NEAR(Current(holder).camera.position[0], 1.0f, 1e-5f);
  Step(holder, 1.0 / 60.0);
  EXPECT_NEAR(Current(holder).camera.position[0], 1.0f + 10.0f / 11.0f, 1e-5f);
  EXPECT_FLOAT_EQ(Current(holder).camera_speed[1], 10.0f);
}

TEST_P(HolderTest, ACameraMoveTravelsTheEyeAndEndsAtTheMovesValues) {
  has_3d_t holder;
  LoadPlainField(holder);
  const float values[3] = {0.5f, 0.3f, 50.0f};
  const float slow[3] = {10.0f, 10.0f, 10.0f};
  holder.move_camera(values, slow);
  ASSERT_TRUE(holder.camera->camera_move.has_value());
  int steps = 0;
  // The limit of 1000 keeps a move that never ends from hanging the test. More than ten steps
  // shows that the eye travelled instead of jumping.
  while (holder.camera->camera_move && steps < 1000) {
    Step(holder, 1.0 / 60.0);
    ++steps;
  }
  EXPECT_GT(steps, 10);
  EXPECT_LT(steps, 1000);
  // When the move ends, its values are in the camera target too; otherwise the ordinary smoothing
  // would pull the camera back to the old target.
  EXPECT_FLOAT_EQ(holder.camera->camera_target->axis, 0.5f);
  EXPECT_FLOAT_EQ(holder.camera->camera_target->angle, 0.3f);
  EXPECT_FLOAT_EQ(holder.camera->camera_target->distance, 50.0f);
  EXPECT_NEAR(Current(holder).camera.axis, 0.5f, 1e-4f);
  EXPECT_NEAR(Current(holder).camera.angle, 0.3f, 1e-4f);
  EXPECT_NEAR(Current(holder).camera.zoom, 50.0f, 1e-3f);

  // At speed 1 the eye is there in the same step.
  const float back[3] = {0.0f, 0.2f, 60.0f};
  const float fast[3] = {1.0f, 1.0f, 1.0f};
  holder.move_camera(back, fast);
  Step(holder, 1.0 / 60.0);
  EXPECT_FALSE(holder.camera->camera_move.has_value());
  EXPECT_NEAR(Current(holder).camera.zoom, 60.0f, 1e-3f);
  EXPECT_NEAR(Current(holder).camera.angle, 0.2f, 1e-4f);
}

TEST_P(HolderTest, LightSlotsOutsideZeroToSevenAreRefused) {
  has_3d_t holder;
  SFieldSettings& s = Current(holder);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_POINT;
  light.Range = 42.0f;
  // A byte copy of all eight slots also catches a refused call that clamps or wraps its index and
  // writes to a valid slot.
  const std::vector<char> before(reinterpret_cast<char*>(&s.lights[0]), reinterpret_cast<char*>(&s.lights[8]));
  EXPECT_FALSE(holder.set_light(8, light));
  EXPECT_FALSE(holder.set_light(-1, light));
  EXPECT_EQ(std::memcmp(before.data(), &s.lights[0], before.size()), 0);
  EXPECT_TRUE(holder.set_light(3, light));
  EXPECT_FLOAT_EQ(s.lights[3].Range, 42.0f);
  EXPECT_EQ(s.light_enabled[3], 0);  // the enabled word is the scene's
  // Slot 5 alone is left off. The search goes by these words, and set_light does not write them,
  // so a caller that fills a slot must also enable it or the slot can be handed out again.
  for (int i = 0; i < 8; ++i) s.light_enabled[i] = i != 5;
  EXPECT_EQ(holder.find_free_light(), 5);
  s.light_enabled[5] = 1;
  EXPECT_EQ(holder.find_free_light(), -1);
}

TEST_P(HolderTest, RenderedFunctionsRunAfterTheNextDrawNewestFirst) {
  testsupport::EffectPortFake effects;
  has_3d_t holder;
  std::vector<std::string> ran;
  // Adding puts the function at the head of the chain, which is why C runs first. An empty
  // function is refused and leaves the chain as it was.
  for (const char* name : {"A", "B", "C"}) EXPECT_TRUE(holder.add_rendered_function([&ran, name] { ran.push_back(name); }));
  EXPECT_FALSE(holder.add_rendered_function(nullptr));
  Step(holder, 1.0 / 60.0);  // a frame without a 3-D draw: they wait
  EXPECT_TRUE(ran.empty());
  holder.draw_3d([] {}, [](int) {});
  EXPECT_EQ(ran, (std::vector<std::string>{"C", "B", "A"}));
  // The chain is emptied by the draw that runs it, so each function runs once and the second draw
  // below adds nothing to the three entries.
  EXPECT_EQ(holder.rendered, nullptr);
  holder.draw_3d([] {}, [](int) {});
  EXPECT_EQ(ran.size(), 3u);
}

TEST_P(HolderTest, AShakeDrawsFromItsOwnSequenceAndDiesAway) {
  testsupport::EffectPortFake effects;
  has_3d_t holder;
  LoadPlainField(holder);
  // The strength falls over the shake's length of 1.0: after 0.1 it is 2 x (1 - 0.1) = 1.8. The
  // second shake lasts 0.05, so the same step ends it.
  holder.camera->shakes.push_back({0.0f, 2.0f, 0.0, 1.0});
  holder.camera->shakes.push_back({0.0f, 0.0f, 0.0, 0.05});
  varune::global_xorshift_seed(1, 2, 3, 4);
  const auto before = varune::global_xorshift_state();
  Step(holder, 0.1);
  const auto after = varune::global_xorshift_state();
  // A shake must leave the global generator untouched, or a visual effect would shift the numbers
  // that every later user of that sequence gets.
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_FLOAT_EQ(Current(holder).scene_value, 1.8f);
  ASSERT_EQ(holder.camera->shakes.size(), 1u);  // the short one has ended
  // The looked-at point was shaken, by no more than the amplitude.
  const float dx = g_d3dApp->lookAt[0], dy = g_d3dApp->lookAt[1], dz = g_d3dApp->lookAt[2];
  // A single axis may happen to come out as zero, so only all three being zero counts as no shake.
  EXPECT_TRUE(dx != 0.0f || dy != 0.0f || dz != 0.0f);
  EXPECT_LE(std::fabs(dx), 1.8f);
  EXPECT_LE(std::fabs(dz), 1.8f);
  Step(holder, 1.0);
  EXPECT_TRUE(holder.camera->shakes.empty());
  EXPECT_FLOAT_EQ(Current(holder).scene_value, 0.0f);
  Current(holder).scene_value = 0.25f;  // with no shakes it keeps what it has
  Step(holder, 0.1);
  EXPECT_FLOAT_EQ(Current(holder).scene_value, 0.25f);
}

TEST_P(HolderTest, TheCameraLinesOfAFreshHolder) {
  has_3d_t holder;
  EXPECT_STREQ(holder.impl->line(1), "Fov:11.250000 Aspect:1.777778 Near:1.000000 Far:2000.000000");
  const std::string line0 = holder.impl->line(0);
  const std::string head = "At(0.000000,0.000000,0.000000)  Axis:0.000000 Angle:20.000000 Dis:80.000000  Orth(";
  ASSERT_EQ(line0.substr(0, head.size()), head);
  // The eye is parsed and compared with a tolerance because its last digits depend on rounding. At
  // distance 80 and 20 degrees, y is 80 x sin 20 = 27.3616 and z is -80 x cos 20 = -75.1754.
  float x = 0, y = 0, z = 0;
  ASSERT_EQ(std::sscanf(line0.c_str() + head.size(), "%f,%f,%f)", &x, &y, &z), 3);
  EXPECT_NEAR(x, 0.0f, 1e-4f);
  EXPECT_NEAR(y, 27.3616f, 1e-4f);
  EXPECT_NEAR(z, -75.1754f, 1e-4f);
  EXPECT_EQ(holder.impl->line(2), nullptr);
}

TEST_P(HolderTest, TheCameraSnapshotCountsChangesAndLooksStraightDownWithoutADistance) {
  graphic::field_port().device_camera = [](graphic::device_camera_t& c) {
    c = graphic::device_camera_t{};
    c.eye[1] = c.look_at[1] = 5.0f;
    return true;
  };
  graphic::camera_snapshot_t& s = graphic::camera_snapshot();
  // The counter starts at its largest value. One more would wrap to 0, but the snapshot goes on to
  // 1, so 0 does not turn up as the version of a changed camera.
  s.version = 0xFFFFFFFFu;
  // A change is found by comparing with the device's matrices, so spoiling one element forces the
  // next update to count.
  s.combined.m[0][0] = 12345.0f;  // differs from the device's
  graphic::update_camera_snapshot();
  EXPECT_EQ(s.version, 1u);
  // Eye and looked-at point coincide at (0, 5, 0), so there is no direction to take an angle from,
  // and the elevation falls back to a quarter turn, pi/2.
  EXPECT_EQ(s.elevation, 1.5707964f);
  EXPECT_FLOAT_EQ(s.distance, 0.0f);
  graphic::update_camera_snapshot();  // nothing changed
  EXPECT_EQ(s.version, 1u);

  graphic::field_port().device_camera = [](graphic::device_camera_t& c) {
    c = graphic::device_camera_t{};
    // From (0, 0, -10) to (10, -10, 0) the view runs along (10, -10, 10), of length sqrt(300) =
    // 17.32. The axis is the angle of equal x and z, pi/4; the elevation is asin(10 / 17.32) =
    // 0.615, positive when looking down. On the ground the direction is (0.707, 0, 0.707).
    c.eye[2] = -10.0f;
    c.look_at[0] = 10.0f;
    c.look_at[1] = -10.0f;
    return true;
  };
  s.combined.m[0][0] = 12345.0f;
  graphic::update_camera_snapshot();
  EXPECT_EQ(s.version, 2u);
  EXPECT_NEAR(s.axis, 0.785398f, 1e-5f);
  EXPECT_NEAR(s.elevation, std::asin(10.0f / std::sqrt(300.0f)), 1e-5f);
  EXPECT_NEAR(s.ground_direction[0], std::sqrt(0.5f), 1e-5f);
  EXPECT_EQ(s.ground_direction[1], 0.0f);
}

// A render node that logs the passes it is drawn in.
class pass_node_t : public varune::render::node_t {
 public:
  explicit pass_node_t(std::vector<std::string>* log) : log_(log) {}
  void draw(varune::render_context_t& c) override { log_->push_back("pass " + std::to_string(c.pass)); }

 private:
  std::vector<std::string>* log_;
};

class shadow_node_t : public varune::core::SHADOW::shadow_t {
 public:
  shadow_node_t(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  void draw(varune::render_context_t&) override { log_->push_back("shadow " + name_); }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

// Gives the index of the first matching line. A missing line yields log.size(), so it compares as
// later than everything that was logged.
std::ptrdiff_t At(const std::vector<std::string>& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) - log.begin();
}

TEST_P(HolderTest, WithoutAFieldMapEveryPassRunsOnceAndLayerZeroFollowsPassOne) {
  testsupport::EffectPortFake effects;
  std::vector<std::string> log;
  // The fake effect port writes into the same log as the nodes and layers, which is what makes
  // their relative order visible. It was declared before the log and outlives it, so Echo(nullptr)
  // has to detach it before the test ends.
  effects.Echo(&log);
  has_3d_t holder;
  auto node = std::make_shared<pass_node_t>(&log);
  holder.render_list->add(node);
  holder.draw_3d([&] { log.push_back("prepare"); }, [&](int layer) { log.push_back("layer " + std::to_string(layer)); });
  effects.Echo(nullptr);
  // Without a map draw_3d runs the passes itself, pass 0 among them. Pass 3 and draw 6 come before
  // pass 4 here, while the phases of a field draw put them after pass 5.
  EXPECT_EQ(log, (std::vector<std::string>{"prepare", "apply", "lights", "pass 0", "pass 1", "draw 0 ffffffff",
                                           "layer 0", "pass 2", "pass 3", "draw 6 ffffffff", "pass 4",
                                           "draw 2 ffffffff", "pass 5", "draw 5 ffffffff", "pass 6", "pass 7",
                                           "layer 1", "draw 8 ffffffff", "flags cleared"}));
  EXPECT_FALSE(effects.drawing());  // the effect-drawing flag is back
}

TEST_P(HolderTest, ThePhaseHookDrawsAtTheShadowPhaseAndNothingInOtherPasses) {
  testsupport::EffectPortFake effects;
  std::vector<std::string> log;
  effects.Echo(&log);
  has_3d_t holder;
  auto& h = *holder.impl;
  auto node = std::make_shared<pass_node_t>(&log);
  holder.render_list->add(node);
  auto a = std::make_shared<shadow_node_t>(&log, "a");
  auto b = std::make_shared<shadow_node_t>(&log, "b");
  auto c = std::make_shared<shadow_node_t>(&log, "c");
  for (const auto& s : {a, b, c}) holder.shadow_nodes->push_back(s);
  h.layer_drawer = [&](int layer) { log.push_back("layer " + std::to_string(layer)); };
  // With the shadow phase moved to 5, phase 1 has to stay silent, and phase 5 draws the shadows
  // ahead of pass 1 and layer 0.
  h.shadow_phase = 5;

  // Reflection and under-water renders: nothing at any phase.
  for (std::uint32_t flags : {0x20u, 0x4000000u})
    for (int phase : {1, 5, 6, 9, 13, 14, 15}) EXPECT_EQ(h.phase(phase, flags), 1);
  EXPECT_TRUE(log.empty());

  h.phase(1, 0);
  EXPECT_TRUE(log.empty());
  // The list holds weak references, so this frees b at once and leaves an expired entry behind.
  // Removing it must keep a and c in their order.
  b.reset();  // expires: dropped by the next shadow phase
  h.phase(5, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"shadow a", "shadow c", "pass 1", "draw 0 ffffffff", "layer 0"}));
  ASSERT_EQ(holder.shadow_nodes->size(), 2u);
  EXPECT_EQ((*holder.shadow_nodes)[0].lock(), a);
  EXPECT_EQ((*holder.shadow_nodes)[1].lock(), c);

  log.clear();
  for (int phase : {32, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) h.phase(phase, 0);
  // Layer 1 and draw 8 are absent because the hook does not draw them; draw_3d adds them after the
  // field renderer has finished.
  EXPECT_EQ(log, (std::vector<std::string>{"pass 2", "pass 4", "draw 2 ffffffff", "pass 5", "draw 5 ffffffff",
                                           "pass 3", "draw 6 ffffffff", "pass 6", "pass 7"}));
  effects.Echo(nullptr);
}

// A render node that logs whether alpha blending is on when it is drawn.
class blend_node_t : public varune::render::node_t {
 public:
  explicit blend_node_t(std::vector<std::string>* log) : log_(log) {}
  void draw(varune::render_context_t& c) override {
    // The value stays 0 if there is no device, so that case would be logged as blending off.
    sys::d3d9::DWORD on = 0;
    if (graphic::device()) graphic::device()->GetRenderState(sys::d3d9::D3DRS_ALPHABLENDENABLE, &on);
    log_->push_back("pass " + std::to_string(c.pass) + " blend " + std::to_string(on));
  }

 private:
  std::vector<std::string>* log_;
};

TEST_P(HolderTest, TheEndOfTheFieldDrawBlendsItsPartsAfterTheGlareTurnedBlendingOff) {
  testsupport::EffectPortFake effects;
  std::vector<std::string> log;
  has_3d_t holder;
  auto node = std::make_shared<blend_node_t>(&log);
  holder.render_list->add(node);
  ASSERT_NE(graphic::device(), nullptr);
  // The glare composite ends with alpha blending off.
  graphic::device()->SetRenderState(sys::d3d9::D3DRS_ALPHABLENDENABLE, 0);
  // Phase 15 is called directly, without a field draw. It draws passes 6 and 7, so it must turn
  // blending on itself and restore the state it found.
  holder.impl->phase(15, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"pass 6 blend 1", "pass 7 blend 1"}));
  sys::d3d9::DWORD after = 1;
  graphic::device()->GetRenderState(sys::d3d9::D3DRS_ALPHABLENDENABLE, &after);
  EXPECT_EQ(after, 0u) << "the state the glare left is put back";
}

TEST_P(HolderTest, WithAFieldMapTheFieldRendererCallsThePhases) {
  testsupport::EffectPortFake effects;
  std::vector<std::string> log;
  effects.Echo(&log);
  has_3d_t holder;
  auto node = std::make_shared<pass_node_t>(&log);
  holder.render_list->add(node);
  // The call answers false but still makes an empty field map, and that is enough to send draw_3d
  // through the field renderer and its phase hook.
  holder.load_field(nullptr);
  holder.draw_3d([] {}, [&](int layer) { log.push_back("layer " + std::to_string(layer)); });
  effects.Echo(nullptr);
  // Layer 0 after the opaque group's pass 1 and effect layer 0, every pass once.
  for (int pass = 0; pass < 8; ++pass) {
    if (pass == 0) continue;  // pass 0 belongs to the draw without a field
    // A count of exactly one catches both a pass that no phase draws and a pass drawn by the hook
    // and again by draw_3d.
    EXPECT_EQ(std::count(log.begin(), log.end(), "pass " + std::to_string(pass)), 1) << pass;
  }
  EXPECT_LT(At(log, "pass 1"), At(log, "layer 0"));
  EXPECT_LT(At(log, "draw 0 ffffffff"), At(log, "layer 0"));
  EXPECT_LT(At(log, "pass 7"), At(log, "layer 1"));
  EXPECT_LT(At(log, "layer 1"), At(log, "draw 8 ffffffff"));
}

TEST_P(HolderTest, TheInvertHookInvertsTexturesOfItsClassesBeforeTheDrawOnly) {
  auto colour_op = [&] {
    DWORD v = 0;
    device->GetTextureStageState(0, D3DTSS_COLOROP, &v);
    return v;
  };
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  auto states = std::make_shared<std::optional<graphic::auto_invert_texture01_t>>();
  // The user record must not keep the states alive: resetting the shared pointer below has to
  // destroy them, which is what restores the device.
  invert_texture_user_t user{states};
  for (const int blend : {1, 2, 3, 8, 9, 10, 11}) {
    // The second argument is 1 before a draw and 0 after it, and the third is the blend class. The
    // calls come in pairs, since the second undoes the first.
    EXPECT_EQ(InvertTextureHook(nullptr, 1, blend, 0, 0, nullptr, &user), 0);
    EXPECT_EQ(colour_op(), static_cast<DWORD>(D3DTOP_SUBTRACT)) << blend;
    EXPECT_EQ(InvertTextureHook(nullptr, 0, blend, 0, 0, nullptr, &user), 0);
    EXPECT_EQ(colour_op(), static_cast<DWORD>(D3DTOP_MODULATE)) << blend;
  }
  for (const int blend : {0, 4, 5, 6, 7, 12, 14}) {
    InvertTextureHook(nullptr, 1, blend, 0, 0, nullptr, &user);
    EXPECT_EQ(colour_op(), static_cast<DWORD>(D3DTOP_MODULATE)) << blend;
  }
  // Dropping the shared record while it inverts puts the states back.
  InvertTextureHook(nullptr, 1, 2, 0, 0, nullptr, &user);
  states.reset();
  EXPECT_EQ(colour_op(), static_cast<DWORD>(D3DTOP_MODULATE));
  InvertTextureHook(nullptr, 1, 2, 0, 0, nullptr, &user);  // expired: nothing
  EXPECT_EQ(colour_op(), static_cast<DWORD>(D3DTOP_MODULATE));
}

TEST_P(HolderTest, TheRoundShadowBatchDrawsOncePerFrameAndEmpties) {
  using varune::core::ROUND_SHADOW::vertex_t;
  varune::core::ROUND_SHADOW::shadow_t batch;
  // The bits of i give the corners (0,0), (1,0), (0,1) and (1,1) in x and z. The six indices then
  // make two triangles that share the edge from 1 to 2.
  for (int i = 0; i < 4; ++i) batch.vertices.push_back(vertex_t{float(i & 1), 0.0f, float(i >> 1), 0x80000000u, 0, 0});
  batch.indices = {0, 1, 2, 2, 1, 3};
  varune::render_context_t context;
  context.draw_counter = 5;
  // Taking the log here throws away the calls made during set-up, so the counts below cover this
  // one draw.
  sys::gfx::TakeCallLog();
  batch.draw(context);
  const std::vector<std::string> calls = sys::gfx::TakeCallLog();
  // 0x142 is position (0x002), diffuse colour (0x040) and one texture coordinate set (0x100), the
  // layout of vertex_t.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetFVF(0x142)"), calls.end());
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& c) { return c.rfind("DrawIndexedPrimitiveUP", 0) == 0; }),
            1);
  EXPECT_TRUE(batch.vertices.empty());
  EXPECT_TRUE(batch.indices.empty());
  batch.vertices.push_back(vertex_t{});
  batch.draw(context);  // the same frame: nothing more
  // The frame is told by draw_counter, still 5 here. The late vertex is neither drawn nor dropped
  // and stays in the batch.
  EXPECT_EQ(batch.draw_count, 1u);
  EXPECT_EQ(batch.vertices.size(), 1u);
}

// The null backend is enough because these tests compare states, logs and numbers and read back no
// pixels.
INSTANTIATE_TEST_SUITE_P(Null, HolderTest, ::testing::Values(sys::gfx::Backend::Null), BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace rendertest

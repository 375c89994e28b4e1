// The 3-D holder of a scene core on the rendering layer's field port: the
// field work record that a floor's loader fills, the field load, the smoothed
// camera and perspective, camera moves, shakes, lights, the rendered-function
// chain and the camera lines of the debug overlay.
#include "vlib/holder_3d.h"

#include <cmath>
#include <string>
#include <vector>

#include "platform/error_text.h"
#include "render/field/field_map.h"
#include "render/field/field_model.h"
#include "render/field_extend.h"
#include "render/field_port_registration.h"
#include "render/graphic_port_registration.h"
#include "tests/render/render_test_app.h"
#include "vlib/global_xorshift.h"
#include "vlib/graphic_port.h"

namespace rendertest {
namespace VARUNE_TEST_NS {

namespace graphic = varune::graphic;
using varune::core::field_work_t;
using varune::core::has_3d_t;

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
  EXPECT_NE(holder.camera->camera_target, graphic::default_raw_camera());
  EXPECT_FLOAT_EQ(graphic::default_raw_camera()->distance, 141.421356f);  // never written
  EXPECT_EQ(varune::core::current_holder(), holder.impl);
  EXPECT_NE(FieldRenderState().phase_hook, nullptr);

  // A second load replaces the map and the models; no loader: false.
  EXPECT_FALSE(holder.load_field(nullptr));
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
  for (const Case c : {Case{4.0f / 3.0f, fov * 4.0f / 3.0f}, Case{16.0f / 9.0f, fov}, Case{2.4f, fov}}) {
    graphic::field_port().screen_aspect = [a = c.aspect] { return a; };
    has_3d_t holder;
    holder.load_field([fov](field_work_t& work) {
      work.settings.perspective[0] = fov;
      return true;
    });
    EXPECT_NEAR(Base(holder).perspective[0], c.fov, 1e-6f) << c.aspect;
    EXPECT_NEAR(Current(holder).perspective[0], c.fov, 1e-6f) << c.aspect;
    EXPECT_NEAR(holder.camera->perspective_target->fov, c.fov, 1e-6f) << c.aspect;
  }
}

TEST_P(HolderTest, AModelWhoseAnimationFailsIsLoggedAndTheLoadGoesOn) {
  int started = 0;
  graphic::field_port().start_animation = [&](CModel&, std::string& name) -> HRESULT {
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
  EXPECT_EQ(FieldRenderState().phase_hook, nullptr);
  piece->Release();
}

INSTANTIATE_TEST_SUITE_P(Null, HolderTest, ::testing::Values(sys::gfx::Backend::Null), BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace rendertest

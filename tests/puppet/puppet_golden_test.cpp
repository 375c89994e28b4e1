// The three kinds of puppet part drawn on OpenGL through passes 1 and 5 with
// a fixed camera, from the demo's sprite, figure and model.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <sstream>

#include "puppet/articulated/ca_cache.h"
#include "puppet/holder.h"
#include "puppet/model_part.h"
#include "render/d3d_transform.h"
#include "render/field/field_model.h"
#include "tests/puppet/puppet_fakes.h"
#include "tests/render/render_test_app.h"
#include "tests/support/device_snapshot.h"
#include "tests/support/golden_image.h"
#include "tests/support/temp_dir.h"
#include "vlib/holder_3d.h"

namespace VARUNE_TEST_NS {

using namespace varune::puppet;
using varune::string_t;

// Draws real puppet parts with the demo's files and judges the pixels. The fixture copies sprite,
// figure and model files into a temporary program folder, and each test makes its parts, sets
// their motion and time, fixes the camera, poses the parts and then renders them through passes 1
// and 5. One test compares the picture with a stored one; the other checks blending by arithmetic
// and needs no stored picture. The camera has to be set before posing and drawing, because the
// parts read it from the device. A missing demo file reads as an empty string.
std::string ReadDemo(const std::string& relative) {
  std::ifstream in(testsupport::source_path("").string() + "../demo/src/pak/" + relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PuppetGolden : public rendertest::AppTest {
 protected:
  void SetUp() override {
    rendertest::AppTest::SetUp();
    for (const char* file : {"sprite/spa5.spr", "sprite/sheet.png", "articulated/figure.capj", "articulated/figure.caap",
                             "articulated/figure.cacm", "articulated/figure.png", "mesh/walker.x", "mesh/walker.png"}) {
      dir.write(file, ReadDemo(file));
    }
  }
  void TearDown() override {
    // The parts go first, then the shared caches behind the articulated figure, both while the
    // base fixture is still up.
    parts.clear();
    articulated::shared::PurgeCaches();
    rendertest::AppTest::TearDown();
  }

  puppettest::ProgramFolder program;
  testsupport::TempDir& dir = program.dir;
  puppettest::RecordingOwner owner;
  std::vector<std::unique_ptr<holder_t>> parts;
};

TEST_P(PuppetGolden, ThreeKindsOfPartThroughPassesOneAndFive) {
  if (!Gl()) GTEST_SKIP() << "pictures on OpenGL only";
  // The depth format gets a stencil so that the clear below may include it. The Reset comes before
  // any part is made, and the device pointer is read again after it.
  present.AutoDepthStencilFormat = D3DFMT_D24S8;
  ASSERT_EQ(g_d3dApp->Reset(&present), D3D_OK);
  device = g_d3dApp->device;
  struct Spec {
    char kind;
    const char* name;
    const char* motion;
    double time;
    // The x values -3, 0 and 3 set the three side by side in the order of the table, which parts
    // follows, so one index serves both.
    float facing, x, scale;
  } const specs[] = {{'S', "spa5", "IDLE", 0.1, 2.3561945f, -3.0f, 3.0f},
                     {'A', "figure", "IDLE", 0.5, 0.7853982f, 0.0f, 2.0f},
                     {'M', "walker", "WALK", 0.25, 0.7853982f, 3.0f, 1.0f}};
  for (const Spec& s : specs) {
    parts.push_back(make_part(s.kind, string_t(s.name), false, true, false, &owner));
    holder_t& part = *parts.back();
    part.facing = s.facing;
    ASSERT_TRUE(part.play_at(string_t(s.motion), s.time)) << s.name << LinesText();
    // Lets the part settle without time passing, so the picture shows the motion at exactly the
    // time in the table.
    part.advance(0.0);
  }
  const float eye[3] = {0.0f, 2.5f, -9.0f}, at[3] = {0.0f, 1.0f, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
  SetLookAt(eye, at, up);
  SetPerspectiveFov(0.8f, 1280.0f / 720.0f, 0.5f, 50.0f);
  // Follows both camera calls, since the view and projection just given have to be in place before
  // the parts are posed.
  UpdateViewMatrices();
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF304050u, 1.0f, 0);
  // The states the picture depends on are set openly here, after the Reset, so it doesn't rest on
  // defaults.
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  varune::render_context_t pass;  // no camera record: the parts read the device's
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const float position[3] = {specs[i].x, 0.0f, 0.0f}, scale[2] = {specs[i].scale, specs[i].scale};
    parts[i]->pose(&pass, position, scale, 0.0, std::nanf(""), 0xFFFFFFFFu);
  }
  // Each pass runs over all the parts before the next begins, so every part's pass 1 comes before
  // any part's pass 5.
  for (int kind : {1, 5}) {
    pass.pass = kind;
    for (auto& part : parts) part->render(pass, 255, owner.params);
  }
  CModel* model = dynamic_cast<model_t&>(*parts[2]).model();
  ASSERT_NE(model, nullptr);
  // Rendering a model part with alpha 255 leaves its model's Draw flag set; the model is then
  // drawn here, one blend class after another.
  for (int blend = 0; blend < kFieldBlendClasses; ++blend) model->Draw(blend, INT_MAX, ~0u, nullptr);
  device->EndScene();
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  std::vector<std::uint32_t> pixels, out;
  UINT w = 0, h = 0;
  ASSERT_TRUE(sys::gfx::ReadSurfacePixels(device, back, &pixels, &w, &h));
  // GetBackBuffer adds a reference, and one left open would make a later Reset of the device fail.
  back->Release();
  // The middle band where the three stand, at half size.
  for (UINT y = 120; y < 600; y += 2) {
    for (UINT x = 160; x < 1120; x += 2) out.push_back(pixels[y * w + x]);
  }
  EXPECT_TRUE(testsupport::MatchesGolden("data/puppet/golden/parts", out, 480, 240));
}

// A sprite part drawn at alpha 128 on a device at its defaults lies between
// the background and the sprite drawn whole; the device is left as it was.
TEST_P(PuppetGolden, ASpritePartAtHalfAlphaLiesBetweenTheBackgroundAndItself) {
  if (!Gl()) GTEST_SKIP() << "pictures on OpenGL only";
  parts.push_back(make_part('S', string_t("spa5"), false, true, false, &owner));
  holder_t& part = *parts.back();
  ASSERT_TRUE(part.play_at(string_t("IDLE"), 0.1)) << LinesText();
  part.advance(0.0);
  const float eye[3] = {0.0f, 2.5f, -9.0f}, at[3] = {0.0f, 1.0f, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
  SetLookAt(eye, at, up);
  SetPerspectiveFov(0.8f, 1280.0f / 720.0f, 0.5f, 50.0f);
  UpdateViewMatrices();
  const std::uint32_t background = 0xFF304050u;
  // Index 0 holds the sprite drawn whole, index 1 the same at alpha 128.
  std::vector<std::uint32_t> drawn[2];
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
    varune::render_context_t pass;
    const float position[3] = {0.0f, 0.0f, 0.0f}, scale[2] = {3.0f, 3.0f};
    // The alpha is given twice, as the colour's top byte here and as a number to render; 0x80 is
    // 128, and the two have to agree.
    part.pose(&pass, position, scale, 0.0, std::nanf(""), k == 0 ? 0xFFFFFFFFu : 0x80FFFFFFu);
    // Taken after the clear and the pose, so the comparison covers only what the two render passes
    // change.
    const auto before = testsupport::DeviceSnapshot::Take(device);
    for (int kind : {1, 5}) {
      pass.pass = kind;
      part.render(pass, k == 0 ? 255 : 128, owner.params);
    }
    EXPECT_EQ(before.Diff(testsupport::DeviceSnapshot::Take(device)), "") << "alpha " << (k == 0 ? 255 : 128);
    device->EndScene();
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    UINT w = 0, h = 0;
    ASSERT_TRUE(sys::gfx::ReadSurfacePixels(device, back, &drawn[k], &w, &h));
    back->Release();
  }
  // Where the whole sprite differs clearly from the background, the half
  // one lies strictly between them in every channel that differs.
  int compared = 0, between = 0;
  for (std::size_t i = 0; i < drawn[0].size(); ++i) {
    bool differs = false, inside = true;
    for (int shift : {0, 8, 16}) {
      const int b = static_cast<int>((background >> shift) & 0xFF);
      const int whole = static_cast<int>((drawn[0][i] >> shift) & 0xFF);
      const int half = static_cast<int>((drawn[1][i] >> shift) & 0xFF);
      // Channels closer than 48 to the background aren't judged. At a difference of 48 the half
      // value lies about 24 from either end, well clear of the margin of 4 below.
      if (std::abs(whole - b) < 48) continue;
      differs = true;
      // With a red background of 48 and a whole value of 200, the half one must lie above 52 and
      // below 196; even blending gives about 124.
      inside = inside && half > std::min(b, whole) + 4 && half < std::max(b, whole) - 4;
    }
    if (!differs) continue;
    ++compared;
    between += inside;
  }
  // Without this the test would pass on an empty picture, where no pixel differs and nothing is
  // compared.
  ASSERT_GT(compared, 50) << "the sprite was drawn";
  // One pixel in ten may miss the band, so a few odd pixels don't fail the test.
  EXPECT_GT(between, compared * 9 / 10) << between << " of " << compared;
}

// Only the OpenGL backend is listed, since both tests read back drawn pixels and skip themselves
// on any other.
INSTANTIATE_TEST_SUITE_P(Backends, PuppetGolden, ::testing::Values(sys::gfx::Backend::OpenGL),
                         rendertest::BackendName);

}  // namespace VARUNE_TEST_NS

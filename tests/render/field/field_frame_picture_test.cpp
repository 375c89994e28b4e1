// A whole field frame on the OpenGL device: a floor that receives the
// shadow of a post, water drawn with the reflection target, fog and a
// glare.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell_settings.h"
#include "render/d3d_transform.h"
#include "render/field/field_frame.h"
#include "render/field/field_map.h"
#include "render/field/field_model.h"
#include "render/render_state.h"
#include "tests/render/field/field_fixture.h"
#include "tests/render/field/field_shaders.h"
#include "tests/render/render_files.h"
#include "tests/render/render_test_app.h"
#include "tests/support/golden_image.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

// Renders one field frame on OpenGL from a small model written on the spot, then judges it twice:
// by comparing colours at projected world points and against a golden image. The test writes
// textures, mesh and material text to a temporary folder, loads them as a map, fills the settings
// and draws between BeginScene and EndScene. The option variables it changes are global, so they
// are saved first and put back last.
class FieldFramePicture : public rendertest::AppTest {};

TEST_P(FieldFramePicture, ShadowWaterFogAndGlare) {
  testsupport::TempDir dir;
  fieldtest::ShaderFolder shaders(dir);
  // The order counts: the end of the test puts the values back by index.
  const std::vector<int> kept = {BumpEnable, ReflectLevel, FieldReduce, ShadowEnable, GlareEnable, ShaderEnable,
                                 varune::graphic::shader_path_flag};
  BumpEnable = ReflectLevel = ShadowEnable = GlareEnable = ShaderEnable = varune::graphic::shader_path_flag = 1;
  FieldReduce = 0;
  const std::uint32_t floorColour = 0xFFC0C0C0u, postColour = 0xFFD04030u;
  rendertest::WritePng(dir, "floor.png", 4, 4, rendertest::Solid(floorColour));
  rendertest::WritePng(dir, "post.png", 4, 4, rendertest::Solid(postColour));
  rendertest::WritePng(dir, "sea.png", 4, 4, rendertest::Solid(0xFFFFFFFFu));
  // This colour encodes a normal pointing almost straight out of the surface, so the normal map
  // does not bend the reflection that is compared below.
  rendertest::WritePng(dir, "sea_n.png", 4, 4, rendertest::Solid(0xFF8080FFu));
  // Floor x -6..6, z 0..12 at height 0; the post x -1..1, y 0..2 at z 4;
  // water x -1.75..1.75, z 0..3.5 at height 0.05.
  std::vector<fieldtest::Quad> quads(3);
  quads[0] = {"Floor", "floor.png", true, 0.0f, 0.0f, -6.0f, 12.0f};
  quads[1] = {"Post", "post.png", false, 0.0f, 4.0f, -1.0f, 2.0f};
  // The water lies 0.05 above the floor, so the two flat quads do not compete for the same depth.
  quads[2] = {"Sea", "sea.png", true, 0.05f, 0.0f, -1.75f, 3.5f};
  dir.write("frame.x", fieldtest::FieldX(quads, 0.0f));
  dir.write("frame.txt",
            "@material Floor @receiver 1\n@material Post @caster 1 @cull none\n"
            "@material Sea @water 0.06 0 @reflect @normalmap sea_n.png\n");
  const std::string path = (dir.path() / "frame.x").string();
  std::unique_ptr<CXFileExtend> extend = LoadXFileExtend(path.c_str());
  ASSERT_NE(extend, nullptr);
  CFieldMap* map = new CFieldMap;
  ASSERT_NE(map->Load(path.c_str(), extend.get(), nullptr, nullptr, false, 0x10), nullptr) << LinesText();

  SFieldSettings settings;
  InitFieldSettings(&settings);
  settings.fog_on = 1;
  settings.fog_color = 0xFF405060u;
  settings.fog_start = 12.0f;
  settings.fog_end = 40.0f;
  settings.shadowmap_strength = 0.7f;
  settings.shadowmap_bias = 0.01f;
  settings.glare_directions = 1;
  settings.glare_steps = 2;
  settings.glare_intensity = 0.3f;
  settings.glare_length = 0.02f;
  // The angle and aspect ratio are the ones given to SetPerspectiveFov below; keep the two in
  // step.
  settings.perspective[0] = 0.8f;
  settings.perspective[1] = 16.0f / 9.0f;
  ApplyFieldFog(&settings);
  D3DLIGHT9 sun{};
  sun.Type = D3DLIGHT_DIRECTIONAL;
  sun.Diffuse = {1, 1, 1, 1};
  // A post point at height y lands y to the right and 0.3 y further back. At z 4.2 that is y 0.67,
  // where the shadow reaches x 1.67, so the sampled strip up to 1.6 lies within it.
  sun.Direction = {1.0f, -1.0f, 0.3f};
  device->SetLight(0, &sun);
  device->LightEnable(0, TRUE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  const float eye[3] = {0.0f, 4.0f, -4.0f}, at[3] = {0.0f, 0.0f, 6.0f}, up[3] = {0.0f, 1.0f, 0.0f};
  SetLookAt(eye, at, up);
  SetPerspectiveFov(0.8f, 16.0f / 9.0f, 0.5f, 50.0f);

  ASSERT_EQ(device->BeginScene(), D3D_OK);
  DrawField(nullptr, &settings, nullptr, map);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  const rendertest::Pixels shot = rendertest::ReadBackBuffer(device);
  SFieldRenderState& state = FieldRenderState();
  // Shows that the passes had their targets, so a wrong picture further down is not just a feature
  // that was switched off.
  EXPECT_NE(state.shadow, nullptr) << LinesText();
  EXPECT_NE(state.reflect_target, nullptr) << std::hex << state.features << LinesText();
  EXPECT_NE(state.material_effect, nullptr);
  EXPECT_NE(state.glare_target, nullptr);

  // Uses the app's current view and projection, so it must run before anything changes the camera.
  // There is no bounds check: the points have to lie inside the picture.
  auto pixelOf = [&](float x, float y, float z) {
    D3DXVECTOR3 p(x, y, z), s;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXVec3Project(&s, &p, &g_d3dApp->viewport, &g_d3dApp->projection, &g_d3dApp->view, &identity);
    return shot.at(static_cast<UINT>(std::lround(s.x)), static_cast<UINT>(std::lround(s.y)));
  };
  // The mean brightness over a floor patch, sampled every 0.05 units, with the usual luma weights
  // for red, green and blue.
  auto luminance = [&](float x0, float x1, float z0, float z1) {
    double sum = 0.0;
    int n = 0;
    for (float x = x0; x <= x1; x += 0.05f) {
      for (float z = z0; z <= z1; z += 0.05f) {
        const std::uint32_t c = pixelOf(x, 0.0f, z);
        sum += 0.299 * ((c >> 16) & 0xFF) + 0.587 * ((c >> 8) & 0xFF) + 0.114 * (c & 0xFF);
        ++n;
      }
    }
    return sum / n;
  };
  // The light falls toward +x: the post's shadow lies on the floor beside
  // it, right of the post (points (x + y, 0, 4 + 0.3 y) of the post).
  const double shadowed = luminance(1.15f, 1.6f, 4.2f, 4.4f);
  // The same depth band as the shadowed strip, so distance and fog are alike, but on the side the
  // light comes from.
  const double lit = luminance(-4.0f, -3.0f, 4.2f, 4.4f);
  EXPECT_LE(shadowed, lit * 0.8) << shadowed << " vs " << lit;
  // The water mirrors the post standing behind it.
  const std::uint32_t water = pixelOf(0.0f, 0.05f, 2.45f), post = pixelOf(0.0f, 1.2f, 4.0f);
  // The view ray from the eye to this water point, mirrored upward, meets the post at a height of
  // about 1.0, well within its 0 to 2. Channels are compared one by one, with a slack of 16.
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((water >> shift) & 0xFF) - static_cast<int>((post >> shift) & 0xFF);
    EXPECT_LE(std::abs(d), 16) << std::hex << water << " vs " << post;
  }

  std::vector<std::uint32_t> small;
  const UINT step = 4;
  // Taking each fourth pixel both ways keeps a sixteenth of the picture for the golden file.
  for (UINT y = 0; y < shot.height; y += step) {
    for (UINT x = 0; x < shot.width; x += step) small.push_back(shot.at(x, y));
  }
  testsupport::GoldenOptions options;
  options.tolerance = 8;
  EXPECT_TRUE(testsupport::MatchesGolden("data/render/golden/field_frame", small, shot.width / step,
                                         shot.height / step, options));
  map->Release();
  BumpEnable = kept[0], ReflectLevel = kept[1], FieldReduce = kept[2], ShadowEnable = kept[3];
  GlareEnable = kept[4], ShaderEnable = kept[5], varune::graphic::shader_path_flag = kept[6];
}

INSTANTIATE_TEST_SUITE_P(OpenGL, FieldFramePicture, ::testing::Values(sys::gfx::Backend::OpenGL),
                         rendertest::BackendName);

}  // namespace VARUNE_TEST_NS

// A field drawn by the class passes on the OpenGL device: a back wall, a
// water quad and a see-through wall between the eye and the looked-at
// point, faded and blended over what lies behind it.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "render/d3d_transform.h"
#include "render/field/field_map.h"
#include "render/field/field_material.h"
#include "render/field/field_model.h"
#include "tests/render/field/field_fixture.h"
#include "tests/render/render_files.h"
#include "tests/render/render_test_app.h"
#include "tests/support/golden_image.h"
#include "tests/render/x_fixture.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

class FieldPicture : public rendertest::AppTest {};

TEST_P(FieldPicture, AFadedWallBlendsOverTheFloorBehindIt) {
  testsupport::TempDir dir;
  const std::uint32_t back = 0xFFC06020u, wallColour = 0xFF2080F0u, sea = 0xFF104080u;
  rendertest::WritePng(dir, "back.png", 4, 4, rendertest::Solid(back));
  rendertest::WritePng(dir, "wall.png", 4, 4, rendertest::Solid(wallColour));
  rendertest::WritePng(dir, "sea.png", 4, 4, rendertest::Solid(sea));
  // The field fixture in the binary encoding (written by xconv) with its
  // material text: a back wall x -2..3, y 0..5 at z 3; a see-through wall
  // x 0..1, y 0..1 at z 0; a water surface at height -0.2.
  dir.write("field.x", xtest::ReadFile(xtest::BinaryPath("field.x")));
  dir.write("field.txt", xtest::ReadFile(xtest::TextPath("field.txt")));
  const std::string path = (dir.path() / "field.x").string();
  std::unique_ptr<CXFileExtend> extend = LoadXFileExtend(path.c_str());
  ASSERT_NE(extend, nullptr);
  CFieldMap* map = new CFieldMap;
  ASSERT_NE(map->Load(path.c_str(), extend.get(), nullptr, nullptr, false, 0x10), nullptr) << LinesText();

  const float eye[3] = {0.5f, 0.5f, -3.0f}, at[3] = {0.5f, 0.5f, 3.0f}, up[3] = {0.0f, 1.0f, 0.0f};
  SetLookAt(eye, at, up);
  SetPerspectiveFov(0.8f, 1280.0f / 720.0f, 0.5f, 50.0f);
  for (int i = 0; i < 5; ++i) UpdateAllModels(map, 0.1);  // 1 - 5 x 0.2 -> trans_alpha 0.4

  // The states the frame rendering gives the classes: no lighting, vertex
  // alpha times texture alpha, alpha blending in the translucent class.
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  DrawModels(1, INT_MAX, 0xFFFFFFFFu, map);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  DrawModelsSorted(9, INT_MAX, 0xFFFFFFFFu, map);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  const rendertest::Pixels shot = rendertest::ReadBackBuffer(device);

  auto pixelOf = [&](float x, float y, float z) {
    D3DXVECTOR3 p(x, y, z), s;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXVec3Project(&s, &p, &g_d3dApp->viewport, &g_d3dApp->projection, &g_d3dApp->view, &identity);
    return shot.at(static_cast<UINT>(std::lround(s.x)), static_cast<UINT>(std::lround(s.y)));
  };
  auto near = [](std::uint32_t a, std::uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
      const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
      if (d < -16 || d > 16) return false;
    }
    return true;
  };
  auto blend = [](std::uint32_t top, std::uint32_t under, float a) {
    std::uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
      const float c = static_cast<float>((top >> shift) & 0xFF) * a + static_cast<float>((under >> shift) & 0xFF) * (1 - a);
      out |= static_cast<std::uint32_t>(std::lround(c)) << shift;
    }
    return out;
  };
  EXPECT_TRUE(near(pixelOf(2.0f, 3.0f, 3.0f), back)) << std::hex << pixelOf(2.0f, 3.0f, 3.0f);
  const std::uint32_t through = pixelOf(0.5f, 0.5f, 0.0f);
  EXPECT_TRUE(near(through, blend(wallColour, back, 0.4f)))
      << std::hex << through << " expected " << blend(wallColour, back, 0.4f);

  std::vector<std::uint32_t> small;
  const UINT step = 4;
  for (UINT y = 0; y < shot.height; y += step) {
    for (UINT x = 0; x < shot.width; x += step) small.push_back(shot.at(x, y));
  }
  testsupport::GoldenOptions options;
  options.tolerance = 4;
  EXPECT_TRUE(testsupport::MatchesGolden("data/render/golden/field_see_through", small, shot.width / step,
                                         shot.height / step, options));
  map->Release();
}

// A decal quad lying on the floor, drawn in the next layer: how many of 361
// points inside it show its colour, with the material's zbias given.
int DecalPixelsShown(IDirect3DDevice9Ex* device, const testsupport::TempDir& dir, float zbias) {
  const std::uint32_t floorColour = 0xFF308030u, decalColour = 0xFFE0E0E0u;
  rendertest::WritePng(dir, "floor.png", 4, 4, rendertest::Solid(floorColour));
  rendertest::WritePng(dir, "decal.png", 4, 4, rendertest::Solid(decalColour));
  const std::string name = "decal" + std::to_string(static_cast<int>(zbias));
  std::vector<fieldtest::Quad> quads(2);
  quads[0] = {"Floor", "floor.png", true, 0.0f, 0.0f, -6.0f, 12.0f};
  quads[1] = {"Decal", "decal.png", true, 0.0f, 0.0f, 0.2f, 0.6f};
  dir.write(name + ".x", fieldtest::FieldX(quads, 0.0f));
  dir.write(name + ".txt", "@material Decal @layer 1 @zbias " + std::to_string(zbias) + "\n");
  const std::string path = (dir.path() / (name + ".x")).string();
  std::unique_ptr<CXFileExtend> extend = LoadXFileExtend(path.c_str());
  CFieldMap* map = new CFieldMap;
  // The floor tilted and turned, so its depth varies across x and z.
  D3DXMATRIX tilt, turn, placed;
  D3DXMatrixRotationX(&tilt, 0.35f);
  D3DXMatrixRotationY(&turn, 0.7f);
  placed = tilt * turn;
  if (!extend || !map->Load(path.c_str(), extend.get(), nullptr, &placed, false, 0x10)) {
    map->Release();
    return -1;
  }
  // A low, far look across the floor, where coplanar faces fight most.
  const float eye[3] = {0.5f, 0.6f, -8.0f}, at[3] = {0.5f, 0.0f, 0.5f}, up[3] = {0.0f, 1.0f, 0.0f};
  SetLookAt(eye, at, up);
  SetPerspectiveFov(0.8f, 1280.0f / 720.0f, 0.5f, 200.0f);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  device->BeginScene();
  DrawModels(1, INT_MAX, 0xFFFFFFFFu, map);
  device->EndScene();
  const rendertest::Pixels shot = rendertest::ReadBackBuffer(device);
  int shown = 0;
  for (int i = 1; i < 20; ++i) {
    for (int j = 1; j < 20; ++j) {
      D3DXVECTOR3 p(0.2f + 0.6f * static_cast<float>(i) / 20.0f, 0.0f, 0.6f * static_cast<float>(j) / 20.0f), s;
      D3DXVec3Project(&s, &p, &g_d3dApp->viewport, &g_d3dApp->projection, &g_d3dApp->view, &placed);
      const std::uint32_t c = shot.at(static_cast<UINT>(std::lround(s.x)), static_cast<UINT>(std::lround(s.y)));
      shown += (c & 0xFFFFFFu) == (decalColour & 0xFFFFFFu);
    }
  }
  map->Release();
  return shown;
}

// A decal in the next layer of a tilted, turned floor shows whole at any
// zbias: the depth test passes equal depths, so the material's zbias needs
// no polygon offset (and gets none).
TEST_P(FieldPicture, ADecalOnTheFloorShowsWholeWithoutADepthBias) {
  testsupport::TempDir dir;
  EXPECT_EQ(DecalPixelsShown(device, dir, 0.0f), 361);
  EXPECT_EQ(DecalPixelsShown(device, dir, 2.0f), 361);
}

INSTANTIATE_TEST_SUITE_P(OpenGL, FieldPicture, ::testing::Values(sys::gfx::Backend::OpenGL), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
